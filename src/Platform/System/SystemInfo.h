// Facts about the system and the user's session that the programs log and report, answered
// from Linux: the distribution and kernel in place of the Windows version, and the user's
// language and territory from the locale variables in place of the Windows user interface
// language and geographic location, and the X server's own screen saver.
// Does not: cache answers (each call reads the system afresh), or change the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-13-amd64 x86_64": the distribution's pretty
// name (os-release), then the kernel's name, release and machine.
std::string GetOsDescription();
// The kernel's version numbers; false when they cannot be read.
bool GetKernelVersion(unsigned* major, unsigned* minor, unsigned* patch);
// The ISO 639 language ("de") and ISO 3166 territory ("DE") of the locale that messages are
// shown in (LC_ALL, else LC_MESSAGES, else LANG); "" when it names none, as "C" does.
std::string GetUserLanguage();
std::string GetUserTerritory();
// The processors online; 0 when unknown.
unsigned GetProcessorCount();
// A processor's current and maximum clock in MHz from cpufreq; false where the kernel offers
// none (virtual machines often do not).
bool GetProcessorFrequencies(unsigned processor, unsigned* currentMhz, unsigned* maximumMhz);
// The machine's physical memory in bytes; 0 when unknown.
std::uint64_t GetTotalMemoryBytes();
// The X server's screen saver timeout in seconds (0: off) through $DISPLAY; false without an X
// display.
bool GetX11ScreenSaverTimeout(int* seconds);

}  // namespace Platform
