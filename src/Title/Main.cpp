// The player's entry point: renders through OpenGL (in SDL windows when there is a display,
// headless through EGL otherwise), constructs the title's application object from the command
// line, creates it, runs it and releases it in order. The exit code is Run's result, or 1 when
// the application could not be created.
#include "D3DApplication/CommandLine.h"
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Title/NivorDorvinApp.h"

#include <memory>

// For the leak checker of sanitized builds: libdbus keeps a read buffer until dbus_shutdown,
// which SDL 2.26 never calls.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    Platform::InstallSdlGlWindowSystem();
    Platform::SetDirect3DFactory(Platform::CreateGlDirect3D9);

    // The application object holds its adapter and monitor tables: too large for the stack.
    auto pApp = std::make_unique<CNivorDorvinApp>(JoinCommandLine(argc, argv));
    int exitCode = 1;
    if (SUCCEEDED(pApp->Create(nullptr)))
        exitCode = pApp->Run();
    pApp->Shutdown();
    return exitCode;
}
