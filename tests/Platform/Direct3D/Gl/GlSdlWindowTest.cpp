// The Gl backend drawing into SDL windows on an Xvfb server of the test's own: each swap chain's
// window shows its own picture, the right way up, as a screenshot of the X window shows it; so
// does another program's window, until that program destroys it.
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Gl/GlSdlWindowSystem.h"
#include "Platform/System/ComObject.h"
#include "Platform/Window/WindowNative.h"

#include "Support/DeviceTestSupport.h"
#include "Support/TestDisplay.h"

#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Picture {
    D3DCOLOR Top;     // the upper half
    D3DCOLOR Bottom;  // the lower half
};

bool Near(unsigned long actual, D3DCOLOR expected)
{
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 3)
            return false;
    }
    return true;
}

// The pixel of the X window at (x, y) as the X server holds it, 0xRRGGBB on a 24-bit screen.
unsigned long ScreenPixel(Display* pDisplay, unsigned long window, int x, int y)
{
    XImage* pImage = XGetImage(pDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!pImage)
        return 0;
    const unsigned long pixel = XGetPixel(pImage, 0, 0) & 0xFFFFFF;
    XDestroyImage(pImage);
    return pixel;
}

// Whether the window, of the size given, shows the picture.
bool Shows(Display* pDisplay, HWND hWindow, const Picture& picture, int width = kWidth,
           int height = kHeight)
{
    const unsigned long window = Platform::GetX11Window(hWindow);
    return Near(ScreenPixel(pDisplay, window, 5, 5), picture.Top) &&
           Near(ScreenPixel(pDisplay, window, width - 5, height / 2 - 5), picture.Top) &&
           Near(ScreenPixel(pDisplay, window, 5, height / 2 + 5), picture.Bottom) &&
           Near(ScreenPixel(pDisplay, window, width - 5, height - 5), picture.Bottom);
}

// A device of the Gl backend whose kWidth x kHeight frames show in hWindow.
void CreateWindowDevice(IDirect3D9* pD3D, HWND hWindow, UINT presentationInterval,
                        ComPtr<IDirect3DDevice9>& pDevice)
{
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(kWidth, kHeight, D3DFMT_UNKNOWN);
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.hDeviceWindow = hWindow;
    parameters.PresentationInterval = presentationInterval;
    ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hWindow, 0, &parameters,
                                 pDevice.ReleaseAndGetAddressOf()),
              D3D_OK);
}

// Draws the picture into the swap chain's back buffer and presents it.
void DrawAndPresent(IDirect3DDevice9* pDevice, IDirect3DSwapChain9* pChain, const Picture& picture)
{
    ComPtr<IDirect3DSurface9> pBackBuffer;
    ASSERT_EQ(
        pChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, pBackBuffer.ReleaseAndGetAddressOf()),
        D3D_OK);
    pDevice->SetRenderTarget(0, pBackBuffer.Get());
    const D3DRECT top = {0, 0, kWidth, kHeight / 2};
    EXPECT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, picture.Bottom, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pDevice->Clear(1, &top, D3DCLEAR_TARGET, picture.Top, 1.0f, 0), D3D_OK);
    EXPECT_EQ(pChain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
}

class GlSdlWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { WindowTest::StartServer(); }
};

TEST_F(GlSdlWindowTest, EachSwapChainShowsItsOwnPictureInItsWindow)
{
    ASSERT_TRUE(Platform::InstallSdlGlWindowSystem());
    const HWND hFirst =
        WindowTest::CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight);
    const HWND hSecond =
        WindowTest::CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 400, 200, kWidth, kHeight);
    ASSERT_TRUE(hFirst && hSecond);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    ASSERT_TRUE(pD3D);

    ComPtr<IDirect3DDevice9> pDevice;
    // Vertical sync, which Xvfb refuses: tolerated.
    ASSERT_NO_FATAL_FAILURE(
        CreateWindowDevice(pD3D.Get(), hFirst, D3DPRESENT_INTERVAL_ONE, pDevice));
    ComPtr<IDirect3DSwapChain9> pFirstChain;
    ASSERT_EQ(pDevice->GetSwapChain(0, pFirstChain.ReleaseAndGetAddressOf()), D3D_OK);
    D3DPRESENT_PARAMETERS parameters = {};
    pFirstChain->GetPresentParameters(&parameters);
    parameters.hDeviceWindow = hSecond;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ComPtr<IDirect3DSwapChain9> pSecondChain;
    ASSERT_EQ(
        pDevice->CreateAdditionalSwapChain(&parameters, pSecondChain.ReleaseAndGetAddressOf()),
        D3D_OK);

    Display* pDisplay = XOpenDisplay(nullptr);
    ASSERT_TRUE(pDisplay);
    const Picture first = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0)};
    const Picture second = {D3DCOLOR_XRGB(255, 255, 0), D3DCOLOR_XRGB(0, 0, 255)};
    // Frames go on until the windows are on screen and the server shows what was presented.
    WindowTest::PumpUntilTrue([&] {
        DrawAndPresent(pDevice.Get(), pFirstChain.Get(), first);
        DrawAndPresent(pDevice.Get(), pSecondChain.Get(), second);
        return Shows(pDisplay, hFirst, first) && Shows(pDisplay, hSecond, second);
    });
    const unsigned long firstWindow = Platform::GetX11Window(hFirst);
    const unsigned long secondWindow = Platform::GetX11Window(hSecond);
    EXPECT_TRUE(Near(ScreenPixel(pDisplay, firstWindow, 5, 5), first.Top));
    EXPECT_TRUE(Near(ScreenPixel(pDisplay, firstWindow, 5, kHeight - 5), first.Bottom));
    EXPECT_TRUE(Near(ScreenPixel(pDisplay, secondWindow, 5, 5), second.Top));
    EXPECT_TRUE(Near(ScreenPixel(pDisplay, secondWindow, 5, kHeight - 5), second.Bottom));
    XCloseDisplay(pDisplay);

    // A window that goes stops receiving frames; presenting to it is no error.
    Platform::DestroyWindow(hSecond);
    EXPECT_EQ(pSecondChain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    EXPECT_EQ(pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    pSecondChain.Reset();
    pFirstChain.Reset();
    pDevice.Reset();
    pD3D.Reset();
    Platform::DestroyWindow(hFirst);
    Platform::SetGlWindowSystem(nullptr);
}

// A frame of another size than its window's is scaled into the window by a GL blit (a software
// renderer's frames of the window's own size go another way): it too shows the right way up.
TEST_F(GlSdlWindowTest, AFrameOfAnotherSizeIsScaledIntoItsWindowTheRightWayUp)
{
    ASSERT_TRUE(Platform::InstallSdlGlWindowSystem());
    const HWND hWindow =
        WindowTest::CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 2 * kWidth, 2 * kHeight);
    ASSERT_TRUE(hWindow);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    ASSERT_TRUE(pD3D);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(
        CreateWindowDevice(pD3D.Get(), hWindow, D3DPRESENT_INTERVAL_IMMEDIATE, pDevice));
    ComPtr<IDirect3DSwapChain9> pChain;
    ASSERT_EQ(pDevice->GetSwapChain(0, pChain.ReleaseAndGetAddressOf()), D3D_OK);

    Display* pDisplay = XOpenDisplay(nullptr);
    ASSERT_TRUE(pDisplay);
    const Picture picture = {D3DCOLOR_XRGB(0, 0, 255), D3DCOLOR_XRGB(255, 255, 0)};
    WindowTest::PumpUntilTrue([&] {
        DrawAndPresent(pDevice.Get(), pChain.Get(), picture);
        return Shows(pDisplay, hWindow, picture, 2 * kWidth, 2 * kHeight);
    });
    XCloseDisplay(pDisplay);
    pChain.Reset();
    pDevice.Reset();
    pD3D.Reset();
    Platform::DestroyWindow(hWindow);
    Platform::SetGlWindowSystem(nullptr);
}

TEST_F(GlSdlWindowTest, AHostsWindowShowsFramesUntilTheHostDestroysIt)
{
    ASSERT_TRUE(Platform::InstallSdlGlWindowSystem());
    Display* pHost = XOpenDisplay(nullptr);
    ASSERT_TRUE(pHost);
    const Window host =
        XCreateSimpleWindow(pHost, DefaultRootWindow(pHost), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(pHost, host);
    XSync(pHost, False);
    WindowTest::RegisterRecordedClass();
    const HWND hWindow = Platform::CreateWindowFromX11("Recorded", host);
    ASSERT_TRUE(hWindow);
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    ASSERT_TRUE(pD3D);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(
        CreateWindowDevice(pD3D.Get(), hWindow, D3DPRESENT_INTERVAL_DEFAULT, pDevice));
    ComPtr<IDirect3DSwapChain9> pChain;
    ASSERT_EQ(pDevice->GetSwapChain(0, pChain.ReleaseAndGetAddressOf()), D3D_OK);

    // One frame is on screen, the right way up, as soon as Present returns.
    const Picture picture = {D3DCOLOR_XRGB(255, 0, 255), D3DCOLOR_XRGB(0, 128, 255)};
    DrawAndPresent(pDevice.Get(), pChain.Get(), picture);
    EXPECT_TRUE(Shows(pHost, hWindow, picture));

    // The host destroys its window between two frames; the next frames go nowhere, and the
    // window's end is reported once, in one line.
    XDestroyWindow(pHost, host);
    XSync(pHost, False);
    const CPlatformLogMark mark;
    for (int frame = 0; frame < 3; ++frame)
        DrawAndPresent(pDevice.Get(), pChain.Get(), picture);
    const std::string log = mark.Text();
    EXPECT_NE(log.find("went away"), std::string::npos) << log;
    EXPECT_EQ(mark.Lines(), 1u) << log;
    MSG msg;
    bool closed = false;
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        closed = closed || (msg.message == WM_CLOSE && msg.hwnd == hWindow);
    EXPECT_TRUE(closed);

    pChain.Reset();
    pDevice.Reset();
    pD3D.Reset();
    Platform::DestroyWindow(hWindow);
    XCloseDisplay(pHost);
    Platform::SetGlWindowSystem(nullptr);
}

}  // namespace
