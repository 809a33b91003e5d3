// The tuning panel on llvmpipe through the graphics layer's canvas: rows of keys on their boxes,
// the selected row in the highlight colour at the panel's position, and an edit typed on the
// keys that changes the value, calls its handler and shows on the screen. Regions are compared,
// not exact pixels.
#include "GlPictureSupport.h"
#include "Graphics/CachedText.h"
#include "Graphics/FontAtlas.h"
#include "Graphics/TuningPanelTextCanvas.h"
#include "Utils/TuningControl.h"

#include <functional>

namespace {

using namespace TuningKeys;

constexpr D3DCOLOR kClearColor = D3DCOLOR_XRGB(0x40, 0x60, 0x80);

class TuningPanelPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        CreateDevice(320, 216);
        ASSERT_TRUE(m_Font.LoadFromResource("NEWFONT.FNT"));
        m_Text.SetFont(&m_Font);
        ASSERT_TRUE(m_Tuning.LoadControlFile(
            "Fog.Density 0.5 0.01 <0, 1>\nFog.Start 10\nFog.End 200\nSnow.Rate 3 (int)\n"));
        *m_Tuning.GetValuePtr("Tuning.EnableDraw", 1.0f) = 1.0f;
        m_Tuning.ExpandAll(true);
        m_Tuning.AddChangeHandler("Fog.Start",
                                  [this](float value) { m_Notified.push_back(value); });

        // The shipped colours and boxes, at half the font's size.
        m_Layout.activeAdd = {0.79f, 0.65f, 0.65f, 1.0f};
        m_Layout.branchColor = {0.64f, 0.40f, 0.00f, 1.0f};
        m_Layout.leafColor = {0.16f, 0.60f, 0.05f, 1.0f};
        m_Layout.valueColor = {0.40f, 0.22f, 0.50f, 1.0f};
        m_Layout.detailsColor = {0.18f, 0.22f, 0.51f, 1.0f};
        m_Layout.backgroundColor = {0.0f, 0.0f, 0.0f, 1.0f};
        m_Layout.pathColor = {0.70f, 0.20f, 0.00f, 1.0f};
        m_Layout.filterColor = {0.80f, 0.70f, 0.50f, 1.0f};
        m_Layout.backgroundEnabled = true;
        m_Layout.backgroundDisplX = 3;
        m_Layout.backgroundDisplY = 5;
        m_Layout.tabShift = 15;
        m_Layout.fontScale = 0.5f;
        m_Layout.posX = 10;
        m_Layout.posY = kSelectedY;
        m_Layout.rowsShown = 3;
    }

    // One frame: the boxes at once, then the frame text over them.
    GlPicture DrawPanel()
    {
        Clear(kClearColor);
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        m_Text.Clear();
        CTuningPanelTextCanvas canvas(m_Text);
        m_Tuning.Draw(canvas, m_Layout);
        m_Text.Render();
        EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
        return ReadBack();
    }

    // Pixels of rows [top, bottom) and columns [left, right) that pass the test.
    static int Count(const GlPicture& picture, int left, int top, int right, int bottom,
                     const std::function<bool(int r, int g, int b)>& test)
    {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const D3DCOLOR pixel = picture.At(x, y);
                count += test((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF) ? 1 : 0;
            }
        return count;
    }
    // The selected leaf's name: the leaf colour plus the active colour, (0.95, 1, 0.70).
    static bool IsHighlight(int r, int g, int b)
    {
        return r > 200 && g > 200 && b > 140 && b < 210;
    }
    // A leaf's name in the plain leaf colour, (0.16, 0.60, 0.05).
    static bool IsLeaf(int r, int g, int b) { return g > 110 && r < 70 && b < 40; }

    int RowTop(int row) const
    {
        const float step = static_cast<float>(m_Font.GetLineHeight()) * m_Layout.fontScale;
        return kSelectedY +
               static_cast<int>(static_cast<float>(row - m_Tuning.GetSelectedRow()) * step);
    }
    int TextWidth(const char* pText) const
    {
        return static_cast<int>(m_Text.GetTextWidth(pText, m_Layout.fontScale));
    }

    static constexpr int kSelectedY = 120;
    static constexpr int kLeafX = 10 + 2 * 15;  // leaves lie two levels below the root

    FontAtlas m_Font;
    CachedText m_Text;
    TuningControl m_Tuning;
    TuningPanelLayout m_Layout;
    std::vector<float> m_Notified;
};

TEST_F(TuningPanelPixelTest, RowsHighlightAndTypedEditShowOnTheScreen)
{
    // Rows: the root, "- Fog", Density, Start, End, "- Snow", Rate, then the panel's own
    // "- Tuning" below the window.
    for (int i = 0; i < 3; ++i)
        m_Tuning.OnKey('A', false, false);
    ASSERT_EQ(m_Tuning.GetSelectedPath(), "Fog.Start");
    ASSERT_EQ(m_Tuning.GetSelectedRow(), 3);
    const GlPicture before = DrawPanel();

    // The selected row lies at the panel's position in the highlight colour; the leaf rows
    // above and below it show their names in the leaf colour and nothing highlighted.
    const int nameRight = kLeafX + TextWidth("Density");
    const auto band = [&](int row, auto test) {
        return Count(before, kLeafX, RowTop(row) + 2, nameRight, RowTop(row) + 20, test);
    };
    EXPECT_GT(band(3, IsHighlight), 20);
    for (int row : {2, 4}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(band(row, IsHighlight), 0);
        EXPECT_GT(band(row, IsLeaf), 20);
    }
    // The boxes: black just left of a leaf row's text, the cleared picture left of the box and
    // beyond the end of a short row.
    EXPECT_EQ(before.At(kLeafX - 2, kSelectedY + 10), D3DCOLOR_XRGB(0, 0, 0));
    EXPECT_LE(ChannelDistance(before.At(kLeafX - 5, kSelectedY + 10), kClearColor), 2);
    EXPECT_LE(ChannelDistance(before.At(315, RowTop(6) + 10), kClearColor), 2);

    // Typing 4, 2 and Return sets the value and calls its handler with it (once more after the
    // call that registering it made).
    for (int key : {int{'4'}, int{'2'}, VK_RETURN})
        m_Tuning.OnKey(key, false, false);
    EXPECT_FLOAT_EQ(*m_Tuning.GetValuePtrNoDefault("Fog.Start"), 42.0f);
    EXPECT_EQ(m_Notified, (std::vector<float>{10.0f, 42.0f}));
    const GlPicture after = DrawPanel();

    // On the screen the value's first digits changed, the name before them did not.
    const int valueLeft = kLeafX + TextWidth("Start = ");
    const auto changed = [&](int left, int right) {
        int count = 0;
        for (int y = kSelectedY; y < kSelectedY + 22; ++y)
            for (int x = left; x < right; ++x)
                count += ChannelDistance(before.At(x, y), after.At(x, y)) > 40 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(changed(kLeafX, kLeafX + TextWidth("Start")), 0);
    EXPECT_GT(changed(valueLeft, valueLeft + TextWidth("42")), 20);
}

}  // namespace
