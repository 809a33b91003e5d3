// The objects the Gl device hands out: surfaces, textures, cube textures, vertex and index
// buffers, vertex declarations, shaders and swap chains. Lockable resources hand out their
// contents in Direct3D's byte layout (BGRA for A8R8G8B8, 4x4 blocks for DXT) and upload what was
// locked when it is unlocked; a texture's surface keeps that copy only while locked unless it is
// dynamic (CGlSurface); render targets and depth buffers live only in GL. Internal to the
// Gl backend: the engine reaches these objects through the Direct3D interfaces.
// Does not: draw or keep device state (GlDevice.h).
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Direct3D/Gl/GlFormats.h"
#include "Platform/Direct3D/Gl/GlWindowSystem.h"
#include "Platform/Direct3D/ResourceFrontEnd.h"
#include "Platform/System/ComObject.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

class CGlDevice;

// What every object of the device keeps for its bookkeeping: the device's registry (so that
// Reset can refuse while default-pool objects are held, and the device can delete GL objects
// before its context goes). An object outliving its device keeps its memory but no GL objects.
class CGlResource : public CResourceFrontEnd {
public:
    CGlResource(CGlDevice* pDevice, D3DRESOURCETYPE type, D3DPOOL pool, bool bRegistered);
    ~CGlResource() override;

    // The device is going: delete the GL objects (its context is current) and forget it.
    void DetachFromDevice();
    D3DRESOURCETYPE ResourceType() const { return m_Type; }
    D3DPOOL Pool() const { return m_Pool; }

protected:
    HRESULT GetDeviceImpl(IDirect3DDevice9** ppDevice);
    // Makes the device's context current; false when the device is gone.
    bool UseContext();
    virtual void DeleteGlObjects() {}

    CGlDevice* m_pDevice;

private:
    D3DRESOURCETYPE m_Type;
    D3DPOOL m_Pool;
    bool m_bRegistered;
};

// Declarations and shaders are device objects but not resources.
inline constexpr auto kGlNotAResource = static_cast<D3DRESOURCETYPE>(0);

// Where a surface's pixels live in GL: a level (and cube face) of a texture, or a multisampled
// texture of a multisampled target.
struct GlImage {
    GLuint Texture = 0;
    GLenum Target = GL_TEXTURE_2D;
    GLint Level = 0;
    GLint Face = 0;       // cube maps: the D3DCUBEMAP_FACES value
    GLsizei Samples = 0;  // GL_TEXTURE_2D_MULTISAMPLE: samples a pixel; 0 otherwise
};

// A surface on its own (a render target, depth buffer or system-memory surface, registered) or
// a level of a texture or swap chain (its container, whose reference count it shares).
class CGlSurface : public CComObject<IDirect3DSurface9>, public CGlResource {
public:
    // bOwnsImage: the surface made image.Texture and deletes it. bLockable: the surface can be
    // locked. A lockable surface with a GL image that is not dynamic holds its bytes in memory
    // only while locked (GL keeps the texture's own copy; a lock reads it back): a managed
    // texture written once at load costs its size once, not twice, also when it is read back
    // once after it was written. One without an image (system memory, scratch), a dynamic one,
    // or one read back a second time (locked often) keeps them; so does one of a signed format,
    // whose bytes GL may not give back exactly.
    CGlSurface(CGlDevice* pDevice, const D3DSURFACE_DESC& desc, const GlImage& image,
               bool bOwnsImage, bool bLockable, IUnknown* pContainer);
    ~CGlSurface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    // Drops the surface's own reference; the container calls it once, when it goes.
    void ReleaseFromContainer() { CComObject::Release(); }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect() override;
    // Lock and unlock named after the container's method, for its LockRect.
    HRESULT Lock(const char* method, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD flags);
    HRESULT Unlock(const char* method);

    const D3DSURFACE_DESC& Desc() const { return m_Desc; }
    // Whether the rectangle is the whole surface.
    bool IsWhole(const RECT& rect) const
    {
        return rect.left == 0 && rect.top == 0 && rect.right == static_cast<LONG>(m_Desc.Width) &&
               rect.bottom == static_cast<LONG>(m_Desc.Height);
    }
    const GlImage& Image() const { return m_Image; }
    // The bytes of a surface that keeps them (empty for one that is not lockable).
    std::vector<BYTE>& Bits() { return m_Bits; }
    UINT Pitch() const { return m_Pitch; }
    // Sends the in-memory copy to the GL image.
    void Upload();
    // Reads the GL image into memory in Direct3D's layout; false when there is no image.
    bool ReadImage(void* pDest, size_t bytes);
    // Trades GL images with a surface of the same size and format, as a flip does; false, with
    // nothing changed, when either is lockable or does not own its image.
    bool ExchangeImage(CGlSurface& other);

protected:
    void DeleteGlObjects() override;

private:
    // The bytes for a lock of a surface that keeps none: zeros until it was first written, then
    // the GL image's; false when the image cannot be read.
    bool LoadBits();

    D3DSURFACE_DESC m_Desc;
    GlImage m_Image;
    bool m_bOwnsImage;
    UINT m_Pitch;
    std::vector<BYTE> m_Bits;
    bool m_bLockable;
    bool m_bKeepsBits;
    bool m_bWritten = false;   // an unlock sent the bytes to the GL image
    bool m_bReadBack = false;  // a lock read the GL image
    bool m_bLocked = false;
    bool m_bReadOnlyLock = false;
    IUnknown* m_pContainer;
};

// The surfaces of a texture: levels x faces, each level half the size of the one above, over
// one GL texture (none for system-memory textures).
class CGlSurfaceSet {
public:
    CGlSurfaceSet() = default;
    CGlSurfaceSet(const CGlSurfaceSet&) = delete;
    CGlSurfaceSet& operator=(const CGlSurfaceSet&) = delete;
    ~CGlSurfaceSet();
    // The device is going: delete the GL texture and detach the surfaces.
    void DetachFromDevice();
    void Create(CGlDevice* pDevice, IUnknown* pContainer, GLenum target, UINT width, UINT height,
                UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    CGlSurface* Find(UINT face, UINT level) const;
    UINT LevelCount() const { return m_Levels; }
    GLuint Texture() const { return m_Texture; }
    GLenum Target() const { return m_Target; }
    // After level 0 changed in a texture that makes its own mip chain.
    void GenerateMips();

private:
    CGlDevice* m_pDevice = nullptr;
    std::vector<CGlSurface*> m_Surfaces;
    UINT m_Faces = 1;
    UINT m_Levels = 0;
    GLuint m_Texture = 0;
    GLenum m_Target = GL_TEXTURE_2D;
    bool m_bAutoMips = false;
};

// Both texture kinds answer the device's binding through this.
class CGlTextureBinding {
public:
    virtual ~CGlTextureBinding() = default;
    virtual GLuint GlTexture() const = 0;
    virtual GLenum GlTarget() const = 0;
};

class CGlTexture : public CComObject<IDirect3DTexture9>,
                   public CGlResource,
                   public CGlTextureBinding {
public:
    CGlTexture(CGlDevice* pDevice, UINT width, UINT height, UINT levels, DWORD usage,
               D3DFORMAT format, D3DPOOL pool);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return m_Surfaces.LevelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    GLuint GlTexture() const override { return m_Surfaces.Texture(); }
    GLenum GlTarget() const override { return GL_TEXTURE_2D; }

protected:
    void DeleteGlObjects() override { m_Surfaces.DetachFromDevice(); }

private:
    CGlSurfaceSet m_Surfaces;
};

class CGlCubeTexture : public CComObject<IDirect3DCubeTexture9>,
                       public CGlResource,
                       public CGlTextureBinding {
public:
    CGlCubeTexture(CGlDevice* pDevice, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                   D3DPOOL pool);

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_Surfaces.LevelCount(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                              IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* pLockedRect,
                     const RECT* pRect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    GLuint GlTexture() const override { return m_Surfaces.Texture(); }
    GLenum GlTarget() const override { return GL_TEXTURE_CUBE_MAP; }

protected:
    void DeleteGlObjects() override { m_Surfaces.DetachFromDevice(); }

private:
    CGlSurfaceSet m_Surfaces;
};

// The texture behind a base-texture interface of this backend, or null.
CGlTextureBinding* AsGlTexture(IDirect3DBaseTexture9* pTexture);

// Vertex and index buffers share their memory, locking and upload. A write-only buffer's lock
// hands out a mapping of the locked range in GL, so it keeps no copy of its bytes; any other
// lock hands out the in-memory copy, and Unlock sends the locked range through a mapping. The
// mapping's flags follow the lock's: DISCARD orphans the GL buffer, NOOVERWRITE maps it
// unsynchronised. A lock while one is held stays inside the first one's range when mapped.
template <class Interface, class Desc>
class CGlBuffer : public CComObject<Interface>, public CGlResource {
public:
    CGlBuffer(CGlDevice* pDevice, const Desc& desc);
    ~CGlBuffer() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return m_Desc.Type; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    GLuint GlBuffer() const { return m_Buffer; }
    const Desc& Description() const { return m_Desc; }

protected:
    void DeleteGlObjects() override;

private:
    // Sends the locked range to the GL buffer.
    void Upload();
    // How a lock with these flags maps the GL buffer for writing.
    static GLbitfield WriteAccess(DWORD flags);
    // Maps the range of a write-only buffer for a lock that does not read; false when the
    // buffer is not one or GL gives no mapping.
    bool MapForWriting(UINT offset, UINT size, DWORD flags);
    // The bytes for a lock of a buffer that keeps none: zeros until it was first written or
    // when they need not be read, else the GL buffer's; false when it cannot be read.
    bool LoadBytes(DWORD flags);

    Desc m_Desc;
    // Held between locks only by a dynamic buffer that is not write-only, or one read back by a
    // lock (locked often): GL keeps the contents of a static one (as for surfaces, see
    // CGlSurface).
    std::vector<BYTE> m_Bytes;
    BYTE* m_pMapped = nullptr;  // the range a write-only buffer's lock holds mapped
    UINT m_MappedBegin = 0;
    UINT m_MappedEnd = 0;
    bool m_bKeepsBytes = false;
    bool m_bWritten = false;
    GLuint m_Buffer = 0;
    int m_LockCount = 0;
    UINT m_DirtyBegin = 0;
    UINT m_DirtyEnd = 0;
    DWORD m_LockFlags = 0;  // of the first lock since the last upload
};

using CGlVertexBuffer = CGlBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using CGlIndexBuffer = CGlBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

// One vertex attribute as the device binds it.
struct GlVertexAttribute {
    GLuint Location;
    GLuint Stream;
    GLuint Offset;
    GLint Size;
    GLenum Type;
    GLboolean bNormalized;
};

class CGlVertexDeclaration : public CComObject<IDirect3DVertexDeclaration9>, public CGlResource {
public:
    // elements ends with D3DDECL_END and has been checked.
    CGlVertexDeclaration(CGlDevice* pDevice, std::vector<D3DVERTEXELEMENT9> elements);
    ~CGlVertexDeclaration() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_Elements; }
    const std::vector<GlVertexAttribute>& Attributes() const { return m_Attributes; }
    // Bit n: stream n feeds an attribute.
    std::uint16_t StreamMask() const { return m_StreamMask; }

private:
    std::vector<D3DVERTEXELEMENT9> m_Elements;  // with the end element
    std::vector<GlVertexAttribute> m_Attributes;
    std::uint16_t m_StreamMask = 0;
};

// Shaders keep their tokens; the device translates and links them per draw-state variant. The
// serial names the shader in the program cache for the life of the process (a new shader at the
// old one's address never finds its programs); the shader's programs go when it does.
template <class Interface>
class CGlShader : public CComObject<Interface>, public CGlResource {
public:
    CGlShader(CGlDevice* pDevice, std::vector<DWORD> tokens);
    ~CGlShader() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;

    const std::vector<DWORD>& Tokens() const { return m_Tokens; }
    std::uint64_t Serial() const { return m_Serial; }

private:
    std::vector<DWORD> m_Tokens;
    std::uint64_t m_Serial;
};

using CGlVertexShader = CGlShader<IDirect3DVertexShader9>;
using CGlPixelShader = CGlShader<IDirect3DPixelShader9>;

// A swap chain owns its back buffer (a render target) and its front buffer (the last frame
// presented), and shows presented frames in its window when it has a presenter. The device's
// implicit chain is not a caller's resource; an additional chain is.
class CGlSwapChain : public CComObject<IDirect3DSwapChain9>, public CGlResource {
public:
    CGlSwapChain(CGlDevice* pDevice, const D3DPRESENT_PARAMETERS& parameters, bool bImplicit,
                 std::unique_ptr<CGlWindowPresenter> pPresenter);
    ~CGlSwapChain() override;

    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD flags) override;
    HRESULT GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }

    CGlSurface* BackBuffer() const { return m_pBackBuffer; }
    CGlSurface* FrontBuffer() const { return m_pFrontBuffer; }
    // Makes the back buffer the front buffer (by copy for a copying chain, by resolving its
    // samples for a multisampled one, else by trading images) and shows it in the window, if any.
    void PresentFrame();

protected:
    void DeleteGlObjects() override;

private:
    D3DPRESENT_PARAMETERS m_Parameters;
    CGlSurface* m_pBackBuffer;  // each holds its own reference
    CGlSurface* m_pFrontBuffer;
    std::unique_ptr<CGlWindowPresenter> m_pPresenter;
};

// A stand-alone render-target or depth-stencil surface in the default pool, over its own GL
// texture: a multisampled one of the type and quality the desc names.
CGlSurface* CreateGlTargetSurface(CGlDevice* pDevice, const D3DSURFACE_DESC& desc);

// The objects behind Direct3D interface pointers of this backend, or null.
CGlSurface* AsGlSurface(IDirect3DSurface9* pSurface);
