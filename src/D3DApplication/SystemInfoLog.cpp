// The system, adapter and caps blocks of the log: the processor from CPUID, and the clocks,
// distribution and kernel, memory, root rights and the X server's screen saver from the
// platform's system services.
#include "D3DApplication/SystemInfoLog.h"

#include "D3DApplication/CpuId.h"
#include "Platform/System/SystemServices.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Vendor, brand and features all come from one CPUID report. Without a brand string the vendor
// takes its place on the line, and an empty feature list drops the second line.
void LogProcessor()
{
    const CpuIdReport report = ReadCpuId();
    const std::string vendor = GetCpuVendor(report);
    if (const std::optional<std::string> brand = GetCpuBrand(report))
        LogPrint(&g_Log, "CPU: %s (%s)\n", brand->c_str(), vendor.c_str());
    else
        LogPrint(&g_Log, "CPU: %s\n", vendor.c_str());
    const std::string features = GetCpuFeatures(report);
    if (!features.empty())
        LogPrint(&g_Log, " features: %s\n", features.c_str());
}

// One line per processor from cpufreq; where the kernel offers no frequencies (virtual machines
// often do not), a measurement of the clock instead.
void LogProcessorClocks()
{
    Platform::ISystemServices& system = Platform::GetSystemServices();
    const unsigned processors = system.GetProcessorCount();
    bool logged = false;
    for (unsigned processor = 0; processor < processors; ++processor) {
        unsigned current = 0;
        unsigned maximum = 0;
        // A processor without readable frequencies is skipped but keeps its number: if only
        // processor 2 of four fails, the log shows cores 0, 1 and 3.
        if (!system.GetProcessorFrequencies(processor, &current, &maximum))
            continue;
        LogPrint(&g_Log, " core %i frequency: current %u Mhz, maximum %u Mhz\n",
                 static_cast<int>(processor), current, maximum);
        logged = true;
    }
    // A single logged core is enough to leave out the measurement, so the CCpuSpeed object is made
    // only when every processor was skipped.
    if (!logged)
        LogPrint(&g_Log, "CPU ~ %i Mhz.\n", CCpuSpeed().m_Mhz);
}

void LogMemory()
{
    // A total of 0 counts as unknown and logs nothing. The shift by 20 divides by 1048576 and
    // rounds down, so 8589934592 bytes are logged as 8192 MB.
    if (const std::uint64_t bytes = Platform::GetSystemServices().GetTotalMemoryBytes())
        LogPrint(&g_Log, "Total memory: %llu MB\n", static_cast<unsigned long long>(bytes >> 20));
}

// The X server's own screen saver; nothing without an X display.
void LogScreenSaverSettings()
{
    int timeout = 0;
    if (!Platform::GetSystemServices().GetX11ScreenSaverTimeout(&timeout))
        return;
    // A timeout of 0 means the server's saver is off. It is logged as "no" with timeout 0, unlike
    // a failed query, which logs neither line.
    LogPrint(&g_Log, "Screensaver active: %s\n", timeout > 0 ? "yes" : "no");
    LogPrint(&g_Log, "Screensaver timeout: %i\n", timeout);
}

// A float cap as a whole number, held within the unsigned range (a NaN gives 0).
unsigned ToUnsigned(float value)
{
    // Written as a negated comparison because every comparison with NaN is false; `value <= 0.0f`
    // would let a NaN through to the cast.
    if (!(value > 0.0f))
        return 0;
    // Converting a float beyond the unsigned range is undefined, so the limit is tested first. As
    // a float the constant rounds to 4294967296, and the next smaller float, 4294967040, still
    // converts. For example, 64.0 gives 64 and 1e10 gives 4294967295.
    return value >= 4294967295.0f ? 4294967295u : static_cast<unsigned>(value);
}

}  // namespace

// Writes the blocks that need no Direct3D device or adapter; those have their own functions below,
// which take their data as parameters.
void LogSystemInfo()
{
    SYSTEMTIME now;
    GetCurrentLocalTime(&now);
    // Day, month and year come first, then the weekday as a number counted from Sunday as 0, so a
    // Wednesday shows as 03 before the time.
    LogPrint(&g_Log, "Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth,
             now.wYear, now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
    LogProcessor();
    LogProcessorClocks();
    LogPrint(&g_Log, "%s\n", GetOsVersionString().c_str());
    LogMemory();
    LogPrint(&g_Log, "User has administrative rights: %s\n", IsUserAdministrator() ? "yes" : "no");
    LogScreenSaverSettings();
}

// The text is passed on as the platform gives it; LogSystemInfo prints it on a line of its own.
std::string GetOsVersionString()
{
    return Platform::GetSystemServices().GetOsDescription();
}

// The caller supplies both the identifier and the memory size, so nothing is queried here. The
// four chipset numbers appear in decimal and then in hexadecimal: 4096 is logged as 4096(1000).
void LogAdapterIdentifier(const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes)
{
    LogPrint(&g_Log, "Adapter description: %s\n", identifier.Description);
    // Whole megabytes, rounded down: 536870912 bytes give 512. A 32-bit byte count cannot show
    // more than 4095 here, however much memory the adapter has.
    LogPrint(&g_Log, "Free video memory: %uMB\n", videoMemoryBytes / 1048576u);
    LogPrint(&g_Log, "Chipset VendorId: %u(%x)\n", identifier.VendorId, identifier.VendorId);
    LogPrint(&g_Log, "Chipset DeviceId: %u(%x)\n", identifier.DeviceId, identifier.DeviceId);
    LogPrint(&g_Log, "Chipset SubSysId: %u(%x)\n", identifier.SubSysId, identifier.SubSysId);
    LogPrint(&g_Log, "Chipset Revision: %u(%x)\n", identifier.Revision, identifier.Revision);
    LogPrint(&g_Log, "Driver description: %s\n", identifier.Driver);
    LogPrint(&g_Log, "Driver WHQLLevel: %u\n", identifier.WHQLLevel);
    // Four 16-bit words, highest first: product, version major and minor, build.
    const auto version = static_cast<std::uint64_t>(identifier.DriverVersion.QuadPart);
    // The index counts from the lowest word, the reverse of the order in which they are logged.
    // For 0x0009001200030064, word(3) is 9, word(2) is 18, word(1) is 3 and word(0) is 100, which
    // gives product 9, version 18.3 and build 100.
    const auto word = [version](int index) {
        return static_cast<unsigned>((version >> (16 * index)) & 0xFFFF);
    };
    LogPrint(&g_Log, "Product ID: %u\n", word(3));
    LogPrint(&g_Log, "Version: %u.%u\n", word(2), word(1));
    LogPrint(&g_Log, "Build: %u\n", word(0));
}

// Logs the caps one per line, nearly all through the two macros. Flag fields appear as plain
// decimal numbers, not as flag names, so reading them means converting back to bits. Floats and
// shader versions need a format of their own and are written out by hand between the macro lines.
void LogDeviceCaps(const D3DCAPS9& caps)
{
// One "<field> = <value>" line for a plain unsigned field, named as the field is.
#define ND_LOG_CAP(field) LogPrint(&g_Log, #field " = %u\n", static_cast<unsigned>(caps.field))
// For the fields declared as int, so that a negative value is logged as such and not as a huge
// unsigned number. The macros turn the argument into text, so a nested field keeps its prefix, as
// in "VS20Caps.NumTemps = 32".
#define ND_LOG_SIGNED_CAP(field) LogPrint(&g_Log, #field " = %i\n", static_cast<int>(caps.field))
    ND_LOG_CAP(Caps);
    ND_LOG_CAP(Caps2);
    ND_LOG_CAP(Caps3);
    ND_LOG_CAP(CursorCaps);
    ND_LOG_CAP(DevCaps);
    ND_LOG_CAP(PrimitiveMiscCaps);
    ND_LOG_CAP(RasterCaps);
    ND_LOG_CAP(ZCmpCaps);
    ND_LOG_CAP(SrcBlendCaps);
    ND_LOG_CAP(DestBlendCaps);
    ND_LOG_CAP(AlphaCmpCaps);
    ND_LOG_CAP(ShadeCaps);
    ND_LOG_CAP(TextureCaps);
    ND_LOG_CAP(TextureFilterCaps);
    ND_LOG_CAP(CubeTextureFilterCaps);
    ND_LOG_CAP(VolumeTextureFilterCaps);
    ND_LOG_CAP(TextureAddressCaps);
    ND_LOG_CAP(VolumeTextureAddressCaps);
    ND_LOG_CAP(LineCaps);
    ND_LOG_CAP(MaxTextureWidth);
    ND_LOG_CAP(MaxTextureHeight);
    ND_LOG_CAP(MaxVolumeExtent);
    ND_LOG_CAP(MaxTextureRepeat);
    ND_LOG_CAP(MaxTextureAspectRatio);
    ND_LOG_CAP(MaxAnisotropy);
    // A float field: through ND_LOG_CAP it would lose its fraction, and a value outside the
    // unsigned range would make the cast undefined.
    LogPrint(&g_Log, "MaxVertexW = %f\n", caps.MaxVertexW);
    LogPrint(&g_Log, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", caps.GuardBandLeft,
             caps.GuardBandTop, caps.GuardBandRight, caps.GuardBandBottom);
    LogPrint(&g_Log, "ExtentsAdjust = %f\n", caps.ExtentsAdjust);
    ND_LOG_CAP(StencilCaps);
    ND_LOG_CAP(FVFCaps);
    ND_LOG_CAP(TextureOpCaps);
    ND_LOG_CAP(MaxTextureBlendStages);
    ND_LOG_CAP(MaxSimultaneousTextures);
    ND_LOG_CAP(VertexProcessingCaps);
    ND_LOG_CAP(MaxActiveLights);
    ND_LOG_CAP(MaxUserClipPlanes);
    ND_LOG_CAP(MaxVertexBlendMatrices);
    ND_LOG_CAP(MaxVertexBlendMatrixIndex);
    // This cap is a float although it is logged as a whole number, so it goes through ToUnsigned,
    // which bounds it, and not through the plain cast in ND_LOG_CAP.
    LogPrint(&g_Log, "MaxPointSize = %u\n", ToUnsigned(caps.MaxPointSize));
    ND_LOG_CAP(MaxPrimitiveCount);
    ND_LOG_CAP(MaxVertexIndex);
    ND_LOG_CAP(MaxStreams);
    ND_LOG_CAP(MaxStreamStride);
    // The major version sits in bits 8 to 15 and the minor in the low byte. The upper half only
    // marks the kind of shader and is masked away, so 0xFFFE0300 is logged as 3.0.
    LogPrint(&g_Log, "VertexShaderVersion = %u.%u\n", (caps.VertexShaderVersion >> 8) & 0xFF,
             caps.VertexShaderVersion & 0xFF);
    ND_LOG_CAP(MaxVertexShaderConst);
    // Same layout as the vertex shader version with a different marker in the upper half:
    // 0xFFFF0200 is logged as 2.0.
    LogPrint(&g_Log, "PixelShaderVersion = %u.%u\n", (caps.PixelShaderVersion >> 8) & 0xFF,
             caps.PixelShaderVersion & 0xFF);
    LogPrint(&g_Log, "PixelShader1xMaxValue = %f\n", caps.PixelShader1xMaxValue);
    ND_LOG_CAP(DevCaps2);
    ND_LOG_CAP(MasterAdapterOrdinal);
    ND_LOG_CAP(AdapterOrdinalInGroup);
    ND_LOG_CAP(NumberOfAdaptersInGroup);
    ND_LOG_CAP(DeclTypes);
    ND_LOG_CAP(NumSimultaneousRTs);
    ND_LOG_CAP(StretchRectFilterCaps);
    ND_LOG_CAP(VS20Caps.Caps);
    // The depth, register and slot counts of the 2.0 shader caps are signed, unlike the flag word
    // Caps beside them, hence the other macro.
    ND_LOG_SIGNED_CAP(VS20Caps.DynamicFlowControlDepth);
    ND_LOG_SIGNED_CAP(VS20Caps.NumTemps);
    ND_LOG_SIGNED_CAP(VS20Caps.StaticFlowControlDepth);
    ND_LOG_CAP(PS20Caps.Caps);
    ND_LOG_SIGNED_CAP(PS20Caps.DynamicFlowControlDepth);
    ND_LOG_SIGNED_CAP(PS20Caps.NumTemps);
    ND_LOG_SIGNED_CAP(PS20Caps.StaticFlowControlDepth);
    ND_LOG_SIGNED_CAP(PS20Caps.NumInstructionSlots);
    ND_LOG_CAP(VertexTextureFilterCaps);
    ND_LOG_CAP(MaxVShaderInstructionsExecuted);
    ND_LOG_CAP(MaxPShaderInstructionsExecuted);
    ND_LOG_CAP(MaxVertexShader30InstructionSlots);
    ND_LOG_CAP(MaxPixelShader30InstructionSlots);
#undef ND_LOG_CAP
#undef ND_LOG_SIGNED_CAP
}

// The size is in bytes, the unit LogAdapterIdentifier takes for its memory line. A null device
// gives 0, so the result alone does not tell a missing device from one with no memory left.
DWORD GetVideoMemorySize(IDirect3DDevice9* device)
{
    return device ? device->GetAvailableTextureMem() : 0;
}
