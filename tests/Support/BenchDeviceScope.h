// A benchmark's device, handed to the render-state manager for the benchmark's life, with the
// frame clock at a fixed step and the generator seeded; the buffer pools go with it. A measured
// frame on the GL device waits for its picture by reading it back.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/System/Random.h"
#include "Support/DeviceSetup.h"
#include "Utils/Timer.h"

#include <functional>

class CBenchDeviceScope {
public:
    CBenchDeviceScope(IDirect3D9* pD3D, UINT width, UINT height, float frameSeconds)
        : m_Width(width), m_Height(height)
    {
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(width, height);
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        if (pD3D)
            CreateHardwareDevice(pD3D, parameters, m_pDevice);
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(frameSeconds);
        Platform::srand(1);
        GetRenderStateManager()->SetDevice(m_pDevice.Get());
    }
    ~CBenchDeviceScope()
    {
        GetRenderStateManager()->LoseDeviceObjects();
        GetRenderStateManager()->SetDevice(nullptr);
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }
    CBenchDeviceScope(const CBenchDeviceScope&) = delete;
    CBenchDeviceScope& operator=(const CBenchDeviceScope&) = delete;

    IDirect3DDevice9* Get() const { return m_pDevice.Get(); }

    // Clears to black, draws in a scene and reads the back buffer back.
    void DrawAndReadBack(const std::function<void()>& draw)
    {
        if (!m_pReadBack) {
            m_pDevice->CreateOffscreenPlainSurface(m_Width, m_Height, D3DFMT_X8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM,
                                                   m_pReadBack.ReleaseAndGetAddressOf(), nullptr);
            m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO,
                                     m_pBack.ReleaseAndGetAddressOf());
        }
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        m_pDevice->BeginScene();
        draw();
        m_pDevice->EndScene();
        m_pDevice->GetRenderTargetData(m_pBack.Get(), m_pReadBack.Get());
    }

private:
    UINT m_Width;
    UINT m_Height;
    ComPtr<IDirect3DDevice9> m_pDevice;
    ComPtr<IDirect3DSurface9> m_pReadBack;
    ComPtr<IDirect3DSurface9> m_pBack;
};
