// The settings program's entry point: reads the screen-saver switch from its command line and
// runs the one mode it names. Every mode ends with exit code 0.
#include "D3DApplication/CommandLine.h"
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "PlayerStart.h"
#include "PreviewWindow.h"
#include "SettingsAnalytics.h"
#include "SettingsCommandLine.h"
#include "SettingsDialogView.h"
#include "SettingsLog.h"
#include "SettingsText.h"
#include "SettingsView.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // The adapters are read through OpenGL without a window: the program makes no device.
    Platform::SetDirect3DFactory(Platform::CreateGlDirect3D9);
    const SettingsCommand command = ParseCommandLine(JoinCommandLine(argc, argv, 0));
    // The modes that read the settings store keep a log.
    if (command.Mode == SettingsMode::Configure || command.Mode == SettingsMode::Run)
        OpenSettingsLog();
    LoadSettingsTexts();
    switch (command.Mode) {
    case SettingsMode::Configure: {
        // The dialog's Direct3D object needs the OpenGL driver, which loads meanwhile.
        Platform::CGlDriverLoad driverLoad;
        if (OpenSettingsDisplay()) {
            // The monitors as the player numbers them: through the window layer's displays.
            Platform::InstallSdlGlWindowSystem();
            RunSettingsDialog(static_cast<unsigned long>(command.Window), &driverLoad);
            EndSettingsAnalytics();
        } else {
            std::fprintf(stderr, "The settings dialog needs a display; nothing was changed\n");
        }
        break;
    }
    case SettingsMode::Preview:
        RunPreview(static_cast<unsigned long>(command.Window));
        break;
    case SettingsMode::Run:
        RunPlayer(ShowErrorMessage);
        break;
    case SettingsMode::ChangePassword:
        std::fprintf(stderr, "The screen saver has no password of its own: the desktop's "
                             "screen lock asks for the user's\n");
        break;
    case SettingsMode::Nothing:
        break;
    }
    return 0;
}
