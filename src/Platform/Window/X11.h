// Questions to the X server that SDL does not answer. Internal to the window module.
#pragma once

struct SDL_Window;

namespace Platform::X11 {

// The X11 id of an SDL window; 0 when it is none (another video driver, or no window).
unsigned long WindowOf(SDL_Window* window);

// Whether the X server has given the input focus to one of our windows. SDL reports focus
// changes a little late and one window at a time; the server knows at once where it went.
bool FocusIsOnOurWindow();

// Makes X protocol errors log lines instead of the end of the program; errors on a host's window
// (hosted mode: it may vanish while we still draw into it) are recorded, and the next
// PumpHostWindowEvents treats that window as gone.
void LogErrorsInsteadOfExiting();

// Asks the window manager, before the window is first mapped, to show it full screen over its
// monitor (_NET_WM_STATE_FULLSCREEN), as SDL's full-screen flag does. SDL's own request waits up
// to 100 ms at every show and hide for the window manager to move and resize the window, which
// never happens to a window that has its monitor's rectangle already, nor without a window
// manager. False when the window is no X11 window.
bool RequestFullScreenBeforeMapping(SDL_Window* window);

// Where the pointer is on the screen as the server has it now (SDL's answer follows the events
// it has read, which lag behind a window that has just been mapped); false without X11.
bool QueryPointer(int* x, int* y);

// Reads what the X server reported about the hosts' windows: a destroyed window (or one that
// requests failed on) gets a log line and WM_CLOSE, a resized one WM_SIZE.
void PumpHostWindowEvents();
// Lets go of a host's window once no handle names it any more (after DestroyWindow); `bGone`: it
// no longer exists, and no request names it.
void ReleaseHostWindow(unsigned long windowId, bool bGone);

}  // namespace Platform::X11
