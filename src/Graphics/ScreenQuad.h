// What the screen-space quads of the graphics layer and the shell share: the pre-transformed
// coloured vertex, the index buffer of a four-vertex quad, the render states of an overlay drawn
// over the scene, and the stages of a flat colour.
// Does not: draw, or save and restore states (the callers submit their quads their own way and
// decide what they keep).
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"

#include <memory>

// A pre-transformed vertex with a colour.
struct ColoredScreenVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
};
static_assert(sizeof(ColoredScreenVertex) == 20);
inline constexpr DWORD kColoredScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// The two triangles of a quad whose four vertices run top left, top right, bottom left, bottom
// right, and a pooled index buffer holding them.
inline constexpr WORD kQuadIndices[6] = {0, 1, 2, 1, 3, 2};
std::shared_ptr<CManagedIndexBuffer> CreateQuadIndexBuffer(bool bExclusive, const char* pName);

// An overlay over the scene: no alpha test, depth test or depth writes, fog or culling; blending
// by source alpha.
void SetOverlayRenderStates(RenderStateManager* pManager);

// A flat colour: coloured screen vertices with no vertex shader, no textures on stages 0 to 2,
// and the vertex colour and alpha through stage 0 alone.
void SetFlatColorStages(IDirect3DDevice9* pDevice, RenderStateManager* pManager);
