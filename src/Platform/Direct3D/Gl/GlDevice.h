// The Gl backend of the Direct3D stand-in: IDirect3D9 with an adapter per monitor of the
// installed window system (one virtual adapter without one: the EGL surfaceless context's) and a
// device that draws through OpenGL 4.5 core. Coordinates are fixed here once: every target is an
// off-screen GL texture with Direct3D's upper-left origin and [0, 1] depth (glClipControl), so that
// memory row 0 is the top row for back buffers, render-target textures and read-back alike; the
// half-pixel offset goes to the programs as nd_pos_adjust; Direct3D's clockwise front faces are
// GL_CW. State is shadowed: Set* calls store values, and a draw sends GL only what changed since
// the previous draw. Shader pairs are translated (GlslTranslator.h), linked and cached by the two
// shaders and the variant of the render state they depend on (alpha test, fog, clip planes).
// A stage without a shader draws through a generated fixed-function stage (FixedFunction.h,
// bound in GlFixedFunction.cpp), cached by the packed fixed-function key and any shader half.
// A lost device is simulated (LoseDevice, MakeResettable) so that the reset paths run.
// Does not: multisample, open windows, or serve volume textures.
#pragma once

#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/FixedFunction/FixedFunction.h"
#include "Platform/Direct3D/Gl/GlContext.h"
#include "Platform/Direct3D/Gl/GlResources.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"
#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class CGlDirect3D : public CComObject<IDirect3D9> {
public:
    // One adapter per monitor, all of the one GL renderer that identifier describes (its Driver
    // and Description); no monitors: one virtual adapter with a list of common modes.
    CGlDirect3D(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier,
                const std::vector<GlMonitor>& monitors);

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                       BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                       DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                         DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // The adapter's desktop mode; adapter must exist.
    const D3DDISPLAYMODE& DisplayMode(UINT adapter) const
    {
        return m_Adapters[adapter].Modes.back();
    }
    // The window module's monitor that the adapter stands for (null for the virtual adapter or
    // an unknown one).
    HMONITOR GetAdapterMonitor(UINT adapter) const;
    // Whether a format passes CheckDeviceFormat for that usage (texture, render target, depth).
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    // Completes windowed presentation parameters (zero sizes, unknown format: the adapter's
    // desktop mode) and checks them.
    bool CompletePresentParameters(UINT adapter, D3DPRESENT_PARAMETERS* pParameters) const;

    // Makes the adapter act as a weaker card, as the recording backend can: shaders of these
    // models (Platform::Shader ShaderModel bits; 0 refuses none) fail to create with
    // D3DERR_INVALIDCALL, and the caps report for each stage the highest version below the first
    // refused model.
    void RefuseShaderModels(std::uint16_t models);
    bool IsShaderModelRefused(std::uint16_t model) const
    {
        return (m_RefusedShaderModels & model) != 0;
    }

private:
    struct Adapter {
        D3DADAPTER_IDENTIFIER9 Identifier;
        std::vector<D3DDISPLAYMODE> Modes;  // the last is the desktop's
        HMONITOR hMonitor = nullptr;
    };
    bool HasAdapter(UINT adapter) const { return adapter < m_Adapters.size(); }

    D3DCAPS9 m_Caps;
    std::vector<Adapter> m_Adapters;
    std::uint16_t m_RefusedShaderModels = 0;
};

class CGlDevice : public CComObject<IDirect3DDevice9>, private Platform::DeviceStateShadow {
public:
    // Use CGlDirect3D::CreateDevice; the parameters have been checked and completed.
    CGlDevice(CGlDirect3D* pDirect3D, std::unique_ptr<CGlContext> pContext,
              CGlWindowSystem* pWindowSystem, const D3DDEVICE_CREATION_PARAMETERS& creation,
              const D3DPRESENT_PARAMETERS& parameters);
    ~CGlDevice() override;

    // ---- Test hooks: a simulated device loss ----
    // TestCooperativeLevel and Present report D3DERR_DEVICELOST; Reset refuses.
    void LoseDevice() { m_CooperativeLevel = D3DERR_DEVICELOST; }
    // The lost device may be reset now: TestCooperativeLevel reports D3DERR_DEVICENOTRESET.
    void MakeResettable();
    // Live objects of a pool that the caller created (not the device's own buffers).
    size_t CountLiveResources(D3DPOOL pool) const;
    // Linked programs in the caches, shader pairs and fixed-function ones together.
    size_t CountCachedPrograms() const { return m_Programs.size() + m_FixedPrograms.size(); }

    // ---- IDirect3DDevice9 ----
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                IDirect3DSurface9* pCursorBitmap) override;
    BOOL ShowCursor(BOOL bShow) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain9** ppSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** ppBackBuffer) override;
    void SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** ppTexture,
                          HANDLE* pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture,
                              HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer,
                              HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                      BOOL discard, IDirect3DSurface9** ppSurface,
                                      HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** ppSurface,
                                        HANDLE* pSharedHandle) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                IDirect3DSurface9* pDestSurface) override;
    HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetClipPlane(DWORD index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                            const void* pVertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* pIndexData,
                                   D3DFORMAT indexDataFormat, const void* pVertexStreamZeroData,
                                   UINT vertexStreamZeroStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData,
                            UINT offsetInBytes, UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData,
                            UINT* pOffsetInBytes, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* pConstantData,
                                     UINT vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* pConstantData,
                                     UINT vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                     UINT boolCount) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* pConstantData,
                                    UINT vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* pConstantData,
                                    UINT vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                    UINT boolCount) override;

    // ---- For the backend's own objects ----
    bool MakeContextCurrent() { return m_pContext->MakeCurrent(); }
    void RegisterResource(CGlResource* pResource);
    void UnregisterResource(CGlResource* pResource);
    const D3DDISPLAYMODE& AdapterMode() const
    {
        return m_pDirect3D->DisplayMode(m_Creation.AdapterOrdinal);
    }
    bool IsShaderModelRefused(std::uint16_t model) const
    {
        return m_pDirect3D->IsShaderModelRefused(model);
    }
    // GL objects are being deleted: their names may come back for new objects, so nothing the
    // device remembers as bound may be trusted.
    void ForgetGlBindings();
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

    HRESULT Fail(const char* method, HRESULT result, const char* reason);
    void SetDefaultStates();
    void ReleaseBindings();
    void CreateImplicitObjects();
    // The presenter for a swap chain's window, or null when headless.
    std::unique_ptr<CGlWindowPresenter> MakePresenter(const D3DPRESENT_PARAMETERS& parameters);
    HRESULT CheckNewResource(const char* method, void* pOut, HANDLE* pSharedHandle, DWORD usage,
                             D3DPOOL pool);

    // ---- Drawing (GlDeviceDraw.cpp) ----
    void InitGl();
    void DeleteGl();
    // Sends every changed state and binds the program; false (logged) when nothing can be drawn.
    bool PrepareDraw(const char* method);
    bool BindTargets();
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
    HRESULT DrawUserData(const char* method, D3DPRIMITIVETYPE type, UINT vertexCount,
                         const void* pVertices, UINT stride, const void* pIndices, UINT indexCount,
                         GLenum indexType, UINT minIndex);
    // Copies data into the streaming buffer; returns its offset there.
    GLintptr StreamUserData(const void* pData, size_t bytes);
    void MarkAllDirty();

    ComPtr<CGlDirect3D> m_pDirect3D;
    std::unique_ptr<CGlContext> m_pContext;
    CGlWindowSystem* m_pWindowSystem;
    D3DDEVICE_CREATION_PARAMETERS m_Creation;
    D3DPRESENT_PARAMETERS m_Parameters;
    HRESULT m_CooperativeLevel = D3D_OK;
    std::vector<CGlResource*> m_Resources;

    ComPtr<CGlSwapChain> m_pSwapChain;
    std::vector<CGlSwapChain*> m_AdditionalSwapChains;  // not owned: the caller holds them
    ComPtr<IDirect3DSurface9> m_pAutoDepthStencil;
    ComPtr<IDirect3DSurface9> m_pRenderTarget;
    ComPtr<IDirect3DSurface9> m_pDepthStencil;
    ComPtr<IDirect3DBaseTexture9> m_Textures[kD3DMaxSamplers];
    ComPtr<IDirect3DVertexBuffer9> m_Streams[16];
    UINT m_StreamOffsets[16] = {};
    UINT m_StreamStrides[16] = {};
    ComPtr<IDirect3DIndexBuffer9> m_pIndices;
    ComPtr<IDirect3DVertexDeclaration9> m_pDeclaration;
    ComPtr<IDirect3DVertexShader9> m_pVertexShader;
    ComPtr<IDirect3DPixelShader9> m_pPixelShader;
    DWORD m_FVF = 0;
    std::map<DWORD, ComPtr<CGlVertexDeclaration>> m_FvfDeclarations;
    bool m_bInScene = false;
    BOOL m_bCursorShown = FALSE;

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
    GLuint m_VertexArray = 0;
    GLuint m_Samplers[kD3DMaxSamplers] = {};
    float m_MaxAnisotropy = 1.0f;      // the context's largest; 1: no anisotropic filtering
    bool m_bAnisotropyLogged = false;  // that it is missing, once
    GLuint m_StreamBuffer = 0;
    GLsizeiptr m_StreamBufferSize = 0;
    GLintptr m_StreamBufferOffset = 0;
    GLuint m_BoundElementBuffer = 0;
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
// A new Direct3D object of the Gl backend (one reference, the caller's); null with a log line
// when no OpenGL 4.5 context can be made. Fits SetDirect3DFactory.
IDirect3D9* CreateGlDirect3D9();
// The Gl device behind an interface pointer, or null for another backend's device.
CGlDevice* AsGlDevice(IDirect3DDevice9* pDevice);

// A float state (render, texture-stage or sampler) from the DWORD that holds its bits.
inline float AsFloat(DWORD bits)
{
    return std::bit_cast<float>(bits);
}

// A D3DCOLOR as the r, g, b, a in [0, 1] the programs take.
inline void ColorToFloats(D3DCOLOR color, float* pOut)
{
    pOut[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    pOut[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    pOut[2] = static_cast<float>(color & 0xFF) / 255.0f;
    pOut[3] = static_cast<float>(color >> 24) / 255.0f;
}
}  // namespace Platform
