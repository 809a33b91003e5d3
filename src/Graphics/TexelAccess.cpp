#include "Graphics/TexelAccess.h"

#include "Platform/System/ComObject.h"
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

namespace {

void LoadColor(const void* pRow, const TexelLayout& layout, UINT index, D3DXCOLOR* pColor)
{
    const DWORD texel =
        LoadTexel(static_cast<const BYTE*>(pRow) + size_t{index} * layout.Size, layout.Size);
    float* channels[4] = {&pColor->r, &pColor->g, &pColor->b, &pColor->a};
    for (int i = 0; i < 4; ++i) {
        const Channel& channel = layout.Channels[i];
        if (channel.Bits == 0) {
            *channels[i] = 0.0f;
            continue;
        }
        const DWORD field = (texel >> channel.Shift) & ((1u << channel.Bits) - 1);
        *channels[i] = static_cast<float>(field) / MaxField(channel.Bits);
    }
}

}  // namespace

void ReadTexel(const void* pRow, D3DFORMAT format, UINT index, D3DXCOLOR* pColor)
{
    if (const TexelLayout* pLayout = FindLayout(format))
        LoadColor(pRow, *pLayout, index, pColor);
}

namespace {

// Stores the low bits of trunc(value × (2^bits - 1)) in the channel's field of the texel.
DWORD WriteChannel(DWORD texel, const Channel& channel, float value)
{
    if (channel.Bits == 0)
        return texel;
    const DWORD mask = (1u << channel.Bits) - 1;
    // Truncated toward zero; out-of-range values wrap into the field's low bits.
    const float scaled = value * MaxField(channel.Bits);
    const auto field =
        static_cast<DWORD>(static_cast<int64_t>(std::clamp(scaled, -2147483648.0f, 2147483520.0f)));
    return (texel & ~(mask << channel.Shift)) | ((field & mask) << channel.Shift);
}

// Writes red, green and blue, and alpha when pAlpha is given.
void StoreTexel(void* pRow, const TexelLayout& layout, UINT index, const D3DXCOLOR& color,
                const float* pAlpha)
{
    BYTE* pTexel = static_cast<BYTE*>(pRow) + size_t{index} * layout.Size;
    DWORD texel = LoadTexel(pTexel, layout.Size);
    const float values[3] = {color.r, color.g, color.b};
    for (int i = 0; i < 3; ++i)
        texel = WriteChannel(texel, layout.Channels[i], values[i]);
    if (pAlpha)
        texel = WriteChannel(texel, layout.Channels[3], *pAlpha);
    std::memcpy(pTexel, &texel, layout.Size);
}

// The alpha the writers derive from a colour: a third of the channel sum, in single precision.
float Intensity(float r, float g, float b)
{
    return (r + g + b) * 0.33333334f;
}

}  // namespace

void WriteTexel(void* pRow, D3DFORMAT format, UINT index, const D3DXCOLOR* pColor)
{
    if (const TexelLayout* pLayout = FindLayout(format))
        StoreTexel(pRow, *pLayout, index, *pColor, nullptr);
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

namespace {

// Calls write(row, x, y) for every texel of the locked rectangle.
template <class Write>
void ForEachTexel(const D3DLOCKED_RECT& locked, UINT width, UINT height, Write write)
{
    for (UINT y = 0; y < height; ++y) {
        BYTE* pRow = static_cast<BYTE*>(locked.pBits) + ptrdiff_t{locked.Pitch} * y;
        for (UINT x = 0; x < width; ++x)
            write(pRow, x, y);
    }
}

// Locks the surface whole and calls write(row, layout, x, y) for every texel; a format without
// a layout is left alone (S_OK), a failed lock is returned before anything is written.
template <class Write>
HRESULT WriteSurface(IDirect3DSurface9* pSurface, Write write)
{
    D3DSURFACE_DESC desc = {};
    pSurface->GetDesc(&desc);
    const TexelLayout* pLayout = FindLayout(desc.Format);
    if (!pLayout)
        return S_OK;
    D3DLOCKED_RECT locked = {};
    if (const HRESULT hr = pSurface->LockRect(&locked, nullptr, 0); FAILED(hr))
        return hr;
    ForEachTexel(locked, desc.Width, desc.Height,
                 [&](BYTE* pRow, UINT x, UINT y) { write(pRow, *pLayout, x, y); });
    pSurface->UnlockRect();
    return S_OK;
}

// Every level of the texture, in the format of its top level: write(row, layout, level, x, y).
// A level that cannot be locked is skipped.
template <class Write>
void WriteTexture(IDirect3DTexture9* pTexture, Write write)
{
    D3DSURFACE_DESC top = {};
    pTexture->GetLevelDesc(0, &top);
    const TexelLayout* pLayout = FindLayout(top.Format);
    if (!pLayout)
        return;
    for (UINT level = 0; level < pTexture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc = {};
        pTexture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked = {};
        if (FAILED(pTexture->LockRect(level, &locked, nullptr, 0)))
            continue;
        ForEachTexel(locked, desc.Width, desc.Height,
                     [&](BYTE* pRow, UINT x, UINT y) { write(pRow, *pLayout, level, x, y); });
        pTexture->UnlockRect(level);
    }
}

// Stores the colour with its intensity as alpha.
void StoreWithIntensity(BYTE* pRow, const TexelLayout& layout, UINT x, const TexelRgb& rgb)
{
    const float alpha = Intensity(rgb[0], rgb[1], rgb[2]);
    StoreTexel(pRow, layout, x, D3DXCOLOR(rgb[0], rgb[1], rgb[2], 0.0f), &alpha);
}

// Whether the colours cover a width × height surface, indexed [x][y].
bool CoversSurface(const TexelColumns& colors, UINT width, UINT height)
{
    if (colors.size() < width)
        return false;
    for (UINT x = 0; x < width; ++x) {
        if (colors[x].size() < height)
            return false;
    }
    return true;
}

void SetAlphaFromIntensity(BYTE* pRow, const TexelLayout& layout, UINT x)
{
    if (layout.Channels[3].Bits == 0)
        return;
    D3DXCOLOR color;
    LoadColor(pRow, layout, x, &color);
    const float alpha = Intensity(color.r, color.g, color.b);
    BYTE* pTexel = pRow + size_t{x} * layout.Size;
    const DWORD texel = WriteChannel(LoadTexel(pTexel, layout.Size), layout.Channels[3], alpha);
    std::memcpy(pTexel, &texel, layout.Size);
}

}  // namespace

void FillTextureFromCallback(IDirect3DTexture9* pTexture, const TexelCallback& callback)
{
    WriteTexture(pTexture, [&](BYTE* pRow, const TexelLayout& layout, UINT level, UINT x, UINT y) {
        TexelRgb rgb = {};
        callback(rgb, level, x, y);
        StoreWithIntensity(pRow, layout, x, rgb);
    });
}

void FillTextureFromArray(IDirect3DTexture9* pTexture, const TexelColumns& colors)
{
    D3DSURFACE_DESC top = {};
    pTexture->GetLevelDesc(0, &top);
    // Every level reads the same array, so the top level's size bounds them all.
    if (!CoversSurface(colors, top.Width, top.Height)) {
        LogPrint(&g_Log, "FillTextureFromArray: the colours do not cover %ux%u texels\n", top.Width,
                 top.Height);
        return;
    }
    WriteTexture(pTexture, [&](BYTE* pRow, const TexelLayout& layout, UINT, UINT x, UINT y) {
        StoreWithIntensity(pRow, layout, x, colors[x][y]);
    });
}

HRESULT FillSurfaceFromArray(IDirect3DSurface9* pSurface, const TexelColumns& colors)
{
    D3DSURFACE_DESC desc = {};
    pSurface->GetDesc(&desc);
    if (!CoversSurface(colors, desc.Width, desc.Height)) {
        LogPrint(&g_Log, "FillSurfaceFromArray: the colours do not cover %ux%u texels\n",
                 desc.Width, desc.Height);
        return E_INVALIDARG;
    }
    return WriteSurface(pSurface, [&](BYTE* pRow, const TexelLayout& layout, UINT x, UINT y) {
        StoreWithIntensity(pRow, layout, x, colors[x][y]);
    });
}

HRESULT FillSurfaceWithColour(IDirect3DSurface9* pSurface, const D3DXCOLOR& color)
{
    return WriteSurface(pSurface, [&](BYTE* pRow, const TexelLayout& layout, UINT x, UINT) {
        StoreTexel(pRow, layout, x, color, &color.a);
    });
}

void SetSurfaceAlphaFromIntensity(IDirect3DSurface9* pSurface)
{
    WriteSurface(pSurface, [](BYTE* pRow, const TexelLayout& layout, UINT x, UINT) {
        SetAlphaFromIntensity(pRow, layout, x);
    });
}

void SetTextureAlphaFromIntensity(IDirect3DTexture9* pTexture)
{
    WriteTexture(pTexture, [](BYTE* pRow, const TexelLayout& layout, UINT, UINT x, UINT) {
        SetAlphaFromIntensity(pRow, layout, x);
    });
}
