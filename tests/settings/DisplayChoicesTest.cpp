// The settings dialog's display choices on recording-backend topologies: one monitor, two on one
// adapter group, two separate adapters, a skipped adapter, too many monitors and modes; the mode
// list's order and floor; the desktop box; the per-monitor value names; the aspect-ratio list and
// the widescreen rule.
#include "SettingsDialog.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace SettingsControl;

// Checks how the settings dialog turns Direct3D adapters and stored settings into its monitor,
// video mode and aspect ratio lists, and what it writes back when a choice is made. A test first
// shapes the recorded adapters or stores values, then calls OnInitDialog, which builds the lists
// from them; changes made after that call would come too late for the lists. User actions are then
// played through the dialog's handlers, which take a list row and not the value behind it. Results
// are read from the controls, from the dialog's own settings and, after OnOK, from the store.
class DisplayChoices : public CSettingsFixture {
protected:
    // The result of Find is dereferenced unchecked, so the id must belong to a control the dialog
    // has.
    const ControlState& Control(int id) { return *m_Dialog.GetControls().Find(id); }
    // Reads the dialog's working copy, which changes as soon as a choice is made; Stored shows
    // what OnOK has saved.
    int Setting(const char* name) { return m_Dialog.GetSettings().GetNode(name)->GetInt(); }
    std::vector<std::string> Texts(int id)
    {
        std::vector<std::string> texts;
        for (const ListItem& item : Control(id).Items)
            texts.push_back(item.Text);
        return texts;
    }
    // The values behind the rows, in row order, so comparing them also checks which row a
    // handler's index means.
    std::vector<std::intptr_t> Data(int id)
    {
        std::vector<std::intptr_t> data;
        for (const ListItem& item : Control(id).Items)
            data.push_back(item.Data);
        return data;
    }
    // Adapter k drives display k + 1.
    void NameDisplays()
    {
        for (size_t k = 0; k < Recording()->m_Adapters.size(); ++k)
            std::snprintf(Recording()->m_Adapters[k].Identifier.DeviceName,
                          sizeof Recording()->m_Adapters[k].Identifier.DeviceName,
                          "\\\\.\\DISPLAY%zu", k + 1);
    }
    // Replaces the adapter's whole mode list. The adapter must already exist, as the index is not
    // checked.
    void SetModes(size_t adapter, std::vector<D3DDISPLAYMODE> modes)
    {
        Recording()->m_Adapters[adapter].Modes = std::move(modes);
    }

    // Constructed before the test body runs, so a body's Store calls count only because the dialog
    // takes them up in OnInitDialog. Tests that need several starts create local dialogs instead.
    CSettingsDlg m_Dialog;
};

TEST_F(DisplayChoices, OneMonitorLeavesTheMonitorListDisabled)
{
    // The fixture starts with two adapters; this leaves one.
    Recording()->m_Adapters.pop_back();
    m_Dialog.OnInitDialog();
    EXPECT_EQ(Texts(kMonitor), std::vector<std::string>{"\\\\.\\DISPLAY1"});
    EXPECT_FALSE(Control(kMonitor).bEnabled);
    EXPECT_FALSE(Control(kShowBlackScreens).bEnabled);
    EXPECT_EQ(Control(kMonitor).Selection, 0);
}

TEST_F(DisplayChoices, TwoMonitorsOfOneGroupOfferTheSpanningEntries)
{
    NameDisplays();
    Recording()->m_Adapters[0].Caps.NumberOfAdaptersInGroup = 2;
    Store("CurMonitor", "2: 1");
    Store("EnableMultiMonitorMode", "2: 0");
    m_Dialog.OnInitDialog();
    EXPECT_EQ(Texts(kMonitor), (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2",
                                                         "Multi-monitor: \\\\.\\DISPLAY1 master",
                                                         "Multi-monitor: \\\\.\\DISPLAY2 master"}));
    // A spanning entry carries 1000 plus the index of its master monitor, so 1001 means spanning
    // with monitor 1 as master.
    EXPECT_EQ(Data(kMonitor), (std::vector<std::intptr_t>{0, 1, 1000, 1001}));
    EXPECT_EQ(Control(kMonitor).Selection, 1);
    EXPECT_TRUE(Control(kShowBlackScreens).bEnabled);

    // Row 3 holds 1001, which is split into two settings: spanning on, and monitor 1. Row 0 holds
    // plain 0 and turns spanning off again.
    m_Dialog.OnListActivated(kMonitor, 3);
    EXPECT_EQ(Setting("EnableMultiMonitorMode"), 1);
    EXPECT_EQ(Setting("CurMonitor"), 1);
    EXPECT_FALSE(Control(kShowBlackScreens).bEnabled);
    m_Dialog.OnListActivated(kMonitor, 0);
    EXPECT_EQ(Setting("EnableMultiMonitorMode"), 0);
    EXPECT_EQ(Setting("CurMonitor"), 0);
    EXPECT_TRUE(Control(kShowBlackScreens).bEnabled);
}

TEST_F(DisplayChoices, SeparateAdaptersOfferOneEntryEach)
{
    NameDisplays();
    Store("CurMonitor", "2: 7");  // beyond the monitors: the first one
    m_Dialog.OnInitDialog();
    EXPECT_EQ(Data(kMonitor), (std::vector<std::intptr_t>{0, 1}));
    EXPECT_TRUE(Control(kMonitor).bEnabled);
    // The setting itself is corrected from 7 to 0, not just the row shown.
    EXPECT_EQ(Setting("CurMonitor"), 0);
    EXPECT_EQ(Control(kMonitor).Selection, 0);
}

TEST_F(DisplayChoices, ModesAreListedLargestFirstOnceEachAboveTheFloor)
{
    // Four rows remain of seven modes: 800 x 600 at 60 and 75 Hz becomes one, 640 x 400 is below
    // the floor, and 1600 x 1200 is dropped because its R5G6B5 format counts only when no X8R8G8B8
    // mode is large enough. Equal widths are ordered by height, so 1280 x 1024 precedes 1280 x
    // 720.
    SetModes(0, {{800, 600, 60, D3DFMT_X8R8G8B8},
                 {800, 600, 75, D3DFMT_X8R8G8B8},
                 {640, 400, 60, D3DFMT_X8R8G8B8},
                 {1280, 720, 60, D3DFMT_X8R8G8B8},
                 {1280, 1024, 60, D3DFMT_X8R8G8B8},
                 {1024, 768, 60, D3DFMT_X8R8G8B8},
                 {1600, 1200, 60, D3DFMT_R5G6B5}});
    // Only R5G6B5 large enough: those are offered.
    SetModes(1, {{600, 400, 60, D3DFMT_X8R8G8B8},
                 {800, 600, 60, D3DFMT_R5G6B5},
                 {1024, 768, 60, D3DFMT_R5G6B5}});
    Store("UseDesktopRes", "2: 0");
    m_Dialog.OnInitDialog();
    EXPECT_EQ(Texts(kVideoMode),
              (std::vector<std::string>{"1280 x 1024", "1280 x 720", "1024 x 768", "800 x 600"}));
    const std::vector<ModeEntry>& second = m_Dialog.GetDisplays().Adapters.at(1).Modes;
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].Width, 1024u);
    EXPECT_EQ(second[0].Format, D3DFMT_R5G6B5);
    // The first depth format both checks pass, hardware vertex processing where the caps say.
    EXPECT_EQ(second[0].DepthStencil, D3DFMT_D32);
    EXPECT_EQ(second[0].Behavior, 64u);
}

TEST_F(DisplayChoices, TheDesktopBoxSelectsTheDesktopOrTheRememberedMode)
{
    Store("UseDesktopRes", "2: 0");
    Store("ModeWidth", "2: 1024");
    Store("ModeHeight", "2: 768");
    Store("ModeFormat", "2: 22");
    m_Dialog.OnInitDialog();
    // Looks the control up afresh at each call, since both rows and selection may have changed.
    // With no selection, a negative index becomes a huge size_t and at() throws instead of reading
    // outside the list.
    const auto selected = [&] {
        return Control(kVideoMode)
            .Items.at(static_cast<size_t>(Control(kVideoMode).Selection))
            .Text;
    };
    EXPECT_TRUE(Control(kVideoMode).bEnabled);
    EXPECT_EQ(selected(), "1024 x 768");

    m_Dialog.OnCheckClicked(kUseDesktopRes, true);
    EXPECT_EQ(Setting("UseDesktopRes"), 1);
    EXPECT_FALSE(Control(kVideoMode).bEnabled);
    EXPECT_EQ(selected(), "1920 x 1080");
    m_Dialog.OnCheckClicked(kUseDesktopRes, false);
    EXPECT_TRUE(Control(kVideoMode).bEnabled);
    EXPECT_EQ(selected(), "1024 x 768");
    // Ticking the box must not overwrite the remembered mode with the desktop's 1920, or unticking
    // it could not return to 1024 x 768.
    EXPECT_EQ(Setting("ModeWidth"), 1024);
}

TEST_F(DisplayChoices, AModeIsStoredUnderTheMonitorsOwnNames)
{
    // A copy of adapter 0, so monitor 2 offers the same modes and row 1 is 1280 x 720 in both
    // passes.
    Recording()->m_Adapters.push_back(Recording()->m_Adapters[0]);
    Store("UseDesktopRes", "2: 0");
    for (int monitor : {0, 2}) {
        SCOPED_TRACE(monitor);
        Store("CurMonitor", "2: " + std::to_string(monitor));
        // A new dialog for each pass: the 1280 written for monitor 0 must not carry over, because
        // the pass for monitor 2 checks that the unsuffixed ModeWidth is not 1280.
        CSettingsDlg dialog;
        dialog.OnInitDialog();
        const ControlState& modes = *dialog.GetControls().Find(kVideoMode);
        ASSERT_EQ(modes.Items.at(1).Text, "1280 x 720");
        dialog.OnListActivated(kVideoMode, 1);
        Node& settings = dialog.GetSettings();
        // Monitor 0 uses the plain names; monitor 2 appends its index, as in ModeWidth2.
        const std::string suffix = monitor == 0 ? "" : "2";
        EXPECT_EQ(settings.GetNode("ModeWidth" + suffix)->GetInt(), 1280);
        EXPECT_EQ(settings.GetNode("ModeHeight" + suffix)->GetInt(), 720);
        EXPECT_EQ(settings.GetNode("ModeFormat" + suffix)->GetInt(), 22);
        if (monitor == 2) {
            EXPECT_NE(settings.GetNode("ModeWidth")->GetInt(), 1280);
        }
    }
}

TEST_F(DisplayChoices, ASkippedAdapterLeavesTheOthersOnTheirOwnOrdinals)
{
    // The only mode is below the floor, so adapter 0 has nothing to offer and is skipped. The two
    // desktops differ in size so that a mix-up of adapters would show.
    SetModes(0, {{320, 240, 60, D3DFMT_X8R8G8B8}});
    Recording()->m_Adapters[0].DisplayMode = {1280, 720, 60, D3DFMT_X8R8G8B8};
    Recording()->m_Adapters[1].DisplayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    Store("UseDesktopRes", "2: 1");
    m_Dialog.OnInitDialog();
    ASSERT_EQ(m_Dialog.GetDisplays().Adapters.size(), 1u);
    // Position 0 in the list now holds ordinal 1; Direct3D must be asked with the ordinal, not the
    // position.
    EXPECT_EQ(m_Dialog.GetDisplays().Adapters[0].Ordinal, 1u);
    // The desktop of the monitor's own adapter is selected.
    EXPECT_EQ(Control(kVideoMode).Items.at(static_cast<size_t>(Control(kVideoMode).Selection)).Text,
              "1024 x 768");
    const RecordedCall* desktop = Recording()->m_Recorder.FindLastCall("GetAdapterDisplayMode");
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->Args.at(0), 1u);
}

TEST_F(DisplayChoices, TooManyMonitorsAndModesAreCut)
{
    Recording()->m_Adapters.resize(10, Recording()->m_Adapters[0]);
    std::vector<D3DDISPLAYMODE> modes;
    // 200 modes, widths 640 to 839 in ascending order. Sorting has to come before the cut to 150:
    // cutting first would keep 640 to 789 and lose the largest, 839.
    for (UINT width = 640; width < 640 + 200; ++width)
        modes.push_back({width, 480, 60, D3DFMT_X8R8G8B8});
    SetModes(0, modes);
    m_Dialog.OnInitDialog();
    EXPECT_EQ(m_Dialog.GetDisplays().Monitors.size(), 9u);
    EXPECT_EQ(m_Dialog.GetDisplays().Adapters[0].Modes.size(), 150u);
    EXPECT_EQ(m_Dialog.GetDisplays().Adapters[0].Modes[0].Width, 839u);
}

TEST_F(DisplayChoices, WithoutDirect3DTheListsStayEmpty)
{
    Platform::SetDirect3DFactory(nullptr);
    Store("MonitorAspectRatio", "2: 4");
    m_Dialog.OnInitDialog();
    EXPECT_TRUE(Control(kMonitor).Items.empty());
    EXPECT_TRUE(Control(kVideoMode).Items.empty());
    EXPECT_FALSE(Control(kGamma).bEnabled);
    EXPECT_FALSE(Control(kWidescreen).bEnabled);
    // Without a desktop size to judge by, the box starts disabled, yet choosing a ratio by hand
    // still applies the rule.
    m_Dialog.OnListActivated(kAspectRatio, 1);
    EXPECT_TRUE(Control(kWidescreen).bEnabled);
}

TEST_F(DisplayChoices, TheAspectRatioListAndTheWidescreenRule)
{
    // The stored ratio is the same in each pass, so the desktop's shape alone decides: 1280 x 1024
    // (1.25) and 1600 x 1200 (1.33) enable the box, 1680 x 1050 (1.6) and 1920 x 1080 (1.78) do
    // not.
    const struct {
        UINT width, height;
        bool widescreen;
    } kDesktops[] = {
        {1920, 1080, false}, {1280, 1024, true}, {1600, 1200, true}, {1680, 1050, false}};
    for (const auto& desktop : kDesktops) {
        SCOPED_TRACE(desktop.width);
        Recording()->m_Adapters[0].DisplayMode = {desktop.width, desktop.height, 60,
                                                  D3DFMT_X8R8G8B8};
        Store("MonitorAspectRatio", "2: 4");
        CSettingsDlg dialog;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.GetControls().Find(kWidescreen)->bEnabled, desktop.widescreen);
    }

    // No row carries 6, so the first row is shown selected while the setting keeps its 6.
    Store("MonitorAspectRatio", "2: 6");
    m_Dialog.OnInitDialog();
    EXPECT_EQ(Data(kAspectRatio), (std::vector<std::intptr_t>{0, 1, 2, 3, 5, 4}));
    EXPECT_EQ(Texts(kAspectRatio).front(), "5:4 (most LCDs 17-19\")");
    EXPECT_EQ(Control(kAspectRatio).Selection, 0);
    EXPECT_FALSE(Control(kWidescreen).bEnabled);
    // Moving onto an entry applies the rule and writes nothing; choosing it writes.
    m_Dialog.OnListHighlighted(kAspectRatio, 1);
    EXPECT_TRUE(Control(kWidescreen).bEnabled);
    EXPECT_EQ(Setting("MonitorAspectRatio"), 6);
    // Changing the monitor leaves the rule's answer as it is.
    m_Dialog.OnListActivated(kMonitor, 1);
    EXPECT_TRUE(Control(kWidescreen).bEnabled);
    // Rows and values part here: row 4 carries 5 and row 5 carries 4, so choosing row 4 writes 5.
    m_Dialog.OnListActivated(kAspectRatio, 4);
    EXPECT_EQ(Setting("MonitorAspectRatio"), 5);
    EXPECT_FALSE(Control(kWidescreen).bEnabled);
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    EXPECT_EQ(Stored("MonitorAspectRatio"), "2: 5");
}

TEST_F(DisplayChoices, AnUntouchedRatioIsStoredBackAsItWas)
{
    Store("MonitorAspectRatio", "2: 6");
    m_Dialog.OnInitDialog();
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    // The list shows row 0 for the unknown 6, but OnOK must not save that row's 0 when the user
    // chose nothing.
    EXPECT_EQ(Stored("MonitorAspectRatio"), "2: 6");
}

}  // namespace
