// Direct3D 9's documented state of a new or reset device, shared by every backend so that all of
// them start from the same render, texture-stage and sampler states.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

namespace Platform {

// The depth test starts on only when the device has an automatic depth-stencil buffer.
void SetDefaultRenderStates(DWORD (&states)[kD3DRenderStateCount], bool autoDepthStencil);
void
    SetDefaultTextureStageStates(DWORD (&states)[kD3DMaxTextureStages][kD3DTextureStageStateCount]);
void SetDefaultSamplerStates(DWORD (&states)[kD3DMaxSamplers][kD3DSamplerStateCount]);

}  // namespace Platform
