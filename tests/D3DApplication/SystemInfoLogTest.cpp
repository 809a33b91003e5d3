// The log blocks: processor decoding from fixed CPUID answers of an Intel and an AMD processor,
// the adapter block's driver-version split, the caps block's special lines, format names and the
// format-support lists against the recording backend, and the system block on fake system facts.
#include "D3DApplication/SystemInfoLog.h"
#include "D3DApplication/CpuId.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/DeviceTestSupport.h"
#include "Support/FakeSystemServices.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Four characters of a vendor or brand string as CPUID returns them in a register.
DWORD Chars(const char* text)
{
    DWORD value = 0;
    std::memcpy(&value, text, 4);
    return value;
}

// The brand string fills 48 characters, padded with NULs.
void SetBrand(CpuIdReport& report, std::string brand)
{
    brand.resize(48, '\0');
    for (int leaf = 0; leaf < 3; ++leaf) {
        const char* part = brand.data() + leaf * 16;
        report.Brand[leaf] = {Chars(part), Chars(part + 4), Chars(part + 8), Chars(part + 12)};
    }
}

// Each of the lines appears in the text, after the one before it.
template <typename Lines>
void ExpectInOrder(const std::string& text, const Lines& lines)
{
    size_t position = 0;
    for (const auto& line : lines) {
        position = text.find(line, position);
        EXPECT_NE(position, std::string::npos) << line << " in\n" << text;
    }
}

constexpr DWORD Bits(std::initializer_list<int> indices)
{
    DWORD value = 0;
    for (int index : indices)
        value |= DWORD{1} << index;
    return value;
}

// An Intel Core processor: every basic feature the log knows, SSSE3 and EST included.
CpuIdReport IntelReport()
{
    CpuIdReport report = {};
    report.Leaf0 = {0x16, Chars("Genu"), Chars("ntel"), Chars("ineI")};
    report.Leaf1 = {0, 0, Bits({0, 7, 9}), Bits({0, 23, 25, 26, 28})};
    report.Extended0 = {0x80000008, 0, 0, 0};
    report.Extended1 = {0, 0, 0, Bits({20, 29})};
    SetBrand(report, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz    ");
    return report;
}

// An AMD Athlon: SSSE3 and EST bits set as well, which only count on Intel, and 3DNow!.
CpuIdReport AmdReport()
{
    CpuIdReport report = {};
    report.Leaf0 = {0x1, Chars("Auth"), Chars("cAMD"), Chars("enti")};
    report.Leaf1 = {0, 0, Bits({7, 9}), Bits({0, 23, 25})};
    report.Extended0 = {0x80000001, 0, 0, 0};
    report.Extended1 = {0, 0, 0, Bits({22, 30, 31})};
    return report;
}

TEST(CpuIdTest, DecodesVendorBrandAndTheFeatureLineByVendor)
{
    const CpuIdReport intel = IntelReport();
    EXPECT_EQ(GetCpuVendor(intel), "GenuineIntel");
    EXPECT_EQ(GetCpuBrand(intel), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(GetCpuFeatures(intel), "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT ");

    const CpuIdReport amd = AmdReport();
    EXPECT_EQ(GetCpuVendor(amd), "AuthenticAMD");
    EXPECT_EQ(GetCpuBrand(amd), std::nullopt);  // its extended leaves stop before the brand
    EXPECT_EQ(GetCpuFeatures(amd), "FPU MMX SSE 3DNow! Ex3DNow! MmxExt ");

    // The AMD flags need the extended feature leaf.
    CpuIdReport oldAmd = amd;
    oldAmd.Extended0.Eax = 0x80000000;
    EXPECT_EQ(GetCpuFeatures(oldAmd), "FPU MMX SSE ");
    // No basic leaf: no features at all.
    CpuIdReport none = intel;
    none.Leaf0.Eax = 0;
    EXPECT_EQ(GetCpuFeatures(none), "");
}

TEST(SystemInfoLogTest, AdapterBlockSplitsTheDriverVersionIntoItsWords)
{
    D3DADAPTER_IDENTIFIER9 identifier = {};
    std::strcpy(identifier.Description, "llvmpipe (LLVM 15.0.6, 256 bits)");
    std::strcpy(identifier.Driver, "OpenGL 4.5");
    identifier.VendorId = 0x10DE;
    identifier.DeviceId = 255;
    identifier.SubSysId = 0;
    identifier.Revision = 0xA1;
    identifier.WHQLLevel = 1;
    identifier.DriverVersion.QuadPart =
        (LONGLONG{30} << 48) | (LONGLONG{15} << 32) | (LONGLONG{13} << 16) | 3434;
    CLogMark log;
    LogAdapterIdentifier(identifier, 768u * 1048576u + 1048575u);
    const std::string expected[] = {
        "Adapter description: llvmpipe (LLVM 15.0.6, 256 bits)\n",
        "Free video memory: 768MB\n",
        "Chipset VendorId: 4318(10de)\n",
        "Chipset DeviceId: 255(ff)\n",
        "Chipset SubSysId: 0(0)\n",
        "Chipset Revision: 161(a1)\n",
        "Driver description: OpenGL 4.5\n",
        "Driver WHQLLevel: 1\n",
        "Product ID: 30\n",
        "Version: 15.13\n",
        "Build: 3434\n",
    };
    ExpectInOrder(log.Text(), expected);
    EXPECT_EQ(log.Lines(), std::size(expected));

    CLogMark noMemory;
    LogAdapterIdentifier(identifier, GetVideoMemorySize(nullptr));
    EXPECT_NE(noMemory.Text().find("Free video memory: 0MB\n"), std::string::npos);
}

TEST(SystemInfoLogTest, CapsBlockWritesEveryFieldInOrderWithItsOwnFormat)
{
    D3DCAPS9 caps = {};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps = 7;
    caps.MaxVertexW = 1.5f;
    caps.GuardBandLeft = -1.0f;
    caps.GuardBandBottom = 2.0f;
    caps.MaxPointSize = 64.75f;
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps.VS20Caps.NumTemps = -3;
    caps.PS20Caps.NumInstructionSlots = 512;
    caps.MaxPixelShader30InstructionSlots = 32768;
    CLogMark log;
    LogDeviceCaps(caps);
    const std::string text = log.Text();
    const char* ordered[] = {
        "Caps = 7\n",
        "MaxVertexW = 1.500000\n",
        "GuardBand Left,Top,Right,Botton = -1.000000,0.000000,0.000000,2.000000\n",
        "ExtentsAdjust = 0.000000\n",
        "MaxPointSize = 64\n",
        "VertexShaderVersion = 2.0\n",
        "PixelShaderVersion = 1.4\n",
        "PixelShader1xMaxValue = 0.000000\n",
        "VS20Caps.NumTemps = -3\n",
        "PS20Caps.NumInstructionSlots = 512\n",
        "MaxPixelShader30InstructionSlots = 32768\n",
    };
    ExpectInOrder(text, ordered);
    for (const char* absent :
         {"DeviceType", "- AdapterOrdinal =", "PresentationIntervals", "MaxNpatch", "Reserved"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // 74 fields from Caps on (those of the nested structures counted singly), less the three
    // left out and the three guard-band values that share the first one's line.
    EXPECT_EQ(log.Lines(), 68u);
}

TEST(SystemInfoLogTest, FormatNamesCoverTheListedValuesOnly)
{
    const std::pair<D3DFORMAT, const char*> cases[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
        {D3DFMT_G16R16, "UNKNOWN FORMAT"},
        {D3DFMT_A8P8, "D3DFMT_A8P8"},
        {D3DFMT_V16U16, "D3DFMT_V16U16"},
        {D3DFMT_A2W10V10U10, "UNKNOWN FORMAT"},
        {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
        {D3DFMT_D32F_LOCKABLE, "UNKNOWN FORMAT"},
        {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE"},
        {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_A1, "UNKNOWN FORMAT"},
        {D3DFMT_YUY2, "D3DFMT_YUY2"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {D3DFMT_R8G8_B8G8, "UNKNOWN FORMAT"},
    };
    for (const auto& [format, name] : cases)
        EXPECT_STREQ(GetD3DFormatName(format), name) << format;
}

TEST(SystemInfoLogTest, FormatListsLogWhatAdapterZerosHalDeviceAccepts)
{
    auto pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CRecordingDirect3D& recording = *Platform::AsRecording(pDirect3D.Get());
    recording.m_TextureFormats = {D3DFMT_DXT1, D3DFMT_A8R8G8B8, D3DFMT_R16F, D3DFMT_L8};
    recording.m_DepthStencilFormats = {D3DFMT_D24FS8, D3DFMT_D16, D3DFMT_D24S8};

    CLogMark textures;
    EXPECT_EQ(LogTextureFormats(*pDirect3D.Get(), 0, D3DFMT_X8R8G8B8), 3);
    // In the list's order; R16F is not in the list.
    EXPECT_NE(textures.Text().find("D3DFMT_A8R8G8B8\n"), std::string::npos);
    EXPECT_LT(textures.Text().find("D3DFMT_L8\n"), textures.Text().find("D3DFMT_DXT1\n"));
    EXPECT_EQ(textures.Text().find("R16F"), std::string::npos);
    const RecordedCall* check = recording.m_Recorder.FindLastCall("CheckDeviceFormat");
    ASSERT_NE(check, nullptr);
    const std::vector<DWORD> expectedArgs = {0, D3DDEVTYPE_HAL,   D3DFMT_X8R8G8B8,
                                             0, D3DRTYPE_TEXTURE, D3DFMT_DXT5};
    EXPECT_EQ(check->Args, expectedArgs);

    CLogMark depth;
    EXPECT_EQ(LogDepthFormats(*pDirect3D.Get(), D3DFMT_X8R8G8B8), 3);
    EXPECT_LT(depth.Text().find("D3DFMT_D24S8\n"), depth.Text().find("D3DFMT_D16\n"));
    EXPECT_NE(depth.Text().find("D3DFMT_D24FS8\n"), std::string::npos);
    EXPECT_TRUE(IsDepthFormatSupported(*pDirect3D.Get(), D3DFMT_X8R8G8B8, D3DFMT_D16));
    EXPECT_FALSE(IsDepthFormatSupported(*pDirect3D.Get(), D3DFMT_X8R8G8B8, D3DFMT_D32));
    EXPECT_TRUE(IsTextureFormatSupported(*pDirect3D.Get(), 0, D3DFMT_X8R8G8B8, D3DFMT_R16F));
}

// The system block on a machine the test describes: a clock line per processor that reports
// its frequencies, memory in MB, and the X server's screen saver only where there is one.
TEST(SystemInfoLogTest, SystemBlockLogsTheMachinesFacts)
{
    CFakeSystemServices system;
    system.m_OsDescription = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-13-amd64 x86_64";
    system.m_ProcessorCount = 3;
    system.m_FrequenciesMhz = {{0, {1200, 3600}}, {2, {3500, 3600}}};
    system.m_MemoryBytes = (std::uint64_t{16} << 30) + 1234;
    system.m_ScreenSaverTimeout = 600;
    CLogMark log;
    LogSystemInfo();
    const std::string text = log.Text();
    const std::string ordered[] = {
        "Local date/time: ",
        "CPU: ",
        " core 0 frequency: current 1200 Mhz, maximum 3600 Mhz\n",
        " core 2 frequency: current 3500 Mhz, maximum 3600 Mhz\n",
        system.m_OsDescription + "\n",
        "Total memory: 16384 MB\n",
        "User has administrative rights: ",
        "Screensaver active: yes\n",
        "Screensaver timeout: 600\n",
    };
    ExpectInOrder(text, ordered);
    EXPECT_EQ(log.Count(" frequency: "), 2) << "processor 1 reports none";
    EXPECT_FALSE(log.Contains("CPU ~ ")) << "measured only where no processor reports";
    EXPECT_EQ(GetOsVersionString(), system.m_OsDescription);

    // The screen saver off, no X display, no frequencies, memory unknown.
    const struct {
        std::optional<int> timeout;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {0, {"Screensaver active: no\n", "Screensaver timeout: 0\n"}, {}},
        {std::nullopt, {}, {"Screensaver"}},
    };
    system.m_FrequenciesMhz.clear();
    system.m_MemoryBytes = 0;
    for (const auto& c : cases) {
        system.m_ScreenSaverTimeout = c.timeout;
        const CLogMark block;
        LogSystemInfo();
        EXPECT_TRUE(block.Contains("CPU ~ ")) << block.Text();
        EXPECT_FALSE(block.Contains("Total memory")) << block.Text();
        for (const std::string& line : c.present)
            EXPECT_TRUE(block.Contains(line)) << line << " in\n" << block.Text();
        for (const std::string& line : c.absent)
            EXPECT_FALSE(block.Contains(line)) << line << " in\n" << block.Text();
    }
}

TEST(SystemInfoLogTest, VideoMemoryIsWhatTheDeviceReports)
{
    auto pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    Platform::AsRecording(pDirect3D.Get())->m_VideoMemoryBytes = 64u << 20;
    D3DPRESENT_PARAMETERS pp = WindowedParameters(64, 64, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D.Get(), pp, pDevice));
    EXPECT_EQ(GetVideoMemorySize(pDevice.Get()), 64u << 20);
    EXPECT_EQ(GetVideoMemorySize(nullptr), 0u);
}

}  // namespace
