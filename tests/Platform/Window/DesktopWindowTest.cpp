// Desktop windows on a private Xvfb without a window manager: their properties as a window
// manager reads them, their place at the bottom of the stack (also after other programs map and
// restack windows, and after being hidden and shown again), the keyboard focus they never take,
// the clicks that pass through them to the root window, and which other windows cover them.
#include "Support/TestDisplay.h"

#include "Platform/Window/WindowNative.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

using namespace WindowTest;

namespace {

class DesktopWindowTest : public WindowKeepingTest {
protected:
    static void SetUpTestSuite() { StartServer(); }
    void SetUp() override
    {
        m_pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(m_pDisplay, nullptr);
        g_Received.clear();
    }
    void TearDown() override
    {
        WindowKeepingTest::TearDown();
        XCloseDisplay(m_pDisplay);
    }

    HWND CreateDesktopWindow()
    {
        RegisterRecordedClass();
        return Keep(Platform::CreateDesktopWindow("Recorded", "Desktop", WS_CHILD | WS_VISIBLE, 0,
                                                  0, 1280, 720));
    }

    // Another program's window, mapped on top of everything.
    Window MapOtherWindow(int x, int y, int width = 200, int height = 150)
    {
        const Window window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), x, y,
                                                  width, height, 0, 0, 0xFF00FF);
        XMapRaised(m_pDisplay, window);
        XSync(m_pDisplay, False);
        return window;
    }

    // A window of another program's that may be see-through: input only, or with an alpha
    // channel (32 bits deep), mapped on top.
    enum class Kind { NoOutput, Alpha };
    Window MapSeeThroughWindow(Kind kind, int x, int y, int width, int height)
    {
        const Window root = DefaultRootWindow(m_pDisplay);
        Window window = 0;
        if (kind == Kind::NoOutput) {
            XSetWindowAttributes none = {};
            window = XCreateWindow(m_pDisplay, root, x, y, width, height, 0, 0, InputOnly,
                                   CopyFromParent, 0, &none);
        } else {
            XVisualInfo visual = {};
            if (!XMatchVisualInfo(m_pDisplay, DefaultScreen(m_pDisplay), 32, TrueColor, &visual)) {
                ADD_FAILURE() << "the X server has no 32-bit visual";
                return 0;
            }
            XSetWindowAttributes attributes = {};
            attributes.colormap = XCreateColormap(m_pDisplay, root, visual.visual, AllocNone);
            window =
                XCreateWindow(m_pDisplay, root, x, y, width, height, 0, 32, InputOutput,
                              visual.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        }
        XMapRaised(m_pDisplay, window);
        XSync(m_pDisplay, False);
        return window;
    }

    void Unmap(Window window)
    {
        XUnmapWindow(m_pDisplay, window);
        XSync(m_pDisplay, False);
    }

    std::vector<std::string> AtomNames(Window window, const char* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::string> names;
        if (XGetWindowProperty(m_pDisplay, window, XInternAtom(m_pDisplay, property, False), 0, 64,
                               False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(m_pDisplay, atoms[i]);
                names.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        return names;
    }

    unsigned long Cardinal(Window window, const char* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(m_pDisplay, window, XInternAtom(m_pDisplay, property, False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            // Xlib hands 32-bit items over as longs, sign-extended.
            if (count == 1)
                value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
            XFree(data);
        }
        return value;
    }

    // The lowest mapped child of the root window.
    Window Lowest()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(m_pDisplay, DefaultRootWindow(m_pDisplay), &root, &parent, &children, &count);
        Window lowest = 0;
        for (unsigned i = 0; i < count && lowest == 0; ++i) {
            XWindowAttributes attributes = {};
            if (XGetWindowAttributes(m_pDisplay, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                lowest = children[i];
        }
        if (children)
            XFree(children);
        return lowest;
    }

    Window Focus()
    {
        Window focus = 0;
        int revertTo = 0;
        XGetInputFocus(m_pDisplay, &focus, &revertTo);
        return focus;
    }

    Display* m_pDisplay = nullptr;
};

TEST_F(DesktopWindowTest, HasTheDesktopPropertiesAWindowManagerReads)
{
    const Window window = Platform::GetX11Window(CreateDesktopWindow());
    ASSERT_NE(window, 0u);

    EXPECT_EQ(AtomNames(window, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"});
    std::vector<std::string> states = AtomNames(window, "_NET_WM_STATE");
    std::sort(states.begin(), states.end());
    EXPECT_EQ(states,
              (std::vector<std::string>{"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_PAGER",
                                        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_STICKY"}));
    EXPECT_EQ(Cardinal(window, "_NET_WM_DESKTOP"), 0xFFFFFFFFul) << "on every workspace";

    XWMHints* hints = XGetWMHints(m_pDisplay, window);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    const std::vector<std::string> protocols = AtomNames(window, "WM_PROTOCOLS");
    EXPECT_EQ(std::count(protocols.begin(), protocols.end(), "WM_TAKE_FOCUS"), 0);

    int rectangles = -1;
    int ordering = 0;
    XRectangle* shape = XShapeGetRectangles(m_pDisplay, window, ShapeInput, &rectangles, &ordering);
    EXPECT_EQ(rectangles, 0) << "an empty input shape";
    if (shape)
        XFree(shape);

    XWindowAttributes attributes = {};
    ASSERT_TRUE(XGetWindowAttributes(m_pDisplay, window, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 1280);
    EXPECT_EQ(attributes.height, 720);
}

TEST_F(DesktopWindowTest, StaysLowestAndNeverTakesTheFocus)
{
    const Window before = MapOtherWindow(0, 0);
    const HWND desktop = CreateDesktopWindow();
    const Window window = Platform::GetX11Window(desktop);
    EXPECT_EQ(Lowest(), window) << "below the window that was there before";
    PumpUntilTrue([&] { return Focus() != window; });

    // Another program maps a window, then puts one below everything.
    const Window after = MapOtherWindow(300, 300);
    XLowerWindow(m_pDisplay, after);
    XLowerWindow(m_pDisplay, before);
    XSync(m_pDisplay, False);
    PumpUntilTrue([&] { return Lowest() == window; });
    EXPECT_EQ(Lowest(), window);

    // Shown again after being hidden (the wallpaper's Stop and Start): SDL raises what it maps.
    Platform::ShowWindow(desktop, SW_HIDE);
    Platform::ShowWindow(desktop, SW_SHOWNA);
    EXPECT_EQ(Lowest(), window);
    PumpUntilTrue([&] { return Focus() != window; });

    XDestroyWindow(m_pDisplay, before);
    XDestroyWindow(m_pDisplay, after);
}

TEST_F(DesktopWindowTest, ClicksPassThroughToTheRootWindow)
{
    const Window window = Platform::GetX11Window(CreateDesktopWindow());
    const Window root = DefaultRootWindow(m_pDisplay);
    XSelectInput(m_pDisplay, root, ButtonPressMask);
    XSync(m_pDisplay, False);
    ASSERT_TRUE(Xdotool("mousemove 640 360 click 1"));

    XEvent event = {};
    PumpUntilTrue(
        [&] { return XCheckTypedWindowEvent(m_pDisplay, root, ButtonPress, &event) == True; });
    ASSERT_EQ(event.type, ButtonPress);
    EXPECT_EQ(event.xbutton.window, root);
    EXPECT_NE(event.xbutton.subwindow, window) << "the pointer is not in the desktop window";
    PumpPending();
    EXPECT_TRUE(ReceivedOf(WM_LBUTTONDOWN).empty());
    XSelectInput(m_pDisplay, root, NoEventMask);
}

TEST_F(DesktopWindowTest, IsCoveredWhileOtherWindowsTogetherHideAllOfIt)
{
    const HWND desktop = CreateDesktopWindow();
    const auto covered = [&] { return Platform::IsWindowCovered(desktop) != FALSE; };
    const auto pumpUntilCovered = [&](bool bCovered) {
        PumpUntilTrue([&] { return covered() == bCovered; });
        return covered() == bCovered;
    };

    // Two halves cover it together; a row left free, or a half hidden, uncovers it.
    const Window top = MapOtherWindow(0, 0, 1280, 360);
    const Window bottom = MapOtherWindow(0, 360, 1280, 360);
    EXPECT_TRUE(pumpUntilCovered(true));
    XMoveWindow(m_pDisplay, bottom, 0, 361);
    XSync(m_pDisplay, False);
    EXPECT_TRUE(pumpUntilCovered(false));
    XMoveWindow(m_pDisplay, bottom, 0, 360);
    XSync(m_pDisplay, False);
    EXPECT_TRUE(pumpUntilCovered(true));
    Unmap(top);
    EXPECT_TRUE(pumpUntilCovered(false));
    XMapRaised(m_pDisplay, top);
    XSync(m_pDisplay, False);
    EXPECT_TRUE(pumpUntilCovered(true));

    // Windows one may see through hide nothing: with one of them standing in for the bottom
    // half the desktop window shows again. Under a compositing manager that is also a window
    // with an alpha channel, which the server otherwise draws opaque.
    const Window manager = MapOtherWindow(0, 0, 1, 1);
    const Atom managerSelection = XInternAtom(m_pDisplay, "_NET_WM_CM_S0", False);
    struct Case {
        const char* name;
        Kind kind;
        bool bComposited;
        bool bCovers;
    };
    for (const Case& test : {Case{"input only", Kind::NoOutput, false, false},
                             Case{"alpha, not composited", Kind::Alpha, false, true},
                             Case{"alpha, composited", Kind::Alpha, true, false}}) {
        SCOPED_TRACE(test.name);
        XSetSelectionOwner(m_pDisplay, managerSelection, test.bComposited ? manager : 0,
                           CurrentTime);
        const Window seeThrough = MapSeeThroughWindow(test.kind, 0, 360, 1280, 360);
        Unmap(bottom);
        if (test.bCovers) {
            // Seen uncovered first, so that covered is what was worked out with it in place.
            Unmap(top);
            EXPECT_TRUE(pumpUntilCovered(false));
            XMapRaised(m_pDisplay, top);
            XSync(m_pDisplay, False);
        }
        EXPECT_TRUE(pumpUntilCovered(test.bCovers));
        XDestroyWindow(m_pDisplay, seeThrough);
        XMapRaised(m_pDisplay, bottom);
        XSync(m_pDisplay, False);
        EXPECT_TRUE(pumpUntilCovered(true));
    }
    XSetSelectionOwner(m_pDisplay, managerSelection, 0, CurrentTime);

    // Other windows are never covered in this sense.
    EXPECT_FALSE(Platform::IsWindowCovered(
        Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 640, 360))));
    for (const Window window : {top, bottom, manager})
        XDestroyWindow(m_pDisplay, window);
    XSync(m_pDisplay, False);
}

}  // namespace
