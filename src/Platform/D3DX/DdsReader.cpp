/*
 * Recognises DDS data by its magic and turns it into a DdsImage whose surfaces point into the
 * caller's buffer. ReadDds checks the header fields first, finds the pixel format from either the
 * FourCC or the channel masks, and only then fills the image and walks the pixel data, face by
 * face and level by level. No pixels are copied, so the buffer must outlive the use of those
 * surfaces.
 */
#include "Platform/D3DX/DdsReader.h"

#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/System/LogSink.h"

#include <cstring>

namespace D3DXImage {

namespace {

constexpr size_t kHeaderBytes = 128;  // magic and the 124-byte header
constexpr DWORD kFlagMipMapCount = 0x20000;
constexpr DWORD kPixelAlphaPixels = 0x1;
constexpr DWORD kPixelAlpha = 0x2;
constexpr DWORD kPixelFourCC = 0x4;
constexpr DWORD kPixelRgb = 0x40;
constexpr DWORD kPixelLuminance = 0x20000;
constexpr DWORD kCaps2CubeMap = 0x200;
constexpr DWORD kCaps2AllFaces = 0xFC00;
constexpr DWORD kCaps2Volume = 0x200000;
// Larger than any texture a device of ours accepts; keeps every size product far from overflow.
constexpr UINT kMaxDimension = 16384;

// Copies byte by byte because the buffer may have any alignment. It does no bounds check: ReadDds
// first makes sure that the whole header is there.
DWORD ReadDword(const BYTE* p, size_t offset)
{
    DWORD value;
    std::memcpy(&value, p + offset, sizeof value);
    return value;
}

struct PixelFormat {
    DWORD Flags, FourCC, BitCount, R, G, B, A;
};

D3DFORMAT FormatFromMasks(const PixelFormat& pf)
{
    struct Layout {
        D3DFORMAT Format;
        DWORD Bits, R, G, B, A;
    };
    static constexpr Layout kLayouts[] = {
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0},
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
        {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00},
        {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0},
        {D3DFMT_L8, 8, 0xFF, 0, 0, 0},
        {D3DFMT_A8L8, 16, 0xFF, 0, 0, 0xFF00},
        {D3DFMT_A4L4, 8, 0xF, 0, 0, 0xF0},
        {D3DFMT_L16, 16, 0xFFFF, 0, 0, 0},
        {D3DFMT_A8, 8, 0, 0, 0, 0xFF},
    };
    // A stored alpha mask counts only if a flag announces it: 16 bits with red 0x7C00 and mask
    // 0x8000 but no alpha flag gives X1R5G5B5, not A1R5G5B5.
    const DWORD alpha = (pf.Flags & (kPixelAlphaPixels | kPixelAlpha)) ? pf.A : 0;
    const bool colour = pf.Flags & (kPixelRgb | kPixelLuminance);
    for (const Layout& layout : kLayouts) {
        // With neither a colour nor a luminance flag the colour masks are ignored, and only the
        // row with no red mask, A8, can match.
        if (layout.Bits == pf.BitCount && layout.A == alpha &&
            (colour ? layout.R == pf.R && layout.G == pf.G && layout.B == pf.B : layout.R == 0))
            return layout.Format;
    }
    return D3DFMT_UNKNOWN;
}

D3DFORMAT FormatFromFourCC(DWORD fourCC)
{
    switch (fourCC) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return static_cast<D3DFORMAT>(fourCC);
    default:
        break;
    }
    // Formats without masks (floating point, 16-bit channels) are stored by their number.
    const auto format = static_cast<D3DFORMAT>(fourCC);
    // The limit of 256 keeps out character codes; a number such as 113 (A16B16G16R16F) passes only
    // if the platform has a layout for it.
    return fourCC < 256 && Platform::GetFormatLayout(format, nullptr) ? format : D3DFMT_UNKNOWN;
}

bool Fail(const char* reason)
{
    Platform::LogLine("DDS file rejected: %s\n", reason);
    return false;
}

}  // namespace

bool IsDdsFile(const void* pData, size_t size)
{
    return pData && size >= 4 && std::memcmp(pData, "DDS ", 4) == 0;
}

// A header failure leaves the image untouched, but truncated pixel data leaves it partly filled,
// so use it only on true. Bytes after the last surface are ignored.
bool ReadDds(const void* pData, size_t size, DdsImage* pImage)
{
    if (!IsDdsFile(pData, size))
        return Fail("no DDS magic");
    if (size < kHeaderBytes)
        return Fail("the header is truncated");
    const auto* p = static_cast<const BYTE*>(pData);
    // Offsets count from the magic; these two fields are the sizes of the header and of the pixel
    // format block inside it.
    if (ReadDword(p, 4) != 124 || ReadDword(p, 76) != 32)
        return Fail("unknown header size");
    const DWORD flags = ReadDword(p, 8);
    const DWORD height = ReadDword(p, 12);
    const DWORD width = ReadDword(p, 16);
    const DWORD mipCount = ReadDword(p, 28);
    const PixelFormat pf = {ReadDword(p, 80), ReadDword(p, 84),  ReadDword(p, 88), ReadDword(p, 92),
                            ReadDword(p, 96), ReadDword(p, 100), ReadDword(p, 104)};
    const DWORD caps2 = ReadDword(p, 112);

    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
        return Fail("the size is zero or too large");
    if (caps2 & kCaps2Volume)
        return Fail("volume textures are not supported");
    if ((pf.Flags & kPixelFourCC) && pf.FourCC == MAKEFOURCC('D', 'X', '1', '0'))
        return Fail("the DX10 header is not supported");
    const D3DFORMAT format =
        (pf.Flags & kPixelFourCC) ? FormatFromFourCC(pf.FourCC) : FormatFromMasks(pf);
    if (format == D3DFMT_UNKNOWN)
        return Fail("unknown pixel format");

    const UINT fullChain = Platform::FullChainLevels(width, height);
    const UINT levels = (flags & kFlagMipMapCount) && mipCount > 0 ? mipCount : 1;
    // This also bounds the shifts below: 16384 allows 15 levels, so the largest shift is 14.
    if (levels > fullChain)
        return Fail("more mip levels than the size allows");
    UINT faces = 1;
    if (caps2 & kCaps2CubeMap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
            return Fail("partial cube maps are not supported");
        if (width != height)
            return Fail("a cube map must be square");
        faces = 6;
    }

    pImage->Format = format;
    pImage->Width = width;
    pImage->Height = height;
    pImage->Levels = levels;
    pImage->Faces = faces;
    pImage->Surfaces.clear();
    size_t offset = kHeaderBytes;
    // Surfaces end up at index face * levels + level, the order in which the file stores them.
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) {
            // The shorter side reaches zero first: 256x64 at level 7 gives 2 and 0, and the 0
            // becomes 1.
            const UINT w = width >> level ? width >> level : 1;
            const UINT h = height >> level ? height >> level : 1;
            const size_t pitch = Platform::GetSurfacePitch(format, w);
            const size_t bytes = Platform::GetSurfaceByteSize(format, w, h);
            // The offset never passes size, so the subtraction cannot wrap. A 4x4 DXT1 image with
            // one level takes 8 bytes and needs a file of at least 136.
            if (bytes == 0 || bytes > size - offset)
                return Fail("the image data is truncated");
            pImage->Surfaces.push_back({p + offset, pitch, w, h});
            offset += bytes;
        }
    }
    return true;
}

}  // namespace D3DXImage
