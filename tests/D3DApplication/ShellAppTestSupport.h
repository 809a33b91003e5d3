// A title of the screensaver shell for tests, with its device objects made on the recording
// Direct3D backend and its window off screen: what the shell draws, logs and releases is in the
// recorder and the log.
#pragma once

#include "D3DApplication/ScreensaverApp.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/System/Clock.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include "Support/DeviceTestSupport.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class CTestTitle : public CScreensaverApp {
public:
    explicit CTestTitle(const std::string& commandLine) : CScreensaverApp(commandLine)
    {
        m_strProductName = "Test";
        m_strScreensaverName = "Test 3D Screensaver";
        m_strProductTag = "test";
    }

    // Reports the units it announced, as a scene loader does.
    HRESULT LoadScene() override
    {
        m_nLoadingTotal += m_nSceneUnits;
        for (unsigned i = 0; i < m_nSceneUnits; ++i) {
            if (m_pClock)
                m_pClock->AdvanceSeconds(m_fSecondsPerUnit);
            OnLoadingProgress(0, 0);
        }
        return S_OK;
    }
    void DeleteScene() override { LogPrint(&g_Log, "Test title: DeleteScene\n"); }
    HRESULT RenderScene() override
    {
        ++m_nScenesRendered;
        return S_OK;
    }
    HRESULT UpdateFrame() override { return S_OK; }

    unsigned m_nSceneUnits = 4;
    Platform::FakeClock* m_pClock = nullptr;
    double m_fSecondsPerUnit = 0.0;
    int m_nScenesRendered = 0;
};

class CShellAppTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }

    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        m_Parameters = WindowedParameters(1024, 768);
        D3DPRESENT_PARAMETERS pp = m_Parameters;
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pDirect3D.Get(), pp, m_pDevice));
        m_pRecording = Platform::AsRecording(m_pDevice.Get());
        // The frame clock reads the fake clock from here on.
        GetGlobalTimer()->SetTime(0.0f);
        GetRenderStateManager()->SetDevice(m_pDevice.Get());

        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Platform::DefWindowProcA;
        windowClass.lpszClassName = "ShellAppTest";
        Platform::RegisterClassA(&windowClass);
        m_hWnd = Platform::CreateWindowExA(0, "ShellAppTest", "Shell", WS_POPUP, 0, 0, 1024, 768,
                                           nullptr, nullptr, nullptr, nullptr);
        DrainMessages();
    }

    void TearDown() override
    {
        ReleaseApp();
        Platform::DestroyWindow(m_hWnd);
        DrainMessages();
        GetRenderStateManager()->SetDevice(nullptr);
    }

    // The application with the settings read and the device in place, before its device objects.
    CTestTitle& MakeApp(const std::string& commandLine = "")
    {
        ReleaseApp();
        m_pApp = std::make_unique<CTestTitle>(commandLine);
        m_pApp->m_pd3dDevice = m_pDevice.Get();
        m_pApp->m_pD3D = m_pDirect3D.Get();
        m_pApp->m_d3dpp = m_Parameters;
        m_pApp->m_hWnd = m_hWnd;
        m_pApp->m_fWidthScale = 1.0f;
        m_pApp->m_fHeightScale = 1.0f;
        m_pApp->m_bActive = 1;
        m_pApp->m_pGlobalTimer = GetGlobalTimer();
        m_pApp->m_pClock = &m_Clock;
        m_pApp->ReadSettings();
        return *m_pApp;
    }

    // The application after InitDeviceObjects, as the device creation leaves it.
    CTestTitle& MakeInitialisedApp(const std::string& commandLine = "")
    {
        CTestTitle& app = MakeApp(commandLine);
        EXPECT_EQ(app.InitDeviceObjects(), S_OK);
        DrainMessages();
        m_pRecording->Recorder().ClearCalls();
        return app;
    }

    // The end of a run: the ordered release, then the object.
    void ReleaseApp()
    {
        if (m_pApp)
            m_pApp->DeleteResources();
        m_pApp.reset();
    }

    // How many WM_CLOSE messages were waiting; the queue is empty afterwards.
    int DrainMessages()
    {
        int closes = 0;
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            closes += msg.message == WM_CLOSE ? 1 : 0;
        return closes;
    }

    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        return m_pApp->MsgProc(m_hWnd, message, wParam, lParam);
    }

    void StoreSetting(const char* name, const std::string& typedText)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                      "Software\\Brightvane\\Test 3D Screensaver", name, typedText,
                                      false),
                  S_OK);
    }
    void StoreMakerSwitch(const char* name, const std::string& text)
    {
        ASSERT_EQ(
            WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane", name, text, false),
            S_OK);
    }

    CCallRecorder& Recorder() { return m_pRecording->Recorder(); }

    // Advances the fake clock and the frame clock with it, as a frame step does.
    void AdvanceFrameClock(double seconds)
    {
        m_Clock.AdvanceSeconds(seconds);
        GetGlobalTimer()->Update();
    }

    Platform::FakeClock m_Clock{10'000'000'000ull};
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", (m_Folder / "config")};
    CScopedEnv m_State{"XDG_STATE_HOME", (m_Folder / "state")};
    CScopedEnv m_Pictures{"XDG_PICTURES_DIR", m_Folder.Path().string()};
    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    CRecordingDevice* m_pRecording = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
    HWND m_hWnd = nullptr;
    std::unique_ptr<CTestTitle> m_pApp;
};
