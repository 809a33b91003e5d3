// Where the programs find themselves and keep their files on Linux: the folder of the running
// program (the install folder), and the per-user XDG folders with the product's own folder in
// each: settings under $XDG_CONFIG_HOME, logs and other files the player writes for itself under
// $XDG_STATE_HOME. Each call reads the environment afresh, so tests can point them elsewhere.
// Does not: create folders (EnsureFolder does, on request) or clean anything up.
#pragma once

#include <string>

namespace Platform {

// The product's name as the user sees it, also the name of its folders.
inline constexpr const char* kProductFolderName = "Nivor Dorvin 3D Screensaver";

// The running program's executable file; "" when unknown.
std::string GetProgramPath();
// The folder that holds the running program, without a trailing '/'; "" when unknown.
std::string GetProgramFolder();
// $XDG_CONFIG_HOME (default ~/.config) and $XDG_STATE_HOME (default ~/.local/state) with the
// product's folder appended. A relative XDG value is ignored, as the XDG rules say.
std::string GetProductConfigFolder();
std::string GetProductStateFolder();
// The user's XDG autostart folder, $XDG_CONFIG_HOME/autostart (default ~/.config/autostart),
// where a program's .desktop entry starts it at log-on; shared by every program, so no product
// folder.
std::string GetAutostartFolder();
// The user's pictures folder: $XDG_PICTURES_DIR, else the one named in the XDG user-dirs file,
// else ~/Pictures; the home folder when that does not exist, the current folder (".") without a
// home. Never ends with '/'.
std::string GetPicturesFolder();
// Creates the folder and its missing parents (mode 0700 for new ones); true when it exists.
bool EnsureFolder(const std::string& path);

}  // namespace Platform
