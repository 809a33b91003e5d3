// The Gl backend drawing into SDL windows on an Xvfb server of the test's own: each swap chain's
// window shows its own picture, the right way up, as a screenshot of the X window shows it.
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Gl/GlSdlWindowSystem.h"
#include "Platform/System/ComObject.h"
#include "Platform/Window/WindowNative.h"

#include "../../Window/TestDisplay.h"
#include "DriDrivers.h"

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

bool Shows(Display* pDisplay, HWND hWindow, const Picture& picture)
{
    const unsigned long window = Platform::GetX11Window(hWindow);
    return Near(ScreenPixel(pDisplay, window, 5, 5), picture.Top) &&
           Near(ScreenPixel(pDisplay, window, kWidth - 5, kHeight / 2 - 5), picture.Top) &&
           Near(ScreenPixel(pDisplay, window, 5, kHeight / 2 + 5), picture.Bottom) &&
           Near(ScreenPixel(pDisplay, window, kWidth - 5, kHeight - 5), picture.Bottom);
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
    GlTest::KeepDriDriversLoaded();

    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = kWidth;
    parameters.BackBufferHeight = kHeight;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.hDeviceWindow = hFirst;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;  // refused by Xvfb: tolerated
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, hFirst, 0, &parameters,
                                 pDevice.ReleaseAndGetAddressOf()),
              D3D_OK);
    ComPtr<IDirect3DSwapChain9> pFirstChain;
    ASSERT_EQ(pDevice->GetSwapChain(0, pFirstChain.ReleaseAndGetAddressOf()), D3D_OK);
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

}  // namespace
