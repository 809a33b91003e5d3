#include "TuningTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TuningLeafProperties Props(int type = kTuningFloat, int stepExponent = 0)
{
    TuningLeafProperties properties;
    properties.type = type;
    properties.stepExponent = stepExponent;
    return properties;
}

// Fog.Color.R, Fog.Color.G, Fog.Density, Fog.Mode, Camera.Far, Speed (6 leaves, 3 branches).
class TuningTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& root = tuning.GetRoot();
        root.SetLeaf({"Fog", "Color", "R"}, Props(), {0.5f});
        root.SetLeaf({"Fog", "Color", "G"}, Props(), {0.25f});
        root.SetLeaf({"Fog", "Density"}, Props(), {0.01f});
        root.SetLeaf({"Fog", "Mode"}, Props(kTuningInt), {1.0f});
        root.SetLeaf({"Camera", "Far"}, Props(), {100.0f});
        root.SetLeaf({"Speed"}, Props(), {50.0f});
        root.SetExpanded(true);
    }
    std::vector<std::string> VisibleLeafPaths()
    {
        tuning.ExpandAll(true);
        std::vector<std::string> paths;
        for (int row = 0; row < tuning.GetRoot().GetRowCount(); ++row) {
            auto r = tuning.GetRoot().GetRow(row, "");
            if (r.node != nullptr && r.node->IsLeaf()) {
                paths.push_back(r.path);
            }
        }
        return paths;
    }
    TuningControl tuning;
};

TEST(TuningTreeEmpty, RootAloneIsOneRowAndSelectionStaysOnIt)
{
    TuningControl tuning;
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), 1);
    auto row = tuning.GetRoot().GetRow(0, "");
    EXPECT_EQ(row.node, &tuning.GetRoot());
    EXPECT_EQ(row.index, -1);
    EXPECT_EQ(row.path, "");
    EXPECT_EQ(tuning.GetRoot().GetRow(1, "").node, nullptr);
    for (int delta : {5, -5, 0}) {
        tuning.SelectRow(delta);
        EXPECT_EQ(tuning.GetSelectedRow(), 0);
        EXPECT_EQ(tuning.GetSelectedNode(), &tuning.GetRoot());
    }
}

TEST_F(TuningTreeTest, RowsFollowTheListOrderBranchesBeforeLeaves)
{
    tuning.ExpandAll(true);
    std::vector<std::pair<std::string, int>> rows;
    for (int row = 0; row < tuning.GetRoot().GetRowCount(); ++row) {
        auto r = tuning.GetRoot().GetRow(row, "");
        rows.emplace_back(r.path, r.index);
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"", -1},           {"Fog", -1},        {"Fog.Color", -1}, {"Fog.Color.R", 0},
        {"Fog.Color.G", 0}, {"Fog.Density", 0}, {"Fog.Mode", 0},   {"Camera", -1},
        {"Camera.Far", 0},  {"Speed", 0}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Fog", "Mode"}, -1), 6);
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Speed"}, -1), 9);
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Fog", "Nothing"}, -1), 1);  // lands on Fog
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"No", "Such"}, -1), INT_MIN);

    tuning.SelectRow(1000);
    EXPECT_EQ(tuning.GetSelectedRow(), 9);
    EXPECT_EQ(tuning.GetSelectedPath(), "Speed");
    EXPECT_TRUE(tuning.GetSelectedNode()->IsSelected());
    tuning.SelectRow(-1000);
    EXPECT_EQ(tuning.GetSelectedRow(), 0);
}

TEST_F(TuningTreeTest, ArrayLeafRowsAndSelectionByPath)
{
    tuning.GetRoot().SetLeaf({"Fog", "Points"},
                             [] {
                                 TuningLeafProperties p;
                                 p.array = true;
                                 return p;
                             }(),
                             {1.0f, 2.0f, 3.0f});
    tuning.ExpandAll(false);
    tuning.GetRoot().ExpandPath({"Fog"});
    auto* points = Leaf(tuning, "Fog.Points");
    EXPECT_EQ(points->GetRowCount(), 1);
    points->SetExpanded(true);
    EXPECT_EQ(points->GetRowCount(), 4);

    // Rows: root, Fog, Fog.Color (collapsed), Density, Mode, Points, [0], [1], [2], Camera...
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Fog", "Points"}, -1), 5);
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Fog", "Points"}, 2), 8);
    EXPECT_EQ(tuning.GetRoot().GetRow(8, "").index, 2);

    tuning.ExpandAll(false);
    tuning.SelectPath({"Fog", "Color", "G"}, -1);
    EXPECT_EQ(tuning.GetSelectedPath(), "Fog.Color.G");
    points->SetExpanded(true);
    tuning.SelectPath({"Fog", "Points"}, 1);
    EXPECT_EQ(tuning.GetSelectedPath(), "Fog.Points");
    EXPECT_EQ(tuning.GetSelectedIndex(), 1);
    EXPECT_EQ(points->GetSelectedIndex(), 1);
}

TEST_F(TuningTreeTest, DisabledAndEmptyBranchesHaveNoRow)
{
    Leaf(tuning, "Camera.Far")->Disable();
    tuning.ExpandAll(true);
    EXPECT_EQ(tuning.GetRoot().FindBranch("Camera")->GetRowCount(), 0);
    EXPECT_TRUE(tuning.GetRoot().FindBranch("Camera")->IsDisabled());
    EXPECT_EQ(tuning.GetRoot().GetRowIndex({"Camera", "Far"}, -1), INT_MIN);
    tuning.SelectPath({"Camera", "Far"}, -1);  // hidden: the selection falls back to row 0
    EXPECT_EQ(tuning.GetSelectedRow(), 0);

    TuningControl empty;
    empty.GetRoot().SetLeaf({"A", "B"}, Props(), {1.0f});
    Leaf(empty, "A.B")->Disable();
    EXPECT_EQ(empty.GetRoot().GetRowCount(), 1);  // the root keeps its row
    EXPECT_FALSE(empty.GetRoot().IsDisabled());
}

TEST_F(TuningTreeTest, NameFilterShowsMatchesAtAnyDepth)
{
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {{"FOG", "R"}, {"Fog.Color.R", "Fog.Color.G"}},
        {{"COLOR"}, {"Fog.Color.R", "Fog.Color.G"}},
        {{"CAMERA", "R"}, {"Camera.Far"}},
        {{"NOTHING", "R"}, {}},
        {{"D"}, {"Fog.Density", "Fog.Mode", "Speed"}},
        {{}, {"Fog.Color.R", "Fog.Color.G", "Fog.Density", "Fog.Mode", "Camera.Far", "Speed"}},
    };
    for (const Case& c : cases) {
        tuning.GetRoot().ClearFilterMarks();
        tuning.GetRoot().ApplyFilter(c.words);
        EXPECT_EQ(VisibleLeafPaths(), c.shown) << testing::PrintToString(c.words);
    }
}

TEST(TuningValue, StepsClampsAndBooleanRule)
{
    struct Case {
        int type;
        int stepExponent;
        bool hasMaximum;
        float start;
        int steps;
        float expected;
    };
    const Case cases[] = {
        {kTuningBool, 0, false, 0.0f, +1, 1.0f},  {kTuningBool, 0, false, 1.0f, +1, 1.0f},
        {kTuningBool, 0, false, 1.0f, -1, 0.0f},  {kTuningFloat, -2, false, 0.5f, +1, 0.51f},
        {kTuningFloat, -2, true, 0.5f, +1, 0.5f}, {kTuningInt, -2, false, 3.0f, -1, 2.0f},
    };
    for (const Case& c : cases) {
        TuningControl tuning;
        TuningLeafProperties p = Props(c.type, c.stepExponent);
        p.hasMaximum = c.hasMaximum;
        p.maximum = 0.5f;
        auto* leaf = tuning.GetRoot().SetLeaf({"K"}, p, {c.start});
        leaf->StepValue(0, c.steps);
        EXPECT_FLOAT_EQ(leaf->GetFirstValue()->GetValue(), c.expected) << c.type << " " << c.start;
    }
}

TEST(TuningValue, LabelsStepCyclicallyAndNameTheValue)
{
    TuningControl tuning;
    TuningLeafProperties p;
    p.labels = {{"AR_4_3", 1.33f}, {"AR_5_4", 1.25f}, {"AR_16_9", 1.78f}};
    auto* leaf = tuning.GetRoot().SetLeaf({"Aspect"}, p, {1.25f});
    auto* value = leaf->GetFirstValue();
    EXPECT_TRUE(value->IsShowLabel());  // the number matches a label
    EXPECT_EQ(value->GetText(), "AR_5_4");
    leaf->StepValue(0, +1);
    EXPECT_EQ(value->GetText(), "AR_16_9");
    leaf->StepValue(0, +1);
    EXPECT_EQ(value->GetText(), "AR_4_3");
    leaf->StepValue(0, -1);
    EXPECT_EQ(value->GetText(), "AR_16_9");
    value->Set(1.3f);
    EXPECT_EQ(value->GetText(), "--Undefined--");
    EXPECT_FALSE(leaf->SetShowLabel(0, false));
    EXPECT_EQ(value->GetText(), "1.2999999523");

    auto* plain = tuning.GetRoot().SetLeaf({"Plain"}, TuningLeafProperties(), {1.0f});
    EXPECT_FALSE(plain->SetShowLabel(0, true));  // no labels: display stays off
}

TEST(TuningValue, TextByType)
{
    struct Case {
        int type;
        float value;
        const char* text;
    };
    const Case cases[] = {{kTuningInt, 2.9f, "2"},
                          {kTuningInt, -2.9f, "-2"},
                          {kTuningFloat, 0.1f, "0.1000000015"},
                          {kTuningBool, 0.0f, "false"},
                          {kTuningBool, 2.0f, "true"},
                          {kTuningInt, 1e30f, "2147483647"},
                          {kTuningInt, -1e30f, "-2147483648"}};
    for (const Case& c : cases) {
        TuningLeafProperties p = Props(c.type);
        TuningControl::CValue value(c.value, &p, true);
        EXPECT_EQ(value.GetText(), c.text);
    }
    CLogMark log;
    TuningLeafProperties odd = Props(7);
    EXPECT_EQ(TuningControl::CValue(1.0f, &odd, true).GetText(), "");
    EXPECT_EQ(log.Count("Error in src/Utils/TuningTree.cpp, line "), 1);
}

TEST(TuningValue, CommitEditParsesOneNumber)
{
    struct Case {
        const char* text;
        bool full;
        float expected;
    };
    const Case cases[] = {{" 12.5 ", true, 12.5f},
                          {"12.5x", false, 12.5f},
                          {"x", false, 3.0f},
                          {"-1e2", true, -100.0f},
                          {"99", true, 50.0f}};
    for (const Case& c : cases) {
        TuningLeafProperties p;
        p.hasMaximum = true;
        p.maximum = 50.0f;
        TuningControl::CValue value(3.0f, &p, true);
        for (const char* ch = c.text; *ch != '\0'; ++ch) {
            value.AppendEditChar(*ch);
        }
        EXPECT_EQ(value.GetText(), c.text);  // typed text shows until committed
        EXPECT_EQ(value.CommitEdit(), c.full) << c.text;
        EXPECT_FLOAT_EQ(value.GetValue(), c.expected) << c.text;
        EXPECT_FALSE(value.CommitEdit());  // the edit text is gone
    }
}

TEST_F(TuningTreeTest, ModifiedIgnoresTinyChangesAndFilteredLeaves)
{
    EXPECT_FALSE(tuning.GetRoot().IsModified());
    auto* r = Leaf(tuning, "Fog.Color.R")->GetFirstValue();
    r->Set(0.5f + 1e-8f);
    EXPECT_FALSE(tuning.GetRoot().IsModified());
    r->Set(0.6f);
    EXPECT_TRUE(tuning.GetRoot().IsModified());
    tuning.GetRoot().ApplyFilter({"SPEED"});
    EXPECT_FALSE(tuning.GetRoot().IsModified());
    tuning.GetRoot().ApplyFilter({});
    Leaf(tuning, "Fog.Color.R")->Disable();
    EXPECT_TRUE(tuning.GetRoot().IsModified());  // disabled leaves still count
}

TEST(TuningLeaf, ValuesOutsideTheRangeStayUntilEditedAndArraysKeepOneValue)
{
    TuningControl tuning;
    TuningLeafProperties p;
    p.hasMinimum = true;
    p.minimum = 0.0f;
    p.array = true;
    auto* leaf = tuning.GetRoot().SetLeaf({"A"}, p, {-5.0f});
    EXPECT_FLOAT_EQ(leaf->GetFirstValue()->GetValue(), -5.0f);
    leaf->StepValue(0, +1);
    EXPECT_FLOAT_EQ(leaf->GetFirstValue()->GetValue(), 0.0f);

    leaf->RemoveValue(0);
    EXPECT_EQ(leaf->GetValues().size(), 1u);
    leaf->InsertValue(0);
    leaf->InsertValue(-1);
    EXPECT_EQ(leaf->GetValues().size(), 3u);
    EXPECT_FLOAT_EQ(leaf->GetValues()[2].GetValue(), 0.0f);
    leaf->StepValue(7, +1);  // out of range: ignored
    leaf->RemoveValue(7);
    EXPECT_EQ(leaf->GetValues().size(), 3u);
}

TEST(TuningLeaf, NormalisationOfIntegerAndBooleanSteps)
{
    TuningControl tuning;
    auto* integer = tuning.GetRoot().SetLeaf({"I"}, Props(kTuningInt, -2), {1.0f});
    EXPECT_EQ(integer->GetProperties()->stepExponent, 0);
    EXPECT_EQ(integer->GetProperties()->precision, 0);
    integer->ChangeStepExponent(-1);
    EXPECT_EQ(integer->GetProperties()->stepExponent, 0);
    auto* boolean = tuning.GetRoot().SetLeaf({"B"}, Props(kTuningBool, 3), {1.0f});
    EXPECT_EQ(boolean->GetProperties()->stepExponent, 0);
}

}  // namespace
