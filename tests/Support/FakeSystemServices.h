// System services a test describes: no process is started, waited for or signalled, and the
// machine, its X server and the pictures folder are what the members say. Installed for the
// fake's lifetime; what the code asked is recorded.
#pragma once

#include "Platform/System/SystemServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CFakeSystemServices final : public Platform::ISystemServices {
public:
    CFakeSystemServices() : m_pReplaced(Platform::SetSystemServices(this)) {}
    ~CFakeSystemServices() override { Platform::SetSystemServices(m_pReplaced); }
    CFakeSystemServices(const CFakeSystemServices&) = delete;
    CFakeSystemServices& operator=(const CFakeSystemServices&) = delete;

    struct Start {
        std::string path;
        std::vector<std::string> arguments;
        bool operator==(const Start&) const = default;
    };

    // Processes: a start answers m_StartError (0: started, with the next pid from m_NextPid);
    // a wait sees the process end when m_ProcessesEnd; an end request answers m_OnEnd's count
    // (when unset: none of them was an instance).
    int m_StartError = 0;
    pid_t m_NextPid = 40000;
    bool m_ProcessesEnd = true;
    std::function<int(const std::vector<pid_t>& pids)> m_OnEnd;
    std::vector<Start> m_Starts;
    std::vector<std::pair<pid_t, DWORD>> m_Waits;
    std::vector<pid_t> m_Reaped;
    std::vector<std::vector<pid_t>> m_EndRequests;

    // The machine: processors without an entry in m_FrequenciesMhz (current, maximum) report
    // none; no screen saver timeout means no X display.
    std::string m_OsDescription = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64";
    unsigned m_ProcessorCount = 2;
    std::map<unsigned, std::pair<unsigned, unsigned>> m_FrequenciesMhz;
    std::uint64_t m_MemoryBytes = std::uint64_t{8} << 30;
    std::optional<int> m_ScreenSaverTimeout;
    std::string m_PicturesFolder = ".";

    int StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                     pid_t* pid) override
    {
        m_Starts.push_back({path, arguments});
        if (m_StartError == 0)
            *pid = m_NextPid++;
        return m_StartError;
    }
    bool WaitForProcessEnd(pid_t pid, DWORD milliseconds) override
    {
        m_Waits.emplace_back(pid, milliseconds);
        return m_ProcessesEnd;
    }
    void ReapChild(pid_t pid) override { m_Reaped.push_back(pid); }
    int EndInstancesOfThisProgram(const std::vector<pid_t>& pids, DWORD, DWORD) override
    {
        m_EndRequests.push_back(pids);
        return m_OnEnd ? m_OnEnd(pids) : 0;
    }

    std::string GetOsDescription() override { return m_OsDescription; }
    unsigned GetProcessorCount() override { return m_ProcessorCount; }
    bool GetProcessorFrequencies(unsigned processor, unsigned* currentMhz,
                                 unsigned* maximumMhz) override
    {
        const auto found = m_FrequenciesMhz.find(processor);
        if (found == m_FrequenciesMhz.end())
            return false;
        *currentMhz = found->second.first;
        *maximumMhz = found->second.second;
        return true;
    }
    std::uint64_t GetTotalMemoryBytes() override { return m_MemoryBytes; }
    bool GetX11ScreenSaverTimeout(int* seconds) override
    {
        if (m_ScreenSaverTimeout)
            *seconds = *m_ScreenSaverTimeout;
        return m_ScreenSaverTimeout.has_value();
    }

    std::string GetPicturesFolder() override { return m_PicturesFolder; }

private:
    Platform::ISystemServices* m_pReplaced;
};
