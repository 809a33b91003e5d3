// The player in a Wayland session, under a headless sway with two outputs that the test starts:
// full screen on every output as a native Wayland client, the title's picture on each, ended in
// order by a key and by the compositor going away, undisturbed by outputs that come and go; a
// host's window stays an X11 window; without a compositor at $WAYLAND_DISPLAY the player runs on
// the X display, and without one either it fails.
#include "Title/PlayerProcessTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using PlayerTest::kStartLimit;

constexpr int kOutputs = 2;
constexpr auto kCompositorStartLimit = 30s;

// What a command wrote to its output; nullopt when it failed.
std::optional<std::string> Output(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, read);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

// The pixels of an 8-bit binary PPM image, three bytes each; empty when it is no such image.
std::vector<unsigned char> ReadPpm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    file.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        return {};
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return file ? pixels : std::vector<unsigned char>{};
}

// The share of the picture's pixels that are neither near black nor as the output showed them
// without the player (sway's plain background).
double DrawnShare(const std::vector<unsigned char>& picture,
                  const std::vector<unsigned char>& empty)
{
    if (picture.empty() || picture.size() != empty.size())
        return 0.0;
    size_t drawn = 0;
    for (size_t i = 0; i < picture.size(); i += 3) {
        const bool black = std::max({picture[i], picture[i + 1], picture[i + 2]}) <= 24;
        const bool unchanged = std::equal(&picture[i], &picture[i + 3], &empty[i]);
        drawn += !black && !unchanged;
    }
    return static_cast<double>(drawn) / static_cast<double>(picture.size() / 3);
}

class WaylandPlayerTest : public PlayerTest::PlayerProcessTest {
protected:
    void SetUp() override
    {
        PlayerProcessTest::SetUp();
        if (!StartCompositor())
            GTEST_SKIP() << "sway cannot start here:\n" << m_Runtime.Path() / "sway.log";
    }
    void TearDown() override
    {
        StopCompositor();
        PlayerProcessTest::TearDown();
    }

    // A headless sway with two outputs and no X11 server of its own, in a runtime folder of its
    // own; sway refuses to run as root, so it runs as nobody then.
    bool StartCompositor()
    {
        const bool bRoot = ::geteuid() == 0;
        if (bRoot && ::chown(m_Runtime.Path().c_str(), 65534, 65534) != 0)
            return false;
        const std::string config = m_Runtime.Write("sway.conf", "xwayland disable\n");
        m_SwayPid = ::fork();
        if (m_SwayPid < 0)
            return false;
        if (m_SwayPid == 0) {
            setenv("XDG_RUNTIME_DIR", m_Runtime.Path().c_str(), 1);
            setenv("WLR_BACKENDS", "headless", 1);
            setenv("WLR_RENDERER", "pixman", 1);
            setenv("WLR_HEADLESS_OUTPUTS", std::to_string(kOutputs).c_str(), 1);
            setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            const std::string log = m_Runtime / "sway.log";
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            if (bRoot)
                ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                         "sway", "-c", config.c_str(), nullptr);
            else
                ::execlp("sway", "sway", "-c", config.c_str(), nullptr);
            ::_exit(127);
        }
        const auto end = Clock::now() + kCompositorStartLimit;
        while (Clock::now() < end && CompositorRuns()) {
            if (!IpcSocket().empty() && Swaymsg("-t get_outputs"))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool CompositorRuns() { return m_SwayPid > 0 && ::waitpid(m_SwayPid, nullptr, WNOHANG) == 0; }
    void StopCompositor()
    {
        if (m_SwayPid > 0) {
            ::kill(m_SwayPid, SIGTERM);
            ::waitpid(m_SwayPid, nullptr, 0);
            m_SwayPid = -1;
        }
    }

    static std::string OutputName(int output) { return "HEADLESS-" + std::to_string(output); }
    std::string Socket() const { return m_Runtime / "wayland-1"; }
    std::string IpcSocket() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_Runtime.Path()))
            if (entry.path().filename().string().starts_with("sway-ipc."))
                return entry.path();
        return {};
    }
    std::optional<std::string> Swaymsg(const std::string& arguments)
    {
        return Output("swaymsg -r -s '" + IpcSocket() + "' " + arguments + " 2>&1");
    }
    // Runs a Wayland client of the compositor's; true when it succeeded.
    bool Client(const std::string& command)
    {
        return Output("WAYLAND_DISPLAY='" + Socket() + "' " + command + " 2>&1").has_value();
    }

    // Starts the player full screen as the compositor's client: no X display to fall back to.
    void StartPlayerOnCompositor()
    {
        StartPlayer({}, [&] {
            setenv("WAYLAND_DISPLAY", Socket().c_str(), 1);
            unsetenv("DISPLAY");
        });
    }

    // The player's windows on each output: native (xdg-shell) and X11 (XWayland) ones, and how
    // many of the native ones are full screen.
    struct OutputWindows {
        int native = 0;
        int x11 = 0;
        int fullScreen = 0;
    };
    std::vector<OutputWindows> WindowsPerOutput()
    {
        std::vector<OutputWindows> outputs;
        const std::optional<std::string> tree = Swaymsg("-t get_tree");
        if (!tree)
            return outputs;
        const nlohmann::json root = nlohmann::json::parse(*tree, nullptr, false);
        if (!root.is_object())
            return outputs;
        for (const nlohmann::json& output : root.value("nodes", nlohmann::json::array())) {
            if (output.value("name", "").starts_with("__"))
                continue;  // the scratchpad
            OutputWindows windows;
            CountWindows(output, windows);
            outputs.push_back(windows);
        }
        return outputs;
    }
    static void CountWindows(const nlohmann::json& node, OutputWindows& windows)
    {
        const std::string shell = node.value("shell", "");
        windows.native += shell == "xdg_shell";
        windows.x11 += shell == "xwayland";
        windows.fullScreen += shell == "xdg_shell" && node.value("fullscreen_mode", 0) != 0;
        for (const char* children : {"nodes", "floating_nodes"})
            for (const nlohmann::json& child : node.value(children, nlohmann::json::array()))
                CountWindows(child, windows);
    }

    // Whether the player has ended, leaving its exit status to WaitForExit.
    bool HasEnded()
    {
        siginfo_t info = {};
        return ::waitid(P_PID, static_cast<id_t>(m_Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_Pid;
    }

    // Waits until the player has drawn its first frames.
    void WaitUntilRunning()
    {
        WaitForLogLine("Total video memory used");  // the first frame's statistics
    }

    CTempFolder m_Runtime;
    pid_t m_SwayPid = -1;
};

TEST_F(WaylandPlayerTest, ShowsTheTitleFullScreenOnEveryOutputAndEndsInOrderOnAKey)
{
    std::vector<std::vector<unsigned char>> empty;
    for (int output = 1; output <= kOutputs; ++output) {
        const std::string picture = m_Folder / "empty.ppm";
        ASSERT_TRUE(Client("grim -t ppm -o " + OutputName(output) + " '" + picture + "'"));
        empty.push_back(ReadPpm(picture));
    }
    StartPlayerOnCompositor();
    WaitUntilRunning();
    // The monitor table is the compositor's outputs, side by side.
    for (const char* monitor : {"Monitor 0 found. l: 0 r: 1280 t: 0 b: 720 60 Hz\n",
                                "Monitor 1 found. l: 1280 r: 2560 t: 0 b: 720 60 Hz\n"})
        EXPECT_NE(Log().find(monitor), std::string::npos) << Diagnostics();
    std::vector<OutputWindows> outputs = WindowsPerOutput();
    ASSERT_EQ(outputs.size(), static_cast<size_t>(kOutputs)) << *Swaymsg("-t get_tree");
    for (const OutputWindows& windows : outputs) {
        EXPECT_EQ(windows.native, 1) << *Swaymsg("-t get_tree");
        EXPECT_EQ(windows.fullScreen, 1) << *Swaymsg("-t get_tree");
        EXPECT_EQ(windows.x11, 0);
    }
    for (int output = 1; output <= kOutputs; ++output) {
        SCOPED_TRACE(OutputName(output));
        // The first frames may still be on their way to the output.
        const std::string picture = m_Folder / (OutputName(output) + ".ppm");
        double drawn = 0.0;
        const auto end = Clock::now() + kStartLimit;
        while (!HasEnded() && drawn < 0.9 && Clock::now() < end) {
            ASSERT_TRUE(Client("grim -t ppm -o " + OutputName(output) + " '" + picture + "'"));
            drawn = DrawnShare(ReadPpm(picture), empty[static_cast<size_t>(output - 1)]);
        }
        EXPECT_GE(drawn, 0.9) << "the output does not show the title\n" << Diagnostics();
    }
    // wtype's keyboard is new to the seat each time, and the key may come before the player has
    // taken the keyboard: it waits a while first, and the key repeats until the player ends.
    const auto end = Clock::now() + kStartLimit;
    while (!HasEnded() && Clock::now() < end)
        ASSERT_TRUE(Client("wtype -s 500 -k space"));
    // A key leaves no line of its own: the release follows the first frame's.
    ExpectOrderlyEnd({"Total video memory used"});
    EXPECT_EQ(Log().find("The display server closed the connection"), std::string::npos);
}

TEST_F(WaylandPlayerTest, TheCompositorGoingAwayEndsTheRunInOrder)
{
    StartPlayerOnCompositor();
    WaitUntilRunning();
    StopCompositor();
    ExpectOrderlyEnd({"The display server closed the connection"});
}

TEST_F(WaylandPlayerTest, OutputsComingAndGoingLeaveTheRunToEndInOrder)
{
    StartPlayerOnCompositor();
    WaitUntilRunning();
    ASSERT_TRUE(Swaymsg("create_output"));
    ASSERT_TRUE(Swaymsg("output " + OutputName(2) + " disable"));
    // Whether the player meets the changes while it draws or while it ends, it ends in order.
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
}

TEST_F(WaylandPlayerTest, AHostedRunStaysOnTheXDisplay)
{
    const unsigned long window = CreateHostWindow(320, 240, 0);
    StartPlayer({"-window-id", std::to_string(window)}, [&] {
        setenv("WAYLAND_DISPLAY", Socket().c_str(), 1);
        unsetenv("XSCREENSAVER_WINDOW");
    });
    WaitUntilRunning();
    for (const OutputWindows& windows : WindowsPerOutput())
        EXPECT_EQ(windows.native + windows.x11, 0) << *Swaymsg("-t get_tree");
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
}

TEST_F(WaylandPlayerTest, WithoutACompositorThereTheRunIsOnTheXDisplayOrFails)
{
    const std::string missing = m_Folder / "no-compositor";
    // With an X display: the run goes there.
    StartPlayer({}, [&] { setenv("WAYLAND_DISPLAY", missing.c_str(), 1); });
    WaitUntilRunning();
    EXPECT_NE(Log().find("No Wayland compositor at \"" + missing + "\""), std::string::npos)
        << Diagnostics();
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});

    // Without one: one line and a failure.
    StartPlayer({}, [&] {
        setenv("WAYLAND_DISPLAY", missing.c_str(), 1);
        unsetenv("DISPLAY");
    });
    const std::optional<int> status = WaitForExit(kStartLimit);
    ASSERT_TRUE(status.has_value()) << "the player runs without a display\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(*status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << Diagnostics();
    EXPECT_EQ(m_Folder.Read("player.out"), "The display could not be opened\n");
}

}  // namespace
