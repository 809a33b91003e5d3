/*
 * Asks the processor for its CPUID leaves once and decodes the stored answers into text. ReadCpuId
 * fills a report and queries a leaf beyond the basic or extended range only after leaf 0 or leaf
 * 0x80000000 has said that it exists. The Get functions work on the report alone and never on the
 * processor, so they test the same highest-leaf values again before they rely on a leaf.
 */
#include "D3DApplication/CpuId.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr DWORD kExtendedFeaturesLeaf = 0x80000001;
constexpr DWORD kLastBrandLeaf = 0x80000004;

// The unsigned type keeps bit 31 an ordinary value; GetCpuFeatures tests that bit.
constexpr DWORD Bit(int index)
{
    return DWORD{1} << index;
}

void AppendWhen(std::string& features, DWORD flags, int bit, const char* name)
{
    if (flags & Bit(bit)) {
        features += name;
        features += ' ';
    }
}

#if defined(__x86_64__) || defined(__i386__)
CpuIdRegisters Query(DWORD leaf)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(leaf, eax, ebx, ecx, edx);
    return {eax, ebx, ecx, edx};
}
#endif

}  // namespace

CpuIdReport ReadCpuId()
{
    CpuIdReport report = {};
#if defined(__x86_64__) || defined(__i386__)
    // A result of 0 means that the CPUID instruction is not supported, so the report stays all
    // zero.
    if (__get_cpuid_max(0, nullptr) == 0)
        return report;
    report.Leaf0 = Query(0);
    if (report.Leaf0.Eax >= 1)
        report.Leaf1 = Query(1);
    report.Extended0 = Query(0x80000000);
    if (report.Extended0.Eax >= kExtendedFeaturesLeaf)
        report.Extended1 = Query(kExtendedFeaturesLeaf);
    if (report.Extended0.Eax >= kLastBrandLeaf) {
        for (DWORD i = 0; i < 3; ++i)
            report.Brand[i] = Query(0x80000002 + i);
    }
#endif
    return report;
}

std::string GetCpuVendor(const CpuIdReport& report)
{
    // The vendor's twelve characters come in EBX, EDX, ECX order.
    char vendor[13] = {};
    // x86 stores the lowest byte first, so copying each register yields its four characters in
    // reading order.
    std::memcpy(vendor, &report.Leaf0.Ebx, 4);
    std::memcpy(vendor + 4, &report.Leaf0.Edx, 4);
    std::memcpy(vendor + 8, &report.Leaf0.Ecx, 4);
    return vendor;
}

std::optional<std::string> GetCpuBrand(const CpuIdReport& report)
{
    if (report.Extended0.Eax < kLastBrandLeaf)
        return std::nullopt;
    // Three leaves of 16 bytes fill 48 characters; the 49th stays zero and ends the text even when
    // the processor sends no terminator.
    char brand[49] = {};
    for (int i = 0; i < 3; ++i)
        std::memcpy(brand + i * 16, &report.Brand[i], 16);
    std::string text = brand;
    // For a text of blanks only the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string GetCpuFeatures(const CpuIdReport& report)
{
    std::string features;
    if (report.Leaf0.Eax == 0)
        return features;
    const std::string vendor = GetCpuVendor(report);
    const CpuIdRegisters& leaf1 = report.Leaf1;
    AppendWhen(features, leaf1.Edx, 0, "FPU");
    AppendWhen(features, leaf1.Edx, 23, "MMX");
    AppendWhen(features, leaf1.Edx, 25, "SSE");
    AppendWhen(features, leaf1.Edx, 26, "SSE2");
    AppendWhen(features, leaf1.Ecx, 0, "SSE3");
    if (vendor == "GenuineIntel") {
        AppendWhen(features, leaf1.Ecx, 9, "SSSE3");
        AppendWhen(features, leaf1.Ecx, 7, "EST");
    }
    AppendWhen(features, leaf1.Edx, 28, "HTT");
    // These bits are read in the extended leaf's EDX, and only for this vendor.
    if (vendor == "AuthenticAMD" && report.Extended0.Eax >= kExtendedFeaturesLeaf) {
        const DWORD flags = report.Extended1.Edx;
        AppendWhen(features, flags, 31, "3DNow!");
        AppendWhen(features, flags, 30, "Ex3DNow!");
        AppendWhen(features, flags, 22, "MmxExt");
    }
    return features;
}
