// A recording device handed to the process-wide render-state manager, for the device-layer
// tests; the manager's caches, save level and counters are those of a fresh device on each
// set-up.
#pragma once

#include "../Utils/TestSupport.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"

#include <gtest/gtest.h>

class CRecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        m_Parameters.Windowed = TRUE;
        m_Parameters.BackBufferWidth = 640;
        m_Parameters.BackBufferHeight = 480;
        m_Parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // With a depth buffer, as the player creates it (ZEnable then starts on).
        m_Parameters.EnableAutoDepthStencil = TRUE;
        m_Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        D3DPRESENT_PARAMETERS pp = m_Parameters;
        ASSERT_EQ(m_pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                            m_pDevice.ReleaseAndGetAddressOf()),
                  D3D_OK);
        m_pRecording = Platform::AsRecording(m_pDevice.Get());
        ASSERT_NE(m_pRecording, nullptr);
        m_pManager = GetRenderStateManager();
        while (m_pManager->GetSaveLevel() > 0)
            m_pManager->PopStates();
        m_pManager->SetDevice(m_pDevice.Get());
        // Destroyed pools leave their counts behind; each test counts from zero.
        m_pManager->m_VideoMemoryUsed = m_pManager->m_VertexBufferMemory = 0;
        m_pManager->m_IndexBufferMemory = m_pManager->m_LoadedTextureMemory = 0;
        m_pManager->m_CreatedTextureMemory = 0;
        m_pRecording->Recorder().ClearCalls();
    }
    void TearDown() override { m_pManager->SetDevice(nullptr); }

    CCallRecorder& Recorder() { return m_pRecording->Recorder(); }

    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    CRecordingDevice* m_pRecording = nullptr;
    RenderStateManager* m_pManager = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
};
