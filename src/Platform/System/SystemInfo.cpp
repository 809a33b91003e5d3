#include "Platform/System/SystemInfo.h"

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace Platform {
namespace {

// The value of one os-release field, without its quotes.
std::string ReadOsReleaseField(const std::string& field)
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind(field + "=", 0) != 0)
                continue;
            std::string value = line.substr(field.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// The messages locale, e.g. "de_DE.UTF-8@euro".
std::string MessagesLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return {};
}

// A cpufreq value of a processor in MHz (the files hold kHz); false when it cannot be read.
bool ReadProcessorFrequency(unsigned processor, const char* file, unsigned* mhz)
{
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/cpufreq/" +
                     file);
    unsigned long khz = 0;
    if (!(in >> khz))
        return false;
    *mhz = static_cast<unsigned>(khz / 1000);
    return true;
}

}  // namespace

std::string GetOsDescription()
{
    std::string description = ReadOsReleaseField("PRETTY_NAME");
    utsname names{};
    if (::uname(&names) == 0) {
        if (!description.empty())
            description += ", ";
        description += std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    return description.empty() ? "Linux" : description;
}

bool GetKernelVersion(unsigned* major, unsigned* minor, unsigned* patch)
{
    utsname names{};
    *major = *minor = *patch = 0;
    return ::uname(&names) == 0 && std::sscanf(names.release, "%u.%u.%u", major, minor, patch) >= 2;
}

std::string GetUserLanguage()
{
    const std::string locale = MessagesLocale();
    const std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.size() < 2 || language.size() > 3 || language == "C")
        return {};
    return language;
}

std::string GetUserTerritory()
{
    const std::string locale = MessagesLocale();
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos)
        return {};
    return locale.substr(underscore + 1, locale.find_first_of(".@", underscore) - underscore - 1);
}

unsigned GetProcessorCount()
{
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<unsigned>(processors) : 0;
}

bool GetProcessorFrequencies(unsigned processor, unsigned* currentMhz, unsigned* maximumMhz)
{
    return ReadProcessorFrequency(processor, "scaling_cur_freq", currentMhz) &&
           ReadProcessorFrequency(processor, "cpuinfo_max_freq", maximumMhz);
}

std::uint64_t GetTotalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool GetX11ScreenSaverTimeout(int* seconds)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int interval = 0;
    int preferBlanking = 0;
    int allowExposures = 0;
    XGetScreenSaver(display, seconds, &interval, &preferBlanking, &allowExposures);
    XCloseDisplay(display);
    return true;
}

}  // namespace Platform
