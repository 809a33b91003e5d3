// Watches one property of the X root window, as desktop tools publish their state there (a
// wallpaper setter puts the picture's pixmap in _XROOTPMAP_ID). Works on a connection of its own,
// so the window module's event handling never sees these events.
// Does not: change the property, or wait for a change: callers poll.
#pragma once

#include <memory>
#include <string>

namespace Platform {

class CRootPropertyWatch {
public:
    // Opens the connection to $DISPLAY and asks for the root window's property changes; without
    // an X server (one log line) nothing ever changes.
    explicit CRootPropertyWatch(const std::string& propertyName);
    ~CRootPropertyWatch();
    CRootPropertyWatch(const CRootPropertyWatch&) = delete;
    CRootPropertyWatch& operator=(const CRootPropertyWatch&) = delete;

    // Whether the server reported a change of the property since the last call (a change to the
    // same value counts); reads every event that has arrived and does not block.
    bool TakeNotification();
    // The property's value: a pixmap or window id as text; "" when it is absent or not a single
    // 32-bit id (the first such value logs one line for the watch's life).
    std::string ReadValue();

private:
    struct Connection;
    std::unique_ptr<Connection> m_pConnection;
    std::string m_strName;
    bool m_bOddValueLogged = false;
};

}  // namespace Platform
