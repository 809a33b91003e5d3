#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Platform/Direct3D/Gl/GlContext.h"
#include "Platform/System/LogSink.h"

#include <system_error>

namespace Platform {

CGlDriverLoad::CGlDriverLoad()
{
    // A context on the surfaceless display loads the driver that every later context shares
    // (the display and with it the driver are kept for the process); the context itself is not
    // needed. It touches no display connection, so the program's others need no care.
    try {
        m_Thread = std::thread([] { static_cast<void>(CreateSurfacelessGlContext()); });
    } catch (const std::system_error& error) {
        LogLine("OpenGL: the driver loads with the first context (no thread to load it: %s)\n",
                error.what());
    }
}

void CGlDriverLoad::Wait()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

}  // namespace Platform
