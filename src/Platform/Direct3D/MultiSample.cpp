#include "Platform/Direct3D/MultiSample.h"

#include <algorithm>

namespace Platform {

DWORD MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, UINT maxSamples)
{
    if (type == D3DMULTISAMPLE_NONE)
        return 1;
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        DWORD levels = 0;
        for (UINT samples = 2; samples <= maxSamples; samples *= 2)
            ++levels;
        return levels;
    }
    const auto samples = static_cast<UINT>(type);
    return samples >= 2 && samples <= 16 && samples <= maxSamples ? 1 : 0;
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
