// The Gl backend's adapters on two monitors side by side (Xorg's dummy driver): one adapter per
// monitor, named and handled as the window module names and handles its monitors, so that the
// application can match the two, and both of one adapter group.
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Gl/GlSdlWindowSystem.h"
#include "Platform/System/ComObject.h"

#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

namespace {

// Checks the Gl backend's adapters against the window module on a two-monitor X server, which the
// suite starts once before its tests; without that server the test is skipped. The test walks both
// adapters by index and compares name, monitor handle, display mode and caps with what the window
// module or the Direct3D group rules give. It then creates a device on the second adapter, clears
// it and presents once. The window system has to be installed before the Direct3D object is
// created.
class GlTwoMonitorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_bServer = WindowTest::StartTwoMonitorServer(); }
    void SetUp() override
    {
        if (!s_bServer)
            GTEST_SKIP() << "no two-monitor X server (Xorg's dummy driver) on this machine";
    }

    static bool s_bServer;
};
bool GlTwoMonitorTest::s_bServer = false;

TEST_F(GlTwoMonitorTest, EachMonitorIsAnAdapterTheWindowModuleNamesAlike)
{
    ASSERT_TRUE(Platform::InstallSdlGlWindowSystem());
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    ASSERT_TRUE(pD3D);
    // GetAdapterMonitor is not part of IDirect3D9, so the test needs the backend's own class.
    auto* pGlD3D = static_cast<CGlDirect3D*>(pD3D.Get());
    ASSERT_EQ(pD3D->GetAdapterCount(), 2u);
    for (UINT adapter = 0; adapter < 2; ++adapter) {
        DISPLAY_DEVICEA device = {};
        device.cb = sizeof device;
        // The same index goes to both modules, so the name comparison also pins the order in which
        // they list the monitors.
        ASSERT_TRUE(Platform::EnumDisplayDevicesA(nullptr, adapter, &device, 0));
        D3DADAPTER_IDENTIFIER9 identifier;
        ASSERT_EQ(pD3D->GetAdapterIdentifier(adapter, 0, &identifier), D3D_OK);
        EXPECT_STREQ(identifier.DeviceName, device.DeviceName);

        DEVMODEA desktop = {};
        desktop.dmSize = sizeof desktop;
        ASSERT_TRUE(
            Platform::EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &desktop));
        // A 100 by 100 rectangle inside this monitor alone. With MONITOR_DEFAULTTONULL a rectangle
        // that misses gives null instead of the nearest monitor.
        const RECT centre = {desktop.dmPosition.x + 100, desktop.dmPosition.y + 100,
                             desktop.dmPosition.x + 200, desktop.dmPosition.y + 200};
        EXPECT_EQ(pGlD3D->GetAdapterMonitor(adapter),
                  Platform::MonitorFromRect(&centre, MONITOR_DEFAULTTONULL));
        D3DDISPLAYMODE mode;
        ASSERT_EQ(pD3D->GetAdapterDisplayMode(adapter, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, 1920u);
        EXPECT_EQ(mode.Height, 1080u);
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
        EXPECT_GE(pD3D->GetAdapterModeCount(adapter, D3DFMT_X8R8G8B8), 1u);
        D3DCAPS9 caps = {};
        ASSERT_EQ(pD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps), D3D_OK);
        EXPECT_EQ(caps.AdapterOrdinal, adapter);
        EXPECT_EQ(caps.MasterAdapterOrdinal, 0u);
        EXPECT_EQ(caps.AdapterOrdinalInGroup, adapter);
        // Only the group's master reports its size: adapter 0 gives 2, adapter 1 gives 0.
        EXPECT_EQ(caps.NumberOfAdaptersInGroup, adapter == 0 ? 2u : 0u);
    }
    // Also catches two null handles, which would pass the comparison inside the loop.
    EXPECT_NE(pGlD3D->GetAdapterMonitor(0), pGlD3D->GetAdapterMonitor(1));

    // A device on the second adapter presents into a window on the second monitor.
    const HWND hWindow =
        WindowTest::CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 1920 + 100, 100, 160, 120);
    ASSERT_TRUE(hWindow);
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 160;
    parameters.BackBufferHeight = 120;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.hDeviceWindow = hWindow;
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_EQ(pD3D->CreateDevice(1, D3DDEVTYPE_HAL, hWindow, 0, &parameters,
                                 pDevice.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DDEVICE_CREATION_PARAMETERS creation;
    ASSERT_EQ(pDevice->GetCreationParameters(&creation), D3D_OK);
    EXPECT_EQ(creation.AdapterOrdinal, 1u);
    EXPECT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0),
              D3D_OK);
    EXPECT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Teardown runs backwards: the device goes before the window it presents into, and the window
    // system is removed last.
    pDevice.Reset();
    pD3D.Reset();
    Platform::DestroyWindow(hWindow);
    Platform::SetGlWindowSystem(nullptr);
}

}  // namespace
