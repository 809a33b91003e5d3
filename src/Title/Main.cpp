// The player's entry point: renders through OpenGL (in SDL windows when there is a display,
// headless through EGL otherwise), constructs the title's application object from the command
// line, creates it, runs it and releases it in order. The exit code is Run's result, or 1 when
// the application could not be created or its command line was refused, so that a screensaver
// host or a script sees a failed start; 0 when the start ends before a run by design ("--help",
// another instance already running); "/SHOWEXCEPTION" ends the process itself, with 1.
#include "D3DApplication/CommandLine.h"
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Title/NivorDorvinApp.h"

#include <memory>

int main(int argc, char** argv)
{
    Platform::InstallSdlGlWindowSystem();
    Platform::SetDirect3DFactory(Platform::CreateGlDirect3D9);

    // The application object holds its adapter and monitor tables: too large for the stack.
    auto pApp = std::make_unique<CNivorDorvinApp>(JoinCommandLine(argc, argv));
    const HRESULT created = pApp->Create(nullptr);
    const int exitCode = created == S_OK ? pApp->Run() : created == S_FALSE ? 0 : 1;
    pApp->Shutdown();
    return exitCode;
}
