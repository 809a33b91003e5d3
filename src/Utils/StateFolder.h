// The folder for the files the player writes for itself (saved tuning values, dumps, camera
// states): $XDG_STATE_HOME, or ~/.local/state when unset, then a folder named after the
// product. Does not: decide file names, or clean old files up.
#pragma once

#include <string>

// The product's state folder, created with its parents when missing; empty (after one log line)
// when it cannot be created.
std::string GetStateFolder(const std::string& productName);

// The path of a file in the product's state folder; the bare file name, relative to the current
// folder, when the state folder cannot be created.
std::string GetStateFilePath(const std::string& productName, const std::string& fileName);
