// Shows a swap chain's frames in EGL native windows that the window module made without SDL (a
// wallpaper's surfaces on a Wayland compositor, one per output), on the EGL display of the
// device's context, which SDL opened on the same connection. The device's own context draws
// into each window's EGL surface in turn, and the context's previous surfaces are current again
// afterwards, so SDL's record of what is current stays true. Windows that come are given a
// surface at the next frame; those that go release theirs. Frames never wait for the compositor:
// a wallpaper hidden beneath windows would otherwise hold them back for good.
// Does not: make or size the native windows (the window module does), or work on GLX contexts.
#pragma once

#include "Platform/Direct3D/Gl/GlWindowSystem.h"

// A presenter for `hWindow`, made while the device's context is current; null, after a log
// line, when that context is not an EGL context.
std::unique_ptr<CGlWindowPresenter> CreateEglWindowPresenter(HWND hWindow);
