// The baked fonts and the screen rectangle on llvmpipe: an English line in "NEWFONT.FNT", a
// Russian line (code page 1251) in "RUSFONT.FNT" and a textured screen rectangle, compared with
// a golden picture; and kerning measured on the screen.
#include "GlPictureSupport.h"
#include "Graphics/CachedText.h"
#include "Graphics/DXUtil.h"
#include "Graphics/FontAtlas.h"

namespace {

class TextPixelTest : public CGlPictureTest {
protected:
    void SetUp() override
    {
        CreateDevice(320, 128);
        ASSERT_TRUE(m_Latin.LoadFromResource("NEWFONT.FNT"));
        ASSERT_TRUE(m_Russian.LoadFromResource("RUSFONT.FNT"));
    }

    // A 2x2 texture of four colours, each quarter of a stretched rectangle one colour.
    ComPtr<IDirect3DTexture9> QuarterTexture()
    {
        ComPtr<IDirect3DTexture9> pTexture;
        EXPECT_EQ(m_pDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        const D3DCOLOR rows[2][2] = {{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0x80FFFFFF}};
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, rows[y],
                        sizeof rows[y]);
        pTexture->UnlockRect(0);
        return pTexture;
    }

    // The rightmost column in rows [top, bottom) with a channel above half.
    static int RightmostInk(const GlPicture& picture, UINT top, UINT bottom)
    {
        int rightmost = -1;
        for (UINT y = top; y < bottom; ++y)
            for (UINT x = 0; x < picture.Width; ++x)
                if (ChannelDistance(picture.At(x, y), 0) > 128)
                    rightmost = std::max(rightmost, static_cast<int>(x));
        return rightmost;
    }

    FontAtlas m_Latin;
    FontAtlas m_Russian;
};

TEST_F(TextPixelTest, LatinAndCyrillicLinesAndScreenRectangleMatchTheGoldenPicture)
{
    Clear(D3DCOLOR_XRGB(0x10, 0x18, 0x30));
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);

    // "AV", "Wa" and "To" kern in the Latin font; "Та" (Cyrillic) borrows the Latin pair.
    CachedText english;
    english.SetFont(&m_Latin);
    english.AddText("AVA Water. Top!", 6.0f, 0.0f, 1.0f, 0.9f, 0.6f, 1.0f, 1.0f);
    english.Render();
    CachedText russian;
    russian.SetFont(&m_Russian);
    russian.AddText("\xD3\xF2\xF0\xEE. \xD2\xE0\xE5\xF2 \xF1\xED\xE5\xE3", 6.0f, 42.0f, 0.6f, 0.8f,
                    1.0f, 1.0f, 1.0f);
    russian.Render();

    const ComPtr<IDirect3DTexture9> pTexture = QuarterTexture();
    const RECT rect = {8, 92, 312, 122};
    DXUtil::DrawScreenRectAlpha(m_pDevice.Get(), &rect, pTexture.Get(), 200, 0, true, 0xFFFFFFFF);
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

    const GlPicture picture = ReadBack();
    // The rectangle's quarters, away from their edges: texture colour at alpha 200 over the
    // background; the fourth quarter also carries the texel's own alpha of 0x80.
    EXPECT_LE(ChannelDistance(picture.At(40, 98), D3DCOLOR_XRGB(0xCB, 0x05, 0x0A)), 4);
    EXPECT_LE(ChannelDistance(picture.At(280, 98), D3DCOLOR_XRGB(0x03, 0xCD, 0x0A)), 4);
    EXPECT_LE(ChannelDistance(picture.At(40, 116), D3DCOLOR_XRGB(0x03, 0x05, 0xD2)), 4);
    EXPECT_LE(ChannelDistance(picture.At(280, 116), D3DCOLOR_XRGB(0x6E, 0x73, 0x81)), 4);
    ExpectGolden(picture, "text_lines");
}

TEST_F(TextPixelTest, KerningMovesTheSecondGlyphOnTheScreen)
{
    const FontAtlasGlyph& a = *m_Latin.GetGlyph('A');
    const auto kerning = a.Kerning.find('V');
    ASSERT_NE(kerning, a.Kerning.end());
    ASSERT_LT(kerning->second, 0);

    // "AV" as one string, and the same two glyphs as two strings at the unkerned pen positions.
    Clear(0);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    CachedText text;
    text.SetFont(&m_Latin);
    text.AddText("AV", 10.0f, 0.0f, 1, 1, 1, 1, 1.0f);
    text.AddText("A", 10.0f, 50.0f, 1, 1, 1, 1, 1.0f);
    text.AddText("V", 10.0f + a.Advance, 50.0f, 1, 1, 1, 1, 1.0f);
    text.Render();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);

    const GlPicture picture = ReadBack();
    const int kerned = RightmostInk(picture, 0, 45);
    const int unkerned = RightmostInk(picture, 50, 95);
    ASSERT_GT(unkerned, 0);
    EXPECT_EQ(kerned - unkerned, kerning->second);
}

}  // namespace
