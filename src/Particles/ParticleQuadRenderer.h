// The quad renderer that the smoke, snowfall and cloud renderers share: camera-facing particle
// quads in one indexed draw from pooled buffers ("Particles"), with the vertex shader
// "particle.vsh" adding each corner's offset in view space. Each user keeps its own buffer sizes,
// blend states, shader constant c8, fade by screen cover and the class and header its assembly
// message names; the three shader messages and the buffers' name are the same for all.
// A shader that cannot be made is logged once and stops this renderer for good, and at most
// 16,384 quads are drawn, the last quad 16-bit indices reach.
// Only the centred square of each quad that holds its texture's visible texels is drawn (the
// shader scales the corners and texture coordinates alike, so each texel lands where it did):
// the blended fill of a soft round sprite is the costly part on a software rasteriser.
// Does not: sort quads, or know the particles (its users write the vertices).
#pragma once

#include "Graphics/BufferManager.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"

#include <memory>

class RenderStateManager;

// One corner of a quad: the particle's world position, its colour, the corner's offset in view
// space and the corner's texture coordinate.
struct TParticleVertex {
    float Position[3];
    D3DCOLOR Color;
    float Corner[2];
    float TexCoord[2];
};
static_assert(sizeof(TParticleVertex) == 32);

// Position, diffuse colour and two coordinate sets; the vertex pool's key.
inline constexpr DWORD kParticleFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
static_assert(kParticleFvf == 0x242);
inline constexpr DWORD kParticleBufferUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
// 4 × 16,384 vertices fill the 16-bit index range.
inline constexpr UINT kMaxDrawnParticleQuads = 16384;

// (int)(value × 255) as the particle renderers truncate it, kept within 0..255 instead of
// wrapping (a snowfall alpha may exceed 1; a tuned grey level may be negative).
BYTE ParticleColorByte(float value);

// The four corners of a quad at one position, k = 0..3 with the offsets given and the texture
// coordinates (0, 0), (1, 0), (1, 1), (0, 1).
void WriteParticleQuad(TParticleVertex* pVertices, const float* pPosition, D3DCOLOR color,
                       const float (&cornerX)[4], const float (&cornerY)[4]);

// The side of the centred square, as a share of the texture's, outside which every texel of the
// top level is fully transparent, widened by four texels for filtering from the top two levels; 1
// for a texture without alpha, of an unread format or that cannot be read, and for none.
float VisibleSquareShare(IDirect3DTexture9* pTexture);

class CParticleQuadRenderer {
public:
    struct TConfig {
        UINT VertexBytes;
        UINT IndexBytes;
        DWORD SrcBlend;
        DWORD DestBlend;
        bool bUnitC8;     // c8 = (1, 0, 0, 0)
        DWORD Ambient;    // D3DRS_AMBIENT while drawing
        bool bAlphaTest;  // keep only texels of alpha above 1 (ALPHAFUNC GREATER)
        // The sprite is sampled from its top level only: a soft one does not shimmer when drawn
        // small, and a software rasteriser's blend of two levels costs the most in large quads.
        bool bTopLevelOnly;
        const char* pOwner;        // "CSmokeParticleRenderer::CreateVertexShader"
        const char* pOwnerHeader;  // the header of the owner's class
        // A quad whose diagonal spans more than FadeFromCover of the screen's height fades
        // out, clear from ClearFromCover on: sparks streaming past the eye would otherwise stand
        // as large blots on the picture. Equal values: no such fade.
        float FadeFromCover = 0.0f;
        float ClearFromCover = 0.0f;
    };

    explicit CParticleQuadRenderer(const TConfig& config);
    ~CParticleQuadRenderer();
    CParticleQuadRenderer(const CParticleQuadRenderer&) = delete;
    CParticleQuadRenderer& operator=(const CParticleQuadRenderer&) = delete;

    // Keeps a reference of its own; null draws the quads untextured.
    void SetTexture(IDirect3DTexture9* pTexture);
    // The share of each quad's side drawn round its centre (VisibleSquareShare of the texture).
    float GetDrawnShare() const { return m_DrawnShare; }
    // The most quads one draw takes: what both buffers hold, at most kMaxDrawnParticleQuads.
    UINT GetQuadCapacity() const { return m_QuadCapacity; }
    bool HasFailed() const { return m_bFailed; }
    // Null until the first draw.
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertices; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndices; }

    // Creates the buffers and the shader when missing; false (and nothing to draw) once a shader
    // failed.
    bool Prepare();
    // Room for this frame's quadCount quads (at most the capacity) at the start of the vertex
    // buffer's place in the device's buffer, locked until Draw; null without a buffer, for 0 or
    // when the lock fails.
    TParticleVertex* BeginVertices(UINT quadCount);
    // Ends the lock and draws the first quadCount of the quads written since BeginVertices under
    // its own save level; nothing for 0.
    void Draw(UINT quadCount);

private:
    bool CreateBuffers();
    bool CreateVertexShader();

    TConfig m_Config;
    UINT m_QuadCapacity;
    RenderStateManager* m_pManager;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
    ComPtr<IDirect3DVertexShader9> m_pShader;
    ComPtr<IDirect3DVertexDeclaration9> m_pDeclaration;
    ComPtr<IDirect3DTexture9> m_pTexture;
    UINT m_LockedQuads = 0;  // while the vertices are locked
    float m_DrawnShare = 1.0f;
    bool m_bFailed = false;
};
