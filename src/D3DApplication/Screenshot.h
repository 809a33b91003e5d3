// Screenshots: the picture the player shows, saved as a JPEG file. The screenshot hotkey saves
// into the user's pictures folder (Platform::GetPicturesFolder) under the next free numbered name;
// the testing mode saves under names of its own. Linux shape: the front buffer is the player's own
// presented frame (swap chain 0, which every other monitor shows a copy of), at the size of its
// back buffer; there is no desktop to capture. Does not: pause clocks or choose when to shoot (the
// callers do), or create the pictures folder.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <string>

// Saves the front buffer as a JPEG at `path`, or when that is null at MakeScreenshotPath(prefix).
// Returns 0. Failures throw std::invalid_argument (null device) or std::runtime_error, whose
// texts begin with "Function "Screenshot": ", after the surface was released.
int Screenshot(UINT adapter, BOOL multiHead, IDirect3DDevice9* pDevice, const char* prefix,
               const char* path);

// The first free "<folder>/<prefix> Screenshot NN.jpg" (NN at least two digits, 01 to 999);
// when all are taken, number 999, which the new picture replaces.
std::string MakeScreenshotPath(const std::string& prefix);
