#include "D3DApplication/HostedMode.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <csignal>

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
        bool logged;
    } cases[] = {
        {{}, "", Kind::None, 0, false},
        {{"/s"}, "", Kind::None, 0, false},
        {{"-window-id", "12345"}, "", Kind::Window, 12345, false},
        {{"-WINDOW-ID", "0x2800003"}, "", Kind::Window, 0x2800003, false},
        {{}, "0x1A", Kind::Window, 0x1A, false},
        {{"-window-id", "77"}, "0x1A", Kind::Window, 77, false},
        {{"-root"}, "0x1A", Kind::Root, 0, false},
        {{"-window-id", "5", "-Root"}, "", Kind::Root, 0, false},
        // Bad ids: a log line and a target that cannot be hosted.
        {{"-window-id"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "12abc"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "0x"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "0"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "-5"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "99999999999999999999"}, "", Kind::Invalid, 0, true},
        {{"-window-id", "0xFFFFFFFF"}, "", Kind::Invalid, 0, true},
        {{}, "window", Kind::Invalid, 0, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.arguments) + " env " + test.environment);
        CScopedEnv environment("XSCREENSAVER_WINDOW", test.environment);
        const CLogMark mark;
        const HostedTarget target = ParseHostedTarget(test.arguments);
        // Asked before the display opens, silently, of every run the parser takes as hosted.
        EXPECT_EQ(AsksForHostedRun(test.arguments), test.kind != Kind::None);
        EXPECT_EQ(target.kind, test.kind);
        EXPECT_EQ(target.windowId, test.windowId);
        EXPECT_EQ(mark.Lines(), test.logged ? 1u : 0u) << mark.Text();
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
