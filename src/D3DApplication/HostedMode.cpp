#include "D3DApplication/HostedMode.h"

#include "D3DApplication/CommandLine.h"
#include "Utils/Log.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

volatile std::sig_atomic_t g_TerminationRequested = 0;

extern "C" void OnTerminationSignal(int)
{
    g_TerminationRequested = 1;
}

HostedTarget WindowTarget(const std::string& text, const char* from)
{
    const std::optional<unsigned long> id = ParseWindowId(text);
    if (!id) {
        LogPrint(&g_Log, "Hosted mode: \"%s\" from %s is not a window id\n", text.c_str(), from);
        return {HostedTarget::Kind::Invalid, 0};
    }
    return {HostedTarget::Kind::Window, *id};
}

bool EqualsIgnoringCase(const std::string& argument, const char* name)
{
    return ::strcasecmp(argument.c_str(), name) == 0;
}

}  // namespace

HostedTarget ParseHostedTarget(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (EqualsIgnoringCase(argument, "-root"))
            return {HostedTarget::Kind::Root, 0};
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!EqualsIgnoringCase(arguments[i], "-window-id"))
            continue;
        if (i + 1 == arguments.size()) {
            LogPrint(&g_Log, "Hosted mode: -window-id without a window id\n");
            return {HostedTarget::Kind::Invalid, 0};
        }
        return WindowTarget(arguments[i + 1], "-window-id");
    }
    if (const char* fromHost = std::getenv("XSCREENSAVER_WINDOW"); fromHost != nullptr && *fromHost)
        return WindowTarget(fromHost, "XSCREENSAVER_WINDOW");
    return {};
}

bool AsksForHostedRun(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (EqualsIgnoringCase(argument, "-root") || EqualsIgnoringCase(argument, "-window-id"))
            return true;
    const char* fromHost = std::getenv("XSCREENSAVER_WINDOW");
    return fromHost != nullptr && *fromHost;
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

bool IsTerminationRequested()
{
    return g_TerminationRequested != 0;
}
