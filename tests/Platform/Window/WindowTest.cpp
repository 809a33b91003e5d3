// Windows, their messages and input on a private Xvfb server.
#include "Support/TestDisplay.h"

#include "Platform/System/Clock.h"
#include "Platform/Window/WindowNative.h"
#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace WindowTest;

namespace {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { StartServer(); }
};
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class WindowTest : public WindowKeepingTest {
protected:
    void SetUp() override { g_Received.clear(); }
    // A full-screen window that has the keyboard focus and has seen the pointer.
    HWND FocusedFullScreenWindow()
    {
        HWND window = Keep(CreateFullScreenWindow());
        PumpUntilTrue([window] { return Platform::GetForegroundWindow() == window; });
        PumpUntil([](const MSG& msg) { return msg.message == WM_SETCURSOR; });
        return window;
    }
    bool LogHas(const std::string& text) const { return m_Log.Contains(text); }

    CPlatformLogMark m_Log;
};

TEST_F(WindowTest, CreationGivesCreateAndTheAskedGeometry)
{
    HWND window = Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 10, 20, 320, 240));
    ASSERT_FALSE(g_Received.empty());
    EXPECT_EQ(g_Received.front().message, WM_CREATE);

    RECT rect;
    ASSERT_TRUE(Platform::GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 330);
    EXPECT_EQ(rect.bottom, 260);
    ASSERT_TRUE(Platform::GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);

    char title[8];
    EXPECT_EQ(Platform::GetWindowTextA(window, title, sizeof(title)), 7);
    EXPECT_STREQ(title, "Recorde");
    EXPECT_EQ(static_cast<DWORD>(Platform::GetWindowLongA(window, GWL_STYLE)),
              WS_POPUP | WS_VISIBLE);
    EXPECT_TRUE(Platform::ShowWindow(window, SW_HIDE));
    EXPECT_EQ(static_cast<DWORD>(Platform::GetWindowLongA(window, GWL_STYLE)), WS_POPUP);

    ASSERT_NE(Platform::GetSdlWindow(window), nullptr);
    EXPECT_NE(Platform::GetX11Window(window), 0u);
    EXPECT_EQ(SDL_GetWindowFlags(Platform::GetSdlWindow(window)) & SDL_WINDOW_OPENGL,
              SDL_WINDOW_OPENGL);
}

TEST_F(WindowTest, ResizingGivesTheNewClientSize)
{
    HWND window = Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 320, 240));
    ASSERT_TRUE(Platform::SetWindowPos(window, nullptr, 0, 0, 640, 400, SWP_NOMOVE));
    const MSG size = PumpUntil([](const MSG& msg) {
        return msg.message == WM_SIZE && LOWORD(static_cast<std::uintptr_t>(msg.lParam)) == 640;
    });
    EXPECT_EQ(size.wParam, SIZE_RESTORED);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(size.lParam)), 400);
    RECT client;
    ASSERT_TRUE(Platform::GetClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
}

TEST_F(WindowTest, UnknownClassIsRefusedWithALogLine)
{
    EXPECT_EQ(Platform::CreateWindowExA(0, "No such class", "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                        nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(LogHas("Can't create a window of the unknown class \"No such class\""));
}

TEST_F(WindowTest, DestroyingSendsDestroyAndDropsWhatWasPosted)
{
    HWND window = CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
    ASSERT_TRUE(Platform::PostMessageA(window, WM_USER, 1, 0));
    ASSERT_TRUE(Platform::DestroyWindow(window));
    EXPECT_EQ(g_Received.back().message, WM_DESTROY);
    EXPECT_FALSE(Platform::IsWindow(window));
    EXPECT_FALSE(Platform::DestroyWindow(window));
    PumpPending();
    EXPECT_TRUE(ReceivedOf(WM_USER).empty());
}

TEST_F(WindowTest, PopupOfAMonitorsSizeIsFullScreenWithoutAModeSwitch)
{
    HWND window = Keep(CreateFullScreenWindow());
    SDL_Window* sdlWindow = Platform::GetSdlWindow(window);
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_TRUE(AsksForFullScreen(window));
    EXPECT_NE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN, 0u);
    RECT rect;
    ASSERT_TRUE(Platform::GetWindowRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 1280);
    EXPECT_EQ(rect.bottom - rect.top, 720);
    DEVMODEA mode;
    ASSERT_TRUE(Platform::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);

    // A smaller popup stays a plain borderless window.
    HWND small = Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300));
    EXPECT_FALSE(AsksForFullScreen(small));
}

TEST_F(WindowTest, KeysArriveAsVirtualKeyCodes)
{
    HWND window = FocusedFullScreenWindow();
    const struct {
        const char* m_Name;
        int m_VirtualKey;
    } keys[] = {{"a", 'A'},
                {"z", 'Z'},
                {"5", '5'},
                {"F1", VK_F1},
                {"F9", VK_F9},
                {"Escape", VK_ESCAPE},
                {"space", VK_SPACE},
                {"Return", VK_RETURN},
                {"Print", VK_SNAPSHOT},
                {"Left", VK_LEFT},
                {"Control_L", VK_CONTROL},
                {"comma", VK_OEM_COMMA}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.m_Name);
        g_Received.clear();
        ASSERT_TRUE(Xdotool(std::string("key ") + key.m_Name));
        const MSG up = PumpUntil([](const MSG& msg) { return msg.message == WM_KEYUP; });
        const std::vector<MSG> downs = ReceivedOf(WM_KEYDOWN);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].hwnd, window);
        EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(key.m_VirtualKey));
        EXPECT_EQ(downs[0].lParam & 0xC000FFFF, 1);  // once, not down before
        EXPECT_EQ(up.wParam, static_cast<WPARAM>(key.m_VirtualKey));
        EXPECT_EQ(static_cast<DWORD>(up.lParam) & 0xC0000000u, 0xC0000000u);
    }
}

TEST_F(WindowTest, KeyStateTellsLeftAndRightControlApart)
{
    FocusedFullScreenWindow();
    ASSERT_TRUE(Xdotool("keydown Control_L"));
    PumpUntil([](const MSG& msg) { return msg.message == WM_KEYDOWN; });
    EXPECT_NE(Platform::GetKeyState(VK_LCONTROL) & 0x8000, 0);
    EXPECT_NE(Platform::GetKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_EQ(Platform::GetKeyState(VK_RCONTROL) & 0x8000, 0);
    EXPECT_EQ(Platform::GetKeyState('F') & 0x8000, 0);
    ASSERT_TRUE(Xdotool("keyup Control_L"));
    PumpUntil([](const MSG& msg) { return msg.message == WM_KEYUP; });
    EXPECT_EQ(Platform::GetKeyState(VK_LCONTROL) & 0x8000, 0);
}

TEST_F(WindowTest, ThePointerSeenAsTheWindowAppearsIsNoMouseMove)
{
    ASSERT_TRUE(Xdotool("mousemove 300 200"));
    HWND window = Keep(CreateFullScreenWindow());
    // The system reports the resting pointer: the window hears of it only as WM_SETCURSOR.
    const MSG setCursor = PumpUntil([](const MSG& msg) { return msg.message == WM_SETCURSOR; });
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(setCursor.lParam)), WM_MOUSEMOVE);

    ASSERT_TRUE(Xdotool("mousemove 301 200"));
    PumpUntil([](const MSG& msg) { return msg.message == WM_MOUSEMOVE; });
    const std::vector<MSG> moves = ReceivedOf(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, window);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 301);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 200);
    EXPECT_EQ(moves[0].wParam, 0u);
}

TEST_F(WindowTest, MouseButtonsGiveTheirMessagesAndFlags)
{
    HWND window = FocusedFullScreenWindow();
    ASSERT_TRUE(Xdotool("mousemove 40 50"));
    const struct {
        int m_Button;
        UINT m_Down;
        UINT m_Up;
        WPARAM m_Flag;
    } buttons[] = {{1, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON},
                   {2, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON},
                   {3, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON}};
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.m_Button);
        g_Received.clear();
        ASSERT_TRUE(Xdotool("click " + std::to_string(button.m_Button)));
        const UINT upMessage = button.m_Up;
        const MSG up = PumpUntil([upMessage](const MSG& msg) { return msg.message == upMessage; });
        const std::vector<MSG> downs = ReceivedOf(button.m_Down);
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].hwnd, window);
        EXPECT_EQ(downs[0].wParam, button.m_Flag);
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 40);
        EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 50);
        EXPECT_EQ(up.wParam, 0u);
    }
}

TEST_F(WindowTest, ClosingByTheUserGoesThroughSysCommandAndClose)
{
    HWND window = CreateRecordedWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
    // What a window manager sends when the user closes a window.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Platform::GetX11Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);

    PumpUntil([](const MSG& msg) { return msg.message == WM_DESTROY; });
    std::vector<UINT> sequence;
    for (const MSG& msg : g_Received) {
        if (msg.message == WM_SYSCOMMAND || msg.message == WM_CLOSE || msg.message == WM_DESTROY) {
            sequence.push_back(msg.message);
        }
    }
    EXPECT_EQ(sequence, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_EQ(ReceivedOf(WM_SYSCOMMAND)[0].wParam, SC_CLOSE);
    EXPECT_FALSE(Platform::IsWindow(window));
}

TEST_F(WindowTest, ActivationLeavesTheProgramOnlyForAnotherProgramsWindow)
{
    HWND first = FocusedFullScreenWindow();
    EXPECT_EQ(Platform::GetForegroundWindow(), first);
    HWND second = Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto focus = [display](Window x11Window) {
        XSetInputFocus(display, x11Window, RevertToParent, CurrentTime);
        XFlush(display);
    };
    // Between our own windows: no WM_ACTIVATEAPP.
    g_Received.clear();
    focus(Platform::GetX11Window(second));
    PumpUntil([second](const MSG& msg) {
        return msg.hwnd == second && msg.message == WM_ACTIVATE && msg.wParam == WA_ACTIVE;
    });
    EXPECT_TRUE(ReceivedOf(WM_ACTIVATEAPP).empty());

    // To another program's window: every window of ours hears that the program lost it.
    const Window other =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(display, other);
    XSync(display, False);
    g_Received.clear();
    focus(other);
    PumpUntil([](const MSG& msg) { return msg.message == WM_ACTIVATEAPP; });
    PumpPending();
    const std::vector<MSG> appActivations = ReceivedOf(WM_ACTIVATEAPP);
    ASSERT_EQ(appActivations.size(), 2u);
    for (const MSG& msg : appActivations) {
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(FALSE));
    }
    EXPECT_EQ(Platform::GetForegroundWindow(), nullptr);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}

TEST_F(WindowTest, MonitorsAreTheDisplaysOfTheServer)
{
    DISPLAY_DEVICEA adapter;
    ASSERT_TRUE(Platform::EnumDisplayDevicesA(nullptr, 0, &adapter, 0));
    EXPECT_STREQ(adapter.DeviceName, "\\\\.\\DISPLAY1");
    EXPECT_EQ(adapter.StateFlags,
              DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE);
    EXPECT_STREQ(adapter.DeviceString, "x11 display");
    EXPECT_FALSE(Platform::EnumDisplayDevicesA(nullptr, 1, &adapter, 0));

    DISPLAY_DEVICEA monitor;
    ASSERT_TRUE(Platform::EnumDisplayDevicesA("\\\\.\\DISPLAY1", 0, &monitor, 0));
    EXPECT_STRNE(monitor.DeviceString, "");
    EXPECT_FALSE(Platform::EnumDisplayDevicesA("\\\\.\\DISPLAY1", 1, &monitor, 0));

    DEVMODEA mode;
    ASSERT_TRUE(Platform::EnumDisplaySettingsA("\\\\.\\DISPLAY1", ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 1280u);
    EXPECT_EQ(mode.dmPelsHeight, 720u);
    EXPECT_EQ(mode.dmBitsPerPel, 32u);
    EXPECT_EQ(mode.dmDisplayFrequency, 0u);  // Xvfb does not know a refresh rate
    EXPECT_EQ(mode.dmPosition.x, 0);
    ASSERT_TRUE(Platform::EnumDisplaySettingsA("\\\\.\\DISPLAY1", 0, &mode));
    EXPECT_FALSE(Platform::EnumDisplaySettingsA("\\\\.\\DISPLAY1", 1000, &mode));
    for (const char* name : {"\\\\.\\DISPLAY0", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY", "DISPLAY1",
                             "\\\\.\\DISPLAY1x", "\\\\.\\DISPLAY99999999999"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Platform::EnumDisplaySettingsA(name, ENUM_CURRENT_SETTINGS, &mode));
        EXPECT_FALSE(Platform::EnumDisplayDevicesA(name, 0, &monitor, 0));
    }

    const RECT inside = {100, 100, 200, 200};
    const RECT outside = {2000, 0, 2100, 100};
    EXPECT_NE(Platform::MonitorFromRect(&inside, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(Platform::MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(Platform::MonitorFromRect(&outside, MONITOR_DEFAULTTOPRIMARY),
              Platform::MonitorFromRect(&inside, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CYSCREEN), 720);
    EXPECT_EQ(Platform::GetSystemMetrics(SM_CMONITORS), 1);
}

TEST_F(WindowTest, AnotherProgramsWindowIsTakenByIdAndLeftToIt)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 5, 5, 300, 200, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);

    RegisterRecordedClass();
    HWND window = Platform::CreateWindowFromX11("Recorded", host);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_Received.front().message, WM_CREATE);
    EXPECT_EQ(Platform::GetX11Window(window), host);
    RECT client;
    ASSERT_TRUE(Platform::GetClientRect(window, &client));
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_TRUE(Platform::DestroyWindow(window));

    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(display, host, &attributes), 0);  // still there
    XDestroyWindow(display, host);
    XCloseDisplay(display);

    HWND root = Platform::CreateWindowFromX11("Recorded", Platform::GetRootWindowId());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(Platform::GetClientRect(root, &client));
    EXPECT_EQ(client.right, 1280);
    Platform::DestroyWindow(root);
}

// A window of another program (a screensaver host), on a connection of the test's own.
class HostWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_Log = CPlatformLogMark();
        m_pHost = XOpenDisplay(nullptr);
        ASSERT_NE(m_pHost, nullptr);
        m_HostWindow =
            XCreateSimpleWindow(m_pHost, DefaultRootWindow(m_pHost), 0, 0, 100, 100, 0, 0, 0);
        XMapWindow(m_pHost, m_HostWindow);
        XSync(m_pHost, False);
        RegisterRecordedClass();
        m_hWindow = Keep(Platform::CreateWindowFromX11("Recorded", m_HostWindow));
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        if (m_pHost)
            XCloseDisplay(m_pHost);
    }

    void DestroyHostWindow()
    {
        XDestroyWindow(m_pHost, m_HostWindow);
        XSync(m_pHost, False);
    }
    // The log line a vanished window gets, and how often the log has it.
    std::string GoneLine() const
    {
        char line[64];
        std::snprintf(line, sizeof(line), "The host's window 0x%lx went away\n", m_HostWindow);
        return line;
    }
    // Counted in what the test logged.
    size_t CountInLog(const std::string& text) const
    {
        return static_cast<size_t>(m_Log.Count(text));
    }
    unsigned long HostPixel(int x, int y)
    {
        XImage* image = XGetImage(m_pHost, m_HostWindow, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    Display* m_pHost = nullptr;
    Window m_HostWindow = 0;
    HWND m_hWindow = nullptr;
};

TEST_F(HostWindowTest, ItsResizingGivesWmSizeAndItsNewSize)
{
    // A move alone is no WM_SIZE; the resize after it is one.
    XMoveWindow(m_pHost, m_HostWindow, 30, 40);
    XResizeWindow(m_pHost, m_HostWindow, 150, 80);
    XSync(m_pHost, False);
    const MSG size = PumpUntil([](const MSG& msg) { return msg.message == WM_SIZE; });
    EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(size.lParam)), 150);
    EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(size.lParam)), 80);
    PumpPending();
    EXPECT_EQ(ReceivedOf(WM_SIZE).size(), 1u);
    RECT client;
    ASSERT_TRUE(Platform::GetClientRect(m_hWindow, &client));
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 80);

    // Our calls leave the host's window as the host made it.
    Platform::SetWindowPos(m_hWindow, nullptr, 0, 0, 10, 10, 0);
    Platform::ShowWindow(m_hWindow, SW_HIDE);
    Platform::CloseWindow(m_hWindow);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(m_pHost, m_HostWindow, &attributes), 0);
    EXPECT_EQ(attributes.width, 150);
    EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(HostWindowTest, FramesAreDrawnInTheWindowsPixelFormat)
{
    const std::vector<std::uint32_t> frame(100 * 100, 0x12345678);  // no alpha: opaque all the same
    ASSERT_TRUE(Platform::PutWindowPixels(m_hWindow, frame.data(), 100, 100));
    EXPECT_EQ(HostPixel(99, 99), 0x345678u);

    // A window with an alpha channel, as a compositing host may make, is drawn opaque.
    XVisualInfo argb = {};
    if (!XMatchVisualInfo(m_pHost, DefaultScreen(m_pHost), 32, TrueColor, &argb))
        GTEST_SKIP() << "the server has no 32-bit visual";
    XSetWindowAttributes attributes = {};
    attributes.colormap =
        XCreateColormap(m_pHost, DefaultRootWindow(m_pHost), argb.visual, AllocNone);
    const Window host =
        XCreateWindow(m_pHost, DefaultRootWindow(m_pHost), 0, 0, 100, 100, 0, 32, InputOutput,
                      argb.visual, CWColormap | CWBorderPixel, &attributes);
    XMapWindow(m_pHost, host);
    XSync(m_pHost, False);
    const HWND window = Keep(Platform::CreateWindowFromX11("Recorded", host));
    ASSERT_TRUE(Platform::PutWindowPixels(window, frame.data(), 100, 100));
    XImage* image = XGetImage(m_pHost, host, 50, 50, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0), 0xFF345678u);
    XDestroyImage(image);
    Platform::DestroyWindow(window);
    XDestroyWindow(m_pHost, host);
    XFreeColormap(m_pHost, attributes.colormap);
}

TEST_F(HostWindowTest, ItsDestructionGivesOneLogLineAndWmCloseAndStopsTheDrawing)
{
    const std::vector<std::uint32_t> red(100 * 100, 0xFF0000);
    ASSERT_TRUE(Platform::PutWindowPixels(m_hWindow, red.data(), 100, 100));
    EXPECT_EQ(HostPixel(50, 50), 0xFF0000u);

    DestroyHostWindow();
    PumpUntil([](const MSG& msg) { return msg.message == WM_CLOSE; });
    EXPECT_FALSE(Platform::PutWindowPixels(m_hWindow, red.data(), 100, 100));
    PumpPending();
    EXPECT_EQ(ReceivedOf(WM_CLOSE).size(), 1u);
    EXPECT_EQ(CountInLog(GoneLine()), 1u);
    EXPECT_EQ(CountInLog("X error"), 0u) << "no request was made on the vanished window";
}

TEST_F(HostWindowTest, ItsDestructionWhileAFrameIsOnItsWayIsSurvived)
{
    // The host destroys its window while our frame waits at the server (held by the host's
    // grab), after the frame's look for a destruction: the server then refuses to draw. Should
    // the host thread come too late, the frame's look finds the destruction instead; either way
    // the frame fails without ending the program.
    std::atomic<bool> grabbed = false;
    std::thread host([&] {
        Display* display = XOpenDisplay(nullptr);
        XGrabServer(display);
        XSync(display, False);
        grabbed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XDestroyWindow(display, m_HostWindow);
        XUngrabServer(display);
        XCloseDisplay(display);
    });
    while (!grabbed)
        std::this_thread::yield();
    const std::vector<std::uint32_t> green(100 * 100, 0x00FF00);
    const BOOL drawn = Platform::PutWindowPixels(m_hWindow, green.data(), 100, 100);
    host.join();
    EXPECT_FALSE(drawn);
    PumpUntil([](const MSG& msg) { return msg.message == WM_CLOSE; });
    EXPECT_EQ(CountInLog(GoneLine()), 1u);
    EXPECT_FALSE(Platform::PutWindowPixels(m_hWindow, green.data(), 100, 100));
}

TEST_F(WindowTest, AnIdThatIsNoWindowIsRefusedWithALogLine)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), 8, 8, 24);
    XSync(display, False);
    RegisterRecordedClass();
    for (unsigned long id : {0x7123456ul, static_cast<unsigned long>(pixmap), 0ul}) {
        char expected[96];
        std::snprintf(expected, sizeof(expected), "Window 0x%lx does not exist or is not a window",
                      id);
        EXPECT_EQ(Platform::CreateWindowFromX11("Recorded", id), nullptr);
        EXPECT_TRUE(LogHas(expected)) << expected;
    }
    XFreePixmap(display, pixmap);
    XCloseDisplay(display);
}

TEST_F(WindowTest, IdleTimeComesFromTheServer)
{
    LASTINPUTINFO info = {sizeof(LASTINPUTINFO), 0};
    ASSERT_TRUE(Platform::GetLastInputInfo(&info));
    EXPECT_LE(static_cast<LONG>(info.dwTime - Platform::timeGetTime()), 0);
}

// The top-level window titled `title`, 0 when there is none (yet).
Window FindTopLevelWindow(Display* display, const char* title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XTextProperty name = {};  // SDL names its windows in UTF-8, which XFetchName skips
            if (XGetWMName(display, children[i], &name) && name.value) {
                const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
                found = text == title ? children[i] : 0;
                XFree(name.value);
            }
        }
        XFree(children);
    }
    return found;
}

TEST_F(WindowTest, MessageBoxWaitsForTheUser)
{
    // The user reads the box and presses Enter.
    std::thread user([] {
        Display* display = XOpenDisplay(nullptr);
        Window box = 0;
        for (int attempt = 0; display && !box && attempt < 2000; ++attempt) {
            box = FindTopLevelWindow(display, "Box caption");
            Platform::Sleep(10);
        }
        if (box) {
            Xdotool("windowfocus --sync " + std::to_string(box) + " key Return");
        }
        if (display) {
            XCloseDisplay(display);
        }
    });
    EXPECT_EQ(Platform::MessageBoxA(nullptr, "Box text", "Box caption", MB_ICONERROR), IDOK);
    user.join();
    EXPECT_FALSE(LogHas("Box text"));
}

}  // namespace
