// The fonts the build bakes and embeds: each loads, with its glyphs, kerning and line height.
#include "Graphics/CachedText.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/FontAtlas.h"
#include "GraphicsTestSupport.h"

namespace {

using BakedFontsTest = CRecordingDeviceTest;

TEST_F(BakedFontsTest, EmbeddedFontsLoadWithGlyphsAndKerning)
{
    struct Case {
        const char* Name;
        UINT LineHeight;
        unsigned char Letter;  // a letter of the font's code page
    };
    const Case cases[] = {
        {"newfont.fnt", 43, 'A'},
        {"RUSFONT.FNT", 43, 0xC0},  // CYRILLIC CAPITAL LETTER A in code page 1251
        {"SmallFont.fnt", 15, 'A'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FontAtlas font;
        ASSERT_TRUE(font.LoadFromResource(c.Name));
        EXPECT_EQ(font.GetLineHeight(), c.LineHeight);
        EXPECT_NE(font.GetTexture(), nullptr);
        EXPECT_TRUE(font.GetGlyph(32)->bDefined);
        EXPECT_GT(font.GetGlyph(32)->Advance, 0.0f);
        EXPECT_FALSE(font.GetGlyph(31)->bDefined);
        EXPECT_TRUE(font.GetGlyph(c.Letter)->bDefined);
        EXPECT_FALSE(font.GetKerningRecords().empty());
    }

    // "AV" kerns in the Latin font; in the Russian one the pairs land on Cyrillic glyphs.
    FontAtlas latin;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    CachedText text;
    text.SetFont(&latin);
    EXPECT_LT(text.GetTextWidth("AV", 1.0f),
              latin.GetGlyph('A')->Advance + latin.GetGlyph('V')->Advance);
    FontAtlas russian;
    ASSERT_TRUE(russian.LoadFromResource("RUSFONT.FNT"));
    bool bCyrillicPair = false;
    for (unsigned c = 0xC0; c < 0x100; ++c)
        bCyrillicPair =
            bCyrillicPair || !russian.GetGlyph(static_cast<unsigned char>(c))->Kerning.empty();
    EXPECT_TRUE(bCyrillicPair);
}

TEST_F(BakedFontsTest, TheDebugOverlayTakesTheEmbeddedSmallFontWithoutAFileOfThatName)
{
    CLogMark mark;
    CDebugInfo overlay;  // no font files in the test's folder
    EXPECT_EQ(mark.Text().find("FAILED to find any fonts"), std::string::npos);
    EXPECT_EQ(overlay.GetLineHeight(), 15) << "SmallFont.fnt";
}

}  // namespace
