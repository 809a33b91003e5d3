// The adapter table built from the recording backend's adapters, modes, caps and formats; the
// mode look-ups; and the monitor table built from display devices a test makes up.
#include "D3DApplication/DisplayTables.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Builds an adapter table from a recording backend whose adapters, modes and caps a test may
// change freely. A test edits Adapter() or m_Requirements first, then calls Build(), then reads
// the result through Device() or m_pTable. Changes made after Build() do not reach the table until
// the next Build(), and tests use this to try several set-ups in a row.
class AdapterTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        // A plain pointer to the same object, valid as long as m_pDirect3D holds it.
        m_pRecording = Platform::AsRecording(m_pDirect3D.Get());
        Adapter().DisplayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        // The list is unsorted on purpose. It holds two sizes below 640x480 and one mode at two
        // refresh rates, so a correct build keeps 5 of the 8 entries.
        Adapter().Modes = {
            {1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
            {1024, 768, 60, D3DFMT_R5G6B5},   {800, 600, 60, D3DFMT_R5G6B5},
            {640, 400, 60, D3DFMT_X8R8G8B8},  {320, 240, 60, D3DFMT_X8R8G8B8},
            {640, 480, 60, D3DFMT_X8R8G8B8},  {640, 480, 75, D3DFMT_X8R8G8B8},
        };
    }

    // The reference points into a vector, so adding adapters can invalidate it. Code that grows
    // the list should copy the adapter first.
    RecordingAdapter& Adapter(size_t index = 0) { return m_pRecording->m_Adapters[index]; }

    // Without an argument the callback is empty and the application vetoes nothing. The windowed
    // result is written to m_bWindowed.
    HRESULT Build(const ConfirmDeviceFn& confirm = {})
    {
        return BuildDeviceList(*m_pDirect3D.Get(), m_Requirements, confirm, *m_pTable, m_bWindowed);
    }

    // Meaningful only after a Build() that found an adapter, since it reads the first slot without
    // checking the counts.
    const DeviceInfo& Device() const { return m_pTable->adapters[0].devices[0]; }

    ComPtr<IDirect3D9> m_pDirect3D;
    CRecordingDirect3D* m_pRecording = nullptr;
    DeviceRequirements m_Requirements;
    std::unique_ptr<AdapterTable> m_pTable = std::make_unique<AdapterTable>();
    BOOL m_bWindowed = FALSE;
};

// The part of a mode that the order and filter tests compare. Vertex processing and depth format
// are left out and checked separately.
struct ExpectedMode {
    UINT Width;
    UINT Height;
    D3DFORMAT Format;
};

// Copies only the first dwNumModes entries, because the fixed array behind them is larger than the
// list it holds.
std::vector<ExpectedMode> ModesOf(const DeviceInfo& device)
{
    std::vector<ExpectedMode> modes;
    for (DWORD i = 0; i < device.dwNumModes; ++i)
        modes.push_back({device.modes[i].Width, device.modes[i].Height, device.modes[i].Format});
    return modes;
}

// Lets EXPECT_EQ compare whole vectors of modes, so a wrong order fails as well as a wrong entry.
bool operator==(const ExpectedMode& a, const ExpectedMode& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// GoogleTest finds this function by its name and argument type. Without it, a failed comparison
// would print the raw bytes of each mode.
void PrintTo(const ExpectedMode& mode, std::ostream* out)
{
    *out << mode.Width << "x" << mode.Height << " format " << mode.Format;
}

TEST_F(AdapterTableTest, ListsModesFromVgaUpSortedBySizeThenFormatOncePerRefreshRate)
{
    ASSERT_EQ(Build(), S_OK);
    ASSERT_EQ(m_pTable->dwNumAdapters, 1u);
    const AdapterInfo& adapter = m_pTable->adapters[0];
    EXPECT_EQ(adapter.dwNumDevices, 1u);
    EXPECT_STREQ(adapter.d3dAdapterIdentifier.Description, "Recording Direct3D adapter");
    EXPECT_EQ(adapter.d3ddmDesktop.Width, 1024u);

    // 640x400 and 320x240 are dropped for being below VGA, and 640x480 at 60 and 75 Hz becomes one
    // entry. At equal size, R5G6B5 comes before X8R8G8B8.
    const std::vector<ExpectedMode> expected = {{640, 480, D3DFMT_X8R8G8B8},
                                                {800, 600, D3DFMT_R5G6B5},
                                                {800, 600, D3DFMT_X8R8G8B8},
                                                {1024, 768, D3DFMT_R5G6B5},
                                                {1024, 768, D3DFMT_X8R8G8B8}};
    EXPECT_EQ(ModesOf(Device()), expected);
    for (DWORD i = 0; i < Device().dwNumModes; ++i) {
        EXPECT_EQ(Device().modes[i].dwBehavior, D3DCREATE_HARDWARE_VERTEXPROCESSING);
        EXPECT_EQ(Device().modes[i].DepthStencilFormat, D3DFMT_D32);
    }
    EXPECT_EQ(Device().DeviceType, D3DDEVTYPE_HAL);
    EXPECT_STREQ(Device().strDesc, "HAL");
    // The desktop mode is current, and its format works in a window.
    EXPECT_EQ(Device().dwCurrentMode, 4u);
    EXPECT_TRUE(Device().bCanDoWindowed);
    // Started as FALSE in the fixture, so the TRUE must have been written by the build.
    EXPECT_TRUE(m_bWindowed);
}

// Hardware vertex processing needs the transform and lighting cap, vertex shaders if the
// requirements ask for them, and the application's consent. If one is missing, the mode is still
// listed but with software processing.
TEST_F(AdapterTableTest, ChoosesVertexProcessingFromCapsAndTheApplicationsVeto)
{
    struct Case {
        const char* name;
        DWORD devCaps;
        DWORD vertexShaderVersion;
        bool hwNeedsVs;
        bool refuseHardware;
        DWORD expected;
    };
    // The third and fourth rows have the same caps and differ only in whether shaders are needed,
    // which alone turns the result from software to hardware. The last row has all the caps and is
    // changed only by the veto.
    const Case cases[] = {
        {"hardware T&L with shaders", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), true,
         false, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"no hardware T&L", 0, D3DVS_VERSION(2, 0), true, false,
         D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        {"T&L without vertex shaders", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, true, false,
         D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        {"T&L without vertex shaders, none needed", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, false, false,
         D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {"hardware refused", D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DVS_VERSION(2, 0), true, true,
         D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter().Caps.DevCaps = c.devCaps;
        Adapter().Caps.VertexShaderVersion = c.vertexShaderVersion;
        m_Requirements.bHwVertexProcessingNeedsVs = c.hwNeedsVs;
        std::vector<DWORD> asked;
        // The callback notes each behaviour it is offered. In the refusal case it turns hardware
        // down, so the build has to come back with software, which it accepts.
        ASSERT_EQ(Build([&](const D3DCAPS9&, DWORD behavior, D3DFORMAT) {
                      asked.push_back(behavior);
                      return c.refuseHardware && behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING
                                 ? E_FAIL
                                 : S_OK;
                  }),
                  S_OK);
        // Stops here if the list is empty, since modes[0] would then hold no result.
        ASSERT_GT(Device().dwNumModes, 0u);
        EXPECT_EQ(Device().modes[0].dwBehavior, c.expected);
        // The last behaviour offered must be the one stored, so a mode never gets a setting the
        // application has not confirmed.
        EXPECT_EQ(asked.back(), c.expected);
    }
}

// A veto by format removes the modes of that format and leaves the adapter usable with the others.
TEST_F(AdapterTableTest, AFormatTheApplicationRefusesLosesItsModesOnly)
{
    ASSERT_EQ(Build([](const D3DCAPS9&, DWORD, D3DFORMAT format) {
                  return format == D3DFMT_R5G6B5 ? E_FAIL : S_OK;
              }),
              S_OK);
    const std::vector<ExpectedMode> expected = {
        {640, 480, D3DFMT_X8R8G8B8}, {800, 600, D3DFMT_X8R8G8B8}, {1024, 768, D3DFMT_X8R8G8B8}};
    EXPECT_EQ(ModesOf(Device()), expected);
    // The desktop mode is still the current one, but its index falls from 4 to 2 because two
    // R5G6B5 entries before it are gone.
    EXPECT_EQ(Device().dwCurrentMode, 2u);
}

TEST_F(AdapterTableTest, NoQualifyingAdapterIsNoCompatibleDevice)
{
    // A pixel shader 1.4 card when 2.0 is required.
    Adapter().Caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    // The minimum is major version times ten plus minor: 20 means 2.0, which a 1.4 card misses,
    // while 14 below is exactly met.
    m_Requirements.dwMinPixelShaderVersion = 20;
    EXPECT_EQ(Build(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    // Pins the numeric value of the code. HRESULT is signed, so the cast is needed to compare it
    // with the unsigned constant.
    EXPECT_EQ(static_cast<DWORD>(D3DAPPERR_NOCOMPATIBLEDEVICES), 0x82000003u);
    // A failed build must leave an empty table and not the remains of an adapter that was
    // rejected.
    EXPECT_EQ(m_pTable->dwNumAdapters, 0u);
    m_Requirements.dwMinPixelShaderVersion = 14;
    EXPECT_EQ(Build(), S_OK);

    // Every format refused by the application.
    EXPECT_EQ(Build([](const D3DCAPS9&, DWORD, D3DFORMAT) { return E_FAIL; }),
              D3DAPPERR_NOCOMPATIBLEDEVICES);
    // No depth format, while a depth buffer is wanted.
    m_pRecording->m_DepthStencilFormats.clear();
    // The requirements ask for a depth buffer by default, so an adapter without a depth format
    // does not qualify.
    EXPECT_EQ(Build(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    // Without that wish the same adapter passes, and its modes carry D3DFMT_UNKNOWN in place of a
    // depth format.
    m_Requirements.bUseDepthBuffer = false;
    ASSERT_EQ(Build(), S_OK);
    EXPECT_EQ(Device().modes[0].DepthStencilFormat, D3DFMT_UNKNOWN);
}

TEST_F(AdapterTableTest, OnlyAdaptersWithADeviceAreCountedAndTheTablesStayInBounds)
{
    // Adapter 0 cannot run the application; 11 more that can, each with 150 sizes.
    Adapter().Caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    m_Requirements.dwMinPixelShaderVersion = 20;
    // A copy and not a reference, because the push_back calls below may move the adapters in
    // memory.
    RecordingAdapter wide = Adapter();
    wide.Caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    wide.Modes.clear();
    // The widths run from 640 to 789 at one height, so each entry is a separate size that passes
    // the VGA limit.
    for (UINT i = 0; i < 150; ++i)
        wide.Modes.push_back({640 + i, 480, 60, D3DFMT_X8R8G8B8});
    for (int i = 1; i <= 11; ++i) {
        // i + 1 gives the names DISPLAY2 to DISPLAY12, which makes the added adapters
        // distinguishable from adapter 0.
        std::snprintf(wide.Identifier.DeviceName, sizeof wide.Identifier.DeviceName,
                      "\\\\.\\DISPLAY%d", i + 1);
        m_pRecording->m_Adapters.push_back(wide);
    }
    ASSERT_EQ(Build(), S_OK);
    // Eleven adapters qualify, more than the table has room for, so the count must stop at the
    // array's size.
    EXPECT_EQ(m_pTable->dwNumAdapters, MAX_ADAPTERS);
    // The rejected adapter 0 takes up no slot, so a table index is not the same as a Direct3D
    // adapter number.
    EXPECT_STREQ(m_pTable->adapters[0].d3dAdapterIdentifier.DeviceName, "\\\\.\\DISPLAY2");
    EXPECT_EQ(Device().dwNumModes, 100u);
    // The list stops at 100 of the 150 modes, and its last entry is the hundredth width: 640 + 99
    // = 739.
    EXPECT_EQ(Device().modes[99].Width, 739u);
}

// Windowed mode uses the desktop's format. X1R5G5B5 is not among the full-screen formats here, so
// windowed mode is ruled out while the five full-screen modes remain.
TEST_F(AdapterTableTest, ADesktopFormatThatCannotRunFullScreenRulesOutWindowedMode)
{
    Adapter().DisplayMode.Format = D3DFMT_X1R5G5B5;
    ASSERT_EQ(Build(), S_OK);
    EXPECT_EQ(Device().dwNumModes, 5u);
    EXPECT_FALSE(Device().bCanDoWindowed);
    EXPECT_FALSE(Device().bWindowed);
    EXPECT_FALSE(m_bWindowed);
    // No listed mode matches the desktop's format, so the current mode stays at the first entry.
    EXPECT_EQ(Device().dwCurrentMode, 0u);
}

TEST_F(AdapterTableTest, DepthSearchTakesTheFirstFormatWithEnoughBits)
{
    struct Case {
        DWORD depthBits;
        DWORD stencilBits;
        std::vector<D3DFORMAT> supported;
        D3DFORMAT expected;  // D3DFMT_UNKNOWN: none found
    };
    const std::vector<D3DFORMAT> all = {D3DFMT_D16,   D3DFMT_D15S1, D3DFMT_D24X4S4,
                                        D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};
    // The result follows the search's own order, not the device's: D32 is listed last in "all" but
    // is taken first. With 8 stencil bits wanted, D32 and D24X8 have none and D24X4S4 has only 4,
    // which leaves D24S8. With 15 and 1, D16 has the depth but no stencil, so D15S1 is taken.
    const Case cases[] = {
        {16, 0, all, D3DFMT_D32},
        {16, 0, {D3DFMT_D16, D3DFMT_D24X8}, D3DFMT_D24X8},
        {16, 8, all, D3DFMT_D24S8},
        {16, 8, {D3DFMT_D16, D3DFMT_D24X4S4, D3DFMT_D32}, D3DFMT_UNKNOWN},
        {16, 4, {D3DFMT_D16, D3DFMT_D24X4S4}, D3DFMT_D24X4S4},
        {24, 0, {D3DFMT_D16, D3DFMT_D15S1}, D3DFMT_UNKNOWN},
        {15, 1, {D3DFMT_D16, D3DFMT_D15S1}, D3DFMT_D15S1},
        {32, 0, {D3DFMT_D24X8}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depthBits << " depth, " << c.stencilBits
                                        << " stencil, expecting " << c.expected);
        m_pRecording->m_DepthStencilFormats = c.supported;
        m_Requirements.dwMinDepthBits = c.depthBits;
        m_Requirements.dwMinStencilBits = c.stencilBits;
        D3DFORMAT found = D3DFMT_UNKNOWN;
        EXPECT_EQ(FindDepthStencilFormat(*m_pDirect3D.Get(), m_Requirements, 0, D3DDEVTYPE_HAL,
                                         D3DFMT_X8R8G8B8, &found),
                  c.expected != D3DFMT_UNKNOWN);
        // In the rows without a match, the output must still hold the D3DFMT_UNKNOWN it was given.
        EXPECT_EQ(found, c.expected);
    }
    // Both checks are asked: a format the device lists but that does not match is passed over.
    m_pRecording->m_DepthStencilFormats = all;
    // Back to the defaults, because the last row of the loop left a 32-bit minimum behind that
    // would exclude D24X8.
    m_Requirements = {};
    // Only the first match check fails. It concerns D32, the first choice, so the search has to go
    // on to D24X8.
    m_pRecording->m_Recorder.FailCall("CheckDepthStencilMatch", D3DERR_NOTAVAILABLE, 1);
    D3DFORMAT found = D3DFMT_UNKNOWN;
    EXPECT_TRUE(FindDepthStencilFormat(*m_pDirect3D.Get(), m_Requirements, 0, D3DDEVTYPE_HAL,
                                       D3DFMT_X8R8G8B8, &found));
    EXPECT_EQ(found, D3DFMT_D24X8);
}

// The table is filled by hand, so the look-ups are tested apart from the build. The result is an
// index into the modes, and 0 also stands for "not found", so a caller cannot tell a miss from a
// match on the first entry.
TEST(DisplayModeLookupTest, FindsByExactSizeAndFormatAndTheLargestBySize)
{
    auto table = std::make_unique<AdapterTable>();
    table->dwNumAdapters = 1;
    table->adapters[0].dwNumDevices = 1;
    DeviceInfo& device = table->adapters[0].devices[0];
    const ModeInfo modes[] = {{640, 480, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},
                              {1280, 1024, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN},
                              {1280, 1024, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN},
                              {1600, 900, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN}};
    for (const ModeInfo& mode : modes)
        device.modes[device.dwNumModes++] = mode;

    // No mode stores a refresh rate, so asking for 85 Hz changes nothing: size and format lead to
    // entry 2.
    EXPECT_EQ(FindDisplayMode(*table, 0, 1280, 1024, 85, D3DFMT_X8R8G8B8), 2u);
    EXPECT_EQ(FindDisplayMode(*table, 0, 1280, 1024, 0, D3DFMT_R5G6B5), 1u);
    // The size exists, but only in X8R8G8B8. Both must match, so this is a miss.
    EXPECT_EQ(FindDisplayMode(*table, 0, 1600, 900, 60, D3DFMT_R5G6B5), 0u);
    // Adapter 5 lies beyond the one adapter counted, and the next call goes beyond the array
    // itself. Both must be answered without reading a mode.
    EXPECT_EQ(FindDisplayMode(*table, 5, 1280, 1024, 60, D3DFMT_X8R8G8B8), 0u);
    EXPECT_EQ(FindDisplayMode(*table, MAX_ADAPTERS + 3, 1280, 1024, 60, D3DFMT_X8R8G8B8), 0u);
    // 1600x900 is wider but not higher than 1280x1024.
    EXPECT_EQ(FindLargestDisplayMode(*table, 0), 1u);
    // Larger than 1280x1024 in both directions, so it takes over as the largest. Before it was
    // added, the answer was 1 and not 2, since a mode of equal size does not replace the one
    // already found.
    device.modes[device.dwNumModes++] = {1920, 1080, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN};
    EXPECT_EQ(FindLargestDisplayMode(*table, 0), 4u);
    EXPECT_EQ(FindLargestDisplayMode(*table, 1), 0u);

    // A count beyond the array is not followed.
    device.dwNumModes = 100000;
    // No mode is 1x1, so the search cannot end early and must be stopped by the array's size, not
    // by the count.
    EXPECT_EQ(FindDisplayMode(*table, 0, 1, 1, 0, D3DFMT_X8R8G8B8), 0u);
}

// Display devices as a test describes them, answered as the window layer would.
struct FakeDisplay {
    // The texts are not copied, so the strings behind these pointers must outlive the display
    // list.
    const char* name;
    const char* adapterText;
    const char* monitorText;
    DWORD flags;
    POINT position;
    DWORD width;
    DWORD height;
    DWORD refresh;
};

// Builds the three functions that EnumerateMonitors calls in place of the system's. The first two
// hold a reference to the list, so the list must live as long as the returned source is used.
DisplayDeviceSource SourceOf(const std::vector<FakeDisplay>& displays)
{
    DisplayDeviceSource source;
    // Serves two kinds of request, as the Windows function does. With no device name, the index
    // selects an adapter and its name, text and flags are returned. With a name, index 0 gives the
    // text of the monitor attached to it.
    source.EnumDisplayDevices = [&displays](LPCSTR device, DWORD index, DISPLAY_DEVICEA* out,
                                            DWORD) -> BOOL {
        for (const FakeDisplay& display : displays) {
            if (device && std::string(device) == display.name && index == 0) {
                *out = {};
                std::snprintf(out->DeviceString, sizeof out->DeviceString, "%s",
                              display.monitorText);
                return TRUE;
            }
        }
        // Reached by a named device when no monitor matches or the index is above 0, and by an
        // index past the list. FALSE tells the caller that the enumeration is over.
        if (device || index >= displays.size())
            return FALSE;
        const FakeDisplay& display = displays[index];
        *out = {};
        std::snprintf(out->DeviceName, sizeof out->DeviceName, "%s", display.name);
        std::snprintf(out->DeviceString, sizeof out->DeviceString, "%s", display.adapterText);
        out->StateFlags = display.flags;
        return TRUE;
    };
    // The mode number is ignored, since each display has just one setting. The device name must
    // not be null, as a string is built from it.
    source.EnumDisplaySettings = [&displays](LPCSTR device, DWORD, DEVMODEA* mode) -> BOOL {
        for (const FakeDisplay& display : displays) {
            if (std::string(device) == display.name) {
                *mode = {};
                mode->dmPosition = display.position;
                mode->dmPelsWidth = display.width;
                mode->dmPelsHeight = display.height;
                mode->dmDisplayFrequency = display.refresh;
                return TRUE;
            }
        }
        return FALSE;
    };
    // Makes the handle from the left edge, so a test can work out which monitor it belongs to. The
    // offset keeps it positive and non-null: -1280 gives 98720 and 0 gives 100000.
    source.MonitorFromRect = [](const RECT* rect, DWORD) {
        return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(rect->left + 100000));
    };
    return source;
}

constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kPrimary = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;

TEST(MonitorTableTest, ListsAttachedDevicesWithRectanglesAndAdapters)
{
    auto adapters = std::make_unique<AdapterTable>();
    adapters->dwNumAdapters = 1;
    std::snprintf(adapters->adapters[0].d3dAdapterIdentifier.DeviceName,
                  sizeof adapters->adapters[0].d3dAdapterIdentifier.DeviceName, "\\\\.\\DISPLAY1");
    // Four devices, of which two count. The mirroring driver is attached but shows no real screen,
    // and the third device has no attached flag.
    const std::vector<FakeDisplay> displays = {
        {"\\\\.\\DISPLAY1", "Card", "Left screen", kPrimary, {50, 50}, 1920, 1080, 60},
        {"\\\\.\\MIRROR", "Mirror", "", kAttached | DISPLAY_DEVICE_MIRRORING_DRIVER, {}, 1, 1, 1},
        {"\\\\.\\DISPLAY3", "Card", "Unplugged", 0, {}, 800, 600, 60},
        {"\\\\.\\DISPLAY2", "Card", "Right screen", kAttached, {-1280, 0}, 1280, 1024, 75},
    };
    MonitorTable table;
    CLogMark log;
    EnumerateMonitors(*adapters, table, SourceOf(displays));

    ASSERT_EQ(table.dwNumMonitors, 2u);
    const MonitorInfo& primary = table.monitors[0];
    EXPECT_STREQ(primary.strAdapter, "Card");
    EXPECT_STREQ(primary.strMonitor, "Left screen");
    // The primary monitor is placed at the origin even though its device reports the position 50,
    // 50.
    EXPECT_EQ(primary.rc.left, 0);
    EXPECT_EQ(primary.rc.top, 0);
    EXPECT_EQ(primary.rc.right, 1920);
    EXPECT_EQ(primary.rc.bottom, 1080);
    // Found by comparing device names: DISPLAY1 is entry 0 of the adapter table prepared above.
    EXPECT_EQ(primary.nAdapter, 0);
    EXPECT_EQ(primary.dwRefreshRate, 60u);
    EXPECT_EQ(primary.hWnd, nullptr);
    EXPECT_EQ(primary.hMonitor, reinterpret_cast<HMONITOR>(std::uintptr_t{100000}));

    // The unplugged device's record was reused by the next attached one.
    const MonitorInfo& second = table.monitors[1];
    EXPECT_STREQ(second.strMonitor, "Right screen");
    // Position plus size: the left edge at -1280 and a width of 1280 put the right edge at 0,
    // where the primary monitor begins.
    EXPECT_EQ(second.rc.left, -1280);
    EXPECT_EQ(second.rc.top, 0);
    EXPECT_EQ(second.rc.right, 0);
    EXPECT_EQ(second.rc.bottom, 1024);
    // DISPLAY2 is not in the adapter table. The monitor is listed all the same, with -1 for its
    // adapter.
    EXPECT_EQ(second.nAdapter, -1);
    EXPECT_EQ(second.dwRefreshRate, 75u);
    EXPECT_NE(log.Text().find("Monitor 0 found. l: 0 r: 1920 t: 0 b: 1080 60 Hz\n"),
              std::string::npos);
    EXPECT_NE(log.Text().find("Monitor 1 found. l: -1280 r: 0 t: 0 b: 1024 75 Hz\n"),
              std::string::npos);
}

TEST(MonitorTableTest, KeepsTheFirstNineOfTenMonitors)
{
    // All the names are stored before the first c_str() is taken. If the vector still grew
    // afterwards, the strings could move and leave the displays with dangling pointers.
    std::vector<std::string> names;
    for (int i = 1; i <= 10; ++i)
        names.push_back("\\\\.\\DISPLAY" + std::to_string(i));
    std::vector<FakeDisplay> displays;
    for (int i = 0; i < 10; ++i)
        displays.push_back({names[i].c_str(),
                            "Card",
                            "Screen",
                            i == 0 ? kPrimary : kAttached,
                            {i * 800, 0},
                            800,
                            600,
                            60});
    auto adapters = std::make_unique<AdapterTable>();
    MonitorTable table;
    EnumerateMonitors(*adapters, table, SourceOf(displays));
    EXPECT_EQ(table.dwNumMonitors, MAX_MONITORS);
    // The monitors are 800 apart, so the ninth starts at 8 * 800 = 6400. The tenth, at 7200, finds
    // no room and is left out.
    EXPECT_EQ(table.monitors[8].rc.left, 6400);
}

}  // namespace

TEST_F(AdapterTableTest, DisplayLookUpsFindByNameHandleAndDesktopSize)
{
    ASSERT_EQ(Build(), S_OK);
    // Written after Build(), which fills in the identifier itself and would replace the name.
    std::snprintf(m_pTable->adapters[0].d3dAdapterIdentifier.DeviceName,
                  sizeof m_pTable->adapters[0].d3dAdapterIdentifier.DeviceName, "%s", ":0.0");
    EXPECT_EQ(FindAdapterByDeviceName(*m_pTable, ":0.0"), 0);
    EXPECT_EQ(FindAdapterByDeviceName(*m_pTable, ":0.1"), -1);
    // The trailing space must prevent a match, so names are compared in full and not by their
    // beginning.
    EXPECT_EQ(FindAdapterByDeviceName(*m_pTable, ":0.0 "), -1);

    auto monitors = std::make_unique<MonitorTable>();
    // Record 0 is counted but keeps its null handle. This is what the null search below could
    // wrongly match.
    monitors->dwNumMonitors = 2;
    monitors->monitors[1].hMonitor = reinterpret_cast<HMONITOR>(7);
    EXPECT_EQ(FindMonitorIndex(*monitors, reinterpret_cast<HMONITOR>(7)), 1);
    EXPECT_EQ(FindMonitorIndex(*monitors, reinterpret_cast<HMONITOR>(8)), -1);
    EXPECT_EQ(FindMonitorIndex(*monitors, nullptr), -1) << "an absent record is not a monitor";

    // The desktop mode the table recorded at start, against what the adapter reports now: the
    // size counts, not the refresh rate or format.
    EXPECT_FALSE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 0));
    Adapter().DisplayMode = {1024, 768, 75, D3DFMT_R5G6B5};
    EXPECT_FALSE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 0));
    // Only the height differs here, and only the width in the next case, so each is shown to count
    // by itself.
    Adapter().DisplayMode = {1024, 600, 60, D3DFMT_X8R8G8B8};
    EXPECT_TRUE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 0));
    Adapter().DisplayMode = {800, 768, 60, D3DFMT_X8R8G8B8};
    EXPECT_TRUE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 0));
    EXPECT_TRUE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 1)) << "not listed";
    // The recorded size is restored, so the failing query alone can produce the answer below. A
    // mode that cannot be read counts as changed.
    Adapter().DisplayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    m_pRecording->m_Recorder.FailCall("GetAdapterDisplayMode", D3DERR_INVALIDCALL, 1);
    EXPECT_TRUE(HasDisplayModeChanged(*m_pDirect3D.Get(), *m_pTable, 0));
}
