/*
 * Plays the desktop's side of a tray on a D-Bus bus: it claims the watcher and notification names,
 * takes an item's registration, records the notifications sent to it, and then queries the item as
 * a tray would. A server thread dispatches the connection and answers incoming calls, while the
 * test's thread sends calls to the item and polls for their replies. The two threads meet in
 * State, whose mutex guards the registered item and the notifications. Calls to the item need a
 * registration first, so a test waits for the item before it reads properties, reads the menu or
 * clicks. Every wait runs the caller's pump, so a program living on the test's own thread can
 * still answer.
 */
#include "Support/TrayHost.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace TrayTest {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Long enough for a sanitizer build under load; a working program answers in milliseconds.
constexpr auto kAnswerLimit = std::chrono::seconds(20);

// Answer picks its branches by member name and does not consult this text, so a method or property
// added in one place has to be added in the other by hand.
constexpr const char* kIntrospection = R"(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
   <arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
 </interface>
</node>)";

// Accepts object paths as well as strings, because the Menu property is a path. Any other type, or
// an iterator past the last argument, gives an empty string. The result is a copy, since libdbus
// hands out a pointer into the message that dies with it.
std::string ReadString(DBusMessageIter* it)
{
    const int type = dbus_message_iter_get_arg_type(it);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH)
        return {};
    const char* text = nullptr;
    dbus_message_iter_get_basic(it, &text);
    return text ? text : "";
}

// Gives 0 for a value of another type or a missing one, so a caller can't tell that from a real 0.
int ReadInt(DBusMessageIter* it)
{
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INT32)
        return 0;
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(it, &value);
    return value;
}

// `value` points to the value itself, as libdbus expects, so for a string it would be the address
// of the char pointer. The type code doubles as the variant's signature: DBUS_TYPE_INT32 is 'i',
// which makes the signature "i".
void AppendBasicVariant(DBusMessageIter* it, int type, const void* value)
{
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter variant;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(it, &variant);
}

// The watcher's property `name` as a variant.
void AppendWatcherProperty(DBusMessageIter* it, const std::string& name)
{
    if (name == "IsStatusNotifierHostRegistered") {
        const dbus_bool_t yes = TRUE;
        AppendBasicVariant(it, DBUS_TYPE_BOOLEAN, &yes);
    } else if (name == "ProtocolVersion") {
        const dbus_int32_t version = 0;
        AppendBasicVariant(it, DBUS_TYPE_INT32, &version);
    } else {
        // A property of any other name is answered with an empty string array. The inner container
        // is opened and closed although nothing goes in, because the variant's signature "as"
        // promises an array.
        DBusMessageIter variant, array;
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
        dbus_message_iter_close_container(&variant, &array);
        dbus_message_iter_close_container(it, &variant);
    }
}

// One entry of a dbusmenu layout: (ia{sv}av), its children not read.
MenuEntry ReadMenuEntry(DBusMessageIter* entry)
{
    MenuEntry result;
    // An entry that sends no type is a standard one: dbusmenu lets a program leave out properties
    // that have their default value. The dictionary below overwrites this when the key is present.
    result.type = "standard";
    DBusMessageIter fields;
    dbus_message_iter_recurse(entry, &fields);
    result.id = ReadInt(&fields);
    dbus_message_iter_next(&fields);
    DBusMessageIter properties;
    dbus_message_iter_recurse(&fields, &properties);
    for (; dbus_message_iter_get_arg_type(&properties) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&properties)) {
        DBusMessageIter pair, value;
        dbus_message_iter_recurse(&properties, &pair);
        const std::string key = ReadString(&pair);
        dbus_message_iter_next(&pair);
        dbus_message_iter_recurse(&pair, &value);
        // Keys not listed here are skipped, so an entry may carry further properties such as icons
        // or shortcuts.
        if (key == "label")
            result.label = ReadString(&value);
        else if (key == "type")
            result.type = ReadString(&value);
        else if (key == "toggle-type")
            result.toggleType = ReadString(&value);
        else if (key == "toggle-state")
            result.toggleState = ReadInt(&value);
        else if (key == "enabled" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
            // libdbus writes a dbus_bool_t, which is wider than a C++ bool, so the value is read
            // into a variable of that type and then converted. The type check before it keeps a
            // value of another type from being written here.
            dbus_bool_t enabled = TRUE;
            dbus_message_iter_get_basic(&value, &enabled);
            result.enabled = enabled != 0;
        }
    }
    return result;
}

}  // namespace

// What both threads work on. `mutex` guards `item` and `notifications`; `connection` and `server`
// are changed only by Connect and Disconnect, while no server thread runs. The thread captures
// `this`, so it has to be joined before the State goes away.
struct CTrayHost::State {
    std::string address;
    DBusConnection* connection = nullptr;
    std::thread server;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    // Holds one item: a later registration replaces the earlier one. Empty until a program
    // registers, and again after Disconnect.
    std::optional<std::pair<std::string, std::string>> item;  // service, path
    std::vector<Notification> notifications;

    // Either ends with both names owned and the server thread running, or undoes everything and
    // leaves `connection` null, which is how IsServing tells the outcome.
    void Connect()
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other libdbus users in the process, so
        // Disconnect may close it without cutting them off. Registering with the bus comes next,
        // as a name can be requested only after that.
        connection = dbus_connection_open_private(address.c_str(), &error);
        if (connection == nullptr || !dbus_bus_register(connection, &error)) {
            dbus_error_free(&error);
            Disconnect();
            return;
        }
        // With this setting on, libdbus would end the whole test program as soon as the bus went
        // away.
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        for (const char* name : {kWatcherName, kNotificationsName}) {
            // Without queueing, a name that someone else owns is refused at once instead of being
            // granted at some later time. Owning just one of the two names counts as failure.
            if (dbus_bus_request_name(connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
                dbus_error_free(&error);
                Disconnect();
                return;
            }
        }
        // The filter is in place before the thread starts dispatching, so a call that arrived
        // since the names were granted waits in the queue and is still answered by Serve.
        dbus_connection_add_filter(connection, &State::Serve, this, nullptr);
        // Disconnect leaves the flag set, so after a Restart the new thread would end at once
        // without this.
        stop = false;
        server = std::thread([this] {
            // Each round waits at most 10 ms for traffic, which bounds how long a quiet thread
            // takes to notice `stop`. The loop also ends when the connection is lost.
            while (!stop && dbus_connection_read_write_dispatch(connection, 10)) {
            }
        });
    }

    // Works from any state, including a Connect that failed halfway: a thread that never started
    // is not joined, and a null connection is not closed. The thread is joined before the
    // connection is closed because it dispatches on it until then. The item is forgotten, but the
    // recorded notifications stay.
    void Disconnect()
    {
        stop = true;
        if (server.joinable())
            server.join();
        if (connection != nullptr) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        const std::lock_guard lock(mutex);
        item.reset();
    }

    // Runs on the server thread for each message dispatched. Only method calls are answered here;
    // signals and the rest go on to libdbus's own handling.
    static DBusHandlerResult Serve(DBusConnection* connection, DBusMessage* call, void* data)
    {
        if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        DBusMessage* reply = static_cast<State*>(data)->Answer(call);
        dbus_connection_send(connection, reply, nullptr);
        // Sending takes a reference of its own, so the one from Answer is given up here.
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Chooses by member name alone; interface and object path are not looked at. The caller owns
    // the returned message. A call without arguments leaves `in` with no valid type, which
    // ReadString and ReadInt turn into an empty string and 0.
    DBusMessage* Answer(DBusMessage* call)
    {
        const std::string member = dbus_message_get_member(call);
        DBusMessageIter in, out;
        dbus_message_iter_init(call, &in);
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_iter_init_append(reply, &out);
        if (member == "Introspect") {
            dbus_message_iter_append_basic(&out, DBUS_TYPE_STRING, &kIntrospection);
        } else if (member == "Get") {
            // The first argument of Get is the interface; the property name is the second.
            dbus_message_iter_next(&in);
            AppendWatcherProperty(&out, ReadString(&in));
        } else if (member == "GetAll") {
            DBusMessageIter array, entry;
            dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &array);
            for (const char* name : {"IsStatusNotifierHostRegistered", "ProtocolVersion",
                                     "RegisteredStatusNotifierItems"}) {
                // A dictionary entry takes no signature when opened, since the array's "{sv}"
                // already fixes it.
                dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
                dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
                AppendWatcherProperty(&entry, name);
                dbus_message_iter_close_container(&array, &entry);
            }
            dbus_message_iter_close_container(&out, &array);
        } else if (member == "RegisterStatusNotifierItem") {
            // The argument is the item's bus name, or its object path on the caller's connection.
            const std::string service = ReadString(&in);
            const std::lock_guard lock(mutex);
            // A service of "/my/item" from the sender ":1.7" is stored as (":1.7", "/my/item"),
            // while "org.example.Item" is stored as ("org.example.Item", "/StatusNotifierItem").
            if (!service.empty() && service[0] == '/')
                item.emplace(dbus_message_get_sender(call), service);
            else
                item.emplace(service, "/StatusNotifierItem");
        } else if (member == "Notify") {
            Notification note;
            // Notify carries eight arguments. Counted from 0, three steps skip application name,
            // replaced id and icon to reach the summary at 3; the body is at 4, and three more
            // steps pass actions and hints to the timeout at 7.
            for (int i = 0; i < 3; ++i)
                dbus_message_iter_next(&in);
            note.summary = ReadString(&in);
            dbus_message_iter_next(&in);
            note.body = ReadString(&in);
            for (int i = 0; i < 3; ++i)
                dbus_message_iter_next(&in);
            note.timeoutMilliseconds = ReadInt(&in);
            {
                const std::lock_guard lock(mutex);
                notifications.push_back(note);
            }
            // Every notification gets the same id, which must not be 0, as the notification
            // protocol rules that out.
            const dbus_uint32_t id = 1;
            dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &id);
        } else if (member == "GetCapabilities") {
            DBusMessageIter array;
            const char* body = "body";
            dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "s", &array);
            dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &body);
            dbus_message_iter_close_container(&out, &array);
        } else if (member == "GetServerInformation") {
            const char* values[] = {"test tray host", "test", "1", "1.2"};
            for (const char* value : values)
                dbus_message_iter_append_basic(&out, DBUS_TYPE_STRING, &value);
        } else if (member != "RegisterStatusNotifierHost" && member != "CloseNotification") {
            // The prepared return message is dropped and replaced by an error, so an unsupported
            // call fails at the caller at once instead of running into its timeout.
            dbus_message_unref(reply);
            reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str());
        }
        return reply;
    }

    // Sends the call to the item and waits for its answer while the program's events run.
    DBusMessage* CallItem(const char* path, const char* interface, const char* member,
                          const std::function<void(DBusMessageIter*)>& arguments, const Pump& pump)
    {
        // The item is copied so that the lock is free during the wait. The server thread takes the
        // same lock for a registration or a notification, and if it were stuck there it could not
        // receive the awaited reply either.
        std::optional<std::pair<std::string, std::string>> target;
        {
            const std::lock_guard lock(mutex);
            target = item;
        }
        if (!target || connection == nullptr)
            return nullptr;
        // A null path means the path the item registered with; menu calls pass the menu's own path
        // instead.
        DBusMessage* call = dbus_message_new_method_call(
            target->first.c_str(), path ? path : target->second.c_str(), interface, member);
        DBusMessageIter it;
        dbus_message_iter_init_append(call, &it);
        arguments(&it);
        DBusPendingCall* pending = nullptr;
        const int limit = static_cast<int>(std::chrono::milliseconds(kAnswerLimit).count());
        const bool sent = dbus_connection_send_with_reply(connection, call, &pending, limit);
        dbus_message_unref(call);
        // libdbus can report success and still leave the pending call null, namely when the
        // connection is already disconnected.
        if (!sent || pending == nullptr)
            return nullptr;
        const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
        // The server thread reads the reply and completes the pending call; this thread only
        // polls. Blocking here would starve an item that answers from this thread's event loop,
        // hence the pump.
        while (!dbus_pending_call_get_completed(pending) &&
               std::chrono::steady_clock::now() < end) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        dbus_pending_call_unref(pending);
        // An error reply is turned into null, so callers have one failure to check. A reply that
        // is returned belongs to the caller, who must unref it.
        if (reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
            dbus_message_unref(reply);
            return nullptr;
        }
        return reply;
    }

    // The item's property as a reply whose first argument is the variant.
    DBusMessage* GetItemProperty(const char* name, const Pump& pump)
    {
        return CallItem(
            nullptr, kPropertiesInterface, "Get",
            [name](DBusMessageIter* it) {
                // The call goes to the Properties interface, and the item's interface is its first
                // argument. Strings are appended by the address of the char pointer.
                dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &kItemInterface);
                dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
            },
            pump);
    }

    // The object path of the item's menu.
    std::optional<std::string> ReadMenuPath(const Pump& pump)
    {
        DBusMessage* reply = GetItemProperty("Menu", pump);
        if (reply == nullptr)
            return std::nullopt;
        DBusMessageIter it, variant;
        dbus_message_iter_init(reply, &it);
        dbus_message_iter_recurse(&it, &variant);
        std::string path = ReadString(&variant);
        dbus_message_unref(reply);
        return path;
    }
};

// Check IsServing after construction, as a failed connection is not reported in any other way.
// Thread support is set up before the connection exists, because the server thread and the test's
// thread both use it.
CTrayHost::CTrayHost(const std::string& address) : m_pState(std::make_unique<State>())
{
    dbus_threads_init_default();
    m_pState->address = address;
    m_pState->Connect();
}

// The thread has to be joined before State is destroyed, since destroying a std::thread that is
// still joinable terminates the program.
CTrayHost::~CTrayHost()
{
    m_pState->Disconnect();
}

bool CTrayHost::IsServing() const
{
    return m_pState->connection != nullptr;
}

// Looks to the program like a tray that went away and came back: both names are released and
// claimed again, and the item is forgotten. WaitForItem therefore succeeds afterwards only if the
// program registers anew. Earlier notifications are kept.
void CTrayHost::Restart()
{
    m_pState->Disconnect();
    m_pState->Connect();
}

// Returns at once, without pumping, when an item is already registered. The lock is released
// before the pump runs, so the server thread can store the registration in the meantime.
bool CTrayHost::WaitForItem(const Pump& pump)
{
    const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
    while (std::chrono::steady_clock::now() < end) {
        {
            const std::lock_guard lock(m_pState->mutex);
            if (m_pState->item)
                return true;
        }
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Hands out a copy taken under the lock, because the server thread may append at any moment.
std::vector<Notification> CTrayHost::Notifications() const
{
    const std::lock_guard lock(m_pState->mutex);
    return m_pState->notifications;
}

std::optional<std::string> CTrayHost::ReadToolTipTitle(const Pump& pump)
{
    DBusMessage* reply = m_pState->GetItemProperty("ToolTip", pump);
    if (reply == nullptr)
        return std::nullopt;
    // (sa(iiay)ss): icon name, icon pixmaps, title, text.
    DBusMessageIter it, variant, fields;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, &variant);
    dbus_message_iter_recurse(&variant, &fields);
    dbus_message_iter_next(&fields);
    dbus_message_iter_next(&fields);
    std::string title = ReadString(&fields);
    dbus_message_unref(reply);
    return title;
}

// Null means that the item did not answer; an empty list means that it answered with no pixmaps.
std::optional<std::vector<IconPixmap>> CTrayHost::ReadIconPixmaps(const Pump& pump)
{
    DBusMessage* reply = m_pState->GetItemProperty("IconPixmap", pump);
    if (reply == nullptr)
        return std::nullopt;
    std::vector<IconPixmap> pixmaps;
    DBusMessageIter it, variant, array;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, &variant);
    dbus_message_iter_recurse(&variant, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&array)) {
        DBusMessageIter fields, bytes;
        dbus_message_iter_recurse(&array, &fields);
        IconPixmap pixmap;
        pixmap.width = ReadInt(&fields);
        dbus_message_iter_next(&fields);
        pixmap.height = ReadInt(&fields);
        dbus_message_iter_next(&fields);
        dbus_message_iter_recurse(&fields, &bytes);
        const unsigned char* data = nullptr;
        int count = 0;
        dbus_message_iter_get_fixed_array(&bytes, &data, &count);
        // Only the length is kept, as the data points into the reply, which is released below. A
        // 16x16 icon at four bytes a pixel gives 1024.
        pixmap.bytes = static_cast<size_t>(count);
        pixmaps.push_back(pixmap);
    }
    dbus_message_unref(reply);
    return pixmaps;
}

// Asks for the menu's path anew each time, then announces the menu and fetches its layout. Only
// the entries directly below the root are returned; submenus are not descended into.
std::optional<std::vector<MenuEntry>> CTrayHost::ReadMenu(const Pump& pump)
{
    const std::optional<std::string> menuPath = m_pState->ReadMenuPath(pump);
    if (!menuPath)
        return std::nullopt;
    const dbus_int32_t root = 0;
    // AboutToShow gives a program that fills its menu on demand the chance to do so before the
    // layout is read. The answer's content is ignored, but an error ends the read.
    DBusMessage* reply = m_pState->CallItem(
        menuPath->c_str(), kMenuInterface, "AboutToShow",
        [&](DBusMessageIter* args) {
            dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &root);
        },
        pump);
    if (reply == nullptr)
        return std::nullopt;
    dbus_message_unref(reply);
    reply = m_pState->CallItem(
        menuPath->c_str(), kMenuInterface, "GetLayout",
        [&](DBusMessageIter* args) {
            // A depth of -1 asks for all levels, and the empty name list for all properties.
            const dbus_int32_t depth = -1;
            dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &root);
            dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &depth);
            DBusMessageIter names;
            dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "s", &names);
            dbus_message_iter_close_container(args, &names);
        },
        pump);
    if (reply == nullptr)
        return std::nullopt;
    // (u (ia{sv}av)): the revision, then the root whose children are the entries.
    std::vector<MenuEntry> entries;
    DBusMessageIter it, layout, rootFields, children;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_next(&it);
    dbus_message_iter_recurse(&it, &rootFields);
    // The first step passes the root's id, the second its properties, which leaves the iterator on
    // the array of children. Each child is wrapped in a variant, hence the extra recursion in the
    // loop.
    dbus_message_iter_next(&rootFields);
    dbus_message_iter_next(&rootFields);
    dbus_message_iter_recurse(&rootFields, &children);
    for (; dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT;
         dbus_message_iter_next(&children)) {
        dbus_message_iter_recurse(&children, &layout);
        entries.push_back(ReadMenuEntry(&layout));
    }
    dbus_message_unref(reply);
    return entries;
}

// `id` is the one ReadMenu returned for the entry. True means that the program answered the event
// without an error, not that the entry's action has had its effect; a test has to wait for that
// separately.
bool CTrayHost::Click(int id, const Pump& pump)
{
    const std::optional<std::string> menuPath = m_pState->ReadMenuPath(pump);
    if (!menuPath)
        return false;
    DBusMessage* reply = m_pState->CallItem(
        menuPath->c_str(), kMenuInterface, "Event",
        [id](DBusMessageIter* args) {
            const dbus_int32_t entry = id;
            const char* clicked = "clicked";
            // The event's data argument must be present as a variant, so a click, which has no
            // data, sends a plain 0.
            const dbus_int32_t nothing = 0;
            const dbus_uint32_t timestamp = 0;
            dbus_message_iter_append_basic(args, DBUS_TYPE_INT32, &entry);
            dbus_message_iter_append_basic(args, DBUS_TYPE_STRING, &clicked);
            AppendBasicVariant(args, DBUS_TYPE_INT32, &nothing);
            dbus_message_iter_append_basic(args, DBUS_TYPE_UINT32, &timestamp);
        },
        pump);
    if (reply == nullptr)
        return false;
    dbus_message_unref(reply);
    return true;
}

}  // namespace TrayTest
