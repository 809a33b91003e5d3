// The Recording backend of the Direct3D stand-in: a fake device for unit tests. It keeps every
// call it receives, in order, with its arguments and the data they point to, and can be told to
// fail a given call; every call it does not fail goes through the front end (DeviceFrontEnd.h),
// whose rules, shadowed states and bindings the Gl device shares, so that a rule a test proves
// here holds for the player too. It holds resource contents in memory so that Lock and LockRect
// work, counts pooled resources against a video memory budget, and reads back the states,
// lights and shader constants through the accessors below. A lost device is simulated
// (LoseDevice, then MakeResettable) so that reset paths run. It can refuse shader models as a
// weaker card would, so that fall-backs to simpler techniques run.
// Does not: rasterise. Clear fills 32-bit colour targets so read-back paths see known pixels.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Direct3D/DeviceFrontEnd.h"
#include "Platform/Direct3D/Direct3DFrontEnd.h"
#include "Platform/System/ComObject.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One call as the backend received it. Args holds the integer, enumeration and pointer-identity
// arguments in order (floats as their bit patterns); Data the bytes the call's pointers referred
// to (matrices, lights, materials, constants, rectangles, user-pointer vertices).
struct RecordedCall {
    std::string Method;
    std::vector<DWORD> Args;
    std::vector<BYTE> Data;
    const void* Object = nullptr;  // the resource the call names, or the object called
    HRESULT Result = S_OK;

    template <class T>
    T DataAs(size_t index = 0) const
    {
        T value{};
        if ((index + 1) * sizeof(T) <= Data.size())
            std::memcpy(&value, Data.data() + index * sizeof(T), sizeof(T));
        return value;
    }
};

// The ordered call log and the failures to inject, shared by the Direct3D object and its device.
class CCallRecorder {
public:
    // The next `times` calls of method (every call when times < 0) return result.
    void FailCall(std::string_view method, HRESULT result, int times = 1);
    void ClearFailures() { m_Failures.clear(); }

    const std::vector<RecordedCall>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // From now on the log holds only the newest call, in a record that is reused: a benchmark's
    // long run then neither grows the log nor pays for it anew with every call.
    void KeepOnlyNewestCall() { m_bKeepOnlyNewest = true; }
    size_t CountCalls(std::string_view method) const;
    // The newest call of method, or null.
    const RecordedCall* FindLastCall(std::string_view method) const;

    // Appends a call; the returned record stays valid until the next Record.
    RecordedCall& Record(std::string_view method, std::initializer_list<DWORD> args,
                         const void* object = nullptr);
    // The failure injected for the call just recorded (stored as its result), or S_OK.
    HRESULT TakeInjectedFailure(RecordedCall& call);
    // Runs body, the call's own work, unless a failure is injected for the call just recorded;
    // stores the result, and the object the call made (*ppMade) when it succeeded.
    template <class Body, class T = void>
    HRESULT Play(RecordedCall& call, Body&& body, T** ppMade = nullptr)
    {
        if (HRESULT hr = TakeInjectedFailure(call); FAILED(hr))
            return hr;
        // The body may record calls of its own, which can move the log.
        const size_t index = static_cast<size_t>(&call - m_Calls.data());
        const HRESULT hr = body();
        m_Calls[index].Result = hr;
        if (ppMade && SUCCEEDED(hr))
            m_Calls[index].Object = *ppMade;
        return hr;
    }
    // Stores the result of the newest call, which failed after it was recorded.
    void SetLastResult(HRESULT result)
    {
        if (!m_Calls.empty())
            m_Calls.back().Result = result;
    }

private:
    struct Failure {
        std::string Method;
        HRESULT Result;
        int Remaining;
    };
    std::vector<RecordedCall> m_Calls;
    std::vector<Failure> m_Failures;
    bool m_bKeepOnlyNewest = false;
};

// Arguments as DWORDs for the call log.
DWORD RecordArg(const void* pointer);
DWORD RecordArg(float value);

struct RecordingAdapter {
    D3DADAPTER_IDENTIFIER9 Identifier;
    D3DDISPLAYMODE DisplayMode;
    std::vector<D3DDISPLAYMODE> Modes;
    D3DCAPS9 Caps;
    HMONITOR Monitor;
};

class CRecordingDirect3D : public CDirect3DFrontEnd {
public:
    // One adapter with a 1920x1080 X8R8G8B8 desktop, the usual modes, shader model 3 caps and
    // the formats a current card offers; tests change the public members to taste.
    CRecordingDirect3D();

    // ---- IDirect3D9: each call recorded, then played through the front end ----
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
    // Recorded too, as the query of the adapter that it stands for; every adapter answers
    // m_VideoMemoryBytes.
    UINT GetAdapterVideoMemory(UINT adapter) override;

    // Whether a format passes CheckDeviceFormat for that usage (texture, render target, depth);
    // the resource type does not matter.
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const override;
    // Whether completed presentation parameters describe back buffers and a depth buffer the
    // adapters offer.
    bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const override;

    // Makes the adapters act as a weaker card: shaders of these models (Platform::Shader
    // ShaderModel bits; 0 refuses none) fail to create with D3DERR_INVALIDCALL, and the caps
    // report for each stage the highest version below the first refused model, since a caps
    // version promises every lower one too.
    void RefuseShaderModels(std::uint16_t models);
    bool IsShaderModelRefused(std::uint16_t model) const
    {
        return (m_RefusedShaderModels & model) != 0;
    }

    std::vector<RecordingAdapter> m_Adapters;
    std::vector<D3DDEVTYPE> m_DeviceTypes;  // the device types CreateDevice accepts
    std::vector<D3DFORMAT> m_TextureFormats;
    std::vector<D3DFORMAT> m_RenderTargetFormats;
    std::vector<D3DFORMAT> m_DepthStencilFormats;
    std::vector<D3DMULTISAMPLE_TYPE> m_MultiSampleTypes;
    UINT m_VideoMemoryBytes = 256u << 20;  // what devices report and allot to pooled resources
    CCallRecorder m_Recorder;

protected:
    UINT AdapterCount() const override;
    const D3DADAPTER_IDENTIFIER9& AdapterIdentifier(UINT adapter) const override;
    std::span<const D3DDISPLAYMODE> AdapterModes(UINT adapter) const override;
    const D3DDISPLAYMODE& DesktopMode(UINT adapter) const override;
    D3DCAPS9 AdapterCaps(UINT adapter) const override;
    UINT AdapterVideoMemory(UINT) const override { return m_VideoMemoryBytes; }
    bool IsDeviceTypeAvailable(D3DDEVTYPE deviceType) const override;
    bool IsBackBufferFormat(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat) const override;
    bool MultiSampleQualityLevels(D3DMULTISAMPLE_TYPE type, DWORD* pLevels) const override;
    HRESULT NewDevice(const D3DDEVICE_CREATION_PARAMETERS& creation,
                      const D3DPRESENT_PARAMETERS& parameters,
                      IDirect3DDevice9** ppDevice) override;

private:
    std::uint16_t m_RefusedShaderModels = 0;
};

class CRecordingSwapChain;
class CRecordingSurface;
class CRecordingResource;

class CRecordingDevice : public CDeviceFrontEnd {
public:
    // Use CRecordingDirect3D::CreateDevice; the parameters have been checked and completed.
    CRecordingDevice(CRecordingDirect3D* pDirect3D, const D3DDEVICE_CREATION_PARAMETERS& creation,
                     const D3DPRESENT_PARAMETERS& parameters);
    ~CRecordingDevice() override;

    // ---- Test controls and readers ----
    CCallRecorder& Recorder() { return m_Recorder; }
    // For a benchmark of the caller's own work: from now on the log keeps only the newest call,
    // draws skip the check of every index and clears fill nothing, so that the device's own
    // bookkeeping costs little more than a driver's.
    void StopCheckingData()
    {
        m_Recorder.KeepOnlyNewestCall();
        m_bChecksData = false;
    }
    DWORD GetSamplerStateValue(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    BOOL IsLightEnabled(DWORD index) const;
    const float* GetVertexShaderConstantF(UINT reg) const { return m_VertexConstantsF[reg]; }
    const int* GetVertexShaderConstantI(UINT reg) const { return m_VertexConstantsI[reg]; }
    BOOL GetVertexShaderConstantB(UINT reg) const { return m_VertexConstantsB[reg]; }
    const float* GetPixelShaderConstantF(UINT reg) const { return m_PixelConstantsF[reg]; }
    const int* GetPixelShaderConstantI(UINT reg) const { return m_PixelConstantsI[reg]; }
    BOOL GetPixelShaderConstantB(UINT reg) const { return m_PixelConstantsB[reg]; }
    BOOL IsCursorShown() const { return m_bCursorShown; }

    // ---- IDirect3DDevice9: each call is recorded, then obeys the front end's rules ----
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

    // ---- For the backend's own resources ----
    void RegisterResource(CRecordingResource* pResource);
    void UnregisterResource(CRecordingResource* pResource);
    const D3DDISPLAYMODE& AdapterMode() const override;

protected:
    bool IsFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const override;
    bool IsShaderModelRefused(std::uint16_t model) const override;
    UINT MaxTextureSize() const override;
    bool ArePresentParametersSupported(const D3DPRESENT_PARAMETERS& parameters) const override;
    IDirect3DSwapChain9* SwapChainAt(UINT index) override;
    HRESULT NewSwapChain(const D3DPRESENT_PARAMETERS& parameters,
                         IDirect3DSwapChain9** ppSwapChain) override;
    void VisitObjects(
        const std::function<void(D3DRESOURCETYPE type, D3DPOOL pool)>& visit) const override;
    void CreateImplicitObjects() override;
    HRESULT NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                       D3DPOOL pool, IDirect3DTexture9** ppTexture) override;
    HRESULT NewCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture) override;
    HRESULT NewVertexBuffer(const D3DVERTEXBUFFER_DESC& desc,
                            IDirect3DVertexBuffer9** ppVertexBuffer) override;
    HRESULT NewIndexBuffer(const D3DINDEXBUFFER_DESC& desc,
                           IDirect3DIndexBuffer9** ppIndexBuffer) override;
    HRESULT NewSurface(const D3DSURFACE_DESC& desc, IDirect3DSurface9** ppSurface) override;
    HRESULT NewVertexDeclaration(std::vector<D3DVERTEXELEMENT9> elements, bool bDeviceOwned,
                                 IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT NewVertexShader(std::vector<DWORD> tokens, IDirect3DVertexShader9** ppShader) override;
    HRESULT NewPixelShader(std::vector<DWORD> tokens, IDirect3DPixelShader9** ppShader) override;
    HRESULT PresentFrame(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3D_OK; }
    HRESULT CopyTargetData(IDirect3DSurface9* pSource, IDirect3DSurface9* pDest) override;
    HRESULT CopyFrontBuffer(IDirect3DSwapChain9* pChain, IDirect3DSurface9* pDest) override;
    HRESULT Stretch(IDirect3DSurface9* pSource, const RECT& source, IDirect3DSurface9* pDest,
                    const RECT& dest, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ClearTargets(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z,
                         DWORD stencil) override;
    HRESULT DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                        UINT numVertices, UINT startIndex, UINT primCount,
                        UINT indexCount) override;
    HRESULT DrawUser(D3DPRIMITIVETYPE, UINT, const void*, UINT, const void*, UINT, D3DFORMAT,
                     UINT) override
    {
        return D3D_OK;
    }

private:
    // Pooled resources count against the adapter's video memory, as a card's would.
    HRESULT ReserveVideoMemory(const char* method, D3DPOOL pool, size_t bytes) const;

    ComPtr<CRecordingDirect3D> m_pDirect3D;
    CCallRecorder m_Recorder;
    std::vector<CRecordingResource*> m_Resources;
    UINT m_PooledBytes = 0;
    ComPtr<CRecordingSwapChain> m_pSwapChain;
    std::vector<CRecordingSwapChain*> m_AdditionalSwapChains;  // not owned: the caller holds them
    ComPtr<IDirect3DSurface9> m_pAutoDepthStencil;
    bool m_bChecksData = true;
};

namespace Platform {
// A new recording Direct3D object (one reference, the caller's); fits SetDirect3DFactory.
IDirect3D9* CreateRecordingDirect3D9();
// The recording objects behind the interfaces, or null for another backend's objects.
CRecordingDirect3D* AsRecording(IDirect3D9* pDirect3D);
CRecordingDevice* AsRecording(IDirect3DDevice9* pDevice);
}  // namespace Platform
