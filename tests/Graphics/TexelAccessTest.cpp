// Texel reads and writes per format, and the converting copy between textures.
#include "Graphics/TexelAccess.h"
#include "GraphicsTestSupport.h"

#include <cstring>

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

class CopyTexturePixelsTest : public CRecordingDeviceTest {
protected:
    // A managed texture, every byte of every uncompressed level set to fill (new levels hold 0).
    ComPtr<IDirect3DTexture9> Texture(UINT size, UINT levels, D3DFORMAT format, BYTE fill)
    {
        ComPtr<IDirect3DTexture9> pTexture;
        EXPECT_EQ(m_pDevice->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED,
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
    // The level's first texel (its first 4 bytes for a compressed level).
    static DWORD FirstTexel(IDirect3DTexture9* pTexture, UINT level)
    {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(level, &desc);
        const UINT size = GetTexelSize(desc.Format) ? GetTexelSize(desc.Format) : 4;
        D3DLOCKED_RECT locked = {};
        DWORD texel = 0;
        if (SUCCEEDED(pTexture->LockRect(level, &locked, nullptr, 0))) {
            std::memcpy(&texel, locked.pBits, size);
            pTexture->UnlockRect(level);
        }
        return texel;
    }
};

TEST_F(CopyTexturePixelsTest, CopiesColourKeepsAlphaAndReportsMismatches)
{
    auto pSource = Texture(256, 9, D3DFMT_X8R8G8B8, 0xFF);
    auto pSame = Texture(256, 9, D3DFMT_A4R4G4B4, 0x00);
    EXPECT_TRUE(CopyTexturePixels(pSame.Get(), pSource.Get()));
    EXPECT_EQ(FirstTexel(pSame.Get(), 8) & 0xFFFF, 0x0FFFu);  // alpha stays 0

    auto pSmaller = Texture(128, 8, D3DFMT_A8R8G8B8, 0x00);
    EXPECT_FALSE(CopyTexturePixels(pSmaller.Get(), pSource.Get()));
    EXPECT_EQ(FirstTexel(pSmaller.Get(), 7), 0x00FFFFFFu);

    auto pCompressed = Texture(256, 9, D3DFMT_DXT5, 0x00);
    CLogMark mark;
    Recorder().ClearCalls();
    EXPECT_FALSE(CopyTexturePixels(pSame.Get(), pCompressed.Get()));
    EXPECT_NE(mark.Text().find("FAILED to read info from DXT texture!\n"), std::string::npos);
    // Into a compressed texture nothing changes, and matching counts and sizes still succeed.
    EXPECT_TRUE(CopyTexturePixels(pCompressed.Get(), pSource.Get()));
    EXPECT_EQ(FirstTexel(pCompressed.Get(), 0), 0u);
}

}  // namespace
