// The title's application class on the screensaver shell: the product's identity, its setting
// defaults and its per-frame hooks. The title's scene is still to come: until then the shell's
// frame clears the picture and draws its loading screen and overlays over it.
// Does not: draw a scene, play sounds or take input of its own (the shell does the input).
#pragma once

#include "D3DApplication/ScreensaverApp.h"

#include <string>

class CNivorDorvinApp : public CScreensaverApp {
public:
    explicit CNivorDorvinApp(const std::string& commandLine);

    void RegisterDefaultSettings() override;
    HRESULT LoadScene() override;
    HRESULT UpdateFrame() override;
    HRESULT RenderScene() override;
    void DeleteScene() override;
};
