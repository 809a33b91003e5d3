/*
 * Turns an in-memory RGBA picture into the bytes of image files, and puts bytes on disk. Pixels
 * enter through CImage, which stores them as 8-bit rows; the encoders read that buffer and return
 * a whole file as a string. The DDS encoders place a 128-byte header before BGRA pixels or DXT1
 * blocks, TGA shares the BGRA step, and JPEG and PNG go through stb, which hands its output to a
 * callback. Encoding touches no file: the caller passes the string to WriteFileBytes, which
 * reports failure by its return value where the encoders' own checks throw.
 */
#include "Image.h"

#include <stb_dxt.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace SceneGen {

namespace {

uint8_t ToByte(float c)
{
    // Written as a negation so that NaN, which fails every ordered comparison, also becomes 0 and
    // never reaches lround.
    if (!(c > 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    // Rounds to nearest: 0.5 gives 127.5 and is stored as 128.
    return static_cast<uint8_t>(std::lround(c * 255.0f));
}

void AppendStbBytes(void* context, void* data, int size)
{
    // stb may deliver the file in several pieces, so each is appended; context is the string the
    // encoder passed in.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

void PutU32(std::string& out, uint32_t value)
{
    // Shifting fixes little-endian order whatever the host: 124 becomes 7C 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// These flags tell a reader which header fields hold values. Uncompressed surfaces give a row
// pitch, compressed ones a linear size, in the same field.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kLinearSize = 0x80000;
constexpr uint32_t kCapsTexture = 0x1000, kCapsComplex = 0x8;

// The 128-byte header: magic and surface description for 32-bit BGRA pixels.
std::string DdsHeader(int width, int height, bool cube)
{
    constexpr uint32_t kRgb = 0x40, kAlphaPixels = 0x1;
    // The cube-map bit together with the six face bits, 0x400 to 0x8000.
    constexpr uint32_t kCubeAllFaces = 0x200 | 0xFC00;
    std::string out = "DDS ";
    // The header size leaves out the four magic bytes: 4 + 124 = 128.
    PutU32(out, 124);
    PutU32(out, kCaps | kHeight | kWidth | kPitch | kPixelFormat);
    PutU32(out, static_cast<uint32_t>(height));
    PutU32(out, static_cast<uint32_t>(width));
    // Bytes in one row, with no padding: a width of 256 gives 1024.
    PutU32(out, static_cast<uint32_t>(width) * 4);
    PutU32(out, 0);  // depth
    PutU32(out, 1);  // mip levels
    for (int i = 0; i < 11; ++i)
        PutU32(out, 0);
    PutU32(out, 32);
    PutU32(out, kRgb | kAlphaPixels);
    PutU32(out, 0);  // no FourCC
    PutU32(out, 32);
    // Masks for red, green, blue and alpha in a little-endian 32-bit value. Red in bits 16 to 23
    // is the third byte, which is why AppendBgra must write B, G, R, A.
    PutU32(out, 0x00FF0000);
    PutU32(out, 0x0000FF00);
    PutU32(out, 0x000000FF);
    PutU32(out, 0xFF000000);
    PutU32(out, cube ? (kCapsTexture | kCapsComplex) : kCapsTexture);
    PutU32(out, cube ? kCubeAllFaces : 0);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    return out;
}

// The 128-byte header of a DXT1 texture of one level.
std::string DxtHeader(int width, int height, uint32_t levelBytes)
{
    constexpr uint32_t kFourCc = 0x4;
    std::string out = "DDS ";
    PutU32(out, 124);
    PutU32(out, kCaps | kHeight | kWidth | kPixelFormat | kLinearSize);
    PutU32(out, static_cast<uint32_t>(height));
    PutU32(out, static_cast<uint32_t>(width));
    // For block-compressed data this field holds the size of the whole level, not of a row.
    PutU32(out, levelBytes);
    PutU32(out, 0);  // depth
    PutU32(out, 1);  // mip levels
    for (int i = 0; i < 11; ++i)
        PutU32(out, 0);
    PutU32(out, 32);
    PutU32(out, kFourCc);
    out += "DXT1";
    for (int i = 0; i < 5; ++i)
        PutU32(out, 0);  // no bit counts or masks
    PutU32(out, kCapsTexture);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    return out;
}

// The image's 4x4 blocks, row by row; texels past an edge repeat the edge.
void AppendDxt1Blocks(std::string& out, const CImage& image)
{
    const std::vector<uint8_t>& pixels = image.GetPixels();
    for (int by = 0; by < image.GetHeight(); by += 4)
        for (int bx = 0; bx < image.GetWidth(); bx += 4) {
            uint8_t texels[16 * 4];
            for (int i = 0; i < 16; ++i) {
                // Clamping fills partial blocks: in an image 6 wide, the block at bx = 4 reads
                // columns 4, 5, 5, 5.
                const int x = std::min(bx + i % 4, image.GetWidth() - 1);
                const int y = std::min(by + i / 4, image.GetHeight() - 1);
                std::copy_n(
                    &pixels[(static_cast<size_t>(y) * static_cast<size_t>(image.GetWidth()) +
                             static_cast<size_t>(x)) *
                            4],
                    4, &texels[i * 4]);
            }
            unsigned char block[8];
            // The 0 asks for colour only, which yields exactly the 8 bytes that block holds; with
            // alpha stb would write 16.
            stb_compress_dxt_block(block, texels, 0, STB_DXT_HIGHQUAL);
            out.append(reinterpret_cast<const char*>(block), sizeof block);
        }
}

void AppendBgra(std::string& out, const CImage& image)
{
    const std::vector<uint8_t>& p = image.GetPixels();
    for (size_t i = 0; i < p.size(); i += 4) {
        out.push_back(static_cast<char>(p[i + 2]));
        out.push_back(static_cast<char>(p[i + 1]));
        out.push_back(static_cast<char>(p[i]));
        out.push_back(static_cast<char>(p[i + 3]));
    }
}

}  // namespace

// Starts opaque white. The sizes are widened before multiplying so that large images do not
// overflow int.
CImage::CImage(int width, int height)
    : m_Width(width), m_Height(height),
      m_Pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 255)
{
}

void CImage::Set(int x, int y, Color color)
{
    // No bounds check: x and y must lie inside the image.
    uint8_t* p =
        &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) *
                  4];
    p[0] = ToByte(color.r);
    p[1] = ToByte(color.g);
    p[2] = ToByte(color.b);
    p[3] = ToByte(color.a);
}

Color CImage::Get(int x, int y) const
{
    const uint8_t* p =
        &m_Pixels[(static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x)) *
                  4];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

std::string EncodeJpeg(const CImage& image, int quality)
{
    std::string out;
    std::vector<uint8_t> rgb;
    rgb.reserve(image.GetPixels().size() / 4 * 3);
    for (size_t i = 0; i < image.GetPixels().size(); i += 4)
        rgb.insert(rgb.end(), image.GetPixels().begin() + static_cast<long>(i),
                   image.GetPixels().begin() + static_cast<long>(i) + 3);
    // stb returns zero on failure; whatever reached out by then is dropped with the exception.
    if (!stbi_write_jpg_to_func(&AppendStbBytes, &out, image.GetWidth(), image.GetHeight(), 3,
                                rgb.data(), quality))
        throw std::runtime_error("JPEG encoding failed");
    return out;
}

std::string EncodeTga(const CImage& image)
{
    std::string out(18, '\0');
    out[2] = 2;  // uncompressed true colour
    // Sizes are 16-bit, low byte first: 300 is stored as 2C 01. Larger sizes than 65535 do not
    // fit.
    out[12] = static_cast<char>(image.GetWidth() & 0xFF);
    out[13] = static_cast<char>(image.GetWidth() >> 8);
    out[14] = static_cast<char>(image.GetHeight() & 0xFF);
    out[15] = static_cast<char>(image.GetHeight() >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, rows top first
    AppendBgra(out, image);
    return out;
}

std::string EncodeDds(const CImage& image)
{
    std::string out = DdsHeader(image.GetWidth(), image.GetHeight(), false);
    AppendBgra(out, image);
    return out;
}

std::string EncodeDdsCube(const std::array<CImage, 6>& faces)
{
    const int size = faces[0].GetWidth();
    // Height is compared with the first face's width, so one test covers both squareness and equal
    // size, before anything is encoded.
    for (const CImage& face : faces)
        if (face.GetWidth() != size || face.GetHeight() != size)
            throw std::invalid_argument("cube faces must be square and of one size");
    std::string out = DdsHeader(size, size, true);
    for (const CImage& face : faces)
        AppendBgra(out, face);
    return out;
}

std::string EncodeDdsDxt1(const CImage& image)
{
    // Rounds up to whole blocks, matching the loops in AppendDxt1Blocks: 6 x 4 pixels take 2 * 1
    // blocks, so 16 bytes.
    const auto blocks = [](int size) { return static_cast<uint32_t>((size + 3) / 4); };
    std::string out = DxtHeader(image.GetWidth(), image.GetHeight(),
                                blocks(image.GetWidth()) * blocks(image.GetHeight()) * 8);
    AppendDxt1Blocks(out, image);
    return out;
}

std::string EncodePng(const CImage& image)
{
    std::string out;
    if (!stbi_write_png_to_func(&AppendStbBytes, &out, image.GetWidth(), image.GetHeight(), 4,
                                image.GetPixels().data(), image.GetWidth() * 4))
        throw std::runtime_error("PNG encoding failed");
    return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps Windows from expanding newline bytes inside the data.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so the file is closed even after a short write. Its result counts too,
    // since buffered bytes may only fail when flushed.
    return std::fclose(file) == 0 && written;
}

}  // namespace SceneGen
