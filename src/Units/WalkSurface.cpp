#include "Units/WalkSurface.h"

#include "Units/Spline.h"
#include "Units/VectorHelpers.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::int32_t ReadInt(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t ReadWord(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(ReadInt(p));
}

float ReadFloat(const std::uint8_t* p)
{
    return std::bit_cast<float>(ReadWord(p));
}

void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(word >> shift));
}

void AppendInt(std::vector<std::uint8_t>& out, std::int32_t value)
{
    AppendWord(out, static_cast<std::uint32_t>(value));
}

void AppendFloat(std::vector<std::uint8_t>& out, float value)
{
    AppendWord(out, std::bit_cast<std::uint32_t>(value));
}

// A file's bytes through the main storage; empty when it does not open.
std::vector<std::uint8_t> ReadStorageFile(const char* name)
{
    Storage::CMainStorage* pStorage = GetMainStorage();
    Storage::IStorageFile* pFile = pStorage->OpenFile(name);
    if (pFile == nullptr)
        return {};
    std::vector<std::uint8_t> bytes(pFile->GetSize());
    pFile->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    pStorage->CloseFile(pFile);
    return bytes;
}

bool IsPositiveFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

const char kHashWarning[] = "Warning trying to load surface, while object (to generate surface "
                            "from) is different from hashed. \n";

}  // namespace

ObjectHash HashMeshVertices(std::span<const D3DXVECTOR3> positions)
{
    ObjectHash hash = kObjectHashStart;
    for (const D3DXVECTOR3& p : positions) {
        hash[0] ^= std::bit_cast<std::uint32_t>(p.x);
        hash[1] ^= std::bit_cast<std::uint32_t>(p.y);
        hash[2] ^= std::bit_cast<std::uint32_t>(p.z);
    }
    return hash;
}

ObjectHash HashObjectMeshes(std::span<const std::span<const D3DXVECTOR3>> meshes)
{
    if (meshes.empty())
        return kObjectHashStart;
    if (meshes.size() == 1)
        return HashMeshVertices(meshes[0]);
    return {0, 0, 0};
}

// ---- Files --------------------------------------------------------------------------------------

bool WalkSurface::Load(const char* fileName, const ObjectHash& objectHash, int colMax, int rowMax)
{
    const std::vector<std::uint8_t> bytes = ReadStorageFile(fileName);
    if (bytes.empty())
        return false;
    if (bytes.size() < kHeaderSize) {
        LogPrint(&g_Log, "Error while loading surface, truncated header (%zu bytes). \n",
                 bytes.size());
        return false;
    }
    const std::uint8_t* p = bytes.data();
    if (ReadInt(p) != 0) {
        LogPrint(&g_Log, "Error while loading surface, bad surface format. \n");
        return false;
    }
    if (ReadInt(p + 4) != 1) {
        LogPrint(&g_Log, "Error while loading surface, bad surface file header version. \n");
        return false;
    }
    if (ReadWord(p + 8) != objectHash[0] || ReadWord(p + 12) != objectHash[1] ||
        ReadWord(p + 16) != objectHash[2]) {
        LogPrint(&g_Log, "%s", kHashWarning);
        return false;
    }
    const float width = ReadFloat(p + 20), height = ReadFloat(p + 24);
    const float cellX = ReadFloat(p + 28), cellY = ReadFloat(p + 32);
    const float originX = ReadFloat(p + 36), originY = ReadFloat(p + 40);
    const std::int32_t fileColMax = ReadInt(p + 44), fileRowMax = ReadInt(p + 48);
    if ((colMax != 0 && colMax != fileColMax) || (rowMax != 0 && rowMax != fileRowMax)) {
        LogPrint(&g_Log, "%s", kHashWarning);
        return false;
    }
    if (fileColMax < 1 || fileRowMax < 1 || fileColMax > kMaxCellsPerSide ||
        fileRowMax > kMaxCellsPerSide) {
        LogPrint(&g_Log, "Error while loading surface, bad grid size %d x %d. \n", fileColMax,
                 fileRowMax);
        return false;
    }
    if (!IsPositiveFinite(width) || !IsPositiveFinite(height) || !IsPositiveFinite(cellX) ||
        !IsPositiveFinite(cellY) || !std::isfinite(originX) || !std::isfinite(originY)) {
        LogPrint(&g_Log, "Error while loading surface, bad surface extent. \n");
        return false;
    }
    const size_t recordBytes = bytes.size() - kHeaderSize;
    if (recordBytes % kRecordSize != 0) {
        LogPrint(&g_Log, "Error while loading surface, truncated node record. \n");
        return false;
    }

    // The grid spacing follows from the extent, as when the surface was made.
    m_Net.SetGrid(originX, originY, width, height, fileColMax + 1, fileRowMax + 1);
    for (size_t at = kHeaderSize; at < bytes.size(); at += kRecordSize) {
        // Records outside the grid are skipped.
        m_Net.CreateNode(ReadInt(p + at), ReadInt(p + at + 4), ReadFloat(p + at + 16));
    }
    m_SourceHash = objectHash;
    Complete();
    return true;
}

bool WalkSurface::Save(const char* path) const
{
    if (!m_bInitialised) {
        LogPrint(&g_Log, "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    AppendInt(bytes, 0);
    AppendInt(bytes, 1);
    for (const std::uint32_t word : m_SourceHash)
        AppendWord(bytes, word);
    for (const float value : {m_Net.GetWidth(), m_Net.GetHeight(), m_Net.GetCellX(),
                              m_Net.GetCellY(), m_Net.GetOriginX(), m_Net.GetOriginY()})
        AppendFloat(bytes, value);
    AppendInt(bytes, m_Net.GetColMax());
    AppendInt(bytes, m_Net.GetRowMax());
    // Column by column, each from row 0.
    for (int column = 0; column <= m_Net.GetColMax(); ++column) {
        for (int row = 0; row <= m_Net.GetRowMax(); ++row) {
            const NetNode* pNode = m_Net.GetNode(row, column);
            if (pNode == nullptr)
                continue;
            AppendInt(bytes, row);
            AppendInt(bytes, column);
            AppendFloat(bytes, pNode->x);
            AppendFloat(bytes, pNode->y);
            AppendFloat(bytes, pNode->z);
        }
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "wb"),
                                                               &std::fclose);
    if (file == nullptr)
        return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

void WalkSurface::Complete()
{
    m_Net.ConnectNodes();
    m_Net.GetRandomNode();
    for (int i = 0; i < m_Net.GetAllNodesCount(); ++i)
        m_Net.GetAllNodesAt(i)->value = 0.0f;
    m_bInitialised = true;
}

// ---- Queries ------------------------------------------------------------------------------------

bool WalkSurface::GetHeight(float x, float y, D3DXVECTOR3* pPosition) const
{
    if (!m_bInitialised)
        return false;
    const float cellX = m_Net.GetCellX(), cellY = m_Net.GetCellY();
    const D3DXVECTOR3 point(x, y, 0.0f);
    if (!m_Net.IsCellComplete(point))
        return false;
    const int r = m_Net.RowOf(y);
    const int c = m_Net.ColumnOf(x);
    const NetNode* q = m_Net.GetNode(r, c);
    const NetNode* s = m_Net.GetNode(r, c + 1);
    const NetNode* rr = m_Net.GetNode(r + 1, c + 1);
    const NetNode* pp = m_Net.GetNode(r + 1, c);
    // The cell is split along its diagonal from Q to R.
    const NetNode* t = std::fabs(x - q->x) < std::fabs(y - q->y) * cellX / cellY ? pp : s;
    const D3DXVECTOR3 a = rr->Position() - t->Position(), b = q->Position() - t->Position();
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &b);
    D3DXVec3Normalize(&n, &n);
    const float z = t->z - (n.x * (x - t->x) + n.y * (y - t->y)) / n.z;
    *pPosition = D3DXVECTOR3(x, y, z);
    return true;
}

bool WalkSurface::AdjustToSurface(float x, float y, D3DXVECTOR3* pPosition)
{
    if (!m_bInitialised)
        return true;
    D3DXVECTOR3 ground;
    if (GetHeight(x, y, &ground)) {
        *pPosition = ground;
        return true;
    }
    const NetNode* pNearest = m_Net.FindNearestNode(*pPosition);
    if (pNearest == nullptr)
        return false;
    return Distance(*pPosition, pNearest->Position()) <= m_Net.GetCellX() + m_Net.GetCellY();
}

NetNode* WalkSurface::FindNodeNear(float x, float y) const
{
    if (!m_bInitialised)
        return nullptr;
    const int r = m_Net.RowOf(y);
    const int c = m_Net.ColumnOf(x);
    static constexpr int kOrder[9][2] = {{0, 0},  {1, 0},   {1, 1},  {0, 1}, {-1, 1},
                                         {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& step : kOrder) {
        if (NetNode* pNode = m_Net.GetNode(r + step[0], c + step[1]))
            return pNode;
    }
    return nullptr;
}

NetNode* WalkSurface::GetNode(int row, int column) const
{
    return m_bInitialised ? m_Net.GetNode(row, column) : nullptr;
}

bool WalkSurface::FindPath(NetNode* pFrom, NetNode* pTo, std::vector<NetNode*>& route, bool bThin)
{
    if (!m_bInitialised || pFrom == nullptr || pTo == nullptr || pFrom == pTo)
        return false;
    route.clear();
    return m_Net.FindPath(pFrom, pTo, route, bThin);
}

bool WalkSurface::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pTo,
                                       std::vector<NetNode*>& route, bool bThin)
{
    if (!m_bInitialised)
        return false;
    route.clear();
    return m_Net.FindPathFromPosition(position, pTo, route, bThin);
}

bool WalkSurface::FindPathAsSpline(NetNode* pFrom, NetNode* pTo, CSpline& spline, bool bThin)
{
    std::vector<NetNode*> route;
    if (!FindPath(pFrom, pTo, route, bThin))
        return false;
    spline.Clear();
    for (const NetNode* pNode : route)
        spline.AddPoint(pNode->Position());
    return true;
}

NetNode* WalkSurface::GetRandomNode()
{
    return m_bInitialised ? m_Net.GetRandomNode() : nullptr;
}

NetNode* WalkSurface::GetRandomNodeInRing(const D3DXVECTOR3& centre, float minRadius,
                                          float maxRadius)
{
    return m_bInitialised ? m_Net.GetRandomNodeInRing(centre, minRadius, maxRadius) : nullptr;
}

void WalkSurface::DebugDraw(CDebugInfo* pDrawer, bool bShowWaves, bool bShowValues) const
{
    if (m_bInitialised)
        m_Net.DebugDraw(pDrawer, bShowWaves, bShowValues);
}
