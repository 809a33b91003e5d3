/*
 * Picks Direct3D 9 texture formats by trying ordered preference lists on the device, and edits
 * image data at two stages: compressed DDS bytes before a texture exists, and locked texture
 * levels afterwards. Each chooser takes its list by whether the display is 16-bit, and the first
 * entry that passes the support check wins. The grey-to-alpha pass reads its channel layout from
 * the mask table, so a format needs an entry there before it can be converted. Nothing is kept
 * between calls: the caller owns the textures and the buffer.
 */
#include "Effects/TextureMapFormats.h"

#include "Platform/System/ComObject.h"
#include "Utils/Log.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>

namespace {

void LogCheckFailure(unsigned line)
{
    LogPrint(&g_Log, "Error in %s, line %u\n", std::filesystem::path(__FILE__).filename().c_str(),
             line);
}

D3DFORMAT DisplayFormat(IDirect3DDevice9* pDevice)
{
    D3DDISPLAYMODE mode = {};
    if (FAILED(pDevice->GetDisplayMode(0, &mode)))
        return D3DFMT_UNKNOWN;
    return mode.Format;
}

// The order of the list is the preference; each entry tried costs a query of the device.
D3DFORMAT FirstSupported(IDirect3DDevice9* pDevice, std::initializer_list<D3DFORMAT> formats)
{
    for (const D3DFORMAT format : formats)
        if (IsTextureFormatSupported(pDevice, format))
            return format;
    return D3DFMT_UNKNOWN;
}

// Only R5G6B5 counts; a display mode that cannot be read also takes the lists for deeper displays.
bool IsSixteenBitDisplay(IDirect3DDevice9* pDevice)
{
    return DisplayFormat(pDevice) == D3DFMT_R5G6B5;
}

// Offsets count from the start of the file, including the 4-byte "DDS " mark: 4 + 124 header bytes
// = 128.
constexpr size_t kDdsHeadSize = 128;
constexpr size_t kDdsHeightOffset = 12;
constexpr size_t kDdsWidthOffset = 16;
constexpr size_t kDdsMipCountOffset = 28;
constexpr size_t kDdsFourCcOffset = 84;

uint32_t ReadDword(const BYTE* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void WriteDword(BYTE* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

}  // namespace

// The Direct3D object and the display mode are asked of the device on every check, so a check
// never reads those of a device that has gone.
bool IsTextureFormatSupported(IDirect3DDevice9* pDevice, D3DFORMAT format)
{
    if (!pDevice)
        return false;
    // GetDirect3D adds a reference, which the ComPtr gives back on return.
    ComPtr<IDirect3D9> pDirect3D;
    if (FAILED(pDevice->GetDirect3D(pDirect3D.ReleaseAndGetAddressOf())) || !pDirect3D)
        return false;
    return SUCCEEDED(pDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, DisplayFormat(pDevice), 0,
                                                  D3DRTYPE_TEXTURE, format));
}

D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* pDevice)
{
    if (IsSixteenBitDisplay(pDevice))
        return FirstSupported(pDevice, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8});
    return FirstSupported(pDevice, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4});
}

// Unlike the alpha chooser, the 16-bit list has no 32-bit fallback, so it can end in
// D3DFMT_UNKNOWN where that one finds A8R8G8B8.
D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* pDevice)
{
    if (IsSixteenBitDisplay(pDevice))
        return FirstSupported(pDevice, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
    return FirstSupported(pDevice, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2});
}

D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* pDevice)
{
    if (IsSixteenBitDisplay(pDevice))
        return FirstSupported(pDevice,
                              {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
    return FirstSupported(
        pDevice, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
}

D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* pDevice)
{
    if (IsSixteenBitDisplay(pDevice))
        return FirstSupported(pDevice, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                        D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
    return FirstSupported(pDevice, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
}

// Each shift moves its mask down to bit 0: green of R5G6B5 is 0x7E0 >> 5 = 0x3F. X8R8G8B8 shares
// the A8R8G8B8 entry, so its unused top byte is treated as alpha.
FormatChannelMasks GetFormatChannelMasks(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0};
    default:
        return {};
    }
}

void MakeAlphaFromGrey(IDirect3DTexture9* pTexture, bool threshold)
{
    const DWORD levels = pTexture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(level, &desc);
        const FormatChannelMasks masks = GetFormatChannelMasks(desc.Format);
        if (masks.bitsPerPixel == 0) {
            LogCheckFailure(__LINE__);
            return;
        }
        D3DLOCKED_RECT locked = {};
        if (FAILED(pTexture->LockRect(level, &locked, nullptr, 0))) {
            LogCheckFailure(__LINE__);
            // One level that cannot be locked does not stop the levels after it.
            continue;
        }
        const DWORD alphaMax = masks.alphaMask >> masks.alphaShift;
        const auto greyToAlpha = [&](DWORD pixel) {
            const DWORD red = (pixel & masks.redMask) >> masks.redShift;
            const DWORD green = (pixel & masks.greenMask) >> masks.greenShift;
            const DWORD blue = (pixel & masks.blueMask) >> masks.blueShift;
            // In A8R8G8B8, 0x00306090 has 48, 96 and 144, mean 96, and becomes 0x60306090; with
            // the threshold it becomes 0xFF306090.
            DWORD grey = (red + green + blue) / 3;
            if (threshold)
                grey = grey < 5 ? 0 : alphaMax;
            return (pixel & ~masks.alphaMask) | ((grey << masks.alphaShift) & masks.alphaMask);
        };
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are stepped by the pitch, which may be larger than the width in bytes.
            BYTE* pRow = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                if (masks.bitsPerPixel == 32) {
                    auto* pPixel = reinterpret_cast<DWORD*>(pRow) + x;
                    *pPixel = greyToAlpha(*pPixel);
                } else if (masks.bitsPerPixel == 16) {
                    auto* pPixel = reinterpret_cast<WORD*>(pRow) + x;
                    *pPixel = static_cast<WORD>(greyToAlpha(*pPixel));
                }
            }
        }
        pTexture->UnlockRect(level);
    }
}

ImageBytes SkipDdsMipLevels(ImageBytes bytes, UINT levels, std::vector<BYTE>& buffer)
{
    // The size test comes first: it keeps the header reads in range and the later subtraction of
    // the header size from wrapping.
    if (!bytes.data || bytes.size < kDdsHeadSize || std::memcmp(bytes.data, "DDS ", 4) != 0 ||
        std::memcmp(bytes.data + kDdsFourCcOffset, "DXT", 3) != 0)
        return bytes;
    // DXT1 packs a 4 x 4 block into 8 bytes, half a byte per pixel; the other DXT formats use 16,
    // one byte per pixel.
    const bool dxt1 = bytes.data[kDdsFourCcOffset + 3] == '1';
    uint64_t height = ReadDword(bytes.data + kDdsHeightOffset);
    uint64_t width = ReadDword(bytes.data + kDdsWidthOffset);
    uint32_t mipCount = ReadDword(bytes.data + kDdsMipCountOffset);
    uint64_t skipped = 0;
    // The last level is never dropped. A 1024 x 1024 DXT5 image with 11 levels, asked to lose 2,
    // skips 1048576 + 262144 bytes and is left as 256 x 256 with 9 levels.
    for (UINT i = 0; i < levels && mipCount > 1; ++i) {
        skipped += dxt1 ? width * height / 2 : width * height;
        width /= 2;
        height /= 2;
        --mipCount;
    }
    // A header that claims more than the file holds goes on unchanged, for the loader to refuse.
    if (skipped > bytes.size - kDdsHeadSize || bytes.size - skipped <= kDdsHeadSize)
        return bytes;
    // The result points into this buffer, so the caller must keep it alive and unchanged while the
    // bytes are in use.
    buffer.assign(bytes.data, bytes.data + kDdsHeadSize);
    WriteDword(buffer.data() + kDdsHeightOffset, static_cast<uint32_t>(height));
    WriteDword(buffer.data() + kDdsWidthOffset, static_cast<uint32_t>(width));
    WriteDword(buffer.data() + kDdsMipCountOffset, mipCount);
    buffer.insert(buffer.end(), bytes.data + kDdsHeadSize + skipped, bytes.data + bytes.size);
    return {buffer.data(), static_cast<UINT>(buffer.size())};
}
