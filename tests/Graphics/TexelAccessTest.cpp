// Texel reads and writes per format, and the converting copy between textures.
#include "Graphics/TexelAccess.h"
#include "GraphicsTestSupport.h"

#include <cstring>
#include <functional>

namespace {

void ExpectColor(const D3DXCOLOR& color, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(color.r, r);
    EXPECT_FLOAT_EQ(color.g, g);
    EXPECT_FLOAT_EQ(color.b, b);
    EXPECT_FLOAT_EQ(color.a, a);
}

TEST(TexelAccessTest, ReadsNormaliseEachChannelOfItsFormat)
{
    const DWORD argb = 0x80FF4000;
    D3DXCOLOR color(9, 9, 9, 9);
    ReadTexel(&argb, D3DFMT_A8R8G8B8, 0, &color);
    ExpectColor(color, 1.0f, 0.2509804f, 0.0f, 0.5019608f);

    const WORD texels[2] = {0x1234, 0xF800};
    ReadTexel(texels, D3DFMT_R5G6B5, 1, &color);
    ExpectColor(color, 1.0f, 0.0f, 0.0f, 0.0f);
    const WORD v8u8 = 0x80FF;
    ReadTexel(&v8u8, D3DFMT_V8U8, 0, &color);
    ExpectColor(color, 1.0f, 0.5019608f, 0.0f, 0.0f);

    // An unhandled format leaves the colour alone.
    color = D3DXCOLOR(0.25f, 0.25f, 0.25f, 0.25f);
    ReadTexel(&argb, D3DFMT_L8, 0, &color);
    ExpectColor(color, 0.25f, 0.25f, 0.25f, 0.25f);
}

TEST(TexelAccessTest, WritesTruncateWrapAndKeepTheOtherBits)
{
    struct Case {
        D3DFORMAT Format;
        WORD Before;
        D3DXCOLOR Color;
        WORD After;
    };
    const Case cases[] = {
        {D3DFMT_A4R4G4B4, 0xA000, {1.0f, 0.5f, 0.25f, 0.0f}, 0xAF73},
        {D3DFMT_A8R3G3B2, 0xAB00, {1.0f, 1.0f, 1.0f, 0.0f}, 0xABFF},
        // L6V5U5: U from red, V from green, L from blue.
        {D3DFMT_L6V5U5, 0x0000, {1.0f, 0.0f, 1.0f, 0.0f}, 0xFC1F},
        {D3DFMT_A1R5G5B5, 0x8000, {0.0f, 0.0f, 1.0f, 0.0f}, 0x801F},
        {D3DFMT_L8, 0x1234, {1.0f, 1.0f, 1.0f, 1.0f}, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.Format);
        WORD texel = c.Before;
        WriteTexel(&texel, c.Format, 0, &c.Color);
        EXPECT_EQ(texel, c.After);
    }
    DWORD argb = 0x7F000000;
    const D3DXCOLOR bright(0.999f, 1.5f, -0.0f, 0.0f);
    WriteTexel(&argb, D3DFMT_A8R8G8B8, 0, &bright);
    EXPECT_EQ(argb, 0x7FFE7E00u);  // 0.999 → 254, 1.5 wraps to 126; alpha kept

    // 8-bit 128 becomes 5-bit 15; 5-bit 1 becomes 8-bit 8.
    D3DXCOLOR color;
    const DWORD half = 0x00800000;
    ReadTexel(&half, D3DFMT_X8R8G8B8, 0, &color);
    WORD packed = 0;
    WriteTexel(&packed, D3DFMT_X1R5G5B5, 0, &color);
    EXPECT_EQ(packed >> 10, 15);
    packed = 1 << 10;
    ReadTexel(&packed, D3DFMT_X1R5G5B5, 0, &color);
    DWORD wide = 0;
    WriteTexel(&wide, D3DFMT_X8R8G8B8, 0, &color);
    EXPECT_EQ(wide >> 16, 8u);
}

class TextureTexelTest : public CRecordingDeviceTest {
protected:
    // A managed texture, every byte of every uncompressed level set to fill (new levels hold 0).
    ComPtr<IDirect3DTexture9> Texture(UINT width, UINT height, UINT levels, D3DFORMAT format,
                                      BYTE fill)
    {
        ComPtr<IDirect3DTexture9> pTexture;
        EXPECT_EQ(m_pDevice->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        for (DWORD level = 0; fill != 0 && level < pTexture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc = {};
            pTexture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked = {};
            if (SUCCEEDED(pTexture->LockRect(level, &locked, nullptr, 0))) {
                std::memset(locked.pBits, fill, static_cast<size_t>(locked.Pitch) * desc.Height);
                pTexture->UnlockRect(level);
            }
        }
        return pTexture;
    }
    ComPtr<IDirect3DTexture9> Texture(UINT size, UINT levels, D3DFORMAT format, BYTE fill)
    {
        return Texture(size, size, levels, format, fill);
    }
    // Texel (x, y) of the level (its first 4 bytes for a compressed level).
    static DWORD TexelAt(IDirect3DTexture9* pTexture, UINT level, UINT x = 0, UINT y = 0)
    {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(level, &desc);
        const UINT size = GetTexelSize(desc.Format) ? GetTexelSize(desc.Format) : 4;
        D3DLOCKED_RECT locked = {};
        DWORD texel = 0;
        if (SUCCEEDED(pTexture->LockRect(level, &locked, nullptr, 0))) {
            std::memcpy(&texel,
                        static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * size, size);
            pTexture->UnlockRect(level);
        }
        return texel;
    }
    static ComPtr<IDirect3DSurface9> Level(IDirect3DTexture9* pTexture, UINT level)
    {
        ComPtr<IDirect3DSurface9> pSurface;
        EXPECT_EQ(pTexture->GetSurfaceLevel(level, pSurface.ReleaseAndGetAddressOf()), D3D_OK);
        return pSurface;
    }
};

TEST_F(TextureTexelTest, CopyKeepsAlphaAndReportsMismatches)
{
    auto pSource = Texture(256, 9, D3DFMT_X8R8G8B8, 0xFF);
    auto pSame = Texture(256, 9, D3DFMT_A4R4G4B4, 0x00);
    EXPECT_TRUE(CopyTexturePixels(pSame.Get(), pSource.Get()));
    EXPECT_EQ(TexelAt(pSame.Get(), 8) & 0xFFFF, 0x0FFFu);  // alpha stays 0

    auto pSmaller = Texture(128, 8, D3DFMT_A8R8G8B8, 0x00);
    EXPECT_FALSE(CopyTexturePixels(pSmaller.Get(), pSource.Get()));
    EXPECT_EQ(TexelAt(pSmaller.Get(), 7), 0x00FFFFFFu);

    auto pCompressed = Texture(256, 9, D3DFMT_DXT5, 0x00);
    CLogMark mark;
    Recorder().ClearCalls();
    EXPECT_FALSE(CopyTexturePixels(pSame.Get(), pCompressed.Get()));
    EXPECT_NE(mark.Text().find("FAILED to read info from DXT texture!\n"), std::string::npos);
    // Into a compressed texture nothing changes, and matching counts and sizes still succeed.
    EXPECT_TRUE(CopyTexturePixels(pCompressed.Get(), pSource.Get()));
    EXPECT_EQ(TexelAt(pCompressed.Get(), 0), 0u);
}

TEST_F(TextureTexelTest, CallbackFillsEveryLevelWithIntensityAsAlpha)
{
    // 4 × 2, so that a swapped column and row would show.
    auto pTexture = Texture(4, 2, 2, D3DFMT_A8R8G8B8, 0x00);
    int calls = 0;
    FillTextureFromCallback(pTexture.Get(), [&](TexelRgb& rgb, UINT level, UINT x, UINT y) {
        ++calls;
        rgb = {0.25f * static_cast<float>(x), 0.5f * static_cast<float>(y),
               static_cast<float>(level)};
    });
    EXPECT_EQ(calls, 4 * 2 + 2 * 1);
    // (0.75, 0.5, 0): red 191, green 127; alpha trunc(1.25 × 0.33333334 × 255) = 106.
    EXPECT_EQ(TexelAt(pTexture.Get(), 0, 3, 1), 0x6ABF7F00u);
    EXPECT_EQ(TexelAt(pTexture.Get(), 1, 1, 0), 0x6A3F00FFu);

    EXPECT_THROW(FillTextureFromCallback(pTexture.Get(), TexelCallback()), std::bad_function_call);
}

TEST_F(TextureTexelTest, ArraysAreIndexedByColumnThenRowAndMustCoverTheSurface)
{
    // Grey everywhere, white at column 3 of row 0: only white reaches the alpha bit.
    TexelColumns colors(4, std::vector<TexelRgb>(2, TexelRgb{0.5f, 0.5f, 0.5f}));
    colors[3][0] = {1.0f, 1.0f, 1.0f};
    auto pTexture = Texture(4, 2, 2, D3DFMT_A1R5G5B5, 0x00);
    EXPECT_EQ(FillSurfaceFromArray(Level(pTexture.Get(), 0).Get(), colors), S_OK);
    EXPECT_EQ(TexelAt(pTexture.Get(), 0, 3, 0), 0xFFFFu);
    EXPECT_EQ(TexelAt(pTexture.Get(), 0, 3, 1), 0x3DEFu);  // 15 in each channel, no alpha
    EXPECT_EQ(TexelAt(pTexture.Get(), 1, 0, 0), 0u);       // another surface

    // The same array for every level of a texture.
    FillTextureFromArray(pTexture.Get(), colors);
    EXPECT_EQ(TexelAt(pTexture.Get(), 1, 1, 0), 0x3DEFu);

    // Too few colours: nothing is written.
    auto pOther = Texture(4, 2, 1, D3DFMT_A1R5G5B5, 0x00);
    const TexelColumns narrow(4, std::vector<TexelRgb>(1, TexelRgb{1.0f, 1.0f, 1.0f}));
    CLogMark mark;
    EXPECT_EQ(FillSurfaceFromArray(Level(pOther.Get(), 0).Get(), narrow), E_INVALIDARG);
    FillTextureFromArray(pOther.Get(), narrow);
    EXPECT_EQ(TexelAt(pOther.Get(), 0, 0, 0), 0u);
    EXPECT_NE(mark.Text().find("do not cover 4x2 texels"), std::string::npos);
}

TEST_F(TextureTexelTest, ColourFillAndAlphaFromIntensityPerFormat)
{
    auto p4444 = Texture(2, 1, D3DFMT_A4R4G4B4, 0x00);
    EXPECT_EQ(FillSurfaceWithColour(Level(p4444.Get(), 0).Get(), {1.0f, 0.5f, 0.25f, 0.6f}), S_OK);
    EXPECT_EQ(TexelAt(p4444.Get(), 0, 1, 1), 0x9F73u);
    // X8R8G8B8 takes the alpha into its X byte, as A8R8G8B8 does.
    auto pX888 = Texture(2, 1, D3DFMT_X8R8G8B8, 0x00);
    EXPECT_EQ(FillSurfaceWithColour(Level(pX888.Get(), 0).Get(), {0.0f, 0.0f, 1.0f, 1.0f}), S_OK);
    EXPECT_EQ(TexelAt(pX888.Get(), 0), 0xFF0000FFu);

    // Pure red: alpha trunc(0.33333334 × 255) = 85 on every level; colours stay.
    auto pRed = Texture(4, 3, D3DFMT_A8R8G8B8, 0x00);
    FillSurfaceWithColour(Level(pRed.Get(), 0).Get(), {1.0f, 0.0f, 0.0f, 0.0f});
    FillSurfaceWithColour(Level(pRed.Get(), 2).Get(), {1.0f, 0.0f, 0.0f, 0.0f});
    SetTextureAlphaFromIntensity(pRed.Get());
    EXPECT_EQ(TexelAt(pRed.Get(), 0, 3, 3), 0x55FF0000u);
    EXPECT_EQ(TexelAt(pRed.Get(), 2), 0x55FF0000u);
    EXPECT_EQ(TexelAt(pRed.Get(), 1), 0u);  // black stays transparent

    // Formats without alpha, and formats outside the table, are left alone.
    auto p565 = Texture(2, 1, D3DFMT_R5G6B5, 0xAB);
    SetSurfaceAlphaFromIntensity(Level(p565.Get(), 0).Get());
    EXPECT_EQ(TexelAt(p565.Get(), 0), 0xABABu);
    auto pL8 = Texture(2, 1, D3DFMT_L8, 0x12);
    Recorder().ClearCalls();
    EXPECT_EQ(FillSurfaceWithColour(Level(pL8.Get(), 0).Get(), {1.0f, 1.0f, 1.0f, 1.0f}), S_OK);
    EXPECT_EQ(Recorder().CountCalls("IDirect3DSurface9::LockRect"), 0u);
}

}  // namespace
