/*
 * Prepares, while the program is still healthy, what a crash will need: the restart's arguments,
 * the capture and the hook for fatal errors. Both ways out of a failed run end in
 * Platform::RestartAndExit, one with the written report and one without.
 */
#include "D3DApplication/CrashReport.h"

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/SingleInstance.h"
#include "Platform/System/CrashCapture.h"
#include "Utils/Log.h"
#include "Utils/StateFolder.h"

#include <vector>

namespace {

// The capture's callback: the report goes along when this crash wrote it.
[[noreturn]] void RelaunchAfterCrash(const char* writtenReport)
{
    Platform::RestartAndExit(writtenReport);
}

}  // namespace

void InstallCrashReporting(const std::string& productName, const std::string& version,
                           const std::string& logPath)
{
    std::string problem;
    const bool relaunch = ReadReportMailSetup(problem).has_value();
    if (!relaunch)
        LogPrint(&g_Log, "Crash reports are not offered for sending: %s\n", problem.c_str());
    std::vector<std::string> restart = {"/SHOWEXCEPTION"};
    if (!logPath.empty())
        restart.push_back(logPath);
    // The arguments are built and handed over beforehand, since allocating strings is not allowed
    // in a signal handler.
    Platform::PrepareRestart(restart);
    // The capture is installed even without the mail set-up; it then gets no relaunch callback.
    Platform::InstallCrashCapture({GetStateFilePath(kCrashReportFileName).value_or(""), productName,
                                   version, relaunch ? RelaunchAfterCrash : nullptr});
    ErrorHook = relaunch ? CrashReportRelaunch : nullptr;
}

void CrashReportRelaunch()
{
    Platform::RestartAndExit(nullptr);
}
