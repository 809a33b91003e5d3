#include "Utils/StateFolder.h"

#include "Utils/Log.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string GetStateFolder(const std::string& productName)
{
    namespace fs = std::filesystem;
    fs::path base;
    // The XDG rules ignore a relative path in the variable.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = fs::path(home) / ".local" / "state";
    } else {
        LogPrint(&g_Log, "GetStateFolder: neither XDG_STATE_HOME nor HOME is set\n");
        return {};
    }
    const fs::path folder = base / productName;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        LogPrint(&g_Log, "GetStateFolder: cannot create '%s': %s\n", folder.c_str(),
                 error.message().c_str());
        return {};
    }
    return folder.string();
}

std::string GetStateFilePath(const std::string& productName, const std::string& fileName)
{
    const std::string folder = GetStateFolder(productName);
    return folder.empty() ? fileName : folder + "/" + fileName;
}
