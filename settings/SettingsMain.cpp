// The settings program's entry point: reads the screen-saver switch from its command line and
// runs the one mode it names. Every mode ends with exit code 0.
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Platform/System/Random.h"
#include "PlayerStart.h"
#include "PreviewWindow.h"
#include "SettingsAnalytics.h"
#include "SettingsCommandLine.h"
#include "SettingsDialogView.h"
#include "SettingsLog.h"
#include "SettingsText.h"
#include "SettingsView.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const SettingsCommand command =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (command.Mode == SettingsMode::Help) {
        std::fputs(GetSettingsUsage().c_str(), stdout);
        return 0;
    }
    // The modes that read the settings store keep a log.
    if (command.Mode == SettingsMode::Configure || command.Mode == SettingsMode::Run)
        OpenSettingsLog();
    for (const std::string& argument : command.Ignored)
        ReportToUser("Command-line argument ignored: \"" + argument +
                     "\" (--help lists the switches)");
    // As the player seeds it: each run draws its own numbers (the usage session's id among them).
    Platform::srand(static_cast<unsigned>(std::time(nullptr)));
    // The adapters are read through OpenGL without a window: the program makes no device.
    Platform::SetDirect3DFactory(Platform::CreateGlDirect3D9);
    LoadSettingsTexts();
    switch (command.Mode) {
    case SettingsMode::Configure: {
        // The dialog's Direct3D object needs the OpenGL driver, which loads meanwhile.
        Platform::CGlDriverLoad driverLoad;
        if (OpenSettingsDisplay()) {
            // The monitors as the player numbers them: through the window layer's displays.
            Platform::InstallSdlGlWindowSystem();
            RunSettingsDialog(command.Window, &driverLoad);
            EndSettingsAnalytics();
        } else {
            std::fprintf(stderr, "The settings dialog needs a display; nothing was changed\n");
        }
        break;
    }
    case SettingsMode::Preview:
        RunPreview(command.Window);
        break;
    case SettingsMode::Run:
        RunPlayer(ShowErrorMessage);
        break;
    case SettingsMode::ChangePassword:
        std::fprintf(stderr, "The screen saver has no password of its own: the desktop's "
                             "screen lock asks for the user's\n");
        break;
    case SettingsMode::Nothing:
    case SettingsMode::Help:
        break;
    }
    return 0;
}
