// The processor's identity and features as the system log states them, decoded from the raw
// register values of the CPUID leaves, so that the decoding can be checked against any vendor's
// answers.
// Does not: measure clock speeds, or decide anything from the features.
#pragma once

#include "Platform/System/WinTypes.h"

#include <optional>
#include <string>

struct CpuIdRegisters {
    DWORD Eax;
    DWORD Ebx;
    DWORD Ecx;
    DWORD Edx;
};

// The leaves the log reads; a leaf the processor does not have stays zero.
struct CpuIdReport {
    CpuIdRegisters Leaf0;      // highest basic leaf and vendor
    CpuIdRegisters Leaf1;      // feature flags
    CpuIdRegisters Extended0;  // highest extended leaf
    CpuIdRegisters Extended1;  // extended feature flags
    CpuIdRegisters Brand[3];   // the brand string, leaves 0x80000002 to 0x80000004
};

// The running processor's answers; all zero where there is no CPUID.
CpuIdReport ReadCpuId();

// "GenuineIntel", "AuthenticAMD", ...
std::string GetCpuVendor(const CpuIdReport& report);
// The brand string without trailing spaces; none when the extended leaves do not reach it.
std::optional<std::string> GetCpuBrand(const CpuIdReport& report);
// The known features, each followed by a space ("FPU MMX SSE "); "" without basic leaves.
std::string GetCpuFeatures(const CpuIdReport& report);
