#include "Graphics/FontAtlas.h"

#include "Graphics/RenderStateManager.h"
#include "Platform/System/CodePage.h"
#include "Platform/System/Resources.h"
#include "Utils/Log.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kGlyphRecordSize = 32;
constexpr size_t kKerningRecordSize = 8;
constexpr size_t kGlyphCount = 256;

template <class T>
T ReadAt(const BYTE* pBytes, size_t offset)
{
    T value;
    std::memcpy(&value, pBytes + offset, sizeof(T));
    return value;
}

// One UTF-16 unit as a byte of the ANSI code page ('?' when it has none).
unsigned char ToAnsi(WORD unit)
{
    const wchar_t wide[1] = {static_cast<wchar_t>(unit)};
    const std::string narrow = Platform::WideToCodePage(std::wstring_view(wide, 1), CP_ACP);
    return narrow.size() == 1 ? static_cast<unsigned char>(narrow[0]) : '?';
}

}  // namespace

bool ParseFontImage(const void* pData, size_t size, FontImage* pImage)
{
    const auto* pBytes = static_cast<const BYTE*>(pData);
    if (!pBytes || size < kHeaderSize || std::memcmp(pBytes, "fnt0", 4) != 0)
        return false;
    const BYTE versionDigit = pBytes[4];
    const bool bUtf16Characters = versionDigit == '1';
    const auto textureWidth = ReadAt<int32_t>(pBytes, 12);
    const auto textureHeight = ReadAt<int32_t>(pBytes, 16);
    const auto textureSize = ReadAt<uint32_t>(pBytes, 20);
    const auto glyphCount = ReadAt<uint32_t>(pBytes, 24);
    const auto kerningCount = ReadAt<uint32_t>(pBytes, 28);
    const uint64_t needed = kHeaderSize + uint64_t{glyphCount} * kGlyphRecordSize +
                            uint64_t{kerningCount} * kKerningRecordSize + textureSize;
    if (needed > size) {
        LogPrint(&g_Log,
                 "Font image damaged: %u glyphs, %u kerning pairs and a %u-byte texture need "
                 "%llu bytes, the image has %zu\n",
                 glyphCount, kerningCount, textureSize, static_cast<unsigned long long>(needed),
                 size);
        return false;
    }
    if (textureWidth <= 0 || textureHeight <= 0) {
        LogPrint(&g_Log, "Font image damaged: texture size %d x %d\n", textureWidth, textureHeight);
        return false;
    }

    pImage->LineHeight = ReadAt<uint32_t>(pBytes, 8);
    pImage->Glyphs.assign(kGlyphCount, FontAtlasGlyph{});
    const auto width = static_cast<float>(textureWidth);
    const auto height = static_cast<float>(textureHeight);
    for (size_t i = 0; i < glyphCount; ++i) {
        const BYTE* pRecord = pBytes + kHeaderSize + i * kGlyphRecordSize;
        const unsigned char code = bUtf16Characters ? ToAnsi(ReadAt<WORD>(pRecord, 0)) : pRecord[0];
        FontAtlasGlyph& glyph = pImage->Glyphs[code];
        const auto field = [pRecord](size_t offset) {
            return static_cast<float>(ReadAt<int32_t>(pRecord, offset));
        };
        const float u = field(12) / width;
        const float v = field(16) / height;
        glyph.Width = field(20);
        glyph.Height = field(24);
        glyph.TexWidth = glyph.Width / width;
        glyph.TexHeight = glyph.Height / height;
        // A repeated code appends corners; the first four are the ones drawn.
        glyph.Corners.insert(glyph.Corners.end(), {{u, v},
                                                   {u + glyph.TexWidth, v},
                                                   {u + glyph.TexWidth, v + glyph.TexHeight},
                                                   {u, v + glyph.TexHeight}});
        glyph.XOffset = field(4);
        glyph.YOffset = field(8);
        glyph.Advance = field(28);
        glyph.bDefined = true;
    }

    const BYTE* pKerning = pBytes + kHeaderSize + size_t{glyphCount} * kGlyphRecordSize;
    pImage->KerningRecords.resize(kerningCount);
    for (size_t i = 0; i < kerningCount; ++i) {
        const BYTE* pRecord = pKerning + i * kKerningRecordSize;
        FontKerningRecord& record = pImage->KerningRecords[i];
        record = {ReadAt<WORD>(pRecord, 0), ReadAt<WORD>(pRecord, 2), ReadAt<int32_t>(pRecord, 4)};
        pImage->Glyphs[ToAnsi(record.First)].Kerning[static_cast<char>(ToAnsi(record.Second))] =
            record.Amount;
    }
    pImage->pTextureData = pKerning + size_t{kerningCount} * kKerningRecordSize;
    pImage->TextureSize = textureSize;
    return true;
}

bool FontAtlas::LoadFromMemory(const void* pData, size_t size)
{
    FontImage image;
    if (!ParseFontImage(pData, size, &image))
        return false;
    RenderStateManager* pManager = GetRenderStateManager();
    ComPtr<IDirect3DTexture9> pTexture;
    const HRESULT hr = pManager->CreateTextureFromFileInMemoryEx(
        image.pTextureData, image.TextureSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, nullptr,
        pTexture.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !pTexture) {
        LogPrint(&g_Log, "Font image damaged: its texture does not decode (%s)\n",
                 DXGetErrorString(hr));
        return false;
    }
    m_pTexture = pTexture;
    m_Glyphs = std::move(image.Glyphs);
    m_KerningRecords = std::move(image.KerningRecords);
    m_LineHeight = image.LineHeight;
    return true;
}

bool FontAtlas::LoadFromFile(const char* pPath)
{
    std::ifstream file(pPath, std::ios::binary);
    if (!file)
        return false;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool FontAtlas::LoadFromResource(const std::string& name)
{
    const Platform::Resource* pResource = Platform::FindResource(name.c_str());
    if (!pResource)
        return false;
    return LoadFromMemory(pResource->pData, pResource->size);
}

bool FontAtlas::LoadFromFileOrResource(const std::string& name)
{
    return LoadFromFile(name.c_str()) || LoadFromResource(name);
}

const FontAtlasGlyph* FontAtlas::GetGlyph(unsigned char c) const
{
    // Before a load there is no table: every character reads as undefined.
    static const FontAtlasGlyph s_Undefined;
    return c < m_Glyphs.size() ? &m_Glyphs[c] : &s_Undefined;
}
