// Small device utilities: how much video memory the adapter behind a monitor has, and the
// material, light and cube-face view helpers.
// On Linux the memory queries answer from what the graphics backend reports for the device the
// render-state manager holds (its available texture memory); with no device yet they fail with
// E_FAIL and leave the answer at 0, and the caller keeps its own default. The monitor does not
// narrow the answer: the player drives one adapter.
// Does not: set the device cursor (the window layer turns its cursor into the backend's).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"

HRESULT QueryVideoMemoryWmi(HMONITOR monitor, DWORD* pBytes);
HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD* pBytes);

// Zeroes the material and sets Diffuse and Ambient to (r, g, b, a).
void FillMaterial(D3DMATERIAL9* pMaterial, float r, float g, float b, float a);
// Zeroes the light; white diffuse, the position (x, y, z), the direction normalised (x, y, z),
// range 1000.
void FillLight(D3DLIGHT9* pLight, D3DLIGHTTYPE type, float x, float y, float z);
// The view from the origin through cube face 0 to 5 (+X, -X, +Y, -Y, +Z, -Z).
D3DXMATRIX GetCubeMapViewMatrix(D3DXMATRIX* pMatrix, DWORD face);
