#include "Utils/StateFolder.h"

#include "Platform/System/Paths.h"
#include "Utils/Log.h"

std::string GetStateFilePath(const std::string& fileName)
{
    const std::string folder = Platform::GetProductStateFolder();
    if (!Platform::EnsureFolder(folder)) {
        LogPrint(&g_Log, "GetStateFilePath: cannot create the folder '%s'\n", folder.c_str());
        return fileName;
    }
    return folder + "/" + fileName;
}
