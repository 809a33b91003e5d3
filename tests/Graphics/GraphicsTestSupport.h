// A recording device handed to the process-wide render-state manager, for the device-layer
// tests; the manager's caches, save level and counters are those of a fresh device on each
// set-up.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/DeviceTestSupport.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

class CRecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        m_Parameters = WindowedParameters(640, 480);
        D3DPRESENT_PARAMETERS pp = m_Parameters;
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pDirect3D.Get(), pp, m_pDevice));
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
    // The process-wide device objects (the buffer pools among them) give up what they made on
    // this test's device, as on a device loss, and make it again on the next test's device.
    void TearDown() override
    {
        m_pManager->LoseDeviceObjects();
        m_pManager->SetDevice(nullptr);
    }

    CCallRecorder& Recorder() { return m_pRecording->Recorder(); }
    // Unbinds the pooled buffers and destroys both pools, whose shared buffers belong to this
    // test's device.
    void DropBufferPools()
    {
        m_pDevice->SetStreamSource(0, nullptr, 0, 0);
        m_pDevice->SetIndices(nullptr);
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }

    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    CRecordingDevice* m_pRecording = nullptr;
    RenderStateManager* m_pManager = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
};
