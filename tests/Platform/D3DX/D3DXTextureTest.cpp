// Texture loading and saving on the recording device, from fixture images made here.
#include "TextureFixtures.h"

#include "Platform/D3DX/D3DX9.h"
#include "Platform/D3DX/PixelConversion.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/System/ComObject.h"
#include "Platform/System/Resources.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace TextureFixtures;

namespace {

// Image files built in memory are loaded through D3DX into textures and surfaces on a recording
// device, then levels are locked and their texels compared with values known from the source
// bytes. Every test gets its own Direct3D object and device from SetUp, and Texel does most of the
// reading. DDS and TGA input comes from the shared fixtures, PNG and JPEG from stb, and a bare BMP
// header from a helper here. Later tests go the other way: a surface is filled, saved to the
// temporary directory and either loaded back or compared byte by byte with a direct encoding.
class D3DXTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use the device
        // without checking it.
        ASSERT_EQ(m_pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                            D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                            m_pDevice.ReleaseAndGetAddressOf()),
                  D3D_OK);
    }

    // Works for 32-bit formats only. The pitch is in bytes, so it is divided by 4 to count in
    // DWORDs: with a pitch of 16, texel (2,1) is at index 16/4 + 2 = 6. The value is copied out
    // before the unlock because the pointer is valid only while the level is locked.
    DWORD Texel(IDirect3DTexture9* pTexture, UINT level, UINT x, UINT y)
    {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(pTexture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const DWORD value = static_cast<const DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x];
        pTexture->UnlockRect(level);
        return value;
    }

    // Declared before the device, so that it is destroyed after it.
    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
};

// The encoder's output callback: appends to the byte vector that context points to.
void AppendToBytes(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<BYTE>*>(context);
    // The encoder may deliver one image in several calls, so each piece has to go at the end
    // rather than replace the content.
    bytes->insert(bytes->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
}

// The pixels are RGB, three bytes each, with no padding between rows, which is why the PNG stride
// is width * 3. JPEG is written at quality 100 to keep its colours close to the source.
std::vector<BYTE> EncodeWithStb(bool jpeg, int width, int height, const std::vector<BYTE>& rgb)
{
    std::vector<BYTE> out;
    if (jpeg)
        stbi_write_jpg_to_func(AppendToBytes, &out, width, height, 3, rgb.data(), 100);
    else
        stbi_write_png_to_func(AppendToBytes, &out, width, height, 3, rgb.data(), width * 3);
    return out;
}

// A 54-byte BMP header of an uncompressed 32-bit image and no pixel data.
std::vector<BYTE> MakeBmpHeader(DWORD width, DWORD height)
{
    // The 54 bytes are a 14-byte file header and a 40-byte info header. Fields left at zero
    // include the compression, where zero means uncompressed.
    std::vector<BYTE> file(54, 0);
    // The 32-bit fields start at offsets such as 10 and 14, which are not multiples of four, so
    // the value is copied bytewise instead of written through a DWORD pointer.
    auto put = [&](size_t offset, DWORD value) { std::memcpy(&file[offset], &value, 4); };
    file[0] = 'B';
    file[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, width);
    put(22, height);
    // One plane and 32 bits per pixel. Both fields are two bytes wide, low byte first, and their
    // high bytes stay zero.
    file[26] = 1;
    file[28] = 32;
    return file;
}

TEST_F(D3DXTextureTest, DxtDdsKeepsItsFormatAndMipChain)
{
    // DXT1 4x4 with three levels: one 8-byte block each.
    std::vector<BYTE> blocks(24);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<BYTE>(i * 7);
    // The values run from 0 to 161 in steps of 7, so no two bytes are equal and a block taken from
    // the wrong level would show. The 2x2 and 1x1 levels still take a full block each.
    const auto file = MakeDds(4, 4, 3, D3DFMT_DXT1, false, blocks);
    ComPtr<IDirect3DTexture9> pTexture;
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  m_pDevice.Get(), file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                  D3DX_DEFAULT, 0, &info, nullptr, pTexture.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.MipLevels, 3u);
    EXPECT_EQ(pTexture->GetLevelCount(), 3u);
    D3DSURFACE_DESC desc;
    // Level 2 is the 1x1 level, whose block starts at byte 16 of the data.
    pTexture->GetLevelDesc(2, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pTexture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, blocks.data() + 16, 8), 0) << "level data copied as is";
    pTexture->UnlockRect(2);
}

TEST_F(D3DXTextureTest, MissingLevelsAreMadeWithTheMipFilter)
{
    const std::vector<BYTE> pixels = {0, 0, 0,   255, 0, 0, 200, 255,
                                      0, 0, 100, 255, 0, 0, 100, 255};  // B G R A
    // The file holds only the 2x2 level; the loader has to make the 1x1 level itself to complete
    // the chain.
    const auto file = MakeDds(2, 2, 1, D3DFMT_A8R8G8B8, false, pixels);
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_pDevice.Get(), file.data(),
                                                static_cast<UINT>(file.size()),
                                                pTexture.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(pTexture->GetLevelCount(), 2u);
    EXPECT_EQ(Texel(pTexture.Get(), 0, 1, 0), 0xFFC80000u);
    EXPECT_EQ(Texel(pTexture.Get(), 1, 0, 0), 0xFF640000u) << "mean of 0, 200, 100, 100";
}

TEST_F(D3DXTextureTest, CubeDdsFillsEveryFace)
{
    std::vector<BYTE> faces;
    // Each face is filled with its own number in the blue byte, so face 3, negative y, must read
    // FF000003.
    for (BYTE face = 0; face < 6; ++face) {
        for (int texel = 0; texel < 4; ++texel)
            faces.insert(faces.end(), {face, 0, 0, 255});
    }
    const auto file = MakeDds(2, 2, 1, D3DFMT_A8R8G8B8, true, faces);
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_pDevice.Get(), file.data(),
                                                    static_cast<UINT>(file.size()),
                                                    pCube.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pCube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(*static_cast<const DWORD*>(locked.pBits), 0xFF000003u);
    pCube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0);

    // An ordinary 2x2 DDS has just one face, so the cube loader must turn it down even though the
    // file itself is well formed.
    const auto flat = MakeDds(2, 2, 1, D3DFMT_A8R8G8B8, false, std::vector<BYTE>(16));
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(m_pDevice.Get(), flat.data(),
                                                    static_cast<UINT>(flat.size()),
                                                    pCube.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
}

TEST_F(D3DXTextureTest, SurfaceLoadsScaleTheImageIntoACubeFace)
{
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(D3DXCreateCubeTexture(m_pDevice.Get(), 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                    pCube.ReleaseAndGetAddressOf()),
              D3D_OK);
    ComPtr<IDirect3DSurface9> pFace;
    ASSERT_EQ(
        pCube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, pFace.ReleaseAndGetAddressOf()),
        D3D_OK);
    const auto file = MakeTga(2, 2, std::vector<BYTE>(12, 0x40));
    // A null destination rectangle means the whole 4x4 face, so the 2x2 image is stretched over
    // it.
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(pFace.Get(), nullptr, nullptr, file.data(),
                                              static_cast<UINT>(file.size()), nullptr,
                                              D3DX_FILTER_POINT, 0, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pFace->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Texel (3,3) lies outside the image's own 2x2 size, so it has this colour only if the image
    // was scaled. The file has no alpha, and the unused byte reads FF.
    EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[3 * locked.Pitch / 4 + 3], 0xFF404040u);
    pFace->UnlockRect();
}

TEST_F(D3DXTextureTest, TgaSizesFollowD3DXRules)
{
    // 3x2, bottom row first: blue, green, red / white, black, grey.
    const std::vector<BYTE> bgr = {255, 0,   0,   0, 255, 0, 0,   0,   255,
                                   255, 255, 255, 0, 0,   0, 128, 128, 128};
    const auto file = MakeTga(3, 2, bgr);
    ComPtr<IDirect3DTexture9> pTexture;
    D3DXIMAGE_INFO info;
    // D3DX_DEFAULT_NONPOW2 keeps the file's own size, so with no filter the width stays 3 and the
    // texels can be compared exactly.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                  m_pDevice.Get(), file.data(), static_cast<UINT>(file.size()),
                  D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                  D3DX_FILTER_NONE, D3DX_DEFAULT, 0, &info, nullptr,
                  pTexture.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    // The image info describes the file, 24 bits per pixel, while the level description below
    // gives the format the texture really got.
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    D3DSURFACE_DESC desc;
    pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8) << "the device has no 24-bit textures";
    EXPECT_EQ(desc.Width, 3u);
    EXPECT_EQ(Texel(pTexture.Get(), 0, 0, 0), 0xFFFFFFFFu) << "the top row is the file's last";
    // Texel (2,1) is the right end of the bottom row, which the file stores first: red.
    EXPECT_EQ(Texel(pTexture.Get(), 0, 2, 1), 0xFFFF0000u);

    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(m_pDevice.Get(), file.data(),
                                                static_cast<UINT>(file.size()),
                                                pTexture.ReleaseAndGetAddressOf()),
              D3D_OK);
    pTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u) << "default sizes round up to a power of two";
    // The 3x2 image becomes 4x2, and its full chain is 4x2, 2x1 and 1x1.
    EXPECT_EQ(pTexture->GetLevelCount(), 3u);
}

TEST_F(D3DXTextureTest, ResourcesLoadByNameOrNumber)
{
    ComPtr<IDirect3DTexture9> pTexture;
    // The second entry is a number carried in a pointer, not the address of a string, so it must
    // not be printed or read as text.
    for (const char* resource : {"logo.TGA", Platform::MAKEINTRESOURCEA(104)}) {
        ASSERT_EQ(D3DXCreateTextureFromResourceA(m_pDevice.Get(), nullptr, resource,
                                                 pTexture.ReleaseAndGetAddressOf()),
                  D3D_OK);
        EXPECT_EQ(Texel(pTexture.Get(), 0, 1, 1), 0xFFFFFFFFu);
    }
    EXPECT_EQ(D3DXCreateTextureFromResourceA(m_pDevice.Get(), nullptr, "missing.tga",
                                             pTexture.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
}

TEST_F(D3DXTextureTest, PngAndJpegDecodeThroughStb)
{
    const std::vector<BYTE> rgb = {250, 10, 10, 10, 250, 10, 10, 10, 250, 250, 250, 250};
    for (bool jpeg : {false, true}) {
        const auto file = EncodeWithStb(jpeg, 2, 2, rgb);
        ComPtr<IDirect3DTexture9> pTexture;
        D3DXIMAGE_INFO info;
        // The format is given as A8R8G8B8 because Texel reads 32 bits per texel; a size of 0
        // leaves the size to the loader.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(
                      m_pDevice.Get(), file.data(), static_cast<UINT>(file.size()), 0, 0, 1, 0,
                      D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                      nullptr, pTexture.ReleaseAndGetAddressOf()),
                  D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, jpeg ? D3DXIFF_JPG : D3DXIFF_PNG);
        const DWORD texel = Texel(pTexture.Get(), 0, 0, 0);
        // The first pixel is (250,10,10). JPEG is lossy, so only bounds are checked, but they are
        // tight enough to catch swapped red and blue, which would read about 10 and 250.
        EXPECT_GT((texel >> 16) & 0xFF, 200u);
        EXPECT_LT(texel & 0xFF, 60u);
    }
}

TEST_F(D3DXTextureTest, BrokenFilesFailWithoutReadingPastTheData)
{
    const std::vector<BYTE> blocks(24, 0x55);
    const auto dds = MakeDds(4, 4, 3, D3DFMT_DXT1, false, blocks);
    // A 4x4 image has no more than three levels, so nine cannot be right.
    auto tooManyLevels = MakeDds(4, 4, 9, D3DFMT_DXT1, false, blocks);
    // In 32-bit arithmetic 0xFFFFFFFF + 3 wraps to 2, and 2 / 4 gives zero blocks, so a size
    // worked out that way would seem to fit any data.
    auto hugeSize = MakeDds(0xFFFFFFFF, 0xFFFFFFFF, 1, D3DFMT_DXT5, false, blocks);
    const auto tga = MakeTga(3, 2, std::vector<BYTE>(18, 7));
    // At three bytes per pixel the stated size needs about 12.9 billion bytes, more than 32 bits
    // can count, while the file holds 18.
    auto hugeTga = MakeTga(0xFFFF, 0xFFFF, std::vector<BYTE>(18, 7));
    const auto png = EncodeWithStb(false, 8, 8, std::vector<BYTE>(192, 9));
    const auto jpeg = EncodeWithStb(true, 8, 8, std::vector<BYTE>(192, 9));
    struct Case {
        const char* Name;
        std::vector<BYTE> Bytes;
    };
    // The cut files end inside the header, one byte short of the data, or partway through the
    // compressed stream. The others are whole but state sizes their data cannot back, or carry no
    // image at all.
    const Case cases[] = {
        {"DDS header cut", {dds.begin(), dds.begin() + 100}},
        {"DDS data cut", {dds.begin(), dds.end() - 1}},
        {"DDS mip count beyond the size", tooManyLevels},
        {"DDS size overflowing", hugeSize},
        {"TGA data cut", {tga.begin(), tga.end() - 1}},
        {"TGA larger than its data", hugeTga},
        {"PNG cut", {png.begin(), png.begin() + png.size() / 2}},
        {"JPEG cut", {jpeg.begin(), jpeg.begin() + 40}},
        {"BMP header only", {'B', 'M', 0, 0}},
        {"BMP rows beyond the data", MakeBmpHeader(0x7FFFFFFF, 0x7FFFFFFF)},
        {"not an image", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // An exact-size copy, so that the sanitizer sees any read past the end.
        std::vector<BYTE> bytes(c.Bytes);
        ComPtr<IDirect3DTexture9> pTexture;
        // Any failure code will do, since the cases break at different stages. The texture pointer
        // is new in each pass, so the check after it shows that no half-made texture is handed
        // out.
        EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemory(m_pDevice.Get(), bytes.data(),
                                                             static_cast<UINT>(bytes.size()),
                                                             pTexture.ReleaseAndGetAddressOf())));
        EXPECT_FALSE(pTexture);
    }
}

TEST_F(D3DXTextureTest, SavedSurfacesLoadBack)
{
    ComPtr<IDirect3DSurface9> pSurface;
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                     pSurface.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pSurface->LockRect(&locked, nullptr, 0), D3D_OK);
    // Writing the texels as one run of 16 DWORDs relies on a pitch of 16 bytes, four texels of
    // four bytes.
    for (int i = 0; i < 16; ++i)
        static_cast<DWORD*>(locked.pBits)[i] = 0xFF20C040;
    pSurface->UnlockRect();
    const auto dir = std::filesystem::temp_directory_path();
    for (auto [format, name] :
         {std::pair{D3DXIFF_BMP, "nd_save_test.bmp"}, std::pair{D3DXIFF_JPG, "nd_save_test.jpg"}}) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), format, pSurface.Get(), nullptr, nullptr),
                  D3D_OK);
        ComPtr<IDirect3DTexture9> pTexture;
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXCreateTextureFromFileExA(m_pDevice.Get(), path.c_str(), 0, 0, 1, 0,
                                               D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, &info, nullptr,
                                               pTexture.ReleaseAndGetAddressOf()),
                  D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, format);
        const DWORD texel = Texel(pTexture.Get(), 0, 1, 1);
        // Green is the second lowest byte, C0 or 192. The margin of 4 allows for JPEG loss; one
        // uniform colour keeps that loss small and makes the choice of texel unimportant.
        EXPECT_NEAR(static_cast<int>((texel >> 8) & 0xFF), 0xC0, 4);
        std::remove(path.c_str());
    }
    // PNG can be loaded but not saved, and the saver reports that as E_NOTIMPL.
    EXPECT_EQ(D3DXSaveSurfaceToFileA((dir / "x.png").string().c_str(), D3DXIFF_PNG, pSurface.Get(),
                                     nullptr, nullptr),
              E_NOTIMPL);
}

// The saver reads the surface in bands of rows; the file must be the one the whole surface,
// unpacked at once, encodes to. The picture is 29 rows high, more than one band and not a
// multiple of one, nor of a DXT block's 4 rows; each texel differs from its neighbours.
TEST_F(D3DXTextureTest, SavedFilesAreTheEncodingOfTheWholeSurface)
{
    // The width is awkward too: 37 texels need ten DXT blocks, the last one partly used, and a
    // 24-bit BMP row of 111 bytes has to be padded to 112.
    constexpr UINT kWidth = 37, kHeight = 29;
    const auto dir = std::filesystem::temp_directory_path();
    for (const D3DFORMAT surfaceFormat :
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_DXT1}) {
        ComPtr<IDirect3DSurface9> pSurface;
        ASSERT_EQ(
            m_pDevice->CreateOffscreenPlainSurface(kWidth, kHeight, surfaceFormat, D3DPOOL_SCRATCH,
                                                   pSurface.ReleaseAndGetAddressOf(), nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(pSurface->LockRect(&locked, nullptr, 0), D3D_OK);
        // For DXT1 the pitch spans a row of blocks, so 29 texel rows take (29 + 3) / 4 = 8 pitch
        // rows. Using the texel height would write past the end of the surface.
        const UINT pitchRows = surfaceFormat == D3DFMT_DXT1 ? (kHeight + 3) / 4 : kHeight;
        auto* pBits = static_cast<BYTE*>(locked.pBits);
        // The term i * 37 alone would repeat every 256 bytes; adding i / 7 shifts the pattern, so
        // that a band read from the wrong row shows up.
        for (size_t i = 0; i < size_t{pitchRows} * static_cast<size_t>(locked.Pitch); ++i)
            pBits[i] = static_cast<BYTE>(i * 37 + i / 7);
        D3DXImage::RgbaImage whole;
        // The reference picture is unpacked in one go while the surface is still locked, because
        // it reads straight from the locked bits.
        ASSERT_TRUE(D3DXImage::Unpack(surfaceFormat, pBits, static_cast<size_t>(locked.Pitch),
                                      kWidth, kHeight, &whole));
        pSurface->UnlockRect();

        for (const D3DXIMAGE_FILEFORMAT fileFormat : {D3DXIFF_JPG, D3DXIFF_BMP}) {
            SCOPED_TRACE(testing::Message()
                         << "surface format " << surfaceFormat << ", file format " << fileFormat);
            // JPEG has no alpha, so it always gets three components; a BMP gets a fourth only if
            // the surface format has alpha.
            const int components =
                fileFormat == D3DXIFF_BMP && D3DXImage::FormatHasAlpha(surfaceFormat) ? 4 : 3;
            std::vector<BYTE> pixels;
            // Each unpacked pixel takes four bytes; copying the first three or four of them drops
            // the alpha where the file will not hold it.
            for (size_t i = 0; i < whole.Pixels.size(); i += 4)
                pixels.insert(pixels.end(), &whole.Pixels[i], &whole.Pixels[i] + components);
            std::vector<BYTE> expected;
            // The comparison is byte for byte, so the JPEG quality here must be the one the saver
            // uses, 90. The stb writers return 0 on failure.
            ASSERT_NE(fileFormat == D3DXIFF_JPG
                          ? stbi_write_jpg_to_func(AppendToBytes, &expected, kWidth, kHeight,
                                                   components, pixels.data(), 90)
                          : stbi_write_bmp_to_func(AppendToBytes, &expected, kWidth, kHeight,
                                                   components, pixels.data()),
                      0);

            // The name has no extension, so the file type can only come from the format argument.
            // Every pass uses the same path and removes the file afterwards.
            const std::string path = (dir / "nd_save_bands_test").string();
            ASSERT_EQ(
                D3DXSaveSurfaceToFileA(path.c_str(), fileFormat, pSurface.Get(), nullptr, nullptr),
                D3D_OK);
            std::ifstream file(path, std::ios::binary);
            // The extra parentheses around the first argument keep this from being parsed as a
            // function declaration.
            const std::vector<BYTE> saved((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
            // The file is closed before it is removed, as Windows does not normally delete a file
            // that is still open.
            file.close();
            std::remove(path.c_str());
            // The vectors are compared inside EXPECT_TRUE, so that a mismatch prints the two sizes
            // rather than the bytes.
            EXPECT_TRUE(saved == expected)
                << saved.size() << " bytes saved, " << expected.size() << " expected";
        }
    }
}

}  // namespace
