// Direct3D 9's documented state of a new or reset device, shared by every backend so that all of
// them start from the same render, texture-stage and sampler states, the device state that
// every backend shadows, and the rules of a resource request that every backend applies.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <vector>

namespace Platform {

// The depth test starts on only when the device has an automatic depth-stencil buffer.
void SetDefaultRenderStates(DWORD (&states)[kD3DRenderStateCount], bool autoDepthStencil);
void
    SetDefaultTextureStageStates(DWORD (&states)[kD3DMaxTextureStages][kD3DTextureStageStateCount]);
void SetDefaultSamplerStates(DWORD (&states)[kD3DMaxSamplers][kD3DSamplerStateCount]);

// Why Direct3D refuses to create a resource (D3DERR_INVALIDCALL) whatever the backend: a null
// result pointer, a shared handle, an unknown pool, a render target or depth buffer outside the
// default pool, a managed dynamic resource. Null when the request may go on.
const char* CheckResourceRequest(const void* pOut, const HANDLE* pSharedHandle, DWORD usage,
                                 D3DPOOL pool);

// The caps every backend's device has in common: a HAL device with hardware vertex processing,
// shader model 3, mipmapped and cube textures, all eight compare functions, the culling and
// colour-write modes, eight texture stages and lights, six clip planes, sixteen streams. Each
// backend adds its texture sizes, filters, blend factors and limits.
D3DCAPS9 CommonDeviceCaps();

// The levels of a full mipmap chain down to 1x1 for a texture of this size.
UINT FullChainLevels(UINT width, UINT height);

// The values a device keeps for its Get calls and its drawing: states, transforms, viewport,
// material, lights, clip planes, gamma ramp and shader constants. The backends derive from it.
struct DeviceStateShadow {
    struct LightSlot {
        D3DLIGHT9 Light;
        bool bSet = false;
        BOOL bEnabled = FALSE;
    };

    // The values of a new or reset device with these presentation parameters (the gamma ramp
    // is the display's, not the device's, and stays).
    void ResetShadowedStates(const D3DPRESENT_PARAMETERS& parameters);

    DWORD m_RenderStates[kD3DRenderStateCount];
    DWORD m_TextureStageStates[kD3DMaxTextureStages][kD3DTextureStageStateCount];
    DWORD m_SamplerStates[kD3DMaxSamplers][kD3DSamplerStateCount];
    D3DMATRIX m_Transforms[512];
    D3DVIEWPORT9 m_Viewport;
    D3DMATERIAL9 m_Material;
    std::vector<LightSlot> m_Lights;
    float m_ClipPlanes[kD3DMaxUserClipPlanes][4];
    D3DGAMMARAMP m_GammaRamp;
    float m_VertexConstantsF[kD3DMaxVertexShaderConstantsF][4];
    int m_VertexConstantsI[kD3DMaxShaderConstantsI][4];
    BOOL m_VertexConstantsB[kD3DMaxShaderConstantsB];
    float m_PixelConstantsF[kD3DMaxPixelShaderConstantsF][4];
    int m_PixelConstantsI[kD3DMaxShaderConstantsI][4];
    BOOL m_PixelConstantsB[kD3DMaxShaderConstantsB];
};

}  // namespace Platform
