/*
 * Finds out whether a host wants the drawing in a window of its own, and turns SIGTERM into a flag
 * that the main loop polls. An explicit window switch wins over the host's environment variable,
 * which wins over the root switch. A window id that cannot be read ends the search as Invalid
 * instead of falling through to the next source.
 */
#include "D3DApplication/HostedMode.h"

#include "D3DApplication/CommandLine.h"
#include "Utils/Log.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

namespace {

// The type that the language lets a signal handler write while the program reads it.
volatile std::sig_atomic_t g_TerminationRequested = 0;

// Does nothing but set the flag, since logging or allocating is not allowed in a signal handler.
extern "C" void OnTerminationSignal(int)
{
    g_TerminationRequested = 1;
}

// XScreenSaver 6 passes its switches with two dashes, older hosts with one.
bool IsWindowIdSwitch(const std::string& argument)
{
    return EqualsIgnoringCase(argument, "-window-id") ||
           EqualsIgnoringCase(argument, "--window-id");
}

bool IsRootSwitch(const std::string& argument)
{
    return EqualsIgnoringCase(argument, "-root") || EqualsIgnoringCase(argument, "--root");
}

// A variable set to nothing counts as unset. The pointer belongs to the environment, so use it
// before anything changes that.
const char* HostWindowVariable()
{
    const char* fromHost = std::getenv("XSCREENSAVER_WINDOW");
    return fromHost != nullptr && *fromHost ? fromHost : nullptr;
}

// `from` names the source for the log only and has no effect on the result.
HostedTarget WindowTarget(const std::string& text, const char* from)
{
    const std::optional<unsigned long> id = ParseWindowId(text);
    if (!id) {
        LogPrint(&g_Log, "Hosted mode: \"%s\" from %s is not a window id\n", text.c_str(), from);
        return {HostedTarget::Kind::Invalid, 0};
    }
    LogPrint(&g_Log, "Hosted mode: drawing into the window 0x%lx from %s\n", *id, from);
    return {HostedTarget::Kind::Window, *id};
}

}  // namespace

HostedTarget ParseHostedTarget(const std::vector<std::string>& arguments)
{
    const auto windowSwitch = std::find_if(arguments.begin(), arguments.end(), IsWindowIdSwitch);
    if (windowSwitch != arguments.end()) {
        if (windowSwitch + 1 == arguments.end()) {
            LogPrint(&g_Log, "Hosted mode: %s without a window id\n", windowSwitch->c_str());
            return {HostedTarget::Kind::Invalid, 0};
        }
        // The next argument is taken as the id whatever it looks like: in "-window-id -root",
        // "-root" is what gets parsed.
        return WindowTarget(*(windowSwitch + 1), windowSwitch->c_str());
    }
    if (const char* fromHost = HostWindowVariable())
        return WindowTarget(fromHost, "XSCREENSAVER_WINDOW");
    if (std::any_of(arguments.begin(), arguments.end(), IsRootSwitch)) {
        LogPrint(&g_Log, "Hosted mode: drawing into the root window\n");
        return {HostedTarget::Kind::Root, 0};
    }
    return {};
}

// Looks only for the request and neither parses nor logs, so it is also true where
// ParseHostedTarget goes on to answer Invalid.
bool AsksForHostedRun(const std::vector<std::string>& arguments)
{
    return HostWindowVariable() != nullptr ||
           std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
               return IsWindowIdSwitch(argument) || IsRootSwitch(argument);
           });
}

void InstallTerminationHandler()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted waits resume: the main loop looks at the flag on its next pass.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

// Nothing resets the flag, so once true this stays true.
bool IsTerminationRequested()
{
    return g_TerminationRequested != 0;
}
