// The settings dialog's model on the recording Direct3D object: what it shows when it opens, what
// the user's actions write and enable, its labels and captions in the dialog's language, what OK
// stores, and the web address "Visit..." opens.
#include "SettingsDialog.h"
#include "D3DApplication/ShellSettings.h"
#include "LabelFormat.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace SettingsControl;

// Most tests follow one path: put values in the store, call OnInitDialog(), act through
// OnCheckClicked() or OnSliderMoved(), then look at the controls and settings. An action changes
// the dialog's settings in memory and the affected controls at once, while the store changes only
// with OnOK(). Setting() therefore shows the state before OK and Stored() the state after it.
// Tests that go through several languages open a new dialog for each, and the label format test
// needs no dialog at all.
class SettingsDialog : public CSettingsFixture {
protected:
    // Looks the control up afresh on each call, so it shows the state after the latest action. An
    // unknown id records a failure and yields an empty state, which lets the test go on without a
    // null pointer.
    const ControlState& Control(int id)
    {
        const ControlState* control = m_Dialog.GetControls().Find(id);
        EXPECT_NE(control, nullptr) << id;
        // Static because the function returns a reference, which must outlive the call.
        static const ControlState s_None;
        return control ? *control : s_None;
    }
    bool Enabled(int id) { return Control(id).bEnabled; }
    const std::string& Text(int id) { return Control(id).Text; }
    // Reads the value in memory, not the stored one. The name must be one the settings know, since
    // the node is used without a check.
    int Setting(const char* name) { return m_Dialog.GetSettings().GetNode(name)->GetInt(); }

    CSettingsDlg m_Dialog;
};

TEST_F(SettingsDialog, OpensWithTheStoredValuesAndWritesNothing)
{
    // This value and the "Disable..." ones are the reverse of their check boxes: 0 here means that
    // the box is checked.
    Store("DisableOnMouseActivate", "2: 0");
    Store("GammaControl", "2: 100");
    // 7 is above the trackbar's maximum of 4, and the volume of 150 below is above 100, to show
    // what becomes of values out of range.
    Store("GraphicsQuality", "2: 7");
    Store("SoundsVolumePercentage", "2: 150");
    Store("WidescreenMode", "2: 1");
    Store("UseDesktopRes", "2: 1");
    m_Dialog.OnInitDialog();
    // The defaults, the displays and the desktop's mode all come from one Direct3D object.
    EXPECT_EQ(s_Direct3DCreations, 1);

    EXPECT_TRUE(Control(kExitOnMouseMove).bChecked);
    EXPECT_TRUE(Control(kWidescreen).bChecked);
    EXPECT_EQ(Control(kGamma).Position, 100);
    // The label shows 0.50 plus a hundredth of the position: 100 gives 1.50, 50 gives 1.00 and 0
    // gives 0.50.
    EXPECT_EQ(Text(kGammaLabel), "Gamma control: 1.50");
    // Trackbars clamp; the labels show the stored volume and name the clamped quality.
    EXPECT_EQ(Control(kSoundsVolume).Position, 100);
    EXPECT_EQ(Text(kSoundsLabel), "Sounds volume: 150%");
    // Nothing is stored for the music volume, so this is the default.
    EXPECT_EQ(Text(kMusicLabel), "Music volume: 50%");
    EXPECT_EQ(Control(kQuality).Position, 4);
    EXPECT_EQ(Control(kQuality).Maximum, 4);
    EXPECT_EQ(Text(kQualityLabel), "Graphics quality: Maximal");
    EXPECT_EQ(m_Dialog.GetCaption(), "Nivor Dorvin 3D Screensaver 1.2 Configuration");

    // Clamping touches only the trackbars. An OK without any change must keep the 7 and the 150 as
    // they were, not replace them by 4 and 100.
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 7");
    EXPECT_EQ(Stored("SoundsVolumePercentage"), "2: 150");
}

TEST_F(SettingsDialog, MusicAndSoundBoxesEnableTheirControls)
{
    // Music off in the store: its controls open disabled although the playlist is chosen.
    Store("DisableMusic", "2: 1");
    Store("UsePlaylist", "2: 1");
    Store("MonitorAspectRatio", "2: 1");  // widescreen emulation offered
    m_Dialog.OnInitDialog();
    EXPECT_FALSE(Control(kEnableMusic).bChecked);
    for (int id : {kMusicVolume, kMusicLabel, kPlayMyMusic, kEditPlaylist})
        EXPECT_FALSE(Enabled(id)) << id;

    // "Play my music" is already checked from the store, so switching music on enables the
    // playlist button as well.
    m_Dialog.OnCheckClicked(kEnableMusic, true);
    EXPECT_EQ(Setting("DisableMusic"), 0);
    for (int id : {kMusicVolume, kMusicLabel, kPlayMyMusic, kEditPlaylist})
        EXPECT_TRUE(Enabled(id)) << id;
    m_Dialog.OnCheckClicked(kPlayMyMusic, false);
    EXPECT_EQ(Setting("UsePlaylist"), 0);
    EXPECT_FALSE(Enabled(kEditPlaylist));
    // Music off and on again: the playlist button follows "Play my music".
    m_Dialog.OnCheckClicked(kEnableMusic, false);
    m_Dialog.OnCheckClicked(kEnableMusic, true);
    EXPECT_FALSE(Enabled(kEditPlaylist));
    EXPECT_TRUE(Enabled(kPlayMyMusic));

    m_Dialog.OnCheckClicked(kEnableSounds, false);
    EXPECT_EQ(Setting("DisableSound"), 1);
    EXPECT_FALSE(Enabled(kSoundsVolume));
    EXPECT_FALSE(Enabled(kSoundsLabel));
    EXPECT_TRUE(Enabled(kMusicVolume));
    // A disabled control takes no action.
    m_Dialog.OnSliderMoved(kSoundsVolume, 10);
    // 80 is the default, as no volume was stored: the move to 10 was ignored.
    EXPECT_EQ(Setting("SoundsVolumePercentage"), 80);

    // The order of the rows matters. Each box ends unchecked, and with music off "Play my music"
    // is disabled and ignores clicks, so kEnableMusic has to stay below kPlayMyMusic.
    const struct {
        int box;
        const char* value;
        int whenChecked;
    } kBoxes[] = {
        {kExitOnMouseMove, "DisableOnMouseActivate", 0},
        {kShowBlackScreens, "ShowBlackScreens", 1},
        {kWidescreen, "WidescreenMode", 1},
        {kEnableSounds, "DisableSound", 0},
        {kPlayMyMusic, "UsePlaylist", 1},
        {kEnableMusic, "DisableMusic", 0},
    };
    for (const auto& box : kBoxes) {
        for (bool checked : {true, false}) {
            m_Dialog.OnCheckClicked(box.box, checked);
            // With whenChecked 0, as for "DisableSound", a checked box must write 0 and an
            // unchecked one 1 - 0 = 1.
            EXPECT_EQ(Setting(box.value), checked ? box.whenChecked : 1 - box.whenChecked)
                << box.value;
        }
    }
}

TEST_F(SettingsDialog, TrackbarsWriteTheirValuesAndLabels)
{
    m_Dialog.OnInitDialog();
    // All rows act on the same dialog, so each starts from the state the previous one left.
    const struct {
        int slider;
        int position;
        const char* value;
        int label;
        const char* text;
    } kMoves[] = {
        {kGamma, 0, "GammaControl", kGammaLabel, "Gamma control: 0.50"},
        {kGamma, 50, "GammaControl", kGammaLabel, "Gamma control: 1.00"},
        {kGamma, 100, "GammaControl", kGammaLabel, "Gamma control: 1.50"},
        {kSoundsVolume, 0, "SoundsVolumePercentage", kSoundsLabel, "Sounds volume: 0%"},
        {kMusicVolume, 0, "MusicVolumePercentage", kMusicLabel, "Music volume: 0%"},
        {kMusicVolume, 130, "MusicVolumePercentage", kMusicLabel, "Music volume: 100%"},
        {kQuality, 0, "GraphicsQuality", kQualityLabel, "Graphics quality: Minimal"},
        {kQuality, 1, "GraphicsQuality", kQualityLabel, "Graphics quality: Low"},
        {kQuality, 2, "GraphicsQuality", kQualityLabel, "Graphics quality: Middle"},
        {kQuality, 3, "GraphicsQuality", kQualityLabel, "Graphics quality: High"},
    };
    for (const auto& move : kMoves) {
        m_Dialog.OnSliderMoved(move.slider, move.position);
        // The written value is limited to the trackbar's maximum: a move to 130 stores 100 in the
        // settings, and the label says 100%.
        EXPECT_EQ(Setting(move.value), std::min(move.position, Control(move.slider).Maximum));
        EXPECT_EQ(Text(move.label), move.text);
    }
    // A volume at 0 leaves the switches alone.
    EXPECT_EQ(Setting("DisableSound"), 0);
    EXPECT_EQ(Setting("DisableMusic"), 0);
}

TEST_F(SettingsDialog, GammaNeedsFullScreenGamma)
{
    // Has to happen before OnInitDialog(), which decides from the adapter's capabilities whether
    // gamma can be changed.
    Recording()->m_Adapters[0].Caps.Caps2 &= ~D3DCAPS2_FULLSCREENGAMMA;
    Store("GammaControl", "2: 30");
    m_Dialog.OnInitDialog();
    EXPECT_FALSE(Enabled(kGamma));
    EXPECT_FALSE(Enabled(kGammaLabel));
    // Disabled, the label still tells the stored value: 0.50 + 0.30 = 0.80.
    EXPECT_EQ(Text(kGammaLabel), "Gamma control: 0.80");
    m_Dialog.OnSliderMoved(kGamma, 90);
    EXPECT_EQ(Setting("GammaControl"), 30);
}

TEST_F(SettingsDialog, OkStoresTheChangesAndKeepsWhatTheDialogDoesNotShow)
{
    // No control shows this value; it is here to prove that OK does not lose or reset it.
    Store("ShowFPS", "2: 1");
    m_Dialog.OnInitDialog();
    m_Dialog.OnCheckClicked(kEnableSounds, false);
    m_Dialog.OnSliderMoved(kQuality, 1);
    // Until OK nothing reaches the store: Cancel, Escape and closing end the dialog here.
    EXPECT_EQ(Stored("DisableSound"), "");
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    EXPECT_EQ(Stored("DisableSound"), "2: 1");
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 1");
    EXPECT_EQ(Stored("ShowFPS"), "2: 1");
}

TEST_F(SettingsDialog, TextsFollowTheDialogsLanguage)
{
    const struct {
        const char* language;
        const char* caption;
        const char* music;
        const char* gamma;
        const char* quality;
    } kCases[] = {
        {"3: de", "Nivor Dorvin 3D Screensaver 1.2 Konfiguration", "Musik aktivieren",
         "Gamma-Control: 1.00", "Grafikqualität: Mittel"},
        {"3: fr", "Configuration de Nivor Dorvin 3D Screensaver 1.2", "Valider la musique",
         "Contrôle gamma : 1.00", "Qualité de graphique: Moyenne"},
        {"3: ru", "Настройки Nivor Dorvin 3D Screensaver 1.2", "Включить музыку",
         "Управление гаммой: 1.00", "Качество графики: Среднее"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.language);
        Store("Language", c.language);
        Store("GraphicsQuality", "2: 2");
        // The texts are chosen when a dialog opens, so each language needs a new one, opened after
        // the language is stored.
        CSettingsDlg dialog;
        dialog.OnInitDialog();
        // The word order changes too: German puts its word for the configuration last, French and
        // Russian put theirs first.
        EXPECT_EQ(dialog.GetCaption(), c.caption);
        EXPECT_EQ(dialog.GetControls().Find(kEnableMusic)->Text, c.music);
        EXPECT_EQ(dialog.GetControls().Find(kGammaLabel)->Text, c.gamma);
        EXPECT_EQ(dialog.GetControls().Find(kQualityLabel)->Text, c.quality);
    }
}

// FormatConversions() joins the conversions of a format in their order and leaves out the text
// between them, so two formats with equal results take the same arguments. "%%" is a literal
// percent sign and gives nothing. An unfinished conversion such as "%.2" is kept as it stands, so
// it never equals a complete one.
TEST(LabelFormat, ConversionsAreCompared)
{
    const struct {
        const char* format;
        const char* conversions;
    } kCases[] = {
        {"Gamma control: %.2f", "%.2f"},
        {"Sounds volume: %.01i%%", "%.01i"},
        {"%s %s Configuration", "%s%s"},
        {"100%% sure", ""},
        {"broken %", "%"},
        {"%.2", "%.2"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(FormatConversions(c.format), c.conversions) << c.format;
}

TEST_F(SettingsDialog, VisitOpensTheSiteOfTheDialogsLanguage)
{
    // The address without a language suffix serves English and any language that has none of its
    // own, such as "xx" below.
    Store("WebSite", "https://example.org/", kMakerKey);
    Store("WebSiteDe", "https://example.de/", kMakerKey);
    Store("WebSiteFr", "http://example.fr/", kMakerKey);
    Store("WebSiteRu", "ftp://example.ru/", kMakerKey);
    // An address that is present but neither http nor https gives an empty result; it does not
    // fall back to the general one, as the Russian row shows.
    const struct {
        const char* language;
        const char* address;
    } kCases[] = {
        {"3: en", "https://example.org/?source=nivordorvin&url=settings_more"},
        {"3: de", "https://example.de/?source=nivordorvin&url=settings_more"},
        {"3: fr", "http://example.fr/?source=nivordorvin&url=settings_more"},
        {"3: ru", ""},  // not a web address: nothing is opened
        {"3: xx", "https://example.org/?source=nivordorvin&url=settings_more"},
    };
    for (const auto& c : kCases) {
        Store("Language", c.language);
        CSettingsDlg dialog;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.OnVisitWebsite(), c.address) << c.language;
    }
}

TEST_F(SettingsDialog, VisitWithoutAnAddressOpensNothing)
{
    // No address is stored at all, neither a general one nor one for the language, so the result
    // is empty instead of a bare query string.
    m_Dialog.OnInitDialog();
    EXPECT_EQ(m_Dialog.OnVisitWebsite(), "");
}

}  // namespace
