#include "Platform/D3DX/D3DXTexture.h"

#include "Platform/D3DX/D3DXCore.h"
#include "Platform/D3DX/DdsReader.h"
#include "Platform/D3DX/PixelConversion.h"
#include "Platform/Direct3D/DeviceDefaults.h"
#include "Platform/Direct3D/Formats.h"
#include "Platform/System/ComObject.h"
#include "Platform/System/LogSink.h"
#include "Platform/System/OutsideFile.h"
#include "Platform/System/Resources.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using D3DXImage::DdsImage;
using D3DXImage::DdsSurface;
using D3DXImage::RgbaImage;

namespace {

// Larger images are refused before decoding: a texture of ours never comes near.
constexpr std::uint64_t kMaxDecodedPixels = 64ull << 20;
constexpr int kJpegQuality = 90;
// Rows a saved surface is read by: a multiple of 4, the height of a DXT block.
constexpr UINT kSaveBandRows = 16;

HRESULT Fail(const char* function, HRESULT result, const char* reason)
{
    Platform::LogLine("%s failed: %s (%s)\n", function, reason, DXGetErrorString(result));
    return result;
}

// An image file decoded far enough to be copied or converted level by level.
struct SourceImage {
    D3DXIMAGE_INFO Info = {};
    D3DFORMAT Format = D3DFMT_UNKNOWN;  // the layout of the surfaces' bytes
    UINT Levels = 0;
    UINT Faces = 0;
    std::vector<DdsSurface> Surfaces;  // face by face, levels largest first
    std::unique_ptr<BYTE, void (*)(void*)> Decoded{nullptr, stbi_image_free};

    const DdsSurface* Find(UINT face, UINT level) const
    {
        return face < Faces && level < Levels ? &Surfaces[size_t{face} * Levels + level] : nullptr;
    }
};

bool IsPlausibleTga(const BYTE* p, size_t size)
{
    if (size < 18 || p[1] > 1)
        return false;
    const BYTE type = p[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

WORD ReadWord(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD ReadDword(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The decoder fills missing pixel data with zeros and reports success, so the files whose
// length follows from their header are measured first: a short file is a broken one.
const char* FindTgaFault(const BYTE* p, size_t size)
{
    const size_t bytesPerPixel = (p[16] + 7u) / 8u;
    const size_t pixels = size_t{ReadWord(p + 12)} * ReadWord(p + 14);
    if (pixels == 0 || bytesPerPixel == 0 || bytesPerPixel > 4)
        return "the TGA header is invalid";
    size_t offset = 18 + p[0] + (p[1] ? ReadWord(p + 5) * ((p[7] + 7u) / 8u) : 0);
    if (p[2] < 9) {
        return offset + pixels * bytesPerPixel <= size ? nullptr : "the TGA data is truncated";
    }
    // Run-length packets: each takes at least one byte, so this ends within the file's length.
    for (size_t done = 0; done < pixels;) {
        if (offset >= size)
            return "the TGA data is truncated";
        const BYTE header = p[offset++];
        const size_t count = (header & 0x7Fu) + 1;
        offset += (header & 0x80) ? bytesPerPixel : count * bytesPerPixel;
        done += count;
    }
    return offset <= size ? nullptr : "the TGA data is truncated";
}

const char* FindBmpFault(const BYTE* p, size_t size)
{
    if (size < 54)
        return "the BMP header is truncated";
    const DWORD dataOffset = ReadDword(p + 10);
    const auto width = static_cast<std::int32_t>(ReadDword(p + 18));
    const auto height = static_cast<std::int32_t>(ReadDword(p + 22));
    const WORD bitsPerPixel = ReadWord(p + 28);
    const DWORD compression = ReadDword(p + 30);
    if (width <= 0 || height == 0 || height == INT32_MIN || bitsPerPixel == 0)
        return "the BMP header is invalid";
    if (compression != 0 && compression != 3)
        return nullptr;  // compressed rows have no fixed length; the decoder checks them
    const std::uint64_t rowBytes =
        (std::uint64_t{static_cast<UINT>(width)} * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    // Divided rather than multiplied: the header's sizes may be anything.
    if (dataOffset > size || rows > (size - dataOffset) / rowBytes)
        return "the BMP data is truncated";
    return nullptr;
}

const char* FindJpegFault(const BYTE* p, size_t size)
{
    // A whole JPEG stream ends with the end-of-image marker (some writers add bytes after it).
    for (size_t i = size - 1; i > 2; --i) {
        if (p[i - 1] == 0xFF && p[i] == 0xD9)
            return nullptr;
    }
    return "the JPEG data is truncated";
}

HRESULT DecodeImage(const char* function, const void* pData, UINT size, SourceImage* pImage)
{
    if (!pData || size == 0)
        return Fail(function, D3DERR_INVALIDCALL, "no image data");
    const auto* p = static_cast<const BYTE*>(pData);
    if (D3DXImage::IsDdsFile(pData, size)) {
        DdsImage dds;
        if (!D3DXImage::ReadDds(pData, size, &dds))
            return Fail(function, D3DXERR_INVALIDDATA, "the DDS file cannot be read");
        pImage->Format = dds.Format;
        pImage->Levels = dds.Levels;
        pImage->Faces = dds.Faces;
        pImage->Surfaces = std::move(dds.Surfaces);
        pImage->Info = {dds.Width,  dds.Height,
                        1,          dds.Levels,
                        dds.Format, dds.Faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE,
                        D3DXIFF_DDS};
        return D3D_OK;
    }

    D3DXIMAGE_FILEFORMAT fileFormat;
    static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        fileFormat = D3DXIFF_BMP;
    else if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        fileFormat = D3DXIFF_JPG;
    else if (size >= sizeof kPng && std::memcmp(p, kPng, sizeof kPng) == 0)
        fileFormat = D3DXIFF_PNG;
    else if (IsPlausibleTga(p, size))
        fileFormat = D3DXIFF_TGA;
    else
        return Fail(function, D3DXERR_INVALIDDATA, "unknown image file format");

    const char* fault = fileFormat == D3DXIFF_TGA   ? FindTgaFault(p, size)
                        : fileFormat == D3DXIFF_BMP ? FindBmpFault(p, size)
                        : fileFormat == D3DXIFF_JPG ? FindJpegFault(p, size)
                                                    : nullptr;
    if (fault)
        return Fail(function, D3DXERR_INVALIDDATA, fault);
    const int length = static_cast<int>(std::min<UINT>(size, INT32_MAX));
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(p, length, &width, &height, &components) || width <= 0 ||
        height <= 0)
        return Fail(function, D3DXERR_INVALIDDATA, "the image header cannot be read");
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxDecodedPixels)
        return Fail(function, D3DXERR_INVALIDDATA, "the image is too large");
    int decodedComponents = 0;
    pImage->Decoded.reset(stbi_load_from_memory(p, length, &width, &height, &decodedComponents, 4));
    if (!pImage->Decoded) {
        Platform::LogLine("%s: image decoder says: %s\n", function, stbi_failure_reason());
        return Fail(function, D3DXERR_INVALIDDATA, "the image data cannot be decoded");
    }
    const auto w = static_cast<UINT>(width), h = static_cast<UINT>(height);
    pImage->Format = D3DFMT_A8B8G8R8;  // stb's bytes R, G, B, A
    pImage->Levels = 1;
    pImage->Faces = 1;
    pImage->Surfaces = {{pImage->Decoded.get(), size_t{w} * 4, w, h}};
    D3DFORMAT infoFormat;
    switch (decodedComponents) {
    case 1:
        infoFormat = D3DFMT_L8;
        break;
    case 2:
        infoFormat = D3DFMT_A8L8;
        break;
    case 3:
        infoFormat = fileFormat == D3DXIFF_JPG ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
        break;
    default:
        infoFormat = D3DFMT_A8R8G8B8;
        break;
    }
    pImage->Info = {w, h, 1, 1, infoFormat, D3DRTYPE_TEXTURE, fileFormat};
    return D3D_OK;
}

UINT NextPowerOfTwo(UINT value)
{
    UINT result = 1;
    while (result < value && result < (1u << 31))
        result <<= 1;
    return result;
}

UINT ResolveSize(UINT requested, UINT fileSize)
{
    if (requested == 0 || requested == D3DX_DEFAULT)
        return NextPowerOfTwo(fileSize);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
        return fileSize;
    return requested;
}

// The device's limits applied as D3DX applies them before creating a texture.
void ApplyDeviceLimits(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, bool bCube)
{
    D3DCAPS9 caps = {};
    if (FAILED(pDevice->GetDeviceCaps(&caps)))
        return;
    const bool pow2 = bCube ? (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) != 0
                            : (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                                  !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    if (pow2) {
        *pWidth = NextPowerOfTwo(*pWidth);
        *pHeight = NextPowerOfTwo(*pHeight);
    }
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) || bCube)
        *pWidth = *pHeight = std::max(*pWidth, *pHeight);
    if (caps.MaxTextureWidth)
        *pWidth = std::min<UINT>(*pWidth, caps.MaxTextureWidth);
    if (caps.MaxTextureHeight)
        *pHeight = std::min<UINT>(*pHeight, caps.MaxTextureHeight);
}

bool IsFormatSupported(IDirect3DDevice9* pDevice, DWORD usage, D3DRESOURCETYPE type,
                       D3DFORMAT format)
{
    ComPtr<IDirect3D9> pDirect3D;
    D3DDEVICE_CREATION_PARAMETERS creation;
    D3DDISPLAYMODE mode;
    if (FAILED(pDevice->GetDirect3D(pDirect3D.ReleaseAndGetAddressOf())) ||
        FAILED(pDevice->GetCreationParameters(&creation)) ||
        FAILED(pDevice->GetDisplayMode(0, &mode)))
        return false;
    return SUCCEEDED(pDirect3D->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType,
                                                  mode.Format, usage, type, format));
}

// The format itself when the device has it, else the nearest 32-bit one, as D3DX chooses.
D3DFORMAT ChooseFormat(IDirect3DDevice9* pDevice, DWORD usage, D3DRESOURCETYPE type,
                       D3DFORMAT format)
{
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = D3DFMT_A8R8G8B8;
    if (IsFormatSupported(pDevice, usage, type, format))
        return format;
    const D3DFORMAT nearest = D3DXImage::FormatHasAlpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (IsFormatSupported(pDevice, usage, type, nearest))
        return nearest;
    return D3DFMT_A8R8G8B8;
}

void ApplyColorKey(RgbaImage* pImage, D3DCOLOR colorKey)
{
    if (colorKey == 0)
        return;
    for (size_t i = 0; i < pImage->Pixels.size(); i += 4) {
        BYTE* px = &pImage->Pixels[i];
        if (D3DCOLOR_ARGB(px[3], px[0], px[1], px[2]) == colorKey)
            std::fill(px, px + 4, BYTE{0});
    }
}

HRESULT WriteSurface(const char* function, IDirect3DSurface9* pSurface, const RECT* pRect,
                     const RgbaImage* pImage, const DdsSurface* pRaw)
{
    D3DSURFACE_DESC desc;
    pSurface->GetDesc(&desc);
    D3DLOCKED_RECT locked;
    if (HRESULT hr = pSurface->LockRect(&locked, pRect, 0); FAILED(hr))
        return Fail(function, hr, "the texture level cannot be locked");
    bool written = true;
    if (pRaw) {
        const size_t rows = Platform::GetSurfaceRowCount(desc.Format, pRaw->Height);
        for (size_t row = 0; row < rows; ++row)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + row * locked.Pitch,
                        pRaw->pBits + row * pRaw->Pitch, pRaw->Pitch);
    } else {
        written = D3DXImage::Pack(desc.Format, *pImage, static_cast<BYTE*>(locked.pBits),
                                  static_cast<size_t>(locked.Pitch));
    }
    pSurface->UnlockRect();
    return written ? D3D_OK
                   : Fail(function, D3DERR_INVALIDCALL, "the texture format cannot be written");
}

RgbaImage UnpackSource(const SourceImage& source, const DdsSurface& surface, D3DCOLOR colorKey)
{
    RgbaImage image;
    D3DXImage::Unpack(source.Format, surface.pBits, surface.Pitch, surface.Width, surface.Height,
                      &image);
    ApplyColorKey(&image, colorKey);
    return image;
}

// Fills every level of one face: the file's level where it fits as it is, else a conversion of
// it, else a reduction of the level above.
template <class GetSurface>
HRESULT FillFace(const char* function, const SourceImage& source, UINT sourceFace, UINT levelCount,
                 DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, GetSurface getSurface)
{
    RgbaImage previous;
    bool previousValid = false;
    for (UINT level = 0; level < levelCount; ++level) {
        ComPtr<IDirect3DSurface9> pSurface;
        if (HRESULT hr = getSurface(level, pSurface.ReleaseAndGetAddressOf()); FAILED(hr))
            return Fail(function, hr, "a texture level is missing");
        D3DSURFACE_DESC desc;
        pSurface->GetDesc(&desc);
        const DdsSurface* pFileLevel = source.Find(sourceFace, level);
        const bool fits =
            pFileLevel && pFileLevel->Width == desc.Width && pFileLevel->Height == desc.Height;
        HRESULT hr;
        if (fits && source.Format == desc.Format && colorKey == 0) {
            hr = WriteSurface(function, pSurface.Get(), nullptr, nullptr, pFileLevel);
            previousValid = false;
        } else {
            RgbaImage image;
            if (fits) {
                image = UnpackSource(source, *pFileLevel, colorKey);
            } else if (level == 0) {
                image =
                    D3DXImage::Resize(UnpackSource(source, *source.Find(sourceFace, 0), colorKey),
                                      desc.Width, desc.Height, filter);
            } else {
                if (!previousValid)
                    previous = UnpackSource(source, *source.Find(sourceFace, level - 1), colorKey);
                image = D3DXImage::HalveForMip(previous);
                if (image.Width != desc.Width || image.Height != desc.Height)
                    image = D3DXImage::Resize(image, desc.Width, desc.Height, mipFilter);
            }
            hr = WriteSurface(function, pSurface.Get(), nullptr, &image, nullptr);
            previous = std::move(image);
            previousValid = true;
        }
        if (FAILED(hr))
            return hr;
    }
    return D3D_OK;
}

struct TextureRequest {
    UINT Width, Height, MipLevels;
    DWORD Usage;
    D3DFORMAT Format;
    D3DPOOL Pool;
    DWORD Filter, MipFilter;
    D3DCOLOR ColorKey;
};

// Sizes, levels and format for a texture made from the source, as D3DX resolves them.
HRESULT ResolveRequest(const char* function, IDirect3DDevice9* pDevice, const SourceImage& source,
                       bool bCube, TextureRequest* pRequest)
{
    TextureRequest& r = *pRequest;
    if (r.Pool == D3DPOOL_DEFAULT && !(r.Usage & D3DUSAGE_DYNAMIC))
        return Fail(function, D3DERR_INVALIDCALL, "a default-pool texture cannot be filled");
    r.Width = ResolveSize(r.Width, source.Info.Width);
    r.Height = ResolveSize(r.Height, source.Info.Height);
    ApplyDeviceLimits(pDevice, &r.Width, &r.Height, bCube);
    const UINT fullChain = Platform::FullChainLevels(r.Width, r.Height);
    if (r.MipLevels == 0 || r.MipLevels == D3DX_DEFAULT)
        r.MipLevels = fullChain;
    else if (r.MipLevels == D3DX_FROM_FILE)
        r.MipLevels = std::min(source.Levels, fullChain);
    else
        r.MipLevels = std::min(r.MipLevels, fullChain);
    const D3DFORMAT wanted =
        r.Format == D3DFMT_UNKNOWN || r.Format == D3DFMT_FROM_FILE ? source.Info.Format : r.Format;
    r.Format =
        ChooseFormat(pDevice, r.Usage, bCube ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, wanted);
    const bool sourceConvertible = D3DXImage::IsConvertibleFormat(source.Format);
    if (!sourceConvertible && (r.Width != source.Info.Width || r.Height != source.Info.Height ||
                               r.MipLevels > source.Levels))
        return Fail(function, D3DXERR_INVALIDDATA, "an image of this format cannot be resized");
    if (r.Format != source.Format &&
        (!D3DXImage::IsConvertibleFormat(r.Format) || !sourceConvertible))
        return Fail(function, D3DXERR_INVALIDDATA, "the image cannot be converted to the format");
    if (r.Filter == D3DX_DEFAULT)
        r.Filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    if (r.MipFilter == D3DX_DEFAULT)
        r.MipFilter = D3DX_FILTER_BOX;
    return D3D_OK;
}

HRESULT ReadWholeFile(const char* function, const char* pPath, std::string* pBytes)
{
    if (!pPath)
        return Fail(function, D3DERR_INVALIDCALL, "no file name");
    switch (Platform::ReadOutsideFile(function, pPath, kMaxTextureFileBytes, pBytes)) {
    case Platform::OutsideFileStatus::kOpened:
        return D3D_OK;
    case Platform::OutsideFileStatus::kMissing:
        Platform::LogLine("%s: cannot open \"%s\"\n", function, pPath);
        return Fail(function, D3DERR_NOTFOUND, "the file cannot be opened");
    default:
        return D3DXERR_INVALIDDATA;  // the refusal is logged
    }
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT srcDataSize,
                                         D3DXIMAGE_INFO* pSrcInfo)
{
    SourceImage source;
    if (HRESULT hr =
            DecodeImage("D3DXGetImageInfoFromFileInMemory", pSrcData, srcDataSize, &source);
        FAILED(hr))
        return hr;
    if (pSrcInfo)
        *pSrcInfo = source.Info;
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** ppTexture)
{
    if (!pDevice || !ppTexture)
        return Fail("D3DXCreateTexture", D3DERR_INVALIDCALL, "null argument");
    // Open sizes default to 256, and then everything is adjusted as for a file of that size.
    width = width == 0 || width >= D3DX_FROM_FILE ? 256 : width;
    height = height == 0 || height >= D3DX_FROM_FILE ? 256 : height;
    ApplyDeviceLimits(pDevice, &width, &height, false);
    const UINT fullChain = Platform::FullChainLevels(width, height);
    mipLevels =
        mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullChain : std::min(mipLevels, fullChain);
    format = ChooseFormat(pDevice, usage, D3DRTYPE_TEXTURE, format);
    return pDevice->CreateTexture(width, height, mipLevels, usage, format, pool, ppTexture,
                                  nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT size, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** ppCubeTexture)
{
    if (!pDevice || !ppCubeTexture)
        return Fail("D3DXCreateCubeTexture", D3DERR_INVALIDCALL, "null argument");
    size = size == 0 || size >= D3DX_FROM_FILE ? 256 : size;
    UINT height = size;
    ApplyDeviceLimits(pDevice, &size, &height, true);
    const UINT fullChain = Platform::FullChainLevels(size, size);
    mipLevels =
        mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullChain : std::min(mipLevels, fullChain);
    format = ChooseFormat(pDevice, usage, D3DRTYPE_CUBETEXTURE, format);
    return pDevice->CreateCubeTexture(size, mipLevels, usage, format, pool, ppCubeTexture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, const void* pSrcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY*, IDirect3DTexture9** ppTexture)
{
    static constexpr const char* kFunction = "D3DXCreateTextureFromFileInMemoryEx";
    if (!pDevice || !ppTexture)
        return Fail(kFunction, D3DERR_INVALIDCALL, "null argument");
    SourceImage source;
    if (HRESULT hr = DecodeImage(kFunction, pSrcData, srcDataSize, &source); FAILED(hr))
        return hr;
    TextureRequest request = {width, height, mipLevels, usage,   format,
                              pool,  filter, mipFilter, colorKey};
    if (HRESULT hr = ResolveRequest(kFunction, pDevice, source, false, &request); FAILED(hr))
        return hr;
    ComPtr<IDirect3DTexture9> pTexture;
    if (HRESULT hr = pDevice->CreateTexture(request.Width, request.Height, request.MipLevels,
                                            request.Usage, request.Format, request.Pool,
                                            pTexture.ReleaseAndGetAddressOf(), nullptr);
        FAILED(hr))
        return Fail(kFunction, hr, "the device cannot create the texture");
    const HRESULT hr =
        FillFace(kFunction, source, 0, pTexture->GetLevelCount(), request.Filter, request.MipFilter,
                 request.ColorKey, [&](UINT level, IDirect3DSurface9** ppSurface) {
                     return pTexture->GetSurfaceLevel(level, ppSurface);
                 });
    if (FAILED(hr))
        return hr;
    if (pSrcInfo)
        *pSrcInfo = source.Info;
    *ppTexture = pTexture.Detach();
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData,
                                          UINT srcDataSize, IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromFileInMemoryEx(
        pDevice, pSrcData, srcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* pDevice, const char* pSrcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                     IDirect3DTexture9** ppTexture)
{
    std::string bytes;
    if (HRESULT hr = ReadWholeFile("D3DXCreateTextureFromFileExA", pSrcFile, &bytes); FAILED(hr))
        return hr;
    return D3DXCreateTextureFromFileInMemoryEx(
        pDevice, bytes.data(), static_cast<UINT>(bytes.size()), width, height, mipLevels, usage,
        format, pool, filter, mipFilter, colorKey, pSrcInfo, pPalette, ppTexture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, const char* pSrcFile,
                                   IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromFileExA(pDevice, pSrcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                        0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                        D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceExA(IDirect3DDevice9* pDevice, HMODULE,
                                         const char* pSrcResource, UINT width, UINT height,
                                         UINT mipLevels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo,
                                         PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture)
{
    const Platform::Resource* resource = Platform::FindResourceA(pSrcResource);
    if (!resource)
        return Fail("D3DXCreateTextureFromResourceExA", D3DXERR_INVALIDDATA,
                    "the program has no such resource");
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, resource->pData, resource->size, width,
                                               height, mipLevels, usage, format, pool, filter,
                                               mipFilter, colorKey, pSrcInfo, pPalette, ppTexture);
}

HRESULT D3DXCreateTextureFromResourceA(IDirect3DDevice9* pDevice, HMODULE hSrcModule,
                                       const char* pSrcResource, IDirect3DTexture9** ppTexture)
{
    return D3DXCreateTextureFromResourceExA(pDevice, hSrcModule, pSrcResource, D3DX_DEFAULT,
                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, ppTexture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, const void* pSrcData,
                                              UINT srcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture)
{
    static constexpr const char* kFunction = "D3DXCreateCubeTextureFromFileInMemory";
    if (!pDevice || !ppCubeTexture)
        return Fail(kFunction, D3DERR_INVALIDCALL, "null argument");
    SourceImage source;
    if (HRESULT hr = DecodeImage(kFunction, pSrcData, srcDataSize, &source); FAILED(hr))
        return hr;
    if (source.Faces != 6)
        return Fail(kFunction, D3DXERR_INVALIDDATA, "the image is not a cube map");
    TextureRequest request = {D3DX_DEFAULT,    D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                              D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0};
    if (HRESULT hr = ResolveRequest(kFunction, pDevice, source, true, &request); FAILED(hr))
        return hr;
    ComPtr<IDirect3DCubeTexture9> pCube;
    if (HRESULT hr = pDevice->CreateCubeTexture(request.Width, request.MipLevels, request.Usage,
                                                request.Format, request.Pool,
                                                pCube.ReleaseAndGetAddressOf(), nullptr);
        FAILED(hr))
        return Fail(kFunction, hr, "the device cannot create the cube texture");
    for (UINT face = 0; face < 6; ++face) {
        const HRESULT hr = FillFace(kFunction, source, face, pCube->GetLevelCount(), request.Filter,
                                    request.MipFilter, request.ColorKey,
                                    [&](UINT level, IDirect3DSurface9** ppSurface) {
                                        return pCube->GetCubeMapSurface(
                                            static_cast<D3DCUBEMAP_FACES>(face), level, ppSurface);
                                    });
        if (FAILED(hr))
            return hr;
    }
    *ppCubeTexture = pCube.Detach();
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY*,
                                        const RECT* pDestRect, const void* pSrcData,
                                        UINT srcDataSize, const RECT* pSrcRect, DWORD filter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* pSrcInfo)
{
    static constexpr const char* kFunction = "D3DXLoadSurfaceFromFileInMemory";
    if (!pDestSurface)
        return Fail(kFunction, D3DERR_INVALIDCALL, "null surface");
    SourceImage source;
    if (HRESULT hr = DecodeImage(kFunction, pSrcData, srcDataSize, &source); FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc;
    pDestSurface->GetDesc(&desc);
    if (!D3DXImage::IsConvertibleFormat(desc.Format) ||
        !D3DXImage::IsConvertibleFormat(source.Format))
        return Fail(kFunction, D3DXERR_INVALIDDATA, "the image cannot be converted to the format");
    RgbaImage image = UnpackSource(source, source.Surfaces[0], colorKey);
    if (pSrcRect) {
        const RECT& r = *pSrcRect;
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            r.right > static_cast<LONG>(image.Width) || r.bottom > static_cast<LONG>(image.Height))
            return Fail(kFunction, D3DERR_INVALIDCALL, "the source rectangle is outside the image");
        RgbaImage cut;
        cut.Width = static_cast<UINT>(r.right - r.left);
        cut.Height = static_cast<UINT>(r.bottom - r.top);
        cut.Pixels.resize(size_t{cut.Width} * cut.Height * 4);
        for (UINT y = 0; y < cut.Height; ++y)
            std::memcpy(&cut.Pixels[size_t{y} * cut.Width * 4],
                        &image.Pixels[((size_t(r.top) + y) * image.Width + size_t(r.left)) * 4],
                        size_t{cut.Width} * 4);
        image = std::move(cut);
    }
    const UINT destWidth =
        pDestRect ? static_cast<UINT>(pDestRect->right - pDestRect->left) : desc.Width;
    const UINT destHeight =
        pDestRect ? static_cast<UINT>(pDestRect->bottom - pDestRect->top) : desc.Height;
    if (image.Width != destWidth || image.Height != destHeight)
        image = D3DXImage::Resize(image, destWidth, destHeight,
                                  filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
    if (HRESULT hr = WriteSurface(kFunction, pDestSurface, pDestRect, &image, nullptr); FAILED(hr))
        return hr;
    if (pSrcInfo)
        *pSrcInfo = source.Info;
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileA(const char* pDestFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DSurface9* pSrcSurface, const PALETTEENTRY*,
                               const RECT* pSrcRect)
{
    static constexpr const char* kFunction = "D3DXSaveSurfaceToFileA";
    if (!pDestFile || !pSrcSurface)
        return Fail(kFunction, D3DERR_INVALIDCALL, "null argument");
    if (destFormat != D3DXIFF_JPG && destFormat != D3DXIFF_BMP)
        return Fail(kFunction, E_NOTIMPL, "only JPEG and BMP files are written");
    D3DSURFACE_DESC desc;
    pSrcSurface->GetDesc(&desc);
    if (!D3DXImage::IsConvertibleFormat(desc.Format))
        return Fail(kFunction, D3DERR_INVALIDCALL, "the surface format cannot be converted");
    const RECT rect =
        pSrcRect ? *pSrcRect
                 : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    D3DLOCKED_RECT locked;
    if (HRESULT hr = pSrcSurface->LockRect(&locked, pSrcRect, D3DLOCK_READONLY); FAILED(hr))
        return Fail(kFunction, hr, "the surface cannot be locked");
    // Alpha is kept only where a BMP can carry it and the surface has it.
    const int components =
        destFormat == D3DXIFF_BMP && D3DXImage::FormatHasAlpha(desc.Format) ? 4 : 3;
    const auto pixelBytes = static_cast<size_t>(components);
    // The surface goes into the encoder's layout a band of rows at a time: unpacked whole, a
    // picture of the screen would first take four bytes a pixel where the encoder reads three.
    const auto width = static_cast<UINT>(rect.right - rect.left);
    const auto height = static_cast<UINT>(rect.bottom - rect.top);
    std::vector<BYTE> pixels(size_t{width} * height * pixelBytes);
    BYTE* pPixel = pixels.data();
    RgbaImage band;
    for (UINT row = 0; row < height; row += kSaveBandRows) {
        D3DXImage::UnpackRows(desc.Format, static_cast<const BYTE*>(locked.pBits),
                              static_cast<size_t>(locked.Pitch), width, row,
                              std::min(kSaveBandRows, height - row), &band);
        for (size_t i = 0; i < band.Pixels.size(); i += 4, pPixel += pixelBytes)
            std::memcpy(pPixel, &band.Pixels[i], pixelBytes);
    }
    pSrcSurface->UnlockRect();

    std::vector<BYTE> encoded;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<BYTE>*>(context);
        out->insert(out->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    };
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int ok = destFormat == D3DXIFF_JPG
                       ? stbi_write_jpg_to_func(append, &encoded, w, h, components, pixels.data(),
                                                kJpegQuality)
                       : stbi_write_bmp_to_func(append, &encoded, w, h, components, pixels.data());
    if (!ok)
        return Fail(kFunction, E_FAIL, "the image cannot be encoded");
    std::FILE* file = std::fopen(pDestFile, "wb");
    if (!file) {
        Platform::LogLine("%s: cannot create \"%s\"\n", kFunction, pDestFile);
        return Fail(kFunction, E_FAIL, "the file cannot be created");
    }
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    if (std::fclose(file) != 0 || !written)
        return Fail(kFunction, E_FAIL, "the file cannot be written");
    return D3D_OK;
}
