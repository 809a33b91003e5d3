/*
 * Exposes one OpenGL renderer as a Direct3D 9 object. CreateGlDirect3D9 opens a context only to
 * ask for limits and names, turns the answers into caps, an identifier and a sample count, and
 * hands them to CGlDirect3D, which keeps them and answers later queries without touching GL.
 * Adapters are built once, in the constructor, and are addressed by their position in m_Adapters.
 * The installed window system is looked up both at creation and again for each device, so it must
 * be set before either if windows are wanted.
 */
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/MultiSample.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// IsBackBufferFormat and ArePresentParametersSupported share this list, so a format that passes
// the query also passes when the device is made.
constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};

bool Contains(const D3DFORMAT* begin, const D3DFORMAT* end, D3DFORMAT format)
{
    return std::find(begin, end, format) != end;
}

// What the backend really does, for GetDeviceCaps: the common caps, textures of any size up to
// GL's limit, the blend factors up to BOTHINVSRCALPHA, point and linear filters, anisotropic
// filtering where the context has it, no hardware rasterisation when a software rasteriser draws.
D3DCAPS9 DescribeCaps(GLint maxTextureSize, float maxAnisotropy, bool bSoftwareRasterizer)
{
    D3DCAPS9 caps = Platform::CommonDeviceCaps();
    if (bSoftwareRasterizer)
        caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x1FFF;  // ZERO to BOTHINVSRCALPHA
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // A maximum of 1 means no anisotropy. With 16.0 both filter masks gain the two flags and
    // MaxAnisotropy becomes 16; with 1.0 the flags stay off and MaxAnisotropy is 1.
    if (maxAnisotropy > 1.0f) {
        caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        // Copied after the flags are added, so that cube textures report the same filters as plain
        // ones.
        caps.CubeTextureFilterCaps = caps.TextureFilterCaps;
    }
    caps.TextureAddressCaps = 0x1F;  // wrap, mirror, clamp, border, mirror once
    caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(maxTextureSize);
    // A ratio equal to the largest size restricts nothing: even a texture of the full width and
    // one row is within it.
    caps.MaxTextureAspectRatio = static_cast<DWORD>(maxTextureSize);
    caps.MaxAnisotropy = static_cast<DWORD>(maxAnisotropy);
    caps.MaxStreamStride = 2048;
    caps.PixelShader1xMaxValue = 8.0f;
    // In order: optional feature flags (none), dynamic flow control depth, temporary registers and
    // static flow control depth; the pixel shader's set ends with its instruction slots.
    caps.VS20Caps = {0, 24, 32, 4};
    caps.PS20Caps = {0, 24, 32, 4, 512};
    caps.MaxVertexShader30InstructionSlots = 512;
    caps.MaxPixelShader30InstructionSlots = 512;
    return caps;
}

}  // namespace

// Leaves at least one adapter in m_Adapters, so adapter 0 can be relied on.
CGlDirect3D::CGlDirect3D(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier,
                         const std::vector<GlMonitor>& monitors, UINT videoMemoryBytes,
                         UINT maxSamples)
    : m_Caps(caps), m_VideoMemoryBytes(videoMemoryBytes), m_MaxSamples(maxSamples)
{
    for (const GlMonitor& monitor : monitors) {
        // DisplayMode takes the last mode of the list, so an adapter must have one. A skipped
        // monitor uses up no number: if the second of three has no modes, the third becomes
        // adapter 1.
        if (monitor.Modes.empty())
            continue;
        Adapter adapter{identifier, monitor.Modes, monitor.hMonitor};
        // The application matches monitors to adapters by this name.
        std::snprintf(adapter.Identifier.DeviceName, sizeof adapter.Identifier.DeviceName, "%s",
                      monitor.DeviceName.c_str());
        // Adapters of one renderer differ in their monitor, as Windows' do.
        adapter.Identifier.DeviceIdentifier.Data1 = static_cast<DWORD>(m_Adapters.size());
        // The size was read into Data1 before this insertion, so it equals the index the adapter
        // gets here.
        m_Adapters.push_back(std::move(adapter));
    }
    if (!m_Adapters.empty())
        return;
    Adapter adapter{identifier, {}, nullptr};
    std::snprintf(adapter.Identifier.DeviceName, sizeof adapter.Identifier.DeviceName,
                  "EGL surfaceless");
    static const UINT kSizes[][2] = {{640, 480},  {800, 600},   {1024, 768},
                                     {1280, 720}, {1280, 1024}, {1920, 1080}};
    // The order matters, as the last mode counts as the desktop's: the twelve modes end with
    // 1920x1080 in X8R8G8B8 at 60 Hz. Swapping the formats or sizes would change the desktop mode.
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (const auto& size : kSizes)
            adapter.Modes.push_back({size[0], size[1], 60, format});
    m_Adapters.push_back(std::move(adapter));
}

UINT CGlDirect3D::AdapterCount() const
{
    return static_cast<UINT>(m_Adapters.size());
}

const D3DADAPTER_IDENTIFIER9& CGlDirect3D::AdapterIdentifier(UINT adapter) const
{
    // The index is not checked here; callers must pass one below AdapterCount().
    return m_Adapters[adapter].Identifier;
}

std::span<const D3DDISPLAYMODE> CGlDirect3D::AdapterModes(UINT adapter) const
{
    return m_Adapters[adapter].Modes;
}

HMONITOR CGlDirect3D::GetAdapterMonitor(UINT adapter) const
{
    return adapter < m_Adapters.size() ? m_Adapters[adapter].hMonitor : nullptr;
}

HRESULT CGlDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps)
{
    const HRESULT hr = CDirect3DFrontEnd::GetDeviceCaps(adapter, deviceType, pCaps);
    // On failure the structure stays as the front end left it. With three adapters, adapter 0
    // reports a group of 3, while adapters 1 and 2 report 0 and their own ordinals.
    if (SUCCEEDED(hr)) {
        pCaps->MasterAdapterOrdinal = 0;
        pCaps->AdapterOrdinalInGroup = adapter;
        // Only the master counts the group.
        pCaps->NumberOfAdaptersInGroup = adapter == 0 ? AdapterCount() : 0;
    }
    return hr;
}

D3DCAPS9 CGlDirect3D::AdapterCaps(UINT) const
{
    // Read on each query, so a later RefuseShaderModels shows in the caps reported from then on.
    return m_Caps;
}

bool CGlDirect3D::IsDeviceTypeAvailable(D3DDEVTYPE deviceType) const
{
    return deviceType == D3DDEVTYPE_HAL;
}

bool CGlDirect3D::IsBackBufferFormat(D3DFORMAT, D3DFORMAT backBufferFormat) const
{
    // The display format is ignored: a listed back buffer format goes with whatever mode the
    // adapter is in.
    return Contains(std::begin(kBackBufferFormats), std::end(kBackBufferFormats), backBufferFormat);
}

bool CGlDirect3D::IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    // Buffers are answered from their own few formats before the lookup among GL's pixel formats.
    if (type == D3DRTYPE_VERTEXBUFFER)
        return format == D3DFMT_VERTEXDATA;
    if (type == D3DRTYPE_INDEXBUFFER)
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
    if (type == D3DRTYPE_VOLUME || type == D3DRTYPE_VOLUMETEXTURE)
        return false;
    const GlFormat* pFormat = Platform::FindGlFormat(format);
    if (!pFormat)
        return false;
    // Must come before the general refusal of depth formats below. Depth is offered for surfaces
    // only, so a depth texture is refused; if both usages are set, this one decides.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return pFormat->bDepthStencil && type == D3DRTYPE_SURFACE;
    if (pFormat->bDepthStencil)
        return false;
    if (usage & D3DUSAGE_RENDERTARGET)
        return pFormat->bRenderTarget;
    return true;
}

// A count of zero levels means the type is not offered; the count is written even when the result
// is false.
bool CGlDirect3D::MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, DWORD* pLevels) const
{
    *pLevels = Platform::MultiSampleQualityLevels(type, m_MaxSamples);
    return *pLevels > 0;
}

bool CGlDirect3D::OffersMultiSample(D3DMULTISAMPLE_TYPE type, DWORD quality) const
{
    // Qualities count from 0: with one level only quality 0 passes, and with none nothing does.
    return quality < Platform::MultiSampleQualityLevels(type, m_MaxSamples);
}

void CGlDirect3D::RefuseShaderModels(std::uint16_t models)
{
    using Platform::Shader::HighestVersionToken;
    using Platform::Shader::ShaderStage;
    // Each call replaces the earlier set instead of adding to it, and the caps are worked out anew
    // from the new set alone.
    m_RefusedShaderModels = models;
    m_Caps.VertexShaderVersion = HighestVersionToken(ShaderStage::Vertex, models);
    m_Caps.PixelShaderVersion = HighestVersionToken(ShaderStage::Pixel, models);
}

bool CGlDirect3D::ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& pp) const
{
    // The size limit is inclusive: with 8192, a width of 8192 passes and 8193 fails. Zero sizes
    // fail too, so defaults must be filled in beforehand. The depth format is looked at only when
    // an automatic depth buffer is requested.
    const UINT maxSize = MaxTextureSize();
    return pp.BackBufferWidth > 0 && pp.BackBufferHeight > 0 && pp.BackBufferWidth <= maxSize &&
           pp.BackBufferHeight <= maxSize &&
           OffersMultiSample(pp.MultiSampleType, pp.MultiSampleQuality) &&
           Contains(std::begin(kBackBufferFormats), std::end(kBackBufferFormats),
                    pp.BackBufferFormat) &&
           (!pp.EnableAutoDepthStencil ||
            IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, pp.AutoDepthStencilFormat));
}

HRESULT CGlDirect3D::NewDevice(const D3DDEVICE_CREATION_PARAMETERS& creation,
                               const D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** ppDevice)
{
    // Looked up now, not remembered from the creation of this object. Without a window system the
    // device gets a surfaceless context and a null pWindowSystem.
    CGlWindowSystem* pWindowSystem = Platform::GetGlWindowSystem();
    std::unique_ptr<CGlContext> pContext =
        pWindowSystem ? pWindowSystem->CreateDeviceContext(creation.hFocusWindow)
                      : Platform::CreateSurfacelessGlContext();
    // Returns before ppDevice is written. On success the device takes over the context.
    if (!pContext)
        return Fail("CreateDevice", D3DERR_NOTAVAILABLE, "no OpenGL 4.5 context");
    *ppDevice =
        MakeComObject<CGlDevice>(this, std::move(pContext), pWindowSystem, creation, parameters);
    return D3D_OK;
}

namespace Platform {

namespace {
// Not owned; whoever installs it must keep it alive while it is installed. Null selects
// surfaceless contexts.
CGlWindowSystem* g_pGlWindowSystem = nullptr;
}

CGlWindowSystem* SetGlWindowSystem(CGlWindowSystem* pWindowSystem)
{
    // Hands back the previous window system, so a caller can put it back afterwards.
    return std::exchange(g_pGlWindowSystem, pWindowSystem);
}

CGlWindowSystem* GetGlWindowSystem()
{
    return g_pGlWindowSystem;
}

IDirect3D9* CreateGlDirect3D9()
{
    // A context of our own answers what the adapter offers; devices make theirs.
    std::unique_ptr<CGlContext> pContext = g_pGlWindowSystem
                                               ? g_pGlWindowSystem->CreateDeviceContext(nullptr)
                                               : CreateSurfacelessGlContext();
    // No context means no Direct3D object at all; callers get null and must check for it.
    if (!pContext)
        return nullptr;
    // The GL queries from here to the return need the context, which pContext keeps alive until
    // the new object has been built from their results.
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"))
        Platform::LogLine("OpenGL: no S3TC texture compression; DXT textures will not draw\n");
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::snprintf(identifier.Driver, sizeof identifier.Driver, "OpenGL %s",
                  reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::snprintf(identifier.Description, sizeof identifier.Description, "%s",
                  reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // Back buffers and depth buffers are multisampled textures, of the same count of samples.
    GLint maxSamples[3] = {};
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples[0]);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxSamples[1]);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &maxSamples[2]);
    // Texture size is capped: a GL limit of 16384 is reported as 8192, one of 4096 as it is. The
    // sample count is the smallest of the three limits, so 32, 8 and 4 give 4, and the clamp at 0
    // keeps the unsigned conversion from wrapping.
    return MakeComObject<CGlDirect3D>(
        DescribeCaps(std::min<GLint>(maxTextureSize, 8192), GlMaxAnisotropy(),
                     IsGlSoftwareRenderer()),
        identifier, g_pGlWindowSystem ? g_pGlWindowSystem->Monitors() : std::vector<GlMonitor>{},
        GlVideoMemoryBytes(),
        static_cast<UINT>(std::max(0, *std::min_element(maxSamples, maxSamples + 3))));
}

}  // namespace Platform
