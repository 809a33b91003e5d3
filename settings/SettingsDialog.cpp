/*
 * Fills the settings dialog's controls from the model and carries the user's changes back into it.
 * OnInitDialog must run first: it loads the settings, lists the displays and sets up the controls
 * and labels. After that OnCheckClicked and OnSliderMoved write to the model's settings at once
 * and refresh the labels and enabled states that depend on them, while OnOK calls the model's
 * SaveSettings. Labels are built from the value in the settings, not from the control.
 */
#include "SettingsDialog.h"

#include "D3DApplication/ShellSettings.h"
#include "LabelFormat.h"
#include "Platform/System/ComObject.h"
#include "Platform/System/Paths.h"
#include "SettingsAnalytics.h"
#include "SettingsText.h"
#include "Utils/Localization.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <array>
#include <cstdio>

using namespace SettingsControl;

namespace {

struct Caption {
    int id;
    const char* text;
};

// The template's captions, which the dialog's language replaces where its table has them.
constexpr std::array<Caption, 23> kTemplateCaptions = {{
    {kVideoModeGroup, "Video mode selection"},
    {kUseDesktopRes, "Use desktop settings"},
    {kMonitorGroup, "Monitor selection"},
    {kShowBlackScreens, "Show a blank screen on all monitors"},
    {kOk, "OK"},
    {kCancel, "Cancel"},
    {kOptionsGroup, "Options"},
    {kExitOnMouseMove, "Exit on mouse move"},
    {kGammaLabel, "Gamma control: 1.0"},
    {kWidescreen, "Widescreen emulation"},
    {kAspectRatioText, "Monitor aspect ratio:"},
    {kVideoOptionsGroup, "Video options"},
    {kQualityLabel, "Graphics quality: Medium"},
    {kSoundOptionsGroup, "Sound options"},
    {kEnableSounds, "Enable sounds"},
    {kSoundsLabel, "Sounds volume: 100%"},
    {kEnableMusic, "Enable music"},
    {kMusicLabel, "Music volume: 100%"},
    {kPlayMyMusic, "Play my music"},
    {kEditPlaylist, "Edit Playlist..."},
    {kProductsGroup, "Products"},
    {kProductsText, "Please take a look at our web site for more great 3D screensavers"},
    {kVisit, "Visit..."},
}};

constexpr std::array<const char*, 5> kQualityNames = {"Minimal", "Low", "Middle", "High",
                                                      "Maximal"};

constexpr const char* kProductName = "Nivor Dorvin 3D Screensaver";
constexpr const char* kVersion = "1.2";
// Appended to the stored address as it stands; since it begins with "?", it expects an address
// without a query of its own.
constexpr const char* kWebSiteQuery = "?source=nivordorvin&url=settings_more";

constexpr unsigned kFullScreenGamma = 0x20000;  // D3DCAPS2_FULLSCREENGAMMA

bool IsWebAddress(const std::string& address)
{
    // rfind with position 0 can match only at the start, so this is a prefix test. An empty
    // address fails it.
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

}  // namespace

void CSettingsDlg::OnInitDialog()
{
    // The language is chosen before the captions are translated into it. The captions in turn come
    // before the labels: the gamma, volume and quality texts set here are replaced below by ones
    // with the stored values.
    SelectDialogLanguage();
    TranslateCaptions();
    // One Direct3D object answers every question of the opening: each new one costs a context.
    const ComPtr<IDirect3D9> pD3D = ComPtr<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    // Must come before EnumerateDisplays, which is given the settings, and before the first
    // GetValue.
    m_Model.LoadSettings(pD3D.Get());
    m_Displays = EnumerateDisplays(pD3D.Get(), m_Model.GetSettings());
    // Without an adapter no analytics session is opened here, so a later "VisitWebsiteClicked" is
    // not sent either.
    if (!m_Displays.Adapters.empty())
        SendSettingsOpenedEvent(m_Displays);

    // The setting is stored the other way round from the box: 0 gives a checked box.
    m_Controls[kExitOnMouseMove].bChecked = GetValue("DisableOnMouseActivate") == 0;

    // The slider can be moved only when the display reports full-screen gamma; the stored value is
    // shown either way.
    const bool bGamma = (m_Displays.Caps.Caps2 & kFullScreenGamma) != 0;
    SetEnabled({kGamma, kGammaLabel}, bGamma);
    m_Controls[kGamma].SetRange(0, 100, GetValue("GammaControl"));
    SetGammaLabel();

    m_Controls[kWidescreen].bChecked = GetValue("WidescreenMode") != 0;
    ApplyWidescreenRule(GetValue("MonitorAspectRatio"));
    FillAspectRatioCombo();

    FillSoundControls();
    FillMusicControls();

    m_Controls[kQuality].SetRange(0, 4, GetValue("GraphicsQuality"));
    SetQualityLabel();

    FillMonitorCombo();
    FillVideoModeCombo(pD3D.Get());

    m_Caption = FormatTranslated("%s %s Configuration", kProductName, kVersion);
}

void CSettingsDlg::TranslateCaptions()
{
    for (const Caption& caption : kTemplateCaptions)
        m_Controls[caption.id].Text = TranslateToUtf8(caption.text);
}

void CSettingsDlg::FillSoundControls()
{
    const bool bSounds = GetValue("DisableSound") == 0;
    m_Controls[kEnableSounds].bChecked = bSounds;
    m_Controls[kSoundsVolume].SetRange(0, 100, GetValue("SoundsVolumePercentage"));
    SetSoundsLabel();
    SetEnabled({kSoundsVolume, kSoundsLabel}, bSounds);
}

void CSettingsDlg::FillMusicControls()
{
    m_Controls[kEnableMusic].bChecked = GetValue("DisableMusic") == 0;
    m_Controls[kPlayMyMusic].bChecked = GetValue("UsePlaylist") != 0;
    m_Controls[kMusicVolume].SetRange(0, 100, GetValue("MusicVolumePercentage"));
    SetMusicLabel();
    UpdateMusicEnabling();
}

void CSettingsDlg::UpdateMusicEnabling()
{
    const bool bMusic = GetValue("DisableMusic") == 0;
    SetEnabled({kMusicVolume, kMusicLabel, kPlayMyMusic}, bMusic);
    // With music off and UsePlaylist at 1 the edit button is disabled but the setting is kept, so
    // enabling music again brings the button back.
    SetEnabled({kEditPlaylist}, bMusic && GetValue("UsePlaylist") != 0);
}

void CSettingsDlg::OnCheckClicked(int id, bool bChecked)
{
    ControlState& box = m_Controls[id];
    // A click reported for a disabled box changes neither the box nor the settings.
    if (!box.bEnabled)
        return;
    box.bChecked = bChecked;
    const int checked = bChecked ? 1 : 0;
    switch (id) {
    case kUseDesktopRes:
        OnUseDesktopRes(bChecked);
        break;
    case kShowBlackScreens:
        SetValue("ShowBlackScreens", checked);
        break;
    case kExitOnMouseMove:
        // The setting says what is disabled, so a checked box stores 0 and a cleared one 1. The
        // sound and music boxes below work the same way.
        SetValue("DisableOnMouseActivate", 1 - checked);
        break;
    case kWidescreen:
        SetValue("WidescreenMode", checked);
        break;
    case kEnableSounds:
        SetValue("DisableSound", 1 - checked);
        SetEnabled({kSoundsVolume, kSoundsLabel}, bChecked);
        break;
    case kEnableMusic:
        SetValue("DisableMusic", 1 - checked);
        UpdateMusicEnabling();
        break;
    case kPlayMyMusic:
        SetValue("UsePlaylist", checked);
        // This box is enabled only while music is, so its own state is enough to decide about the
        // edit button.
        SetEnabled({kEditPlaylist}, bChecked);
        break;
    default:
        break;
    }
}

void CSettingsDlg::OnSliderMoved(int id, int position)
{
    ControlState& slider = m_Controls[id];
    if (!slider.bEnabled)
        return;
    // SetRange fits the position to the slider's range, and the cases below store slider.Position
    // rather than the argument, so the settings get the fitted value.
    slider.SetRange(slider.Minimum, slider.Maximum, position);
    switch (id) {
    case kSoundsVolume:
        SetValue("SoundsVolumePercentage", slider.Position);
        SetSoundsLabel();
        break;
    case kMusicVolume:
        SetValue("MusicVolumePercentage", slider.Position);
        SetMusicLabel();
        break;
    case kGamma:
        SetValue("GammaControl", slider.Position);
        SetGammaLabel();
        break;
    case kQuality:
        SetValue("GraphicsQuality", slider.Position);
        SetQualityLabel();
        break;
    default:
        break;
    }
}

std::optional<CSettingsModel::Message> CSettingsDlg::OnOK()
{
    return m_Model.SaveSettings();
}

std::string CSettingsDlg::OnVisitWebsite() const
{
    // Sent before the address is read, so the click is reported even when there turns out to be
    // nothing to open.
    SendSettingsEvent("VisitWebsiteClicked");
    const std::string tag = GetLocalization().GetCurrentLanguageTag();
    // German, French and Russian have a registry value of their own; with another language tag
    // "WebSite" is read.
    const char* name = tag == "de"   ? "WebSiteDe"
                       : tag == "fr" ? "WebSiteFr"
                       : tag == "ru" ? "WebSiteRu"
                                     : "WebSite";
    std::string address;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, address, IsWow64());
    if (!IsWebAddress(address)) {
        std::fprintf(stderr,
                     "Visit: the maker's key holds no web address (http or https) as "
                     "\"%s\"; nothing is opened\n",
                     name);
        return {};
    }
    return address + kWebSiteQuery;
}

int CSettingsDlg::GetValue(const char* name)
{
    return m_Model.GetSettings().GetNode(name)->GetInt();
}

void CSettingsDlg::SetValue(const char* name, int value)
{
    *m_Model.GetSettings().GetNode(name) = NodeValue(value);
}

void CSettingsDlg::SetEnabled(std::initializer_list<int> ids, bool bEnabled)
{
    for (int id : ids)
        m_Controls[id].bEnabled = bEnabled;
}

// The labels show the stored value, also where the trackbar clamped it; the quality's names the
// position it was clamped to, as no name fits a value outside 0 to 4.
void CSettingsDlg::SetGammaLabel()
{
    // Maps 0 to 100 onto 0.50 to 1.50: a stored 50 gives 0.5 + 0.5, shown as 1.00.
    const float gamma = static_cast<float>(GetValue("GammaControl")) / 100.0f + 0.5f;
    m_Controls[kGammaLabel].Text = FormatTranslated("Gamma control: %.2f", double{gamma});
}

void CSettingsDlg::SetSoundsLabel()
{
    // A value of 70 gives "Sounds volume: 70%" in English: "%.01i" prints at least one digit, and
    // "%%" a single percent sign.
    m_Controls[kSoundsLabel].Text =
        FormatTranslated("Sounds volume: %.01i%%", GetValue("SoundsVolumePercentage"));
}

void CSettingsDlg::SetMusicLabel()
{
    m_Controls[kMusicLabel].Text =
        FormatTranslated("Music volume: %.01i%%", GetValue("MusicVolumePercentage"));
}

void CSettingsDlg::SetQualityLabel()
{
    // A stored 7 becomes 4 and shows "Maximal"; without the clamp it would index past the five
    // names. The setting itself is not changed.
    const int position = std::clamp(GetValue("GraphicsQuality"), 0, 4);
    m_Controls[kQualityLabel].Text = FormatTranslated(
        "Graphics quality: %s", TranslateToUtf8(kQualityNames[static_cast<size_t>(position)]));
}
