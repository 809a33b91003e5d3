#include "SettingsLog.h"

#include "D3DApplication/SingleInstance.h"
#include "Platform/System/LogSink.h"
#include "Platform/System/Paths.h"
#include "Utils/Log.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// How the settings store's own lines begin (its reader's name).
constexpr std::string_view kStoreLinePrefix = "Registry store";

void LogPlatformLine(const char* text)
{
    LogPrint(&g_Log, "%s", text);
    if (std::string_view(text).starts_with(kStoreLinePrefix))
        std::fputs(text, stderr);
}

}  // namespace

void OpenSettingsLog()
{
    Platform::SetLogSink(LogPlatformLine);
    const std::string name = std::string(Platform::kProductFolderName) + " Settings";
    // A second settings run at the same time writes a log of its own beside the first's.
    if (const std::optional<std::string> path = GetLogFilePath(name))
        OpenInstanceLogFile(g_Log, *path);
    LogPrint(&g_Log, "%s\n", name.c_str());
}

void ReportToUser(const std::string& line)
{
    LogPrint(&g_Log, "%s\n", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}
