// RenderStateManager: the process-wide wrapper around the one Direct3D device. Render, texture-
// stage and sampler states go through its filtered setters, which skip a value the device
// already holds and record the first change of each state on the current save level, so that
// PopStates restores exactly what changed since PushStates. It also caches the transforms, the
// eight fixed-function lights and user clip plane 0, keeps the list of device objects that drop
// their resources before a reset, performs that reset, and counts the video memory the engine
// allocates (the tracked creators).
// Does not: create the device (SetDevice hands it over), own a reference to it, or lock (all
// calls come from the main thread).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"

#include <array>
#include <cstddef>
#include <list>
#include <vector>

class CDeviceObject;
class SceneLightList;

// Save levels above level 0 that PushStates may open.
inline constexpr int kMaxStateSaveLevels = 10;

// One kind of state (render, texture-stage or sampler) with its cached values and, per save
// level, which states changed on that level and their values from before the first change.
template <size_t Count>
class CStateSaveLevels {
public:
    CStateSaveLevels() { m_Values.fill(0); }

    // Records the first change of the state on this level; false when value is already cached.
    bool Change(size_t index, DWORD value, int level)
    {
        if (m_Values[index] == value)
            return false;
        Level& current = m_Levels[level];
        if (!current.Changed[index]) {
            current.Changed[index] = 1;
            current.Undo[current.Cursor++] = {static_cast<DWORD>(index), m_Values[index]};
        }
        m_Values[index] = value;
        return true;
    }
    // Clears the level's records before it is used again.
    void Open(int level)
    {
        m_Levels[level].Changed.fill(0);
        m_Levels[level].Cursor = 0;
    }
    // Calls restore(index, value) for every recorded value that differs from the cache, in
    // recording order, and caches it again.
    template <class Restore>
    void Close(int level, Restore restore)
    {
        const Level& current = m_Levels[level];
        for (size_t i = 0; i < current.Cursor; ++i) {
            const UndoRecord& record = current.Undo[i];
            if (m_Values[record.Index] != record.OldValue) {
                restore(record.Index, record.OldValue);
                m_Values[record.Index] = record.OldValue;
            }
        }
    }

    std::array<DWORD, Count> m_Values;

private:
    struct UndoRecord {
        DWORD Index;
        DWORD OldValue;
    };
    // A state is recorded at most once per level, so Count records always suffice.
    struct Level {
        std::array<BYTE, Count> Changed{};
        std::array<UndoRecord, Count> Undo{};
        size_t Cursor = 0;
    };
    std::array<Level, kMaxStateSaveLevels + 1> m_Levels;
};

struct RenderStateLight {
    BOOL bEnabled = FALSE;
    D3DLIGHT9 Light = {D3DLIGHT_POINT, {}, {}, {}, {}, {}, 0, 0, 0, 0, 0, 0, 0};
};

// Cached states: texture-stage index stage * 33 + type, sampler index sampler * 14 + type.
inline constexpr size_t kCachedTextureStages = 8;
inline constexpr size_t kCachedSamplers = 8;
inline constexpr size_t kCachedRenderStates = kD3DRenderStateCount;
inline constexpr size_t kCachedTextureStageStates =
    kCachedTextureStages * kD3DTextureStageStateCount;
inline constexpr size_t kCachedSamplerStates = kCachedSamplers * kD3DSamplerStateCount;
inline constexpr size_t kCachedLights = 8;

class RenderStateManager {
public:
    RenderStateManager();
    RenderStateManager(const RenderStateManager&) = delete;
    RenderStateManager& operator=(const RenderStateManager&) = delete;

    // ---- Device and states ----
    // Stores the device and loads the caches with Direct3D's states of a new or reset device,
    // which the device then holds (no device call).
    void SetDevice(IDirect3DDevice9* pDevice);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    // Opens a save level; beyond kMaxStateSaveLevels the extra levels share the top one.
    void PushStates();
    // Restores what changed since the matching PushStates; a pop at level 0 is ignored.
    void PopStates();
    int GetSaveLevel() const { return m_SaveLevel; }

    // ---- Transforms ----
    D3DMATRIX* GetTransformSlot(D3DTRANSFORMSTATETYPE type);
    D3DMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type) { return GetTransformSlot(type); }
    void SetTransformCached(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* pMatrix);
    void SetNearPlaneScale(float scale);

    // ---- Lights (index 0 to 7) ----
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* pLight);
    HRESULT GetLight(DWORD index, D3DLIGHT9* pLight) const;
    bool IsLightEnabled(DWORD index) const;
    int GetEnabledLightCount() const { return m_EnabledLightCount; }
    void SetActiveLights(SceneLightList* pLights) { m_pActiveLights = pLights; }
    SceneLightList* GetActiveLights() const { return m_pActiveLights; }

    // ---- User clip plane 0 ----
    // Hands the plane to the device in the space the bound shader needs; true when the device
    // held the world-space plane until now.
    bool UpdateClipPlane();
    // Recomputes the clip-space plane when the view or projection changed; false otherwise.
    bool TransformClipPlane();
    HRESULT SetClipPlane(DWORD index, const float* pPlane);
    void ApplyClipPlaneClipSpace();
    void ApplyClipPlaneWorldSpace();
    void MarkClipPlaneWorldSpace() { m_bClipPlaneWorldOnDevice = true; }
    bool IsClipPlaneEnabled() const;

    // ---- Device objects and reset ----
    // Tells every device object, resets the device and, on success, reloads the state caches.
    bool ResetDevice(D3DPRESENT_PARAMETERS* pParameters);
    void LoseDeviceObjects();
    // The device's capabilities, queried again on every call (all zero without a device).
    const D3DCAPS9* GetCaps();

    // ---- Video-memory accounting: the tracked creators count what they create ----
    int GetVideoMemoryUsed() const { return m_VideoMemoryUsed; }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** ppBuffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** ppBuffer);
    void ReleaseVertexBufferMemory(UINT bytes);
    void ReleaseIndexBufferMemory(UINT bytes);
    // Empty render-target textures (one level, default pool).
    HRESULT CreateTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureD3DX(UINT width, UINT height, D3DFORMAT format,
                              IDirect3DTexture9** ppTexture);
    // An empty 256-texel X8R8G8B8 cube map, kept in m_pEnvironmentCube.
    HRESULT CreateEnvironmentCube();
    HRESULT CreateCubeTexture(UINT size, D3DFORMAT format, IDirect3DCubeTexture9** ppTexture);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      IDirect3DSurface9** ppSurface);
    HRESULT CreateTextureFromFileInMemoryEx(const void* pData, UINT size, UINT width, UINT height,
                                            UINT mipLevels, D3DFORMAT format, DWORD filter,
                                            DWORD mipFilter, D3DXIMAGE_INFO* pInfo,
                                            IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileInMemory(const void* pData, UINT size,
                                          IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFileEx(const char* pFile, UINT width, UINT height, UINT mipLevels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* pInfo,
                                    PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
    HRESULT CreateTextureFromFile(const char* pFile, IDirect3DTexture9** ppTexture);
    HRESULT CreateCubeTextureFromFileInMemory(const void* pData, UINT size,
                                              IDirect3DCubeTexture9** ppTexture);

    // ---- Self-test: random filtered sets compared with what the device reports ----
    void ValidateDeviceStates(int passes = 1000, int changesPerPass = 5000);

    IDirect3DDevice9* m_pDevice = nullptr;
    CStateSaveLevels<kCachedTextureStageStates> m_TextureStageStates;
    CStateSaveLevels<kCachedSamplerStates> m_SamplerStates;
    CStateSaveLevels<kCachedRenderStates> m_RenderStates;
    // The spare slot (any other type) first, then View, World, Projection, World1 to World3,
    // Texture0 to Texture7.
    std::array<D3DMATRIX, 15> m_Transforms;
    float m_NearPlaneScale = 0.0f;
    std::vector<IDirect3DVertexBuffer9*> m_TrackedVertexBuffers;
    std::vector<IDirect3DIndexBuffer9*> m_TrackedIndexBuffers;
    int m_VideoMemoryUsed = 0;
    int m_VertexBufferMemory = 0;
    int m_IndexBufferMemory = 0;
    int m_LoadedTextureMemory = 0;
    int m_CreatedTextureMemory = 0;
    std::array<RenderStateLight, kCachedLights> m_Lights;
    int m_EnabledLightCount = 0;
    std::list<CDeviceObject*> m_DeviceObjects;
    SceneLightList* m_pActiveLights = nullptr;
    float m_ClipPlaneClip[4] = {};
    float m_ClipPlaneWorld[4] = {};
    bool m_bClipPlaneDirty = true;
    bool m_bClipPlaneWorldOnDevice = true;
    IDirect3DCubeTexture9* m_pEnvironmentCube = nullptr;

private:
    // Adds bytes (negative: subtracts) to the total and to counter.
    void AddMemory(int bytes, int& counter);
    // Counts a successfully created resource's size under counter; returns hr.
    template <class Resource>
    HRESULT CountCreated(HRESULT hr, Resource** ppResource, int& counter);

    int m_SaveLevel = 0;
    // Pushes beyond the last level, each answered by a pop that restores nothing.
    int m_OverflowPushes = 0;
};

// The process-wide manager, created on the first call; it lives until the process ends.
RenderStateManager* GetRenderStateManager();
