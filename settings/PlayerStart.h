// Finding the player and running it as the screen saver: the candidate places of an installed
// program file, the player's working folder, and the start of the player, whose end the settings
// program waits for while it passes the usual ending signals on to it.
// Does not: show anything itself (the caller's sink shows the messages), or start anything
// but the file it found.
#pragma once

#include <functional>
#include <string>

// The player's program file.
inline constexpr const char* kPlayerProgramName = "nivor-dorvin-3d-screensaver";

// The full path of the first candidate that is a regular file the user may run: in the running
// program's folder, in the folder that "AppPath" under the product key names, in those that
// "InstallLocation" under the two uninstaller keys name, in the install's bin folder. "" when
// none is. The current folder is never a candidate: it would start whatever lies where the user
// stands.
std::string FindMainProgramFile(const std::string& fileName);

// The player's working folder: the existing folder "AppPath" names, else the one "InstallLocation"
// under the first uninstaller key names, else the folder of the found path with its trailing
// '/'.
std::string ChoosePlayerWorkingFolder(const std::string& playerPath);

// Shows an error message: caption and text, both UTF-8.
using ErrorMessageSink = std::function<void(const std::string& caption, const std::string& text)>;

// Finds the player, starts it with its path as its only argument in its working folder, and
// waits until it ends; SIGTERM, SIGINT and SIGHUP received meanwhile are passed on to it. A
// player that cannot be found or started gives one message and no wait.
void RunPlayer(const ErrorMessageSink& showError);
