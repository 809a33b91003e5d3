// The part of a Direct3D 9 device that every backend shares: the rules of the device's calls
// (each argument check with its HRESULT and one log line naming the method and the reason), the
// shadowed values behind the Set and Get calls, the bound objects and the references they hold,
// the scene bracket, the lost-device state and the completion of presentation parameters. A
// backend derives from it and does only its own work: it makes the objects, clears, draws and
// presents through the hooks below, and hears of every change it may have to send on through an
// On* hook, called only when a value really changed (a set to the current value costs no call).
// A backend that must see a call itself (the recording device logs every call) overrides the
// interface method and calls the front end's.
// Does not: know any backend's objects beyond the interfaces, or check what a rule of a backend
// alone needs (GL's attribute types, the recording device's reading of index data).
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/System/ComObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace Platform {

// Vertices a draw of that many primitives uses; 0 for an unknown primitive type.
UINT PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitives);

// Shader bytecode up to and including its end token; empty when there is none within bounds.
// Each instruction's own tokens are skipped whole: a def's raw values may look like anything,
// the end token included.
std::vector<DWORD> ShaderTokens(const DWORD* pFunction);

// Fills what windowed presentation parameters leave open as Direct3D does (size and format: the
// desktop's) and a back-buffer count of 0 (one).
void CompletePresentParameters(D3DPRESENT_PARAMETERS& parameters, const D3DDISPLAYMODE& desktop);

// The work a device was asked for since it was made, for the benchmarks: draw calls, the
// triangles of those that draw triangles, the state changes (states, textures, transforms, lights,
// materials, viewports, clip planes, shaders and vertex input set; a render, sampler or texture
// stage state or texture set to its current value is not one), and the bytes handed to the device:
// shader constants, vertices and indices drawn from user memory, and buffer ranges locked for
// writing.
struct DrawCounts {
    std::uint64_t Draws = 0;
    std::uint64_t Triangles = 0;
    std::uint64_t StateChanges = 0;
    std::uint64_t UploadedBytes = 0;
};

// The counts of one of our devices (its buffer locks counted with every other device's of the
// process); zero for any other.
DrawCounts CountDraws(IDirect3DDevice9* pDevice);
// Returns once the device has finished every command sent so far, so that a benchmark can time
// a stretch of drawing; does nothing for a device that is not one of ours.
void FinishDeviceWork(IDirect3DDevice9* pDevice);

}  // namespace Platform

class CDeviceFrontEnd : public CComObject<IDirect3DDevice9>, protected Platform::DeviceStateShadow {
public:
    // ---- IDirect3DDevice9: the shared bodies ----
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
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

    // ---- Test controls: a simulated device loss ----
    // TestCooperativeLevel and Present report D3DERR_DEVICELOST; Reset refuses.
    void LoseDevice() { m_CooperativeLevel = D3DERR_DEVICELOST; }
    // The lost device may be reset now: TestCooperativeLevel reports D3DERR_DEVICENOTRESET.
    void MakeResettable();
    bool IsLost() const { return m_CooperativeLevel != D3D_OK; }
    // Live resources of a pool (textures, cube textures, buffers and stand-alone surfaces) that
    // the caller created; the device's own back buffers, depth buffer and declarations are not
    // counted.
    size_t CountLiveResources(D3DPOOL pool) const;

    // ---- Benchmark probes ----
    const Platform::DrawCounts& CountedDraws() const { return m_DrawCounts; }
    // Waits until the backend has done every command sent so far.
    virtual void FinishWork() {}

protected:
    CDeviceFrontEnd(IDirect3D9* pDirect3D, const D3DDEVICE_CREATION_PARAMETERS& creation,
                    const D3DPRESENT_PARAMETERS& parameters);
    ~CDeviceFrontEnd() override;

    // Logs "IDirect3DDevice9::<method> failed: <reason>" and returns result.
    static HRESULT Fail(const char* method, HRESULT result, const char* reason);
    // The implicit objects and the default states of a new device; the backend's constructor
    // calls it once it can make objects.
    void StartDevice();
    // Drops every bound object and the FVFs' declarations (Reset, and the backend's destructor
    // before its own objects go).
    void ReleaseBindings();

    // ---- What the backend supplies ----
    virtual const D3DDISPLAYMODE& AdapterMode() const = 0;
    virtual bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const = 0;
    virtual bool IsShaderModelRefused(std::uint16_t model) const = 0;
    virtual UINT MaxTextureSize() const = 0;
    // Whether completed presentation parameters are ones the backend can serve.
    virtual bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const = 0;
    // The swap chain of that index (0: the implicit one, then the additional ones), or null.
    virtual IDirect3DSwapChain9* SwapChainAt(UINT index) = 0;
    // An additional swap chain of complete, supported parameters.
    virtual HRESULT NewSwapChain(const D3DPRESENT_PARAMETERS& parameters,
                                 IDirect3DSwapChain9** ppSwapChain) = 0;
    // Calls visit with the type and pool of each live object the caller created (declarations
    // and shaders have type 0).
    virtual void
    VisitObjects(const std::function<void(D3DRESOURCETYPE type, D3DPOOL pool)>& visit) const = 0;
    // Makes the swap chain and the automatic depth buffer of m_Parameters and binds them
    // (m_pRenderTarget, m_pDepthStencil).
    virtual void CreateImplicitObjects() = 0;
    // Objects that passed the rules; a backend may still fail them with its own reason.
    virtual HRESULT NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool, IDirect3DTexture9** ppTexture) = 0;
    virtual HRESULT NewCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture) = 0;
    virtual HRESULT NewVertexBuffer(const D3DVERTEXBUFFER_DESC& desc,
                                    IDirect3DVertexBuffer9** ppVertexBuffer) = 0;
    virtual HRESULT NewIndexBuffer(const D3DINDEXBUFFER_DESC& desc,
                                   IDirect3DIndexBuffer9** ppIndexBuffer) = 0;
    // A depth-stencil surface or an off-screen plain one, as the description says.
    virtual HRESULT NewSurface(const D3DSURFACE_DESC& desc, IDirect3DSurface9** ppSurface) = 0;
    // elements end with D3DDECL_END; bDeviceOwned: the device's own (an FVF's), not the
    // caller's object.
    virtual HRESULT NewVertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements, bool bDeviceOwned,
                                         IDirect3DVertexDeclaration9** ppDecl) = 0;
    // tokens run to the end token, of a shader model the device serves.
    virtual HRESULT NewVertexShader(std::vector<DWORD> tokens,
                                    IDirect3DVertexShader9** ppShader) = 0;
    virtual HRESULT NewPixelShader(std::vector<DWORD> tokens, IDirect3DPixelShader9** ppShader) = 0;
    // Whether this backend can read every element of a declaration that Direct3D accepts.
    virtual bool CanReadDeclaration(std::span<const D3DVERTEXELEMENT9>) const { return true; }

    // ---- The backend's work, once the rules passed (a lost device does none of it) ----
    virtual HRESULT PresentFrame(const RECT* pSourceRect, const RECT* pDestRect,
                                 HWND hDestWindowOverride, const RGNDATA* pDirtyRegion) = 0;
    // Same shape, a render-target source and a system-memory destination.
    virtual HRESULT CopyTargetData(IDirect3DSurface9* pSource, IDirect3DSurface9* pDest) = 0;
    // What the swap chain's last Present showed, into a system-memory A8R8G8B8 surface of the
    // chain's size (alpha opaque whatever the back buffer's format).
    virtual HRESULT CopyFrontBuffer(IDirect3DSwapChain9* pChain, IDirect3DSurface9* pDest) = 0;
    // Rectangles inside their surfaces, both surfaces of the default pool.
    virtual HRESULT Stretch(IDirect3DSurface9* pSource, const RECT& source,
                            IDirect3DSurface9* pDest, const RECT& dest,
                            D3DTEXTUREFILTERTYPE filter) = 0;
    // Clears the viewport, cut to the rectangles when count > 0.
    virtual HRESULT ClearTargets(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color,
                                 float z, DWORD stencil) = 0;
    // The bound indices hold indexCount indices from startIndex; every stream the declaration
    // reads is bound.
    virtual HRESULT DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                UINT numVertices, UINT startIndex, UINT primCount,
                                UINT indexCount) = 0;
    // Vertices 0..vertexCount-1 from user memory (with indices in range when pIndices is set);
    // stream 0 and, for an indexed draw, the indices are unbound already.
    virtual HRESULT DrawUser(D3DPRIMITIVETYPE type, UINT vertexCount, const void* pVertices,
                             UINT stride, const void* pIndices, UINT indexCount,
                             D3DFORMAT indexFormat, UINT minIndex) = 0;

    // ---- Changes the backend may send on (each after the shadow holds the new value) ----
    virtual void OnRenderStateChanged(D3DRENDERSTATETYPE) {}
    virtual void OnTextureStageStateChanged(DWORD /*stage*/) {}
    virtual void OnSamplerStateChanged(DWORD /*sampler*/) {}
    virtual void OnTransformChanged(D3DTRANSFORMSTATETYPE) {}
    virtual void OnViewportChanged() {}
    virtual void OnMaterialChanged() {}
    // A light changed; bProgramChanges when its type or its being on did.
    virtual void OnLightChanged(bool /*bProgramChanges*/) {}
    virtual void OnClipPlaneChanged() {}
    virtual void OnTextureChanged(DWORD /*stage*/, IDirect3DBaseTexture9* /*pPrevious*/) {}
    // The declaration or FVF (bProgramChanges), or a stream's buffer, offset or stride.
    virtual void OnVertexInputChanged(bool /*bProgramChanges*/) {}
    virtual void OnShaderChanged() {}
    virtual void OnShaderConstantsFChanged(bool /*bPixel*/, UINT /*start*/, UINT /*count*/) {}
    virtual void OnShaderConstantsIBChanged(bool /*bPixel*/) {}
    // The render target (whose change also sets the viewport) or the depth surface.
    virtual void OnTargetsChanged(bool /*bViewportToo*/) {}
    // Every binding was dropped, or every state went back to its default.
    virtual void OnBindingsReleased() {}
    virtual void OnStatesReset() {}

    ComPtr<IDirect3D9> m_pDirect3DObject;
    D3DDEVICE_CREATION_PARAMETERS m_Creation;
    D3DPRESENT_PARAMETERS m_Parameters;
    HRESULT m_CooperativeLevel = D3D_OK;

    ComPtr<IDirect3DSurface9> m_pRenderTarget;
    ComPtr<IDirect3DSurface9> m_pDepthStencil;
    ComPtr<IDirect3DBaseTexture9> m_Textures[kD3DMaxSamplers];
    ComPtr<IDirect3DVertexBuffer9> m_Streams[kD3DMaxStreams];
    UINT m_StreamOffsets[kD3DMaxStreams] = {};
    UINT m_StreamStrides[kD3DMaxStreams] = {};
    ComPtr<IDirect3DIndexBuffer9> m_pIndices;
    ComPtr<IDirect3DVertexDeclaration9> m_pDeclaration;
    std::uint16_t m_DeclarationStreams = 0;  // bit n: the declaration reads stream n
    ComPtr<IDirect3DVertexShader9> m_pVertexShader;
    ComPtr<IDirect3DPixelShader9> m_pPixelShader;
    DWORD m_FVF = 0;
    bool m_bInScene = false;
    Platform::DrawCounts m_DrawCounts;
    BOOL m_bCursorShown = FALSE;

private:
    void SetDefaultStates();
    // Whether an object the caller passes was made by this device.
    template <class T>
    bool IsOwn(T* pObject);
    template <class T, class TInterface>
    HRESULT CreateShader(const char* method, const DWORD* pFunction, DWORD versionType,
                         TInterface** ppShader);
    template <class T, size_t N>
    HRESULT StoreConstants(const char* method, T (*registers)[N], UINT capacity, UINT start,
                           const T* pData, UINT count);
    HRESULT StoreBooleans(const char* method, BOOL* registers, UINT start, const BOOL* pData,
                          UINT count);
    HRESULT CheckDraw(const char* method) const;
    // Adds a draw that passed the rules to the benchmark counts.
    void CountDraw(D3DPRIMITIVETYPE type, UINT primitives);
    void CountStateChange() { ++m_DrawCounts.StateChanges; }
    void CountUpload(std::uint64_t bytes) { m_DrawCounts.UploadedBytes += bytes; }
    // The device's own declaration for an FVF with a position, made on first use; null when
    // Platform::DeclarationFromFvf knows no declaration for it.
    IDirect3DVertexDeclaration9* FvfDeclaration(DWORD fvf);

    std::map<DWORD, ComPtr<IDirect3DVertexDeclaration9>> m_FvfDeclarations;
};
