// The settings dialog without a toolkit: the state of every control, keyed by the dialog
// template's ids, filled from the settings when the dialog opens, and the handlers of the user's
// actions, which write the settings tree and adjust the enabled states and labels. Only user
// actions write: filling the controls writes nothing. OK stores the tree; Cancel, Escape and
// closing discard it. A view (the Qt dialog) mirrors the controls and calls the handlers.
// Does not: show anything, or open the playlist editor or a browser (the view does, with what the
// handlers return).
#pragma once

#include "DialogControls.h"
#include "DisplayTables.h"
#include "SettingsModel.h"

#include <optional>
#include <string>

namespace SettingsControl {
// The template's controls.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kEditPlaylist = 4;
inline constexpr int kVisit = 6;
inline constexpr int kVideoMode = 1001;
inline constexpr int kMonitor = 1002;
inline constexpr int kUseDesktopRes = 1012;
inline constexpr int kShowBlackScreens = 1013;
inline constexpr int kVideoModeGroup = 1014;
inline constexpr int kMonitorGroup = 1015;
inline constexpr int kEnableSounds = 1022;
inline constexpr int kExitOnMouseMove = 1023;
inline constexpr int kProductsText = 1027;
inline constexpr int kEnableMusic = 1032;
inline constexpr int kGammaLabel = 1042;
inline constexpr int kGamma = 1043;
inline constexpr int kMusicVolume = 1044;
inline constexpr int kMusicLabel = 1045;
inline constexpr int kSoundsLabel = 1046;
inline constexpr int kSoundsVolume = 1047;
inline constexpr int kAspectRatio = 1058;
inline constexpr int kWidescreen = 1059;
inline constexpr int kPlayMyMusic = 1069;
inline constexpr int kQuality = 1070;
inline constexpr int kQualityLabel = 1071;
// The template's controls without an id of their own, keyed here by ids below zero.
inline constexpr int kOptionsGroup = -1;
inline constexpr int kAspectRatioText = -2;
inline constexpr int kVideoOptionsGroup = -3;
inline constexpr int kSoundOptionsGroup = -4;
inline constexpr int kProductsGroup = -5;
}  // namespace SettingsControl

class CSettingsDlg {
public:
    // Chooses the dialog's language, loads the settings and fills every control.
    void OnInitDialog();

    // The user's actions on a control, which the view reports after it changed the widget; an
    // action on a disabled control is ignored.
    void OnCheckClicked(int id, bool bChecked);
    void OnSliderMoved(int id, int position);
    // A list entry the user moves onto (writes nothing) and one the user chooses.
    void OnListHighlighted(int id, int index);
    void OnListActivated(int id, int index);

    // OK: stores the settings; the message to show when that failed. The dialog ends either way.
    std::optional<CSettingsModel::Message> OnOK();
    // "Visit...": the maker's web site for the dialog's language with the settings program's
    // query appended; empty (with one line on standard error) when no usable address is set.
    std::string OnVisitWebsite() const;

    const CDialogControls& GetControls() const { return m_Controls; }
    const std::string& GetCaption() const { return m_Caption; }
    const DisplayTables& GetDisplays() const { return m_Displays; }
    Node& GetSettings() { return m_Model.GetSettings(); }

private:
    int GetValue(const char* name);
    void SetValue(const char* name, int value);
    void SetEnabled(std::initializer_list<int> ids, bool bEnabled);

    void TranslateCaptions();
    void FillSoundControls();
    void FillMusicControls();
    void UpdateMusicEnabling();

    void SetGammaLabel();
    void SetSoundsLabel();
    void SetMusicLabel();
    void SetQualityLabel();

    // The display choices.
    int CurrentMonitor();
    void ApplyWidescreenRule(std::intptr_t ratio);
    void FillAspectRatioCombo();
    void FillMonitorCombo();
    // The current desktop mode is read from pDesktop, or from a new Direct3D object when it is
    // null: the desktop may have changed since the dialog opened.
    void FillVideoModeCombo(IDirect3D9* pDesktop = nullptr);
    void OnMonitorSelected();
    void OnUseDesktopRes(bool bChecked);
    void OnVideoModeSelected();

    CSettingsModel m_Model;
    CDialogControls m_Controls;
    std::string m_Caption;
    DisplayTables m_Displays;
};
