#include "D3DApplication/CrashReport.h"

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/SingleInstance.h"
#include "Platform/System/CrashCapture.h"
#include "Utils/Log.h"
#include "Utils/StateFolder.h"

void InstallCrashReporting(const std::string& productName, const std::string& version,
                           const std::string& buildHash)
{
    std::string problem;
    const bool relaunch = ReadReportMailSetup(problem).has_value();
    if (!relaunch)
        LogPrint(&g_Log, "Crash reports are not offered for sending: %s\n", problem.c_str());
    Platform::PrepareRestart("/SHOWEXCEPTION");
    Platform::InstallCrashCapture({GetStateFilePath(kCrashReportFileName).value_or(""), productName,
                                   version, buildHash, relaunch ? CrashReportRelaunch : nullptr});
    ErrorHook = relaunch ? CrashReportRelaunch : nullptr;
}

void CrashReportRelaunch()
{
    Platform::RestartAndExit();
}
