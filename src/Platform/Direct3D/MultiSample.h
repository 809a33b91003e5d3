// How Direct3D's multisample types and quality levels become a count of samples a pixel, for a
// backend whose renderer draws up to some number of samples: the counted types (2 to 16
// samples) have one quality level each; the non-maskable type has one for each power of two
// from 2 up to 16, level q taking 2^(q+1) samples, so that a higher level is always smoother.
// Does not: choose a type for the caller, or know about masks (each level uses every sample).
#pragma once

#include "Platform/Direct3D/D3D9.h"

namespace Platform {

// The quality levels a renderer of up to maxSamples samples a pixel offers of the type; 0 when
// it offers none. D3DMULTISAMPLE_NONE always has one.
DWORD MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, UINT maxSamples);

// Samples a pixel of an offered type and level; 0 for a single-sampled one.
UINT MultiSampleCount(D3DMULTISAMPLE_TYPE type, DWORD quality);

}  // namespace Platform
