// The state the loading screen and the hotkey hints keep between their calls.
#pragma once

#include "D3DApplication/ScreensaverApp.h"
#include "Platform/System/Clock.h"
#include "Platform/System/ComObject.h"

#include <optional>

struct CScreensaverApp::LoadingScreenState {
    bool bColorsRead = false;
    float help[4], progressText[4], lineBackground[4], lineForeground[4];
    BYTE lastPercent = 255;
    double lastTime = static_cast<double>(Platform::timeGetTime()) / 1000.0 -
                      1.0;  // the first call is never held back
    ComPtr<IDirect3DTexture9> pLogo;
    bool bLogoLoaded = false;
    RECT logoRect = {};
    std::optional<float> lowestBottom;
    bool bShownLogged = false;
};

struct CScreensaverApp::HintState {
    explicit HintState(CTimer* parent) : timer(1.0f, 0.0f, parent) {}
    CLocalTimer timer;
    bool bNeverShown = true;
    float delay = 0.0f;
    float duration = 7.0f;
};
