#include "Platform/System/SystemServices.h"

#include "Platform/System/Paths.h"
#include "Platform/System/Process.h"
#include "Platform/System/SystemInfo.h"

#include <atomic>

namespace Platform {
namespace {

class CLinuxServices final : public ISystemServices {
public:
    int StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                     pid_t* pid) override
    {
        return Platform::StartProgram(path, arguments, pid);
    }
    bool WaitForProcessEnd(pid_t pid, DWORD milliseconds) override
    {
        return Platform::WaitForProcessEnd(pid, milliseconds);
    }
    void ReapChild(pid_t pid) override { Platform::ReapChild(pid); }
    int EndInstancesOfThisProgram(const std::vector<pid_t>& pids, DWORD graceMilliseconds,
                                  DWORD killWaitMilliseconds) override
    {
        return Platform::EndInstancesOfThisProgram(pids, graceMilliseconds, killWaitMilliseconds);
    }

    std::string GetOsDescription() override { return Platform::GetOsDescription(); }
    unsigned GetProcessorCount() override { return Platform::GetProcessorCount(); }
    bool GetProcessorFrequencies(unsigned processor, unsigned* currentMhz,
                                 unsigned* maximumMhz) override
    {
        return Platform::GetProcessorFrequencies(processor, currentMhz, maximumMhz);
    }
    std::uint64_t GetTotalMemoryBytes() override { return Platform::GetTotalMemoryBytes(); }
    bool GetX11ScreenSaverTimeout(int* seconds) override
    {
        return Platform::GetX11ScreenSaverTimeout(seconds);
    }

    std::string GetPicturesFolder() override { return Platform::GetPicturesFolder(); }
};

// Constant-initialised: usable from static construction on.
constinit std::atomic<ISystemServices*> g_Installed{nullptr};

}  // namespace

ISystemServices& GetSystemServices()
{
    static CLinuxServices linuxServices;
    ISystemServices* installed = g_Installed.load();
    return installed ? *installed : linuxServices;
}

ISystemServices* SetSystemServices(ISystemServices* services)
{
    return g_Installed.exchange(services);
}

}  // namespace Platform
