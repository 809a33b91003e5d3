#include "Platform/Shell/TrayIcon.h"

#include "Platform/System/LogSink.h"
#include "Platform/System/Paths.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace Platform {

namespace {

void LogFromModule(const char* line)
{
    LogLine("%s", line);
}

// The module's entry point, loaded once for the process and never unloaded: Qt keeps its
// application object until the process ends.
CreateTrayIconEntry LoadModuleEntry()
{
    static CreateTrayIconEntry s_Entry = [] {
        const std::string path = GetProgramFolder() + "/" ND_TRAY_MODULE_PATH;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            LogLine("Tray: the tray module could not be loaded: %s\n", ::dlerror());
            return CreateTrayIconEntry(nullptr);
        }
        auto entry = reinterpret_cast<CreateTrayIconEntry>(::dlsym(module, kCreateTrayIconSymbol));
        if (entry == nullptr)
            LogLine("Tray: %s has no %s\n", path.c_str(), kCreateTrayIconSymbol);
        return entry;
    }();
    return s_Entry;
}

bool CanOpenXDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

std::unique_ptr<CTrayIcon> CreateTrayIcon(TrayIconDesc desc)
{
    // Qt ends the process when its X connection fails: it is only started where one opens.
    if (!CanOpenXDisplay()) {
        LogLine("Tray: no X display; no tray icon\n");
        return nullptr;
    }
    const CreateTrayIconEntry entry = LoadModuleEntry();
    if (entry == nullptr)
        return nullptr;
    return std::unique_ptr<CTrayIcon>(entry(&desc, LogFromModule));
}

}  // namespace Platform
