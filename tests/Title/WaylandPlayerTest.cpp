// The player in a Wayland session, under a headless sway with two outputs that the test starts:
// full screen on every output as a native Wayland client, the title's picture on each, ended in
// order by a key, by a button and by the compositor going away, undisturbed by outputs that come
// and go; a host's window stays an X11 window; without a compositor at $WAYLAND_DISPLAY the
// player runs on the X display, and without one either it fails. The wallpaper ("/w"), under
// Debian's own sway configuration (swaybg draws the background, swaybar is docked at the top), is
// a surface on each output's bottom layer, over swaybg's picture and beneath a window of the
// test's own, which gets the clicks; clicks on the bare wallpaper reach no surface of the
// player's; beneath a full-screen window it pauses. Under weston's headless back end, which has
// no layer shell and no seat, the wallpaper fails with its message, and a full-screen run goes to
// the X display or fails.
#include "Title/PlayerProcessTest.h"

#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/SmtpSink.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wayland-client.h>
#include <wayland-virtual-pointer-client.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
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

// An 8-bit binary PPM image: three bytes a pixel, rows from the top.
struct Picture {
    int width = 0;
    std::vector<unsigned char> pixels;
};

// Empty pixels when the file is no such image.
Picture ReadPpm(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    file >> magic >> width >> height >> maximum;
    file.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        return {};
    Picture picture{width, std::vector<unsigned char>(static_cast<size_t>(width) * height * 3)};
    file.read(reinterpret_cast<char*>(picture.pixels.data()),
              static_cast<std::streamsize>(picture.pixels.size()));
    return file ? picture : Picture{};
}

// A rectangle of an output, in its pixels.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool Holds(int px, int py) const
    {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// The share of the picture's pixels outside `leftOut` that are neither near black nor as the
// output showed them without the player (sway's plain background).
double DrawnShare(const Picture& picture, const Picture& empty, const Area& leftOut = {})
{
    const std::vector<unsigned char>& pixels = picture.pixels;
    if (pixels.empty() || pixels.size() != empty.pixels.size())
        return 0.0;
    size_t drawn = 0, counted = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        const int pixel = static_cast<int>(i / 3);
        if (leftOut.Holds(pixel % picture.width, pixel / picture.width))
            continue;
        const bool black = std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) <= 24;
        const bool unchanged = std::equal(&pixels[i], &pixels[i + 3], &empty.pixels[i]);
        drawn += !black && !unchanged;
        ++counted;
    }
    return counted ? static_cast<double>(drawn) / static_cast<double>(counted) : 0.0;
}

// The share of the picture's pixels inside `area` that have exactly the colour.
double ColourShare(const Picture& picture, const Area& area, const unsigned char (&colour)[3])
{
    size_t matching = 0, counted = 0;
    for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) {
        const int pixel = static_cast<int>(i / 3);
        if (!area.Holds(pixel % picture.width, pixel / picture.width))
            continue;
        matching += std::equal(&colour[0], &colour[3], &picture.pixels[i]);
        ++counted;
    }
    return counted ? static_cast<double>(matching) / static_cast<double>(counted) : 0.0;
}

// A pointer device on the compositor's seat while it lives, through wlroots' virtual-pointer
// interface. A headless sway has no input device, and a seat without a pointer gives its clients
// none, so the seat's cursor commands would reach no window.
class CVirtualPointer {
public:
    explicit CVirtualPointer(const std::string& socket)
        : m_pDisplay(wl_display_connect(socket.c_str()))
    {
        if (!m_pDisplay)
            return;
        static const wl_registry_listener s_Listener = {
            [](void* pData, wl_registry* pRegistry, std::uint32_t name, const char* interface,
               std::uint32_t) {
                static_cast<CVirtualPointer*>(pData)->Bind(pRegistry, name, interface);
            },
            [](void*, wl_registry*, std::uint32_t) {}};
        m_pRegistry = wl_display_get_registry(m_pDisplay);
        wl_registry_add_listener(m_pRegistry, &s_Listener, this);
        wl_display_roundtrip(m_pDisplay);
        if (m_pSeat && m_pManager)
            m_pPointer =
                zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pManager, m_pSeat);
        // The compositor has added the device to its seat once it answers.
        m_bMade = m_pPointer && wl_display_roundtrip(m_pDisplay) >= 0;
    }
    ~CVirtualPointer()
    {
        if (!m_pDisplay)
            return;
        if (m_pPointer)
            zwlr_virtual_pointer_v1_destroy(m_pPointer);
        if (m_pManager)
            zwlr_virtual_pointer_manager_v1_destroy(m_pManager);
        if (m_pSeat)
            wl_seat_destroy(m_pSeat);
        wl_registry_destroy(m_pRegistry);
        // The compositor removes the device with the connection.
        wl_display_disconnect(m_pDisplay);
    }
    CVirtualPointer(const CVirtualPointer&) = delete;
    CVirtualPointer& operator=(const CVirtualPointer&) = delete;

    bool IsMade() const { return m_bMade; }

private:
    void Bind(wl_registry* pRegistry, std::uint32_t name, const std::string& interface)
    {
        if (interface == wl_seat_interface.name && !m_pSeat)
            m_pSeat =
                static_cast<wl_seat*>(wl_registry_bind(pRegistry, name, &wl_seat_interface, 1));
        else if (interface == zwlr_virtual_pointer_manager_v1_interface.name && !m_pManager)
            m_pManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(pRegistry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }

    wl_display* m_pDisplay;
    wl_registry* m_pRegistry = nullptr;
    wl_seat* m_pSeat = nullptr;
    zwlr_virtual_pointer_manager_v1* m_pManager = nullptr;
    zwlr_virtual_pointer_v1* m_pPointer = nullptr;
    bool m_bMade = false;
};

// The first message of a client's trace (WAYLAND_DEBUG) that a pointer of the compositor's sent the
// client, such as its entering a surface or a button's press; empty when there is none. The
// client's own requests are marked "->".
std::string PointerEvent(const std::string& trace)
{
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.find("wl_pointer@") != std::string::npos && line.find("-> ") == std::string::npos)
            return line;
    return {};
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
        // The test's own window floats above whatever is on its output.
        const std::string config = m_Runtime.Write(
            "sway.conf", m_ConfigHead + "xwayland disable\n"
                                        "for_window [title=\"^on top$\"] floating enable\n");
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
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
                ::_exit(127);
            std::vector<const char*> command;
            if (bRoot)
                command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            command.push_back("sway");
            // The debug log is the only place sway names its layer surfaces.
            if (m_bDebugLog)
                command.push_back("-d");
            command.insert(command.end(), {"-c", config.c_str(), nullptr});
            ::execvp(command[0], const_cast<char* const*>(command.data()));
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

    // Moves the seat's cursor to the point of the layout and clicks the left button there; true
    // when the compositor took the commands.
    bool Click(int x, int y)
    {
        const std::string cursor = "seat seat0 cursor ";
        return Swaymsg("'" + cursor + "set " + std::to_string(x) + " " + std::to_string(y) + "; " +
                       cursor + "press button1; " + cursor + "release button1'")
            .has_value();
    }

    // Whether the player writes the Wayland messages it sends and gets to its output.
    enum class WaylandTrace { Off, On };
    // Starts the player with the arguments (full screen without) as the compositor's client: no
    // X display to fall back to.
    void StartPlayerOnCompositor(const std::vector<std::string>& arguments = {},
                                 WaylandTrace trace = WaylandTrace::Off)
    {
        StartPlayer(arguments, [&] {
            setenv("WAYLAND_DISPLAY", Socket().c_str(), 1);
            unsetenv("DISPLAY");
            if (trace == WaylandTrace::On)
                setenv("WAYLAND_DEBUG", "client", 1);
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

    // Gives the input (true when it could be given) again until the player ends or a limit
    // passes: the first may come before the player has taken the seat's keyboard or pointer.
    void RepeatUntilEnded(const std::function<bool()>& input)
    {
        const auto end = Clock::now() + kStartLimit;
        while (IsRunning() && Clock::now() < end) {
            ASSERT_TRUE(input());
            std::this_thread::sleep_for(100ms);
        }
    }

    // What the outputs show before the player starts.
    std::vector<Picture> EmptyOutputs()
    {
        std::vector<Picture> pictures;
        for (int output = 1; output <= kOutputs; ++output) {
            const std::string picture = m_Folder / "empty.ppm";
            EXPECT_TRUE(Client("grim -t ppm -o " + OutputName(output) + " '" + picture + "'"));
            pictures.push_back(ReadPpm(picture));
        }
        return pictures;
    }
    // Takes pictures of the output until one shows what `shows` looks for (the first frames
    // may still be on their way); false when none did before the player ended or the limit.
    template <typename Check>
    bool AwaitPicture(int output, const Check& shows)
    {
        const std::string path = m_Folder / (OutputName(output) + ".ppm");
        const auto end = Clock::now() + kStartLimit;
        while (IsRunning() && Clock::now() < end) {
            if (!Client("grim -t ppm -o " + OutputName(output) + " '" + path + "'"))
                return false;
            if (shows(ReadPpm(path)))
                return true;
        }
        return false;
    }

    // Waits until the player has drawn its first frames.
    void WaitUntilRunning()
    {
        WaitForLogLine("Total video memory used");  // the first frame's statistics
    }

    CTempFolder m_Runtime;
    pid_t m_SwayPid = -1;
    bool m_bDebugLog = false;
    // What the compositor's configuration starts with.
    std::string m_ConfigHead;
};

TEST_F(WaylandPlayerTest, ShowsTheTitleFullScreenOnEveryOutputAndEndsInOrderOnAKey)
{
    const std::vector<Picture> empty = EmptyOutputs();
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
        const Picture& before = empty[static_cast<size_t>(output - 1)];
        EXPECT_TRUE(AwaitPicture(
            output, [&](const Picture& picture) { return DrawnShare(picture, before) >= 0.9; }))
            << "the output does not show the title\n"
            << Diagnostics();
    }
    // wtype's keyboard is new to the seat each time: it waits a while before the key.
    RepeatUntilEnded([&] { return Client("wtype -s 500 -k space"); });
    // A key leaves no line of its own: the release follows the first frame's.
    ExpectOrderlyEnd({"Total video memory used"});
    EXPECT_EQ(Log().find("The display server closed the connection"), std::string::npos);
}

TEST_F(WaylandPlayerTest, AButtonEndsAFullScreenRunInOrder)
{
    const CVirtualPointer pointer(Socket());
    ASSERT_TRUE(pointer.IsMade()) << *Swaymsg("-t get_seats");
    StartPlayerOnCompositor();
    WaitUntilRunning();
    RepeatUntilEnded([&] { return Click(640, 360); });
    // A button leaves no line of its own either; a focus lost would have.
    ExpectOrderlyEnd({"Total video memory used"});
    EXPECT_EQ(Log().find("WM_ACTIVATE received"), std::string::npos) << Diagnostics();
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

// The error report's dialog in a Wayland session without zenity, which SDL's Wayland boxes run:
// Qt's box on the compositor; Return in it mails the files the crash named. Its picture goes
// beside the suite.
TEST_F(WaylandPlayerTest, TheCrashDialogShowsOnTheCompositorAndReturnSendsTheReport)
{
    CSmtpSink sink;
    const CScopedEnv config("XDG_CONFIG_HOME", m_Folder / "config");
    SetMakerSetting("CrashReportMailServer", sink.Server());
    SetMakerSetting("SupportAddress", "support@example.org");
    const std::string log = m_Folder.Write("crashed.log", "the crashed run\n");
    const std::vector<Picture> empty = EmptyOutputs();
    StartPlayerOnCompositor({"/SHOWEXCEPTION", log});

    const auto end = Clock::now() + kStartLimit;
    while (IsRunning() && Clock::now() < end &&
           Swaymsg("-t get_tree").value_or("").find("\"name\": \"Error\"") == std::string::npos)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(Swaymsg("-t get_tree").value_or("").find("\"name\": \"Error\""), std::string::npos)
        << "no dialog on the compositor\n"
        << Diagnostics();
    // Once drawn, its picture; then Return, until the player ends.
    EXPECT_TRUE(AwaitPicture(1, [&](const Picture& picture) {
        return DrawnShare(picture, empty[0]) > 0.01;
    })) << "the dialog is not drawn";
    EXPECT_TRUE(Client("grim -o " + OutputName(1) +
                       " '" ND_PICTURE_DIR "/wayland-error-report-dialog.png'"));
    RepeatUntilEnded([&] { return Client("wtype -s 500 -k Return"); });
    const std::optional<int> status = WaitForExit(PlayerTest::kExitLimit);
    ASSERT_TRUE(status.has_value() && WIFEXITED(*status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::vector<CSmtpSink::Message> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u) << m_Folder.Read("player.out");
    EXPECT_NE(messages[0].data.find("filename=\"crashed.txt\""), std::string::npos)
        << messages[0].data;
}

// A window of a child process of the test's on the compositor ("on top", which the compositor
// floats), filled with one colour through SDL's Wayland driver until the child is killed; it
// tells the test of each mouse button pressed on it. A child: SDL's video drivers, loaded and
// unloaded, would upset the leak checker at the test's end.
class CTopWindow {
public:
    static constexpr unsigned char kColour[3] = {255, 0, 255};

    explicit CTopWindow(const std::string& socket)
    {
        if (::pipe(m_Presses) != 0)
            return;
        m_Pid = ::fork();
        if (m_Pid != 0) {
            ::close(m_Presses[1]);
            return;
        }
        setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
        SDL_Window* pWindow = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0
                                  ? SDL_CreateWindow("on top", 0, 0, 320, 240, SDL_WINDOW_SHOWN)
                                  : nullptr;
        while (pWindow) {
            SDL_Event event;
            while (SDL_PollEvent(&event))
                if (event.type == SDL_MOUSEBUTTONDOWN &&
                    ::write(m_Presses[1], &event.button.button, 1) != 1)
                    ::_exit(1);
            if (SDL_Surface* pSurface = SDL_GetWindowSurface(pWindow)) {
                SDL_FillRect(pSurface, nullptr,
                             SDL_MapRGB(pSurface->format, kColour[0], kColour[1], kColour[2]));
                SDL_UpdateWindowSurface(pWindow);
            }
            SDL_Delay(50);
        }
        ::_exit(1);
    }
    ~CTopWindow()
    {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
        if (m_Presses[0] >= 0)
            ::close(m_Presses[0]);
    }
    CTopWindow(const CTopWindow&) = delete;
    CTopWindow& operator=(const CTopWindow&) = delete;

    // Whether the window tells of a press of its left button within the wait.
    bool AwaitLeftPress(std::chrono::milliseconds wait)
    {
        pollfd told = {m_Presses[0], POLLIN, 0};
        unsigned char button = 0;
        while (::poll(&told, 1, static_cast<int>(wait.count())) == 1 &&
               ::read(m_Presses[0], &button, 1) == 1)
            if (button == SDL_BUTTON_LEFT)
                return true;
        return false;
    }

private:
    pid_t m_Pid = -1;
    int m_Presses[2] = {-1, -1};
};

// Debian's sway configuration as a user starts with it, with swaybg drawing a plain colour (the
// picture it names comes in a package of its own) and without the session's environment imports
// (they need a user's service manager); empty where sway's configuration is not there.
std::string DebianSwayConfig()
{
    std::ifstream file("/etc/sway/config");
    std::string config;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("output * bg "))
            line = "output * bg #3366cc solid_color";
        else if (line.starts_with("include /etc/sway/config.d/"))
            continue;
        config += line + "\n";
    }
    return config;
}

class WaylandWallpaperTest : public WaylandPlayerTest {
protected:
    WaylandWallpaperTest()
    {
        m_bDebugLog = true;
        m_ConfigHead = DebianSwayConfig();
    }
    void SetUp() override
    {
        if (m_ConfigHead.empty())
            GTEST_SKIP() << "no /etc/sway/config on this machine";
        WaylandPlayerTest::SetUp();
    }

    // The player's surfaces on sway's bottom layer (1), anchored to all four edges (15).
    int WallpaperSurfaces()
    {
        const std::string log = m_Runtime.Read("sway.log");
        const std::string line = "new layer surface: namespace wallpaper layer 1 anchor 15 ";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    // Where the window titled `title` shows: on which output (1, 2, ...; 0: on none), where that
    // output's top left corner is in the layout, and the window's rectangle on the output.
    struct Placement {
        int output = 0;
        int left = 0, top = 0;
        Area area;
    };
    Placement FindWindow(const std::string& title)
    {
        const nlohmann::json root =
            nlohmann::json::parse(Swaymsg("-t get_tree").value_or(""), nullptr, false);
        if (!root.is_object())
            return {};
        for (const nlohmann::json& output : root.value("nodes", nlohmann::json::array())) {
            const std::string name = output.value("name", "");
            if (const nlohmann::json* pWindow = FindNode(output, title);
                pWindow && name.starts_with("HEADLESS-")) {
                const nlohmann::json& at = (*pWindow)["rect"];
                const int left = output["rect"].value("x", 0), top = output["rect"].value("y", 0);
                return {std::stoi(name.substr(9)),
                        left,
                        top,
                        {at.value("x", 0) - left, at.value("y", 0) - top, at.value("width", 0),
                         at.value("height", 0)}};
            }
        }
        return {};
    }
    static const nlohmann::json* FindNode(const nlohmann::json& node, const std::string& title)
    {
        const auto name = node.find("name");
        if (name != node.end() && name->is_string() && *name == title)
            return &node;
        for (const char* children : {"nodes", "floating_nodes"}) {
            const auto list = node.find(children);
            if (list == node.end() || !list->is_array())
                continue;
            for (const nlohmann::json& child : *list)
                if (const nlohmann::json* pFound = FindNode(child, title))
                    return pFound;
        }
        return nullptr;
    }
};

TEST_F(WaylandWallpaperTest, EveryOutputShowsTheTitleOverSwaybgAndBeneathOtherWindows)
{
    // The seat has its pointer before the player starts: the player takes it.
    const CVirtualPointer pointer(Socket());
    ASSERT_TRUE(pointer.IsMade()) << *Swaymsg("-t get_seats");
    ASSERT_NE(m_Runtime.Read("sway.log").find("spawn_swaybg"), std::string::npos)
        << "swaybg draws no background: " << m_Runtime / "sway.log";
    const std::vector<Picture> empty = EmptyOutputs();
    StartPlayerOnCompositor({"/w"}, WaylandTrace::On);
    WaitUntilRunning();
    EXPECT_EQ(WallpaperSurfaces(), kOutputs) << m_Runtime / "sway.log";
    // No ordinary window of the player's: nothing in the compositor's window tree.
    for (const OutputWindows& windows : WindowsPerOutput())
        EXPECT_EQ(windows.native + windows.x11, 0) << *Swaymsg("-t get_tree");

    CTopWindow window(Socket());
    Placement shown;
    for (auto end = Clock::now() + kStartLimit; shown.output == 0 && Clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        shown = FindWindow("on top");
    }
    ASSERT_NE(shown.output, 0) << *Swaymsg("-t get_tree");
    const auto [output, left, top, area] = shown;
    for (int other = 1; other <= kOutputs; ++other) {
        SCOPED_TRACE(OutputName(other));
        const Picture& before = empty[static_cast<size_t>(other - 1)];
        const Area leftOut = other == output ? area : Area{};
        // The window stays whole above the wallpaper; around it the title shows.
        EXPECT_TRUE(AwaitPicture(
            other,
            [&](const Picture& picture) {
                return DrawnShare(picture, before, leftOut) >= 0.9 &&
                       (other != output || ColourShare(picture, area, CTopWindow::kColour) >= 0.5);
            }))
            << "the output does not show the title behind the window\n"
            << Diagnostics();
    }

    // The window gets the clicks on it (its first may come before it has the pointer); a click
    // on the bare wallpaper, before them, reaches no surface of the player's, whose input regions
    // are empty: the player, which reads all that came before when it ends, was told of none.
    constexpr int kBare = 10;
    ASSERT_FALSE(area.Holds(kBare, kBare));
    ASSERT_TRUE(Click(left + kBare, top + kBare));
    bool pressed = false;
    for (auto end = Clock::now() + kStartLimit; !pressed && Clock::now() < end;) {
        ASSERT_TRUE(Click(left + area.x + area.width / 2, top + area.y + area.height / 2));
        pressed = window.AwaitLeftPress(1s);
    }
    EXPECT_TRUE(pressed) << "the window on top got no click";
    ASSERT_TRUE(IsRunning()) << Diagnostics();
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
    const std::string trace = m_Folder.Read("player.out");
    EXPECT_NE(trace.find("get_pointer("), std::string::npos) << "the player took no pointer";
    EXPECT_EQ(PointerEvent(trace), "");
}

TEST_F(WaylandWallpaperTest, BeneathAFullScreenWindowTheWallpaperPausesAndResumesAfterIt)
{
    StartPlayerOnCompositor({"/w"});
    WaitForLogLine("Deleting splash screen\n");  // frames run, so a pause has something to stop
    CTopWindow window(Socket());
    for (auto end = Clock::now() + kStartLimit;
         FindWindow("on top").output == 0 && Clock::now() < end;)
        std::this_thread::sleep_for(100ms);
    // Over every output: sway asks for no frame of what lies beneath.
    ASSERT_TRUE(Swaymsg("'[title=\"^on top$\"] fullscreen enable global'"))
        << *Swaymsg("-t get_tree");
    WaitForLogLine("Wallpaper paused: other windows cover it\n");
    ASSERT_TRUE(Swaymsg("'[title=\"^on top$\"] fullscreen disable'"));
    WaitForLogLine("Wallpaper resumed: a part of it shows again\n");
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});
}

TEST_F(WaylandWallpaperTest, TheCompositorGoingAwayEndsTheWallpaperInOrder)
{
    StartPlayerOnCompositor({"/w"});
    WaitUntilRunning();
    StopCompositor();
    ExpectOrderlyEnd({"The display server closed the connection"});
}

// Weston's headless back end offers neither the layer shell nor a seat (it has no input
// devices), on which SDL's Wayland driver cannot start.
class HeadlessWestonTest : public PlayerTest::PlayerProcessTest {
protected:
    void SetUp() override
    {
        PlayerProcessTest::SetUp();
        m_WestonPid = ::fork();
        if (m_WestonPid == 0) {
            setenv("XDG_RUNTIME_DIR", m_Runtime.Path().c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const std::string log = m_Runtime / "weston.log";
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
                ::_exit(127);
            ::execlp("weston", "weston", "--backend=headless-backend.so", "--no-config",
                     "--socket=wayland-1", nullptr);
            ::_exit(127);
        }
        const auto end = Clock::now() + kCompositorStartLimit;
        while (m_WestonPid > 0 && ::waitpid(m_WestonPid, nullptr, WNOHANG) == 0 &&
               !std::filesystem::exists(Socket()) && Clock::now() < end)
            std::this_thread::sleep_for(100ms);
        if (!std::filesystem::exists(Socket()))
            GTEST_SKIP() << "weston cannot start here:\n" << m_Runtime.Read("weston.log");
    }
    void TearDown() override
    {
        if (m_WestonPid > 0) {
            ::kill(m_WestonPid, SIGTERM);
            ::waitpid(m_WestonPid, nullptr, 0);
        }
        PlayerProcessTest::TearDown();
    }
    std::string Socket() const { return m_Runtime / "wayland-1"; }

    // Starts the player as the compositor's client, with the test's X display or without one.
    void StartPlayerOnCompositor(const std::vector<std::string>& arguments, bool bXDisplay)
    {
        StartPlayer(arguments, [&] {
            setenv("WAYLAND_DISPLAY", Socket().c_str(), 1);
            if (!bXDisplay)
                unsetenv("DISPLAY");
        });
    }
    // The player ended by itself (no crash) with exit status 1.
    void ExpectFailedStart()
    {
        const std::optional<int> status = WaitForExit(kStartLimit);
        ASSERT_TRUE(status.has_value()) << "the player still runs\n" << Diagnostics();
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(*status), 1) << Diagnostics();
    }

    CTempFolder m_Runtime;
    pid_t m_WestonPid = -1;
};

// A compositor without the layer is the desktop's choice, not a fault: the message says so and
// asks nobody to write to us.
TEST_F(HeadlessWestonTest, WithoutTheLayerShellTheWallpaperFailsWithItsMessage)
{
    StartPlayerOnCompositor({"/w"}, false);
    ExpectFailedStart();
    const std::string log = Log();
    EXPECT_NE(log.find("The Wayland compositor offers no zwlr_layer_shell_v1"), std::string::npos)
        << Diagnostics();
    // The log stamps each line of a message box's text.
    for (const char* line : {"This desktop has no place beneath its windows",
                             "for an animated wallpaper: its Wayland compositor"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << Diagnostics();
    EXPECT_EQ(log.find("Please write us at"), std::string::npos) << Diagnostics();
}

TEST_F(HeadlessWestonTest, WithoutASeatTheRunIsOnTheXDisplayOrFails)
{
    const std::string noSeat =
        "The Wayland compositor at \"" + Socket() + "\" offers no wl_seat, which SDL needs";
    // With an X display: the run goes there.
    StartPlayerOnCompositor({}, true);
    WaitForLogLine(noSeat + ": the windows are on the X display\n");
    WaitForLogLine("Total video memory used");  // the first frame's statistics
    ASSERT_EQ(::kill(m_Pid, SIGTERM), 0);
    ExpectOrderlyEnd({"SIGTERM received\n"});

    // Without one: one line and a failure.
    StartPlayerOnCompositor({}, false);
    ExpectFailedStart();
    EXPECT_NE(Log().find(noSeat + ", and no X display is named"), std::string::npos)
        << Diagnostics();
    EXPECT_EQ(m_Folder.Read("player.out"), "The display could not be opened\n");
}

}  // namespace
