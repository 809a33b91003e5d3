// FontAtlas: the bitmap font of all running text, read from the binary "fnt0" font image: a
// 32-byte header (line height, texture size, embedded texture bytes, glyph and kerning counts),
// 32-byte glyph records, 8-byte kerning records, then the embedded texture file. Every count
// and size is checked against the bytes present before anything is read; a font that fails
// any check, or whose texture does not decode, is rejected with one log line and leaves the
// atlas as it was. Glyphs are indexed by the unsigned code-page byte of their character.
// Does not: draw (CachedText lays out and draws with it), or release the texture memory count.
#pragma once

#include "Platform/Direct3D/ComObject.h"
#include "Platform/Direct3D/D3D9.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct FontAtlasGlyph {
    std::map<char, int> Kerning;  // amount in pixels, by the following character
    bool bDefined = false;
    // Texture coordinates of the top-left, top-right, bottom-right and bottom-left corners.
    std::vector<std::pair<float, float>> Corners;
    float Width = 0, Height = 0;
    float TexWidth = 0, TexHeight = 0;  // in texture units
    float XOffset = 0, YOffset = 0, Advance = 0;
};

struct FontKerningRecord {
    WORD First;  // UTF-16 code units
    WORD Second;
    int32_t Amount;
};

// A parsed font image; TextureData points into the parsed bytes.
struct FontImage {
    UINT LineHeight = 0;
    std::vector<FontAtlasGlyph> Glyphs;  // 256 entries
    std::vector<FontKerningRecord> KerningRecords;
    const BYTE* pTextureData = nullptr;
    UINT TextureSize = 0;
};

// Parses a "fnt0" image; false (with a log line for a damaged image) when it is not one.
bool ParseFontImage(const void* pData, size_t size, FontImage* pImage);

class FontAtlas {
public:
    FontAtlas() = default;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // True when the image parsed and its texture was created on the render-state manager's
    // device (counted as loaded texture memory).
    bool LoadFromMemory(const void* pData, size_t size);
    bool LoadFromFile(const char* pPath);
    // An embedded resource of the program, by name without regard to case.
    bool LoadFromResource(const std::string& name);
    // The file of that name in the current folder, else (missing or unreadable) the embedded
    // resource, so that the program's own fonts serve from any folder.
    bool LoadFromFileOrResource(const std::string& name);

    const FontAtlasGlyph* GetGlyph(unsigned char c) const;
    IDirect3DTexture9* GetTexture() const { return m_pTexture.Get(); }
    UINT GetLineHeight() const { return m_LineHeight; }
    const std::vector<FontKerningRecord>& GetKerningRecords() const { return m_KerningRecords; }

private:
    ComPtr<IDirect3DTexture9> m_pTexture;
    std::vector<FontAtlasGlyph> m_Glyphs;
    std::vector<FontKerningRecord> m_KerningRecords;
    UINT m_LineHeight = 0;
};
