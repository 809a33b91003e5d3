/*
 * Carries out on OpenGL what the Direct3D 9 front end asks of its backend: it creates the objects,
 * copies and stretches images, and records which state has to be sent on again. The New... methods
 * build resources, and the device lists them without owning them so that it can detach them when
 * it goes. The On... methods send nothing themselves; they set dirty flags, raise generation
 * counters and stamps, or drop the current program. GL work needs this device's context current,
 * so methods that do it ask for the context first. Code that deletes GL objects must also reset
 * the record of what is bound.
 */
#include "Platform/Direct3D/Gl/GlDevice.h"

#include "Platform/Direct3D/DoubleSize.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Gl/GlVertexFormat.h"
#include "Platform/Direct3D/Shader/HighLevelShader.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <utility>

CGlDevice::CGlDevice(CGlDirect3D* pDirect3D, std::unique_ptr<CGlContext> pContext,
                     CGlWindowSystem* pWindowSystem, const D3DDEVICE_CREATION_PARAMETERS& creation,
                     const D3DPRESENT_PARAMETERS& parameters)
    : CDeviceFrontEnd(pDirect3D, creation, parameters), m_pDirect3D(pDirect3D),
      m_pContext(std::move(pContext)), m_pWindowSystem(pWindowSystem)
{
    // The context comes first, so that GL calls made during the two steps below land on this
    // device's own context.
    m_pContext->MakeCurrent();
    InitGl();
    StartDevice();
}

CGlDevice::~CGlDevice()
{
    // The device's own references go first, while the resource list and the GL context are still
    // there for objects that end with them. The context is then made current again for the GL
    // objects deleted below.
    ReleaseBindings();
    m_pAutoDepthStencil.Reset();
    m_pSwapChain.Reset();
    m_pContext->MakeCurrent();
    // Objects the caller still holds keep their memory but lose their GL objects now.
    for (CGlResource* pResource : std::vector<CGlResource*>(m_Resources))
        pResource->DetachFromDevice();
    // The loop above walks a copy because a resource may unregister itself while it detaches,
    // which would invalidate an iteration over the member list.
    m_Resources.clear();
    DeleteGl();
}

// The list holds plain pointers and takes no reference, so a resource has to be unregistered
// before its memory goes.
void CGlDevice::RegisterResource(CGlResource* pResource)
{
    m_Resources.push_back(pResource);
}

// Erasing something that is not listed does nothing, so objects the device took off the list
// earlier can pass through here again. Removing an additional swap chain moves the later ones down
// by one index.
void CGlDevice::UnregisterResource(CGlResource* pResource)
{
    std::erase(m_Resources, pResource);
    std::erase(m_AdditionalSwapChains, pResource);
}

// The method name is the Direct3D call under which a failure is reported. Callers return
// D3DERR_DRIVERINTERNALERROR themselves, the same code that is given to Fail here.
bool CGlDevice::UseContextFor(const char* method)
{
    if (MakeContextCurrent())
        return true;
    Fail(method, D3DERR_DRIVERINTERNALERROR, "the GL context is not usable");
    return false;
}

void CGlDevice::CreateImplicitObjects()
{
    MakeContextCurrent();
    // Adopt takes over the reference the new object starts with, so none is left over when the
    // pointer is reset. The true marks this as the implicit chain; NewSwapChain passes false.
    m_pSwapChain = ComPtr<CGlSwapChain>::Adopt(
        MakeComObject<CGlSwapChain>(this, m_Parameters, true, MakePresenter(m_Parameters)));
    m_pRenderTarget = m_pSwapChain->BackBuffer();
    m_pAutoDepthStencil.Reset();
    if (m_Parameters.EnableAutoDepthStencil) {
        // Sampled as the back buffer is, as Direct3D's automatic depth buffer is.
        CGlSurface* pDepth = CreateGlTargetSurface(
            this, {m_Parameters.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                   D3DPOOL_DEFAULT, m_Parameters.MultiSampleType, m_Parameters.MultiSampleQuality,
                   m_Parameters.BackBufferWidth, m_Parameters.BackBufferHeight});
        // The automatic depth buffer is the device's own, not a caller's resource.
        UnregisterResource(pDepth);
        m_pAutoDepthStencil = ComPtr<IDirect3DSurface9>::Adopt(pDepth);
    }
    // Without an automatic depth buffer this clears the binding, since the pointer was reset
    // above.
    m_pDepthStencil = m_pAutoDepthStencil;
    m_bTargetsDirty = true;
}

// The device window wins over the focus window. The result is null when there is no window system
// or neither window is given, and the swap chain is then built without a presenter.
std::unique_ptr<CGlWindowPresenter>
CGlDevice::MakePresenter(const D3DPRESENT_PARAMETERS& parameters)
{
    const HWND hWindow =
        parameters.hDeviceWindow ? parameters.hDeviceWindow : m_Creation.hFocusWindow;
    if (!m_pWindowSystem || !hWindow)
        return nullptr;
    return m_pWindowSystem->CreatePresenter(hWindow, *m_pContext, parameters.PresentationInterval);
}

// Treats every piece of state as changed. The counters are raised rather than cleared, so a value
// remembered from before no longer matches. All float registers of both shader kinds get the same
// new stamp.
void CGlDevice::MarkAllDirty()
{
    for (std::uint64_t& generation : m_Generations)
        ++generation;
    ++m_Stamp;
    std::fill(std::begin(m_VertexStampsF), std::end(m_VertexStampsF), m_Stamp);
    std::fill(std::begin(m_PixelStampsF), std::end(m_PixelStampsF), m_Stamp);
    m_bTargetsDirty = m_bViewportDirty = m_bRenderStatesDirty = m_bVertexInputDirty = true;
    m_bAppliedStatesValid = false;
    // One bit for each of sixteen texture stages and samplers.
    m_DirtyTextures = m_DirtySamplers = 0xFFFF;
    m_pCurrentProgram = nullptr;
}

// Needed after GL objects are deleted: GL unbinds a deleted object and may hand its name out
// again, so a new texture could look as if it were already bound. Sampler and render states do not
// depend on those names and stay as they are.
void CGlDevice::ForgetGlBindings()
{
    std::fill(std::begin(m_BoundTextures), std::end(m_BoundTextures), 0);
    std::fill(std::begin(m_BoundStreams), std::end(m_BoundStreams), BoundStream{});
    m_BoundElementBuffer = 0;
    m_pAppliedDeclaration = nullptr;
    m_DirtyTextures = 0xFFFF;
    m_bTargetsDirty = m_bVertexInputDirty = true;
}

// ---- What the front end asks of the backend -----------------------------------------------------

bool CGlDevice::IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    return m_pDirect3D->IsFormatSupported(usage, type, format);
}

UINT CGlDevice::MaxTextureSize() const
{
    return m_pDirect3D->MaxTextureSize();
}

bool CGlDevice::ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const
{
    return m_pDirect3D->ArePresentParametersSupported(parameters);
}

// Index 0 is the implicit chain and additional ones follow from 1, so index 2 is entry 1 of the
// list. An index past the end gives null.
IDirect3DSwapChain9* CGlDevice::SwapChainAt(UINT index)
{
    if (index == 0)
        return m_pSwapChain.Get();
    return index <= m_AdditionalSwapChains.size() ? m_AdditionalSwapChains[index - 1] : nullptr;
}

// Visits what is on the list, so the automatic depth buffer and device-owned declarations do not
// appear. The visitor must not create or release resources, since that would change the list
// during the walk.
void CGlDevice::VisitObjects(
    const std::function<void(D3DRESOURCETYPE type, D3DPOOL pool)>& visit) const
{
    for (const CGlResource* pResource : m_Resources)
        visit(pResource->ResourceType(), pResource->Pool());
}

HRESULT CGlDevice::NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** ppTexture)
{
    // The context is secured before the object is built, so any GL work of its construction has
    // somewhere to go; on failure the output pointer is not written.
    if (!UseContextFor("CreateTexture"))
        return D3DERR_DRIVERINTERNALERROR;
    *ppTexture = MakeComObject<CGlTexture>(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT CGlDevice::NewCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!UseContextFor("CreateCubeTexture"))
        return D3DERR_DRIVERINTERNALERROR;
    *ppCubeTexture = MakeComObject<CGlCubeTexture>(this, edgeLength, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT CGlDevice::NewVertexBuffer(const D3DVERTEXBUFFER_DESC& desc,
                                   IDirect3DVertexBuffer9** ppVertexBuffer)
{
    if (!UseContextFor("CreateVertexBuffer"))
        return D3DERR_DRIVERINTERNALERROR;
    *ppVertexBuffer = MakeComObject<CGlVertexBuffer>(this, desc);
    return D3D_OK;
}

HRESULT CGlDevice::NewIndexBuffer(const D3DINDEXBUFFER_DESC& desc,
                                  IDirect3DIndexBuffer9** ppIndexBuffer)
{
    if (!UseContextFor("CreateIndexBuffer"))
        return D3DERR_DRIVERINTERNALERROR;
    *ppIndexBuffer = MakeComObject<CGlIndexBuffer>(this, desc);
    return D3D_OK;
}

// Only depth surfaces get a GL image here. Others carry an empty GlImage, which is why Stretch
// turns them down. The sample check precedes any GL work, so a refused request creates nothing.
HRESULT CGlDevice::NewSurface(const D3DSURFACE_DESC& desc, IDirect3DSurface9** ppSurface)
{
    if (!(desc.Usage & D3DUSAGE_DEPTHSTENCIL)) {
        // Plain surfaces hold memory only: they are read back into and locked, never drawn.
        *ppSurface = MakeComObject<CGlSurface>(this, desc, GlImage{}, false, true, nullptr);
        return D3D_OK;
    }
    if (!m_pDirect3D->OffersMultiSample(desc.MultiSampleType, desc.MultiSampleQuality))
        return Fail("CreateDepthStencilSurface", D3DERR_INVALIDCALL,
                    "the multisample type or quality is not offered");
    if (!UseContextFor("CreateDepthStencilSurface"))
        return D3DERR_DRIVERINTERNALERROR;
    *ppSurface = CreateGlTargetSurface(this, desc);
    return D3D_OK;
}

bool CGlDevice::CanReadDeclaration(std::span<const D3DVERTEXELEMENT9> elements) const
{
    GlAttributeFormat format;
    // The last element is the D3DDECL_END marker, which is no attribute, so it is left out. The
    // span must therefore hold at least that marker; with nothing else in it the answer is true.
    // The format written by the lookup is not used.
    return std::all_of(elements.begin(), elements.end() - 1, [&](const D3DVERTEXELEMENT9& e) {
        return Platform::GetGlAttributeFormat(e.Type, &format);
    });
}

HRESULT CGlDevice::NewVertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements, bool bDeviceOwned,
                                        IDirect3DVertexDeclaration9** ppDecl)
{
    if (!UseContextFor(bDeviceOwned ? "SetFVF" : "CreateVertexDeclaration"))
        return D3DERR_DRIVERINTERNALERROR;
    auto* pDecl = MakeComObject<CGlVertexDeclaration>(this, std::move(elements));
    // A declaration made for SetFVF is the device's own, so it is taken off the list and
    // VisitObjects does not report it.
    if (bDeviceOwned)
        UnregisterResource(pDecl);
    *ppDecl = pDecl;
    return D3D_OK;
}

namespace {

// Source rows doubled and uploaded at a time by a stretch on the processor: at 1280 x 720 a band
// of the target is 320 kB where the whole target would be 3.7 MB.
constexpr std::size_t kStretchBandRows = 32;

// The translator reads every instruction of a shader: tokens it cannot decode fail here, at
// creation, rather than at the first draw.
bool DecodesAsShader(const std::vector<DWORD>& tokens, std::string& error)
{
    const std::span<const std::uint32_t> span(tokens.data(), tokens.size());
    // High-level shaders and plain token streams have separate decoders. In both cases the decoded
    // result is thrown away; only success and the error text count.
    if (Platform::Shader::IsHighLevelShader(span)) {
        Platform::Shader::HighLevelShader shader;
        return Platform::Shader::DecodeHighLevelShader(span, shader, error);
    }
    Platform::Shader::ShaderProgram program;
    return Platform::Shader::DecodeShader(span, program, error);
}

}  // namespace

HRESULT CGlDevice::NewVertexShader(std::vector<DWORD> tokens, IDirect3DVertexShader9** ppShader)
{
    // No context is asked for, unlike for textures and buffers: the tokens are checked on the
    // processor and then handed to the shader object.
    if (std::string error; !DecodesAsShader(tokens, error)) {
        const std::string reason = "the shader tokens are malformed (" + error + ")";
        return Fail("CreateVertexShader", D3DERR_INVALIDCALL, reason.c_str());
    }
    *ppShader = MakeComObject<CGlVertexShader>(this, std::move(tokens));
    return D3D_OK;
}

HRESULT CGlDevice::NewPixelShader(std::vector<DWORD> tokens, IDirect3DPixelShader9** ppShader)
{
    if (std::string error; !DecodesAsShader(tokens, error)) {
        const std::string reason = "the shader tokens are malformed (" + error + ")";
        return Fail("CreatePixelShader", D3DERR_INVALIDCALL, reason.c_str());
    }
    *ppShader = MakeComObject<CGlPixelShader>(this, std::move(tokens));
    return D3D_OK;
}

HRESULT CGlDevice::PresentFrame(const RECT* pSourceRect, const RECT* pDestRect,
                                HWND hDestWindowOverride, const RGNDATA* pDirtyRegion)
{
    // Presents the implicit swap chain with no flags; additional chains have a Present of their
    // own.
    return m_pSwapChain->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, 0);
}

HRESULT CGlDevice::CopyTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    // The destination must hold memory. The empty test comes first so that ReadImage gets a real
    // buffer, and the size passed along tells it how much room there is.
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    if (pDest->Bits().empty() ||
        !AsGlSurface(pRenderTarget)->ReadImage(pDest->Bits().data(), pDest->Bits().size()))
        return Fail("GetRenderTargetData", D3DERR_DRIVERINTERNALERROR, "the target has no image");
    return D3D_OK;
}

namespace {

LONG Width(const RECT& rect)
{
    return rect.right - rect.left;
}

LONG Height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

bool SameSize(const RECT& a, const RECT& b)
{
    return Width(a) == Width(b) && Height(a) == Height(b);
}

}  // namespace

// Takes up to three steps: resolve a multisampled source into a scratch image, stretch, and copy a
// staged result into a multisampled target. Plain images need only the middle one. The stretch
// itself runs on the processor when DoubleOnProcessor accepts it, and as a GL blit otherwise.
HRESULT CGlDevice::Stretch(IDirect3DSurface9* pSourceSurface, const RECT& source,
                           IDirect3DSurface9* pDestSurface, const RECT& dest,
                           D3DTEXTUREFILTERTYPE filter)
{
    CGlSurface* pSource = AsGlSurface(pSourceSurface);
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    // GL blits into images only: plain surfaces hold memory.
    if (!pSource->Image().Texture || !pDest->Image().Texture ||
        !(pDest->Desc().Usage & D3DUSAGE_RENDERTARGET) || !MakeContextCurrent())
        return Fail("StretchRect", D3DERR_INVALIDCALL, "the destination must be a render target");
    // A clear still held back for the source must reach its image before it is read. The
    // destination's clear is dropped only after the checks above, so a refused call loses nothing.
    SendPendingClear(pSource->Image());
    // A stretch over the whole destination writes every pixel a clear of it would have.
    if (pDest->IsWhole(dest))
        DropPendingClear(pDest->Image());
    else
        SendPendingClear(pDest->Image());
    const GLenum glFilter =
        filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR;
    // GL blits from or into a multisampled image only at the same size and format, and between
    // two only of the same count of samples: a multisampled source is resolved first where that
    // does not hold, and a stretch into a multisampled target is made at the target's rectangle
    // and format first.
    const D3DFORMAT sourceFormat = pSource->Desc().Format, destFormat = pDest->Desc().Format;
    GlImage from = pSource->Image();
    RECT fromRect = source;
    if (from.Samples > 0 &&
        (pDest->Image().Samples > 0 || !SameSize(source, dest) || sourceFormat != destFormat)) {
        // The resolved copy starts at the scratch image's origin: a source of {100, 50, 740, 410}
        // becomes {0, 0, 640, 360}, and the stretch reads from there.
        const RECT whole = {0, 0, Width(source), Height(source)};
        from = ScratchImage(kResolvedSource, whole.right, whole.bottom, sourceFormat);
        BlitImage(pSource->Image(), source, from, whole, GL_NEAREST);
        fromRect = whole;
    }
    GlImage to = pDest->Image();
    RECT toRect = dest;
    // Tested after the resolve, so it looks at what will be read. A 640 x 360 source for a 1280 x
    // 720 multisampled target is staged; one of equal size and format goes straight in.
    const bool bStaged =
        to.Samples > 0 && (!SameSize(fromRect, dest) || sourceFormat != destFormat);
    if (bStaged) {
        toRect = {0, 0, Width(dest), Height(dest)};
        // Its own scratch slot, because the resolved source may be read in the same blit that
        // writes this one.
        to = ScratchImage(kStagedStretch, toRect.right, toRect.bottom, destFormat);
    }
    // The processor path copies bytes without converting them, so it is tried only when the
    // formats agree. If it returns false it has written nothing and the blit does the work.
    if (sourceFormat != destFormat ||
        !DoubleOnProcessor(from, fromRect, to, toRect, sourceFormat, filter))
        BlitImage(from, fromRect, to, toRect, glFilter);
    // Size and format now match the target, as GL requires, so nearest filtering copies pixel for
    // pixel.
    if (bStaged)
        BlitImage(to, toRect, pDest->Image(), dest, GL_NEAREST);
    return D3D_OK;
}

void CGlDevice::BlitImage(const GlImage& source, const RECT& sourceRect, const GlImage& dest,
                          const RECT& destRect, GLenum filter)
{
    // The two framebuffers are kept for blits and get their images attached anew each time: the
    // first is read, the second is drawn into. The context must already be current.
    AttachImage(m_BlitFramebuffers[0], GL_COLOR_ATTACHMENT0, source);
    AttachImage(m_BlitFramebuffers[1], GL_COLOR_ATTACHMENT0, dest);
    // Both images keep Direct3D's row order, so the rectangles carry over unchanged. Samples
    // are resolved or repeated one for one, where a filter has nothing to blend.
    glBlitNamedFramebuffer(m_BlitFramebuffers[0], m_BlitFramebuffers[1], sourceRect.left,
                           sourceRect.top, sourceRect.right, sourceRect.bottom, destRect.left,
                           destRect.top, destRect.right, destRect.bottom, GL_COLOR_BUFFER_BIT,
                           source.Samples > 0 || dest.Samples > 0 ? GL_NEAREST : filter);
}

// Hands out a texture kept per use, at least as large as asked; callers work in its top-left
// corner and must not rely on its contents. A slot of 640 x 360 asked for 320 x 720 in the same
// format becomes 640 x 720, so alternating requests do not recreate it each time.
GlImage CGlDevice::ScratchImage(ScratchUse use, LONG width, LONG height, D3DFORMAT format)
{
    Scratch& scratch = m_Scratch[use];
    if (!scratch.Texture || width > scratch.Width || height > scratch.Height ||
        format != scratch.Format) {
        const GlFormat* pFormat = Platform::FindGlFormat(format);
        // Storage made by glTextureStorage2D cannot be resized, so growth means a new texture.
        // Deleting name 0 on the first use is ignored by GL, and the recorded bindings are
        // forgotten because the old name may come back.
        glDeleteTextures(1, &scratch.Texture);
        ForgetGlBindings();
        scratch = {0, std::max(width, scratch.Width), std::max(height, scratch.Height), format};
        glCreateTextures(GL_TEXTURE_2D, 1, &scratch.Texture);
        glTextureStorage2D(scratch.Texture, 1, pFormat ? pFormat->InternalFormat : GL_RGBA8,
                           static_cast<GLsizei>(scratch.Width),
                           static_cast<GLsizei>(scratch.Height));
    }
    return {scratch.Texture, GL_TEXTURE_2D, 0, 0, 0};
}

// Returns true when the stretch is done and false when the caller has to blit. It serves software
// rasterisers only, where GL would draw on the processor anyway.
bool CGlDevice::DoubleOnProcessor(const GlImage& source, const RECT& sourceRect,
                                  const GlImage& dest, const RECT& destRect, D3DFORMAT format,
                                  D3DTEXTUREFILTERTYPE filter)
{
    auto width = static_cast<std::size_t>(Width(sourceRect));
    auto height = static_cast<std::size_t>(Height(sourceRect));
    const auto destWidth = static_cast<std::size_t>(Width(destRect));
    const auto destHeight = static_cast<std::size_t>(Height(destRect));
    // 640 x 360 to 1280 x 720 is one doubling and 320 x 180 to 1280 x 720 is two. Both directions
    // must grow alike, so 640 x 360 to 1280 x 1440 gives 0 and is left to the blit.
    const int doublings = destWidth == 2 * width && destHeight == 2 * height   ? 1
                          : destWidth == 4 * width && destHeight == 4 * height ? 2
                                                                               : 0;
    const bool b32BitColour = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
    // All refusals come before the first GL call. An empty source needs its own test, since 0
    // equals 2 * 0 and would count as one doubling. The target test keeps multisampled textures
    // out, which cannot be read back this way.
    if (!m_bSoftwareRasterizer || filter != D3DTEXF_LINEAR || !b32BitColour ||
        source.Target != GL_TEXTURE_2D || dest.Target != GL_TEXTURE_2D || width == 0 ||
        height == 0 || doublings == 0)
        return false;
    // Read and written in the same layout: the bytes go through unchanged.
    m_StretchSource.resize(width * height);
    // Pixel store settings belong to the context and stay until changed; CopyFrontBuffer sets
    // another alignment, so they are set before each transfer.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureSubImage(source.Texture, source.Level, sourceRect.left, sourceRect.top, 0,
                         static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, GL_RGBA,
                         GL_UNSIGNED_BYTE, static_cast<GLsizei>(m_StretchSource.size() * 4),
                         m_StretchSource.data());
    // Four times the size is twice doubled: the first doubling's picture is the last one's
    // source.
    if (doublings == 2) {
        m_StretchDouble.resize(4 * width * height);
        Platform::DoubleSizeLinear(m_StretchSource.data(), width, height, width,
                                   m_StretchDouble.data(), 2 * width);
        // Swapping makes the doubled picture the new source without a copy, and both buffers keep
        // their memory for the next stretch. Width and height must follow, as the loop below
        // counts rows of the new source.
        std::swap(m_StretchSource, m_StretchDouble);
        width *= 2;
        height *= 2;
    }
    // The last doubling goes to the texture a band at a time: the whole picture at the target's
    // size is never held here.
    m_StretchBand.resize(2 * width * 2 * std::min(height, kStretchBandRows));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A source of 360 rows takes twelve passes. The last starts at row 352 with 8 rows left and
    // writes 16 target rows from 704 below the top of the rectangle.
    for (std::size_t row = 0; row < height; row += kStretchBandRows) {
        const std::size_t rows = std::min(kStretchBandRows, height - row);
        // Gets the whole source along with the range of rows, so that rows beyond a band's edge
        // are within reach of the filter.
        Platform::DoubleSizeLinearRows(m_StretchSource.data(), width, height, width, row, rows,
                                       m_StretchBand.data(), 2 * width);
        glTextureSubImage2D(dest.Texture, dest.Level, destRect.left,
                            destRect.top + static_cast<GLint>(2 * row),
                            static_cast<GLsizei>(2 * width), static_cast<GLsizei>(2 * rows),
                            GL_RGBA, GL_UNSIGNED_BYTE, m_StretchBand.data());
    }
    return true;
}

// ---- Changes to send on ------------------------------------------------------------------------

void CGlDevice::OnRenderStateChanged(D3DRENDERSTATETYPE)
{
    // Which state changed is not looked at: any of them may affect the applied states, the fixed
    // constants or the choice of program, so all three are renewed.
    m_bRenderStatesDirty = true;
    ++m_Generations[kFixedBank];
    m_pCurrentProgram = nullptr;
}

void CGlDevice::OnTextureStageStateChanged(DWORD)
{
    ++m_Generations[kFixedBank];
    m_pCurrentProgram = nullptr;
}

void CGlDevice::OnSamplerStateChanged(DWORD sampler)
{
    // One bit per sampler, so changing sampler 3 sets 0x8 and leaves the other bits as they were.
    m_DirtySamplers |= 1u << sampler;
}

void CGlDevice::OnTransformChanged(D3DTRANSFORMSTATETYPE state)
{
    // World matrices that take part in blending have a bank of their own, so changing them does
    // not renew the other fixed-function constants. View, projection and texture transforms go on
    // to the shared bank below.
    if (state >= D3DTS_WORLDMATRIX(0) &&
        state < D3DTS_WORLDMATRIX(Platform::FixedFunction::kMaxBlendMatrices)) {
        ++m_Generations[kWorldBank];
        return;
    }
    ++m_Generations[kFixedFunctionBank];
    if (state == D3DTS_PROJECTION)
        m_pCurrentProgram = nullptr;  // table fog measures depth or eye distance by it
}

void CGlDevice::OnViewportChanged()
{
    // Counts twice: as GL state to apply and as a change to the constants in the fixed bank.
    m_bViewportDirty = true;
    ++m_Generations[kFixedBank];
}

void CGlDevice::OnMaterialChanged()
{
    ++m_Generations[kFixedFunctionBank];
}

void CGlDevice::OnLightChanged(bool bProgramChanges)
{
    ++m_Generations[kFixedFunctionBank];
    // Most light values are constants only; the caller says when a change also calls for a
    // different program.
    if (bProgramChanges)
        m_pCurrentProgram = nullptr;
}

void CGlDevice::OnClipPlaneChanged()
{
    ++m_Generations[kFixedBank];
}

void CGlDevice::OnTextureChanged(DWORD stage, IDirect3DBaseTexture9* pPrevious)
{
    // Programs depend on the kind of texture a stage samples, not on which one it is.
    auto kind = [](IDirect3DBaseTexture9* p) { return p ? AsGlTexture(p)->GlTarget() : GLenum{0}; };
    // The stage must already hold the new texture when this is called. No texture counts as kind
    // 0, so binding to an empty stage or clearing one drops the program, while swapping one 2D
    // texture for another keeps it.
    if (kind(pPrevious) != kind(m_Textures[stage].Get()))
        m_pCurrentProgram = nullptr;
    m_DirtyTextures |= 1u << stage;
}

void CGlDevice::OnVertexInputChanged(bool bProgramChanges)
{
    m_bVertexInputDirty = true;
    if (bProgramChanges)
        m_pCurrentProgram = nullptr;
}

void CGlDevice::OnShaderChanged()
{
    m_pCurrentProgram = nullptr;
}

void CGlDevice::OnShaderConstantsFChanged(bool bPixel, UINT start, UINT count)
{
    // The stamp is raised once and given to the whole range: start 4 and count 3 mark registers 4,
    // 5 and 6 with the same number. Vertex and pixel registers draw on one counter. The range must
    // lie within the register arrays.
    std::fill_n((bPixel ? m_PixelStampsF : m_VertexStampsF) + start, count, ++m_Stamp);
}

void CGlDevice::OnShaderConstantsIBChanged(bool bPixel)
{
    // Integer and boolean constants are tracked as a whole bank per shader kind, without a stamp
    // for each register as the float ones have.
    ++m_Generations[bPixel ? kPixelBank : kVertexBank];
}

void CGlDevice::OnTargetsChanged(bool bViewportToo)
{
    m_bTargetsDirty = true;
    if (bViewportToo)
        OnViewportChanged();
}

void CGlDevice::OnBindingsReleased()
{
    // Marks targets, vertex input and textures for renewal, but keeps the record of GL bindings,
    // since no GL object is deleted here.
    m_bTargetsDirty = m_bVertexInputDirty = true;
    m_DirtyTextures = 0xFFFF;
    m_pCurrentProgram = nullptr;
}

void CGlDevice::OnStatesReset()
{
    MarkAllDirty();
}

// ---- What only this backend answers -------------------------------------------------------------

UINT CGlDevice::GetAvailableTextureMem()
{
    // Without a usable context the fixed estimate is returned, since this method has no error code
    // to give back.
    return MakeContextCurrent() ? Platform::GlVideoMemoryBytes() : Platform::kGlVideoMemoryEstimate;
}

HRESULT CGlDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    return m_pDirect3D->GetDeviceCaps(m_Creation.AdapterOrdinal, m_Creation.DeviceType, pCaps);
}

HRESULT CGlDevice::NewSwapChain(const D3DPRESENT_PARAMETERS& parameters,
                                IDirect3DSwapChain9** ppSwapChain)
{
    auto* pChain = MakeComObject<CGlSwapChain>(this, parameters, false, MakePresenter(parameters));
    // Kept without a reference, so the list does not hold the chain alive; UnregisterResource
    // takes it out again. Its place in the list plus one is the index that SwapChainAt knows it
    // by.
    m_AdditionalSwapChains.push_back(pChain);
    *ppSwapChain = pChain;
    return D3D_OK;
}

HRESULT CGlDevice::CopyFrontBuffer(IDirect3DSwapChain9* pChain, IDirect3DSurface9* pDestSurface)
{
    CGlSurface* pDest = AsGlSurface(pDestSurface);
    CGlSurface* pFront = static_cast<CGlSwapChain*>(pChain)->FrontBuffer();
    if (!UseContextFor("GetFrontBufferData"))
        return D3DERR_DRIVERINTERNALERROR;
    // BGRA bytes are the order in which A8R8G8B8 lies in memory, so the front buffer arrives in
    // the destination's layout. The destination must be large enough for the whole image, because
    // GL refuses the read when the given size is too small.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTextureImage(pFront->Image().Texture, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(pDest->Bits().size()), pDest->Bits().data());
    // Without an alpha channel in the front buffer the fourth byte means nothing, so bytes 3, 7,
    // 11 and so on are set to opaque.
    if (pFront->Desc().Format != D3DFMT_A8R8G8B8)
        for (size_t i = 3; i < pDest->Bits().size(); i += 4)
            pDest->Bits()[i] = 0xFF;
    return D3D_OK;
}

namespace Platform {

CGlDevice* AsGlDevice(IDirect3DDevice9* pDevice)
{
    // Gives null for a device of another backend, and for a null pointer, so callers can use it as
    // a test.
    return dynamic_cast<CGlDevice*>(pDevice);
}

}  // namespace Platform
