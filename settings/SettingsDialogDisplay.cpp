// The settings dialog's display choices: the monitor, video-mode and aspect-ratio lists, the
// desktop-settings and blank-screen boxes, and the widescreen rule.
#include "LabelFormat.h"
#include "Platform/System/ComObject.h"
#include "SettingsDialog.h"
#include "SettingsText.h"

#include <array>
#include <cstdio>

using namespace SettingsControl;

namespace {

struct AspectRatio {
    const char* text;
    int value;
};
// In the list's order; the value is what "MonitorAspectRatio" stores.
constexpr std::array<AspectRatio, 6> kAspectRatios = {{
    {"5:4 (most LCDs 17-19\")", 0},
    {"4:3 (CRT, most LCDs 15, 20-21\")", 1},
    {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3},
    {"21:9 (ultra widescreen LCDs)", 5},
    {"Autodetect", 4},
}};
// Matches the value of the "Autodetect" entry above, not its place in the list: it stands last,
// after the entry with value 5.
constexpr int kAutodetect = 4;
// Below this desktop width / height, "Autodetect" leaves widescreen emulation to the user.
constexpr float kWidescreenRatio = 1.59f;
// Item data of a multi-monitor entry: this plus its master's monitor index.
constexpr std::intptr_t kMultiMonitor = 1000;

}  // namespace

// Hands back the stored number unchecked: it may be negative or name a monitor that is gone, so
// callers compare it with the size of Adapters before they index with it.
int CSettingsDlg::CurrentMonitor()
{
    return GetValue("CurMonitor");
}

// Decides by the ratio whether the widescreen box can be used: 5:4 and 4:3 enable it, the wide
// ratios disable it, and "Autodetect" goes by the current monitor's desktop. A 1280 x 1024 desktop
// (1.25) enables the box, a 1920 x 1200 one (1.6) disables it. Only the enabled state changes; the
// check mark and the stored settings stay.
void CSettingsDlg::ApplyWidescreenRule(std::intptr_t ratio)
{
    bool bEnabled = ratio == 0 || ratio == 1;
    // A negative index turns into a huge unsigned number, so the one size check below rejects it
    // too; "Autodetect" then leaves the box disabled.
    const unsigned monitor = static_cast<unsigned>(CurrentMonitor());
    if (ratio == kAutodetect && monitor < m_Displays.Adapters.size()) {
        const D3DDISPLAYMODE& desktop = m_Displays.Adapters[monitor].DesktopMode;
        bEnabled = desktop.Height != 0 &&
                   static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) <
                       kWidescreenRatio;
    }
    m_Controls[kWidescreen].bEnabled = bEnabled;
}

void CSettingsDlg::FillAspectRatioCombo()
{
    ControlState& list = m_Controls[kAspectRatio];
    list.Items.clear();
    for (const AspectRatio& ratio : kAspectRatios)
        list.Items.push_back({TranslateToUtf8(ratio.text), ratio.value});
    // A value no entry carries shows the first entry and stays stored as it is.
    if (!list.SelectData(GetValue("MonitorAspectRatio")))
        list.Selection = 0;
}

void CSettingsDlg::FillMonitorCombo()
{
    ControlState& list = m_Controls[kMonitor];
    list.Items.clear();
    list.Selection = -1;
    m_Controls[kShowBlackScreens].bChecked = GetValue("ShowBlackScreens") != 0;
    const bool bSeveral = m_Displays.Monitors.size() > 1;
    SetEnabled({kShowBlackScreens, kMonitor}, bSeveral);
    const int current = CurrentMonitor();
    // Monitors and Adapters are read with the same index, so Adapters needs an entry for each
    // monitor. A monitor without modes is skipped, which lets list positions drift from monitor
    // indexes: with monitor 1 skipped, monitor 2 sits at position 1, and its item data still says
    // 2.
    for (size_t i = 0; i < m_Displays.Monitors.size(); ++i) {
        if (m_Displays.Adapters[i].Modes.empty())
            continue;
        list.Items.push_back({m_Displays.Monitors[i].Name, static_cast<std::intptr_t>(i)});
        if (static_cast<int>(i) == current)
            list.Selection = static_cast<int>(list.Items.size() - 1);
    }
    // One renderer drives the monitors of an adapter group: it can span them all.
    if (!bSeveral || m_Displays.Caps.NumberOfAdaptersInGroup <= 1)
        return;
    const bool bMultiMonitor = GetValue("EnableMultiMonitorMode") != 0;
    // Taken before the loop appends to the same list; testing the growing size instead would make
    // multi-monitor entries out of multi-monitor entries without end.
    const size_t plain = list.Items.size();
    for (size_t i = 0; i < plain; ++i) {
        const std::intptr_t monitor = list.Items[i].Data;
        list.Items.push_back(
            {FormatTranslated("Multi-monitor: %s master",
                              m_Displays.Monitors[static_cast<size_t>(monitor)].Name),
             kMultiMonitor + monitor});
        if (bMultiMonitor && monitor == current) {
            list.Selection = static_cast<int>(list.Items.size() - 1);
            m_Controls[kShowBlackScreens].bEnabled = false;
        }
    }
}

// Lists the current monitor's modes and selects the one in use: the desktop's when "UseDesktopRes"
// is set for that monitor, else the stored width, height and format. Writes no setting. With a
// monitor index out of range the list stays empty with nothing selected, though the box and the
// list's enabled state are already set.
void CSettingsDlg::FillVideoModeCombo(IDirect3D9* pDesktop)
{
    ControlState& list = m_Controls[kVideoMode];
    list.Items.clear();
    list.Selection = -1;
    const int monitor = CurrentMonitor();
    Node& settings = m_Model.GetSettings();
    const bool bDesktop = ReadMonitorValue(settings, "UseDesktopRes", monitor) != 0;
    m_Controls[kUseDesktopRes].bChecked = bDesktop;
    m_Controls[kVideoMode].bEnabled = !bDesktop;
    if (monitor < 0 || static_cast<size_t>(monitor) >= m_Displays.Adapters.size())
        return;
    const size_t m = static_cast<size_t>(monitor);
    D3DDISPLAYMODE mode = {
        static_cast<UINT>(ReadMonitorValue(settings, "ModeWidth", monitor)),
        static_cast<UINT>(ReadMonitorValue(settings, "ModeHeight", monitor)), 0,
        static_cast<D3DFORMAT>(ReadMonitorValue(settings, "ModeFormat", monitor))};
    // The stored mode stays in `mode` as the fallback when no Direct3D object can be made.
    if (bDesktop) {
        const ComPtr<IDirect3D9> pD3D =
            pDesktop ? ComPtr<IDirect3D9>(pDesktop)
                     : ComPtr<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        if (pD3D)
            pD3D->GetAdapterDisplayMode(m_Displays.Adapters[m].Ordinal, &mode);
    }
    const std::vector<ModeEntry>& modes = m_Displays.Adapters[m].Modes;
    for (size_t i = 0; i < modes.size(); ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%u x %u", modes[i].Width, modes[i].Height);
        // The item data is the index into Modes, by which OnVideoModeSelected finds the entry
        // again.
        list.Items.push_back({text, static_cast<std::intptr_t>(i)});
    }
    list.SelectData(static_cast<std::intptr_t>(
        FindDisplayMode(m_Displays, m, mode.Width, mode.Height, mode.Format)));
}

void CSettingsDlg::OnListHighlighted(int id, int index)
{
    const ControlState& list = m_Controls[id];
    if (id != kAspectRatio || !list.bEnabled || index < 0 ||
        static_cast<size_t>(index) >= list.Items.size())
        return;
    ApplyWidescreenRule(list.Items[static_cast<size_t>(index)].Data);
}

void CSettingsDlg::OnListActivated(int id, int index)
{
    ControlState& list = m_Controls[id];
    if (!list.bEnabled || index < 0 || static_cast<size_t>(index) >= list.Items.size())
        return;
    // Set before the dispatch: the handlers read the choice back through SelectedData.
    list.Selection = index;
    switch (id) {
    case kMonitor:
        OnMonitorSelected();
        break;
    case kVideoMode:
        OnVideoModeSelected();
        break;
    case kAspectRatio:
        ApplyWidescreenRule(list.SelectedData(0));
        SetValue("MonitorAspectRatio", static_cast<int>(list.SelectedData(0)));
        break;
    default:
        break;
    }
}

// Splits the entry's data into two settings: 1001 stores "EnableMultiMonitorMode" 1 and
// "CurMonitor" 1, while plain 1 stores 0 and 1.
void CSettingsDlg::OnMonitorSelected()
{
    const std::intptr_t data = m_Controls[kMonitor].SelectedData(0);
    const bool bMultiMonitor = data >= kMultiMonitor;
    SetValue("EnableMultiMonitorMode", bMultiMonitor ? 1 : 0);
    SetValue("CurMonitor", static_cast<int>(bMultiMonitor ? data - kMultiMonitor : data));
    // Must follow the write of "CurMonitor", from which it learns whose modes to list.
    FillVideoModeCombo();
    m_Controls[kShowBlackScreens].bEnabled = !bMultiMonitor;
}

void CSettingsDlg::OnUseDesktopRes(bool bChecked)
{
    const int monitor = CurrentMonitor();
    SetValue(MonitorValueName("UseDesktopRes", monitor).c_str(), bChecked ? 1 : 0);
    m_Controls[kVideoMode].bEnabled = !bChecked;
    if (monitor < 0 || static_cast<size_t>(monitor) >= m_Displays.Adapters.size())
        return;
    const AdapterRecord& record = m_Displays.Adapters[static_cast<size_t>(monitor)];
    // Ticking selects the desktop mode recorded in the adapter table; unticking returns to the
    // record's remembered index. The stored ModeWidth, ModeHeight and ModeFormat are not touched.
    const size_t index =
        bChecked
            ? FindDisplayMode(m_Displays, static_cast<size_t>(monitor), record.DesktopMode.Width,
                              record.DesktopMode.Height, record.DesktopMode.Format)
            : record.RememberedIndex;
    m_Controls[kVideoMode].SelectData(static_cast<std::intptr_t>(index));
}

void CSettingsDlg::OnVideoModeSelected()
{
    const int monitor = CurrentMonitor();
    if (monitor < 0 || static_cast<size_t>(monitor) >= m_Displays.Adapters.size())
        return;
    AdapterRecord& record = m_Displays.Adapters[static_cast<size_t>(monitor)];
    const size_t index = static_cast<size_t>(m_Controls[kVideoMode].SelectedData(0));
    if (index >= record.Modes.size())
        return;
    // Kept so that ticking and unticking the desktop box comes back to this mode.
    record.RememberedIndex = index;
    const ModeEntry& mode = record.Modes[index];
    SetValue(MonitorValueName("ModeWidth", monitor).c_str(), static_cast<int>(mode.Width));
    SetValue(MonitorValueName("ModeHeight", monitor).c_str(), static_cast<int>(mode.Height));
    SetValue(MonitorValueName("ModeFormat", monitor).c_str(), static_cast<int>(mode.Format));
}
