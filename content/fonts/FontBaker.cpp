// Bakes a bitmap font in the binary "fnt0" form from a TrueType font with FreeType: the glyphs
// of one 8-bit code page (codes 32 to 255 that the code page and the font both have) packed into
// a square 32-bit TGA texture (white, coverage in alpha, origin at the top left) embedded in the
// file, with the font's kerning pairs.
//
// Usage: font_baker <font.ttf> <code page> <pixel size> <texture size> <output.fnt>
//
// Glyph characters are stored as code-page bytes (version "0"). Kerning characters are UTF-16
// units that the reader turns into bytes through the ANSI code page (1252), so each pair is
// written as the code-1252 character of its bytes: the reader then lands on the right glyphs
// whatever the font's own code page. Cyrillic letters that look like Latin ones borrow the
// Latin letters' pairs, since the font's kerning table covers Latin only.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Glyph {
    unsigned Code;
    FT_UInt Index;
    FT_UInt KerningIndex;  // the glyph whose kerning pairs this one uses
    int32_t XOffset, YOffset, X, Y, Width, Height, Advance;
};

// The Unicode character of a code-page byte, or 0 when the code page has none.
uint32_t DecodeByte(const char* codePage, unsigned char byte)
{
    iconv_t converter = iconv_open("UTF-32LE", codePage);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return 0;
    char in[1] = {static_cast<char>(byte)};
    uint32_t out = 0;
    char* pIn = in;
    char* pOut = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = sizeof(out);
    const size_t result = iconv(converter, &pIn, &inLeft, &pOut, &outLeft);
    iconv_close(converter);
    return result == static_cast<size_t>(-1) ? 0 : out;
}

// The Latin letter a Cyrillic letter looks like, or the character itself.
uint32_t KerningLookAlike(uint32_t character)
{
    static const std::pair<uint32_t, char> kLookAlikes[] = {
        {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'},
        {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'},
        {0x0423, 'Y'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'},
        {0x0440, 'p'}, {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'}};
    for (const auto& [cyrillic, latin] : kLookAlikes) {
        if (cyrillic == character)
            return static_cast<unsigned char>(latin);
    }
    return character;
}

template <class T>
void Put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

int Fail(const char* message, const char* detail)
{
    std::fprintf(stderr, "font_baker: %s %s\n", message, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return Fail("usage:", "<font.ttf> <code page> <pixel size> <texture size> <output.fnt>");
    const std::string codePage = std::string("CP") + argv[2];
    const int pixelSize = std::atoi(argv[3]);
    const int textureSize = std::atoi(argv[4]);
    if (pixelSize <= 0 || textureSize <= 0)
        return Fail("bad pixel or texture size", argv[3]);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face))
        return Fail("cannot open", argv[1]);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const auto lineHeight = static_cast<uint32_t>(face->size->metrics.height >> 6);

    std::vector<uint8_t> alpha(static_cast<size_t>(textureSize) * textureSize, 0);
    std::vector<Glyph> glyphs;
    int penX = 1, penY = 1, rowHeight = 0;
    for (unsigned code = 32; code < 256; ++code) {
        const uint32_t character = DecodeByte(codePage.c_str(), static_cast<unsigned char>(code));
        const FT_UInt index = character ? FT_Get_Char_Index(face, character) : 0;
        if (!index || FT_Load_Glyph(face, index, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const int width = static_cast<int>(slot->bitmap.width);
        const int height = static_cast<int>(slot->bitmap.rows);
        if (penX + width + 1 > textureSize) {
            penX = 1;
            penY += rowHeight + 2;
            rowHeight = 0;
        }
        if (penY + height + 1 > textureSize)
            return Fail("texture too small for", argv[5]);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                alpha[static_cast<size_t>(penY + y) * textureSize + penX + x] =
                    slot->bitmap.buffer[y * slot->bitmap.pitch + x];
        }
        const FT_UInt kerningIndex = FT_Get_Char_Index(face, KerningLookAlike(character));
        glyphs.push_back({code, index, kerningIndex ? kerningIndex : index, slot->bitmap_left,
                          ascender - slot->bitmap_top, penX, penY, width, height,
                          static_cast<int32_t>(std::lround(slot->advance.x / 64.0))});
        penX += width + 2;
        rowHeight = std::max(rowHeight, height);
    }

    struct Pair {
        uint16_t First, Second;
        int32_t Amount;
    };
    std::vector<Pair> kerning;
    if (FT_HAS_KERNING(face)) {
        for (const Glyph& left : glyphs) {
            for (const Glyph& right : glyphs) {
                FT_Vector delta = {};
                if (FT_Get_Kerning(face, left.KerningIndex, right.KerningIndex, FT_KERNING_DEFAULT,
                                   &delta))
                    continue;
                const auto amount = static_cast<int32_t>(std::lround(delta.x / 64.0));
                const uint32_t first = DecodeByte("CP1252", static_cast<unsigned char>(left.Code));
                const uint32_t second =
                    DecodeByte("CP1252", static_cast<unsigned char>(right.Code));
                if (amount != 0 && first && second && first < 0x10000 && second < 0x10000)
                    kerning.push_back(
                        {static_cast<uint16_t>(first), static_cast<uint16_t>(second), amount});
            }
        }
    }

    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(textureSize & 0xFF);
    tga[13] = static_cast<char>(textureSize >> 8);
    tga[14] = tga[12];
    tga[15] = tga[13];
    tga[16] = 32;
    tga[17] = 0x28;  // 8 alpha bits, origin at the top left
    for (const uint8_t a : alpha) {
        const char texel[4] = {'\xFF', '\xFF', '\xFF', static_cast<char>(a)};
        tga.append(texel, 4);
    }

    std::string out = "fnt0";
    out += '0';
    out.append(3, '\0');
    Put(out, lineHeight);
    Put(out, int32_t{textureSize});
    Put(out, int32_t{textureSize});
    Put(out, static_cast<uint32_t>(tga.size()));
    Put(out, static_cast<uint32_t>(glyphs.size()));
    Put(out, static_cast<uint32_t>(kerning.size()));
    for (const Glyph& g : glyphs) {
        Put(out, static_cast<uint32_t>(g.Code));
        for (const int32_t field : {g.XOffset, g.YOffset, g.X, g.Y, g.Width, g.Height, g.Advance})
            Put(out, field);
    }
    for (const Pair& pair : kerning) {
        Put(out, pair.First);
        Put(out, pair.Second);
        Put(out, pair.Amount);
    }
    out += tga;
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::ofstream file(argv[5], std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file)
        return Fail("cannot write", argv[5]);
    std::printf("%s: %zu glyphs, %zu kerning pairs, line height %u\n", argv[5], glyphs.size(),
                kerning.size(), lineHeight);
    return 0;
}
