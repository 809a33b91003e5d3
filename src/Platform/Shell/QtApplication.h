// Inside the Qt module: the one Qt application of the process, made on the first call of any of
// the module's entry points, on the platform that call names, and kept for the process (Qt
// cannot be started twice); Qt's own warnings go to the program's log.
#pragma once

#include "Platform/Shell/QtModule.h"

#include <string>

namespace Platform {

// Starts Qt on the platform ("xcb" or "wayland") unless it runs already, on whichever platform
// it started; its warnings go to `log` from then on. False, with a line, when Qt has no plugin
// for the platform (Qt would end the process). The caller knows that the platform's display
// answers: Qt ends the process when it does not.
bool StartQt(const char* platform, QtModuleLog log);
// A line for the program's log.
void LogQtModuleLine(const std::string& line);

}  // namespace Platform
