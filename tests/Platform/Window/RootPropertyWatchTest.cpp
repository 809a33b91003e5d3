// The root-window property watch on a private Xvfb: what a wallpaper setter does to
// _XROOTPMAP_ID, values of the wrong type, and no display at all.
#include "Platform/Window/RootPropertyWatch.h"
#include "Support/PlatformLogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override { WindowTest::StartServer(); }
    void TearDown() override { WindowTest::StopServer(); }
};
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A wallpaper setter: its own connection to the server.
class CSetter {
public:
    CSetter() : m_pDisplay(XOpenDisplay(nullptr))
    {
        m_Property = XInternAtom(m_pDisplay, "_XROOTPMAP_ID", False);
    }
    ~CSetter() { XCloseDisplay(m_pDisplay); }
    CSetter(const CSetter&) = delete;
    CSetter& operator=(const CSetter&) = delete;

    void Set(Atom type, int format, const void* data, int count)
    {
        XChangeProperty(m_pDisplay, DefaultRootWindow(m_pDisplay), m_Property, type, format,
                        PropModeReplace, static_cast<const unsigned char*>(data), count);
        XSync(m_pDisplay, False);
    }
    void SetPixmap(unsigned long pixmap) { Set(XA_PIXMAP, 32, &pixmap, 1); }
    void Delete()
    {
        XDeleteProperty(m_pDisplay, DefaultRootWindow(m_pDisplay), m_Property);
        XSync(m_pDisplay, False);
    }

private:
    Display* m_pDisplay;
    Atom m_Property = 0;
};

// The server sends the event after the setter's request; it arrives soon after.
bool AwaitNotification(Platform::CRootPropertyWatch& watch)
{
    for (int i = 0; i < 500; ++i) {
        if (watch.TakeNotification())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(RootPropertyWatchTest, ReportsEveryChangeOfTheWallpaperPixmap)
{
    CSetter setter;
    setter.Delete();
    Platform::CRootPropertyWatch watch("_XROOTPMAP_ID");
    EXPECT_FALSE(watch.TakeNotification());
    EXPECT_EQ(watch.ReadValue(), "");

    setter.SetPixmap(0x400001);
    ASSERT_TRUE(AwaitNotification(watch));
    EXPECT_EQ(watch.ReadValue(), std::to_string(0x400001));
    EXPECT_FALSE(watch.TakeNotification()) << "each change is reported once";

    setter.SetPixmap(0x400001);
    ASSERT_TRUE(AwaitNotification(watch)) << "the same value set again";
    EXPECT_EQ(watch.ReadValue(), std::to_string(0x400001));

    setter.Delete();
    ASSERT_TRUE(AwaitNotification(watch));
    EXPECT_EQ(watch.ReadValue(), "");
}

TEST(RootPropertyWatchTest, AValueOfAnotherTypeReadsAsUnsetWithOneLine)
{
    CSetter setter;
    Platform::CRootPropertyWatch watch("_XROOTPMAP_ID");
    const CPlatformLogMark log;
    const char text[] = "not a pixmap";
    setter.Set(XA_STRING, 8, text, sizeof text - 1);
    ASSERT_TRUE(AwaitNotification(watch));
    EXPECT_EQ(watch.ReadValue(), "");
    const unsigned long two[] = {1, 2};
    setter.Set(XA_PIXMAP, 32, two, 2);
    ASSERT_TRUE(AwaitNotification(watch));
    EXPECT_EQ(watch.ReadValue(), "");
    EXPECT_EQ(log.Count("is not a pixmap id"), 1) << log.Text();
    setter.SetPixmap(7);
    ASSERT_TRUE(AwaitNotification(watch));
    EXPECT_EQ(watch.ReadValue(), "7");
}

TEST(RootPropertyWatchTest, WithoutADisplayNothingEverChanges)
{
    const CScopedEnv display("DISPLAY", ":999");
    const CPlatformLogMark log;
    Platform::CRootPropertyWatch watch("_XROOTPMAP_ID");
    EXPECT_TRUE(log.Contains("no X display")) << log.Text();
    EXPECT_FALSE(watch.TakeNotification());
    EXPECT_EQ(watch.ReadValue(), "");
}

}  // namespace
