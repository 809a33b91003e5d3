/*
 * Checks how the shell's settings are filled and what is derived from them. Defaults go into a
 * Node tree first and stored registry values are then loaded over them, so the registry tests
 * follow that order, each in its own temporary configuration folder. The remaining tests need no
 * registry: they build a small Node or a capability structure by hand, call one function and
 * compare the result with a table or a few expected values. Their rows sit mostly on the
 * boundaries where a result changes, and their fall-back arguments decide what a missing or
 * mistyped setting yields.
 */
#include "D3DApplication/ShellSettings.h"
#include "Utils/Node.h"
#include "Utils/SystemUtils.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kName = "Test 3D Screensaver";

class ShellSettingsRegistry : public ::testing::Test {
protected:
    // Writes one value under the product key that LoadShellSettings reads for kName. The text
    // carries its type in front: "2: 70" is the integer 70, "1: 1.000000" a float and "3: 1" a
    // text.
    void Store(const char* name, const std::string& typedText)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, GetProductKey(kName).c_str(), name,
                                      typedText, false),
                  S_OK);
    }

    // Must precede m_Env, which takes its path. A new folder for each test means that no stored
    // value carries over, and the missing-key test depends on that.
    CTempFolder m_Config;
    CScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
    Node m_Settings;
};

TEST_F(ShellSettingsRegistry, DefaultsStandWhenTheProductKeyIsMissing)
{
    CLogMark mark;
    RegisterShellDefaultSettings(m_Settings);
    LoadShellSettings(m_Settings, kName);
    EXPECT_NE(mark.Text().find("Warning: Can't load m_Settings!\n"), std::string::npos);
    EXPECT_EQ(GetIntSetting(m_Settings, "GammaControl"), 50);
    EXPECT_EQ(GetIntSetting(m_Settings, "MonitorAspectRatio"), 4);
    EXPECT_EQ(GetIntSetting(m_Settings, "DisableOnMouseActivate"), 1);
    EXPECT_EQ(GetIntSetting(m_Settings, "CurMonitor"), 0) << "no framework default: reads 0";
}

TEST_F(ShellSettingsRegistry, StoredValuesReplaceDefaultsAndWrongTypesReadAsZero)
{
    // Only the integer can be read back through GetIntSetting; the float and the text below
    // replace their defaults as well, but then read as 0. HighQualityTextures is not stored and so
    // keeps its default of 1.
    Store("GammaControl", "2: 70");
    Store("ShowFPS", "1: 1.000000");
    Store("WidescreenMode", "3: 1");
    RegisterShellDefaultSettings(m_Settings);
    CLogMark mark;
    LoadShellSettings(m_Settings, kName);
    EXPECT_EQ(mark.Text().find("Warning"), std::string::npos);
    EXPECT_EQ(GetIntSetting(m_Settings, "GammaControl"), 70);
    EXPECT_EQ(GetIntSetting(m_Settings, "ShowFPS"), 0) << "a float is not an integer setting";
    EXPECT_EQ(GetIntSetting(m_Settings, "WidescreenMode"), 0) << "a text is not either";
    EXPECT_EQ(GetIntSetting(m_Settings, "HighQualityTextures"), 1);
}

// The default 1 and the stored 3 differ on purpose: the log must name the value held before
// loading, while the setting ends up as the stored one.
TEST_F(ShellSettingsRegistry, GraphicsQualityIsLoggedAsTheRegisteredDefault)
{
    Store("GraphicsQuality", "2: 3");
    *m_Settings.GetNode("GraphicsQuality") = NodeValue(1);
    CLogMark mark;
    LoadShellSettings(m_Settings, kName);
    EXPECT_NE(mark.Text().find("Autodetected graphics quality: 1\n"), std::string::npos);
    EXPECT_EQ(GetIntSetting(m_Settings, "GraphicsQuality"), 3);
}

// The tier decides the resolution, and video memory then decides the quality within it. For
// example, shader number 30 with 129 MiB gives quality 3 at 1024x768, while 14 from another vendor
// with 200 MiB gives quality 1 at 800x600. Number 20 from another vendor lands in the lower tier
// too. The software flag overrides the memory steps: 512 MiB gives 3 instead of 4, and 0 MiB still
// gives 3 with format 22.
TEST(ShellSettings, HardwareDefaultsFollowTheTiersAndTheSoftwareRow)
{
    constexpr DWORD kNvidia = 0x10DE, kAti = 0x1002, kOther = 0x8086;
    struct Case {
        HardwareFacts hardware;
        int quality, useDesktopRes, width, height, format;
    } cases[] = {
        // Upper tier, by video memory: 257 and more, 129 to 256, 65 to 128, 0 to 64.
        {{30, kOther, 257}, 4, 1, 1024, 768, 22},
        {{30, kOther, 256}, 3, 1, 1024, 768, 22},
        {{30, kOther, 129}, 3, 1, 1024, 768, 22},
        {{30, kOther, 128}, 2, 0, 1024, 768, 22},
        {{30, kOther, 65}, 2, 0, 1024, 768, 22},
        {{30, kOther, 64}, 1, 0, 1024, 768, 22},
        {{14, kNvidia, 200}, 3, 1, 1024, 768, 22},
        {{14, kAti, 200}, 3, 1, 1024, 768, 22},
        // Lower tier: shader model 1.4 of another vendor, or below 1.4 of any.
        {{14, kOther, 200}, 1, 0, 800, 600, 22},
        {{14, kOther, 64}, 0, 0, 800, 600, 22},
        {{11, kNvidia, 512}, 0, 0, 800, 600, 22},
        {{20, kOther, 512}, 1, 0, 800, 600, 22},
        // Fewer than 16 MiB: 16-bit colour in either tier.
        {{30, kOther, 15}, 1, 0, 1024, 768, 23},
        {{14, kOther, 15}, 0, 0, 800, 600, 23},
        {{30, kOther, 16}, 1, 0, 1024, 768, 22},
        // Nothing known (no Direct3D object): the lowest row, and no measure gives 16-bit colour.
        {{0, 0, 0}, 0, 0, 800, 600, 23},
        // A software rasteriser reports shader model 3 and an estimated 512 MiB.
        {{30, 0, 512, true}, 3, 1, 1024, 768, 22},
        {{30, 0, 0, true}, 3, 1, 1024, 768, 22},
    };
    for (const Case& c : cases) {
        // The text left in the node must be overwritten. If it survived, GetIntSetting would read
        // it as 0 and the rows that expect a higher quality would fail.
        Node settings;
        *settings.GetNode("GraphicsQuality") = NodeValue(std::string("stale"));
        ApplyHardwareDefaults(settings, c.hardware);
        SCOPED_TRACE(testing::Message()
                     << "N " << c.hardware.PixelShader << " vendor " << std::hex
                     << c.hardware.VendorId << std::dec << " V " << c.hardware.VideoMemoryMiB
                     << (c.hardware.bSoftwareRasterizer ? " software" : ""));
        EXPECT_EQ(GetIntSetting(settings, "GraphicsQuality"), c.quality);
        EXPECT_EQ(GetIntSetting(settings, "UseDesktopRes"), c.useDesktopRes);
        EXPECT_EQ(GetIntSetting(settings, "ModeWidth"), c.width);
        EXPECT_EQ(GetIntSetting(settings, "ModeHeight"), c.height);
        EXPECT_EQ(GetIntSetting(settings, "ModeFormat"), c.format);
    }
    // The number is ten times the major version plus the minor, so 1.4 becomes 14; a version of 0,
    // meaning no pixel shaders, stays 0.
    EXPECT_EQ(PixelShaderNumber(D3DPS_VERSION(1, 4)), 14);
    EXPECT_EQ(PixelShaderNumber(D3DPS_VERSION(3, 0)), 30);
    EXPECT_EQ(PixelShaderNumber(0), 0);
}

TEST(ShellSettings, MonitorAspectFollowsTheSettingTable)
{
    const D3DDISPLAYMODE desktop = {1920, 1200, 60, D3DFMT_X8R8G8B8};
    // Setting 4 takes the aspect of the desktop, here 1920 / 1200 = 1.6. The values 6 and -1 lie
    // outside the table and return the fall-back passed as the third argument.
    struct Case {
        int setting;
        float aspect;
    } cases[] = {{0, 1.25f}, {1, 4.0f / 3.0f}, {2, 16.0f / 9.0f}, {3, 1.6f},
                 {4, 1.6f},  {5, 7.0f / 3.0f}, {6, 4.0f / 3.0f},  {-1, 4.0f / 3.0f}};
    for (const Case& c : cases) {
        Node settings;
        *settings.GetNode("MonitorAspectRatio") = NodeValue(c.setting);
        EXPECT_FLOAT_EQ(GetMonitorAspectFromSettings(settings, desktop, 4.0f / 3.0f), c.aspect)
            << "MonitorAspectRatio " << c.setting;
    }
    // A text "2" is not converted to the 16:9 entry. The fall-back 1.5 matches no table entry, so
    // the result shows that it was really used.
    Node textSetting;
    *textSetting.GetNode("MonitorAspectRatio") = NodeValue(std::string("2"));
    EXPECT_FLOAT_EQ(GetMonitorAspectFromSettings(textSetting, desktop, 1.5f), 1.5f);
    // Setting 4 needs a desktop size; an empty mode has none to divide, so the fall-back is
    // returned.
    Node unknownDesktop;
    *unknownDesktop.GetNode("MonitorAspectRatio") = NodeValue(4);
    EXPECT_FLOAT_EQ(GetMonitorAspectFromSettings(unknownDesktop, {}, 1.5f), 1.5f);
}

// Each value is looked up on its own, first with the monitor number appended and then without it.
// Monitor 1 has its own switch, width and height but no format, so one request mixes both sources;
// monitor 2 has no entries of its own.
TEST(ShellSettings, DisplayModeFallsBackFromIndexedToUnindexedSettings)
{
    const D3DDISPLAYMODE desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    Node settings;
    *settings.GetNode("UseDesktopRes") = NodeValue(1);
    *settings.GetNode("UseDesktopRes1") = NodeValue(0);
    *settings.GetNode("ModeWidth") = NodeValue(1024);
    *settings.GetNode("ModeHeight") = NodeValue(768);
    *settings.GetNode("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_R5G6B5));
    *settings.GetNode("ModeWidth1") = NodeValue(800);
    *settings.GetNode("ModeHeight1") = NodeValue(600);

    const DisplayModeRequest monitor1 = ChooseDisplayMode(settings, 1, false, desktop);
    EXPECT_FALSE(monitor1.bDesktop) << "the indexed 0 wins over the unindexed 1";
    EXPECT_EQ(monitor1.Width, 800u);
    EXPECT_EQ(monitor1.Height, 600u);
    EXPECT_EQ(monitor1.Format, D3DFMT_R5G6B5) << "unindexed format as fall-back";

    const DisplayModeRequest monitor2 = ChooseDisplayMode(settings, 2, false, desktop);
    EXPECT_TRUE(monitor2.bDesktop) << "missing indexed value: the unindexed UseDesktopRes";
    EXPECT_EQ(monitor2.Width, 1920u);
    EXPECT_EQ(monitor2.Format, D3DFMT_X8R8G8B8);

    // Monitor 1 again, whose UseDesktopRes1 of 0 would otherwise select 800x600.
    const DisplayModeRequest wallpaper = ChooseDisplayMode(settings, 1, true, desktop);
    EXPECT_TRUE(wallpaper.bDesktop) << "wallpaper mode always takes the desktop mode";
    EXPECT_EQ(wallpaper.Height, 1080u);
}

TEST(ShellSettings, TextureFiltersFollowCapsAndTheAnisotropySwitch)
{
    D3DCAPS9 caps = {};
    caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                             D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    // The third argument is a device id, checked against a list of chips; 0x1234 is not on it,
    // 0x28 is.
    TextureFilterChoice all = ChooseTextureFilters(caps, false, 0x1234);
    EXPECT_EQ(all.Mag, D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(all.Min, D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(all.Mip, D3DTEXF_LINEAR);

    // The caps still offer anisotropic filtering, so the drop to linear comes from the switch
    // alone.
    TextureFilterChoice noAniso = ChooseTextureFilters(caps, true, 0x1234);
    EXPECT_EQ(noAniso.Mag, D3DTEXF_LINEAR);
    EXPECT_EQ(noAniso.Min, D3DTEXF_LINEAR);

    EXPECT_FALSE(ChooseTextureFilters(caps, false, 0x28).Mip.has_value())
        << "listed old chips get no mip filter";

    // TextureCaps stays 0 here, so the mip filter is refused although the filter caps offer point
    // mips.
    D3DCAPS9 pointOnly = {};
    pointOnly.TextureFilterCaps = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    TextureFilterChoice point = ChooseTextureFilters(pointOnly, false, 0);
    EXPECT_EQ(point.Mag, D3DTEXF_POINT);
    EXPECT_FALSE(point.Min.has_value()) << "no min caps: the stage keeps its filter";
    EXPECT_FALSE(point.Mip.has_value()) << "no mipmap cap: no mip filter";
}

D3DVIEWPORT9 Viewport(DWORD width, DWORD height)
{
    return {0, 0, width, height, 0.0f, 1.0f};
}

// A monitor narrower than the emulated aspect loses height: 1024 / 1.6 = 640 lines, with (768 -
// 640) / 2 = 64 above. A wider one loses width: 1080 * 1.6 = 1728, with (1920 - 1728) / 2 = 96 at
// the left. Beyond 32:9 the emulated aspect itself is replaced: 1080 * 32 / 9 = 3840, with 960 at
// each side. In the last row 768 * 1.6 would exceed 1024, so the whole buffer is expected.
TEST(PictureGeometry, LetterboxAndPillarboxRectangles)
{
    struct Case {
        DWORD width, height;
        float monitorAspect;
        DWORD x, y, w, h;
        bool forced;
        float emulated;
    } cases[] = {
        // 4:3 monitor, 16:10 emulation: bars above and below.
        {1024, 768, 4.0f / 3.0f, 0, 64, 1024, 640, false, 1.6f},
        // 16:9 monitor: the picture keeps the full height.
        {1920, 1080, 16.0f / 9.0f, 96, 0, 1728, 1080, false, 1.6f},
        // 16:10 monitor with a 16:10 buffer: the full rectangle.
        {1680, 1050, 1.6f, 0, 0, 1680, 1050, false, 1.6f},
        // Exactly 32:9 is not forced.
        {3840, 1080, 3840.0f / 1080.0f, 1056, 0, 1728, 1080, false, 1.6f},
        // Wider than 32:9: forced letterbox at 32:9.
        {5760, 1080, 5760.0f / 1080.0f, 960, 0, 3840, 1080, true, 32.0f / 9.0f},
        // A monitor aspect far from the buffer's stays inside the buffer.
        {1024, 768, 16.0f / 9.0f, 0, 0, 1024, 768, false, 1.6f},
    };
    for (const Case& c : cases) {
        const PictureGeometry geometry =
            ComputePictureGeometry(Viewport(c.width, c.height), c.monitorAspect, 1.6f);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(geometry.Letterbox.X, c.x);
        EXPECT_EQ(geometry.Letterbox.Y, c.y);
        EXPECT_EQ(geometry.Letterbox.Width, c.w);
        EXPECT_EQ(geometry.Letterbox.Height, c.h);
        EXPECT_EQ(geometry.bLetterbox, c.forced);
        EXPECT_FLOAT_EQ(geometry.EmulatedAspect, c.emulated);
        EXPECT_FLOAT_EQ(geometry.Letterbox.MaxZ, 1.0f);
    }
}

// The aspect setting outranks the desktop: setting 1 wants emulation on a 1.6 desktop, and setting
// 2 refuses it on a 1.25 one. Only setting 4 looks at the desktop, where 4:3 counts as narrow and
// 1.6 no longer does. WidescreenMode 0 or wallpaper mode turns emulation off even on a narrow
// monitor.
TEST(PictureGeometry, WidescreenEmulationOnlyOnNarrowMonitors)
{
    struct Case {
        int widescreen;
        std::optional<int> aspectSetting;
        float desktopAspect;
        bool wallpaper;
        bool wanted;
    } cases[] = {
        {1, 1, 1.6f, false, true},   {1, 0, 1.6f, false, true},
        {1, 2, 1.25f, false, false}, {1, 4, 4.0f / 3.0f, false, true},
        {1, 4, 1.6f, false, false},  {1, std::nullopt, 1.6f, false, true},
        {0, 1, 1.25f, false, false}, {1, 1, 1.25f, true, false},
    };
    for (const Case& c : cases) {
        Node settings;
        *settings.GetNode("WidescreenMode") = NodeValue(c.widescreen);
        // The node is left out for nullopt because a missing setting is a case of its own: it
        // gives the same answer as setting 0, not the desktop's aspect.
        if (c.aspectSetting)
            *settings.GetNode("MonitorAspectRatio") = NodeValue(*c.aspectSetting);
        EXPECT_EQ(IsWidescreenEmulationWanted(settings, c.wallpaper, c.desktopAspect), c.wanted)
            << "WidescreenMode " << c.widescreen << ", aspect setting "
            << c.aspectSetting.value_or(-99) << ", wallpaper " << c.wallpaper;
    }
}

}  // namespace
