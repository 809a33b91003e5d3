// The panel's key handling and layout (its drawing is tested with the graphics layer).
#include "TuningTestSupport.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace TuningKeys;

class TuningPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadText(tuning, "Tuning.EnableDraw 1\n"
                                     "Fog.Density 0.5 0.01\n"
                                     "Fog.Points[] 1; 2\n"
                                     "Fog.Aspect 1.25 {WIDE = 1.78} {NARROW = 1.25}\n"
                                     "Speed 3\n"
                                     "%Fog\n"
                                     "(Fog.Density)\n"));
        tuning.AddChangeHandler("Fog.Density", [this](float v) { calls.push_back(v); });
        calls.clear();
    }
    void Press(std::initializer_list<int> keys, bool ctrl = false, bool shift = false)
    {
        for (int key : keys) {
            tuning.OnKey(key, ctrl, shift);
        }
    }
    TuningControl tuning;
    std::vector<float> calls;
};

TEST_F(TuningPanelTest, StepKeysEditTheSelectedValueAndCallItsHandlers)
{
    ASSERT_EQ(tuning.GetSelectedPath(), "Fog.Density");
    Press({'W'});
    EXPECT_FLOAT_EQ(*tuning.GetValuePtrNoDefault("Fog.Density"), 0.51f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0], 0.51f);
    Press({'E', 'S'});  // step 0.1 down
    EXPECT_FLOAT_EQ(*tuning.GetValuePtrNoDefault("Fog.Density"), 0.41f);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TuningPanelTest, TypedNumbersShowUntilCommitted)
{
    Press({'1', '2', VK_OEM_PERIOD, '5'});
    auto* value = Leaf(tuning, "Fog.Density")->GetFirstValue();
    EXPECT_EQ(value->GetText(), "12.5");
    EXPECT_FLOAT_EQ(value->GetValue(), 0.5f);
    Press({VK_RETURN});
    EXPECT_FLOAT_EQ(value->GetValue(), 12.5f);
    EXPECT_EQ(calls, std::vector<float>{12.5f});
    Press({VK_SUBTRACT});
    EXPECT_EQ(value->GetText(), "-");
    Press({VK_RETURN});  // a lone "-" is no number: the value stays, and shows again
    ASSERT_EQ(tuning.GetSelectedPath(), "Fog.Density");
    EXPECT_FLOAT_EQ(value->GetValue(), 12.5f);
    EXPECT_EQ(value->GetText(), "12.5000000000") << "a value without a precision";
    Press({VK_OEM_MINUS, '2', VK_RETURN});
    EXPECT_FLOAT_EQ(value->GetValue(), -2.0f);
    EXPECT_EQ(value->GetText(), "-2.0000000000");
}

TEST_F(TuningPanelTest, NavigationExpandAndLabels)
{
    Press({'A'});
    EXPECT_EQ(tuning.GetSelectedPath(), "Fog.Points");
    EXPECT_EQ(tuning.GetSelectedIndex(), -1);
    Press({VK_TAB, 'A'});
    EXPECT_EQ(tuning.GetSelectedIndex(), 0);
    Press({VK_ADD});  // a new element after element 0, selected
    EXPECT_EQ(tuning.GetValues("Fog.Points"), (std::vector<float>{1, 0, 2}));
    EXPECT_EQ(tuning.GetSelectedIndex(), 1);
    Press({VK_DELETE}, false, true);
    EXPECT_EQ(tuning.GetValues("Fog.Points"), (std::vector<float>{1, 2}));

    tuning.SelectPath({"Fog", "Aspect"}, -1);
    auto* aspect = Leaf(tuning, "Fog.Aspect")->GetFirstValue();
    EXPECT_EQ(aspect->GetText(), "NARROW");
    Press({'W'});
    EXPECT_EQ(aspect->GetText(), "WIDE");
    Press({'N'});
    EXPECT_EQ(aspect->GetText(), "1.7799999714");

    Press({'I'});
    EXPECT_FALSE(tuning.IsDetailsShown());
    Press({VK_F6});
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), 4);  // root, Fog, Tuning, Speed
}

TEST_F(TuningPanelTest, ShiftDeleteKeepsTheLastElementAndHidesBranches)
{
    tuning.SelectPath({"Fog", "Points"}, -1);
    Press({VK_TAB, 'A', VK_DELETE}, false, false);
    Press({VK_DELETE}, false, true);
    Press({VK_DELETE}, false, true);  // the last element stays
    EXPECT_EQ(tuning.GetValues("Fog.Points").size(), 1u);

    tuning.SelectPath({"Fog"}, -1);
    Press({VK_DELETE}, false, true);
    EXPECT_EQ(tuning.GetRoot().FindBranch("Fog")->GetRowCount(), 0);
    EXPECT_EQ(tuning.GetSelectedPath().rfind("Fog", 0), std::string::npos);
    EXPECT_TRUE(tuning.GetSelectedNode()->IsSelected());
}

TEST_F(TuningPanelTest, WithDrawingOffOnlyXActs)
{
    Press({'X'});
    EXPECT_EQ(*tuning.GetValuePtrNoDefault("Tuning.EnableDraw"), 0.0f);
    Press({'W', 'A'});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(tuning.GetSelectedPath(), "Fog.Density");
    std::vector<float> drawCalls;
    tuning.AddChangeHandler("Tuning.EnableDraw", [&](float v) { drawCalls.push_back(v); });
    Press({'X'});
    EXPECT_EQ(*tuning.GetValuePtrNoDefault("Tuning.EnableDraw"), 1.0f);
    EXPECT_EQ(drawCalls, (std::vector<float>{0.0f, 1.0f}));
    Press({'Z', 'Z', 'Z'});
    EXPECT_EQ(*tuning.GetValuePtrNoDefault("Tuning.EnableBackground"), 1.0f);
}

TEST_F(TuningPanelTest, FilterTypingAndClearing)
{
    Press({'D', 'E'}, true);
    EXPECT_EQ(tuning.GetFilter().GetText(), "DE");
    Press({VK_OEM_PERIOD}, true);
    EXPECT_EQ(tuning.GetFilter().GetText(), "DE.");
    Press({VK_BACK});
    EXPECT_EQ(tuning.GetFilter().GetText(), "DE");
    // Only Fog.Density is shown: root, Fog, Density.
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), 3);
    tuning.SelectPath({"Fog", "Density"}, 0);
    Press({VK_DELETE});
    EXPECT_EQ(tuning.GetFilter().GetText(), "");
    EXPECT_EQ(tuning.GetSelectedPath(), "Fog.Density");

    auto& filter = tuning.GetFilter();
    for (const char* text : {".", "..", " A . B ", "A B"}) {
        filter.SetText(text);  // no word at all, or stray blanks: no fault, a tidy text
    }
    EXPECT_EQ(filter.GetText(), "A");
    filter.SetText(".");
    EXPECT_TRUE(filter.GetWords().empty());
    filter.Clear();
    EXPECT_TRUE(filter.RemoveLastChar());
}

TEST(TuningPanelSwitch, EnvironmentVariableTurnsThePanelOn)
{
    for (const char* setting : {"0", "1"}) {
        TuningControl tuning;
        ASSERT_TRUE(LoadText(tuning, "EnableControl 0\n"));
        {
            CScopedEnv panel("ND_TUNING_PANEL", setting);
            ApplyTuningPanelSwitch(tuning);
        }
        EXPECT_EQ(*tuning.GetValuePtrNoDefault("EnableControl"), setting[0] == '1' ? 1.0f : 0.0f);
        EXPECT_FALSE(tuning.IsModified());
    }
}

TEST(TuningPanelLayoutTest, ReadsTheTuningKeysAndColoursCapAtOne)
{
    TuningControl tuning;
    ASSERT_TRUE(LoadText(tuning, "Tuning.Colors.ActiveAdd.r 0.79\n"
                                 "Tuning.Colors.Leaves.r 0.5\n"
                                 "Tuning.Colors.Leaves.g 0.1\n"
                                 "Tuning.TabShift 15.7\n"
                                 "Tuning.EnableBackground 1\n"
                                 "Tuning.ShowedParametersDispl 7\n"));
    TuningPanelLayout layout(tuning, "Tuning");
    EXPECT_EQ(layout.tabShift, 15);
    EXPECT_EQ(layout.rowsShown, 7);
    EXPECT_TRUE(layout.backgroundEnabled);
    EXPECT_EQ(layout.fontScale, 1.0f);
    const TuningColor active = TuningControl::CNode::GetRowColor(layout.leafColor, layout, true);
    EXPECT_FLOAT_EQ(active.r, 1.0f);
    EXPECT_FLOAT_EQ(active.g, 0.1f);
    EXPECT_FLOAT_EQ(TuningControl::CNode::GetRowColor(layout.leafColor, layout, false).r, 0.5f);
}

}  // namespace
