#include "Platform/Direct3D/Gl/GlDevice.h"

#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Gl/GlVertexFormat.h"
#include "Platform/Direct3D/Shader/HighLevelShader.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// Shader bytecode has no length: it runs to the end token, comment blocks skipped by length.
constexpr size_t kMaxShaderTokens = 1u << 20;
constexpr DWORD kShaderEndToken = 0x0000FFFF;
constexpr DWORD kShaderCommentOpcode = 0xFFFE;

// The tokens up to and including the end token; empty when there is none within bounds. Each
// instruction's own tokens are skipped whole: a def's raw values may look like anything, the end
// token included.
std::vector<DWORD> ShaderTokens(const DWORD* pFunction)
{
    for (size_t i = 1; i < kMaxShaderTokens;) {
        const DWORD token = pFunction[i];
        if (token == kShaderEndToken)
            return std::vector<DWORD>(pFunction, pFunction + i + 1);
        i += 1 + ((token & 0xFFFF) == kShaderCommentOpcode ? (token >> 16) & 0x7FFF
                                                           : (token >> 24) & 0xF);
    }
    return {};
}

}  // namespace

CGlDevice::CGlDevice(CGlDirect3D* pDirect3D, std::unique_ptr<CGlContext> pContext,
                     CGlWindowSystem* pWindowSystem, const D3DDEVICE_CREATION_PARAMETERS& creation,
                     const D3DPRESENT_PARAMETERS& parameters)
    : m_pDirect3D(pDirect3D), m_pContext(std::move(pContext)), m_pWindowSystem(pWindowSystem),
      m_Creation(creation), m_Parameters(parameters)
{
    m_Lights.resize(8);  // the lights the fixed-function programs can use
    m_pContext->MakeCurrent();
    InitGl();
    CreateImplicitObjects();
    SetDefaultStates();
}

CGlDevice::~CGlDevice()
{
    ReleaseBindings();
    m_FvfDeclarations.clear();
    m_pAutoDepthStencil.Reset();
    m_pSwapChain.Reset();
    m_pContext->MakeCurrent();
    // Objects the caller still holds keep their memory but lose their GL objects now.
    for (CGlResource* pResource : std::vector<CGlResource*>(m_Resources))
        pResource->DetachFromDevice();
    m_Resources.clear();
    DeleteGl();
}

HRESULT CGlDevice::Fail(const char* method, HRESULT result, const char* reason)
{
    LogPrint(&g_Log, "IDirect3DDevice9::%s failed: %s\n", method, reason);
    return result;
}

void CGlDevice::RegisterResource(CGlResource* pResource)
{
    m_Resources.push_back(pResource);
}

void CGlDevice::UnregisterResource(CGlResource* pResource)
{
    std::erase(m_Resources, pResource);
    std::erase(m_AdditionalSwapChains, pResource);
}

size_t CGlDevice::CountLiveResources(D3DPOOL pool) const
{
    return static_cast<size_t>(std::count_if(m_Resources.begin(), m_Resources.end(), [&](auto* p) {
        return p->ResourceType() != kGlNotAResource && p->Pool() == pool;
    }));
}

void CGlDevice::MakeResettable()
{
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
}

void CGlDevice::CreateImplicitObjects()
{
    m_pSwapChain = ComPtr<CGlSwapChain>::Adopt(
        MakeComObject<CGlSwapChain>(this, m_Parameters, true, MakePresenter(m_Parameters)));
    m_pRenderTarget = m_pSwapChain->BackBuffer();
    m_pAutoDepthStencil.Reset();
    if (m_Parameters.EnableAutoDepthStencil) {
        CGlSurface* pDepth =
            CreateGlTargetSurface(this, m_Parameters.BackBufferWidth, m_Parameters.BackBufferHeight,
                                  m_Parameters.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL);
        // The automatic depth buffer is the device's own, not a caller's resource.
        UnregisterResource(pDepth);
        m_pAutoDepthStencil = ComPtr<IDirect3DSurface9>::Adopt(pDepth);
    }
    m_pDepthStencil = m_pAutoDepthStencil;
    m_bTargetsDirty = true;
}

std::unique_ptr<CGlWindowPresenter>
CGlDevice::MakePresenter(const D3DPRESENT_PARAMETERS& parameters)
{
    const HWND hWindow =
        parameters.hDeviceWindow ? parameters.hDeviceWindow : m_Creation.hFocusWindow;
    if (!m_pWindowSystem || !hWindow)
        return nullptr;
    return m_pWindowSystem->CreatePresenter(hWindow, *m_pContext, parameters.PresentationInterval);
}

void CGlDevice::SetDefaultStates()
{
    ResetShadowedStates(m_Parameters);
    m_FVF = 0;
    MarkAllDirty();
}

void CGlDevice::MarkAllDirty()
{
    for (std::uint64_t& generation : m_Generations)
        ++generation;
    ++m_Stamp;
    std::fill(std::begin(m_VertexStampsF), std::end(m_VertexStampsF), m_Stamp);
    std::fill(std::begin(m_PixelStampsF), std::end(m_PixelStampsF), m_Stamp);
    m_bTargetsDirty = m_bViewportDirty = m_bRenderStatesDirty = m_bVertexInputDirty = true;
    m_bAppliedStatesValid = false;
    m_DirtyTextures = m_DirtySamplers = 0xFFFF;
    m_pCurrentProgram = nullptr;
}

void CGlDevice::ReleaseBindings()
{
    for (auto& texture : m_Textures)
        texture.Reset();
    for (auto& stream : m_Streams)
        stream.Reset();
    m_pIndices.Reset();
    m_pDeclaration.Reset();
    m_pVertexShader.Reset();
    m_pPixelShader.Reset();
    m_pRenderTarget.Reset();
    m_pDepthStencil.Reset();
    m_bTargetsDirty = m_bVertexInputDirty = true;
    m_DirtyTextures = 0xFFFF;
    m_pCurrentProgram = nullptr;
}

void CGlDevice::ForgetGlBindings()
{
    std::fill(std::begin(m_BoundTextures), std::end(m_BoundTextures), 0);
    std::fill(std::begin(m_BoundStreams), std::end(m_BoundStreams), BoundStream{});
    m_BoundElementBuffer = 0;
    m_pAppliedDeclaration = nullptr;
    m_DirtyTextures = 0xFFFF;
    m_bTargetsDirty = m_bVertexInputDirty = true;
}

// ---- Device and presentation --------------------------------------------------------------------

HRESULT CGlDevice::TestCooperativeLevel()
{
    return m_CooperativeLevel;
}

UINT CGlDevice::GetAvailableTextureMem()
{
    // Core GL does not say. NVIDIA's and AMD's extensions give the free memory in KiB (AMD's
    // first value is the free texture memory); without either (Mesa's software renderers among
    // them) the answer is an estimate that lets callers' budgets work.
    constexpr UINT kEstimate = 512u << 20;
    GLint freeKib[4] = {};
    if (MakeContextCurrent()) {
        if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
            glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, freeKib);
        else if (epoxy_has_gl_extension("GL_ATI_meminfo"))
            glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, freeKib);
    }
    if (freeKib[0] <= 0)
        return kEstimate;
    // Like Direct3D, whole megabytes, and at most what the UINT holds.
    const std::uint64_t megabytes = (static_cast<std::uint64_t>(freeKib[0]) + 512) / 1024;
    return static_cast<UINT>(std::min<std::uint64_t>(megabytes << 20, 0xFFF00000u));
}

HRESULT CGlDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    if (!ppD3D9)
        return Fail("GetDirect3D", D3DERR_INVALIDCALL, "null argument");
    *ppD3D9 = m_pDirect3D.CopyOut();
    return D3D_OK;
}

HRESULT CGlDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    return m_pDirect3D->GetDeviceCaps(m_Creation.AdapterOrdinal, m_Creation.DeviceType, pCaps);
}

HRESULT CGlDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    if (iSwapChain >= GetNumberOfSwapChains() || !pMode)
        return Fail("GetDisplayMode", D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    *pMode = AdapterMode();
    return D3D_OK;
}

HRESULT CGlDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters)
        return Fail("GetCreationParameters", D3DERR_INVALIDCALL, "null argument");
    *pParameters = m_Creation;
    return D3D_OK;
}

HRESULT CGlDevice::SetCursorProperties(UINT, UINT, IDirect3DSurface9* pCursorBitmap)
{
    // The pointer is the window system's; the device only checks what it is given.
    CGlSurface* pSurface = AsGlSurface(pCursorBitmap);
    if (!pSurface || pSurface->Desc().Format != D3DFMT_A8R8G8B8)
        return Fail("SetCursorProperties", D3DERR_INVALIDCALL,
                    "the cursor must be an A8R8G8B8 surface");
    return D3D_OK;
}

BOOL CGlDevice::ShowCursor(BOOL bShow)
{
    return std::exchange(m_bCursorShown, bShow);
}

HRESULT CGlDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                             IDirect3DSwapChain9** ppSwapChain)
{
    if (!pPresentationParameters || !ppSwapChain)
        return Fail("CreateAdditionalSwapChain", D3DERR_INVALIDCALL, "null argument");
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    if (!m_pDirect3D->CompletePresentParameters(m_Creation.AdapterOrdinal, &pp))
        return Fail("CreateAdditionalSwapChain", D3DERR_INVALIDCALL,
                    "the presentation parameters are not supported");
    *pPresentationParameters = pp;
    auto* pChain = MakeComObject<CGlSwapChain>(this, pp, false, MakePresenter(pp));
    m_AdditionalSwapChains.push_back(pChain);
    *ppSwapChain = pChain;
    return D3D_OK;
}

HRESULT CGlDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    if (!ppSwapChain || iSwapChain >= GetNumberOfSwapChains())
        return Fail("GetSwapChain", D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    IDirect3DSwapChain9* pChain =
        iSwapChain == 0 ? m_pSwapChain.Get() : m_AdditionalSwapChains[iSwapChain - 1];
    pChain->AddRef();
    *ppSwapChain = pChain;
    return D3D_OK;
}

UINT CGlDevice::GetNumberOfSwapChains()
{
    return 1 + static_cast<UINT>(m_AdditionalSwapChains.size());
}

HRESULT CGlDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return Fail("Reset", D3DERR_INVALIDCALL, "null argument");
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        return Fail("Reset", D3DERR_DEVICELOST, "the device is lost and cannot be reset yet");

    // Direct3D drops every binding and refuses while the caller holds default-pool objects.
    ReleaseBindings();
    size_t held = 0;
    for (const CGlResource* pResource : m_Resources) {
        if (pResource->ResourceType() == kGlNotAResource || pResource->Pool() != D3DPOOL_DEFAULT)
            continue;
        LogPrint(&g_Log, "IDirect3DDevice9::Reset: a default-pool object (type %u) is still held\n",
                 static_cast<unsigned>(pResource->ResourceType()));
        ++held;
    }
    if (held > 0) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Fail("Reset", D3DERR_INVALIDCALL, "default-pool objects are still held");
    }
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    if (!m_pDirect3D->CompletePresentParameters(m_Creation.AdapterOrdinal, &pp)) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Fail("Reset", D3DERR_INVALIDCALL, "the presentation parameters are not supported");
    }
    *pPresentationParameters = pp;
    m_Parameters = pp;
    MakeContextCurrent();
    CreateImplicitObjects();
    SetDefaultStates();
    m_bInScene = false;
    m_CooperativeLevel = D3D_OK;
    return D3D_OK;
}

HRESULT CGlDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                           const RGNDATA* pDirtyRegion)
{
    if (m_CooperativeLevel != D3D_OK)
        return D3DERR_DEVICELOST;
    if (m_bInScene)
        return Fail("Present", D3DERR_INVALIDCALL, "Present inside BeginScene/EndScene");
    return m_pSwapChain->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, 0);
}

HRESULT CGlDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                                 IDirect3DSurface9** ppBackBuffer)
{
    ComPtr<IDirect3DSwapChain9> pChain;
    if (FAILED(GetSwapChain(iSwapChain, pChain.ReleaseAndGetAddressOf())))
        return D3DERR_INVALIDCALL;
    return pChain->GetBackBuffer(iBackBuffer, type, ppBackBuffer);
}

void CGlDevice::SetGammaRamp(UINT iSwapChain, DWORD, const D3DGAMMARAMP* pRamp)
{
    // Stored for GetGammaRamp; the display's gamma belongs to the window system.
    if (pRamp && iSwapChain == 0)
        m_GammaRamp = *pRamp;
}

void CGlDevice::GetGammaRamp(UINT, D3DGAMMARAMP* pRamp)
{
    if (pRamp)
        *pRamp = m_GammaRamp;
}

// ---- Resources ----------------------------------------------------------------------------------

HRESULT CGlDevice::CheckNewResource(const char* method, void* pOut, HANDLE* pSharedHandle,
                                    DWORD usage, D3DPOOL pool)
{
    if (const char* why = Platform::CheckResourceRequest(pOut, pSharedHandle, usage, pool))
        return Fail(method, D3DERR_INVALIDCALL, why);
    if (!MakeContextCurrent())
        return Fail(method, D3DERR_DRIVERINTERNALERROR, "the GL context is not usable");
    return D3D_OK;
}

namespace {

// The level count a texture gets (0 asks for the full chain), or 0 when the request fails.
UINT TextureLevels(UINT width, UINT height, UINT levels, DWORD usage, UINT maxSize)
{
    if (width == 0 || height == 0 || width > maxSize || height > maxSize)
        return 0;
    const UINT full = Platform::FullChainLevels(width, height);
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        return 1;
    if (levels == 0)
        return full;
    return levels <= full ? levels : 0;
}

}  // namespace

HRESULT CGlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture,
                                 HANDLE* pSharedHandle)
{
    if (HRESULT hr = CheckNewResource("CreateTexture", ppTexture, pSharedHandle, usage, pool);
        FAILED(hr))
        return hr;
    D3DCAPS9 caps;
    GetDeviceCaps(&caps);
    const UINT count = TextureLevels(width, height, levels, usage, caps.MaxTextureWidth);
    if (count == 0)
        return Fail("CreateTexture", D3DERR_INVALIDCALL,
                    "the size or level count is not supported");
    if (!m_pDirect3D->IsFormatSupported(usage, D3DRTYPE_TEXTURE, format))
        return Fail("CreateTexture", D3DERR_INVALIDCALL, "the format is not supported");
    *ppTexture = MakeComObject<CGlTexture>(this, width, height, count, usage, format, pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture,
                                     HANDLE* pSharedHandle)
{
    if (HRESULT hr =
            CheckNewResource("CreateCubeTexture", ppCubeTexture, pSharedHandle, usage, pool);
        FAILED(hr))
        return hr;
    D3DCAPS9 caps;
    GetDeviceCaps(&caps);
    const UINT count = TextureLevels(edgeLength, edgeLength, levels, usage, caps.MaxTextureWidth);
    if (count == 0)
        return Fail("CreateCubeTexture", D3DERR_INVALIDCALL,
                    "the size or level count is not supported");
    if (!m_pDirect3D->IsFormatSupported(usage, D3DRTYPE_CUBETEXTURE, format))
        return Fail("CreateCubeTexture", D3DERR_INVALIDCALL, "the format is not supported");
    *ppCubeTexture = MakeComObject<CGlCubeTexture>(this, edgeLength, count, usage, format, pool);
    return D3D_OK;
}

HRESULT CGlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** ppVertexBuffer,
                                      HANDLE* pSharedHandle)
{
    if (HRESULT hr =
            CheckNewResource("CreateVertexBuffer", ppVertexBuffer, pSharedHandle, usage, pool);
        FAILED(hr))
        return hr;
    if (length == 0)
        return Fail("CreateVertexBuffer", D3DERR_INVALIDCALL, "empty buffer");
    const D3DVERTEXBUFFER_DESC desc = {
        D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    *ppVertexBuffer = MakeComObject<CGlVertexBuffer>(this, desc);
    return D3D_OK;
}

HRESULT CGlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle)
{
    if (HRESULT hr =
            CheckNewResource("CreateIndexBuffer", ppIndexBuffer, pSharedHandle, usage, pool);
        FAILED(hr))
        return hr;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return Fail("CreateIndexBuffer", D3DERR_INVALIDCALL,
                    "indices are D3DFMT_INDEX16 or D3DFMT_INDEX32");
    if (length == 0)
        return Fail("CreateIndexBuffer", D3DERR_INVALIDCALL, "empty buffer");
    const D3DINDEXBUFFER_DESC desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    *ppIndexBuffer = MakeComObject<CGlIndexBuffer>(this, desc);
    return D3D_OK;
}

HRESULT CGlDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                             IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    if (HRESULT hr = CheckNewResource("CreateDepthStencilSurface", ppSurface, pSharedHandle,
                                      D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
        FAILED(hr))
        return hr;
    if (width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE ||
        !m_pDirect3D->IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format))
        return Fail("CreateDepthStencilSurface", D3DERR_INVALIDCALL,
                    "the size, format or multisampling is not supported");
    *ppSurface = CreateGlTargetSurface(this, width, height, format, D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

HRESULT CGlDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                               D3DPOOL pool, IDirect3DSurface9** ppSurface,
                                               HANDLE* pSharedHandle)
{
    if (HRESULT hr =
            CheckNewResource("CreateOffscreenPlainSurface", ppSurface, pSharedHandle, 0, pool);
        FAILED(hr))
        return hr;
    if (pool == D3DPOOL_MANAGED)
        return Fail("CreateOffscreenPlainSurface", D3DERR_INVALIDCALL,
                    "plain surfaces cannot be managed");
    if (width == 0 || height == 0 || Platform::GetSurfaceByteSize(format, width, height) == 0 ||
        Platform::IsDepthStencilFormat(format))
        return Fail("CreateOffscreenPlainSurface", D3DERR_INVALIDCALL,
                    "the size or format is not supported");
    D3DSURFACE_DESC desc = {};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    // Plain surfaces hold memory only: they are read back into and locked, never drawn.
    *ppSurface = MakeComObject<CGlSurface>(this, desc, GlImage{}, false, true, nullptr);
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                       IDirect3DSurface9* pDestSurface)
{
    CGlSurface* pSource = AsGlSurface(pRenderTarget);
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    if (!pSource || !pDest || !(pSource->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
        pDest->Desc().Pool != D3DPOOL_SYSTEMMEM || pDest->Desc().Width != pSource->Desc().Width ||
        pDest->Desc().Height != pSource->Desc().Height ||
        pDest->Desc().Format != pSource->Desc().Format || pDest->Bits().empty())
        return Fail("GetRenderTargetData", D3DERR_INVALIDCALL,
                    "needs a render target and a system-memory surface of its size and format");
    if (!pSource->ReadImage(pDest->Bits().data(), pDest->Bits().size()))
        return Fail("GetRenderTargetData", D3DERR_DRIVERINTERNALERROR, "the target has no image");
    return D3D_OK;
}

HRESULT CGlDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    if (iSwapChain >= GetNumberOfSwapChains() || !pDest)
        return Fail("GetFrontBufferData", D3DERR_INVALIDCALL, "no such swap chain or surface");
    CGlSwapChain* pChain =
        iSwapChain == 0 ? m_pSwapChain.Get() : m_AdditionalSwapChains[iSwapChain - 1];
    CGlSurface* pFront = pChain->FrontBuffer();
    // The front buffer comes out as A8R8G8B8 whatever the back buffer's format.
    const D3DSURFACE_DESC& desc = pDest->Desc();
    if (desc.Format != D3DFMT_A8R8G8B8 || desc.Pool != D3DPOOL_SYSTEMMEM ||
        desc.Width != pFront->Desc().Width || desc.Height != pFront->Desc().Height ||
        !MakeContextCurrent())
        return Fail("GetFrontBufferData", D3DERR_INVALIDCALL,
                    "needs a system-memory A8R8G8B8 surface of the front buffer's size");
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureImage(pFront->Image().Texture, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(pDest->Bits().size()), pDest->Bits().data());
    if (pFront->Desc().Format != D3DFMT_A8R8G8B8)
        for (size_t i = 3; i < pDest->Bits().size(); i += 4)
            pDest->Bits()[i] = 0xFF;
    return D3D_OK;
}

HRESULT CGlDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                               IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                               D3DTEXTUREFILTERTYPE filter)
{
    CGlSurface* pSource = AsGlSurface(pSourceSurface);
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    if (!pSource || !pDest || !pSource->Image().Texture || !pDest->Image().Texture ||
        !(pDest->Desc().Usage & D3DUSAGE_RENDERTARGET) || !MakeContextCurrent())
        return Fail("StretchRect", D3DERR_INVALIDCALL,
                    "needs default-pool surfaces and a render-target destination");
    auto whole = [](const CGlSurface* p) {
        return RECT{0, 0, static_cast<LONG>(p->Desc().Width), static_cast<LONG>(p->Desc().Height)};
    };
    const RECT source = pSourceRect ? *pSourceRect : whole(pSource);
    const RECT dest = pDestRect ? *pDestRect : whole(pDest);
    auto inside = [](const RECT& r, const CGlSurface* p) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(p->Desc().Width) &&
               r.bottom <= static_cast<LONG>(p->Desc().Height);
    };
    if (!inside(source, pSource) || !inside(dest, pDest))
        return Fail("StretchRect", D3DERR_INVALIDCALL, "a rectangle is outside its surface");
    auto attach = [](GLuint framebuffer, const GlImage& image) {
        if (image.Target == GL_TEXTURE_CUBE_MAP)
            glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0, image.Texture,
                                           image.Level, image.Face);
        else
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, image.Texture,
                                      image.Level);
    };
    attach(m_BlitFramebuffers[0], pSource->Image());
    attach(m_BlitFramebuffers[1], pDest->Image());
    // Both images keep Direct3D's row order, so the rectangles carry over unchanged.
    glBlitNamedFramebuffer(
        m_BlitFramebuffers[0], m_BlitFramebuffers[1], source.left, source.top, source.right,
        source.bottom, dest.left, dest.top, dest.right, dest.bottom, GL_COLOR_BUFFER_BIT,
        filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
    return D3D_OK;
}

// ---- Targets and scenes -------------------------------------------------------------------------

HRESULT CGlDevice::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    CGlSurface* pSurface = AsGlSurface(pRenderTarget);
    if (renderTargetIndex != 0 || !pSurface || !(pSurface->Desc().Usage & D3DUSAGE_RENDERTARGET))
        return Fail("SetRenderTarget", D3DERR_INVALIDCALL,
                    "target 0 must be a render-target surface");
    m_pRenderTarget = pRenderTarget;
    // Direct3D sets the viewport to the whole new target.
    m_Viewport = {0, 0, pSurface->Desc().Width, pSurface->Desc().Height, 0.0f, 1.0f};
    m_bTargetsDirty = m_bViewportDirty = true;
    ++m_Generations[kFixedBank];
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    if (!ppRenderTarget)
        return Fail("GetRenderTarget", D3DERR_INVALIDCALL, "null argument");
    if (renderTargetIndex != 0 || !m_pRenderTarget) {
        *ppRenderTarget = nullptr;
        return D3DERR_NOTFOUND;
    }
    *ppRenderTarget = m_pRenderTarget.CopyOut();
    return D3D_OK;
}

HRESULT CGlDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    CGlSurface* pSurface = AsGlSurface(pNewZStencil);
    if (pNewZStencil && (!pSurface || !(pSurface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Fail("SetDepthStencilSurface", D3DERR_INVALIDCALL, "not a depth-stencil surface");
    m_pDepthStencil = pNewZStencil;
    m_bTargetsDirty = true;
    return D3D_OK;
}

HRESULT CGlDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return Fail("GetDepthStencilSurface", D3DERR_INVALIDCALL, "null argument");
    *ppZStencilSurface = m_pDepthStencil.CopyOut();
    return m_pDepthStencil ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT CGlDevice::BeginScene()
{
    if (m_bInScene)
        return Fail("BeginScene", D3DERR_INVALIDCALL, "a scene is open already");
    m_bInScene = true;
    return D3D_OK;
}

HRESULT CGlDevice::EndScene()
{
    if (!m_bInScene)
        return Fail("EndScene", D3DERR_INVALIDCALL, "no scene is open");
    m_bInScene = false;
    return D3D_OK;
}

// ---- Fixed-function state -----------------------------------------------------------------------

HRESULT CGlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix)
{
    if (!pMatrix || state >= std::size(m_Transforms))
        return Fail("SetTransform", D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    m_Transforms[state] = *pMatrix;
    if (state >= D3DTS_WORLDMATRIX(0) &&
        state < D3DTS_WORLDMATRIX(Platform::FixedFunction::kMaxBlendMatrices)) {
        ++m_Generations[kWorldBank];
        return D3D_OK;
    }
    ++m_Generations[kFixedFunctionBank];
    if (state == D3DTS_PROJECTION)
        m_pCurrentProgram = nullptr;  // table fog measures depth or eye distance by it
    return D3D_OK;
}

HRESULT CGlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix)
{
    if (!pMatrix || state >= std::size(m_Transforms))
        return Fail("GetTransform", D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    *pMatrix = m_Transforms[state];
    return D3D_OK;
}

HRESULT CGlDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return Fail("SetViewport", D3DERR_INVALIDCALL, "null viewport");
    CGlSurface* pTarget = AsGlSurface(m_pRenderTarget.Get());
    if (pViewport->Width == 0 || pViewport->Height == 0 ||
        (pTarget && (std::uint64_t{pViewport->X} + pViewport->Width > pTarget->Desc().Width ||
                     std::uint64_t{pViewport->Y} + pViewport->Height > pTarget->Desc().Height)))
        return Fail("SetViewport", D3DERR_INVALIDCALL, "the viewport is outside the render target");
    m_Viewport = *pViewport;
    m_bViewportDirty = true;
    ++m_Generations[kFixedBank];
    return D3D_OK;
}

HRESULT CGlDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return Fail("GetViewport", D3DERR_INVALIDCALL, "null viewport");
    *pViewport = m_Viewport;
    return D3D_OK;
}

HRESULT CGlDevice::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return Fail("SetMaterial", D3DERR_INVALIDCALL, "null material");
    m_Material = *pMaterial;
    ++m_Generations[kFixedFunctionBank];
    return D3D_OK;
}

HRESULT CGlDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return Fail("GetMaterial", D3DERR_INVALIDCALL, "null material");
    *pMaterial = m_Material;
    return D3D_OK;
}

HRESULT CGlDevice::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return Fail("SetLight", D3DERR_INVALIDCALL, "null light or unknown light type");
    if (index >= 4096)
        return Fail("SetLight", D3DERR_INVALIDCALL, "light index out of range");
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    if (m_Lights[index].Light.Type != pLight->Type)
        m_pCurrentProgram = nullptr;
    m_Lights[index].Light = *pLight;
    m_Lights[index].bSet = true;
    ++m_Generations[kFixedFunctionBank];
    return D3D_OK;
}

HRESULT CGlDevice::GetLight(DWORD index, D3DLIGHT9* pLight)
{
    if (!pLight || index >= m_Lights.size() || !m_Lights[index].bSet)
        return Fail("GetLight", D3DERR_INVALIDCALL, "the light was never set");
    *pLight = m_Lights[index].Light;
    return D3D_OK;
}

HRESULT CGlDevice::LightEnable(DWORD index, BOOL enable)
{
    if (index >= 4096)
        return Fail("LightEnable", D3DERR_INVALIDCALL, "light index out of range");
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    LightSlot& slot = m_Lights[index];
    if (!slot.bSet) {
        // Direct3D enables a light that was never set as its default: white, directional, +z.
        slot.Light = {};
        slot.Light.Type = D3DLIGHT_DIRECTIONAL;
        slot.Light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.Light.Direction = {0.0f, 0.0f, 1.0f};
        slot.bSet = true;
    }
    slot.bEnabled = enable ? TRUE : FALSE;
    ++m_Generations[kFixedFunctionBank];
    m_pCurrentProgram = nullptr;
    return D3D_OK;
}

HRESULT CGlDevice::SetClipPlane(DWORD index, const float* pPlane)
{
    if (index >= kD3DMaxUserClipPlanes || !pPlane)
        return Fail("SetClipPlane", D3DERR_INVALIDCALL,
                    "clip plane index out of range, or null plane");
    std::copy(pPlane, pPlane + 4, m_ClipPlanes[index]);
    ++m_Generations[kFixedBank];
    return D3D_OK;
}

HRESULT CGlDevice::GetClipPlane(DWORD index, float* pPlane)
{
    if (index >= kD3DMaxUserClipPlanes || !pPlane)
        return Fail("GetClipPlane", D3DERR_INVALIDCALL,
                    "clip plane index out of range, or null plane");
    std::copy(m_ClipPlanes[index], m_ClipPlanes[index] + 4, pPlane);
    return D3D_OK;
}

HRESULT CGlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= kD3DRenderStateCount)
        return Fail("SetRenderState", D3DERR_INVALIDCALL, "unknown render state");
    if (m_RenderStates[state] != value) {
        m_RenderStates[state] = value;
        m_bRenderStatesDirty = true;
        ++m_Generations[kFixedBank];
        m_pCurrentProgram = nullptr;
    }
    return D3D_OK;
}

HRESULT CGlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
    if (state >= kD3DRenderStateCount || !pValue)
        return Fail("GetRenderState", D3DERR_INVALIDCALL,
                    "unknown render state, or a null pointer");
    *pValue = m_RenderStates[state];
    return D3D_OK;
}

HRESULT CGlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture)
{
    if (stage >= kD3DMaxSamplers)
        return Fail("SetTexture", D3DERR_INVALIDCALL, "stage out of range");
    if (pTexture && (!AsGlTexture(pTexture) || !AsGlTexture(pTexture)->GlTexture()))
        return Fail("SetTexture", D3DERR_INVALIDCALL, "the texture is not in a drawable pool");
    if (m_Textures[stage].Get() != pTexture) {
        // Programs depend on the kind of texture a stage samples, not on which one it is.
        auto kind = [](IDirect3DBaseTexture9* p) {
            return p ? AsGlTexture(p)->GlTarget() : GLenum{0};
        };
        if (kind(m_Textures[stage].Get()) != kind(pTexture))
            m_pCurrentProgram = nullptr;
        m_Textures[stage] = pTexture;
        m_DirtyTextures |= 1u << stage;
    }
    return D3D_OK;
}

HRESULT CGlDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    if (stage >= kD3DMaxSamplers || !ppTexture)
        return Fail("GetTexture", D3DERR_INVALIDCALL, "stage out of range, or a null pointer");
    *ppTexture = m_Textures[stage].CopyOut();
    return D3D_OK;
}

HRESULT CGlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return Fail("SetTextureStageState", D3DERR_INVALIDCALL, "stage or state out of range");
    if (m_TextureStageStates[stage][type] != value) {
        m_TextureStageStates[stage][type] = value;
        ++m_Generations[kFixedBank];
        m_pCurrentProgram = nullptr;
    }
    return D3D_OK;
}

HRESULT CGlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue)
{
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount || !pValue)
        return Fail("GetTextureStageState", D3DERR_INVALIDCALL,
                    "stage or state out of range, or a null pointer");
    *pValue = m_TextureStageStates[stage][type];
    return D3D_OK;
}

HRESULT CGlDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kD3DMaxSamplers || type >= kD3DSamplerStateCount)
        return Fail("SetSamplerState", D3DERR_INVALIDCALL, "sampler or state out of range");
    if (m_SamplerStates[sampler][type] != value) {
        m_SamplerStates[sampler][type] = value;
        m_DirtySamplers |= 1u << sampler;
    }
    return D3D_OK;
}

HRESULT CGlDevice::ValidateDevice(DWORD* pNumPasses)
{
    if (pNumPasses)
        *pNumPasses = 1;
    return D3D_OK;
}

// ---- Vertex input -------------------------------------------------------------------------------

HRESULT CGlDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                           IDirect3DVertexDeclaration9** ppDecl)
{
    if (!pVertexElements || !ppDecl)
        return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL, "null argument");
    std::vector<D3DVERTEXELEMENT9> elements;
    for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
        elements.push_back(pVertexElements[i]);
        if (pVertexElements[i].Stream == 0xFF)
            break;
        GlAttributeFormat format;
        if (pVertexElements[i].Stream >= 16 ||
            !Platform::GetGlAttributeFormat(pVertexElements[i].Type, &format))
            return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL,
                        "an element has an unknown stream or type");
    }
    if (elements.back().Stream != 0xFF)
        return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL,
                    "the declaration has no end element within MAXD3DDECLLENGTH");
    *ppDecl = MakeComObject<CGlVertexDeclaration>(this, std::move(elements));
    return D3D_OK;
}

HRESULT CGlDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    if (pDecl && !dynamic_cast<CGlVertexDeclaration*>(pDecl))
        return Fail("SetVertexDeclaration", D3DERR_INVALIDCALL, "not this backend's declaration");
    m_pDeclaration = pDecl;
    m_FVF = 0;
    m_bVertexInputDirty = true;
    m_pCurrentProgram = nullptr;
    return D3D_OK;
}

HRESULT CGlDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return Fail("GetVertexDeclaration", D3DERR_INVALIDCALL, "null argument");
    *ppDecl = m_pDeclaration.CopyOut();
    return D3D_OK;
}

HRESULT CGlDevice::SetFVF(DWORD fvf)
{
    if (fvf == m_FVF && fvf != 0)
        return D3D_OK;
    m_pCurrentProgram = nullptr;
    if (fvf == 0) {
        m_FVF = 0;
        return D3D_OK;
    }
    auto found = m_FvfDeclarations.find(fvf);
    if (found == m_FvfDeclarations.end()) {
        std::vector<D3DVERTEXELEMENT9> elements = Platform::DeclarationFromFvf(fvf);
        if (elements.empty())
            return Fail("SetFVF", D3DERR_INVALIDCALL, "the FVF has no known position");
        auto pDecl = ComPtr<CGlVertexDeclaration>::Adopt(
            MakeComObject<CGlVertexDeclaration>(this, std::move(elements)));
        // The device's own declarations are not the caller's objects.
        UnregisterResource(pDecl.Get());
        found = m_FvfDeclarations.emplace(fvf, pDecl).first;
    }
    m_pDeclaration = found->second.Get();
    m_FVF = fvf;
    m_bVertexInputDirty = true;
    return D3D_OK;
}

HRESULT CGlDevice::GetFVF(DWORD* pFVF)
{
    if (!pFVF)
        return Fail("GetFVF", D3DERR_INVALIDCALL, "null argument");
    *pFVF = m_FVF;
    return D3D_OK;
}

HRESULT CGlDevice::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData,
                                   UINT offsetInBytes, UINT stride)
{
    if (streamNumber >= 16 || (pStreamData && !dynamic_cast<CGlVertexBuffer*>(pStreamData)))
        return Fail("SetStreamSource", D3DERR_INVALIDCALL, "stream out of range, or not ours");
    m_Streams[streamNumber] = pStreamData;
    m_StreamOffsets[streamNumber] = offsetInBytes;
    m_StreamStrides[streamNumber] = stride;
    m_bVertexInputDirty = true;
    return D3D_OK;
}

HRESULT CGlDevice::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                   UINT* pOffsetInBytes, UINT* pStride)
{
    if (streamNumber >= 16 || !ppStreamData || !pOffsetInBytes || !pStride)
        return Fail("GetStreamSource", D3DERR_INVALIDCALL, "stream out of range, or null");
    *ppStreamData = m_Streams[streamNumber].CopyOut();
    *pOffsetInBytes = m_StreamOffsets[streamNumber];
    *pStride = m_StreamStrides[streamNumber];
    return D3D_OK;
}

HRESULT CGlDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    if (pIndexData && !dynamic_cast<CGlIndexBuffer*>(pIndexData))
        return Fail("SetIndices", D3DERR_INVALIDCALL, "not this backend's index buffer");
    m_pIndices = pIndexData;
    return D3D_OK;
}

HRESULT CGlDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    if (!ppIndexData)
        return Fail("GetIndices", D3DERR_INVALIDCALL, "null argument");
    *ppIndexData = m_pIndices.CopyOut();
    return D3D_OK;
}

// ---- Shaders ------------------------------------------------------------------------------------

namespace {

template <class TShader, class TInterface>
HRESULT CreateShader(CGlDevice* pDevice, const char* method, const DWORD* pFunction,
                     DWORD versionType, TInterface** ppShader)
{
    if (!pFunction || !ppShader || (pFunction[0] & 0xFFFF0000u) != versionType) {
        LogPrint(&g_Log, "IDirect3DDevice9::%s failed: null or not a shader of this kind\n",
                 method);
        return D3DERR_INVALIDCALL;
    }
    std::vector<DWORD> tokens = ShaderTokens(pFunction);
    const std::span<const std::uint32_t> span(tokens.data(), tokens.size());
    Platform::Shader::ShaderVersion version;
    std::string error;
    bool decoded = false;
    if (Platform::Shader::IsHighLevelShader(span)) {
        Platform::Shader::HighLevelShader shader;
        decoded = Platform::Shader::DecodeHighLevelShader(span, shader, error);
        version = shader.version;
    } else {
        Platform::Shader::ShaderProgram program;
        decoded = !tokens.empty() && Platform::Shader::DecodeShader(span, program, error);
        version = program.version;
    }
    if (!decoded) {
        LogPrint(&g_Log, "IDirect3DDevice9::%s failed: the shader tokens are malformed (%s)\n",
                 method, error.c_str());
        return D3DERR_INVALIDCALL;
    }
    if (pDevice->IsShaderModelRefused(version.Model())) {
        LogPrint(&g_Log, "IDirect3DDevice9::%s failed: the device does not support %s\n", method,
                 version.Name().c_str());
        return D3DERR_INVALIDCALL;
    }
    *ppShader = MakeComObject<TShader>(pDevice, std::move(tokens));
    return D3D_OK;
}

}  // namespace

HRESULT CGlDevice::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader)
{
    return CreateShader<CGlVertexShader>(this, "CreateVertexShader", pFunction, 0xFFFE0000u,
                                         ppShader);
}

HRESULT CGlDevice::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    return CreateShader<CGlPixelShader>(this, "CreatePixelShader", pFunction, 0xFFFF0000u,
                                        ppShader);
}

HRESULT CGlDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    if (pShader && !dynamic_cast<CGlVertexShader*>(pShader))
        return Fail("SetVertexShader", D3DERR_INVALIDCALL, "not this backend's shader");
    m_pVertexShader = pShader;
    m_pCurrentProgram = nullptr;
    return D3D_OK;
}

HRESULT CGlDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    if (!ppShader)
        return Fail("GetVertexShader", D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pVertexShader.CopyOut();
    return D3D_OK;
}

HRESULT CGlDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    if (pShader && !dynamic_cast<CGlPixelShader*>(pShader))
        return Fail("SetPixelShader", D3DERR_INVALIDCALL, "not this backend's shader");
    m_pPixelShader = pShader;
    m_pCurrentProgram = nullptr;
    return D3D_OK;
}

HRESULT CGlDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    if (!ppShader)
        return Fail("GetPixelShader", D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pPixelShader.CopyOut();
    return D3D_OK;
}

namespace {

// Copies count registers of four values from pData into registers[start...]; false when the
// range does not fit.
template <class T, size_t N>
bool StoreConstants(T (*registers)[N], UINT capacity, UINT start, const T* pData, UINT count)
{
    if (!pData || start > capacity || count > capacity - start)
        return false;
    std::memcpy(registers[start], pData, sizeof(T) * N * count);
    return true;
}

}  // namespace

HRESULT CGlDevice::SetVertexShaderConstantF(UINT startRegister, const float* pConstantData,
                                            UINT vector4fCount)
{
    if (!StoreConstants(m_VertexConstantsF, kD3DMaxVertexShaderConstantsF, startRegister,
                        pConstantData, vector4fCount))
        return Fail("SetVertexShaderConstantF", D3DERR_INVALIDCALL, "registers out of range");
    std::fill_n(m_VertexStampsF + startRegister, vector4fCount, ++m_Stamp);
    return D3D_OK;
}

HRESULT CGlDevice::SetVertexShaderConstantI(UINT startRegister, const int* pConstantData,
                                            UINT vector4iCount)
{
    if (!StoreConstants(m_VertexConstantsI, kD3DMaxShaderConstantsI, startRegister, pConstantData,
                        vector4iCount))
        return Fail("SetVertexShaderConstantI", D3DERR_INVALIDCALL, "registers out of range");
    ++m_Generations[kVertexBank];
    return D3D_OK;
}

HRESULT CGlDevice::SetVertexShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                            UINT boolCount)
{
    if (!pConstantData || startRegister > kD3DMaxShaderConstantsB ||
        boolCount > kD3DMaxShaderConstantsB - startRegister)
        return Fail("SetVertexShaderConstantB", D3DERR_INVALIDCALL, "registers out of range");
    std::copy(pConstantData, pConstantData + boolCount, m_VertexConstantsB + startRegister);
    ++m_Generations[kVertexBank];
    return D3D_OK;
}

HRESULT CGlDevice::SetPixelShaderConstantF(UINT startRegister, const float* pConstantData,
                                           UINT vector4fCount)
{
    if (!StoreConstants(m_PixelConstantsF, kD3DMaxPixelShaderConstantsF, startRegister,
                        pConstantData, vector4fCount))
        return Fail("SetPixelShaderConstantF", D3DERR_INVALIDCALL, "registers out of range");
    std::fill_n(m_PixelStampsF + startRegister, vector4fCount, ++m_Stamp);
    return D3D_OK;
}

HRESULT CGlDevice::SetPixelShaderConstantI(UINT startRegister, const int* pConstantData,
                                           UINT vector4iCount)
{
    if (!StoreConstants(m_PixelConstantsI, kD3DMaxShaderConstantsI, startRegister, pConstantData,
                        vector4iCount))
        return Fail("SetPixelShaderConstantI", D3DERR_INVALIDCALL, "registers out of range");
    ++m_Generations[kPixelBank];
    return D3D_OK;
}

HRESULT CGlDevice::SetPixelShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                           UINT boolCount)
{
    if (!pConstantData || startRegister > kD3DMaxShaderConstantsB ||
        boolCount > kD3DMaxShaderConstantsB - startRegister)
        return Fail("SetPixelShaderConstantB", D3DERR_INVALIDCALL, "registers out of range");
    std::copy(pConstantData, pConstantData + boolCount, m_PixelConstantsB + startRegister);
    ++m_Generations[kPixelBank];
    return D3D_OK;
}

namespace Platform {

CGlDevice* AsGlDevice(IDirect3DDevice9* pDevice)
{
    return dynamic_cast<CGlDevice*>(pDevice);
}

}  // namespace Platform
