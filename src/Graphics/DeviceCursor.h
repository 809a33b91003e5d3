// The device cursor: a cursor of the window system turned into the A8R8G8B8 picture that the
// device draws as its pointer over a full-screen picture.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/Window/WinUser.h"

// Sets the cursor's picture and hot spot on the device; the failing call's result, or E_FAIL
// for a cursor without a picture.
HRESULT SetDeviceCursor(IDirect3DDevice9* pDevice, HCURSOR hCursor);
