// The application base under test: windows off screen (no display), Direct3D from the recording
// backend (one object per test, so failures can be injected before Create makes its calls),
// and an application that counts the calls of its virtual operations.
#pragma once

#include "D3DApplication/D3DApplication.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/Window/Window.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

// The log's text without the time prefix of each line.
inline std::string Untimed(const std::string& text)
{
    static const std::regex kPrefix("(^|\n)\\d\\d:\\d\\d:\\d\\d:\\d{4} - ");
    return std::regex_replace(text, kPrefix, "$1");
}

class CTestApplication : public CD3DApplication {
public:
    explicit CTestApplication(const std::string& commandLine = "") : CD3DApplication(commandLine) {}

    HRESULT OneTimeInit() override
    {
        m_bWindowed = bStartWindowed;
        return OneTimeInitResult;
    }
    HRESULT InitDeviceObjects() override { return InitDeviceObjectsResult; }
    HRESULT RestoreDeviceObjects() override
    {
        ++RestoreCount;
        return S_OK;
    }
    HRESULT UpdateFrame() override
    {
        ++UpdateCount;
        return UpdateResult;
    }
    HRESULT RenderFrame() override
    {
        ++RenderCount;
        return S_OK;
    }
    void OnMonitorPower(bool on) override { MonitorPowerCalls += on ? "on " : "off "; }

    using CD3DApplication::CreateMainWindow;
    using CD3DApplication::FindMainMonitor;

    BOOL bStartWindowed = FALSE;
    HRESULT OneTimeInitResult = S_OK;
    HRESULT InitDeviceObjectsResult = S_OK;
    HRESULT UpdateResult = S_OK;
    int RestoreCount = 0;
    int UpdateCount = 0;
    int RenderCount = 0;
    std::string MonitorPowerCalls;
};

class ApplicationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
    }

    void SetUp() override
    {
        s_pDirect3D = Platform::CreateRecordingDirect3D9();
        m_PreviousFactory = Platform::SetDirect3DFactory(&SharedDirect3D);
        m_pApp = std::make_unique<CTestApplication>();
    }

    void TearDown() override
    {
        if (m_pApp) {
            m_pApp->Shutdown();
            m_pApp.reset();
        }
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        Platform::SetDirect3DFactory(m_PreviousFactory);
        s_pDirect3D->Release();
        s_pDirect3D = nullptr;
        ErrorHook = nullptr;
        ResetGlobalTimersForTesting();
    }

    CRecordingDirect3D* Recording() { return Platform::AsRecording(s_pDirect3D); }
    CRecordingDevice* Device() { return Platform::AsRecording(m_pApp->m_pd3dDevice); }

    // Direct3D object and tables as Create makes them, without a window or device.
    void BuildTables()
    {
        m_pApp->m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_EQ(m_pApp->BuildDeviceList(), S_OK);
    }

    // A monitor of the table, as the window layer would report it.
    void AddMonitor(RECT rect, DWORD refreshRate = 60)
    {
        MonitorInfo& monitor = m_pApp->m_Monitors[m_pApp->m_dwNumMonitors];
        monitor = {};
        monitor.hMonitor = reinterpret_cast<HMONITOR>(std::uintptr_t{m_pApp->m_dwNumMonitors + 1});
        monitor.rc = rect;
        monitor.nAdapter = -1;  // the GL adapter's name matches no display device
        monitor.dwRefreshRate = refreshRate;
        ++m_pApp->m_dwNumMonitors;
    }

    static IDirect3D9* SharedDirect3D()
    {
        s_pDirect3D->AddRef();
        return s_pDirect3D;
    }

    static inline IDirect3D9* s_pDirect3D = nullptr;
    Platform::Direct3DFactory m_PreviousFactory = nullptr;
    std::unique_ptr<CTestApplication> m_pApp;
};
