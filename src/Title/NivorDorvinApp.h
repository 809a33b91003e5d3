// The title's application class. For now a stand-in that shows the framework running: it
// renders full screen at the main monitor's size and clears the picture each frame.
// Does not: draw a scene, play sounds or react to input.
#pragma once

#include "D3DApplication/D3DApplication.h"

#include <string>

class CNivorDorvinApp : public CD3DApplication {
public:
    explicit CNivorDorvinApp(const std::string& commandLine);

    HRESULT Create(HINSTANCE hInstance) override;
    HRESULT OneTimeInit() override;
    HRESULT RenderFrame() override;
    std::string GetProductName() override { return "Nivor Dorvin"; }
};
