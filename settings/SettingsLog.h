// The settings program's log: a file of its own beside the player's, as the player's log is
// placed ("LogsRootDir", "DisableLogging"), named "Nivor Dorvin 3D Screensaver Settings.log". The
// platform layer's lines go into it, and those about the settings store to standard error too:
// a store set aside as broken, or refused, otherwise shows nowhere but in defaults.
// Does not: log what the dialogs show in message boxes.
#pragma once

#include <string>

// Opens the file, with the lines logged before it, and sends the platform layer's lines there.
void OpenSettingsLog();
// One line in the log and on standard error.
void ReportToUser(const std::string& line);
