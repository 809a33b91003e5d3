// PostMessageA from another thread wakes the main thread's GetMessageA.
#include "Platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(WindowThreadsTest, AnotherThreadsPostWakesGetMessage)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    std::thread poster([] {
        for (WPARAM command = 1001; command <= 1003; ++command) {
            Platform::PostMessageA(nullptr, WM_COMMAND, command, 0);
        }
    });
    for (WPARAM expected = 1001; expected <= 1003; ++expected) {
        MSG msg;
        ASSERT_TRUE(Platform::GetMessageA(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, WM_COMMAND);
        EXPECT_EQ(msg.wParam, expected);
    }
    poster.join();
}

}  // namespace
