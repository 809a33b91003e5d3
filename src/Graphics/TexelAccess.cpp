#include "Graphics/TexelAccess.h"

#include "Platform/Direct3D/ComObject.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace {

struct Channel {
    unsigned Shift;
    unsigned Bits;  // 0: the format lacks the channel
};

// Channels in the order red, green, blue, alpha; for V8U8 and L6V5U5 red is U, green V and
// blue L.
struct TexelLayout {
    UINT Size;
    Channel Channels[4];
};

const TexelLayout* FindLayout(D3DFORMAT format)
{
    static constexpr TexelLayout k8888 = {4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}};
    // 24-bit texels: three bytes each, no alpha.
    static constexpr TexelLayout k888 = {3, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}};
    static constexpr TexelLayout k565 = {2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}};
    static constexpr TexelLayout k1555 = {2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}};
    static constexpr TexelLayout k4444 = {2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}};
    static constexpr TexelLayout k8332 = {2, {{5, 3}, {2, 3}, {0, 2}, {8, 8}}};
    static constexpr TexelLayout kV8U8 = {2, {{0, 8}, {8, 8}, {0, 0}, {0, 0}}};
    static constexpr TexelLayout kL6V5U5 = {2, {{0, 5}, {5, 5}, {10, 6}, {0, 0}}};
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return &k8888;
    case D3DFMT_R8G8B8:
        return &k888;
    case D3DFMT_R5G6B5:
        return &k565;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
        return &k1555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return &k4444;
    case D3DFMT_A8R3G3B2:
        return &k8332;
    case D3DFMT_V8U8:
        return &kV8U8;
    case D3DFMT_L6V5U5:
        return &kL6V5U5;
    default:
        return nullptr;
    }
}

DWORD LoadTexel(const BYTE* pTexel, UINT size)
{
    DWORD value = 0;
    std::memcpy(&value, pTexel, size);  // little-endian
    return value;
}

float MaxField(unsigned bits)
{
    return static_cast<float>((1u << bits) - 1);
}

bool IsCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

}  // namespace

UINT GetTexelSize(D3DFORMAT format)
{
    const TexelLayout* pLayout = FindLayout(format);
    return pLayout ? pLayout->Size : 0;
}

void ReadTexel(const void* pRow, D3DFORMAT format, UINT index, D3DXCOLOR* pColor)
{
    const TexelLayout* pLayout = FindLayout(format);
    if (!pLayout)
        return;
    const DWORD texel =
        LoadTexel(static_cast<const BYTE*>(pRow) + size_t{index} * pLayout->Size, pLayout->Size);
    float* channels[4] = {&pColor->r, &pColor->g, &pColor->b, &pColor->a};
    for (int i = 0; i < 4; ++i) {
        const Channel& channel = pLayout->Channels[i];
        if (channel.Bits == 0) {
            *channels[i] = 0.0f;
            continue;
        }
        const DWORD field = (texel >> channel.Shift) & ((1u << channel.Bits) - 1);
        *channels[i] = static_cast<float>(field) / MaxField(channel.Bits);
    }
}

void WriteTexel(void* pRow, D3DFORMAT format, UINT index, const D3DXCOLOR* pColor)
{
    const TexelLayout* pLayout = FindLayout(format);
    if (!pLayout)
        return;
    BYTE* pTexel = static_cast<BYTE*>(pRow) + size_t{index} * pLayout->Size;
    DWORD texel = LoadTexel(pTexel, pLayout->Size);
    const float values[3] = {pColor->r, pColor->g, pColor->b};
    for (int i = 0; i < 3; ++i) {
        const Channel& channel = pLayout->Channels[i];
        if (channel.Bits == 0)
            continue;
        const DWORD mask = (1u << channel.Bits) - 1;
        // Truncated toward zero; out-of-range values wrap into the field's low bits.
        const float scaled = values[i] * MaxField(channel.Bits);
        const auto field = static_cast<DWORD>(
            static_cast<int64_t>(std::clamp(scaled, -2147483648.0f, 2147483520.0f)));
        texel = (texel & ~(mask << channel.Shift)) | ((field & mask) << channel.Shift);
    }
    std::memcpy(pTexel, &texel, pLayout->Size);
}

bool CopySurfacePixels(IDirect3DSurface9* pDestination, IDirect3DSurface9* pSource)
{
    D3DSURFACE_DESC destinationDesc = {};
    D3DSURFACE_DESC sourceDesc = {};
    pDestination->GetDesc(&destinationDesc);
    pSource->GetDesc(&sourceDesc);
    const UINT rows = std::min(destinationDesc.Height, sourceDesc.Height);
    const UINT columns = std::min(destinationDesc.Width, sourceDesc.Width);

    D3DLOCKED_RECT destination = {};
    if (FAILED(pDestination->LockRect(&destination, nullptr, 0))) {
        LogPrint(&g_Log, "FAILED to lock destination texture!\n");
        return false;
    }
    D3DLOCKED_RECT source = {};
    if (FAILED(pSource->LockRect(&source, nullptr, 0))) {
        LogPrint(&g_Log, "FAILED to lock source texture!\n");
        pDestination->UnlockRect();
        return false;
    }
    // A source format without a layout leaves the colour as it is: start from black.
    D3DXCOLOR color(0.0f, 0.0f, 0.0f, 0.0f);
    for (UINT y = 0; y < rows; ++y) {
        const BYTE* pSourceRow =
            static_cast<const BYTE*>(source.pBits) + ptrdiff_t{source.Pitch} * y;
        BYTE* pDestinationRow =
            static_cast<BYTE*>(destination.pBits) + ptrdiff_t{destination.Pitch} * y;
        for (UINT x = 0; x < columns; ++x) {
            ReadTexel(pSourceRow, sourceDesc.Format, x, &color);
            WriteTexel(pDestinationRow, destinationDesc.Format, x, &color);
        }
    }
    pSource->UnlockRect();
    pDestination->UnlockRect();
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

bool CopyTexturePixels(IDirect3DTexture9* pDestination, IDirect3DTexture9* pSource)
{
    D3DSURFACE_DESC sourceTop = {};
    pSource->GetLevelDesc(0, &sourceTop);
    if (IsCompressed(sourceTop.Format)) {
        LogPrint(&g_Log, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD destinationLevels = pDestination->GetLevelCount();
    const DWORD sourceLevels = pSource->GetLevelCount();
    bool result = destinationLevels == sourceLevels;
    for (DWORD level = 0; level < std::min(destinationLevels, sourceLevels); ++level) {
        ComPtr<IDirect3DSurface9> pDestinationLevel;
        ComPtr<IDirect3DSurface9> pSourceLevel;
        if (FAILED(
                pDestination->GetSurfaceLevel(level, pDestinationLevel.ReleaseAndGetAddressOf())) ||
            FAILED(pSource->GetSurfaceLevel(level, pSourceLevel.ReleaseAndGetAddressOf()))) {
            result = false;
            continue;
        }
        result = CopySurfacePixels(pDestinationLevel.Get(), pSourceLevel.Get()) && result;
    }
    return result;
}
