// The panel's rows through a recording canvas: which texts go where, in which colours, and the
// boxes behind them.
#include "TuningTestSupport.h"

#include "Utils/TuningPanelCanvas.h"

#include <gtest/gtest.h>

namespace {

struct Text {
    std::string text;
    int x, y;
    TuningColor color;
};

// A font of 8 pixels per character and 16 pixels per line, at scale 1.
class RecordingCanvas : public CTuningPanelCanvas {
public:
    unsigned GetLineHeight() override { return 16; }
    int AddText(const std::string& text, float x, float y, const TuningColor& color,
                float scale) override
    {
        texts.push_back({text, static_cast<int>(x), static_cast<int>(y), color});
        return static_cast<int>(8.0f * scale * static_cast<float>(text.size()));
    }
    void DrawRect(int left, int top, int right, int bottom, const TuningColor&) override
    {
        rects.push_back({left, top, right, bottom});
    }
    // The texts of one screen line joined in x order.
    std::string Line(int y) const
    {
        std::vector<Text> onLine;
        for (const Text& t : texts) {
            if (t.y == y) {
                onLine.push_back(t);
            }
        }
        std::stable_sort(onLine.begin(), onLine.end(),
                         [](const Text& a, const Text& b) { return a.x < b.x; });
        std::string line;
        for (const Text& t : onLine) {
            line += t.text;
        }
        return line;
    }
    const Text* Find(const std::string& text) const
    {
        for (const Text& t : texts) {
            if (t.text == text) {
                return &t;
            }
        }
        return nullptr;
    }
    std::vector<Text> texts;
    std::vector<RECT> rects;
};

class TuningPanelDrawTest : public ::testing::Test {
protected:
    void Load(const std::string& text)
    {
        ASSERT_TRUE(LoadText(tuning, text));
        *tuning.GetValuePtr("Tuning.EnableDraw", 1.0f) = 1.0f;
        tuning.GetLeaf("Tuning.EnableDraw", false)->Disable();  // keep it off the rows
        tuning.ExpandAll(true);
        layout.leafColor = {0.5f, 0.1f, 0.2f, 1.0f};
        layout.activeAdd = {0.6f, 0.2f, 0.0f, 1.0f};
        layout.tabShift = 15;
        layout.posX = 10;
        layout.posY = 240;
        layout.rowsShown = 7;
    }
    void DrawAt(const std::string& path, int element = -1)
    {
        std::vector<std::string> segments;
        for (size_t start = 0;;) {
            const size_t dot = path.find('.', start);
            segments.push_back(path.substr(start, dot - start));
            if (dot == std::string::npos) {
                break;
            }
            start = dot + 1;
        }
        tuning.SelectPath(segments, element);
        canvas = RecordingCanvas();
        tuning.Draw(canvas, layout);
    }
    TuningControl tuning;
    TuningPanelLayout layout;
    RecordingCanvas canvas;
};

TEST_F(TuningPanelDrawTest, RowWindowAroundTheSelectedRowAndHeader)
{
    std::string file;
    for (int i = 0; i < 30; ++i) {
        file += "List.K" + std::to_string(100 + i) + " " + std::to_string(i) + "\n";
    }
    Load(file);
    DrawAt("List.K115");  // row 17
    EXPECT_EQ(tuning.GetSelectedRow(), 17);
    EXPECT_EQ(canvas.Line(240).substr(0, 4), "K115");
    EXPECT_EQ(canvas.Line(240 - 7 * 16).substr(0, 4), "K108");
    EXPECT_EQ(canvas.Line(240 + 7 * 16).substr(0, 4), "K122");
    EXPECT_EQ(canvas.Find("K107"), nullptr);
    EXPECT_EQ(canvas.Find("K123"), nullptr);
    EXPECT_EQ(canvas.Line(240 - 9 * 16), "List.K115");  // the header, two lines above
    EXPECT_EQ(canvas.Find("K115")->x, 10 + 15 * 2);
}

TEST_F(TuningPanelDrawTest, BranchLeafAndDetailTexts)
{
    Load("A.Float 0.5 0.01 <0, 1>\nA.Flag 1 (bool)\nA.Count 3 (int)\nB.C 1\n");
    tuning.GetRoot().FindBranch("B")->SetExpanded(false);
    DrawAt("A.Float");
    EXPECT_EQ(canvas.Line(240 - 2 * 16), "-  --------");
    EXPECT_EQ(canvas.Line(240 - 16), "- A");
    EXPECT_EQ(canvas.Line(240),
              "Float = 0.5000000000 (0.0099999998 [0.0000000000 - 1.0000000000])");
    EXPECT_EQ(canvas.Line(240 + 16), "Flag = true ");
    EXPECT_EQ(canvas.Line(240 + 32), "Count = 3 (..)");
    EXPECT_EQ(canvas.Line(240 + 48), "+ B");

    // Colours: the selected row adds the active colour, capped at 1.
    const Text* name = canvas.Find("Float");
    EXPECT_FLOAT_EQ(name->color.r, 1.0f);
    EXPECT_FLOAT_EQ(name->color.g, 0.3f);
    EXPECT_FLOAT_EQ(canvas.Find("Count")->color.r, 0.5f);

    tuning.OnKey('I', false, false);  // details off
    canvas = RecordingCanvas();
    tuning.Draw(canvas, layout);
    EXPECT_EQ(canvas.Line(240), "Float = 0.5000000000 (..)");
}

TEST_F(TuningPanelDrawTest, ArrayRowsAndTypedText)
{
    Load("A.Arr[] 1; 2; 3 (int)\n");
    DrawAt("A.Arr", 2);
    // Rows: root -3, A -2, Arr -1, [0] 0... the selection is element 2, row 5.
    EXPECT_EQ(tuning.GetSelectedRow(), 5);
    EXPECT_EQ(canvas.Line(240 - 3 * 16), "- Arr (..)");
    EXPECT_EQ(canvas.Line(240 - 2 * 16), "[0] = 1");
    EXPECT_EQ(canvas.Line(240), "[2] = 3");
    EXPECT_EQ(canvas.Find("[2] = ")->x, 10 + 15 * 3);
    tuning.OnKey('7', false, false);
    canvas = RecordingCanvas();
    tuning.Draw(canvas, layout);
    EXPECT_EQ(canvas.Line(240), "[2] = 7");  // the typed text, not yet the value
    EXPECT_EQ(tuning.GetValues("A.Arr")[2], 3.0f);
}

TEST_F(TuningPanelDrawTest, BoxesReachTheDisplacementBeyondTheText)
{
    Load("Key 1 (bool)\n");
    layout.backgroundEnabled = true;
    layout.backgroundDisplX = 3;
    layout.backgroundDisplY = 5;
    DrawAt("Key");
    // The leaf row: the box of its name, then the box of the whole row "Key = true ".
    ASSERT_GE(canvas.rects.size(), 2u);
    const RECT row = canvas.rects.back();
    EXPECT_EQ(row.left, 10 + 15 - 3);
    EXPECT_EQ(row.top, 240 - 5);
    EXPECT_EQ(row.right, 10 + 15 + 8 * 11 + 3);
    EXPECT_EQ(row.bottom, 240 + 16 + 5);
}

TEST_F(TuningPanelDrawTest, FilterTextInTheHeader)
{
    Load("Fog.Density 1\nSpeed 2\n");
    DrawAt("Fog.Density");
    tuning.OnKey('N', true, false);
    canvas = RecordingCanvas();
    tuning.Draw(canvas, layout);
    EXPECT_EQ(canvas.Line(240 - 9 * 16), "Fog.Density (N)");
    EXPECT_EQ(canvas.Find("Speed"), nullptr);
}

}  // namespace
