// The one place where the programs' shell rules (one instance per mode, the settings program,
// screenshots, the system block of the log) reach the system's processes and facts: started and
// ended processes, the machine and its X server, the pictures folder. The programs use
// GetSystemServices(), which answers from Linux (Process.h, SystemInfo.h, Paths.h); a test
// installs services of its own, so that those rules run without /proc, signals or an X server.
// Does not: hold state, or cover what a test can point elsewhere through the environment (the
// XDG and runtime folders).
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class ISystemServices {
public:
    virtual ~ISystemServices() = default;

    // As the functions of the same names in Process.h.
    virtual int StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                             pid_t* pid) = 0;
    virtual bool WaitForProcessEnd(pid_t pid, DWORD milliseconds) = 0;
    virtual void ReapChild(pid_t pid) = 0;
    virtual int EndInstancesOfThisProgram(const std::vector<pid_t>& pids, DWORD graceMilliseconds,
                                          DWORD killWaitMilliseconds) = 0;

    // As the functions of the same names in SystemInfo.h.
    virtual std::string GetOsDescription() = 0;
    virtual unsigned GetProcessorCount() = 0;
    virtual bool GetProcessorFrequencies(unsigned processor, unsigned* currentMhz,
                                         unsigned* maximumMhz) = 0;
    virtual std::uint64_t GetTotalMemoryBytes() = 0;
    virtual bool GetX11ScreenSaverTimeout(int* seconds) = 0;

    // As the function of the same name in Paths.h.
    virtual std::string GetPicturesFolder() = 0;
};

// The services in use: Linux's own unless others are installed.
ISystemServices& GetSystemServices();
// Installs services (nullptr: Linux's own again) and returns those installed before (nullptr
// for Linux's own). For tests; the services must outlive their installation.
ISystemServices* SetSystemServices(ISystemServices* services);

}  // namespace Platform
