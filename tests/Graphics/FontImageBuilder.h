// Builds "fnt0" font images for the font tests and the fuzz seeds: glyph and kerning records and
// an embedded 2 × 2 32-bit TGA.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestGlyph {
    uint16_t Character;
    int32_t XOffset, YOffset, X, Y, Width, Height, Advance;
};

struct TestKerning {
    uint16_t First, Second;
    int32_t Amount;
};

inline std::string SmallTga()
{
    std::string tga(18, '\0');
    tga[2] = 2;    // uncompressed true colour
    tga[12] = 2;   // width
    tga[14] = 2;   // height
    tga[16] = 32;  // bits per texel
    tga[17] = 0x20;
    return tga + std::string(16, '\xFF');
}

inline std::string BuildFontImage(const std::vector<TestGlyph>& glyphs,
                                  const std::vector<TestKerning>& kerning, char version = '0',
                                  const std::string& texture = SmallTga())
{
    std::string image = "fnt0";
    const auto put = [&image](auto value) {
        char bytes[sizeof(value)];
        std::memcpy(bytes, &value, sizeof(value));
        image.append(bytes, sizeof(value));
    };
    image += version;
    image += "\xCC\xCC\xCC";
    put(uint32_t{43});
    put(int32_t{512});
    put(int32_t{256});
    put(static_cast<uint32_t>(texture.size()));
    put(static_cast<uint32_t>(glyphs.size()));
    put(static_cast<uint32_t>(kerning.size()));
    for (const TestGlyph& g : glyphs) {
        if (version == '1') {
            put(g.Character);
            put(uint16_t{0});
        } else {
            put(static_cast<uint32_t>(0xCCCCCC00u | (g.Character & 0xFF)));
        }
        for (int32_t field : {g.XOffset, g.YOffset, g.X, g.Y, g.Width, g.Height, g.Advance})
            put(field);
    }
    for (const TestKerning& k : kerning) {
        put(k.First);
        put(k.Second);
        put(k.Amount);
    }
    return image + texture;
}
