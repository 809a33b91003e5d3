#include "Platform/Direct3D/MultiSample.h"

#include <algorithm>

namespace Platform {

namespace {

// The most samples a pixel any type or level takes, as Direct3D's counted types go.
constexpr UINT kMostSamples = 16;

}  // namespace

DWORD MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, UINT maxSamples)
{
    if (type == D3DMULTISAMPLE_NONE)
        return 1;
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        DWORD levels = 0;
        for (UINT samples = 2; samples <= std::min(maxSamples, kMostSamples); samples *= 2)
            ++levels;
        return levels;
    }
    const auto samples = static_cast<UINT>(type);
    return samples >= 2 && samples <= kMostSamples && samples <= maxSamples ? 1 : 0;
}

UINT MultiSampleCount(D3DMULTISAMPLE_TYPE type, DWORD quality)
{
    if (type == D3DMULTISAMPLE_NONE)
        return 0;
    if (type == D3DMULTISAMPLE_NONMASKABLE)
        return 2u << std::min<DWORD>(quality, 3);
    return static_cast<UINT>(type);
}

}  // namespace Platform
