/*
 * Checks how the settings model builds its values, in layers: table defaults, then the graphics
 * values chosen from the measured hardware, then whatever the store holds in a typed form. Saving
 * is followed back into the store, and on failure into the message handed to the dialog. Tests
 * that need stored values write them before LoadSettings, since the model takes them in there.
 */
#include "SettingsModel.h"
#include "D3DApplication/ShellSettings.h"
#include "SettingsFixture.h"
#include "SettingsText.h"
#include "Support/ScopedEnv.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class SettingsModel : public CSettingsFixture {
protected:
    int Setting(const char* name) { return GetIntSetting(m_Model.GetSettings(), name); }
    // The five values the hardware rule writes, as a text to compare.
    std::string GraphicsDefaults(Node& settings)
    {
        // Every pair ends in a space, the last one too, so a literal compared with this text needs
        // the trailing space.
        std::string text;
        for (const char* name :
             {"GraphicsQuality", "UseDesktopRes", "ModeWidth", "ModeHeight", "ModeFormat"})
            text += std::string(name) + "=" + std::to_string(GetIntSetting(settings, name)) + " ";
        return text;
    }

    // Constructed with the fixture, before SetUp has created the recording object; the tests
    // therefore pass that object to LoadSettings.
    CSettingsModel m_Model;
};

TEST_F(SettingsModel, DefaultsComeFromTheTableAndTheHardwareRule)
{
    m_Model.LoadSettings(s_pDirect3D);
    const struct {
        const char* name;
        int value;
    } kDefaults[] = {
        {"EnableMultiMonitorMode", 1},
        {"ShowBlackScreens", 1},
        {"ShowFPS", 0},
        {"GammaControl", 50},
        {"DisableOnMouseActivate", 1},
        {"DisableSound", 0},
        {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},
        {"WidescreenMode", 0},
        {"MusicVolumePercentage", 50},
        {"SoundsVolumePercentage", 80},
        {"UsePlaylist", 0},
        {"CurMonitor", 0},
    };
    for (const auto& d : kDefaults)
        EXPECT_EQ(Setting(d.name), d.value) << d.name;
    // Shader model 3 on an NVIDIA card with 512 MiB, rasterising in hardware.
    Node expected;
    ApplyHardwareDefaults(expected, {30, 0x10DE, 512, false});
    EXPECT_EQ(GraphicsDefaults(m_Model.GetSettings()), GraphicsDefaults(expected));
    // The comparison above would still pass if the rule itself changed, as both sides use it; this
    // number pins the row.
    EXPECT_EQ(Setting("GraphicsQuality"), 4);
}

TEST_F(SettingsModel, ASoftwareRasteriserTakesItsOwnRow)
{
    // Adapter 0 is the one measured, as no CurMonitor is stored. Without this bit the last
    // hardware field becomes true and the quality drops from 4 to 3.
    Recording()->m_Adapters[0].Caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    m_Model.LoadSettings(s_pDirect3D);
    Node expected;
    ApplyHardwareDefaults(expected, {30, 0x10DE, 512, true});
    EXPECT_EQ(GraphicsDefaults(m_Model.GetSettings()), GraphicsDefaults(expected));
    EXPECT_EQ(Setting("GraphicsQuality"), 3);
}

TEST_F(SettingsModel, WithoutDirect3DTheLowestRowStands)
{
    // With no object there is no hardware to ask, yet loading must still fill all five graphics
    // values.
    m_Model.LoadSettings(nullptr);
    EXPECT_EQ(GraphicsDefaults(m_Model.GetSettings()),
              "GraphicsQuality=0 UseDesktopRes=0 ModeWidth=800 ModeHeight=600 ModeFormat=23 ");
}

TEST_F(SettingsModel, StoredValuesReplaceDefaultsAndTravelBackUnchanged)
{
    // Stored values carry a type before the colon: 2 for numbers, 3 for text.
    Store("GraphicsQuality", "2: 1");
    Store("SoundsVolumePercentage", "50");  // untyped: ignored
    Store("ShowFPS", "2: 1");
    Store("Language", "3: de");
    m_Model.LoadSettings(s_pDirect3D);
    EXPECT_EQ(Setting("GraphicsQuality"), 1);
    EXPECT_EQ(Setting("SoundsVolumePercentage"), 80);
    EXPECT_EQ(Setting("ShowFPS"), 1);

    EXPECT_EQ(m_Model.SaveSettings(), std::nullopt);
    EXPECT_EQ(Stored("ShowFPS"), "2: 1");
    EXPECT_EQ(Stored("Language"), "3: de");
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 1");
    // Saving writes values that were never validly stored as well, so the table's 80 overwrites
    // the bare "50".
    EXPECT_EQ(Stored("SoundsVolumePercentage"), "2: 80") << "the default replaces the untyped";
}

TEST_F(SettingsModel, VideoMemoryIsMeasuredOnTheStoredMonitorsAdapter)
{
    const struct {
        const char* stored;  // nullptr: not stored
        // With two adapters only 0 and 1 are valid. An index out of range (7, -1), text that is no
        // number and a number too big for an int all fall back to 0, while "2:1" counts without
        // its space. The nullptr row must stay first, because later rows leave CurMonitor in the
        // store.
        DWORD adapter;
    } kCases[] = {
        {nullptr, 0}, {"2: 1", 1}, {"2: 0", 0}, {"2: 7", 0}, {"2: -1", 0},
        {"2: x", 0},  {"2", 0},    {"", 0},     {"2:1", 1},  {"2: 99999999999", 0},
    };
    for (const auto& c : kCases) {
        if (c.stored)
            Store("CurMonitor", c.stored);
        // Without this, FindLastCall could return the query of the row before and hide a missing
        // one.
        Recording()->m_Recorder.ClearCalls();
        EXPECT_EQ(GetVideoMemorySize(s_pDirect3D), 512u << 20);
        const RecordedCall* query = Recording()->m_Recorder.FindLastCall("GetAdapterVideoMemory");
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->Args.at(0), c.adapter) << (c.stored ? c.stored : "(none)");
    }
    EXPECT_EQ(GetVideoMemorySize(nullptr), 0u);
}

TEST_F(SettingsModel, AFailedStoreGivesTheMessageInTheDialogsLanguage)
{
    const struct {
        const char* language;
        const char* caption;
        const char* text;
    } kCases[] = {
        {"3: de", "Fehler!",
         "Fehler beim Eintrag in die Registry. BEACHTEN Sie bitte: um das Programm erfolgreich "
         "auszuführen, müssen Sie die Administratorrechte besitzen."},
        {"3: ru", "Ошибка!",
         "Ошибка записи в системный реестр. Пожалуйста обратите внимание: вы должны иметь "
         "соответствующие административные права для успешного запуска этой программы."},
    };
    m_Model.LoadSettings(s_pDirect3D);
    for (const auto& c : kCases) {
        CScopedEnv config("XDG_CONFIG_HOME", m_Temp / "config");
        Store("Language", c.language);
        // Has to follow Store and precede the blocked folder, since the language comes from the
        // value just stored.
        SelectDialogLanguage();
        // A folder that cannot be made: a file stands in its way.
        m_Temp.Write("file", "");
        // Destroyed at the end of each pass, so the next Store and the save after the loop reach
        // the usable folder again.
        CScopedEnv blocked("XDG_CONFIG_HOME", m_Temp / "file");
        const std::optional<CSettingsModel::Message> message = m_Model.SaveSettings();
        // Stops the test here, as reading Caption from an empty optional would be undefined.
        ASSERT_TRUE(message.has_value()) << c.language;
        EXPECT_EQ(message->Caption, c.caption);
        EXPECT_EQ(message->Text, c.text);
    }
    // The process keeps the values it could not write; once the folder can be made again they
    // are written, and no later reader of another store sees them.
    EXPECT_FALSE(m_Model.SaveSettings().has_value());
    // The 4 is the hardware rule's choice from the LoadSettings before the loop, kept through both
    // failed saves.
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 4");
}

}  // namespace
