// The "fnt0" font reader: glyphs and kerning by version, and damaged images.
#include "Graphics/FontAtlas.h"
#include "FontImageBuilder.h"
#include "GraphicsTestSupport.h"

namespace {

using FontAtlasTest = CRecordingDeviceTest;

TEST_F(FontAtlasTest, LoadsGlyphsKerningAndTheEmbeddedTexture)
{
    const std::string image = BuildFontImage({{'A', 1, 2, 256, 128, 32, 43, 30},
                                              {' ', 0, 0, 0, 0, 0, 0, 11},
                                              {0xE9, 0, 0, 0, 0, 4, 4, 5}},
                                             {{'A', 'V', -2}});
    FontAtlas atlas;
    ASSERT_TRUE(atlas.LoadFromMemory(image.data(), image.size()));
    EXPECT_NE(atlas.GetTexture(), nullptr);
    EXPECT_EQ(atlas.GetLineHeight(), 43u);
    EXPECT_GT(m_pManager->m_LoadedTextureMemory, 0);

    const FontAtlasGlyph* pA = atlas.GetGlyph('A');
    ASSERT_TRUE(pA->bDefined);
    ASSERT_EQ(pA->Corners.size(), 4u);
    EXPECT_FLOAT_EQ(pA->Corners[0].first, 0.5f);
    EXPECT_FLOAT_EQ(pA->Corners[0].second, 0.5f);
    EXPECT_FLOAT_EQ(pA->Corners[2].first, 0.5f + 32.0f / 512.0f);
    EXPECT_FLOAT_EQ(pA->Corners[2].second, 0.5f + 43.0f / 256.0f);
    EXPECT_EQ(pA->Advance, 30.0f);
    EXPECT_EQ(pA->Kerning.at('V'), -2);
    EXPECT_TRUE(atlas.GetGlyph('V')->Kerning.empty());
    EXPECT_TRUE(atlas.GetGlyph(0xE9)->bDefined);  // codes above 127 at their unsigned index
    EXPECT_FALSE(atlas.GetGlyph(31)->bDefined);
}

TEST_F(FontAtlasTest, VersionOneReadsUtf16CharactersAsAnsiBytes)
{
    // U+00E9 is byte 0xE9 of code page 1252; kerning is UTF-16 in every version.
    const std::string image = BuildFontImage(
        {{0x00E9, 0, 0, 0, 0, 4, 4, 5}, {'e', 0, 0, 0, 0, 4, 4, 5}}, {{0x00E9, 'e', 3}}, '1');
    FontAtlas atlas;
    ASSERT_TRUE(atlas.LoadFromMemory(image.data(), image.size()));
    EXPECT_TRUE(atlas.GetGlyph(0xE9)->bDefined);
    EXPECT_EQ(atlas.GetGlyph(0xE9)->Kerning.at('e'), 3);
}

TEST_F(FontAtlasTest, DamagedImagesAreRejectedWithoutTouchingTheAtlas)
{
    const std::string good = BuildFontImage({{'A', 0, 0, 0, 0, 4, 4, 5}}, {});
    FontAtlas atlas;
    ASSERT_TRUE(atlas.LoadFromMemory(good.data(), good.size()));
    IDirect3DTexture9* pTexture = atlas.GetTexture();

    std::string wrongMagic = good;
    wrongMagic[3] = '1';
    std::string manyGlyphs = good;
    manyGlyphs[24] = '\x7F';
    manyGlyphs[27] = '\x7F';  // about 2^31 glyph records
    std::string manyPairs = good;
    manyPairs[28] = 1;  // one kerning record that is not there
    std::string hugeTexture = good;
    hugeTexture[23] = '\xFF';
    const std::string badTexture = BuildFontImage({{'B', 0, 0, 0, 0, 4, 4, 5}}, {}, '0', "junk");
    std::string noWidth = good;
    std::memset(&noWidth[12], 0, 4);
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Log;
    };
    const Case cases[] = {
        {"31 bytes", good.substr(0, 31), "shorter than its 32-byte header"},
        {"wrong magic", wrongMagic, "does not start with \"fnt0\""},
        {"glyph count", manyGlyphs, "Font image damaged"},
        {"kerning count", manyPairs, "Font image damaged"},
        {"texture size", hugeTexture, "Font image damaged"},
        {"texture that does not decode", badTexture, "its texture does not decode"},
        {"texture width 0", noWidth, "Font image damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CLogMark mark;
        EXPECT_FALSE(atlas.LoadFromMemory(c.Bytes.data(), c.Bytes.size()));
        if (c.Log) {
            EXPECT_NE(mark.Text().find(c.Log), std::string::npos) << mark.Text();
        }
        EXPECT_EQ(atlas.GetTexture(), pTexture);
        EXPECT_FALSE(atlas.GetGlyph('B')->bDefined);
    }
    EXPECT_FALSE(atlas.LoadFromMemory(nullptr, 100));
    EXPECT_FALSE(atlas.LoadFromFile("/nonexistent/font.fnt"));
    EXPECT_FALSE(atlas.LoadFromResource("no such font"));
}

}  // namespace
