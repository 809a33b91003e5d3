// The log blocks that tell a reader of a user's log what machine the program ran on: the system
// block (date, processor, operating system, user rights, screen-saver settings), the adapter's
// identity and video memory, the device caps, and the format-support lists.
// Does not: decide anything; every probe that fails only leaves its line out.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <string>

// The system block, written first thing at start.
void LogSystemInfo();
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64"-style text of the running system.
std::string GetOsVersionString();

void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes);
void LogDeviceCaps(const D3DCAPS9& caps);

// Bytes of video memory the device reports; 0 when it cannot be determined.
DWORD GetVideoMemorySize(IDirect3DDevice9* device);

// "D3DFMT_X8R8G8B8", or "UNKNOWN FORMAT".
const char* GetD3DFormatName(D3DFORMAT format);

// The formats adapter 0 accepts, one log line each; the count is returned.
int LogTextureFormats(IDirect3D9& d3d, DWORD usage, D3DFORMAT adapterFormat);
int LogDepthFormats(IDirect3D9& d3d, D3DFORMAT adapterFormat);
bool IsDepthFormatSupported(IDirect3D9& d3d, D3DFORMAT adapterFormat, D3DFORMAT depthFormat);
bool IsTextureFormatSupported(IDirect3D9& d3d, DWORD usage, D3DFORMAT adapterFormat,
                              D3DFORMAT format);
