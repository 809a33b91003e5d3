// The settings program's face on the desktop, through Qt Widgets: the one place that makes the
// QApplication, and only once an X display has opened (Qt ends the process without one). After
// Qt has set the user's locale, numbers are read and written in the C locale again.
// Does not: draw the preview (an Xlib window of its own), or touch the settings.
#pragma once

#include <string>

// Whether a display is open for Qt, opening it on first call.
bool OpenSettingsDisplay();

// An error message with its caption (UTF-8): a message box when a display opens, else one line
// on standard error.
void ShowErrorMessage(const std::string& caption, const std::string& text);
