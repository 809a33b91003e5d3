#include "Platform/Window/RootPropertyWatch.h"

#include "Platform/System/LogSink.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace Platform {

struct CRootPropertyWatch::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom property = 0;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

CRootPropertyWatch::CRootPropertyWatch(const std::string& propertyName)
    : m_pConnection(std::make_unique<Connection>()), m_strName(propertyName)
{
    Connection& connection = *m_pConnection;
    connection.display = XOpenDisplay(nullptr);
    if (!connection.display) {
        LogLine("Root window property %s: no X display, not watched\n", m_strName.c_str());
        return;
    }
    connection.root = DefaultRootWindow(connection.display);
    connection.property = XInternAtom(connection.display, m_strName.c_str(), False);
    XSelectInput(connection.display, connection.root, PropertyChangeMask);
    // Once the server has taken the selection, no change after construction goes unreported.
    XSync(connection.display, False);
}

CRootPropertyWatch::~CRootPropertyWatch() = default;

bool CRootPropertyWatch::TakeNotification()
{
    Display* display = m_pConnection->display;
    if (!display)
        return false;
    bool changed = false;
    // Only events already read or waiting on the socket: XPending never blocks.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == m_pConnection->property)
            changed = true;
    }
    return changed;
}

std::string CRootPropertyWatch::ReadValue()
{
    const Connection& connection = *m_pConnection;
    if (!connection.display)
        return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // One item is all an id takes; a longer value is read no further.
    const int status =
        XGetWindowProperty(connection.display, connection.root, connection.property, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data);
    std::string value;
    if (status == Success && type != None) {
        if ((type == XA_PIXMAP || type == XA_WINDOW) && format == 32 && count == 1 &&
            remaining == 0) {
            value = std::to_string(*reinterpret_cast<const unsigned long*>(data));
        } else if (!m_bOddValueLogged) {
            m_bOddValueLogged = true;
            LogLine("Root window property %s is not a pixmap id (format %d, %lu items): read as "
                    "unset\n",
                    m_strName.c_str(), format, count + remaining / 4);
        }
    }
    if (data)
        XFree(data);
    return value;
}

}  // namespace Platform
