/*
 * Stands in for a Direct3D 9 device in tests, with its surfaces and buffers held in plain memory.
 * A call enters through a public method, which notes it in m_Recorder and lets CDeviceFrontEnd
 * apply its rules; the front end relies on the overrides here, such as NewTexture, ClearTargets
 * and DrawIndexed, for objects and pixels. Resources join and leave m_Resources through
 * RegisterResource and UnregisterResource, which also keep m_PooledBytes, the total that the
 * memory check and GetAvailableTextureMem read. Adapter modes, caps and the memory limit are read
 * from m_pDirect3D, which therefore has to stay alive as long as the device.
 */
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Recording/RecordingResources.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

// Each interface method records its call (the arguments, and the data they point to) and then
// plays it: the front end's rules and the hooks below do the work, unless the test injected a
// failure for the call.

namespace {

// Appends count elements of T, not count bytes, to the call's data as raw bytes. The copy keeps
// the record valid after the caller changes or frees its memory. A null pointer appends nothing,
// whatever the count.
template <class T>
void AppendData(RecordedCall& call, const T* pData, size_t count = 1)
{
    if (!pData)
        return;
    const auto* bytes = reinterpret_cast<const BYTE*>(pData);
    call.Data.insert(call.Data.end(), bytes, bytes + sizeof(T) * count);
}

// Bytes of a whole mip chain, each level halving both sides but stopping at 1. An 8x2 texture of 4
// bytes a texel with 4 levels and unpadded rows takes 64 + 16 + 8 + 4 = 92 bytes, and 552 with six
// faces. Zero means the chain can't be made, and ReserveVideoMemory turns that into a failure;
// zero levels end there too, so a request for a full chain must be resolved to a real count first.
size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces)
{
    size_t total = 0;
    for (UINT level = 0; level < levels; ++level) {
        const size_t bytes = Platform::GetSurfaceByteSize(format, std::max(1u, width >> level),
                                                          std::max(1u, height >> level));
        // One level without a size spoils the whole chain; adding it as zero would return a total
        // that is too small.
        if (bytes == 0)
            return 0;
        total += bytes * faces;
    }
    // Resource sizes are added to the UINT m_PooledBytes, so a chain that does not fit 32 bits is
    // reported as impossible instead of being cut off there.
    return total > UINT32_MAX ? 0 : total;
}

// Copies src into dst when both have one layout; the caller has checked the sizes.
void CopySurfaceBits(CRecordingSurface& src, CRecordingSurface& dst)
{
    std::copy(src.Bits().begin(), src.Bits().end(), dst.Bits().begin());
}

// Compares what decides the layout of the bits and nothing else: pool, usage and multisampling may
// differ between two surfaces that can still be copied byte for byte.
bool SameShape(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b)
{
    return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height;
}

}  // namespace

// StartDevice is called from this body because virtual calls made during the base constructor
// would not reach this class's overrides, and m_pDirect3D, which several of them read, would not
// be set yet.
CRecordingDevice::CRecordingDevice(CRecordingDirect3D* pDirect3D,
                                   const D3DDEVICE_CREATION_PARAMETERS& creation,
                                   const D3DPRESENT_PARAMETERS& parameters)
    : CDeviceFrontEnd(pDirect3D, creation, parameters), m_pDirect3D(pDirect3D)
{
    StartDevice();
}

// Callers may still hold resources when the device goes, so the destructor cuts their link to the
// device instead of destroying them. The device's own surfaces need separate handling, since the
// automatic depth buffer is taken out of m_Resources when it is made.
CRecordingDevice::~CRecordingDevice()
{
    // Bindings go first, so that a resource kept alive by nothing but a binding is gone before the
    // count of live objects below is logged.
    ReleaseBindings();
    // The device's own surfaces may outlive it in a caller's hands.
    for (UINT i = 0; CRecordingSurface* pBackBuffer = m_pSwapChain->BackBuffer(i); ++i)
        pBackBuffer->DetachFromDevice();
    // Detached while the device still holds its reference; after the Reset below the pointer would
    // no longer be there to reach the surface through.
    if (m_pAutoDepthStencil)
        AsRecordingSurface(m_pAutoDepthStencil.Get())->DetachFromDevice();
    // Dropping the device's own objects before the check below keeps them from being reported as
    // objects a caller left alive.
    m_pSwapChain.Reset();
    m_pAutoDepthStencil.Reset();
    if (!m_Resources.empty()) {
        Platform::LogLine("IDirect3DDevice9::Release: the device goes with %zu objects alive\n",
                          m_Resources.size());
    }
    // DetachFromDevice runs inside a loop over m_Resources, so it must not lead back to
    // UnregisterResource, which erases from that same vector.
    for (CRecordingResource* pResource : m_Resources)
        pResource->DetachFromDevice();
}

// m_Resources holds plain pointers and no references, so a resource has to unregister before it is
// destroyed. The pools counted here must stay the same two that UnregisterResource subtracts and
// ReserveVideoMemory checks; resources in other pools are listed but cost no video memory.
void CRecordingDevice::RegisterResource(CRecordingResource* pResource)
{
    m_Resources.push_back(pResource);
    if (pResource->Pool() == D3DPOOL_DEFAULT || pResource->Pool() == D3DPOOL_MANAGED)
        m_PooledBytes += static_cast<UINT>(pResource->Bytes());
}

// Can be called for a resource that is no longer listed, such as a depth buffer or declaration the
// device took out right after making it: the second call changes nothing.
void CRecordingDevice::UnregisterResource(CRecordingResource* pResource)
{
    // An additional swap chain leaves its list here too. Those after it move down by one, so their
    // swap chain indices change.
    std::erase(m_AdditionalSwapChains, pResource);
    // Without this early return a second call would subtract the bytes again, and the unsigned
    // total could wrap round to a huge value.
    if (std::erase(m_Resources, pResource) == 0)
        return;
    if (pResource->Pool() == D3DPOOL_DEFAULT || pResource->Pool() == D3DPOOL_MANAGED)
        m_PooledBytes -= static_cast<UINT>(pResource->Bytes());
}

// Reads the state directly, so asking for it adds no call to the record. A sampler or type out of
// range gives 0, which can't be told from a state that is set to 0.
DWORD CRecordingDevice::GetSamplerStateValue(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    return sampler < kD3DMaxSamplers && type < kD3DSamplerStateCount
               ? m_SamplerStates[sampler][type]
               : 0;
}

// Leaves no trace in the record either. A light beyond the end of m_Lights counts as disabled.
BOOL CRecordingDevice::IsLightEnabled(DWORD index) const
{
    return index < m_Lights.size() ? m_Lights[index].bEnabled : FALSE;
}

// ---- What the backend supplies ------------------------------------------------------------------

const D3DDISPLAYMODE& CRecordingDevice::AdapterMode() const
{
    // The ordinal is used as an index without a check here and in the other methods that read
    // m_Adapters, so it must be valid before a device is made with it. The result refers to the
    // adapter's own entry, not to a copy.
    return m_pDirect3D->m_Adapters[m_Creation.AdapterOrdinal].DisplayMode;
}

bool CRecordingDevice::IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    return m_pDirect3D->IsFormatSupported(usage, type, format);
}

bool CRecordingDevice::IsShaderModelRefused(std::uint16_t model) const
{
    return m_pDirect3D->IsShaderModelRefused(model);
}

// The width cap alone sets the limit; a different MaxTextureHeight has no effect on this result.
UINT CRecordingDevice::MaxTextureSize() const
{
    return m_pDirect3D->m_Adapters[m_Creation.AdapterOrdinal].Caps.MaxTextureWidth;
}

bool CRecordingDevice::ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const
{
    return m_pDirect3D->ArePresentParametersSupported(parameters);
}

// Index 0 is the device's own swap chain and the additional ones follow from 1. With two
// additional chains, index 2 gives m_AdditionalSwapChains[1] and index 3 gives null.
IDirect3DSwapChain9* CRecordingDevice::SwapChainAt(UINT index)
{
    if (index == 0)
        return m_pSwapChain.Get();
    return index <= m_AdditionalSwapChains.size() ? m_AdditionalSwapChains[index - 1] : nullptr;
}

HRESULT CRecordingDevice::NewSwapChain(const D3DPRESENT_PARAMETERS& parameters,
                                       IDirect3DSwapChain9** ppSwapChain)
{
    auto* pChain = MakeComObject<CRecordingSwapChain>(this, parameters, false);
    // The list stores the bare pointer, and the one reference goes to the caller.
    // UnregisterResource has to remove the entry when the chain goes, or SwapChainAt would return
    // a dangling pointer.
    m_AdditionalSwapChains.push_back(pChain);
    *ppSwapChain = pChain;
    return D3D_OK;
}

// Visits what is registered at this moment, so objects the device took out of the list as its own
// are not seen. The visitor must not create or release resources, as that would change the vector
// during the loop.
void CRecordingDevice::VisitObjects(
    const std::function<void(D3DRESOURCETYPE type, D3DPOOL pool)>& visit) const
{
    for (const CRecordingResource* pResource : m_Resources)
        visit(pResource->ResourceType(), pResource->Pool());
}

// Makes the swap chain, takes its first back buffer as render target, and adds a depth buffer when
// the parameters ask for one. The order matters: the render target comes out of the new chain, and
// the depth binding at the end copies whatever the middle part left.
void CRecordingDevice::CreateImplicitObjects()
{
    // Adopt takes over the reference the new object starts with; counting another one would keep
    // the chain alive after the device lets go of it.
    m_pSwapChain = ComPtr<CRecordingSwapChain>::Adopt(
        MakeComObject<CRecordingSwapChain>(this, m_Parameters, true));
    m_pRenderTarget = m_pSwapChain->BackBuffer(0);
    // Clears any earlier depth buffer even when the parameters ask for none, so the assignment at
    // the end then unbinds depth instead of binding an old surface.
    m_pAutoDepthStencil.Reset();
    if (m_Parameters.EnableAutoDepthStencil) {
        D3DSURFACE_DESC desc = {};
        desc.Format = m_Parameters.AutoDepthStencilFormat;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        desc.Pool = D3DPOOL_DEFAULT;
        // Takes the same multisample type and size as the back buffers, since Direct3D requires a
        // depth buffer to match the render target it is used with.
        desc.MultiSampleType = m_Parameters.MultiSampleType;
        desc.Width = m_Parameters.BackBufferWidth;
        desc.Height = m_Parameters.BackBufferHeight;
        // Made directly and not through NewSurface, so no video memory check can refuse it; taking
        // it out of the list afterwards also takes any bytes it was counted for out of
        // m_PooledBytes.
        auto* pDepth = MakeComObject<CRecordingSurface>(
            this, desc, Platform::IsLockableDepthFormat(desc.Format), nullptr);
        // The automatic depth buffer is the device's own, not a caller's resource.
        UnregisterResource(pDepth);
        m_pAutoDepthStencil = ComPtr<IDirect3DSurface9>::Adopt(pDepth);
    }
    m_pDepthStencil = m_pAutoDepthStencil;
}

// Checks that a resource would fit but reserves nothing: the bytes are counted in
// RegisterResource. It must therefore run before the object is made, or the object's own size
// would be counted against it. The method name serves the failure message.
HRESULT CRecordingDevice::ReserveVideoMemory(const char* method, D3DPOOL pool, size_t bytes) const
{
    // Applies to every pool, since a size of zero is also how ChainBytes reports a format it can't
    // size or a chain that is too large.
    if (bytes == 0)
        return Fail(method, D3DERR_INVALIDCALL, "empty or oversized resource");
    if (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED) {
        const UINT total = m_pDirect3D->m_VideoMemoryBytes;
        // The first test keeps total - bytes from wrapping below zero. With a total of 100 and 60
        // in use, 40 bytes pass because 60 is not above 60, while 50 bytes fail because 60 is
        // above 50.
        if (bytes > total || m_PooledBytes > total - bytes)
            return Fail(method, D3DERR_OUTOFVIDEOMEMORY, "video memory is used up");
    }
    return D3D_OK;
}

// The size is worked out once, checked, and then handed to the texture. On failure no object is
// made and *ppTexture is left as it was.
HRESULT CRecordingDevice::NewTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                     D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** ppTexture)
{
    const size_t bytes = ChainBytes(format, width, height, levels, 1);
    if (HRESULT hr = ReserveVideoMemory("CreateTexture", pool, bytes); FAILED(hr))
        return hr;
    *ppTexture =
        MakeComObject<CRecordingTexture>(this, width, height, levels, usage, format, pool, bytes);
    return D3D_OK;
}

HRESULT CRecordingDevice::NewCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool,
                                         IDirect3DCubeTexture9** ppCubeTexture)
{
    // All six faces are counted together, so a cube is refused as a whole and not face by face.
    const size_t bytes = ChainBytes(format, edgeLength, edgeLength, levels, 6);
    if (HRESULT hr = ReserveVideoMemory("CreateCubeTexture", pool, bytes); FAILED(hr))
        return hr;
    *ppCubeTexture =
        MakeComObject<CRecordingCubeTexture>(this, edgeLength, levels, usage, format, pool, bytes);
    return D3D_OK;
}

// The length in the description is already a byte count and needs no format lookup. A length of
// zero is refused by the memory check.
HRESULT CRecordingDevice::NewVertexBuffer(const D3DVERTEXBUFFER_DESC& desc,
                                          IDirect3DVertexBuffer9** ppVertexBuffer)
{
    if (HRESULT hr = ReserveVideoMemory("CreateVertexBuffer", desc.Pool, desc.Size); FAILED(hr))
        return hr;
    *ppVertexBuffer = MakeComObject<CRecordingVertexBuffer>(this, desc);
    return D3D_OK;
}

HRESULT CRecordingDevice::NewIndexBuffer(const D3DINDEXBUFFER_DESC& desc,
                                         IDirect3DIndexBuffer9** ppIndexBuffer)
{
    if (HRESULT hr = ReserveVideoMemory("CreateIndexBuffer", desc.Pool, desc.Size); FAILED(hr))
        return hr;
    *ppIndexBuffer = MakeComObject<CRecordingIndexBuffer>(this, desc);
    return D3D_OK;
}

// Serves both depth surfaces and plain offscreen surfaces; the usage flag decides which public
// method a failure names and whether the surface can be locked.
HRESULT CRecordingDevice::NewSurface(const D3DSURFACE_DESC& desc, IDirect3DSurface9** ppSurface)
{
    const bool bDepth = (desc.Usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    const char* method = bDepth ? "CreateDepthStencilSurface" : "CreateOffscreenPlainSurface";
    const size_t bytes = Platform::GetSurfaceByteSize(desc.Format, desc.Width, desc.Height);
    if (HRESULT hr = ReserveVideoMemory(method, desc.Pool, bytes); FAILED(hr))
        return hr;
    *ppSurface = MakeComObject<CRecordingSurface>(
        this, desc, !bDepth || Platform::IsLockableDepthFormat(desc.Format), nullptr);
    return D3D_OK;
}

// A declaration the device makes for itself is unregistered at once, so it appears neither in
// VisitObjects nor in the destructor's count of live objects. It is also not reached by the
// destructor's loop that detaches resources.
HRESULT CRecordingDevice::NewVertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements,
                                               bool bDeviceOwned,
                                               IDirect3DVertexDeclaration9** ppDecl)
{
    auto* pDecl = MakeComObject<CRecordingVertexDeclaration>(this, std::move(elements));
    if (bDeviceOwned)
        UnregisterResource(pDecl);
    *ppDecl = pDecl;
    return D3D_OK;
}

// Shaders go through no video memory check; the tokens are moved into the object, which then has
// its own copy independent of the caller's code.
HRESULT CRecordingDevice::NewVertexShader(std::vector<DWORD> tokens,
                                          IDirect3DVertexShader9** ppShader)
{
    *ppShader = MakeComObject<CRecordingVertexShader>(this, std::move(tokens));
    return D3D_OK;
}

HRESULT CRecordingDevice::NewPixelShader(std::vector<DWORD> tokens,
                                         IDirect3DPixelShader9** ppShader)
{
    *ppShader = MakeComObject<CRecordingPixelShader>(this, std::move(tokens));
    return D3D_OK;
}

// ---- The backend's work -------------------------------------------------------------------------

HRESULT CRecordingDevice::CopyTargetData(IDirect3DSurface9* pSource, IDirect3DSurface9* pDest)
{
    // Copies byte for byte without converting or checking, so both surfaces must have the same
    // format and size by the time control gets here.
    CopySurfaceBits(*AsRecordingSurface(pSource), *AsRecordingSurface(pDest));
    return D3D_OK;
}

// Scales by picking one source texel for each destination texel; the filter argument is ignored.
// Both rectangles must already lie inside their surfaces, as nothing is clipped here.
HRESULT CRecordingDevice::Stretch(IDirect3DSurface9* pSourceSurface, const RECT& src,
                                  IDirect3DSurface9* pDestSurface, const RECT& dst,
                                  D3DTEXTUREFILTERTYPE)
{
    CRecordingSurface* pSource = AsRecordingSurface(pSourceSurface);
    CRecordingSurface* pDest = AsRecordingSurface(pDestSurface);
    // Texels are moved as raw bytes, so a second format would need a conversion, and a compressed
    // format has no separate texels to pick.
    if (pSource->Desc().Format != pDest->Desc().Format ||
        Platform::IsCompressedFormat(pSource->Desc().Format))
        return Fail("StretchRect", D3DERR_INVALIDCALL,
                    "the recording device copies between surfaces of one uncompressed format");
    // Nearest-texel copy: the recording device does not filter.
    D3DFormatLayout layout;
    // With compressed formats refused above, a block is a single texel, so BlockBytes is the
    // distance between neighbours in a row.
    Platform::GetFormatLayout(pSource->Desc().Format, &layout);
    const LONG srcW = src.right - src.left, srcH = src.bottom - src.top;
    const LONG dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
    for (LONG y = 0; y < dstH; ++y) {
        // Division rounds down, and y stays below dstH, so the result stays inside the source
        // rectangle. Shrinking 4 rows to 2 takes rows 0 and 2; growing 4 rows to 8 takes row 1 for
        // both y = 2 and y = 3. An empty destination never reaches the division.
        const LONG sy = src.top + y * srcH / dstH;
        for (LONG x = 0; x < dstW; ++x) {
            const LONG sx = src.left + x * srcW / dstW;
            std::memcpy(pDest->Bits().data() + static_cast<size_t>(dst.top + y) * pDest->Pitch() +
                            static_cast<size_t>(dst.left + x) * layout.BlockBytes,
                        pSource->Bits().data() + static_cast<size_t>(sy) * pSource->Pitch() +
                            static_cast<size_t>(sx) * layout.BlockBytes,
                        layout.BlockBytes);
        }
    }
    return D3D_OK;
}

HRESULT CRecordingDevice::ClearTargets(DWORD count, const D3DRECT* pRects, DWORD flags,
                                       D3DCOLOR color, float, DWORD)
{
    // Only 32-bit colour targets are filled, so that read-back paths see known pixels.
    CRecordingSurface* pTarget = AsRecordingSurface(m_pRenderTarget.Get());
    // Clears that touch no colour, or come while m_bChecksData is off, succeed without writing a
    // pixel. Depth and stencil values are not stored at all, so a test can see them only in the
    // recorded call.
    if (!(flags & D3DCLEAR_TARGET) || !pTarget || !m_bChecksData)
        return D3D_OK;
    D3DFormatLayout layout;
    // The fill writes whole DWORDs, which is right only where a texel is exactly four bytes;
    // targets of another size keep their old contents and the clear still succeeds.
    if (!Platform::GetFormatLayout(pTarget->Desc().Format, &layout) || layout.BlockBytes != 4 ||
        layout.BlockSize != 1)
        return D3D_OK;
    // The colour fills the viewport, cut to each rectangle when rectangles are given.
    const LONG vx0 = static_cast<LONG>(m_Viewport.X), vy0 = static_cast<LONG>(m_Viewport.Y);
    // Keeps the fill inside the surface when the viewport reaches past it: X = 10 with Width = 100
    // on a target 64 wide gives columns 10 to 63.
    const LONG vx1 = std::min<LONG>(vx0 + m_Viewport.Width, pTarget->Desc().Width);
    const LONG vy1 = std::min<LONG>(vy0 + m_Viewport.Height, pTarget->Desc().Height);
    const D3DRECT whole = {vx0, vy0, vx1, vy1};
    // Runs once when there are no rectangles, with the whole viewport standing in for one.
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        const D3DRECT& r = count ? pRects[i] : whole;
        // Intersects the rectangle with the viewport. For a viewport covering columns 10 to 63, a
        // rectangle from 0 to 20 fills columns 10 to 19.
        const LONG x0 = std::max(r.x1, vx0), y0 = std::max(r.y1, vy0);
        const LONG x1 = std::min(r.x2, vx1), y1 = std::min(r.y2, vy1);
        for (LONG y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<DWORD*>(pTarget->Bits().data() +
                                                 static_cast<size_t>(y) * pTarget->Pitch());
            // A rectangle wholly outside the viewport leaves x1 below x0, and std::fill must not
            // get an end before its start. In the same viewport, a rectangle from 70 to 80 gives
            // x0 = 70 and x1 = 64, so the range becomes 70 to 70 and nothing is written.
            std::fill(row + x0, row + std::max(x0, x1), color);
        }
    }
    return D3D_OK;
}

// Draws nothing; its work is to read the indices and reject a draw that would reach outside the
// vertices. An index buffer must be bound, and the indices from startIndex on must lie inside it,
// since both are taken for granted here.
HRESULT CRecordingDevice::DrawIndexed(D3DPRIMITIVETYPE, INT baseVertexIndex, UINT minVertexIndex,
                                      UINT numVertices, UINT startIndex, UINT, UINT indexCount)
{
    // The recording device holds the data, so it also checks every index against the declared
    // vertex range and the vertices stream 0 holds.
    auto* pIndices = static_cast<CRecordingIndexBuffer*>(m_pIndices.Get());
    auto* pStream = static_cast<CRecordingVertexBuffer*>(m_Streams[0].Get());
    // Without a buffer on stream 0 there is no vertex count to compare with, so the draw is
    // accepted unchecked, as it is when m_bChecksData is off.
    if (!pStream || !m_bChecksData)
        return D3D_OK;
    D3DINDEXBUFFER_DESC desc;
    pIndices->GetDesc(&desc);
    const size_t indexBytes = desc.Format == D3DFMT_INDEX16 ? 2 : 4;
    const BYTE* bytes = pIndices->Bytes().data() + startIndex * indexBytes;
    // Whole vertices left after the stream's offset: 100 bytes with offset 20 and stride 32 hold
    // 80 / 32 = 2. The min keeps an offset past the end from wrapping the subtraction. A stride of
    // 0 gives no vertices, so the first index already fails.
    const std::uint64_t streamVertices =
        m_StreamStrides[0] ? (pStream->Bytes().size() -
                              std::min<size_t>(m_StreamOffsets[0], pStream->Bytes().size())) /
                                 m_StreamStrides[0]
                           : 0;
    for (size_t i = 0; i < indexCount; ++i) {
        // Starts at zero because a 16-bit index fills only the low two bytes on a little-endian
        // machine; the upper two must not keep stray values.
        DWORD index = 0;
        std::memcpy(&index, bytes + i * indexBytes, indexBytes);
        // Signed 64-bit arithmetic, because the base may be negative: base -10 with index 12 is
        // vertex 2, while index 5 is vertex -5 and is refused below.
        const std::int64_t vertex = std::int64_t{baseVertexIndex} + index;
        // The declared range applies to the index before the base is added, the stream's size to
        // the vertex after it. With a minimum of 4 and 8 vertices, indices 4 to 11 pass. The sum
        // is made in 64 bits so that a large range can't wrap to a small one.
        if (index < minVertexIndex || index >= std::uint64_t{minVertexIndex} + numVertices ||
            vertex < 0 || static_cast<std::uint64_t>(vertex) >= streamVertices)
            return Fail("DrawIndexedPrimitive", D3DERR_INVALIDCALL,
                        "an index is outside the vertex range");
    }
    return D3D_OK;
}

// ---- The recorded calls -------------------------------------------------------------------------

HRESULT CRecordingDevice::TestCooperativeLevel()
{
    // The pattern of the methods below: Record comes first, so a call the front end refuses is in
    // the record too. Naming CDeviceFrontEnd in the lambda makes the call non-virtual; a plain
    // call would come back to this override without end.
    return m_Recorder.Play(m_Recorder.Record("TestCooperativeLevel", {}),
                           [&] { return CDeviceFrontEnd::TestCooperativeLevel(); });
}

// Answers from this device's own byte count, without the front end. The result is a size and not
// an HRESULT, so the call is recorded but does not go through Play.
UINT CRecordingDevice::GetAvailableTextureMem()
{
    m_Recorder.Record("GetAvailableTextureMem", {});
    const UINT total = m_pDirect3D->m_VideoMemoryBytes;
    // Guards the unsigned subtraction, as objects made without a memory check may take the count
    // past the total. For the rounding that follows, 1.5 MB left is reported as 2 MB and 1.4 MB as
    // 1 MB.
    const UINT left = m_PooledBytes < total ? total - m_PooledBytes : 0;
    // Direct3D rounds to whole megabytes.
    return (left + (1u << 19)) & ~((1u << 20) - 1);
}

HRESULT CRecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    return m_Recorder.Play(m_Recorder.Record("GetDirect3D", {}),
                           [&] { return CDeviceFrontEnd::GetDirect3D(ppD3D9); });
}

// Filled in here from the adapter's caps and not by the front end, so a test that changes those
// caps sees the change through the device.
HRESULT CRecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    return m_Recorder.Play(m_Recorder.Record("GetDeviceCaps", {}), [&] {
        if (!pCaps)
            return Fail("GetDeviceCaps", D3DERR_INVALIDCALL, "null argument");
        *pCaps = m_pDirect3D->m_Adapters[m_Creation.AdapterOrdinal].Caps;
        // These two are overwritten after the copy, because the adapter's caps are shared by
        // devices of any type while the caller expects the values this device was created with.
        pCaps->DeviceType = m_Creation.DeviceType;
        pCaps->AdapterOrdinal = m_Creation.AdapterOrdinal;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    return m_Recorder.Play(m_Recorder.Record("GetDisplayMode", {iSwapChain}),
                           [&] { return CDeviceFrontEnd::GetDisplayMode(iSwapChain, pMode); });
}

HRESULT CRecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    return m_Recorder.Play(m_Recorder.Record("GetCreationParameters", {}),
                           [&] { return CDeviceFrontEnd::GetCreationParameters(pParameters); });
}

// The bitmap is given to Record as the call's object, apart from the numeric arguments; other
// methods treat the main resource of a call the same way.
HRESULT CRecordingDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                              IDirect3DSurface9* pCursorBitmap)
{
    return m_Recorder.Play(
        m_Recorder.Record("SetCursorProperties", {xHotSpot, yHotSpot}, pCursorBitmap),
        [&] { return CDeviceFrontEnd::SetCursorProperties(xHotSpot, yHotSpot, pCursorBitmap); });
}

// Returns the front end's BOOL directly: Play deals in HRESULTs, so this call has no failure path
// of that kind.
BOOL CRecordingDevice::ShowCursor(BOOL bShow)
{
    m_Recorder.Record("ShowCursor", {static_cast<DWORD>(bShow)});
    return CDeviceFrontEnd::ShowCursor(bShow);
}

HRESULT CRecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                    IDirect3DSwapChain9** ppSwapChain)
{
    // The parameters are copied into the record before the front end runs. It gets a pointer it
    // can write through, so a later copy might show its values instead of the caller's.
    RecordedCall& call = m_Recorder.Record("CreateAdditionalSwapChain", {});
    AppendData(call, pPresentationParameters);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::CreateAdditionalSwapChain(pPresentationParameters, ppSwapChain);
    });
}

HRESULT CRecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    return m_Recorder.Play(m_Recorder.Record("GetSwapChain", {iSwapChain}),
                           [&] { return CDeviceFrontEnd::GetSwapChain(iSwapChain, ppSwapChain); });
}

UINT CRecordingDevice::GetNumberOfSwapChains()
{
    m_Recorder.Record("GetNumberOfSwapChains", {});
    return CDeviceFrontEnd::GetNumberOfSwapChains();
}

HRESULT CRecordingDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    // Recorded before the front end sees the parameters, so the data holds what the caller asked
    // for even if the reset fails or changes the structure.
    RecordedCall& call = m_Recorder.Record("Reset", {});
    AppendData(call, pPresentationParameters);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::Reset(pPresentationParameters); });
}

// The four pointers are recorded as single values through RecordArg. What the rectangles contain
// is not added to the data, unlike in StretchRect.
HRESULT CRecordingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect,
                                  HWND hDestWindowOverride, const RGNDATA* pDirtyRegion)
{
    return m_Recorder.Play(
        m_Recorder.Record("Present", {RecordArg(pSourceRect), RecordArg(pDestRect),
                                      RecordArg(hDestWindowOverride), RecordArg(pDirtyRegion)}),
        [&] {
            return CDeviceFrontEnd::Present(pSourceRect, pDestRect, hDestWindowOverride,
                                            pDirtyRegion);
        });
}

HRESULT CRecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                                        IDirect3DSurface9** ppBackBuffer)
{
    return m_Recorder.Play(
        m_Recorder.Record("GetBackBuffer", {iSwapChain, iBackBuffer, type}), [&] {
            return CDeviceFrontEnd::GetBackBuffer(iSwapChain, iBackBuffer, type, ppBackBuffer);
        });
}

// Returns nothing, so it is carried out directly after recording, with no result to replace. The
// data is the full ramp: three channels of 256 WORDs, or 1536 bytes.
void CRecordingDevice::SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp)
{
    RecordedCall& call = m_Recorder.Record("SetGammaRamp", {iSwapChain, flags});
    AppendData(call, pRamp);
    CDeviceFrontEnd::SetGammaRamp(iSwapChain, flags, pRamp);
}

void CRecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    m_Recorder.Record("GetGammaRamp", {iSwapChain});
    CDeviceFrontEnd::GetGammaRamp(iSwapChain, pRamp);
}

// The arguments are recorded as the caller gave them, so a level count of 0 appears as 0 and not
// as the number of levels made. The shared handle is not recorded. Play gets ppTexture besides the
// lambda, as in the other resource creation methods.
HRESULT CRecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record("CreateTexture", {width, height, levels, usage, format, pool}),
        [&] {
            return CDeviceFrontEnd::CreateTexture(width, height, levels, usage, format, pool,
                                                  ppTexture, pSharedHandle);
        },
        ppTexture);
}

HRESULT CRecordingDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** ppCubeTexture,
                                            HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record("CreateCubeTexture", {edgeLength, levels, usage, format, pool}),
        [&] {
            return CDeviceFrontEnd::CreateCubeTexture(edgeLength, levels, usage, format, pool,
                                                      ppCubeTexture, pSharedHandle);
        },
        ppCubeTexture);
}

HRESULT CRecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** ppVertexBuffer,
                                             HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record("CreateVertexBuffer", {length, usage, fvf, pool}),
        [&] {
            return CDeviceFrontEnd::CreateVertexBuffer(length, usage, fvf, pool, ppVertexBuffer,
                                                       pSharedHandle);
        },
        ppVertexBuffer);
}

HRESULT CRecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DIndexBuffer9** ppIndexBuffer,
                                            HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record("CreateIndexBuffer", {length, usage, format, pool}),
        [&] {
            return CDeviceFrontEnd::CreateIndexBuffer(length, usage, format, pool, ppIndexBuffer,
                                                      pSharedHandle);
        },
        ppIndexBuffer);
}

// The BOOL is cast because it is a signed int, which can't go into a braced list of unsigned
// values without a narrowing error.
HRESULT CRecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample,
                                                    DWORD multisampleQuality, BOOL discard,
                                                    IDirect3DSurface9** ppSurface,
                                                    HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record(
            "CreateDepthStencilSurface",
            {width, height, format, multiSample, multisampleQuality, static_cast<DWORD>(discard)}),
        [&] {
            return CDeviceFrontEnd::CreateDepthStencilSurface(width, height, format, multiSample,
                                                              multisampleQuality, discard,
                                                              ppSurface, pSharedHandle);
        },
        ppSurface);
}

// Ends in the same NewSurface hook as CreateDepthStencilSurface; the missing depth usage is what
// tells the two apart there.
HRESULT CRecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle)
{
    return m_Recorder.Play(
        m_Recorder.Record("CreateOffscreenPlainSurface", {width, height, format, pool}),
        [&] {
            return CDeviceFrontEnd::CreateOffscreenPlainSurface(width, height, format, pool,
                                                                ppSurface, pSharedHandle);
        },
        ppSurface);
}

// Two surfaces take part but a call has one object: the source takes that place, and the
// destination is recorded as a numeric argument.
HRESULT CRecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                              IDirect3DSurface9* pDestSurface)
{
    return m_Recorder.Play(
        m_Recorder.Record("GetRenderTargetData", {RecordArg(pDestSurface)}, pRenderTarget),
        [&] { return CDeviceFrontEnd::GetRenderTargetData(pRenderTarget, pDestSurface); });
}

// Here the destination is the call's object, as the source is named by its swap chain index alone.
HRESULT CRecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    return m_Recorder.Play(
        m_Recorder.Record("GetFrontBufferData", {iSwapChain}, pDestSurface),
        [&] { return CDeviceFrontEnd::GetFrontBufferData(iSwapChain, pDestSurface); });
}

// A hook for the backend's share of GetFrontBufferData and not a recorded call of its own. The
// swap chain and the destination must both be recording objects, since they are cast without a
// check.
HRESULT CRecordingDevice::CopyFrontBuffer(IDirect3DSwapChain9* pChain, IDirect3DSurface9* pDest)
{
    // The front buffer is what the last Present showed: the back buffer, where it matches.
    CRecordingSurface* pBack = static_cast<CRecordingSwapChain*>(pChain)->BackBuffer(0);
    CRecordingSurface* pCopy = AsRecordingSurface(pDest);
    D3DSURFACE_DESC backDesc = pBack->Desc();
    // Both formats are 32 bits a pixel with red, green and blue in the same places, so the bits
    // can be copied unchanged; the alpha byte is then whatever the unused byte held. The change is
    // made on a local copy of the description.
    backDesc.Format = backDesc.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : backDesc.Format;
    // A destination of another size or format is filled with zeros and the call still succeeds, so
    // unexpected black pixels in a test may mean a mismatch and not an empty frame.
    if (SameShape(backDesc, pCopy->Desc()))
        CopySurfaceBits(*pBack, *pCopy);
    else
        std::fill(pCopy->Bits().begin(), pCopy->Bits().end(), BYTE{0});
    return D3D_OK;
}

// The data holds the source rectangle and then the destination one, 16 bytes each, leaving out a
// null one. With 16 bytes in all it could be either, so read the data together with the recorded
// pointer arguments.
HRESULT CRecordingDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                      IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                      D3DTEXTUREFILTERTYPE filter)
{
    RecordedCall& call = m_Recorder.Record(
        "StretchRect",
        {RecordArg(pSourceRect), RecordArg(pDestSurface), RecordArg(pDestRect), filter},
        pSourceSurface);
    AppendData(call, pSourceRect);
    AppendData(call, pDestRect);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::StretchRect(pSourceSurface, pSourceRect, pDestSurface, pDestRect,
                                            filter);
    });
}

HRESULT CRecordingDevice::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    return m_Recorder.Play(
        m_Recorder.Record("SetRenderTarget", {renderTargetIndex}, pRenderTarget),
        [&] { return CDeviceFrontEnd::SetRenderTarget(renderTargetIndex, pRenderTarget); });
}

HRESULT CRecordingDevice::GetRenderTarget(DWORD renderTargetIndex,
                                          IDirect3DSurface9** ppRenderTarget)
{
    return m_Recorder.Play(m_Recorder.Record("GetRenderTarget", {renderTargetIndex}), [&] {
        return CDeviceFrontEnd::GetRenderTarget(renderTargetIndex, ppRenderTarget);
    });
}

// A null surface is recorded and passed on like any other, leaving it to the front end to treat it
// as a request to unbind depth.
HRESULT CRecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    return m_Recorder.Play(m_Recorder.Record("SetDepthStencilSurface", {}, pNewZStencil),
                           [&] { return CDeviceFrontEnd::SetDepthStencilSurface(pNewZStencil); });
}

HRESULT CRecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    return m_Recorder.Play(m_Recorder.Record("GetDepthStencilSurface", {}), [&] {
        return CDeviceFrontEnd::GetDepthStencilSurface(ppZStencilSurface);
    });
}

HRESULT CRecordingDevice::BeginScene()
{
    return m_Recorder.Play(m_Recorder.Record("BeginScene", {}),
                           [&] { return CDeviceFrontEnd::BeginScene(); });
}

HRESULT CRecordingDevice::EndScene()
{
    return m_Recorder.Play(m_Recorder.Record("EndScene", {}),
                           [&] { return CDeviceFrontEnd::EndScene(); });
}

// z goes through RecordArg because a float can't stand directly in a list of integer arguments.
HRESULT CRecordingDevice::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil)
{
    RecordedCall& call = m_Recorder.Record("Clear", {count, flags, color, RecordArg(z), stencil});
    // The data is count rectangles of 16 bytes, so three give 48. A count without a pointer adds
    // none, and the mismatch is left to the front end to judge.
    AppendData(call, pRects, pRects ? count : 0);
    return m_Recorder.Play(
        call, [&] { return CDeviceFrontEnd::Clear(count, pRects, flags, color, z, stencil); });
}

// The data is the whole matrix, 16 floats or 64 bytes; a null matrix leaves it empty.
HRESULT CRecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix)
{
    RecordedCall& call = m_Recorder.Record("SetTransform", {state});
    AppendData(call, pMatrix);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::SetTransform(state, pMatrix); });
}

HRESULT CRecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix)
{
    return m_Recorder.Play(m_Recorder.Record("GetTransform", {state}),
                           [&] { return CDeviceFrontEnd::GetTransform(state, pMatrix); });
}

// Besides being recorded, the viewport matters to pixels: ClearTargets limits its fill to
// m_Viewport.
HRESULT CRecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    RecordedCall& call = m_Recorder.Record("SetViewport", {});
    AppendData(call, pViewport);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::SetViewport(pViewport); });
}

HRESULT CRecordingDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    return m_Recorder.Play(m_Recorder.Record("GetViewport", {}),
                           [&] { return CDeviceFrontEnd::GetViewport(pViewport); });
}

// One structure of 17 floats, 68 bytes, is copied, so a caller may reuse its material for the next
// call without changing the record.
HRESULT CRecordingDevice::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    RecordedCall& call = m_Recorder.Record("SetMaterial", {});
    AppendData(call, pMaterial);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::SetMaterial(pMaterial); });
}

HRESULT CRecordingDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    return m_Recorder.Play(m_Recorder.Record("GetMaterial", {}),
                           [&] { return CDeviceFrontEnd::GetMaterial(pMaterial); });
}

// The index is an argument and the light itself is data, so two calls for one slot stay separate
// in the record even though the later one replaces the light.
HRESULT CRecordingDevice::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    RecordedCall& call = m_Recorder.Record("SetLight", {index});
    AppendData(call, pLight);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::SetLight(index, pLight); });
}

HRESULT CRecordingDevice::GetLight(DWORD index, D3DLIGHT9* pLight)
{
    return m_Recorder.Play(m_Recorder.Record("GetLight", {index}),
                           [&] { return CDeviceFrontEnd::GetLight(index, pLight); });
}

// Turns a light on or off without its description. IsLightEnabled reads the resulting flag back
// without adding a call.
HRESULT CRecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    return m_Recorder.Play(m_Recorder.Record("LightEnable", {index, static_cast<DWORD>(enable)}),
                           [&] { return CDeviceFrontEnd::LightEnable(index, enable); });
}

HRESULT CRecordingDevice::SetClipPlane(DWORD index, const float* pPlane)
{
    RecordedCall& call = m_Recorder.Record("SetClipPlane", {index});
    // The plane arrives as a bare float pointer, so the count of 4 has to be given; the default of
    // 1 would keep the first coefficient and lose the other three.
    AppendData(call, pPlane, pPlane ? 4 : 0);
    return m_Recorder.Play(call, [&] { return CDeviceFrontEnd::SetClipPlane(index, pPlane); });
}

HRESULT CRecordingDevice::GetClipPlane(DWORD index, float* pPlane)
{
    return m_Recorder.Play(m_Recorder.Record("GetClipPlane", {index}),
                           [&] { return CDeviceFrontEnd::GetClipPlane(index, pPlane); });
}

// Nothing is filtered before recording: setting a state to the value it already has adds another
// call, which lets a test count redundant changes.
HRESULT CRecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    return m_Recorder.Play(m_Recorder.Record("SetRenderState", {state, value}),
                           [&] { return CDeviceFrontEnd::SetRenderState(state, value); });
}

HRESULT CRecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
    return m_Recorder.Play(m_Recorder.Record("GetRenderState", {state}),
                           [&] { return CDeviceFrontEnd::GetRenderState(state, pValue); });
}

// The texture is the call's object and the stage its argument. A null texture is recorded as well,
// so unbinding a stage shows up in the record.
HRESULT CRecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture)
{
    return m_Recorder.Play(m_Recorder.Record("SetTexture", {stage}, pTexture),
                           [&] { return CDeviceFrontEnd::SetTexture(stage, pTexture); });
}

HRESULT CRecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    return m_Recorder.Play(m_Recorder.Record("GetTexture", {stage}),
                           [&] { return CDeviceFrontEnd::GetTexture(stage, ppTexture); });
}

HRESULT CRecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value)
{
    return m_Recorder.Play(m_Recorder.Record("SetTextureStageState", {stage, type, value}), [&] {
        return CDeviceFrontEnd::SetTextureStageState(stage, type, value);
    });
}

HRESULT CRecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* pValue)
{
    return m_Recorder.Play(m_Recorder.Record("GetTextureStageState", {stage, type}), [&] {
        return CDeviceFrontEnd::GetTextureStageState(stage, type, pValue);
    });
}

// Recorded before the sampler and type are checked, so a bad number can appear here while
// GetSamplerStateValue gives 0 for it.
HRESULT CRecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    return m_Recorder.Play(m_Recorder.Record("SetSamplerState", {sampler, type, value}),
                           [&] { return CDeviceFrontEnd::SetSamplerState(sampler, type, value); });
}

HRESULT CRecordingDevice::ValidateDevice(DWORD* pNumPasses)
{
    return m_Recorder.Play(m_Recorder.Record("ValidateDevice", {}),
                           [&] { return CDeviceFrontEnd::ValidateDevice(pNumPasses); });
}

// The bound index buffer is recorded as the object although the caller does not pass it, so the
// record shows which buffer the draw used. The signed base is stored as a DWORD: -1 becomes
// 4294967295 and must be cast back when read.
HRESULT CRecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                               UINT minVertexIndex, UINT numVertices,
                                               UINT startIndex, UINT primCount)
{
    return m_Recorder.Play(m_Recorder.Record("DrawIndexedPrimitive",
                                             {type, static_cast<DWORD>(baseVertexIndex),
                                              minVertexIndex, numVertices, startIndex, primCount},
                                             m_pIndices.Get()),
                           [&] {
                               return CDeviceFrontEnd::DrawIndexedPrimitive(
                                   type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                   primCount);
                           });
}

// The caller's vertices are copied before the front end checks the draw, so the pointer must cover
// the full count even for a call that will be refused.
HRESULT CRecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                          const void* pVertexStreamZeroData,
                                          UINT vertexStreamZeroStride)
{
    RecordedCall& call =
        m_Recorder.Record("DrawPrimitiveUP", {type, primitiveCount, vertexStreamZeroStride});
    // Two triangles of a list make 6 vertices; at a stride of 20 that is 120 bytes. Widening to
    // size_t first keeps the product from wrapping in 32 bits where size_t is wider.
    const size_t bytes =
        size_t{Platform::PrimitiveVertexCount(type, primitiveCount)} * vertexStreamZeroStride;
    AppendData(call, static_cast<const BYTE*>(pVertexStreamZeroData),
               pVertexStreamZeroData ? bytes : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::DrawPrimitiveUP(type, primitiveCount, pVertexStreamZeroData,
                                                vertexStreamZeroStride);
    });
}

// Records both of the caller's arrays in one block of data. No lengths are stored, so a reader
// finds where the vertices start from the primitive type, the primitive count and the index format
// in the arguments.
HRESULT CRecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                 UINT numVertices, UINT primitiveCount,
                                                 const void* pIndexData, D3DFORMAT indexDataFormat,
                                                 const void* pVertexStreamZeroData,
                                                 UINT vertexStreamZeroStride)
{
    RecordedCall& call = m_Recorder.Record("DrawIndexedPrimitiveUP",
                                           {type, minVertexIndex, numVertices, primitiveCount,
                                            indexDataFormat, vertexStreamZeroStride});
    // A format other than D3DFMT_INDEX32 is read as 16-bit, so a wrong format copies the smaller
    // amount before the front end judges it.
    const size_t indexBytes = indexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const size_t indexCount = Platform::PrimitiveVertexCount(type, primitiveCount);
    // Indices count from the start of the vertex pointer, so the vertices below the minimum are
    // kept as well. A minimum of 4 with 8 vertices at stride 16 gives 192 bytes; behind the 6
    // 16-bit indices of two listed triangles, they start at byte 12.
    const size_t vertexBytes = (size_t{minVertexIndex} + numVertices) * vertexStreamZeroStride;
    // Data: the indices, then the vertices from 0 to the end of the declared range.
    AppendData(call, static_cast<const BYTE*>(pIndexData),
               pIndexData ? indexCount * indexBytes : 0);
    AppendData(call, static_cast<const BYTE*>(pVertexStreamZeroData),
               pVertexStreamZeroData ? vertexBytes : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::DrawIndexedPrimitiveUP(
            type, minVertexIndex, numVertices, primitiveCount, pIndexData, indexDataFormat,
            pVertexStreamZeroData, vertexStreamZeroStride);
    });
}

// The caller gives no element count, so the array is followed to its end marker and the marker
// itself is recorded too. Three elements and the marker make 32 bytes.
HRESULT CRecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                  IDirect3DVertexDeclaration9** ppDecl)
{
    RecordedCall& call = m_Recorder.Record("CreateVertexDeclaration", {});
    // The bound allows MAXD3DDECLLENGTH elements and one marker, so an array without a marker
    // can't make the loop run on forever. A null array records no data.
    for (UINT i = 0; pVertexElements && i <= MAXD3DDECLLENGTH; ++i) {
        AppendData(call, pVertexElements + i);
        if (pVertexElements[i].Stream == 0xFF)
            break;
    }
    return m_Recorder.Play(
        call, [&] { return CDeviceFrontEnd::CreateVertexDeclaration(pVertexElements, ppDecl); },
        ppDecl);
}

HRESULT CRecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    return m_Recorder.Play(m_Recorder.Record("SetVertexDeclaration", {}, pDecl),
                           [&] { return CDeviceFrontEnd::SetVertexDeclaration(pDecl); });
}

HRESULT CRecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    return m_Recorder.Play(m_Recorder.Record("GetVertexDeclaration", {}),
                           [&] { return CDeviceFrontEnd::GetVertexDeclaration(ppDecl); });
}

// Only the code is recorded. A vertex declaration that the front end has the device make for it
// comes through NewVertexDeclaration and adds no CreateVertexDeclaration call.
HRESULT CRecordingDevice::SetFVF(DWORD fvf)
{
    return m_Recorder.Play(m_Recorder.Record("SetFVF", {fvf}),
                           [&] { return CDeviceFrontEnd::SetFVF(fvf); });
}

HRESULT CRecordingDevice::GetFVF(DWORD* pFVF)
{
    return m_Recorder.Play(m_Recorder.Record("GetFVF", {}),
                           [&] { return CDeviceFrontEnd::GetFVF(pFVF); });
}

// For stream 0, the offset and stride set here decide how many vertices DrawIndexed finds in the
// buffer, so a wrong stride can show up later as a refused draw.
HRESULT CRecordingDevice::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData,
                                          UINT offsetInBytes, UINT stride)
{
    return m_Recorder.Play(
        m_Recorder.Record("SetStreamSource", {streamNumber, offsetInBytes, stride}, pStreamData),
        [&] {
            return CDeviceFrontEnd::SetStreamSource(streamNumber, pStreamData, offsetInBytes,
                                                    stride);
        });
}

HRESULT CRecordingDevice::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                          UINT* pOffsetInBytes, UINT* pStride)
{
    return m_Recorder.Play(m_Recorder.Record("GetStreamSource", {streamNumber}), [&] {
        return CDeviceFrontEnd::GetStreamSource(streamNumber, ppStreamData, pOffsetInBytes,
                                                pStride);
    });
}

// The buffer bound here is the one DrawIndexedPrimitive later records as its object.
HRESULT CRecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    return m_Recorder.Play(m_Recorder.Record("SetIndices", {}, pIndexData),
                           [&] { return CDeviceFrontEnd::SetIndices(pIndexData); });
}

HRESULT CRecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    return m_Recorder.Play(m_Recorder.Record("GetIndices", {}),
                           [&] { return CDeviceFrontEnd::GetIndices(ppIndexData); });
}

// The front end gets the caller's pointer again and not the recorded tokens; changing the copy
// made here would alter the record but not the shader.
HRESULT CRecordingDevice::CreateVertexShader(const DWORD* pFunction,
                                             IDirect3DVertexShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("CreateVertexShader", {});
    // A shader comes without a length, so ShaderTokens has to work out how far the code goes. Null
    // gives an empty list: no data is recorded, and the front end decides how the call fails.
    const std::vector<DWORD> tokens =
        pFunction ? Platform::ShaderTokens(pFunction) : std::vector<DWORD>{};
    AppendData(call, tokens.data(), tokens.size());
    return m_Recorder.Play(
        call, [&] { return CDeviceFrontEnd::CreateVertexShader(pFunction, ppShader); }, ppShader);
}

// Follows CreateVertexShader step by step; a change to how one records its code belongs in the
// other too, or tests would read the two differently.
HRESULT CRecordingDevice::CreatePixelShader(const DWORD* pFunction,
                                            IDirect3DPixelShader9** ppShader)
{
    RecordedCall& call = m_Recorder.Record("CreatePixelShader", {});
    const std::vector<DWORD> tokens =
        pFunction ? Platform::ShaderTokens(pFunction) : std::vector<DWORD>{};
    AppendData(call, tokens.data(), tokens.size());
    return m_Recorder.Play(
        call, [&] { return CDeviceFrontEnd::CreatePixelShader(pFunction, ppShader); }, ppShader);
}

HRESULT CRecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    return m_Recorder.Play(m_Recorder.Record("SetVertexShader", {}, pShader),
                           [&] { return CDeviceFrontEnd::SetVertexShader(pShader); });
}

HRESULT CRecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    return m_Recorder.Play(m_Recorder.Record("GetVertexShader", {}),
                           [&] { return CDeviceFrontEnd::GetVertexShader(ppShader); });
}

HRESULT CRecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    return m_Recorder.Play(m_Recorder.Record("SetPixelShader", {}, pShader),
                           [&] { return CDeviceFrontEnd::SetPixelShader(pShader); });
}

HRESULT CRecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    return m_Recorder.Play(m_Recorder.Record("GetPixelShader", {}),
                           [&] { return CDeviceFrontEnd::GetPixelShader(ppShader); });
}

HRESULT CRecordingDevice::SetVertexShaderConstantF(UINT startRegister, const float* pConstantData,
                                                   UINT vector4fCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetVertexShaderConstantF", {startRegister, vector4fCount});
    // Each register is four floats, so 3 registers add 12 floats or 48 bytes. The count is widened
    // before multiplying, so a huge one can't wrap to a small copy.
    AppendData(call, pConstantData, pConstantData ? size_t{vector4fCount} * 4 : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetVertexShaderConstantF(startRegister, pConstantData,
                                                         vector4fCount);
    });
}

// Four ints a register, 16 bytes, the same size as a float register. The method name in the record
// is what says how the bytes are to be read.
HRESULT CRecordingDevice::SetVertexShaderConstantI(UINT startRegister, const int* pConstantData,
                                                   UINT vector4iCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetVertexShaderConstantI", {startRegister, vector4iCount});
    AppendData(call, pConstantData, pConstantData ? size_t{vector4iCount} * 4 : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetVertexShaderConstantI(startRegister, pConstantData,
                                                         vector4iCount);
    });
}

HRESULT CRecordingDevice::SetVertexShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                   UINT boolCount)
{
    RecordedCall& call = m_Recorder.Record("SetVertexShaderConstantB", {startRegister, boolCount});
    // A boolean register is one BOOL of 4 bytes and not a group of four, so the count is used as
    // it is: 3 registers add 12 bytes.
    AppendData(call, pConstantData, pConstantData ? boolCount : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetVertexShaderConstantB(startRegister, pConstantData, boolCount);
    });
}

// Arguments and data have the same layout as for SetVertexShaderConstantF, so a reader tells the
// two shader stages apart by the call's name.
HRESULT CRecordingDevice::SetPixelShaderConstantF(UINT startRegister, const float* pConstantData,
                                                  UINT vector4fCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetPixelShaderConstantF", {startRegister, vector4fCount});
    AppendData(call, pConstantData, pConstantData ? size_t{vector4fCount} * 4 : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetPixelShaderConstantF(startRegister, pConstantData,
                                                        vector4fCount);
    });
}

HRESULT CRecordingDevice::SetPixelShaderConstantI(UINT startRegister, const int* pConstantData,
                                                  UINT vector4iCount)
{
    RecordedCall& call =
        m_Recorder.Record("SetPixelShaderConstantI", {startRegister, vector4iCount});
    // The pointer must cover four ints for every register asked for, as they are copied before the
    // front end checks the register range.
    AppendData(call, pConstantData, pConstantData ? size_t{vector4iCount} * 4 : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetPixelShaderConstantI(startRegister, pConstantData,
                                                        vector4iCount);
    });
}

HRESULT CRecordingDevice::SetPixelShaderConstantB(UINT startRegister, const BOOL* pConstantData,
                                                  UINT boolCount)
{
    RecordedCall& call = m_Recorder.Record("SetPixelShaderConstantB", {startRegister, boolCount});
    // As for vertex shaders, one BOOL a register; the raw values are kept, so a true stored as 2
    // stays 2 in the record.
    AppendData(call, pConstantData, pConstantData ? boolCount : 0);
    return m_Recorder.Play(call, [&] {
        return CDeviceFrontEnd::SetPixelShaderConstantB(startRegister, pConstantData, boolCount);
    });
}
