#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"

#include <cmath>

namespace {

// The ray straight down from above (x, y, top) to the object's nearest hit.
bool HitBelow(const GeomObject& object, float x, float y, float top, D3DXVECTOR3* pHit)
{
    return object.IntersectRay(pHit, D3DXVECTOR3(x, y, top), D3DXVECTOR3(0.0f, 0.0f, -1.0f));
}

}  // namespace

ObjectHash HashGeomObject(const GeomObject* pObject)
{
    if (!pObject)
        return kObjectHashStart;
    std::vector<std::vector<D3DXVECTOR3>> positions;
    for (size_t i = 0; i < pObject->GetMeshCount(); ++i) {
        const Mesh* pMesh = pObject->GetMesh(i);
        if (!pMesh) {
            positions.emplace_back();
            continue;
        }
        std::vector<D3DXVECTOR3>& mesh = positions.emplace_back(pMesh->GetVertexCount());
        pMesh->GetVertices(mesh.data(), static_cast<UINT>(mesh.size() * sizeof(D3DXVECTOR3)),
                           D3DFVF_XYZ);
    }
    const std::vector<std::span<const D3DXVECTOR3>> meshes(positions.begin(), positions.end());
    return HashObjectMeshes(meshes);
}

void WalkSurface::AddObstacle(GeomObject* pObstacle)
{
    if (pObstacle)
        m_Obstacles.push_back(pObstacle);
}

bool WalkSurface::Generate(GeomObject* pObject, int colMax, int rowMax)
{
    if (!pObject) {
        LogPrint(&g_Log,
                 "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    if (colMax < 1 || rowMax < 1 || colMax > kMaxCellsPerSide || rowMax > kMaxCellsPerSide) {
        LogPrint(&g_Log, "Error while generating surface, bad grid size %d x %d. \n", colMax,
                 rowMax);
        return false;
    }
    const D3DXVECTOR3 min = pObject->GetWorldBoundsMin(false);
    const D3DXVECTOR3 max = pObject->GetWorldBoundsMax(false);
    const float width = max.x - min.x, height = max.y - min.y;
    // Without meshes the bounds are the start values; a flat extent makes no grid.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0f) || !(height > 0.0f)) {
        LogPrint(&g_Log, "Error while generating surface, object %s has no horizontal extent. \n",
                 pObject->GetName().c_str());
        return false;
    }
    m_pSource = pObject;
    m_SourceHash = HashGeomObject(pObject);
    m_Net.SetGrid(min.x, min.y, width, height, colMax + 1, rowMax + 1);
    for (int row = 0; row <= rowMax; ++row)
        for (int column = 0; column <= colMax; ++column) {
            D3DXVECTOR3 hit;
            const float x = static_cast<float>(column) * m_Net.GetCellX() + min.x;
            const float y = static_cast<float>(row) * m_Net.GetCellY() + min.y;
            if (HitBelow(*pObject, x, y, max.z + 1.0f, &hit))
                m_Net.CreateNode(row, column, hit.z);
        }
    CutObstacles();
    Complete();
    return true;
}

void WalkSurface::CutObstacles()
{
    for (const GeomObject* pObstacle : m_Obstacles) {
        const float top = pObstacle->GetWorldBoundsMax(false).z + 1.0f;
        for (int row = 0; row < m_Net.GetRowMax(); ++row)
            for (int column = 0; column < m_Net.GetColMax(); ++column) {
                const NetNode* pNode = m_Net.GetNode(row, column);
                D3DXVECTOR3 hit;
                if (pNode && HitBelow(*pObstacle, pNode->x, pNode->y, top, &hit))
                    m_Net.RemoveNode(row, column);
            }
    }
}

bool WalkSurface::Load(const char* fileName, GeomObject* pObject, int colMax, int rowMax)
{
    if (!Load(fileName, HashGeomObject(pObject), colMax, rowMax))
        return false;
    m_pSource = pObject;
    return true;
}
