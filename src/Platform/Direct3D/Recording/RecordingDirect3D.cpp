/*
 * Logs calls made on a fake Direct3D 9 object and answers them from plain tables that a test can
 * edit. An IDirect3D9 method of CRecordingDirect3D first adds a record to m_Recorder; if it
 * returns an HRESULT, Play then either returns an injected failure or runs the CDirect3DFrontEnd
 * version and stores the outcome in that record. The front end learns what the fake card offers
 * through small overrides that read m_Adapters and the format lists. A test must therefore queue a
 * failure or change a table before the call it should affect. CreateDevice follows the same path
 * and ends in NewDevice, which builds the recording device.
 */
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

// ---- CCallRecorder ------------------------------------------------------------------------------

void CCallRecorder::FailCall(std::string_view method, HRESULT result, int times)
{
    // Copies the name, since the caller's view need not outlive this call. Entries are used in the
    // order they were queued: after FailCall("Reset", a, 2) and FailCall("Reset", b), two calls
    // get a, the third gets b and the fourth runs normally.
    m_Failures.push_back({std::string(method), result, times});
}

// Matches the whole name, case included. Calls that failed count too, because the record is made
// before the failure is taken. After KeepOnlyNewestCall the answer can only be 0 or 1 once a
// further call has been recorded.
size_t CCallRecorder::CountCalls(std::string_view method) const
{
    return static_cast<size_t>(std::count_if(
        m_Calls.begin(), m_Calls.end(), [&](const RecordedCall& c) { return c.Method == method; }));
}

// Searches from the newest record back, so the first match is the answer. The pointer leads into
// the log itself: the next Record or ClearCalls can invalidate it, so copy what must last longer.
const RecordedCall* CCallRecorder::FindLastCall(std::string_view method) const
{
    for (auto it = m_Calls.rbegin(); it != m_Calls.rend(); ++it) {
        if (it->Method == method)
            return &*it;
    }
    return nullptr;
}

// Fills in everything known before the call runs; the result and any pointed-to data are added
// later through the returned reference. In the normal mode the log may reallocate as it grows,
// which is why an older reference must not be used after another Record.
RecordedCall& CCallRecorder::Record(std::string_view method, std::initializer_list<DWORD> args,
                                    const void* object)
{
    if (m_bKeepOnlyNewest && !m_Calls.empty()) {
        // Assigning into the old record keeps its storage.
        m_Calls.resize(1);
        // Data and Result are the two fields not assigned below, so they must be reset here or the
        // reused record would show bytes and a result from an earlier call.
        m_Calls[0].Data.clear();
        m_Calls[0].Result = S_OK;
    } else {
        m_Calls.emplace_back();
    }
    RecordedCall& call = m_Calls.back();
    call.Method = method;
    call.Args = args;
    call.Object = object;
    return call;
}

// Takes the first entry whose method matches and leaves later ones for later calls. Play skips the
// body only when the value returned is a failure code; an injected success code uses up a turn,
// but the body still runs and its result replaces the injected one.
HRESULT CCallRecorder::TakeInjectedFailure(RecordedCall& call)
{
    for (auto it = m_Failures.begin(); it != m_Failures.end(); ++it) {
        if (it->Method != call.Method)
            continue;
        call.Result = it->Result;
        // Only a positive count is decremented, so a negative one stays in force until
        // ClearFailures. With a count of 2, the first call leaves 1 and the second reaches 0 and
        // erases the entry. The erase invalidates the iterator, so the function must return
        // without stepping the loop again.
        if (it->Remaining > 0 && --it->Remaining == 0)
            m_Failures.erase(it);
        return call.Result;
    }
    return S_OK;
}

// Keeps the low 32 bits. In a 64-bit build 0x123456789 is logged as 0x23456789, so two different
// pointers can look alike here; RecordedCall::Object keeps the full pointer for identity checks.
DWORD RecordArg(const void* pointer)
{
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pointer));
}

DWORD RecordArg(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// ---- CRecordingDirect3D -------------------------------------------------------------------------

namespace {

// A card that offers more than the GL device (full-screen gamma, vertex fog, anisotropy, every
// texture operation, vertex blending), so that the engine's richer paths run in tests.
D3DCAPS9 MakeDefaultCaps()
{
    // Starts from the shared device caps. The |= lines below add to the shared bits, while plain
    // assignments replace the shared value.
    D3DCAPS9 caps = Platform::CommonDeviceCaps();
    caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    caps.DevCaps |= D3DDEVCAPS_PUREDEVICE;
    caps.RasterCaps |=
        D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_SCISSORTEST;
    caps.SrcBlendCaps = caps.DestBlendCaps = 0x3FFF;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = filters;
    caps.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.TextureAddressCaps = 0x3F;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
    // The ratio limit equals the largest edge, so even an 8192 by 1 texture is within it and only
    // the size limits matter.
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = 16;
    caps.TextureOpCaps = 0x03FFFFFF;
    caps.MaxVertexBlendMatrices = 4;
    caps.MaxStreamStride = 255;
    caps.PixelShader1xMaxValue = 65504.0f;
    caps.MaxVertexShader30InstructionSlots = 32768;
    caps.MaxPixelShader30InstructionSlots = 32768;
    return caps;
}

RecordingAdapter MakeDefaultAdapter()
{
    // Zeroes the structure first, so what is not set below, such as Monitor, stays null or zero.
    RecordingAdapter adapter = {};
    std::snprintf(adapter.Identifier.Driver, sizeof adapter.Identifier.Driver, "recording");
    std::snprintf(adapter.Identifier.Description, sizeof adapter.Identifier.Description,
                  "Recording Direct3D adapter");
    std::snprintf(adapter.Identifier.DeviceName, sizeof adapter.Identifier.DeviceName,
                  "\\\\.\\DISPLAY1");
    adapter.Identifier.VendorId = 0x10DE;
    adapter.Identifier.DeviceId = 0x0001;
    adapter.Identifier.WHQLLevel = 1;
    adapter.DisplayMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    // Gives ten modes, grouped by format: indices 0 to 4 are X8R8G8B8 and 5 to 9 are R5G6B5, each
    // group from 640x480 up to 1920x1080.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        // The first entry names the pair type and the bare braces convert to it. The u suffixes
        // keep the sizes unsigned, so they fit the mode's UINT fields without a narrowing
        // conversion.
        for (auto [width, height] :
             {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1920u, 1080u}})
            adapter.Modes.push_back({width, height, 60, format});
    }
    adapter.Caps = MakeDefaultCaps();
    return adapter;
}

bool Contains(const std::vector<D3DFORMAT>& formats, D3DFORMAT format)
{
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

}  // namespace

// The braces matter: they make lists of the given elements, whereas D3DDEVTYPE_HAL in parentheses
// would be taken as a vector length. Only the HAL device type is offered until a test adds
// another.
CRecordingDirect3D::CRecordingDirect3D()
    : m_Adapters{MakeDefaultAdapter()}, m_DeviceTypes{D3DDEVTYPE_HAL},
      m_TextureFormats{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,       D3DFMT_X1R5G5B5,
                       D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,           D3DFMT_L8,
                       D3DFMT_A8L8,     D3DFMT_DXT1,     D3DFMT_DXT2,         D3DFMT_DXT3,
                       D3DFMT_DXT4,     D3DFMT_DXT5,     D3DFMT_R16F,         D3DFMT_G16R16F,
                       D3DFMT_R32F,     D3DFMT_V8U8,     D3DFMT_A16B16G16R16F},
      m_RenderTargetFormats{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,       D3DFMT_R16F,
                            D3DFMT_G16R16F,  D3DFMT_R32F,     D3DFMT_A16B16G16R16F},
      m_DepthStencilFormats{D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32},
      m_MultiSampleTypes{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES,
                         D3DMULTISAMPLE_4_SAMPLES}
{
}

// Replaces the earlier mask instead of adding to it, so a second call refuses only its own models.
// It also overwrites shader versions a test has set in the caps by hand, and it reaches only the
// adapters present now; one added later keeps its own versions.
void CRecordingDirect3D::RefuseShaderModels(std::uint16_t models)
{
    using Platform::Shader::HighestVersionToken;
    using Platform::Shader::ShaderStage;
    m_RefusedShaderModels = models;
    for (RecordingAdapter& adapter : m_Adapters) {
        adapter.Caps.VertexShaderVersion = HighestVersionToken(ShaderStage::Vertex, models);
        adapter.Caps.PixelShaderVersion = HighestVersionToken(ShaderStage::Pixel, models);
    }
}

UINT CRecordingDirect3D::AdapterCount() const
{
    return static_cast<UINT>(m_Adapters.size());
}

// The index must be below AdapterCount, since the lookup is unchecked; the same holds for the
// three accessors that follow.
const D3DADAPTER_IDENTIFIER9& CRecordingDirect3D::AdapterIdentifier(UINT adapter) const
{
    return m_Adapters[adapter].Identifier;
}

// The span views the adapter's own list, so it is valid only until m_Adapters or that list is
// changed.
std::span<const D3DDISPLAYMODE> CRecordingDirect3D::AdapterModes(UINT adapter) const
{
    return m_Adapters[adapter].Modes;
}

const D3DDISPLAYMODE& CRecordingDirect3D::DesktopMode(UINT adapter) const
{
    return m_Adapters[adapter].DisplayMode;
}

D3DCAPS9 CRecordingDirect3D::AdapterCaps(UINT adapter) const
{
    return m_Adapters[adapter].Caps;
}

bool CRecordingDirect3D::IsDeviceTypeAvailable(D3DDEVTYPE deviceType) const
{
    return std::find(m_DeviceTypes.begin(), m_DeviceTypes.end(), deviceType) != m_DeviceTypes.end();
}

// The rule is one-way: an X8R8G8B8 desktop also takes an A8R8G8B8 back buffer, but an A8R8G8B8
// desktop does not take X8R8G8B8, and R5G6B5 takes only itself.
bool CRecordingDirect3D::IsBackBufferFormat(D3DFORMAT adapterFormat,
                                            D3DFORMAT backBufferFormat) const
{
    return backBufferFormat == adapterFormat ||
           (adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8);
}

// The order decides when both usage bits are set: depth-stencil wins. Other usage bits have no
// effect. With the default lists, D3DFMT_A8 passes as a texture but not as a render target, and
// D3DFMT_D16 passes only with the depth-stencil bit.
bool CRecordingDirect3D::IsFormatSupported(DWORD usage, D3DRESOURCETYPE, D3DFORMAT format) const
{
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return Contains(m_DepthStencilFormats, format);
    if (usage & D3DUSAGE_RENDERTARGET)
        return Contains(m_RenderTargetFormats, format);
    return Contains(m_TextureFormats, format);
}

// Writes the level count even when the type is refused, so pLevels must not be null and the return
// value must be checked before the count is used.
bool CRecordingDirect3D::MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, DWORD* pLevels) const
{
    *pLevels = type == D3DMULTISAMPLE_NONMASKABLE ? 4 : 1;
    return std::find(m_MultiSampleTypes.begin(), m_MultiSampleTypes.end(), type) !=
           m_MultiSampleTypes.end();
}

// Expects completed parameters: a width or height still at zero is refused. Back buffer counts 0
// to 3 pass and 4 fails. The depth format is looked at only when an automatic depth buffer is
// asked for, so it may hold anything otherwise.
bool CRecordingDirect3D::ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& pp) const
{
    return pp.BackBufferWidth > 0 && pp.BackBufferHeight > 0 &&
           Contains(m_RenderTargetFormats, pp.BackBufferFormat) && pp.BackBufferCount <= 3 &&
           (!pp.EnableAutoDepthStencil ||
            Contains(m_DepthStencilFormats, pp.AutoDepthStencilFormat));
}

// Has no failure path of its own. An injected CreateDevice failure is returned by Play before the
// front end runs, so no device is built in that case.
HRESULT CRecordingDirect3D::NewDevice(const D3DDEVICE_CREATION_PARAMETERS& creation,
                                      const D3DPRESENT_PARAMETERS& parameters,
                                      IDirect3DDevice9** ppDevice)
{
    *ppDevice = MakeComObject<CRecordingDevice>(this, creation, parameters);
    return D3D_OK;
}

UINT CRecordingDirect3D::GetAdapterCount()
{
    // A plain count has no room for an HRESULT, so this call is logged without Play: a failure
    // queued for this name is never taken. The other methods returning UINT work the same way.
    m_Recorder.Record("GetAdapterCount", {});
    return CDirect3DFrontEnd::GetAdapterCount();
}

HRESULT CRecordingDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                 D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    // Record is evaluated before Play starts, so the call is in the log even if it fails. Output
    // pointers are left out of the arguments.
    return m_Recorder.Play(m_Recorder.Record("GetAdapterIdentifier", {adapter, flags}), [&] {
        // The qualified name calls the base version directly; an unqualified call would dispatch
        // back to this override and recurse without end.
        return CDirect3DFrontEnd::GetAdapterIdentifier(adapter, flags, pIdentifier);
    });
}

UINT CRecordingDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    m_Recorder.Record("GetAdapterModeCount", {adapter, format});
    return CDirect3DFrontEnd::GetAdapterModeCount(adapter, format);
}

HRESULT CRecordingDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                             D3DDISPLAYMODE* pMode)
{
    return m_Recorder.Play(m_Recorder.Record("EnumAdapterModes", {adapter, format, mode}), [&] {
        return CDirect3DFrontEnd::EnumAdapterModes(adapter, format, mode, pMode);
    });
}

HRESULT CRecordingDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* pMode)
{
    return m_Recorder.Play(m_Recorder.Record("GetAdapterDisplayMode", {adapter}), [&] {
        return CDirect3DFrontEnd::GetAdapterDisplayMode(adapter, pMode);
    });
}

HRESULT CRecordingDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType,
                                            D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                            BOOL windowed)
{
    // BOOL is a signed int, and the braced DWORD list does not allow a narrowing conversion, hence
    // the cast.
    return m_Recorder.Play(
        m_Recorder.Record("CheckDeviceType", {adapter, deviceType, adapterFormat, backBufferFormat,
                                              static_cast<DWORD>(windowed)}),
        [&] {
            return CDirect3DFrontEnd::CheckDeviceType(adapter, deviceType, adapterFormat,
                                                      backBufferFormat, windowed);
        });
}

HRESULT CRecordingDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType,
                                              D3DFORMAT adapterFormat, DWORD usage,
                                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    return m_Recorder.Play(
        m_Recorder.Record("CheckDeviceFormat",
                          {adapter, deviceType, adapterFormat, usage, resourceType, checkFormat}),
        [&] {
            return CDirect3DFrontEnd::CheckDeviceFormat(adapter, deviceType, adapterFormat, usage,
                                                        resourceType, checkFormat);
        });
}

HRESULT CRecordingDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType,
                                                       D3DFORMAT surfaceFormat, BOOL windowed,
                                                       D3DMULTISAMPLE_TYPE multiSampleType,
                                                       DWORD* pQualityLevels)
{
    return m_Recorder.Play(m_Recorder.Record("CheckDeviceMultiSampleType",
                                             {adapter, deviceType, surfaceFormat,
                                              static_cast<DWORD>(windowed), multiSampleType}),
                           [&] {
                               return CDirect3DFrontEnd::CheckDeviceMultiSampleType(
                                   adapter, deviceType, surfaceFormat, windowed, multiSampleType,
                                   pQualityLevels);
                           });
}

HRESULT CRecordingDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType,
                                                   D3DFORMAT adapterFormat,
                                                   D3DFORMAT renderTargetFormat,
                                                   D3DFORMAT depthStencilFormat)
{
    return m_Recorder.Play(
        m_Recorder.Record("CheckDepthStencilMatch", {adapter, deviceType, adapterFormat,
                                                     renderTargetFormat, depthStencilFormat}),
        [&] {
            return CDirect3DFrontEnd::CheckDepthStencilMatch(
                adapter, deviceType, adapterFormat, renderTargetFormat, depthStencilFormat);
        });
}

HRESULT CRecordingDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* pCaps)
{
    return m_Recorder.Play(m_Recorder.Record("GetDeviceCaps", {adapter, deviceType}), [&] {
        return CDirect3DFrontEnd::GetDeviceCaps(adapter, deviceType, pCaps);
    });
}

UINT CRecordingDirect3D::GetAdapterVideoMemory(UINT adapter)
{
    m_Recorder.Record("GetAdapterVideoMemory", {adapter});
    return CDirect3DFrontEnd::GetAdapterVideoMemory(adapter);
}

HRESULT CRecordingDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND hFocusWindow,
                                         DWORD behaviorFlags,
                                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                                         IDirect3DDevice9** ppReturnedDeviceInterface)
{
    // The reference is needed below to attach the parameters. Nothing else may be recorded before
    // Play receives it, since Play works out the record's index from its address.
    RecordedCall& call = m_Recorder.Record(
        "CreateDevice", {adapter, deviceType, RecordArg(hFocusWindow), behaviorFlags});
    // The bytes are copied before the front end runs, so the log shows what the caller passed,
    // whatever happens to the structure afterwards. Read them back with
    // DataAs<D3DPRESENT_PARAMETERS>(). A null pointer leaves Data empty, for which DataAs returns
    // a zeroed value.
    if (pPresentationParameters) {
        const auto* bytes = reinterpret_cast<const BYTE*>(pPresentationParameters);
        call.Data.assign(bytes, bytes + sizeof *pPresentationParameters);
    }
    return m_Recorder.Play(call, [&] {
        return CDirect3DFrontEnd::CreateDevice(adapter, deviceType, hFocusWindow, behaviorFlags,
                                               pPresentationParameters, ppReturnedDeviceInterface);
    });
}

namespace Platform {

IDirect3D9* CreateRecordingDirect3D9()
{
    return MakeComObject<CRecordingDirect3D>();
}

// The cast checks the real type at run time, so a null pointer gives null as well. No reference is
// added: the result is valid only while the caller's own reference lasts.
CRecordingDirect3D* AsRecording(IDirect3D9* pDirect3D)
{
    return dynamic_cast<CRecordingDirect3D*>(pDirect3D);
}

CRecordingDevice* AsRecording(IDirect3DDevice9* pDevice)
{
    return dynamic_cast<CRecordingDevice*>(pDevice);
}

}  // namespace Platform
