// A desktop's tray host on a message bus, for tests of a program's tray icon: a
// StatusNotifierWatcher that reports a host and records the items that register, a desktop
// notification service that records the notes it is sent, and a reader of an item's tip, icon and
// dbusmenu menu that can click its entries. It serves the bus on a thread of its own, because the
// program calls it while the test waits; the test's own calls to the item are answered while
// `pump` runs the program's events on the test's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TrayTest {

// One entry of an item's menu as dbusmenu describes it.
struct MenuEntry {
    int id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    std::string toggleType;  // "" or "checkmark"
    int toggleState = -1;    // 1 checked, 0 not, -1 no switch
};

struct Notification {
    std::string summary;
    std::string body;
    int timeoutMilliseconds = 0;
};

struct IconPixmap {
    int width = 0;
    int height = 0;
    size_t bytes = 0;
};

class CTrayHost {
public:
    using Pump = std::function<void()>;

    // Connects to the bus at `address` and takes the watcher's and the notification service's
    // names; IsServing() tells whether that worked.
    explicit CTrayHost(const std::string& address);
    ~CTrayHost();
    CTrayHost(const CTrayHost&) = delete;
    CTrayHost& operator=(const CTrayHost&) = delete;

    bool IsServing() const;
    // Leaves the bus and comes back, as a restarted desktop shell does, forgetting its items.
    void Restart();

    // Whether an item has registered since the start or the last restart; waits, pumping, for
    // a generous while.
    bool WaitForItem(const Pump& pump);
    // The notes received so far.
    std::vector<Notification> Notifications() const;

    // Calls to the registered item, answered while `pump` runs; nullopt when no answer came.
    std::optional<std::string> ReadToolTipTitle(const Pump& pump);
    std::optional<std::vector<IconPixmap>> ReadIconPixmaps(const Pump& pump);
    // The menu as it shows when opened: AboutToShow, then the layout of its top level.
    std::optional<std::vector<MenuEntry>> ReadMenu(const Pump& pump);
    // The "clicked" event for the entry; true when the item accepted it.
    bool Click(int id, const Pump& pump);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

}  // namespace TrayTest
