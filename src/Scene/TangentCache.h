// Tangent cache files: for one mesh, the split-vertex mapping with the 32-bit index list
// ("<name>.mend", or ".mends" for the smoothed-normal variant: u32 N, N mapping entries, u32 M,
// M indices) and the 32-byte tangent-stream vertices ("<name>.tbn" / ".tbns", N records, no
// header), all little-endian. They live in "Tangents" in the state folder and are read through
// a storage of that folder alone, so they can never stand in for other resources.
// A pair that does not fit the mesh (counts, remaps, sizes) is refused with one log line.
// Does not: compute frames or touch a mesh.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Storage {
class IStorage;
}

struct TangentCacheData {
    std::vector<uint32_t> Mapping;  // source vertex of each split vertex
    std::vector<uint32_t> Indices;  // three per triangle, into the split vertices
    std::vector<BYTE> Frames;       // 32 bytes per split vertex
};

// What the mesh allows: mapping entries below the source vertex count, exactly the mesh's index
// count, split vertices that 16-bit indices can reach.
struct TangentCacheLimits {
    uint32_t SourceVertexCount = 0;
    uint32_t IndexCount = 0;
};

constexpr uint32_t kTangentVertexSize = 32;

// "<owner><mesh index>", the owner reduced to the characters a file name may safely hold.
std::string TangentCacheName(const std::string& owner, unsigned meshIndex);

// Checks and decodes the two files' bytes; false with one log line naming the file when they do
// not fit (pOut is then unchanged).
bool ParseTangentCache(const std::string& name, const BYTE* pMend, size_t mendSize,
                       const BYTE* pFrames, size_t framesSize, const TangentCacheLimits& limits,
                       TangentCacheData* pOut);

// Both files from the storage; false without a message when either is missing.
bool ReadTangentCache(Storage::IStorage& storage, const std::string& name, bool bSmooth,
                      const TangentCacheLimits& limits, TangentCacheData* pOut);
// Creates the folder when needed; a file that cannot be written is skipped.
void WriteTangentCache(const std::string& folder, const std::string& name, bool bSmooth,
                       const TangentCacheData& data);

// The process's storage over "Tangents" in the current state folder.
Storage::IStorage& GetTangentCacheStorage();
std::string GetTangentCacheFolder();
