// A test that runs the player program in a child process, with its state, settings and lock files
// in the test's folder, and reads how the run went from its log and output: how a run under a
// screen-saver host or a compositor ends, and how a second player run beside it meets it.
#pragma once

#include "Support/HostedPlayerChecks.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace PlayerTest {

using namespace std::chrono_literals;

// Hang guards only, generous for a sanitized build on a busy machine: no check times the player.
constexpr auto kStartLimit = 120s;
constexpr auto kExitLimit = 60s;

class PlayerProcessTest : public WindowTest::HostWindowTest {
protected:
    // The test's players: the fixture's own, and another one run beside it (a screensaver beside
    // the wallpaper). Both share the settings, state and runtime folders, as a user's runs do, so
    // they find each other; each has an output file of its own, and its own log file.
    enum class Player { First, Beside };

    void TearDown() override
    {
        Kill(m_BesidePid);
        HostWindowTest::TearDown();
    }

    // Starts the player with the arguments; `prepare` adds to the child's environment.
    void StartPlayer(const std::vector<std::string>& arguments,
                     const std::function<void()>& prepare = {}, Player player = Player::First)
    {
        const std::string output = m_Folder / OutputName(player);
        const std::string state = m_Folder / "state";
        m_LogNames[Index(player)] =
            std::find(arguments.begin(), arguments.end(), "/w") != arguments.end()
                ? "Nivor Dorvin 3D Animated Wallpaper.log"
                : "Nivor Dorvin.log";
        PidOf(player) = StartProcess(ND_PLAYER_PATH, arguments, [&] {
            setenv("XDG_STATE_HOME", state.c_str(), 1);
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

    void WaitForLogLine(const std::string& line, Player player = Player::First)
    {
        const auto end = std::chrono::steady_clock::now() + kStartLimit;
        while (IsPlayerRunning(player) && Log(player).find(line) == std::string::npos &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(100ms);
        ASSERT_NE(Log(player).find(line), std::string::npos) << Diagnostics(player);
    }

    bool IsPlayerRunning(Player player) { return IsRunning(PidOf(player)); }
    // The player's wait status once it ended, or nullopt when it still runs at the limit.
    std::optional<int> WaitForPlayerExit(Player player, std::chrono::seconds limit)
    {
        return WaitForExit(PidOf(player), limit);
    }

    // The player ended by itself with exit code 0, after the ordered release, in its order,
    // following the log line of one of `reasons`.
    void ExpectOrderlyEnd(const std::vector<std::string>& reasons, Player player = Player::First)
    {
        const std::optional<int> status = WaitForPlayerExit(player, kExitLimit);
        ASSERT_TRUE(status.has_value()) << "the player still runs\n" << Diagnostics(player);
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << Diagnostics(player);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << Diagnostics(player);
        ASSERT_TRUE(HostedPlayer::ShowsOrderlyEnd(Log(player), reasons));
    }

    std::string Log(Player player = Player::First) const
    {
        return m_Folder.Read("state/Nivor Dorvin 3D Screensaver/" + m_LogNames[Index(player)]);
    }
    // What a failed check shows: the player's log, what it wrote to its output and the crash
    // report it left, if any (the test's folder, which holds it, goes with the test).
    std::string Diagnostics(Player player = Player::First) const
    {
        const std::string crashReport =
            m_Folder.Read("state/Nivor Dorvin 3D Screensaver/crash-report.txt");
        return "log:\n" + Log(player) + "\noutput:\n" + m_Folder.Read(OutputName(player)) +
               (crashReport.empty() ? "" : "\ncrash report:\n" + crashReport);
    }

private:
    static std::string OutputName(Player player)
    {
        return player == Player::First ? "player.out" : "player-beside.out";
    }

    // The fixture's own child is the first player.
    pid_t& PidOf(Player player) { return player == Player::First ? m_Pid : m_BesidePid; }
    static size_t Index(Player player) { return player == Player::First ? 0 : 1; }

    pid_t m_BesidePid = -1;
    // Each player's log file, named after its mode.
    std::string m_LogNames[2] = {"Nivor Dorvin.log", "Nivor Dorvin.log"};
};

}  // namespace PlayerTest
