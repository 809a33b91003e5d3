// Questions to the X server that SDL does not answer. Internal to the window module.
#pragma once

namespace Platform::X11 {

// Whether the X server has given the input focus to one of our windows. SDL reports focus
// changes a little late and one window at a time; the server knows at once where it went.
bool FocusIsOnOurWindow();

// Makes X protocol errors log lines instead of the end of the program: another program's window
// (hosted mode) may vanish while we still draw into it.
void LogErrorsInsteadOfExiting();

}  // namespace Platform::X11
