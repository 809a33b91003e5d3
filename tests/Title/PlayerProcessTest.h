// A test that runs the player program in a child process, with its state, settings and lock files
// in the test's folder, and reads how the run went from its log and output: how a run under a
// screen-saver host or a compositor ends.
#pragma once

#include "Support/HostedPlayerChecks.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace PlayerTest {

using namespace std::chrono_literals;

// Hang guards only, generous for a sanitized build on a busy machine: no check times the player.
constexpr auto kStartLimit = 120s;
constexpr auto kExitLimit = 60s;

class PlayerProcessTest : public WindowTest::HostWindowTest {
protected:
    // Starts the player with the arguments; `prepare` adds to the child's environment.
    void StartPlayer(const std::vector<std::string>& arguments,
                     const std::function<void()>& prepare = {})
    {
        const std::string output = m_Folder / "player.out";
        StartChild(ND_PLAYER_PATH, arguments, [&] {
            setenv("XDG_STATE_HOME", (m_Folder / "state").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_Folder / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", m_Folder.Path().c_str(), 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            // SDL's D-Bus connection keeps blocks that only libdbus refers to.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (prepare)
                prepare();
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        });
    }

    void WaitForLogLine(const std::string& line)
    {
        const auto end = std::chrono::steady_clock::now() + kStartLimit;
        while (IsRunning() && Log().find(line) == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_NE(Log().find(line), std::string::npos) << Diagnostics();
    }

    // The player ended by itself with exit code 0, after the ordered release, in its order,
    // following the log line of one of `reasons`.
    void ExpectOrderlyEnd(const std::vector<std::string>& reasons)
    {
        const std::optional<int> status = WaitForExit(kExitLimit);
        ASSERT_TRUE(status.has_value()) << "the player still runs\n" << Diagnostics();
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << Diagnostics();
        ASSERT_TRUE(HostedPlayer::ShowsOrderlyEnd(Log(), reasons));
    }

    std::string Log() const
    {
        return m_Folder.Read("state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log");
    }
    // What a failed check shows: the player's log and what it wrote to its output.
    std::string Diagnostics() const
    {
        return "log:\n" + Log() + "\noutput:\n" + m_Folder.Read("player.out");
    }
};

}  // namespace PlayerTest
