/*
 * Implements the backend-independent half of a Direct3D 9 device: it checks arguments, keeps the
 * shadowed state and bindings, and hands the real work to a backend. Create, copy and draw calls
 * pass through their checks to functions such as NewTexture, Stretch or DrawIndexed, while state
 * setters store the value first and then run a change hook, so a hook reads the new state. Two
 * shared fields steer the flow: the cooperative level decides whether drawing and presenting
 * happen, and the scene flag decides whether they are allowed. Reset drops the bindings, verifies
 * that no default-pool object is left and then starts the device again through StartDevice, which
 * must also run once for a new device.
 */
#include "Platform/Direct3D/DeviceFrontEnd.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/ResourceFrontEnd.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace Platform {

// Turns a primitive count into the number of vertices or indices the draw reads. Four triangles
// need 12 as a list but 6 as a strip or fan. An unknown type gives 0, which the draw calls treat
// as an error; a strip of zero primitives still gives 1 or 2, so they test the primitive count
// separately.
UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    }
    return 0;
}

// Measures shader bytecode, which arrives without a length, by walking from token to token until
// the end token, and returns a copy from the version token through the end token. The walk starts
// at 1 because token 0 is the version. An empty result means that no end token was found within
// the bound.
std::vector<DWORD> ShaderTokens(const DWORD* pFunction)
{
    // A bound so that garbage cannot run away; no real shader comes near it.
    constexpr size_t kMaxShaderTokens = 1u << 20;
    constexpr DWORD kShaderEndToken = 0x0000FFFF;
    constexpr DWORD kShaderCommentOpcode = 0xFFFE;
    for (size_t i = 1; i < kMaxShaderTokens;) {
        const DWORD token = pFunction[i];
        // The whole token must match, not just its low word, and the copy takes i + 1 tokens so
        // that the end token is part of it.
        if (token == kShaderEndToken)
            return std::vector<DWORD>(pFunction, pFunction + i + 1);
        // Steps over the token and its operands, so that operand or comment data is not mistaken
        // for an end token. An instruction keeps its length in bits 24 to 27: 0x02000001 has two
        // operands and advances by 3. A comment keeps its length in bits 16 to 30: 0x0005FFFE
        // advances by 6.
        i += 1 + ((token & 0xFFFF) == kShaderCommentOpcode ? (token >> 16) & 0x7FFF
                                                           : (token >> 24) & 0xF);
    }
    return {};
}

// Replaces the zero fields that mean "choose for me" with real values. Width and height are filled
// separately, so a windowed request of 0x600 on a 1920x1080 desktop becomes 1920x600. A
// full-screen request keeps its zeros here and is left to ArePresentParametersSupported.
void CompletePresentParameters(D3DPRESENT_PARAMETERS& parameters, const D3DDISPLAYMODE& desktop)
{
    if (parameters.Windowed) {
        if (parameters.BackBufferWidth == 0)
            parameters.BackBufferWidth = desktop.Width;
        if (parameters.BackBufferHeight == 0)
            parameters.BackBufferHeight = desktop.Height;
        if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
            parameters.BackBufferFormat = desktop.Format;
    }
    // Applies to windowed and full-screen devices alike: a count of 0 means one back buffer.
    if (parameters.BackBufferCount == 0)
        parameters.BackBufferCount = 1;
}

}  // namespace Platform

namespace {

// Right and bottom are exclusive, so on a 64x64 surface {0, 0, 64, 64} is inside and {0, 0, 65,
// 64} is not. Empty and flipped rectangles are refused as well.
bool Inside(const RECT& r, const D3DSURFACE_DESC& desc)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(desc.Width) && r.bottom <= static_cast<LONG>(desc.Height);
}

RECT Whole(const D3DSURFACE_DESC& desc)
{
    return RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// Whether a texture of any kind lives in a pool that draws (default or managed).
bool IsInDrawablePool(IDirect3DBaseTexture9* pTexture)
{
    D3DSURFACE_DESC desc = {};
    // Starts as a failure so that a kind of texture not handled below is refused. The zeroed
    // description alone would not do that, because D3DPOOL_DEFAULT is 0 and would look drawable.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (pTexture->GetType() == D3DRTYPE_TEXTURE)
        hr = static_cast<IDirect3DTexture9*>(pTexture)->GetLevelDesc(0, &desc);
    else if (pTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        hr = static_cast<IDirect3DCubeTexture9*>(pTexture)->GetLevelDesc(0, &desc);
    return SUCCEEDED(hr) && (desc.Pool == D3DPOOL_DEFAULT || desc.Pool == D3DPOOL_MANAGED);
}

// Bit n: the declaration reads stream n.
std::uint16_t DeclarationStreams(IDirect3DVertexDeclaration9* pDecl)
{
    // One place more than the longest declaration, for the end element.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    // The first GetDeclaration call asks only for the element count, and the second fills the
    // array once the count is known to fit. A null declaration or a failed query reads no streams.
    if (!pDecl || FAILED(pDecl->GetDeclaration(nullptr, &count)) || count > std::size(elements) ||
        FAILED(pDecl->GetDeclaration(elements, &count)))
        return 0;
    std::uint16_t streams = 0;
    // The end element has stream 0xFF, which is beyond the last real stream, so it stops the loop
    // without setting a bit. A declaration that reads streams 0 and 2 gives 1 | 4 = 5.
    for (UINT i = 0; i < count && elements[i].Stream < kD3DMaxStreams; ++i)
        streams = static_cast<std::uint16_t>(streams | 1u << elements[i].Stream);
    return streams;
}

}  // namespace

// Only stores its arguments and prepares the light slots and the gamma ramp. The implicit objects
// and the default states do not exist until StartDevice has run.
CDeviceFrontEnd::CDeviceFrontEnd(IDirect3D9* pDirect3D,
                                 const D3DDEVICE_CREATION_PARAMETERS& creation,
                                 const D3DPRESENT_PARAMETERS& parameters)
    : m_pDirect3DObject(pDirect3D), m_Creation(creation), m_Parameters(parameters)
{
    m_Lights.resize(8);  // the lights the fixed-function stage can use at once
    // ResetShadowedStates leaves the ramp alone, so it needs its first value here.
    std::memset(&m_GammaRamp, 0, sizeof m_GammaRamp);
}

CDeviceFrontEnd::~CDeviceFrontEnd() = default;

// Logs the reason and returns the result it was given, so a check can refuse a call in one return
// statement. Some expected results, such as D3DERR_NOTFOUND from the target getters or a lost
// device in Present, are returned without it and so leave no log line.
HRESULT CDeviceFrontEnd::Fail(const char* method, HRESULT result, const char* reason)
{
    Platform::LogLine("IDirect3DDevice9::%s failed: %s\n", method, reason);
    return result;
}

// Tells whether an object was created by this device. Null counts as not owned, so callers that
// need an object require no separate null test, while those that accept null must test for it
// first.
template <class T>
bool CDeviceFrontEnd::IsOwn(T* pObject)
{
    IDirect3DDevice9* pDevice = nullptr;
    if (!pObject || FAILED(pObject->GetDevice(&pDevice)))
        return false;
    // GetDevice returns a counted reference, which is given back at once. The pointer is compared
    // only as an address afterwards, so the device is not used through it.
    pDevice->Release();
    return pDevice == this;
}

// Shared by the start of a device and by Reset. The implicit objects come first, so they already
// exist when the default states are announced to the backend.
void CDeviceFrontEnd::StartDevice()
{
    CreateImplicitObjects();
    SetDefaultStates();
}

// Takes its values from m_Parameters, which must therefore hold the completed parameters by now.
// The FVF is cleared separately because the shadow struct does not contain it.
void CDeviceFrontEnd::SetDefaultStates()
{
    ResetShadowedStates(m_Parameters);
    m_FVF = 0;
    OnStatesReset();
}

// Gives up the references held by the bindings, including the cached FVF declarations. Reset
// depends on this: a buffer or target that was merely bound would otherwise still be alive when
// the held objects are counted. The hook runs last, when the fields are already empty.
void CDeviceFrontEnd::ReleaseBindings()
{
    for (auto& texture : m_Textures)
        texture.Reset();
    for (auto& stream : m_Streams)
        stream.Reset();
    m_pIndices.Reset();
    m_pDeclaration.Reset();
    m_DeclarationStreams = 0;
    m_pVertexShader.Reset();
    m_pPixelShader.Reset();
    m_pRenderTarget.Reset();
    m_pDepthStencil.Reset();
    m_FVF = 0;
    m_FvfDeclarations.clear();
    OnBindingsReleased();
}

// Adds the bytes written through locked buffers to the device's own counts. That total is kept by
// the resource class and not by the device, so it is joined here. A null pointer or a device of
// another class gives zero counts.
Platform::DrawCounts Platform::CountDraws(IDirect3DDevice9* pDevice)
{
    const auto* pOurs = dynamic_cast<const CDeviceFrontEnd*>(pDevice);
    if (!pOurs)
        return DrawCounts{};
    DrawCounts counts = pOurs->CountedDraws();
    counts.UploadedBytes += CResourceFrontEnd::LockedBufferBytes();
    return counts;
}

// Does nothing for null or for a device of another class, since the cast then gives null.
void Platform::FinishDeviceWork(IDirect3DDevice9* pDevice)
{
    if (auto* pOurs = dynamic_cast<CDeviceFrontEnd*>(pDevice))
        pOurs->FinishWork();
}

// Counts the resources in one pool. Type 0 marks objects that are not resources, so they are left
// out, as they are in Reset. The comparison yields 0 or 1, which is added for each object visited.
size_t CDeviceFrontEnd::CountLiveResources(D3DPOOL pool) const
{
    size_t count = 0;
    VisitObjects([&](D3DRESOURCETYPE type, D3DPOOL objectPool) {
        count += type != 0 && objectPool == pool;
    });
    return count;
}

// Returns the declaration an FVF stands for, building it the first time and finding it in the
// cache after that. The cache owns the reference, so the result is borrowed: callers must not
// release it, and it lasts only until ReleaseBindings unless something else holds it. A failure
// gives null and is not cached, so the next call tries again.
IDirect3DVertexDeclaration9* CDeviceFrontEnd::FvfDeclaration(DWORD fvf)
{
    auto found = m_FvfDeclarations.find(fvf);
    if (found == m_FvfDeclarations.end()) {
        std::vector<D3DVERTEXELEMENT9> elements = Platform::DeclarationFromFvf(fvf);
        ComPtr<IDirect3DVertexDeclaration9> pDecl;
        // An empty element list means the FVF could not be translated. The flag is true here and
        // false in CreateVertexDeclaration, which lets the backend tell the two origins apart.
        if (elements.empty() ||
            FAILED(NewVertexDeclaration(std::move(elements), true, pDecl.ReleaseAndGetAddressOf())))
            return nullptr;
        found = m_FvfDeclarations.emplace(fvf, std::move(pDecl)).first;
    }
    return found->second.Get();
}

// Moves a lost device on to the state in which Reset is accepted. The other levels stay as they
// are, so calling this on a working device does not disturb it.
void CDeviceFrontEnd::MakeResettable()
{
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
}

// ---- Device and presentation --------------------------------------------------------------------

HRESULT CDeviceFrontEnd::TestCooperativeLevel()
{
    return m_CooperativeLevel;
}

HRESULT CDeviceFrontEnd::GetDirect3D(IDirect3D9** ppD3D9)
{
    if (!ppD3D9)
        return Fail("GetDirect3D", D3DERR_INVALIDCALL, "null argument");
    *ppD3D9 = m_pDirect3DObject.CopyOut();
    return D3D_OK;
}

// The swap chain index is only checked for existence; the mode returned is the adapter's,
// whichever chain was named.
HRESULT CDeviceFrontEnd::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    if (!pMode || !SwapChainAt(iSwapChain))
        return Fail("GetDisplayMode", D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    *pMode = AdapterMode();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    if (!pParameters)
        return Fail("GetCreationParameters", D3DERR_INVALIDCALL, "null argument");
    *pParameters = m_Creation;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                             IDirect3DSurface9* pCursorBitmap)
{
    // The pointer is the window system's; the device only checks what it is given.
    D3DSURFACE_DESC desc = {};
    if (!IsOwn(pCursorBitmap) || FAILED(pCursorBitmap->GetDesc(&desc)) ||
        desc.Format != D3DFMT_A8R8G8B8)
        return Fail("SetCursorProperties", D3DERR_INVALIDCALL,
                    "the cursor must be an A8R8G8B8 surface");
    // The hot spot is a pixel of the bitmap, so a cursor 32 wide allows 0 to 31.
    if (xHotSpot >= desc.Width || yHotSpot >= desc.Height)
        return Fail("SetCursorProperties", D3DERR_INVALIDCALL,
                    "the hot spot is outside the cursor");
    return D3D_OK;
}

// Returns the previous setting, as Direct3D does, and stores the new one as exactly TRUE or FALSE.
// The flag is merely remembered here; no pointer is shown or hidden.
BOOL CDeviceFrontEnd::ShowCursor(BOOL bShow)
{
    return std::exchange(m_bCursorShown, bShow ? TRUE : FALSE);
}

HRESULT CDeviceFrontEnd::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                   IDirect3DSwapChain9** ppSwapChain)
{
    if (!pPresentationParameters || !ppSwapChain)
        return Fail("CreateAdditionalSwapChain", D3DERR_INVALIDCALL, "null argument");
    // Works on a copy, so a refused request leaves the caller's structure as it was. Once the
    // parameters are accepted the completed values are written back, before the chain itself is
    // created, so they stay even if that creation fails.
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    Platform::CompletePresentParameters(pp, AdapterMode());
    if (!ArePresentParametersSupported(pp))
        return Fail("CreateAdditionalSwapChain", D3DERR_INVALIDCALL,
                    "the presentation parameters are not supported");
    *pPresentationParameters = pp;
    return NewSwapChain(pp, ppSwapChain);
}

// Counts upwards until SwapChainAt finds nothing, which relies on the chains being numbered from 0
// without gaps.
UINT CDeviceFrontEnd::GetNumberOfSwapChains()
{
    UINT count = 0;
    while (SwapChainAt(count))
        ++count;
    return count;
}

HRESULT CDeviceFrontEnd::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    IDirect3DSwapChain9* pChain = SwapChainAt(iSwapChain);
    if (!ppSwapChain || !pChain)
        return Fail("GetSwapChain", D3DERR_INVALIDCALL, "no such swap chain, or a null argument");
    // SwapChainAt lends its pointer, but the caller of GetSwapChain will release what it receives,
    // so a reference is added for it.
    pChain->AddRef();
    *ppSwapChain = pChain;
    return D3D_OK;
}

// Restarts the device with new parameters in a fixed order: refuse while lost, drop the bindings,
// look for objects still held, check the parameters, start again. A failure after the bindings are
// dropped leaves the device in D3DERR_DEVICENOTRESET, and it stays unusable for drawing until a
// later Reset succeeds.
HRESULT CDeviceFrontEnd::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return Fail("Reset", D3DERR_INVALIDCALL, "null argument");
    // Tested before anything is released, so a Reset that comes too early leaves the bindings in
    // place.
    if (m_CooperativeLevel == D3DERR_DEVICELOST)
        return Fail("Reset", D3DERR_DEVICELOST, "the device is lost and cannot be reset yet");
    // Direct3D drops every binding and refuses while the caller holds default-pool objects.
    ReleaseBindings();
    size_t held = 0;
    VisitObjects([&](D3DRESOURCETYPE type, D3DPOOL pool) {
        // Managed, system-memory and scratch objects survive a reset, so only default-pool
        // resources block it. Type 0 is an object that is not a resource, such as a shader or
        // declaration.
        if (type == 0 || pool != D3DPOOL_DEFAULT)
            return;
        Platform::LogLine(
            "IDirect3DDevice9::Reset: a default-pool object (type %u) is still held\n",
            static_cast<unsigned>(type));
        ++held;
    });
    // The loop above logs each object before this refusal, so the log names every type that has to
    // be released and not just the first.
    if (held > 0) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Fail("Reset", D3DERR_INVALIDCALL, "default-pool objects are still held");
    }
    // A copy again, so that a refused Reset does not alter the caller's structure.
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    Platform::CompletePresentParameters(pp, AdapterMode());
    if (!ArePresentParametersSupported(pp)) {
        m_CooperativeLevel = D3DERR_DEVICENOTRESET;
        return Fail("Reset", D3DERR_INVALIDCALL, "the presentation parameters are not supported");
    }
    *pPresentationParameters = pp;
    // Must be stored before StartDevice, whose default viewport and depth-test state come from
    // these parameters.
    m_Parameters = pp;
    StartDevice();
    // A scene that was open before the reset does not carry over; without this the next BeginScene
    // would be refused.
    m_bInScene = false;
    // Comes last, so the device counts as usable only after its objects and states are in place.
    m_CooperativeLevel = D3D_OK;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::Present(const RECT* pSourceRect, const RECT* pDestRect,
                                 HWND hDestWindowOverride, const RGNDATA* pDirtyRegion)
{
    // Reports both non-working levels, lost and not reset, as D3DERR_DEVICELOST; the application
    // learns which one it is from TestCooperativeLevel. This comes before the scene test, so a
    // lost device gives the same answer with a scene open.
    if (m_CooperativeLevel != D3D_OK)
        return D3DERR_DEVICELOST;
    if (m_bInScene)
        return Fail("Present", D3DERR_INVALIDCALL, "Present inside BeginScene/EndScene");
    return PresentFrame(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion);
}

HRESULT CDeviceFrontEnd::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                                       IDirect3DSurface9** ppBackBuffer)
{
    IDirect3DSwapChain9* pChain = SwapChainAt(iSwapChain);
    if (!pChain)
        return Fail("GetBackBuffer", D3DERR_INVALIDCALL, "no such swap chain");
    // The chain checks the buffer index, the type and the result pointer. Its own error code is
    // passed on, so that the log and the caller see the same result.
    const HRESULT hr = pChain->GetBackBuffer(iBackBuffer, type, ppBackBuffer);
    return FAILED(hr) ? Fail("GetBackBuffer", hr, "no such back buffer, or a null argument") : hr;
}

void CDeviceFrontEnd::SetGammaRamp(UINT iSwapChain, DWORD, const D3DGAMMARAMP* pRamp)
{
    // Kept for GetGammaRamp; the display's gamma belongs to the window system.
    if (pRamp && iSwapChain == 0)
        m_GammaRamp = *pRamp;
}

// Ignores the swap chain index because a single ramp is kept. Until SetGammaRamp stores one for
// chain 0, the answer is all zeros.
void CDeviceFrontEnd::GetGammaRamp(UINT, D3DGAMMARAMP* pRamp)
{
    if (pRamp)
        *pRamp = m_GammaRamp;
}

// ---- Resources ----------------------------------------------------------------------------------

namespace {

// The level count a texture gets (0 asks for the full chain), or 0 when the request fails.
UINT TextureLevels(UINT width, UINT height, UINT levels, DWORD usage, UINT maxSize)
{
    // Also protects the level count below: a size of 0 would otherwise look like a chain of one
    // level.
    if (width == 0 || height == 0 || width > maxSize || height > maxSize)
        return 0;
    const UINT full = Platform::FullChainLevels(width, height);
    // With automatic mipmaps the application sees only the top level, so the count is 1 whatever
    // was asked for.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        return 1;
    if (levels == 0)
        return full;
    // Asking for fewer levels than the full chain is fine, but more cannot exist: a 256x64 texture
    // has 9, so 10 gives 0 and the request fails.
    return levels <= full ? levels : 0;
}

}  // namespace

// Checks in order the rules common to all resources, the size and level count, and the format,
// then lets the backend create the texture. The backend receives the resolved level count, so it
// does not meet the 0 that means a full chain.
HRESULT CDeviceFrontEnd::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    if (const char* why = Platform::CheckResourceRequest(ppTexture, pSharedHandle, usage, pool))
        return Fail("CreateTexture", D3DERR_INVALIDCALL, why);
    const UINT count = TextureLevels(width, height, levels, usage, MaxTextureSize());
    if (count == 0)
        return Fail("CreateTexture", D3DERR_INVALIDCALL,
                    "the size or level count is not supported");
    // Scratch textures are memory only: any format with a layout will do.
    if (pool == D3DPOOL_SCRATCH ? !Platform::GetFormatLayout(format, nullptr)
                                : !IsFormatSupported(usage, D3DRTYPE_TEXTURE, format))
        return Fail("CreateTexture", D3DERR_INVALIDCALL, "the format is not supported");
    return NewTexture(width, height, count, usage, format, pool, ppTexture);
}

// Follows CreateTexture with the edge as both width and height, and asks for format support as a
// cube texture, which may differ from that of a plain one.
HRESULT CDeviceFrontEnd::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                           D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DCubeTexture9** ppCubeTexture,
                                           HANDLE* pSharedHandle)
{
    if (const char* why = Platform::CheckResourceRequest(ppCubeTexture, pSharedHandle, usage, pool))
        return Fail("CreateCubeTexture", D3DERR_INVALIDCALL, why);
    const UINT count = TextureLevels(edgeLength, edgeLength, levels, usage, MaxTextureSize());
    if (count == 0)
        return Fail("CreateCubeTexture", D3DERR_INVALIDCALL,
                    "the size or level count is not supported");
    // A scratch cube needs only a known memory layout, since the device does not draw from that
    // pool.
    if (pool == D3DPOOL_SCRATCH ? !Platform::GetFormatLayout(format, nullptr)
                                : !IsFormatSupported(usage, D3DRTYPE_CUBETEXTURE, format))
        return Fail("CreateCubeTexture", D3DERR_INVALIDCALL, "the format is not supported");
    return NewCubeTexture(edgeLength, count, usage, format, pool, ppCubeTexture);
}

HRESULT CDeviceFrontEnd::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** ppVertexBuffer,
                                            HANDLE* pSharedHandle)
{
    if (const char* why =
            Platform::CheckResourceRequest(ppVertexBuffer, pSharedHandle, usage, pool))
        return Fail("CreateVertexBuffer", D3DERR_INVALIDCALL, why);
    // The common request rules know nothing of sizes, so an empty buffer is refused here.
    if (length == 0)
        return Fail("CreateVertexBuffer", D3DERR_INVALIDCALL, "empty buffer");
    // The FVF is passed along in the description without being checked; the draw path takes its
    // layout from the bound declaration.
    return NewVertexBuffer({D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf},
                           ppVertexBuffer);
}

HRESULT CDeviceFrontEnd::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** ppIndexBuffer,
                                           HANDLE* pSharedHandle)
{
    if (const char* why = Platform::CheckResourceRequest(ppIndexBuffer, pSharedHandle, usage, pool))
        return Fail("CreateIndexBuffer", D3DERR_INVALIDCALL, why);
    // DrawIndexedPrimitive takes any format other than INDEX32 as two bytes per index, so it
    // depends on no other format getting through here.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return Fail("CreateIndexBuffer", D3DERR_INVALIDCALL,
                    "indices are D3DFMT_INDEX16 or D3DFMT_INDEX32");
    if (length == 0)
        return Fail("CreateIndexBuffer", D3DERR_INVALIDCALL, "empty buffer");
    return NewIndexBuffer({format, D3DRTYPE_INDEXBUFFER, usage, pool, length}, ppIndexBuffer);
}

// The usage and pool are fixed by the call itself, so only the pointer and shared-handle rules can
// refuse it in CheckResourceRequest. The unnamed BOOL, which permits discarding the contents, is
// ignored.
HRESULT CDeviceFrontEnd::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample,
                                                   DWORD multisampleQuality, BOOL,
                                                   IDirect3DSurface9** ppSurface,
                                                   HANDLE* pSharedHandle)
{
    if (const char* why = Platform::CheckResourceRequest(ppSurface, pSharedHandle,
                                                         D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT))
        return Fail("CreateDepthStencilSurface", D3DERR_INVALIDCALL, why);
    if (width == 0 || height == 0 ||
        !IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format))
        return Fail("CreateDepthStencilSurface", D3DERR_INVALIDCALL,
                    "the size or depth format is not supported");
    return NewSurface({format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                       multiSample, multisampleQuality, width, height},
                      ppSurface);
}

HRESULT CDeviceFrontEnd::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                     D3DPOOL pool, IDirect3DSurface9** ppSurface,
                                                     HANDLE* pSharedHandle)
{
    if (const char* why = Platform::CheckResourceRequest(ppSurface, pSharedHandle, 0, pool))
        return Fail("CreateOffscreenPlainSurface", D3DERR_INVALIDCALL, why);
    // An extra rule for plain surfaces: CheckResourceRequest lets the managed pool through,
    // because textures and buffers may use it.
    if (pool == D3DPOOL_MANAGED)
        return Fail("CreateOffscreenPlainSurface", D3DERR_INVALIDCALL,
                    "plain surfaces cannot be managed");
    // A byte size of 0 means the format has no known layout. Depth formats are refused because
    // they are created through CreateDepthStencilSurface.
    if (width == 0 || height == 0 || Platform::GetSurfaceByteSize(format, width, height) == 0 ||
        Platform::IsDepthStencilFormat(format))
        return Fail("CreateOffscreenPlainSurface", D3DERR_INVALIDCALL,
                    "the size or format is not supported");
    return NewSurface({format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height},
                      ppSurface);
}

HRESULT CDeviceFrontEnd::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    IDirect3DSwapChain9* pChain = SwapChainAt(iSwapChain);
    if (!pChain || !IsOwn(pDestSurface))
        return Fail("GetFrontBufferData", D3DERR_INVALIDCALL, "no such swap chain or surface");
    // The chain's back-buffer size stands for the size of its front buffer, so the destination has
    // to match it exactly; the copy neither scales nor crops.
    D3DPRESENT_PARAMETERS chain = {};
    D3DSURFACE_DESC dest = {};
    pChain->GetPresentParameters(&chain);
    pDestSurface->GetDesc(&dest);
    if (dest.Format != D3DFMT_A8R8G8B8 || dest.Pool != D3DPOOL_SYSTEMMEM ||
        dest.Width != chain.BackBufferWidth || dest.Height != chain.BackBufferHeight)
        return Fail("GetFrontBufferData", D3DERR_INVALIDCALL,
                    "needs a system-memory A8R8G8B8 surface of the front buffer's size");
    return CopyFrontBuffer(pChain, pDestSurface);
}

HRESULT CDeviceFrontEnd::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                             IDirect3DSurface9* pDestSurface)
{
    D3DSURFACE_DESC source = {}, dest = {};
    // The copy converts and scales nothing, so size and format must be equal. The ownership tests
    // come first, which keeps GetDesc from being called on a null pointer.
    if (!IsOwn(pRenderTarget) || !IsOwn(pDestSurface) || FAILED(pRenderTarget->GetDesc(&source)) ||
        FAILED(pDestSurface->GetDesc(&dest)) || !(source.Usage & D3DUSAGE_RENDERTARGET) ||
        dest.Pool != D3DPOOL_SYSTEMMEM || dest.Width != source.Width ||
        dest.Height != source.Height || dest.Format != source.Format)
        return Fail("GetRenderTargetData", D3DERR_INVALIDCALL,
                    "needs a render target and a system-memory surface of its size and format");
    // A multisampled target has several samples per pixel and no single value to copy, so it gets
    // a refusal of its own that names the way round it.
    if (source.MultiSampleType != D3DMULTISAMPLE_NONE)
        return Fail("GetRenderTargetData", D3DERR_INVALIDCALL,
                    "a multisampled target is read after a StretchRect resolves it");
    return CopyTargetData(pRenderTarget, pDestSurface);
}

// Both surfaces must be in the default pool. The rectangles are completed and checked here, so the
// backend's Stretch gets two explicit, non-empty rectangles that lie inside their surfaces.
HRESULT CDeviceFrontEnd::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                     IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                     D3DTEXTUREFILTERTYPE filter)
{
    D3DSURFACE_DESC source = {}, dest = {};
    if (!IsOwn(pSourceSurface) || !IsOwn(pDestSurface) ||
        FAILED(pSourceSurface->GetDesc(&source)) || FAILED(pDestSurface->GetDesc(&dest)) ||
        source.Pool != D3DPOOL_DEFAULT || dest.Pool != D3DPOOL_DEFAULT)
        return Fail("StretchRect", D3DERR_INVALIDCALL, "needs two default-pool surfaces");
    // A null rectangle means the whole surface.
    const RECT sourceRect = pSourceRect ? *pSourceRect : Whole(source);
    const RECT destRect = pDestRect ? *pDestRect : Whole(dest);
    if (!Inside(sourceRect, source) || !Inside(destRect, dest))
        return Fail("StretchRect", D3DERR_INVALIDCALL, "a rectangle is outside its surface");
    return Stretch(pSourceSurface, sourceRect, pDestSurface, destRect, filter);
}

// ---- Targets and scenes -------------------------------------------------------------------------

HRESULT CDeviceFrontEnd::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    D3DSURFACE_DESC desc = {};
    // Only target 0 exists, matching the single simultaneous target in CommonDeviceCaps. Null is
    // refused too, because IsOwn is false for it, so a target can be replaced but not removed
    // through this call.
    if (renderTargetIndex != 0 || !IsOwn(pRenderTarget) || FAILED(pRenderTarget->GetDesc(&desc)) ||
        !(desc.Usage & D3DUSAGE_RENDERTARGET))
        return Fail("SetRenderTarget", D3DERR_INVALIDCALL,
                    "target 0 must be a render-target surface");
    m_pRenderTarget = pRenderTarget;
    // Direct3D sets the viewport to the whole new target.
    m_Viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    // True stands for the colour target and false, in SetDepthStencilSurface, for the depth
    // buffer. The viewport is already updated, so the hook sees target and viewport together.
    // Setting the same target again still resets the viewport.
    OnTargetsChanged(true);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetRenderTarget(DWORD renderTargetIndex,
                                         IDirect3DSurface9** ppRenderTarget)
{
    if (!ppRenderTarget)
        return Fail("GetRenderTarget", D3DERR_INVALIDCALL, "null argument");
    // An index other than 0 or an empty binding is an ordinary answer and not an error: the output
    // is cleared and D3DERR_NOTFOUND is returned without a log line.
    if (renderTargetIndex != 0 || !m_pRenderTarget) {
        *ppRenderTarget = nullptr;
        return D3DERR_NOTFOUND;
    }
    *ppRenderTarget = m_pRenderTarget.CopyOut();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    D3DSURFACE_DESC desc = {};
    // Null is valid and removes the depth buffer, so the ownership and usage tests apply only to a
    // real surface.
    if (pNewZStencil && (!IsOwn(pNewZStencil) || FAILED(pNewZStencil->GetDesc(&desc)) ||
                         !(desc.Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Fail("SetDepthStencilSurface", D3DERR_INVALIDCALL, "not a depth-stencil surface");
    m_pDepthStencil = pNewZStencil;
    OnTargetsChanged(false);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    if (!ppZStencilSurface)
        return Fail("GetDepthStencilSurface", D3DERR_INVALIDCALL, "null argument");
    *ppZStencilSurface = m_pDepthStencil.CopyOut();
    // Having no depth buffer is reported as D3DERR_NOTFOUND, without a log line, since an
    // application may run without one.
    return m_pDepthStencil ? D3D_OK : D3DERR_NOTFOUND;
}

// Opening a scene only sets a flag that the draw calls, EndScene and Present read. The cooperative
// level is not tested, so the calls stay paired while the device is lost.
HRESULT CDeviceFrontEnd::BeginScene()
{
    if (m_bInScene)
        return Fail("BeginScene", D3DERR_INVALIDCALL, "a scene is open already");
    m_bInScene = true;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::EndScene()
{
    if (!m_bInScene)
        return Fail("EndScene", D3DERR_INVALIDCALL, "no scene is open");
    m_bInScene = false;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color,
                               float z, DWORD stencil)
{
    // A count without rectangles and rectangles without a count are both refused. Zero and null
    // together mean the whole target.
    if ((count > 0) != (pRects != nullptr))
        return Fail("Clear", D3DERR_INVALIDCALL, "rectangle count and pointer disagree");
    // Tested before the lost-device case, so a wrong call is reported in the same way whether or
    // not the device is working.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_pDepthStencil)
        return Fail("Clear", D3DERR_INVALIDCALL, "no depth buffer to clear");
    if (m_CooperativeLevel != D3D_OK)
        return D3D_OK;  // a lost device accepts and ignores drawing
    return ClearTargets(count, pRects, flags, color, z, stencil);
}

// ---- Fixed-function state -----------------------------------------------------------------------

HRESULT CDeviceFrontEnd::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix)
{
    // The array has 512 entries because Direct3D numbers its 256 world matrices from 256 to 511.
    // The bound also keeps the hook from receiving a state that has no entry.
    if (!pMatrix || state >= std::size(m_Transforms))
        return Fail("SetTransform", D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    m_Transforms[state] = *pMatrix;
    // Transforms are not compared with the old value, so setting the same matrix again counts as a
    // change and runs the hook, unlike SetRenderState.
    CountStateChange();
    OnTransformChanged(state);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix)
{
    if (!pMatrix || state >= std::size(m_Transforms))
        return Fail("GetTransform", D3DERR_INVALIDCALL, "unknown transform, or a null matrix");
    *pMatrix = m_Transforms[state];
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetViewport(const D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return Fail("SetViewport", D3DERR_INVALIDCALL, "null viewport");
    D3DSURFACE_DESC target = {};
    // The sums are made in 64 bits because X and Width are 32-bit values from the caller: X =
    // 0xFFFFFFFF with Width = 2 would wrap to 1 and appear to fit. With no target bound, only an
    // empty viewport is refused.
    if (pViewport->Width == 0 || pViewport->Height == 0 ||
        (m_pRenderTarget && SUCCEEDED(m_pRenderTarget->GetDesc(&target)) &&
         (std::uint64_t{pViewport->X} + pViewport->Width > target.Width ||
          std::uint64_t{pViewport->Y} + pViewport->Height > target.Height)))
        return Fail("SetViewport", D3DERR_INVALIDCALL, "the viewport is outside the render target");
    m_Viewport = *pViewport;
    CountStateChange();
    OnViewportChanged();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetViewport(D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return Fail("GetViewport", D3DERR_INVALIDCALL, "null viewport");
    *pViewport = m_Viewport;
    return D3D_OK;
}

// The material has no range to check, so any values are stored and announced as they are.
HRESULT CDeviceFrontEnd::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return Fail("SetMaterial", D3DERR_INVALIDCALL, "null material");
    m_Material = *pMaterial;
    CountStateChange();
    OnMaterialChanged();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetMaterial(D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return Fail("GetMaterial", D3DERR_INVALIDCALL, "null material");
    *pMaterial = m_Material;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    // The light types run from point, 1, through spot to directional, 3, so two comparisons cover
    // them.
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return Fail("SetLight", D3DERR_INVALIDCALL, "null light or unknown light type");
    // The slots grow to reach the index, so this limit also bounds how much memory one call can
    // claim.
    if (index >= 4096)
        return Fail("SetLight", D3DERR_INVALIDCALL, "light index out of range");
    // Setting light 9 while there are 8 slots makes 10. The slots in between stay unset and
    // disabled.
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    // Must be read before the slot is overwritten. An unused slot holds type 0, which no valid
    // light has, so the first setting of a light counts as a change of type.
    const bool bTypeChanged = m_Lights[index].Light.Type != pLight->Type;
    m_Lights[index].Light = *pLight;
    // The enabled flag is left alone: setting a light does not switch it on, and changing a lit
    // one does not switch it off.
    m_Lights[index].bSet = true;
    CountStateChange();
    OnLightChanged(bTypeChanged);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetLight(DWORD index, D3DLIGHT9* pLight)
{
    // A slot may exist only because a higher index made the vector grow, so bSet is tested as well
    // as the size.
    if (!pLight || index >= m_Lights.size() || !m_Lights[index].bSet)
        return Fail("GetLight", D3DERR_INVALIDCALL, "the light was never set");
    *pLight = m_Lights[index].Light;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::LightEnable(DWORD index, BOOL enable)
{
    if (index >= 4096)
        return Fail("LightEnable", D3DERR_INVALIDCALL, "light index out of range");
    if (index >= m_Lights.size())
        m_Lights.resize(index + 1);
    LightSlot& slot = m_Lights[index];
    // This happens whether the light is being enabled or disabled, so afterwards GetLight succeeds
    // for the index in both cases.
    if (!slot.bSet) {
        // Direct3D enables a light that was never set as its default: white, directional, +z.
        slot.Light = {};
        slot.Light.Type = D3DLIGHT_DIRECTIONAL;
        slot.Light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.Light.Direction = {0.0f, 0.0f, 1.0f};
        slot.bSet = true;
    }
    // Any non-zero BOOL is stored as TRUE, so later comparisons with TRUE hold.
    slot.bEnabled = enable ? TRUE : FALSE;
    CountStateChange();
    // Passes true without comparing, so that switching a light on or off is handled like a change
    // of type and not like a mere change of its values.
    OnLightChanged(true);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetClipPlane(DWORD index, const float* pPlane)
{
    if (index >= kD3DMaxUserClipPlanes || !pPlane)
        return Fail("SetClipPlane", D3DERR_INVALIDCALL,
                    "clip plane index out of range, or null plane");
    // A plane is the four coefficients of its equation, so the caller must supply four floats.
    std::copy(pPlane, pPlane + 4, m_ClipPlanes[index]);
    CountStateChange();
    OnClipPlaneChanged();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetClipPlane(DWORD index, float* pPlane)
{
    if (index >= kD3DMaxUserClipPlanes || !pPlane)
        return Fail("GetClipPlane", D3DERR_INVALIDCALL,
                    "clip plane index out of range, or null plane");
    std::copy(m_ClipPlanes[index], m_ClipPlanes[index] + 4, pPlane);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Only the range is checked. A number inside it that names no render state is stored and can
    // be read back.
    if (state >= kD3DRenderStateCount)
        return Fail("SetRenderState", D3DERR_INVALIDCALL, "unknown render state");
    // An unchanged value is filtered out, so it costs neither a count nor a hook. The filter
    // trusts the shadow array to match the backend, which is why SetDefaultStates announces its
    // direct rewrite through OnStatesReset.
    if (m_RenderStates[state] != value) {
        m_RenderStates[state] = value;
        CountStateChange();
        OnRenderStateChanged(state);
    }
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
    if (state >= kD3DRenderStateCount || !pValue)
        return Fail("GetRenderState", D3DERR_INVALIDCALL,
                    "unknown render state, or a null pointer");
    *pValue = m_RenderStates[state];
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture)
{
    // The limit is the number of samplers and not the number of texture stages, because shaders
    // can read samplers that have no fixed-function stage.
    if (stage >= kD3DMaxSamplers)
        return Fail("SetTexture", D3DERR_INVALIDCALL, "stage out of range");
    IDirect3DBaseTexture9* pPrevious = m_Textures[stage].Get();
    // Covers the same texture and null over null, before the costlier ownership and pool tests.
    // What is already bound has passed them.
    if (pPrevious == pTexture)
        return D3D_OK;
    // Null unbinds the stage and needs no test. A texture in system memory or the scratch pool is
    // refused, since those pools cannot be drawn from.
    if (pTexture && (!IsOwn(pTexture) || !IsInDrawablePool(pTexture)))
        return Fail("SetTexture", D3DERR_INVALIDCALL, "the texture is not in a drawable pool");
    // The previous texture stays alive for the hook, which may compare it with the new one.
    const ComPtr<IDirect3DBaseTexture9> pHeld = m_Textures[stage];
    m_Textures[stage] = pTexture;
    CountStateChange();
    // The slot already holds the new texture here, so the hook gets the previous one as an
    // argument.
    OnTextureChanged(stage, pPrevious);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    if (stage >= kD3DMaxSamplers || !ppTexture)
        return Fail("GetTexture", D3DERR_INVALIDCALL, "stage out of range, or a null pointer");
    *ppTexture = m_Textures[stage].CopyOut();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD value)
{
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount)
        return Fail("SetTextureStageState", D3DERR_INVALIDCALL, "stage or state out of range");
    // As with render states, an equal value is dropped before the hook. The hook learns the stage
    // but not which state changed, so the backend has to look at the stage as a whole.
    if (m_TextureStageStates[stage][type] != value) {
        m_TextureStageStates[stage][type] = value;
        CountStateChange();
        OnTextureStageStateChanged(stage);
    }
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD* pValue)
{
    if (stage >= kD3DMaxTextureStages || type >= kD3DTextureStageStateCount || !pValue)
        return Fail("GetTextureStageState", D3DERR_INVALIDCALL,
                    "stage or state out of range, or a null pointer");
    *pValue = m_TextureStageStates[stage][type];
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kD3DMaxSamplers || type >= kD3DSamplerStateCount)
        return Fail("SetSamplerState", D3DERR_INVALIDCALL, "sampler or state out of range");
    // Applications often repeat sampler settings, and an equal value stops here. The hook is told
    // the sampler alone and reads its states from the shadow array.
    if (m_SamplerStates[sampler][type] != value) {
        m_SamplerStates[sampler][type] = value;
        CountStateChange();
        OnSamplerStateChanged(sampler);
    }
    return D3D_OK;
}

// Answers one pass for whatever states are set, and accepts a null pointer when the caller does
// not want the number.
HRESULT CDeviceFrontEnd::ValidateDevice(DWORD* pNumPasses)
{
    if (pNumPasses)
        *pNumPasses = 1;
    return D3D_OK;
}

// ---- Drawing ------------------------------------------------------------------------------------

HRESULT CDeviceFrontEnd::CheckDraw(const char* method) const
{
    // This and the declaration test are what the draw calls have in common. The method name is
    // passed in so that the log names the call the application made.
    if (!m_bInScene)
        return Fail(method, D3DERR_INVALIDCALL, "drawing outside BeginScene/EndScene");
    if (!m_pDeclaration)
        return Fail(method, D3DERR_INVALIDCALL, "no vertex declaration or FVF is set");
    return D3D_OK;
}

// Counts a draw that is about to reach the backend; the callers do this after the lost-device
// test, so ignored draws are not included. Points and lines add to the draws but not to the
// triangles.
void CDeviceFrontEnd::CountDraw(D3DPRIMITIVETYPE type, UINT primitives)
{
    ++m_DrawCounts.Draws;
    if (type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
        m_DrawCounts.Triangles += primitives;
}

// Checks the primitive count, scene and declaration, index range and streams, and only then looks
// at the cooperative level. A wrong call therefore fails on a lost device too, while a correct one
// succeeds without drawing.
HRESULT CDeviceFrontEnd::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                              UINT minVertexIndex, UINT numVertices,
                                              UINT startIndex, UINT primCount)
{
    static constexpr const char* kMethod = "DrawIndexedPrimitive";
    const UINT count = Platform::PrimitiveVertexCount(type, primCount);
    // PrimitiveVertexCount returns 0 for an unknown type, so its result serves as the type check.
    if (primCount == 0 || count == 0)
        return Fail(kMethod, D3DERR_INVALIDCALL, "unknown primitive type, or no primitives");
    if (HRESULT hr = CheckDraw(kMethod); FAILED(hr))
        return hr;
    D3DINDEXBUFFER_DESC indices = {};
    if (!m_pIndices || FAILED(m_pIndices->GetDesc(&indices)))
        return Fail(kMethod, D3DERR_INVALIDCALL, "no index buffer is set");
    const UINT indexSize = indices.Format == D3DFMT_INDEX32 ? 4 : 2;
    // Compares in whole indices and adds in 64 bits so that a large start cannot wrap. A 600-byte
    // buffer of 16-bit indices holds 300, so 4 listed triangles, 12 indices, starting at 290 would
    // end at 302 and are refused.
    if (std::uint64_t{startIndex} + count > indices.Size / indexSize)
        return Fail(kMethod, D3DERR_INVALIDCALL, "the indices run past the index buffer");
    // Only streams the declaration reads have to be bound. With a mask of 5 the loop requires
    // streams 0 and 2 and ignores an empty stream 1.
    for (UINT stream = 0; stream < kD3DMaxStreams; ++stream)
        if ((m_DeclarationStreams >> stream & 1) && !m_Streams[stream])
            return Fail(kMethod, D3DERR_INVALIDCALL,
                        "a stream the vertex declaration reads is not set");
    if (m_CooperativeLevel != D3D_OK)
        return D3D_OK;
    CountDraw(type, primCount);
    return DrawIndexed(type, baseVertexIndex, minVertexIndex, numVertices, startIndex, primCount,
                       count);
}

// Draws from memory the caller owns, so the size of the upload is worked out here and no vertex
// buffer has to be bound.
HRESULT CDeviceFrontEnd::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                         const void* pVertexStreamZeroData,
                                         UINT vertexStreamZeroStride)
{
    const UINT count = Platform::PrimitiveVertexCount(type, primitiveCount);
    if (primitiveCount == 0 || count == 0 || !pVertexStreamZeroData || vertexStreamZeroStride == 0)
        return Fail("DrawPrimitiveUP", D3DERR_INVALIDCALL, "no vertices");
    if (HRESULT hr = CheckDraw("DrawPrimitiveUP"); FAILED(hr))
        return hr;
    // Direct3D leaves stream 0 unset after a draw from user memory.
    m_Streams[0].Reset();
    // Offset and stride go with the buffer, so GetStreamSource reports an empty stream as zeros.
    // This comes before the lost-device test, so the bindings end up the same whether or not the
    // draw happens.
    m_StreamOffsets[0] = m_StreamStrides[0] = 0;
    if (m_CooperativeLevel != D3D_OK)
        return D3D_OK;
    CountDraw(type, primitiveCount);
    // Two listed triangles with a stride of 20 count 6 * 20 = 120 bytes.
    CountUpload(std::uint64_t{count} * vertexStreamZeroStride);
    // The null index pointer and the index count of 0 mark a draw without indices;
    // DrawIndexedPrimitiveUP passes both.
    return DrawUser(type, count, pVertexStreamZeroData, vertexStreamZeroStride, nullptr, 0,
                    D3DFMT_UNKNOWN, 0);
}

HRESULT CDeviceFrontEnd::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                UINT numVertices, UINT primitiveCount,
                                                const void* pIndexData, D3DFORMAT indexDataFormat,
                                                const void* pVertexStreamZeroData,
                                                UINT vertexStreamZeroStride)
{
    static constexpr const char* kMethod = "DrawIndexedPrimitiveUP";
    const UINT count = Platform::PrimitiveVertexCount(type, primitiveCount);
    // The index format is tested with the pointers because the loop below reads the indices
    // according to it.
    if (primitiveCount == 0 || count == 0 || !pIndexData || !pVertexStreamZeroData ||
        vertexStreamZeroStride == 0 || numVertices == 0 ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return Fail(kMethod, D3DERR_INVALIDCALL, "no indices or vertices, or an unknown format");
    if (HRESULT hr = CheckDraw(kMethod); FAILED(hr))
        return hr;
    // Every index must name a vertex that was given.
    const std::uint64_t end = std::uint64_t{minVertexIndex} + numVertices;
    // Reads every index before each draw, so the cost grows with the index count. With a minimum
    // of 10 and 4 vertices, end is 14 and the indices 10 to 13 are accepted.
    for (UINT i = 0; i < count; ++i) {
        const UINT index = indexDataFormat == D3DFMT_INDEX32
                               ? static_cast<const std::uint32_t*>(pIndexData)[i]
                               : static_cast<const std::uint16_t*>(pIndexData)[i];
        if (index < minVertexIndex || index >= end)
            return Fail(kMethod, D3DERR_INVALIDCALL, "an index is outside the vertex range");
    }
    // Direct3D leaves stream 0 and the indices unset after a draw from user memory.
    m_Streams[0].Reset();
    m_StreamOffsets[0] = m_StreamStrides[0] = 0;
    // The index buffer is unbound as well, so a following DrawIndexedPrimitive has to set one
    // again.
    m_pIndices.Reset();
    if (m_CooperativeLevel != D3D_OK)
        return D3D_OK;
    CountDraw(type, primitiveCount);
    // Counts the vertices in the given range plus the indices: 4 vertices of 20 bytes and 6
    // indices of 16 bits make 80 + 12 = 92.
    CountUpload(std::uint64_t{numVertices} * vertexStreamZeroStride +
                std::uint64_t{count} * (indexDataFormat == D3DFMT_INDEX32 ? 4 : 2));
    // Indices count from the start of the vertex data and not from minVertexIndex, so the vertex
    // count passed on is end, which includes the vertices before the range. The minimum goes along
    // so that the backend can skip those.
    return DrawUser(type, static_cast<UINT>(end), pVertexStreamZeroData, vertexStreamZeroStride,
                    pIndexData, count, indexDataFormat, minVertexIndex);
}

// ---- Vertex input -------------------------------------------------------------------------------

HRESULT CDeviceFrontEnd::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                 IDirect3DVertexDeclaration9** ppDecl)
{
    if (!pVertexElements || !ppDecl)
        return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL, "null argument");
    std::vector<D3DVERTEXELEMENT9> elements;
    // The bound is inclusive: MAXD3DDECLLENGTH real elements may be followed by the end element.
    for (UINT i = 0; i <= MAXD3DDECLLENGTH; ++i) {
        // Added before the end test, so the end element becomes part of the stored list, and the
        // vector is never empty when back() is called.
        elements.push_back(pVertexElements[i]);
        if (pVertexElements[i].Stream == 0xFF)
            break;
        // Comes after the end test because the end element itself would fail it: its stream is
        // 0xFF and its type is D3DDECLTYPE_UNUSED.
        if (pVertexElements[i].Stream >= kD3DMaxStreams ||
            pVertexElements[i].Type >= D3DDECLTYPE_UNUSED ||
            pVertexElements[i].Usage > D3DDECLUSAGE_SAMPLE)
            return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL,
                        "an element has an unknown stream, type or usage");
    }
    // The loop may also stop because it reached its limit, so the last element shows whether the
    // end was really found.
    if (elements.back().Stream != 0xFF)
        return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL,
                    "the declaration has no end element within MAXD3DDECLLENGTH elements");
    // The tests above cover what Direct3D defines; this one asks the backend whether it can read
    // these types.
    if (!CanReadDeclaration(elements))
        return Fail("CreateVertexDeclaration", D3DERR_INVALIDCALL,
                    "an element has a type the device does not read");
    return NewVertexDeclaration(std::move(elements), false, ppDecl);
}

HRESULT CDeviceFrontEnd::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    // A declaration that is already bound skips the ownership query, and null is allowed and
    // leaves nothing to draw with.
    if (pDecl && pDecl != m_pDeclaration.Get() && !IsOwn(pDecl))
        return Fail("SetVertexDeclaration", D3DERR_INVALIDCALL, "not this device's declaration");
    // The stream mask is computed once per change and not per draw, because DeclarationStreams has
    // to query the object. It must always follow m_pDeclaration, as DrawIndexedPrimitive relies on
    // it.
    if (pDecl != m_pDeclaration.Get()) {
        m_pDeclaration = pDecl;
        m_DeclarationStreams = DeclarationStreams(pDecl);
    }
    // A declaration replaces the FVF.
    m_FVF = 0;
    // Runs even when the declaration is the same one, since the FVF may just have been cleared.
    CountStateChange();
    OnVertexInputChanged(true);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    if (!ppDecl)
        return Fail("GetVertexDeclaration", D3DERR_INVALIDCALL, "null argument");
    *ppDecl = m_pDeclaration.CopyOut();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetFVF(DWORD fvf)
{
    // Repeating the current FVF needs no work. This is sound because SetVertexDeclaration sets
    // m_FVF back to 0: the same FVF set after another declaration does not match here and is bound
    // again.
    if (fvf == m_FVF && fvf != 0)
        return D3D_OK;
    // Zero forgets the FVF but leaves the declaration bound, so drawing can go on with it.
    if (fvf == 0) {
        m_FVF = 0;
        CountStateChange();
        OnVertexInputChanged(true);
        return D3D_OK;
    }
    // An FVF without a position cannot describe a vertex, so it is refused before the cache is
    // searched.
    IDirect3DVertexDeclaration9* pDecl =
        (fvf & D3DFVF_POSITION_MASK) != 0 ? FvfDeclaration(fvf) : nullptr;
    if (!pDecl)
        return Fail("SetFVF", D3DERR_INVALIDCALL, "the FVF has no known position");
    // An FVF stands for the declaration it describes, as in Direct3D.
    m_pDeclaration = pDecl;
    // The vertices an FVF describes lie wholly in stream 0, so the mask is bit 0 and the
    // declaration need not be queried.
    m_DeclarationStreams = 1;
    m_FVF = fvf;
    CountStateChange();
    OnVertexInputChanged(true);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetFVF(DWORD* pFVF)
{
    if (!pFVF)
        return Fail("GetFVF", D3DERR_INVALIDCALL, "null argument");
    *pFVF = m_FVF;
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData,
                                         UINT offsetInBytes, UINT stride)
{
    // The range test must come first, as the ownership test already indexes m_Streams. A null
    // buffer is accepted and unbinds the stream.
    if (streamNumber >= kD3DMaxStreams ||
        (pStreamData && pStreamData != m_Streams[streamNumber].Get() && !IsOwn(pStreamData)))
        return Fail("SetStreamSource", D3DERR_INVALIDCALL,
                    "stream out of range, or not this device's buffer");
    m_Streams[streamNumber] = pStreamData;
    m_StreamOffsets[streamNumber] = offsetInBytes;
    m_StreamStrides[streamNumber] = stride;
    CountStateChange();
    // False says that only the buffers moved; a new declaration or FVF passes true because the
    // vertex layout itself may differ.
    OnVertexInputChanged(false);
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                         UINT* pOffsetInBytes, UINT* pStride)
{
    // All three outputs are required, so a refused call writes none of them.
    if (streamNumber >= kD3DMaxStreams || !ppStreamData || !pOffsetInBytes || !pStride)
        return Fail("GetStreamSource", D3DERR_INVALIDCALL,
                    "stream out of range, or a null pointer");
    *ppStreamData = m_Streams[streamNumber].CopyOut();
    *pOffsetInBytes = m_StreamOffsets[streamNumber];
    *pStride = m_StreamStrides[streamNumber];
    return D3D_OK;
}

// Counts as a state change but runs no hook, unlike the vertex streams; the bound buffer is looked
// up when DrawIndexedPrimitive runs.
HRESULT CDeviceFrontEnd::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    if (pIndexData && pIndexData != m_pIndices.Get() && !IsOwn(pIndexData))
        return Fail("SetIndices", D3DERR_INVALIDCALL, "not this device's index buffer");
    m_pIndices = pIndexData;
    CountStateChange();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    if (!ppIndexData)
        return Fail("GetIndices", D3DERR_INVALIDCALL, "null argument");
    *ppIndexData = m_pIndices.CopyOut();
    return D3D_OK;
}

// ---- Shaders ------------------------------------------------------------------------------------

template <class T, class TInterface>
HRESULT CDeviceFrontEnd::CreateShader(const char* method, const DWORD* pFunction, DWORD versionType,
                                      TInterface** ppShader)
{
    // Both pointers are tested before the version token is read. The bytecode must hold at least
    // that token and be closed by an end token, as no length comes with it.
    if (!pFunction || !ppShader)
        return Fail(method, D3DERR_INVALIDCALL, "null argument");
    // The high word names the kind of shader and the low word its version: a 3.0 vertex shader
    // starts with 0xFFFE0300, which masks to 0xFFFE0000. A pixel shader passed to
    // CreateVertexShader is stopped here.
    if ((pFunction[0] & 0xFFFF0000u) != versionType)
        return Fail(method, D3DERR_INVALIDCALL,
                    "the bytecode does not start with a version token of its kind");
    // Refuses a shader model the device does not offer and names it in the log. A version that
    // cannot be read is not refused at this point and goes on to the token walk.
    if (Platform::Shader::ShaderVersion version;
        Platform::Shader::ReadShaderVersion(std::span(pFunction, 1), version) &&
        IsShaderModelRefused(version.Model())) {
        // Kept in a variable because Fail takes a plain character pointer, which has to stay valid
        // while the line is logged.
        const std::string reason = "the device does not support " + version.Name();
        return Fail(method, D3DERR_INVALIDCALL, reason.c_str());
    }
    std::vector<DWORD> tokens = Platform::ShaderTokens(pFunction);
    if (tokens.empty())
        return Fail(method, D3DERR_INVALIDCALL, "no end token");
    // Chosen at compile time because ppShader has a different type in each instance; with an
    // ordinary if, both calls would have to compile for both types.
    if constexpr (std::is_same_v<T, IDirect3DVertexShader9>)
        return NewVertexShader(std::move(tokens), ppShader);
    else
        return NewPixelShader(std::move(tokens), ppShader);
}

// Supplies the high word that marks vertex shaders, 0xFFFE; pixel shaders use 0xFFFF.
HRESULT CDeviceFrontEnd::CreateVertexShader(const DWORD* pFunction,
                                            IDirect3DVertexShader9** ppShader)
{
    return CreateShader<IDirect3DVertexShader9>("CreateVertexShader", pFunction, 0xFFFE0000u,
                                                ppShader);
}

HRESULT CDeviceFrontEnd::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    return CreateShader<IDirect3DPixelShader9>("CreatePixelShader", pFunction, 0xFFFF0000u,
                                               ppShader);
}

HRESULT CDeviceFrontEnd::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    // The shader already bound skips the ownership query. Null is accepted and returns vertex
    // processing to the fixed-function stage.
    if (pShader && pShader != m_pVertexShader.Get() && !IsOwn(pShader))
        return Fail("SetVertexShader", D3DERR_INVALIDCALL, "not this device's shader");
    m_pVertexShader = pShader;
    CountStateChange();
    OnShaderChanged();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    if (!ppShader)
        return Fail("GetVertexShader", D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pVertexShader.CopyOut();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    // Follows SetVertexShader, and the same hook serves both, so the backend has to look at both
    // shaders when it runs. Null returns to the texture stages.
    if (pShader && pShader != m_pPixelShader.Get() && !IsOwn(pShader))
        return Fail("SetPixelShader", D3DERR_INVALIDCALL, "not this device's shader");
    m_pPixelShader = pShader;
    CountStateChange();
    OnShaderChanged();
    return D3D_OK;
}

HRESULT CDeviceFrontEnd::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    if (!ppShader)
        return Fail("GetPixelShader", D3DERR_INVALIDCALL, "null argument");
    *ppShader = m_pPixelShader.CopyOut();
    return D3D_OK;
}

// Copies whole registers of N values into a shadow array. The outer size of the array is lost when
// it is passed as a pointer, so capacity must be the real number of registers in the array given.
template <class T, size_t N>
HRESULT CDeviceFrontEnd::StoreConstants(const char* method, T (*registers)[N], UINT capacity,
                                        UINT start, const T* pData, UINT count)
{
    // Subtracting after the first comparison avoids an overflow that start + count could have.
    // With 256 registers and a start of 250, a count of 6 fits and 7 is refused.
    if (!pData || start > capacity || count > capacity - start)
        return Fail(method, D3DERR_INVALIDCALL, "the registers are out of range");
    // The count is in registers, not values: 3 float registers are 4 * 4 * 3 = 48 bytes.
    std::memcpy(registers[start], pData, sizeof(T) * N * count);
    CountUpload(sizeof(T) * N * count);
    return D3D_OK;
}

// Boolean registers hold a single BOOL and not a group of four, so they have their own function
// with the same range rule.
HRESULT CDeviceFrontEnd::StoreBooleans(const char* method, BOOL* registers, UINT start,
                                       const BOOL* pData, UINT count)
{
    if (!pData || start > kD3DMaxShaderConstantsB || count > kD3DMaxShaderConstantsB - start)
        return Fail(method, D3DERR_INVALIDCALL, "the registers are out of range");
    std::copy(pData, pData + count, registers + start);
    CountUpload(sizeof(BOOL) * count);
    return D3D_OK;
}

// Stores first and notifies only on success, so the hook never sees a refused range. Values are
// not compared with the old ones, so repeating them counts as an upload and runs the hook again.
HRESULT CDeviceFrontEnd::SetVertexShaderConstantF(UINT startRegister, const float* pConstantData,
                                                  UINT vector4fCount)
{
    const HRESULT hr =
        StoreConstants("SetVertexShaderConstantF", m_VertexConstantsF,
                       kD3DMaxVertexShaderConstantsF, startRegister, pConstantData, vector4fCount);
    // The flag is false for vertex and true for pixel constants. The changed range is passed so
    // that the backend can limit its update to it.
    if (SUCCEEDED(hr))
        OnShaderConstantsFChanged(false, startRegister, vector4fCount);
    return hr;
}

HRESULT CDeviceFrontEnd::SetVertexShaderConstantI(UINT startRegister, const int* pConstantData,
                                                  UINT vector4iCount)
{
    const HRESULT hr =
        StoreConstants("SetVertexShaderConstantI", m_VertexConstantsI, kD3DMaxShaderConstantsI,
                       startRegister, pConstantData, vector4iCount);
    // Integer and boolean constants share one hook, which gets no range, so the backend learns
    // only which shader kind changed.
    if (SUCCEEDED(hr))
        OnShaderConstantsIBChanged(false);
    return hr;
}

HRESULT CDeviceFrontEnd::SetVertexShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                  UINT boolCount)
{
    const HRESULT hr = StoreBooleans("SetVertexShaderConstantB", m_VertexConstantsB, startRegister,
                                     pConstantData, boolCount);
    if (SUCCEEDED(hr))
        OnShaderConstantsIBChanged(false);
    return hr;
}

HRESULT CDeviceFrontEnd::SetPixelShaderConstantF(UINT startRegister, const float* pConstantData,
                                                 UINT vector4fCount)
{
    const HRESULT hr =
        StoreConstants("SetPixelShaderConstantF", m_PixelConstantsF, kD3DMaxPixelShaderConstantsF,
                       startRegister, pConstantData, vector4fCount);
    // True selects the pixel constants, which have their own array and their own register limit.
    if (SUCCEEDED(hr))
        OnShaderConstantsFChanged(true, startRegister, vector4fCount);
    return hr;
}

HRESULT CDeviceFrontEnd::SetPixelShaderConstantI(UINT startRegister, const int* pConstantData,
                                                 UINT vector4iCount)
{
    const HRESULT hr =
        StoreConstants("SetPixelShaderConstantI", m_PixelConstantsI, kD3DMaxShaderConstantsI,
                       startRegister, pConstantData, vector4iCount);
    if (SUCCEEDED(hr))
        OnShaderConstantsIBChanged(true);
    return hr;
}

HRESULT CDeviceFrontEnd::SetPixelShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                 UINT boolCount)
{
    const HRESULT hr = StoreBooleans("SetPixelShaderConstantB", m_PixelConstantsB, startRegister,
                                     pConstantData, boolCount);
    // The pixel boolean and integer setters end in the same hook call, so a backend cannot tell
    // from it which of the two sets was written.
    if (SUCCEEDED(hr))
        OnShaderConstantsIBChanged(true);
    return hr;
}
