/*
 * Loads the Qt module on the first symbol lookup and resolves its entry points by name, logging
 * failures and returning null for them.
 */
#include "Platform/Shell/QtModule.h"

#include "Platform/System/LogSink.h"
#include "Platform/System/Paths.h"

#include <dlfcn.h>
#include <string>

namespace Platform {

namespace {

void* LoadModule()
{
    // The static initializer runs once even with several threads, so a failed load is kept as null
    // and not tried again.
    static void* s_Module = [] {
        const std::string path = GetProgramFolder() + "/" ND_TRAY_MODULE_PATH;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            LogLine("The Qt module could not be loaded: %s\n", ::dlerror());
        return module;
    }();
    return s_Module;
}

}  // namespace

void* FindQtModuleSymbol(const char* name)
{
    void* module = LoadModule();
    if (module == nullptr)
        return nullptr;
    void* symbol = ::dlsym(module, name);
    if (symbol == nullptr)
        LogLine("The Qt module has no %s\n", name);
    return symbol;
}

void LogFromQtModule(const char* line)
{
    LogLine("%s", line);
}

}  // namespace Platform
