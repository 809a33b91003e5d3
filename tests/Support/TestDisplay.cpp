/*
 * Gives window tests an X server, windows that record their messages, and views of the result from
 * outside the window module. A server has to be started before anything connects, since the rest
 * finds it through DISPLAY. The pump loops dispatch messages to CALLBACK_Recorded, which appends
 * them to g_Received; PumpUntil and ReceivedOf then search that list, which these functions never
 * clear. HostWindowTest plays the host: it holds its own X connection and ends its child process
 * in TearDown.
 */
#include "Support/TestDisplay.h"

#include "Platform/System/Clock.h"
#include "Platform/Window/WindowNative.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace WindowTest {
namespace {

// Every server this program started: a suite that starts its own leaves the earlier ones running
// for the connections still open to them, and all of them end with the program.
std::vector<pid_t> g_ServerPids;
// Kept global because an atexit handler takes no arguments.
std::string g_TwoMonitorDisplay;

void StopTwoMonitorServer()
{
    // A server that already went is stopped as well: nothing to do about a failure.
    [[maybe_unused]] const int status = std::system(
        (ND_TWO_MONITOR_TOOL " stop " + g_TwoMonitorDisplay + " >/dev/null 2>&1").c_str());
}

// Records before the default handling, so a message that handling sends back here is listed after
// the one that caused it.
LRESULT CALLBACK_Recorded(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_Received.push_back({window, message, wParam, lParam, 0, {}});
    return Platform::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Xlib's default handler ends the process. This one, set for the whole process, ignores windows
// already gone and turns other errors into test failures.
void IgnoreVanishedWindows()
{
    XSetErrorHandler([](Display*, XErrorEvent* error) {
        if (error->error_code != BadWindow)
            ADD_FAILURE() << "X error " << static_cast<int>(error->error_code) << " on request "
                          << static_cast<int>(error->request_code);
        return 0;
    });
}

std::vector<MSG> g_Received;

void StartServer()
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Taken before the fork, so the child can tell that its parent died before the death signal
    // was armed; that signal would then never come.
    const pid_t parent = getpid();
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        // A test program that crashes or is killed by its time limit takes its server along.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (g_ServerPids.empty())
        // Registered before the window module starts SDL, so it runs after SDL has let go of the
        // server at exit.
        std::atexit(StopServer);
    g_ServerPids.push_back(server);
    // While the parent held this end open, the read below would never see end of file if Xvfb
    // failed to start.
    close(fds[1]);
    std::string number;
    char c = 0;
    // Xvfb writes the number it picked once it is ready, so this read is also the wait for the
    // server: "99" and a newline give DISPLAY ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // A toolkit that prefers Wayland could otherwise open its windows on the desktop in use.
    unsetenv("WAYLAND_DISPLAY");
}

// Emptying the list makes a repeated call, such as the one at exit, do nothing instead of
// signalling process ids that may have been reused.
void StopServer()
{
    for (const pid_t server : g_ServerPids) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    g_ServerPids.clear();
}

bool StartTwoMonitorServer()
{
    if (access(ND_TWO_MONITOR_TOOL, X_OK) != 0) {
        return false;
    }
    // Display numbers spread by process id, so that test programs running side by side differ.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Stays within :150 to :499. Process 1000 tries :450, then :491, then wraps to :182.
        const std::string display = ":" + std::to_string(150 + (getpid() + attempt * 41) % 350);
        if (access(("/tmp/.X" + display.substr(1) + "-lock").c_str(), F_OK) == 0) {
            continue;
        }
        // Set before the start, because the stop after a failed attempt reads it.
        g_TwoMonitorDisplay = display;
        const std::string start = ND_TWO_MONITOR_TOOL " start " + display + " >/dev/null 2>&1";
        if (std::system(start.c_str()) == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            std::atexit(StopTwoMonitorServer);  // after SDL has let go of it
            return true;
        }
        StopTwoMonitorServer();
    }
    return false;
}

void RegisterRecordedClass()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CALLBACK_Recorded;
    windowClass.hCursor = Platform::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "Recorded";
    Platform::RegisterClassA(&windowClass);  // fails harmlessly when registered before
}

HWND CreateRecordedWindow(DWORD style, int x, int y, int width, int height)
{
    RegisterRecordedClass();
    return Platform::CreateWindowExA(0, "Recorded", "Recorded window", style, x, y, width, height,
                                     nullptr, nullptr, nullptr, nullptr);
}

// The size matches the screen StartServer gives Xvfb.
HWND CreateFullScreenWindow()
{
    return CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 0, 0, 1280, 720);
}

// Asks the server over a connection of its own, so the answer is the property as stored there, not
// the window module's idea of it.
bool AsksForFullScreen(HWND window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, Platform::GetX11Window(window),
                           XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &left, &data) == Success &&
        data && format == 32) {
        const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        // Xlib hands out format 32 items as longs, whatever their size, which is why they can be
        // read as Atom.
        const auto* states = reinterpret_cast<const Atom*>(data);
        found = std::find(states, states + count, fullScreen) != states + count;
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return found;
}

// Empties the queue before each check. Only the sleeps count towards the limit, 4000 of 5 ms, so
// slow handlers lengthen the wait. Running out is a non-fatal failure and the caller goes on.
void PumpUntilTrue(const std::function<bool()>& condition)
{
    constexpr int kLimitMs = 20000;
    for (int waited = 0; waited < kLimitMs; waited += 5) {
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Platform::DispatchMessageA(&msg);
        }
        if (condition()) {
            return;
        }
        Platform::Sleep(5);
    }
    ADD_FAILURE() << "the awaited condition did not come true";
}

// The search starts at the oldest recorded message, so one received before the call also matches.
// `checked` outlives each poll, so no message is tested twice. On a timeout the result is all
// zeros.
MSG PumpUntil(const std::function<bool(const MSG&)>& found)
{
    size_t checked = 0;
    MSG result = {};
    PumpUntilTrue([&] {
        for (; checked < g_Received.size(); ++checked) {
            if (found(g_Received[checked])) {
                result = g_Received[checked];
                return true;
            }
        }
        return false;
    });
    return result;
}

void PumpPending()
{
    // A round trip through xdotool makes sure the server has sent what came before.
    Xdotool("getmouselocation");
    for (int round = 0; round < 20; ++round) {
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Platform::DispatchMessageA(&msg);
        }
        Platform::Sleep(5);
    }
}

std::vector<MSG> ReceivedOf(UINT message)
{
    std::vector<MSG> found;
    for (const MSG& msg : g_Received) {
        if (msg.message == message) {
            found.push_back(msg);
        }
    }
    return found;
}

// The arguments pass through the shell and need its quoting. A missing xdotool also gives false.
bool Xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Compares each byte with the same channel of the first pixel: byte 7 with byte 1, both green. A
// picture without pixels counts as uniform.
bool WindowPicture::IsUniform() const
{
    for (size_t k = 3; k < rgb.size(); ++k)
        if (rgb[k] != rgb[k % 3])
            return false;
    return true;
}

// The point must lie inside the picture. At width 4, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
unsigned long WindowPicture::Pixel(int x, int y) const
{
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
    return static_cast<unsigned long>(rgb[at]) << 16 |
           static_cast<unsigned long>(rgb[at + 1]) << 8 | rgb[at + 2];
}

WindowPicture TakePicture(Display* display, unsigned long window)
{
    WindowPicture picture;
    XWindowAttributes attributes = {};
    if (!XGetWindowAttributes(display, window, &attributes))
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    // The channel of a pixel under a mask of contiguous bits, scaled to 0..255.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // The shift loop below would never end on an empty mask.
        if (mask == 0)
            return static_cast<unsigned char>(0);
        while ((mask & 1) == 0) {
            mask >>= 1;
            pixel >>= 1;
        }
        // For a five-bit red mask 0xF800, shifted to 31, a value of 16 becomes 16 * 255 / 31 =
        // 131.
        return static_cast<unsigned char>((pixel & mask) * 255 / mask);
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb.push_back(channel(pixel, image->red_mask));
            picture.rgb.push_back(channel(pixel, image->green_mask));
            picture.rgb.push_back(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

void HostWindowTest::SetUp()
{
    m_pDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(m_pDisplay, nullptr);
    IgnoreVanishedWindows();
}

// Runs even after a failed SetUp, hence the null check. The child goes first, as closing the
// connection destroys the host windows.
void HostWindowTest::TearDown()
{
    Kill(m_Pid);
    if (m_pDisplay)
        XCloseDisplay(m_pDisplay);
}

unsigned long HostWindowTest::CreateHostWindow(int width, int height, unsigned long background)
{
    const Window window = XCreateSimpleWindow(m_pDisplay, DefaultRootWindow(m_pDisplay), 0, 0,
                                              static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, background);
    XMapWindow(m_pDisplay, window);
    // The window's id is meant for other connections, so the server must have handled the requests
    // before it is returned.
    XSync(m_pDisplay, False);
    return window;
}

// `prepare` runs in the child only, just before the exec. `program` is a path, not searched for in
// PATH; a failed exec shows as exit code 127.
pid_t HostWindowTest::StartProcess(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::function<void()>& prepare)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    EXPECT_GE(pid, 0) << "no child process";
    if (pid == 0) {
        prepare();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Returns the raw wait status, so exit code 3 reads as 768 until WEXITSTATUS is applied. Once
// reaped, `pid` becomes -1 and Kill leaves it alone; on a timeout it stays valid.
std::optional<int> HostWindowTest::WaitForExit(pid_t& pid, std::chrono::seconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool HostWindowTest::IsRunning(pid_t pid)
{
    siginfo_t info = {};
    // WNOWAIT leaves an ended child to be reaped by WaitForExit or Kill. A zero si_pid means it
    // has not ended.
    return pid > 0 &&
           waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void HostWindowTest::Kill(pid_t& pid)
{
    // Passed to kill, 0 would signal the whole process group and -1 every process within reach.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace WindowTest
