// The fixture of the tray icon's tests: a wallpaper run whose tray icon goes through Qt to an Xvfb
// and a session bus of the suite's own, and the main loop's idle pass that runs it. Qt keeps its
// one application, with its X connection and its bus connection, for the life of the process:
// every test of a suite shares them, and what Qt learns once about the desktop (whether a
// StatusNotifier watcher runs) it keeps.
#pragma once

#include "ShellAppTestSupport.h"

#include "Support/FakeSystemServices.h"
#include "Support/PrivateBus.h"
#include "Support/TestDisplay.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// OpenAL reads its driver list once: its null output stands for a sound card.
inline const int kTrayTestNullSound = setenv("ALSOFT_DRIVERS", "null", 1);

class CWallpaperTrayTest : public CShellAppTest {
protected:
    static constexpr const char* kWallpaperName = "Test 3D Animated Wallpaper";

    static void SetUpTestSuite()
    {
        CShellAppTest::SetUpTestSuite();
        WindowTest::StartServer();
        s_DisplayName = std::getenv("DISPLAY");
        unsetenv("DISPLAY");
        s_pBus = new CPrivateBus;
    }
    static void TearDownTestSuite()
    {
        delete s_pBus;
        s_pBus = nullptr;
    }
    static CPrivateBus& Bus() { return *s_pBus; }
    // The suite's X server, which only the tray and the test's own connections see.
    static const std::string& DisplayName() { return s_DisplayName; }

    void SetUp() override
    {
        CShellAppTest::SetUp();
        std::filesystem::create_directories(m_Folder / "runtime");
        ASSERT_FALSE(Bus().Address().empty()) << "dbus-daemon did not start";
        StoreSetting("SoundsInWallpaper", "2: 1");
    }

    // A wallpaper run whose desktop target is ready, as the set-up leaves it. Only the tray and
    // the desktop watch see the X server: the fixture's windows stay off screen.
    CTestTitle& MakeWallpaper()
    {
        const CScopedEnv display("DISPLAY", s_DisplayName);
        CTestTitle& app = MakeApp("/w");
        app.m_strWallpaperName = kWallpaperName;
        app.m_bDesktopTargetReady = 1;
        app.m_AdapterTable.dwNumAdapters = 1;
        m_pDirect3D->GetAdapterDisplayMode(0, &app.m_AdapterTable.adapters[0].d3ddmDesktop);
        EXPECT_EQ(app.InitDeviceObjects(), S_OK);
        return app;
    }

    // The main loop's idle pass, and the window messages it leads to: the tray's choices arrive
    // as posted WM_COMMAND, whose identifiers are kept in m_Commands.
    void Pump()
    {
        m_pApp->CheckEvents();
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_CLOSE) {
                ++m_nCloses;
                continue;
            }
            if (msg.hwnd != m_hWnd)
                continue;
            if (msg.message == WM_COMMAND)
                m_Commands.push_back(LOWORD(msg.wParam));
            Send(msg.message, msg.wParam, msg.lParam);
        }
    }
    // Pumps until `done` holds or a generous limit passes.
    void PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 4000 && !done(); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static inline CPrivateBus* s_pBus = nullptr;
    static inline std::string s_DisplayName;
    CScopedEnv m_SessionBus{"DBUS_SESSION_BUS_ADDRESS", Bus().Address()};
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder / "runtime"};
    CFakeSystemServices m_System;
    int m_nCloses = 0;
    std::vector<WORD> m_Commands;
};
