// The device-state dump: everything the device will use for one draw, written into a folder of
// the product's state folder: render and texture-stage states as named text, the cached
// transforms, the material, the bound shaders, and every bound texture as BMP files. Text files
// have CRLF line ends. The folder name is reduced to letters, digits, '_', '-' and '.' (and may
// not be "." or ".."), so an object's name cannot lead the files out of the state folder.
// Does not: report failures: a file that cannot be written is left out.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <string>

// Writes the dump of the render-state manager's device; returns the folder's path, "" (and
// nothing written) without a state folder.
std::string DumpDeviceState(const char* pFolderName);
// The folder name as the dump uses it.
std::string SanitizeDumpFolderName(const std::string& name);

void DumpRenderStates(IDirect3DDevice9* pDevice, const std::string& path);
void DumpTextureStageStates(IDirect3DDevice9* pDevice, const std::string& path);
void DumpMatrices(const std::string& path);
void DumpTextures(IDirect3DDevice9* pDevice, const std::string& folder);
void DumpMaterial(IDirect3DDevice9* pDevice, const std::string& path);
void DumpShaders(IDirect3DDevice9* pDevice, const std::string& path);

// An address as "0x" and 16 upper-case hexadecimal digits, null included ("0x0000000000000000"),
// whatever the C library's "%p" makes of it.
std::string FormatDumpPointer(const void* pointer);
std::string GetDumpRenderStateName(DWORD state);
std::string FormatRenderStateValue(DWORD state, DWORD value);
std::string GetDumpTextureStageStateName(DWORD type);
std::string FormatTextureStageStateValue(DWORD value, DWORD type);
