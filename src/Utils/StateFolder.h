// Paths of the files the player writes for itself (saved tuning values, dumps, camera states):
// in the product's state folder, $XDG_STATE_HOME (default ~/.local/state) and the product's name.
// Does not: decide file names, or clean old files up.
#pragma once

#include <optional>
#include <string>

// The path of a file in the product's state folder, which is created with its parents when
// missing; no path (after one log line) when it cannot be: such files are then not written at
// all, never into the current folder.
std::optional<std::string> GetStateFilePath(const std::string& fileName);
