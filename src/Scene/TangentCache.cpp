/*
 * Stores and loads a mesh's precomputed tangent data as a pair of files that share a base name and
 * differ in extension. Reading goes through a storage object: both files are loaded whole, then
 * ParseTangentCache checks them against the mesh's limits before anything reaches the caller.
 * Writing takes a plain folder path and uses the C file functions instead, so reader and writer
 * meet only if the folder is the one the storage points at. The smoothing flag must be the same on
 * both sides, since it picks the extensions.
 */
#include "Scene/TangentCache.h"
#include "Graphics/DeviceStateDump.h"
#include "Platform/System/Paths.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// 16-bit indices reach this many split vertices.
constexpr uint32_t kMaxSplitVertices = 65536;

const char* MendExtension(bool bSmooth)
{
    return bSmooth ? ".mends" : ".mend";
}

const char* FramesExtension(bool bSmooth)
{
    return bSmooth ? ".tbns" : ".tbn";
}

// Reads a u32 count and that many u32 values from the bytes left; false when they are short.
bool ReadList(const BYTE*& p, size_t& left, std::vector<uint32_t>& list)
{
    uint32_t count = 0;
    if (left < 4)
        return false;
    std::memcpy(&count, p, 4);
    p += 4;
    left -= 4;
    // Comparing with left / 4 avoids multiplying an unchecked count, which could overflow, and
    // stops a huge resize. With 10 bytes left, a count of 2 passes and 3 is refused.
    if (count > left / 4)
        return false;
    list.resize(count);
    if (count != 0)  // an empty list has no storage to copy into
        std::memcpy(list.data(), p, size_t{count} * 4);
    p += size_t{count} * 4;
    left -= size_t{count} * 4;
    return true;
}

bool ReadWholeFile(Storage::IStorage& storage, const std::string& name, std::vector<BYTE>& bytes)
{
    Storage::IStorageFile* pFile = storage.OpenFile(name.c_str());
    if (!pFile)
        return false;
    bytes.resize(pFile->GetSize());
    pFile->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    storage.CloseFile(pFile);
    return true;
}

void WriteFile(const std::string& path, const void* pData, size_t size)
{
    FILE* pStream = std::fopen(path.c_str(), "wb");
    if (!pStream)
        return;
    std::fwrite(pData, 1, size, pStream);
    std::fclose(pStream);
}

}  // namespace

std::string TangentCacheName(const std::string& owner, unsigned meshIndex)
{
    return SanitizeDumpFolderName(owner + std::to_string(meshIndex));
}

bool ParseTangentCache(const std::string& name, const BYTE* pMend, size_t mendSize,
                       const BYTE* pFrames, size_t framesSize, const TangentCacheLimits& limits,
                       TangentCacheData* pOut)
{
    // Decoding fills a local object that is moved out only after the last check, so a refused pair
    // leaves the caller's data alone.
    TangentCacheData data;
    const char* problem = nullptr;
    size_t left = mendSize;
    const BYTE* p = pMend;
    // The order matters: the first ReadList advances p and left to where the index list starts,
    // and left must then be 0, so trailing bytes are refused too. A mapping of 4 and 6 indices
    // needs exactly 48 bytes here and 128 bytes of frames.
    if (!ReadList(p, left, data.Mapping) || !ReadList(p, left, data.Indices) || left != 0)
        problem = "lists do not match the file size";
    else if (data.Mapping.size() > kMaxSplitVertices)
        problem = "vertex count is beyond 16-bit indices";
    else if (data.Indices.size() != limits.IndexCount)
        problem = "index count differs from the mesh";
    else if (framesSize != size_t{kTangentVertexSize} * data.Mapping.size())
        problem = "frame file size does not match the vertex count";
    // The loops still run after an earlier failure, but the !problem test keeps the first reason
    // for the log.
    for (uint32_t source : data.Mapping)
        if (!problem && source >= limits.SourceVertexCount)
            problem = "vertex mapping points past the mesh";
    for (uint32_t index : data.Indices)
        if (!problem && index >= data.Mapping.size())
            problem = "index points past the vertex count";
    if (problem) {
        LogPrint(&g_Log, "Tangent cache %s ignored: %s\n", name.c_str(), problem);
        return false;
    }
    data.Frames.assign(pFrames, pFrames + framesSize);
    *pOut = std::move(data);
    return true;
}

bool ReadTangentCache(Storage::IStorage& storage, const std::string& name, bool bSmooth,
                      const TangentCacheLimits& limits, TangentCacheData* pOut)
{
    std::vector<BYTE> mend, frames;
    if (!ReadWholeFile(storage, name + MendExtension(bSmooth), mend) ||
        !ReadWholeFile(storage, name + FramesExtension(bSmooth), frames))
        return false;
    return ParseTangentCache(name + MendExtension(bSmooth), mend.data(), mend.size(), frames.data(),
                             frames.size(), limits, pOut);
}

void WriteTangentCache(const std::string& folder, const std::string& name, bool bSmooth,
                       const TangentCacheData& data)
{
    // Nothing is written when either list is empty; files already stored under the name stay as
    // they are.
    if (data.Mapping.empty() || data.Indices.empty())
        return;
    std::error_code error;
    // The error_code overload reports failure without throwing. If the folder is still absent,
    // fopen fails in WriteFile and the cache is skipped.
    std::filesystem::create_directories(folder, error);
    const std::string base = folder + "/" + name;
    // The 2 stands for the two count fields, one ahead of each list.
    std::vector<BYTE> mend((2 + data.Mapping.size() + data.Indices.size()) * 4);
    BYTE* p = mend.data();
    for (const auto* pList : {&data.Mapping, &data.Indices}) {
        const auto count = static_cast<uint32_t>(pList->size());
        std::memcpy(p, &count, 4);
        std::memcpy(p + 4, pList->data(), size_t{count} * 4);
        p += 4 + size_t{count} * 4;
    }
    WriteFile(base + MendExtension(bSmooth), mend.data(), mend.size());
    WriteFile(base + FramesExtension(bSmooth), data.Frames.data(), data.Frames.size());
}

std::string GetTangentCacheFolder()
{
    return Platform::GetProductStateFolder() + "/Tangents";
}

Storage::IStorage& GetTangentCacheStorage()
{
    // Follows the state folder, which a test (or a changed environment) may move.
    static Storage::CDiskStorage s_Storage;
    // One object serves all calls, so a reference obtained earlier follows the folder as well.
    s_Storage.SetDirectory(GetTangentCacheFolder().c_str());
    return s_Storage;
}
