// Xmd.h (through dpms.h) names a type BOOL, as the Win32-shaped types do: the X headers come
// first, with their BOOL renamed.
#define BOOL XMD_BOOL
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#undef BOOL

#include "Platform/System/Power.h"

#include "Platform/System/LogSink.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace Platform {
namespace {

// The X server's display power, through a connection of our own that lives as long as the
// process. Null display: no server, or one without DPMS (each reason logged once in a row).
class CDisplayPower {
public:
    static CDisplayPower& Get()
    {
        static CDisplayPower power;
        return power;
    }

    // Runs `query` with the display when DPMS can be had, under the connection's lock.
    template <typename Result, typename Query>
    Result With(Result neutral, Query query)
    {
        std::lock_guard lock(m_Mutex);
        if (!Connect())
            return neutral;
        return query(m_pDisplay);
    }

private:
    CDisplayPower() = default;
    ~CDisplayPower()
    {
        if (m_pDisplay != nullptr)
            XCloseDisplay(m_pDisplay);
    }

    bool Connect()
    {
        // Asked once per value of DISPLAY (the main loop asks on every pass); a missing server
        // or extension is logged once for each reason in a row.
        const char* name = std::getenv("DISPLAY");
        const std::string wanted = name != nullptr ? name : "";
        if (m_bAsked && wanted == m_DisplayName)
            return m_pDisplay != nullptr;
        if (m_pDisplay != nullptr)
            XCloseDisplay(m_pDisplay);
        m_pDisplay = nullptr;
        m_DisplayName = wanted;
        m_bAsked = true;
        if (wanted.empty())
            return LogOnce("no X display");
        Display* display = XOpenDisplay(wanted.c_str());
        if (display == nullptr)
            return LogOnce("the X display cannot be opened");
        int eventBase = 0;
        int errorBase = 0;
        if (!DPMSQueryExtension(display, &eventBase, &errorBase) || !DPMSCapable(display)) {
            XCloseDisplay(display);
            return LogOnce("the X server offers no DPMS");
        }
        m_pDisplay = display;
        return true;
    }
    bool LogOnce(const char* why)
    {
        if (m_LoggedReason != why)
            Platform::LogLine("PM: display power unavailable: %s\n", why);
        m_LoggedReason = why;
        return false;
    }

    std::mutex m_Mutex;
    Display* m_pDisplay = nullptr;
    std::string m_DisplayName;
    bool m_bAsked = false;
    std::string m_LoggedReason;
};

struct DpmsState {
    CARD16 level = DPMSModeOn;
    bool enabled = false;
};

DpmsState ReadDpmsState(Display* display)
{
    DpmsState state;
    XMD_BOOL enabled = 0;
    if (DPMSInfo(display, &state.level, &enabled))
        state.enabled = enabled != 0;
    return state;
}

// logind's suspend time-out: its idle action, when that action puts the machine to sleep.
constexpr const char* kDefaultSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr int kBusCallTimeoutMs = 2000;

void CloseSystemBus(DBusConnection* connection)
{
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}

DBusConnection* ConnectSystemBus(DBusError* error)
{
    dbus_threads_init_default();
    // The address is read on every connect: libdbus's own bus lookup keeps the first one it saw
    // for the rest of the process.
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    DBusConnection* connection = dbus_connection_open_private(
        address != nullptr && *address != '\0' ? address : kDefaultSystemBus, error);
    if (connection == nullptr)
        return nullptr;
    // libdbus ends the process when a shared connection drops; ours must not.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (!dbus_bus_register(connection, error)) {
        CloseSystemBus(connection);
        return nullptr;
    }
    return connection;
}

// Reads one property of logind's manager; null on any failure.
DBusMessage* GetLogindProperty(DBusConnection* connection, const char* property)
{
    DBusMessage* call = dbus_message_new_method_call(kLogindName, kLogindPath,
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr)
        return nullptr;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &kLogindManager, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, kBusCallTimeoutMs, nullptr);
    dbus_message_unref(call);
    return reply;
}

// The variant's value when it has the expected type.
bool ReadVariant(DBusMessage* reply, int type, void* value)
{
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (reply == nullptr || !dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
        return false;
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != type)
        return false;
    dbus_message_iter_get_basic(&variant, value);
    return true;
}

UINT ReadLogindSuspendSeconds()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = ConnectSystemBus(&error);
    if (connection == nullptr) {
        dbus_error_free(&error);
        return 0;  // the sleep watcher logs the missing bus
    }
    UINT seconds = 0;
    DBusMessage* action = GetLogindProperty(connection, "IdleAction");
    DBusMessage* delay = GetLogindProperty(connection, "IdleActionUSec");
    const char* actionName = nullptr;
    dbus_uint64_t microseconds = 0;
    if (ReadVariant(action, DBUS_TYPE_STRING, &actionName) &&
        ReadVariant(delay, DBUS_TYPE_UINT64, &microseconds)) {
        const std::string name = actionName;
        const bool sleeps = name == "suspend" || name == "hibernate" || name == "hybrid-sleep" ||
                            name == "suspend-then-hibernate";
        if (sleeps)
            seconds =
                static_cast<UINT>(std::min<dbus_uint64_t>(microseconds / 1000000, 0xFFFFFFFFu));
    }
    for (DBusMessage* reply : {action, delay})
        if (reply != nullptr)
            dbus_message_unref(reply);
    CloseSystemBus(connection);
    return seconds;
}

}  // namespace

PowerTimeouts GetPowerTimeouts()
{
    PowerTimeouts timeouts;
    // Any of the three DPMS stages blanks the monitors; the first one that comes counts.
    timeouts.monitorOffSeconds = CDisplayPower::Get().With<UINT>(0, [](Display* display) -> UINT {
        CARD16 standby = 0;
        CARD16 suspend = 0;
        CARD16 off = 0;
        if (!ReadDpmsState(display).enabled || !DPMSGetTimeouts(display, &standby, &suspend, &off))
            return 0;
        UINT first = 0;
        for (const CARD16 stage : {standby, suspend, off})
            if (stage != 0 && (first == 0 || stage < first))
                first = stage;
        return first;
    });
    timeouts.suspendSeconds = ReadLogindSuspendSeconds();
    return timeouts;
}

std::optional<bool> IsMonitorOn()
{
    return CDisplayPower::Get().With<std::optional<bool>>(std::nullopt, [](Display* display) {
        const DpmsState state = ReadDpmsState(display);
        // With DPMS off the server never powers the monitors down.
        return std::optional<bool>(!state.enabled || state.level == DPMSModeOn);
    });
}

bool TurnMonitorsOff()
{
    return CDisplayPower::Get().With(false, [](Display* display) {
        // The user's choice to keep DPMS off is left alone.
        if (!ReadDpmsState(display).enabled)
            return false;
        const bool done = DPMSForceLevel(display, DPMSModeOff) != 0;
        XFlush(display);
        return done;
    });
}

struct CSleepWatcher::Impl {
    DBusConnection* connection = nullptr;
    unsigned pendingResumes = 0;
};

CSleepWatcher::CSleepWatcher() : m_pImpl(new Impl)
{
    DBusError error;
    dbus_error_init(&error);
    m_pImpl->connection = ConnectSystemBus(&error);
    if (m_pImpl->connection == nullptr) {
        static std::once_flag logged;
        std::call_once(logged, [&error] {
            Platform::LogLine("PM: sleep and resume unavailable: no system bus (%s)\n",
                              error.message != nullptr ? error.message : "unknown");
        });
        dbus_error_free(&error);
        return;
    }
    // No error argument: the rule is sent without waiting for the bus to answer.
    dbus_bus_add_match(m_pImpl->connection,
                       "type='signal',interface='org.freedesktop.login1.Manager',"
                       "member='PrepareForSleep',path='/org/freedesktop/login1'",
                       nullptr);
    dbus_connection_flush(m_pImpl->connection);
}

CSleepWatcher::~CSleepWatcher()
{
    if (m_pImpl->connection != nullptr)
        CloseSystemBus(m_pImpl->connection);
    delete m_pImpl;
}

bool CSleepWatcher::IsAvailable() const
{
    return m_pImpl->connection != nullptr;
}

bool CSleepWatcher::PollResumed()
{
    DBusConnection* connection = m_pImpl->connection;
    if (connection != nullptr && !dbus_connection_read_write(connection, 0)) {
        Platform::LogLine("PM: the system bus went away; sleep and resume no longer watched\n");
        CloseSystemBus(connection);
        m_pImpl->connection = nullptr;
        connection = nullptr;
    }
    while (connection != nullptr) {
        DBusMessage* message = dbus_connection_pop_message(connection);
        if (message == nullptr)
            break;
        dbus_bool_t goingToSleep = TRUE;
        // PrepareForSleep(false) is sent when the machine is back.
        if (dbus_message_is_signal(message, kLogindManager, "PrepareForSleep") &&
            dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &goingToSleep,
                                  DBUS_TYPE_INVALID) &&
            !goingToSleep)
            ++m_pImpl->pendingResumes;
        dbus_message_unref(message);
    }
    if (m_pImpl->pendingResumes == 0)
        return false;
    --m_pImpl->pendingResumes;
    return true;
}

}  // namespace Platform
