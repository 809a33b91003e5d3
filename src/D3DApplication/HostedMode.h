// Hosted mode: how a Linux screensaver host runs the player. The host names the window to draw
// into with "-window-id <id>" or $XSCREENSAVER_WINDOW, or asks for the root window with "-root"
// (each switch also with two dashes, as XScreenSaver 6 passes them), and ends the player with
// SIGTERM. This module reads that request and turns SIGTERM into a flag
// that the main loop polls, so that the player ends in order rather than in the signal handler.
// Does not: check that the window exists or draw into it (the window layer does), or take input.
#pragma once

#include <string>
#include <vector>

struct HostedTarget {
    // Invalid: the host named a window by an id that cannot be one; the run cannot be hosted.
    enum class Kind { None, Window, Root, Invalid };
    Kind kind = Kind::None;
    unsigned long windowId = 0;  // Kind::Window only
};

// "-window-id <id>" wins over $XSCREENSAVER_WINDOW, and either over "-root": XScreenSaver keeps
// the "-root" of a screensaver's description and adds its own window (its preview pane, or the
// window it blanks the screen with). Ids are decimal or "0x" hexadecimal. One log line names the
// window drawn into; a bad id is one log line and Kind::Invalid (never a full-screen run in place
// of the host's window).
HostedTarget ParseHostedTarget(const std::vector<std::string>& arguments);

// Whether the arguments or the environment ask for a hosted run at all, valid or not, without
// logging: asked before the display opens, since a host's window is an X11 window.
bool AsksForHostedRun(const std::vector<std::string>& arguments);

// Installs the SIGTERM handler; the handler only sets the flag below.
void InstallTerminationHandler();
// Whether SIGTERM arrived since the handler was installed.
bool IsTerminationRequested();
