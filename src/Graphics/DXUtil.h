// Direct3D utility functions for the device layer and the application framework: screen
// rectangles drawn with a texture (under their own save level, or with the states left set),
// the application timer, the device gamma ramp computed from the ramp found at the first call,
// texture loading through the main storage, projection of a world point to the screen, frustum
// point tests and the fog-state appliers.
// Does not: log, or check the results of the drawing calls.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"

#include <vector>

namespace DXUtil {

// Draws the rectangle with the texture; alpha (0 to 255) scales the texture's alpha. With the
// blends D3DBLEND_DESTCOLOR and D3DBLEND_SRCCOLOR (the doubling modulate) alpha fades the
// picture towards neutral grey instead.
void DrawScreenRect(IDirect3DDevice9* pDevice, const RECT* pRect, IDirect3DTexture9* pTexture,
                    int alpha, D3DBLEND srcBlend, D3DBLEND destBlend, bool bBlendEnable,
                    D3DCOLOR color);
// DrawScreenRect with source-alpha blending; the fifth argument is not used.
void DrawScreenRectAlpha(IDirect3DDevice9* pDevice, const RECT* pRect, IDirect3DTexture9* pTexture,
                         int alpha, int, bool bBlendEnable, D3DCOLOR color);
// Draws the whole texture over (0, 0)-(width, height) from pooled buffers; the states it sets
// stay set. A null device draws nothing.
void DrwaRect(IDirect3DDevice9* pDevice, int width, int height, IDirect3DTexture9* pTexture);

inline constexpr int kTimerStart = 1;
inline constexpr int kTimerStop = 2;
inline constexpr int kTimerGetAppTime = 5;
// Start and stop return 0, kTimerGetAppTime the application time in seconds, others -1.
float Timer(int command);

using GammaTransform = int (*)(WORD entry, double parameter);
// entry × parameter.
int ScaleGammaEntry(WORD entry, double parameter);
// 65535 × (entry / 65535)^(1 / parameter).
int CurveGammaEntry(WORD entry, double parameter);
// Sets entries 2 to 255 of each channel to transform(saved entry, parameter), where the saved
// ramp is the device's ramp at the first call shifted left by 8 bits.
void SetGammaRamp(IDirect3DDevice9* pDevice, GammaTransform transform, double parameter);
// Sets the ramp that SetGammaRamp found at its first call, so that the player leaves the display
// as it found it; nothing when SetGammaRamp was never called. The application calls it when it
// shuts the device down.
void RestoreGammaRamp(IDirect3DDevice9* pDevice);

// Planes as (a, b, c, d): a point is inside when a·x + b·y + c·z + d ≥ 0 for all six.
float PlaneDotPoint(const float* pPlane, const float* pPoint);
bool PointInFrustum(const float (*pPlanes)[4], const float* pPoint);

}  // namespace DXUtil

// A whole file of the main storage; empty when it is absent.
std::vector<BYTE> ReadStorageFile(const char* pName);
// A texture of any format D3DX reads, from the main storage; null when absent or undecodable.
// Counted as loaded texture memory.
IDirect3DTexture9* LoadTextureFromStorage(const char* pName);
// "Environment.dds" from the main storage.
IDirect3DCubeTexture9* LoadEnvironmentCube();
// Screen pixels (within the viewport's size) of a world point, and its clip-space z (in front of
// the eye when above 0).
float* ProjectToScreen(float* pOut, const float* pPoint);
// The same with the viewport's size, and whether the point lands inside it in front of the eye.
struct ViewportPoint {
    float X, Y, Depth;
    float Width, Height;
    bool bOnScreen;
};
ViewportPoint ProjectToViewport(const float* pPoint);
