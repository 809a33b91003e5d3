// Arbitrary bytes as a pair of tangent cache files for a mesh whose counts the first bytes
// choose: the checks must refuse what does not fit without reading past either file.
#include "Scene/TangentCache.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool s_bQuietLog = [] {
        g_Log.SetLineBudget(0);
        return true;
    }();
    (void)s_bQuietLog;
    if (size < 4)
        return 0;
    const TangentCacheLimits limits{data[0], 3u * data[1]};
    uint16_t split = 0;
    std::memcpy(&split, data + 2, 2);
    const size_t mendSize = std::min<size_t>(split, size - 4);
    TangentCacheData out;
    if (ParseTangentCache("Fuzz0.mend", data + 4, mendSize, data + 4 + mendSize,
                          size - 4 - mendSize, limits, &out)) {
        for (uint32_t index : out.Indices)
            if (index >= out.Mapping.size() || out.Indices.size() != limits.IndexCount)
                std::abort();
        for (uint32_t source : out.Mapping)
            if (source >= limits.SourceVertexCount)
                std::abort();
    }
    return 0;
}
