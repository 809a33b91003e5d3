// The device of the Gl backend (its Direct3D object: GlDirect3D.h): draws through OpenGL 4.5
// core what the front end (DeviceFrontEnd.h) has checked and shadowed. Coordinates are fixed here
// once: every target is an off-screen GL texture with Direct3D's upper-left origin and [0, 1]
// depth (glClipControl), so that memory row 0 is the top row for back buffers, render-target
// textures and read-back alike; the half-pixel offset goes to the programs as nd_pos_adjust;
// Direct3D's clockwise front faces are GL_CW. The front end's On* hooks mark what changed, and a
// draw sends GL only that. Shader pairs are translated (GlslTranslator.h), linked and cached by
// the two shaders and the variant of the render state they depend on (alpha test, fog, clip
// planes). A stage without a shader draws through a generated fixed-function stage
// (FixedFunction.h, bound in GlFixedFunction.cpp), cached by the packed fixed-function key and any
// shader half.
// Multisampled back buffers and depth buffers are GL multisampled textures, resolved by blits:
// into the front buffer at a present, and on the way of a StretchRect.
// Does not: open windows, or serve volume textures.
#pragma once

#include "Platform/Direct3D/DeviceFrontEnd.h"
#include "Platform/Direct3D/FixedFunction/FixedFunction.h"
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Platform/Direct3D/Gl/GlContext.h"
#include "Platform/Direct3D/Gl/GlDirect3D.h"
#include "Platform/Direct3D/Gl/GlResources.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"
#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

class CGlDevice : public CDeviceFrontEnd {
public:
    // Use CGlDirect3D::CreateDevice; the parameters have been checked and completed.
    CGlDevice(CGlDirect3D* pDirect3D, std::unique_ptr<CGlContext> pContext,
              CGlWindowSystem* pWindowSystem, const D3DDEVICE_CREATION_PARAMETERS& creation,
              const D3DPRESENT_PARAMETERS& parameters);
    ~CGlDevice() override;

    // ---- Test hooks ----
    // Linked programs in the caches, shader pairs and fixed-function ones together.
    size_t CountCachedPrograms() const { return m_Programs.size() + m_FixedPrograms.size(); }

    // ---- IDirect3DDevice9: what the front end leaves to the backend ----
    UINT GetAvailableTextureMem() override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    void FinishWork() override
    {
        if (MakeContextCurrent())
            glFinish();
    }

    // ---- For the backend's own objects ----
    bool MakeContextCurrent() { return m_pContext->MakeCurrent(); }
    void RegisterResource(CGlResource* pResource);
    void UnregisterResource(CGlResource* pResource);
    const D3DDISPLAYMODE& AdapterMode() const override
    {
        return m_pDirect3D->DisplayMode(m_Creation.AdapterOrdinal);
    }
    bool IsShaderModelRefused(std::uint16_t model) const override
    {
        return m_pDirect3D->IsShaderModelRefused(model);
    }
    // GL objects are being deleted: their names may come back for new objects, so nothing the
    // device remembers as bound may be trusted.
    void ForgetGlBindings();
    // A texture is being deleted: as ForgetGlBindings, and a clear still owed to it is dropped.
    void ForgetTexture(GLuint texture);
    // Sends a whole-image clear still owed to the image before its pixels are read or replaced
    // in part.
    void SendPendingClear(const GlImage& image);
    // Swap-chain buffers traded images: the bound render target may have another one now.
    void OnTargetImagesExchanged() { m_bTargetsDirty = true; }
    // Copies colour between images, GL's rules permitting: between a multisampled image and
    // another only at the same size (which resolves or repeats the samples).
    void BlitImage(const GlImage& source, const RECT& sourceRect, const GlImage& dest,
                   const RECT& destRect, GLenum filter);
    // A shader is going: its linked programs are deleted and leave the caches.
    void ForgetShader(std::uint64_t serial);

private:
    // Generations of shadowed values, by bank (m_Generations). The world matrices change
    // between most fixed-function draws and have a bank of their own.
    enum ConstantBank {
        kVertexBank,
        kPixelBank,
        kFixedBank,
        kFixedFunctionBank,
        kWorldBank,
        kBankCount
    };
    // One linked program and what the device last sent it.
    struct GlProgram {
        GLuint Program = 0;
        GLint Locations[16] = {};                       // uniform locations, by ProgramUniform
        std::uint64_t SentGeneration[kBankCount] = {};  // of the constant banks, by ConstantBank
        std::uint64_t SentStamp = 0;                    // float constants stamped later are sent
        UINT FloatCounts[2] = {};                       // active elements of nd_vs_c and nd_ps_c
        bool bFixedVertex = false;                      // the vertex stage is generated
        int BlendMatrices = 1;           // world matrices the generated vertex stage uses
        std::uint8_t ClipDistances = 0;  // bit i: the vertex stage writes gl_ClipDistance[i]
        std::uint64_t VertexShader = 0;  // the serials of the shaders it was made from
        std::uint64_t PixelShader = 0;
        GLint FixedLocations[24] = {};  // the generated stages' uniforms (GlFixedFunction)
    };
    using ProgramKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
    // The fixed-function key's words, the vertex shader's serial or 0, the pixel shader's.
    // and the shader variant's small key when a shader half takes part.
    using FixedProgramKey =
        std::tuple<std::array<std::uint64_t, 8>, std::uint64_t, std::uint64_t, std::uint64_t>;

    // ---- The front end's hooks ----
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const override;
    UINT MaxTextureSize() const override;
    bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const override;
    IDirect3DSwapChain9* SwapChainAt(UINT index) override;
    HRESULT NewSwapChain(const D3DPRESENT_PARAMETERS& parameters,
                         IDirect3DSwapChain9** ppSwapChain) override;
    void VisitObjects(
        const std::function<void(D3DRESOURCETYPE type, D3DPOOL pool)>& visit) const override;
    void CreateImplicitObjects() override;
    HRESULT NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                       D3DPOOL pool, IDirect3DTexture9** ppTexture) override;
    HRESULT NewCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture) override;
    HRESULT NewVertexBuffer(const D3DVERTEXBUFFER_DESC& desc,
                            IDirect3DVertexBuffer9** ppVertexBuffer) override;
    HRESULT NewIndexBuffer(const D3DINDEXBUFFER_DESC& desc,
                           IDirect3DIndexBuffer9** ppIndexBuffer) override;
    HRESULT NewSurface(const D3DSURFACE_DESC& desc, IDirect3DSurface9** ppSurface) override;
    HRESULT NewVertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements, bool bDeviceOwned,
                                 IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT NewVertexShader(std::vector<DWORD> tokens, IDirect3DVertexShader9** ppShader) override;
    HRESULT NewPixelShader(std::vector<DWORD> tokens, IDirect3DPixelShader9** ppShader) override;
    bool CanReadDeclaration(std::span<const D3DVERTEXELEMENT9> elements) const override;
    HRESULT PresentFrame(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const RGNDATA* pDirtyRegion) override;
    HRESULT CopyTargetData(IDirect3DSurface9* pSource, IDirect3DSurface9* pDest) override;
    HRESULT CopyFrontBuffer(IDirect3DSwapChain9* pChain, IDirect3DSurface9* pDest) override;
    HRESULT Stretch(IDirect3DSurface9* pSource, const RECT& source, IDirect3DSurface9* pDest,
                    const RECT& dest, D3DTEXTUREFILTERTYPE filter) override;
    // A software rasteriser's linear stretch of 32-bit colour to exactly two or four times the
    // size between single-sampled images, made on the processor by doubling once or twice (its
    // own would be a shader pass over every pixel); false when it does not apply.
    bool DoubleOnProcessor(const GlImage& source, const RECT& sourceRect, const GlImage& dest,
                           const RECT& destRect, D3DFORMAT format, D3DTEXTUREFILTERTYPE filter);
    // Single-sampled images the device keeps for stretches that GL cannot blit at once: a
    // multisampled source resolved at its size, a stretch staged on its way into a multisampled
    // target. Each is made again when a larger size or another format is asked of it.
    enum ScratchUse { kResolvedSource, kStagedStretch, kScratchCount };
    GlImage ScratchImage(ScratchUse use, LONG width, LONG height, D3DFORMAT format);
    HRESULT ClearTargets(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z,
                         DWORD stencil) override;
    // A clear of a whole image waits until something reads or draws into that image: a software
    // rasteriser writes every pixel of a clear, and frames often clear what they then cover whole
    // (a back buffer under a full-size stretch) or clear again (a depth buffer between passes).
    // A later whole clear of the image merges into it, a stretch that covers the image drops it.
    struct PendingClear {
        GlImage Image;
        D3DFORMAT Format = D3DFMT_UNKNOWN;
        GLbitfield Mask = 0;  // GL's clear bits
        float Color[4] = {};
        float Depth = 1.0f;
        GLint Stencil = 0;
    };
    std::vector<PendingClear>::iterator FindPendingClear(const GlImage& image);
    void DeferClear(const CGlSurface& surface, const PendingClear& values);
    void DropPendingClear(const GlImage& image);
    // The clears owed to the bound targets, in one clear of the bound framebuffer, then those
    // owed to the textures the next draw samples.
    void SendPendingClearsOfTargets();
    void SendPendingClearsOfDraw();
    HRESULT DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                        UINT numVertices, UINT startIndex, UINT primCount,
                        UINT indexCount) override;
    HRESULT DrawUser(D3DPRIMITIVETYPE type, UINT vertexCount, const void* pVertices, UINT stride,
                     const void* pIndices, UINT indexCount, D3DFORMAT indexFormat,
                     UINT minIndex) override;
    void OnRenderStateChanged(D3DRENDERSTATETYPE state) override;
    void OnTextureStageStateChanged(DWORD stage) override;
    void OnSamplerStateChanged(DWORD sampler) override;
    void OnTransformChanged(D3DTRANSFORMSTATETYPE state) override;
    void OnViewportChanged() override;
    void OnMaterialChanged() override;
    void OnLightChanged(bool bProgramChanges) override;
    void OnClipPlaneChanged() override;
    void OnTextureChanged(DWORD stage, IDirect3DBaseTexture9* pPrevious) override;
    void OnVertexInputChanged(bool bProgramChanges) override;
    void OnShaderChanged() override;
    void OnShaderConstantsFChanged(bool bPixel, UINT start, UINT count) override;
    void OnShaderConstantsIBChanged(bool bPixel) override;
    void OnTargetsChanged(bool bViewportToo) override;
    void OnBindingsReleased() override;
    void OnStatesReset() override;

    // The presenter for a swap chain's window, or null when headless.
    std::unique_ptr<CGlWindowPresenter> MakePresenter(const D3DPRESENT_PARAMETERS& parameters);
    // Makes the context current for a new object; false (logged) when it cannot be.
    bool UseContextFor(const char* method);

    // ---- Drawing (GlDeviceDraw.cpp) ----
    void InitGl();
    void DeleteGl();
    // Sends every changed state and binds the program; false (logged) when nothing can be drawn.
    bool PrepareDraw(const char* method);
    bool BindTargets();
    static void AttachImage(GLuint framebuffer, GLenum attachment, const GlImage& image);
    void ApplyViewport();
    void ApplyRenderStates();
    // The render-state variant that translated shaders depend on.
    Platform::Shader::ShaderVariant CurrentShaderVariant() const;
    GlProgram* FindProgram(const char* method);
    // ---- Fixed-function drawing (GlFixedFunction.cpp) ----
    Platform::FixedFunction::FixedFunctionState CurrentFixedFunctionState() const;
    // The program for a draw that lacks a vertex or a pixel shader, or both.
    GlProgram* FindFixedFunctionProgram(const char* method);
    void SendFixedFunctionUniforms(GlProgram& program);
    // Compiles and links a program from GLSL that follows the translator's conventions
    // (GlslTranslator.h); false with the compiler's or linker's words in *pError.
    static bool LinkProgram(const std::string& vertexGlsl, const std::string& pixelGlsl,
                            GlProgram* pProgram, std::string* pError);
    void SendUniforms(GlProgram& program);
    void ApplyVertexInput();
    void ApplyTextures();
    // Copies data into the streaming buffer; returns its offset there.
    GLintptr StreamUserData(const void* pData, size_t bytes);
    // Counts a draw's primitives and hands the queued work to the driver every so many.
    void FlushQueuedWork(UINT primitives);
    void MarkAllDirty();

    ComPtr<CGlDirect3D> m_pDirect3D;
    std::unique_ptr<CGlContext> m_pContext;
    CGlWindowSystem* m_pWindowSystem;
    std::vector<CGlResource*> m_Resources;

    ComPtr<CGlSwapChain> m_pSwapChain;
    std::vector<CGlSwapChain*> m_AdditionalSwapChains;  // not owned: the caller holds them
    ComPtr<IDirect3DSurface9> m_pAutoDepthStencil;

    // ---- What GL has been sent ----
    // Generations of the shadowed values a program's uniforms come from: vertex integer and
    // boolean constants, the pixel ones, the fixed uniforms (viewport adjust, alpha reference,
    // fog, clip planes, bump-environment matrices), the fixed-function ones (transforms, lights,
    // material; with the fixed uniforms' sources); a program re-sends a bank whose generation
    // moved on. Float constants are many and change between most draws: each register keeps
    // the stamp of its last change, and a program sends only the registers newer than its own.
    std::uint64_t m_Generations[kBankCount] = {1, 1, 1, 1, 1};
    std::uint64_t m_Stamp = 1;
    std::uint64_t m_VertexStampsF[kD3DMaxVertexShaderConstantsF] = {};
    std::uint64_t m_PixelStampsF[kD3DMaxPixelShaderConstantsF] = {};
    bool m_bTargetsDirty = true;
    bool m_bViewportDirty = true;
    bool m_bRenderStatesDirty = true;
    bool m_bVertexInputDirty = true;
    std::uint32_t m_DirtyTextures = 0xFFFF;  // bit n: stage n's texture changed
    std::uint32_t m_DirtySamplers = 0xFFFF;  // bit n: stage n's sampler states changed
    // The program the next draw uses, found again only when a state that selects programs
    // changed (render and texture-stage states, texture kinds, vertex format, lights, the
    // projection, shaders); null then.
    GlProgram* m_pCurrentProgram = nullptr;
    GLuint m_Framebuffer = 0;
    GLuint m_BlitFramebuffers[2] = {};
    struct Scratch {
        GLuint Texture = 0;
        LONG Width = 0, Height = 0;
        D3DFORMAT Format = D3DFMT_UNKNOWN;
    } m_Scratch[kScratchCount];
    GLuint m_VertexArray = 0;
    GLuint m_Samplers[kD3DMaxSamplers] = {};
    float m_MaxAnisotropy = 1.0f;      // the context's largest; 1: no anisotropic filtering
    bool m_bAnisotropyLogged = false;  // that it is missing, once
    bool m_bSoftwareRasterizer = false;
    // Kept for the next stretch: its source, the first of two doublings, a band of the last.
    std::vector<std::uint32_t> m_StretchSource, m_StretchDouble, m_StretchBand;
    std::vector<PendingClear> m_PendingClears;  // one an image at most
    GLuint m_StreamBuffer = 0;
    GLsizeiptr m_StreamBufferSize = 0;
    GLintptr m_StreamBufferOffset = 0;
    GLuint m_BoundElementBuffer = 0;
    UINT m_PrimitivesSinceFlush = 0;  // drawn since the driver last had the queued work
    GLuint m_BoundTextures[kD3DMaxSamplers] = {};
    GLuint m_BoundProgram = 0;
    std::uint8_t m_EnabledClipDistances = 0;  // bit i: GL_CLIP_DISTANCE0 + i is on
    const CGlVertexDeclaration* m_pAppliedDeclaration = nullptr;
    std::uint32_t m_EnabledAttributes = 0;  // bit n: attribute location n is on
    struct BoundStream {
        GLuint Buffer = 0;
        GLintptr Offset = 0;
        GLsizei Stride = 0;
    } m_BoundStreams[16];
    DWORD m_AppliedStates[kD3DRenderStateCount];
    // GL polygon-offset units per unit of Direct3D depth bias on the bound depth buffer, and
    // the scale the applied offset used.
    float m_DepthBiasScale = 16777215.0f;
    float m_AppliedDepthBiasScale = 0.0f;
    bool m_bAppliedStatesValid = false;
    std::map<ProgramKey, GlProgram> m_Programs;
    std::set<ProgramKey> m_FailedPrograms;  // logged once each
    std::map<FixedProgramKey, GlProgram> m_FixedPrograms;
    std::set<FixedProgramKey> m_FailedFixedPrograms;
};

namespace Platform {
// The Gl device behind an interface pointer, or null for another backend's device.
CGlDevice* AsGlDevice(IDirect3DDevice9* pDevice);

// A float state (render, texture-stage or sampler) from the DWORD that holds its bits.
inline float AsFloat(DWORD bits)
{
    return std::bit_cast<float>(bits);
}
}  // namespace Platform
