#include "Utils/StateFolder.h"

#include "Platform/System/Paths.h"
#include "Utils/Log.h"

std::optional<std::string> GetStateFilePath(const std::string& fileName)
{
    const std::string folder = Platform::GetProductStateFolder();
    if (!Platform::EnsureFolder(folder)) {
        LogPrint(&g_Log, "GetStateFilePath: cannot create the folder '%s'; '%s' is not written\n",
                 folder.c_str(), fileName.c_str());
        return std::nullopt;
    }
    return folder + "/" + fileName;
}
