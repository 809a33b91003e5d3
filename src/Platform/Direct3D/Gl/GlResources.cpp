#include "Platform/Direct3D/Gl/GlResources.h"

#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Gl/GlVertexFormat.h"
#include "Platform/Direct3D/MultiSample.h"
#include "Platform/Direct3D/Shader/GlslTranslator.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

// ---- CGlResource --------------------------------------------------------------------------------

CGlResource::CGlResource(CGlDevice* pDevice, D3DRESOURCETYPE type, D3DPOOL pool, bool bRegistered)
    : m_pDevice(pDevice), m_Type(type), m_Pool(pool), m_bRegistered(bRegistered)
{
    if (m_bRegistered && m_pDevice)
        m_pDevice->RegisterResource(this);
}

CGlResource::~CGlResource()
{
    if (m_bRegistered && m_pDevice)
        m_pDevice->UnregisterResource(this);
}

void CGlResource::DetachFromDevice()
{
    DeleteGlObjects();
    m_pDevice = nullptr;
}

HRESULT CGlResource::GetDeviceImpl(IDirect3DDevice9** ppDevice)
{
    if (!ppDevice || !m_pDevice)
        return D3DERR_INVALIDCALL;
    m_pDevice->AddRef();
    *ppDevice = m_pDevice;
    return D3D_OK;
}

bool CGlResource::UseContext()
{
    return m_pDevice && m_pDevice->MakeContextCurrent();
}

// ---- CGlSurface ---------------------------------------------------------------------------------

namespace {

// Whether GL gives back the bytes it was given for the format: not for signed ones, whose
// lowest value has two encodings.
bool ReadsBackExactly(D3DFORMAT format)
{
    const GlFormat* pFormat = Platform::FindGlFormat(format);
    return pFormat && pFormat->PixelType != GL_BYTE && pFormat->PixelType != GL_SHORT;
}

}  // namespace

CGlSurface::CGlSurface(CGlDevice* pDevice, const D3DSURFACE_DESC& desc, const GlImage& image,
                       bool bOwnsImage, bool bLockable, IUnknown* pContainer)
    : CGlResource(pDevice, D3DRTYPE_SURFACE, desc.Pool, pContainer == nullptr), m_Desc(desc),
      m_Image(image), m_bOwnsImage(bOwnsImage),
      m_Pitch(Platform::GetSurfacePitch(desc.Format, desc.Width)), m_bLockable(bLockable),
      m_bKeepsBits(bLockable && (!image.Texture || (desc.Usage & D3DUSAGE_DYNAMIC) ||
                                 !ReadsBackExactly(desc.Format))),
      m_pContainer(pContainer)
{
    if (m_bKeepsBits)
        m_Bits.assign(Platform::GetSurfaceByteSize(desc.Format, desc.Width, desc.Height), 0);
}

CGlSurface::~CGlSurface()
{
    if (UseContext())
        DeleteGlObjects();
}

void CGlSurface::DeleteGlObjects()
{
    if (m_bOwnsImage && m_Image.Texture) {
        m_pDevice->ForgetTexture(m_Image.Texture);
        glDeleteTextures(1, &m_Image.Texture);
    }
    m_Image.Texture = 0;
}

ULONG CGlSurface::AddRef()
{
    return m_pContainer ? m_pContainer->AddRef() : CComObject::AddRef();
}

ULONG CGlSurface::Release()
{
    return m_pContainer ? m_pContainer->Release() : CComObject::Release();
}

HRESULT CGlSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    return CopyDesc("IDirect3DSurface9::GetDesc", pDesc, m_Desc);
}

HRESULT CGlSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags)
{
    return Lock("IDirect3DSurface9::LockRect", pLockedRect, pRect, flags);
}

HRESULT CGlSurface::UnlockRect()
{
    return Unlock("IDirect3DSurface9::UnlockRect");
}

HRESULT CGlSurface::Lock(const char* method, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                         DWORD flags)
{
    RECT rect;
    if (HRESULT hr = CheckLock(method, pLockedRect, m_bLockable, m_bLocked, m_Desc, pRect, &rect);
        FAILED(hr))
        return hr;
    if (m_Bits.empty() && !LoadBits())
        return Refuse(method, D3DERR_INVALIDCALL, "the surface's image cannot be read back");
    const size_t offset = Platform::GetLockedRectOffset(m_Desc.Format, m_Pitch, rect);
    pLockedRect->Pitch = static_cast<INT>(m_Pitch);
    pLockedRect->pBits = m_Bits.data() + offset;
    m_bLocked = true;
    m_bReadOnlyLock = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT CGlSurface::Unlock(const char* method)
{
    if (HRESULT hr = CheckUnlock(method, m_bLocked); FAILED(hr))
        return hr;
    m_bLocked = false;
    if (!m_bReadOnlyLock) {
        Upload();
        m_bWritten = true;
    }
    if (!m_bKeepsBits)
        std::vector<BYTE>().swap(m_Bits);
    return D3D_OK;
}

bool CGlSurface::LoadBits()
{
    m_Bits.assign(Platform::GetSurfaceByteSize(m_Desc.Format, m_Desc.Width, m_Desc.Height), 0);
    if (!m_bWritten)
        return true;
    if (!ReadImage(m_Bits.data(), m_Bits.size())) {
        std::vector<BYTE>().swap(m_Bits);
        return false;
    }
    // Read back a second time: one that is locked often keeps its bytes from now on. One read
    // back once (an image looked at after loading) leaves them to GL again at its unlock.
    m_bKeepsBits = m_bReadBack;
    m_bReadBack = true;
    return true;
}

void CGlSurface::Upload()
{
    const GlFormat* pFormat = Platform::FindGlFormat(m_Desc.Format);
    if (!m_Image.Texture || !pFormat || m_Bits.empty() || !UseContext())
        return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const auto width = static_cast<GLsizei>(m_Desc.Width);
    const auto height = static_cast<GLsizei>(m_Desc.Height);
    const auto bytes = static_cast<GLsizei>(m_Bits.size());
    if (m_Image.Target == GL_TEXTURE_CUBE_MAP) {
        if (pFormat->PixelFormat == 0)
            glCompressedTextureSubImage3D(m_Image.Texture, m_Image.Level, 0, 0, m_Image.Face, width,
                                          height, 1, pFormat->InternalFormat, bytes, m_Bits.data());
        else
            glTextureSubImage3D(m_Image.Texture, m_Image.Level, 0, 0, m_Image.Face, width, height,
                                1, pFormat->PixelFormat, pFormat->PixelType, m_Bits.data());
    } else if (pFormat->PixelFormat == 0) {
        glCompressedTextureSubImage2D(m_Image.Texture, m_Image.Level, 0, 0, width, height,
                                      pFormat->InternalFormat, bytes, m_Bits.data());
    } else {
        glTextureSubImage2D(m_Image.Texture, m_Image.Level, 0, 0, width, height,
                            pFormat->PixelFormat, pFormat->PixelType, m_Bits.data());
    }
}

bool CGlSurface::ExchangeImage(CGlSurface& other)
{
    const auto tradable = [](const CGlSurface& surface) {
        return surface.m_bOwnsImage && !surface.m_bLockable && surface.m_Image.Texture;
    };
    if (!tradable(*this) || !tradable(other) || m_Desc.Width != other.m_Desc.Width ||
        m_Desc.Height != other.m_Desc.Height || m_Desc.Format != other.m_Desc.Format ||
        m_Image.Samples != other.m_Image.Samples)
        return false;
    std::swap(m_Image, other.m_Image);
    return true;
}

bool CGlSurface::ReadImage(void* pDest, size_t bytes)
{
    const GlFormat* pFormat = Platform::FindGlFormat(m_Desc.Format);
    if (!m_Image.Texture || !pFormat || !UseContext())
        return false;
    m_pDevice->SendPendingClear(m_Image);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    const auto width = static_cast<GLsizei>(m_Desc.Width);
    const auto height = static_cast<GLsizei>(m_Desc.Height);
    if (pFormat->PixelFormat == 0)
        glGetCompressedTextureSubImage(m_Image.Texture, m_Image.Level, 0, 0, m_Image.Face, width,
                                       height, 1, static_cast<GLsizei>(bytes), pDest);
    else
        glGetTextureSubImage(m_Image.Texture, m_Image.Level, 0, 0, m_Image.Face, width, height, 1,
                             pFormat->PixelFormat, pFormat->PixelType, static_cast<GLsizei>(bytes),
                             pDest);
    return true;
}

CGlSurface* AsGlSurface(IDirect3DSurface9* pSurface)
{
    return dynamic_cast<CGlSurface*>(pSurface);
}

// ---- CGlSurfaceSet ------------------------------------------------------------------------------

CGlSurfaceSet::~CGlSurfaceSet()
{
    if (m_Texture && m_pDevice && m_pDevice->MakeContextCurrent()) {
        m_pDevice->ForgetTexture(m_Texture);
        glDeleteTextures(1, &m_Texture);
    }
    for (CGlSurface* pSurface : m_Surfaces)
        pSurface->ReleaseFromContainer();
}

void CGlSurfaceSet::DetachFromDevice()
{
    if (m_Texture)
        glDeleteTextures(1, &m_Texture);
    m_Texture = 0;
    for (CGlSurface* pSurface : m_Surfaces)
        pSurface->DetachFromDevice();
    m_pDevice = nullptr;
}

void CGlSurfaceSet::Create(CGlDevice* pDevice, IUnknown* pContainer, GLenum target, UINT width,
                           UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    m_pDevice = pDevice;
    m_Target = target;
    m_Faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    m_Levels = levels;
    m_bAutoMips = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // System-memory and scratch textures are never drawn: they hold memory only.
    const bool bDrawable = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
    const bool bLockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
    const GlFormat* pFormat = Platform::FindGlFormat(format);
    // A texture that makes its own mips shows one level but holds the full chain in GL.
    const UINT glLevels = m_bAutoMips ? Platform::FullChainLevels(width, height) : levels;
    if (bDrawable && pFormat && pDevice->MakeContextCurrent()) {
        glCreateTextures(target, 1, &m_Texture);
        glTextureStorage2D(m_Texture, static_cast<GLsizei>(glLevels), pFormat->InternalFormat,
                           static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glTextureParameteriv(m_Texture, GL_TEXTURE_SWIZZLE_RGBA, pFormat->Swizzle);
        glTextureParameteri(m_Texture, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(glLevels - 1));
    }
    for (UINT face = 0; face < m_Faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            D3DSURFACE_DESC desc = {};
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = std::max(1u, width >> level);
            desc.Height = std::max(1u, height >> level);
            GlImage image{m_Texture, target, static_cast<GLint>(level), static_cast<GLint>(face)};
            m_Surfaces.push_back(
                new CGlSurface(pDevice, desc, image, false, bLockable, pContainer));
        }
    }
}

CGlSurface* CGlSurfaceSet::Find(UINT face, UINT level) const
{
    if (face >= m_Faces || level >= m_Levels)
        return nullptr;
    return m_Surfaces[face * m_Levels + level];
}

void CGlSurfaceSet::GenerateMips()
{
    if (m_bAutoMips && m_Texture)
        glGenerateTextureMipmap(m_Texture);
}

// ---- Textures -----------------------------------------------------------------------------------

CGlTexture::CGlTexture(CGlDevice* pDevice, UINT width, UINT height, UINT levels, DWORD usage,
                       D3DFORMAT format, D3DPOOL pool)
    : CGlResource(pDevice, D3DRTYPE_TEXTURE, pool, true)
{
    m_Surfaces.Create(pDevice, this, GL_TEXTURE_2D, width, height, levels, usage, format, pool);
}

HRESULT CGlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::GetLevelDesc";
    CGlSurface* pSurface = m_Surfaces.Find(0, level);
    if (!pSurface)
        return Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchLevel);
    return CopyDesc(kMethod, pDesc, pSurface->Desc());
}

HRESULT CGlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel)
{
    return HandOut("IDirect3DTexture9::GetSurfaceLevel", m_Surfaces.Find(0, level), ppSurfaceLevel,
                   kNoSuchLevel);
}

HRESULT CGlTexture::LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                             DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::LockRect";
    CGlSurface* pSurface = m_Surfaces.Find(0, level);
    return pSurface ? pSurface->Lock(kMethod, pLockedRect, pRect, flags)
                    : Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchLevel);
}

HRESULT CGlTexture::UnlockRect(UINT level)
{
    static constexpr const char* kMethod = "IDirect3DTexture9::UnlockRect";
    CGlSurface* pSurface = m_Surfaces.Find(0, level);
    if (!pSurface)
        return Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchLevel);
    const HRESULT hr = pSurface->Unlock(kMethod);
    if (SUCCEEDED(hr) && level == 0 && UseContext())
        m_Surfaces.GenerateMips();
    return hr;
}

CGlCubeTexture::CGlCubeTexture(CGlDevice* pDevice, UINT edgeLength, UINT levels, DWORD usage,
                               D3DFORMAT format, D3DPOOL pool)
    : CGlResource(pDevice, D3DRTYPE_CUBETEXTURE, pool, true)
{
    m_Surfaces.Create(pDevice, this, GL_TEXTURE_CUBE_MAP, edgeLength, edgeLength, levels, usage,
                      format, pool);
}

HRESULT CGlCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::GetLevelDesc";
    CGlSurface* pSurface = m_Surfaces.Find(0, level);
    if (!pSurface)
        return Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchLevel);
    return CopyDesc(kMethod, pDesc, pSurface->Desc());
}

HRESULT CGlCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                          IDirect3DSurface9** ppCubeMapSurface)
{
    return HandOut("IDirect3DCubeTexture9::GetCubeMapSurface", m_Surfaces.Find(face, level),
                   ppCubeMapSurface, kNoSuchFaceOrLevel);
}

HRESULT CGlCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect,
                                 const RECT* pRect, DWORD flags)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::LockRect";
    CGlSurface* pSurface = m_Surfaces.Find(face, level);
    return pSurface ? pSurface->Lock(kMethod, pLockedRect, pRect, flags)
                    : Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchFaceOrLevel);
}

HRESULT CGlCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    static constexpr const char* kMethod = "IDirect3DCubeTexture9::UnlockRect";
    CGlSurface* pSurface = m_Surfaces.Find(face, level);
    if (!pSurface)
        return Refuse(kMethod, D3DERR_INVALIDCALL, kNoSuchFaceOrLevel);
    const HRESULT hr = pSurface->Unlock(kMethod);
    if (SUCCEEDED(hr) && level == 0 && UseContext())
        m_Surfaces.GenerateMips();
    return hr;
}

CGlTextureBinding* AsGlTexture(IDirect3DBaseTexture9* pTexture)
{
    return dynamic_cast<CGlTextureBinding*>(pTexture);
}

// ---- Buffers ------------------------------------------------------------------------------------

template <class Interface, class Desc>
CGlBuffer<Interface, Desc>::CGlBuffer(CGlDevice* pDevice, const Desc& desc)
    : CGlResource(pDevice, desc.Type, desc.Pool, true), m_Desc(desc)
{
    if (UseContext()) {
        glCreateBuffers(1, &m_Buffer);
        glNamedBufferData(m_Buffer, desc.Size, nullptr,
                          (desc.Usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    }
    // A write-only buffer is written through a mapping (MapForWriting): it never needs a copy.
    m_bKeepsBytes =
        !m_Buffer || ((desc.Usage & D3DUSAGE_DYNAMIC) && !(desc.Usage & D3DUSAGE_WRITEONLY));
    if (m_bKeepsBytes)
        m_Bytes.assign(desc.Size, 0);
}

template <class Interface, class Desc>
CGlBuffer<Interface, Desc>::~CGlBuffer()
{
    if (UseContext())
        DeleteGlObjects();
}

template <class Interface, class Desc>
void CGlBuffer<Interface, Desc>::DeleteGlObjects()
{
    if (m_Buffer) {
        m_pDevice->ForgetGlBindings();
        glDeleteBuffers(1, &m_Buffer);  // unmaps a mapped one
    }
    m_Buffer = 0;
    m_pMapped = nullptr;
}

template <class Interface, class Desc>
HRESULT CGlBuffer<Interface, Desc>::Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData,
                                         DWORD flags)
{
    const char* method =
        InterfaceMethod<Interface>("IDirect3DVertexBuffer9::Lock", "IDirect3DIndexBuffer9::Lock");
    UINT size = 0;
    if (HRESULT hr =
            CheckBufferLock(method, ppbData, offsetToLock, sizeToLock, m_Desc.Size, flags, &size);
        FAILED(hr))
        return hr;
    if (m_pMapped) {
        // Locked again while mapped: only within the mapped range.
        if (offsetToLock < m_MappedBegin || offsetToLock + size > m_MappedEnd)
            return Refuse(method, D3DERR_INVALIDCALL,
                          "a second lock outside the first one's range");
        *ppbData = m_pMapped + (offsetToLock - m_MappedBegin);
        ++m_LockCount;
        return D3D_OK;
    }
    if (m_LockCount == 0 && MapForWriting(offsetToLock, size, flags)) {
        *ppbData = m_pMapped;
        m_LockCount = 1;
        return D3D_OK;
    }
    if (m_Bytes.size() != m_Desc.Size && !LoadBytes(flags))
        return Refuse(method, D3DERR_INVALIDCALL, "the buffer's contents cannot be read back");
    if (m_LockCount == 0 && m_DirtyBegin == m_DirtyEnd) {
        m_DirtyBegin = offsetToLock;
        m_DirtyEnd = offsetToLock;
        m_LockFlags = flags;
    }
    if (!(flags & D3DLOCK_READONLY)) {
        if (m_DirtyBegin == m_DirtyEnd)
            m_DirtyBegin = offsetToLock;
        m_DirtyBegin = std::min(m_DirtyBegin, offsetToLock);
        m_DirtyEnd = std::max(m_DirtyEnd, offsetToLock + size);
    }
    *ppbData = m_Bytes.data() + offsetToLock;
    ++m_LockCount;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT CGlBuffer<Interface, Desc>::Unlock()
{
    const char* method = InterfaceMethod<Interface>("IDirect3DVertexBuffer9::Unlock",
                                                    "IDirect3DIndexBuffer9::Unlock");
    if (HRESULT hr = CheckBufferUnlock(method, m_LockCount); FAILED(hr))
        return hr;
    if (--m_LockCount > 0)
        return D3D_OK;
    if (m_pMapped) {
        if (UseContext())
            glUnmapNamedBuffer(m_Buffer);
        m_pMapped = nullptr;
        m_bWritten = true;
        return D3D_OK;
    }
    if (m_DirtyBegin != m_DirtyEnd)
        Upload();
    if (!m_bKeepsBytes)
        std::vector<BYTE>().swap(m_Bytes);
    return D3D_OK;
}

template <class Interface, class Desc>
void CGlBuffer<Interface, Desc>::Upload()
{
    if (m_Buffer && UseContext()) {
        const GLsizeiptr length = m_DirtyEnd - m_DirtyBegin;
        if (void* pMapped =
                glMapNamedBufferRange(m_Buffer, m_DirtyBegin, length, WriteAccess(m_LockFlags))) {
            std::memcpy(pMapped, m_Bytes.data() + m_DirtyBegin, static_cast<size_t>(length));
            glUnmapNamedBuffer(m_Buffer);
        }
    }
    m_DirtyBegin = m_DirtyEnd = 0;
    m_bWritten = true;
}

template <class Interface, class Desc>
GLbitfield CGlBuffer<Interface, Desc>::WriteAccess(DWORD flags)
{
    // DISCARD: the old storage may still be drawn from, so GL gets new storage (orphaning);
    // NOOVERWRITE: the caller promises not to touch data in flight, so no wait.
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (flags & D3DLOCK_DISCARD)
        access |= GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (flags & D3DLOCK_NOOVERWRITE)
        access |= GL_MAP_UNSYNCHRONIZED_BIT;
    else
        access |= GL_MAP_INVALIDATE_RANGE_BIT;
    return access;
}

template <class Interface, class Desc>
bool CGlBuffer<Interface, Desc>::MapForWriting(UINT offset, UINT size, DWORD flags)
{
    if (!(m_Desc.Usage & D3DUSAGE_WRITEONLY) || (flags & D3DLOCK_READONLY) || size == 0 ||
        !m_Buffer || !UseContext())
        return false;
    m_pMapped =
        static_cast<BYTE*>(glMapNamedBufferRange(m_Buffer, offset, size, WriteAccess(flags)));
    m_MappedBegin = offset;
    m_MappedEnd = offset + size;
    return m_pMapped != nullptr;
}

template <class Interface, class Desc>
bool CGlBuffer<Interface, Desc>::LoadBytes(DWORD flags)
{
    m_Bytes.assign(m_Desc.Size, 0);
    // Only the locked ranges go to GL: the rest need not be read when the caller may not read
    // (a write-only buffer) or throws the contents away.
    if (!m_bWritten || (m_Desc.Usage & D3DUSAGE_WRITEONLY) || (flags & D3DLOCK_DISCARD))
        return true;
    if (!m_Buffer || !UseContext()) {
        std::vector<BYTE>().swap(m_Bytes);
        return false;
    }
    glGetNamedBufferSubData(m_Buffer, 0, m_Desc.Size, m_Bytes.data());
    // Locked again once written: one that is locked often keeps its bytes from now on.
    m_bKeepsBytes = true;
    return true;
}

template <class Interface, class Desc>
HRESULT CGlBuffer<Interface, Desc>::GetDesc(Desc* pDesc)
{
    return CopyDesc(InterfaceMethod<Interface>("IDirect3DVertexBuffer9::GetDesc",
                                               "IDirect3DIndexBuffer9::GetDesc"),
                    pDesc, m_Desc);
}

template class CGlBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class CGlBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// ---- Declarations and shaders -------------------------------------------------------------------

CGlVertexDeclaration::CGlVertexDeclaration(CGlDevice* pDevice,
                                           std::vector<D3DVERTEXELEMENT9> elements)
    : CGlResource(pDevice, kGlNotAResource, D3DPOOL_MANAGED, true), m_Elements(std::move(elements))
{
    for (const D3DVERTEXELEMENT9& element : m_Elements) {
        if (element.Stream == 0xFF)
            break;
        // A pre-transformed position feeds the position input, where generated stages read it.
        const BYTE usage =
            element.Usage == D3DDECLUSAGE_POSITIONT ? BYTE{D3DDECLUSAGE_POSITION} : element.Usage;
        const Platform::Shader::Semantic semantic{static_cast<Platform::Shader::DeclUsage>(usage),
                                                  element.UsageIndex};
        const int location = Platform::Shader::VertexInputLocation(semantic);
        GlAttributeFormat format;
        if (location < 0 || !Platform::GetGlAttributeFormat(element.Type, &format))
            continue;
        m_Attributes.push_back({static_cast<GLuint>(location), element.Stream, element.Offset,
                                format.Size, format.Type, format.bNormalized});
        m_StreamMask = static_cast<std::uint16_t>(m_StreamMask | (1u << element.Stream));
    }
}

CGlVertexDeclaration::~CGlVertexDeclaration()
{
    // The device compares declarations by address; a new one may come to live at this one's.
    if (m_pDevice)
        m_pDevice->ForgetGlBindings();
}

HRESULT CGlVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    return CopyDeclaration(m_Elements, pElement, pNumElements);
}

namespace {
std::atomic<std::uint64_t> g_NextShaderSerial{1};
}

template <class Interface>
CGlShader<Interface>::CGlShader(CGlDevice* pDevice, std::vector<DWORD> tokens)
    : CGlResource(pDevice, kGlNotAResource, D3DPOOL_MANAGED, true), m_Tokens(std::move(tokens)),
      m_Serial(g_NextShaderSerial++)
{
}

template <class Interface>
CGlShader<Interface>::~CGlShader()
{
    if (m_pDevice)
        m_pDevice->ForgetShader(m_Serial);
}

template <class Interface>
HRESULT CGlShader<Interface>::GetFunction(void* pData, UINT* pSizeOfData)
{
    return CopyFunction(InterfaceMethod<Interface>("IDirect3DVertexShader9::GetFunction",
                                                   "IDirect3DPixelShader9::GetFunction"),
                        m_Tokens, pData, pSizeOfData);
}

template class CGlShader<IDirect3DVertexShader9>;
template class CGlShader<IDirect3DPixelShader9>;

// ---- CGlSwapChain -------------------------------------------------------------------------------

namespace {

CGlSurface* MakeTargetSurface(CGlDevice* pDevice, const D3DSURFACE_DESC& desc, IUnknown* pContainer)
{
    GlImage image;
    const GlFormat* pFormat = Platform::FindGlFormat(desc.Format);
    if (pFormat && pDevice->MakeContextCurrent()) {
        const auto width = static_cast<GLsizei>(desc.Width);
        const auto height = static_cast<GLsizei>(desc.Height);
        image.Samples = static_cast<GLsizei>(
            Platform::MultiSampleCount(desc.MultiSampleType, desc.MultiSampleQuality));
        if (image.Samples > 0) {
            // Drawn into and resolved, never sampled: no swizzle to set.
            image.Target = GL_TEXTURE_2D_MULTISAMPLE;
            glCreateTextures(image.Target, 1, &image.Texture);
            glTextureStorage2DMultisample(image.Texture, image.Samples, pFormat->InternalFormat,
                                          width, height, GL_TRUE);
        } else {
            glCreateTextures(image.Target, 1, &image.Texture);
            glTextureStorage2D(image.Texture, 1, pFormat->InternalFormat, width, height);
            glTextureParameteriv(image.Texture, GL_TEXTURE_SWIZZLE_RGBA, pFormat->Swizzle);
        }
    }
    return new CGlSurface(pDevice, desc, image, true, false, pContainer);
}

D3DSURFACE_DESC TargetDesc(UINT width, UINT height, D3DFORMAT format, DWORD usage,
                           D3DMULTISAMPLE_TYPE multiSample, DWORD quality)
{
    D3DSURFACE_DESC desc = {};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.MultiSampleQuality = quality;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

}  // namespace

CGlSurface* CreateGlTargetSurface(CGlDevice* pDevice, const D3DSURFACE_DESC& desc)
{
    return MakeTargetSurface(pDevice, desc, nullptr);
}

CGlSwapChain::CGlSwapChain(CGlDevice* pDevice, const D3DPRESENT_PARAMETERS& parameters,
                           bool bImplicit, std::unique_ptr<CGlWindowPresenter> pPresenter)
    : CGlResource(pDevice, D3DRTYPE_SURFACE, D3DPOOL_DEFAULT, !bImplicit), m_Parameters(parameters),
      m_pBackBuffer(
          MakeTargetSurface(pDevice,
                            TargetDesc(parameters.BackBufferWidth, parameters.BackBufferHeight,
                                       parameters.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                       parameters.MultiSampleType, parameters.MultiSampleQuality),
                            this)),
      m_pFrontBuffer(MakeTargetSurface(
          pDevice,
          TargetDesc(parameters.BackBufferWidth, parameters.BackBufferHeight,
                     parameters.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DMULTISAMPLE_NONE, 0),
          this)),
      m_pPresenter(std::move(pPresenter))
{
}

CGlSwapChain::~CGlSwapChain()
{
    m_pBackBuffer->ReleaseFromContainer();
    m_pFrontBuffer->ReleaseFromContainer();
}

void CGlSwapChain::DeleteGlObjects()
{
    m_pBackBuffer->DetachFromDevice();
    m_pFrontBuffer->DetachFromDevice();
}

void CGlSwapChain::PresentFrame()
{
    const GlImage& back = m_pBackBuffer->Image();
    if (!back.Texture || !m_pFrontBuffer->Image().Texture || !UseContext())
        return;
    m_pDevice->SendPendingClear(back);
    // Only a copying chain keeps its back buffer through a present; the others trade images
    // with the front buffer, as a flip does, and copy nothing. A multisampled back buffer is
    // resolved into the front buffer, which has one sample a pixel.
    const auto width = static_cast<LONG>(m_Parameters.BackBufferWidth);
    const auto height = static_cast<LONG>(m_Parameters.BackBufferHeight);
    if (back.Samples > 0)
        m_pDevice->BlitImage(back, {0, 0, width, height}, m_pFrontBuffer->Image(),
                             {0, 0, width, height}, GL_NEAREST);
    else if (m_Parameters.SwapEffect != D3DSWAPEFFECT_COPY &&
             m_pBackBuffer->ExchangeImage(*m_pFrontBuffer))
        m_pDevice->OnTargetImagesExchanged();
    else
        glCopyImageSubData(back.Texture, GL_TEXTURE_2D, 0, 0, 0, 0, m_pFrontBuffer->Image().Texture,
                           GL_TEXTURE_2D, 0, 0, 0, 0, width, height, 1);
    const GlImage& front = m_pFrontBuffer->Image();
    if (m_pPresenter && !m_pPresenter->PresentFrame(front.Texture, m_Parameters.BackBufferWidth,
                                                    m_Parameters.BackBufferHeight))
        m_pPresenter.reset();
}

HRESULT CGlSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND, const RGNDATA*,
                              DWORD)
{
    if (HRESULT hr = CheckChainPresent(m_pDevice == nullptr, m_pDevice && m_pDevice->IsLost());
        FAILED(hr))
        return hr;
    if (pSourceRect || pDestRect)
        return Refuse("IDirect3DSwapChain9::Present", D3DERR_INVALIDCALL,
                      "partial presentation is not supported");
    PresentFrame();
    return D3D_OK;
}

HRESULT CGlSwapChain::GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE,
                                    IDirect3DSurface9** ppBackBuffer)
{
    return HandOut("IDirect3DSwapChain9::GetBackBuffer", iBackBuffer == 0 ? m_pBackBuffer : nullptr,
                   ppBackBuffer, "no such back buffer");
}

HRESULT CGlSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    static constexpr const char* kMethod = "IDirect3DSwapChain9::GetDisplayMode";
    if (!m_pDevice)
        return Refuse(kMethod, D3DERR_INVALIDCALL, "the device is gone");
    return CopyDesc(kMethod, pMode, m_pDevice->AdapterMode());
}

HRESULT CGlSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    return CopyDesc("IDirect3DSwapChain9::GetPresentParameters", pPresentationParameters,
                    m_Parameters);
}
