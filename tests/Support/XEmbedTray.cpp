#include "Support/XEmbedTray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace TrayTest {

namespace {

// The tray protocol's opcode for a dock request, and XEmbed's message telling a client that it
// has been embedded.
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr long kHorizontal = 0;

// Where the panel shows, and its size: room for one icon of the common sizes.
constexpr int kPanelX = 16, kPanelY = 16, kPanelWidth = 40, kPanelHeight = 30;
// A panel's grey-blue, as a 24-bit TrueColor pixel (the tests' X servers run at that depth).
constexpr unsigned long kPanelColour = 0x4a5a70;

}  // namespace

struct CXEmbedTray::State {
    Display* display = nullptr;
    Window panel = 0;
    Atom selection = 0, opcode = 0, xembed = 0;
    bool serving = false;
    int wake[2] = {-1, -1};
    std::thread server;
    mutable std::mutex mutex;
    WindowBox icon;  // guarded by mutex

    void SendClientMessage(Window to, long mask, Window window, Atom type, long l0, long l1,
                           long l2, long l3)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        XSendEvent(display, to, False, mask, &event);
    }

    void Announce()
    {
        const Window root = DefaultRootWindow(display);
        SendClientMessage(root, StructureNotifyMask, root, XInternAtom(display, "MANAGER", False),
                          CurrentTime, static_cast<long>(selection), static_cast<long>(panel), 0);
    }

    // Embeds the window at its own size in the middle of the panel, and tells it so.
    void Dock(Window window)
    {
        WindowBox box;
        Window root = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, window, &root, &box.x, &box.y, &width, &height, &border, &depth))
            return;
        box.window = window;
        box.width = static_cast<int>(width);
        box.height = static_cast<int>(height);
        // A tray that dies hands its icons back to the root window rather than taking them along.
        XAddToSaveSet(display, window);
        XReparentWindow(display, window, panel, std::max(0, (kPanelWidth - box.width) / 2),
                        std::max(0, (kPanelHeight - box.height) / 2));
        XMapWindow(display, window);
        SendClientMessage(window, NoEventMask, window, xembed, CurrentTime, kEmbeddedNotify, 0,
                          static_cast<long>(panel));
        XSync(display, False);
        const std::lock_guard lock(mutex);
        icon = box;
    }

    void Handle(const XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.message_type == opcode &&
            event.xclient.data.l[1] == kRequestDock)
            Dock(static_cast<Window>(event.xclient.data.l[2]));
    }

    void Serve()
    {
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                Handle(event);
            }
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
                return;
        }
    }
};

CXEmbedTray::CXEmbedTray(const std::string& displayName) : m_pState(std::make_unique<State>())
{
    State& s = *m_pState;
    s.display = XOpenDisplay(displayName.c_str());
    if (s.display == nullptr || ::pipe(s.wake) != 0)
        return;
    Display* const display = s.display;
    const Window root = DefaultRootWindow(display);
    s.selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    s.opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    s.xembed = XInternAtom(display, "_XEMBED", False);

    XSetWindowAttributes attributes = {};
    attributes.background_pixel = kPanelColour;
    attributes.override_redirect = True;
    s.panel =
        XCreateWindow(display, root, kPanelX, kPanelY, kPanelWidth, kPanelHeight, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    // The icons are drawn in the screen's own visual, beside each other.
    const unsigned long visual =
        XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    XChangeProperty(display, s.panel, XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False),
                    XA_VISUALID, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&visual), 1);
    XChangeProperty(display, s.panel, XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&kHorizontal), 1);
    XMapWindow(display, s.panel);
    XSetSelectionOwner(display, s.selection, s.panel, CurrentTime);
    s.serving = XGetSelectionOwner(display, s.selection) == s.panel;
    if (!s.serving)
        return;
    s.Announce();
    XSync(display, False);
    s.server = std::thread([&s] { s.Serve(); });
}

CXEmbedTray::~CXEmbedTray()
{
    State& s = *m_pState;
    if (s.server.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(s.wake[1], &stop, 1);
        s.server.join();
    }
    for (const int fd : s.wake)
        if (fd >= 0)
            ::close(fd);
    // The panel and the selection go with the connection, which hands the icon back to the root
    // window first.
    if (s.display != nullptr)
        XCloseDisplay(s.display);
}

bool CXEmbedTray::IsServing() const
{
    return m_pState->serving;
}

WindowBox CXEmbedTray::Panel() const
{
    return {m_pState->panel, kPanelX, kPanelY, kPanelWidth, kPanelHeight};
}

WindowBox CXEmbedTray::RequestedIcon() const
{
    const std::lock_guard lock(m_pState->mutex);
    return m_pState->icon;
}

}  // namespace TrayTest
