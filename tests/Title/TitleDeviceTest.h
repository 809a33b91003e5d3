// The title on the recording device, sound off, with the shipped tuning file and its settings
// and state in a temporary folder: what its load and frame set on the device is in the recorder
// and the render-state manager.
#pragma once

#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Title/NivorDorvinApp.h"
#include "Title/NivorSani.h"

#include "Support/DeviceTestSupport.h"
#include "Support/ScopedEnv.h"
#include "Support/ShippedTuning.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

// The title on a device, sound off, with the shipped tuning file. Its sleigh's height noise ramps
// up from zero, as in a process of its own, whatever flew before it in this one.
inline void PrepareTitle(CNivorDorvinApp& app, IDirect3DDevice9* pDevice)
{
    NivorSani::ResetAltitudeRamp();
    app.m_pd3dDevice = pDevice;
    app.ReadSettings();
    *app.m_Settings.GetNode("DisableSound") = NodeValue(1);
    *app.m_Settings.GetNode("DisableMusic") = NodeValue(1);
    app.m_bInitSound = 0;
    app.m_bInitMusic = 0;
    ASSERT_TRUE(LoadShippedTuning(app.m_TuningControl));
}

class TitleDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(320, 240);
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pDirect3D.Get(), parameters, m_pDevice));
        GetRenderStateManager()->SetDevice(m_pDevice.Get());
        ASSERT_NO_FATAL_FAILURE(PrepareTitle(m_App, m_pDevice.Get()));
    }

    void TearDown() override
    {
        m_App.DeleteScene();
        m_App.m_pMainScene.reset();
        GetRenderStateManager()->SetDevice(nullptr);
    }

    CCallRecorder& Recorder() { return Platform::AsRecording(m_pDevice.Get())->Recorder(); }

    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Folder / "config")};
    CScopedEnv m_State{"XDG_STATE_HOME", (m_Folder / "state")};
    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    CNivorDorvinApp m_App{""};
};
