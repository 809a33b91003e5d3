#include "D3DApplication/HostedMode.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

TEST(HostedMode, TargetFromArgumentsOrEnvironment)
{
    using Kind = HostedTarget::Kind;
    using Args = std::vector<std::string>;
    const struct {
        Args arguments;
        const char* environment;
        Kind kind;
        unsigned long windowId;
    } cases[] = {
        {{}, "", Kind::None, 0},
        {{"/s"}, "", Kind::None, 0},
        {{"---root", "-window-id=5"}, "", Kind::None, 0},
        {{"-window-id", "12345"}, "", Kind::Window, 12345},
        {{"-WINDOW-ID", "0x2800003"}, "", Kind::Window, 0x2800003},
        {{"--window-id", "0x2800003"}, "", Kind::Window, 0x2800003},
        {{}, "0x1A", Kind::Window, 0x1A},
        {{"-window-id", "77"}, "0x1A", Kind::Window, 77},
        {{"-root"}, "", Kind::Root, 0},
        {{"--ROOT"}, "", Kind::Root, 0},
        // A window, given or from the host, wins over the root: XScreenSaver's preview passes
        // "--root --window-id <pane>", its screen "--root" with $XSCREENSAVER_WINDOW.
        {{"--root", "--window-id", "0x40080A"}, "0x40080A", Kind::Window, 0x40080A},
        {{"-window-id", "5", "-Root"}, "", Kind::Window, 5},
        {{"--root"}, "0x1A", Kind::Window, 0x1A},
        // Bad ids: a log line and a target that cannot be hosted, with or without the root.
        {{"-window-id"}, "", Kind::Invalid, 0},
        {{"-root", "--window-id"}, "", Kind::Invalid, 0},
        {{"-window-id", "12abc"}, "", Kind::Invalid, 0},
        {{"-window-id", "0x"}, "", Kind::Invalid, 0},
        {{"-window-id", "0"}, "", Kind::Invalid, 0},
        {{"-window-id", "-5"}, "", Kind::Invalid, 0},
        {{"-window-id", "99999999999999999999"}, "", Kind::Invalid, 0},
        {{"-window-id", "0xFFFFFFFF"}, "", Kind::Invalid, 0},
        {{}, "window", Kind::Invalid, 0},
        {{"-root"}, "window", Kind::Invalid, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.arguments) + " env " + test.environment);
        CScopedEnv environment("XSCREENSAVER_WINDOW", test.environment);
        const CLogMark mark;
        const HostedTarget target = ParseHostedTarget(test.arguments);
        // Asked before the display opens, silently, of every run the parser takes as hosted;
        // the parser's one line names the window or says what is wrong.
        EXPECT_EQ(AsksForHostedRun(test.arguments), test.kind != Kind::None);
        EXPECT_EQ(target.kind, test.kind);
        EXPECT_EQ(target.windowId, test.windowId);
        EXPECT_EQ(mark.Lines(), test.kind == Kind::None ? 0u : 1u) << mark.Text();
        if (test.kind == Kind::Window) {
            char id[24];
            std::snprintf(id, sizeof(id), "window 0x%lx ", test.windowId);
            EXPECT_NE(mark.Text().find(id), std::string::npos) << mark.Text();
        }
    }
}

TEST(HostedMode, TerminationSignalOnlySetsTheFlag)
{
    InstallTerminationHandler();
    EXPECT_FALSE(IsTerminationRequested());
    std::raise(SIGTERM);
    EXPECT_TRUE(IsTerminationRequested()) << "and the process still runs";
}

}  // namespace
