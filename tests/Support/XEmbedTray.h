// A desktop's legacy system tray, for tests of a program's tray icon on an X display: an XEmbed
// tray manager. It owns the tray selection of screen 0 and announces it on the root window, and
// answers a dock request by embedding the icon's window, at its own size, into a visible panel
// window of its own. It serves the display on a thread of its own, because a tray runs beside
// the program: the test only pumps the program's events while it waits.
// Does not: lay icons out (each docks in the panel's middle, the last asked for on top), or pass
// balloon messages.
#pragma once

#include <memory>
#include <string>

namespace TrayTest {

// A window of the display and its place: x and y within its parent.
struct WindowBox {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class CXEmbedTray {
public:
    // Connects to the X display of that name, shows the panel at the screen's top left and takes
    // the selection; IsServing() tells whether that worked.
    explicit CXEmbedTray(const std::string& displayName);
    // Gives the selection up and takes the panel away, as a tray that quits does.
    ~CXEmbedTray();
    CXEmbedTray(const CXEmbedTray&) = delete;
    CXEmbedTray& operator=(const CXEmbedTray&) = delete;

    bool IsServing() const;
    // The panel the icons are embedded in, on the root window.
    WindowBox Panel() const;
    // The icon window that asked to dock last, as it was when it asked; window 0 while none has.
    WindowBox RequestedIcon() const;

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

}  // namespace TrayTest
