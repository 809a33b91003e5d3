#include "IconFile.h"

#include <cstdint>
#include <stdexcept>

namespace Icon {

namespace {

void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One image: the bitmap header (its height counts the colour rows and the mask's), the colour
// rows in blue, green, red, alpha order and then the mask rows, both bottom row first; a mask bit
// is set where the image is fully transparent. Mask rows are padded to whole 32-bit words.
std::string EncodeBitmap(const SceneGen::CImage& image)
{
    const int size = image.GetWidth();
    const uint32_t maskRow = static_cast<uint32_t>((size + 31) / 32 * 4);
    const uint32_t colourBytes = static_cast<uint32_t>(size * size * 4);
    std::string out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(size));
    Put32(out, static_cast<uint32_t>(size * 2));
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, 0);   // no compression
    Put32(out, colourBytes + maskRow * static_cast<uint32_t>(size));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);  // resolution and palette: none
    const std::vector<uint8_t>& rgba = image.GetPixels();
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const size_t at =
                (static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4;
            out += static_cast<char>(rgba[at + 2]);
            out += static_cast<char>(rgba[at + 1]);
            out += static_cast<char>(rgba[at]);
            out += static_cast<char>(rgba[at + 3]);
        }
    for (int y = size - 1; y >= 0; --y) {
        std::string row(maskRow, '\0');
        for (int x = 0; x < size; ++x)
            if (rgba[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) *
                         4 +
                     3] == 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

}  // namespace

std::string EncodeIcoFile(const std::vector<SceneGen::CImage>& images)
{
    std::string directory;
    Put16(directory, 0);
    Put16(directory, 1);  // an icon, not a cursor
    Put16(directory, static_cast<uint32_t>(images.size()));
    std::string data;
    const uint32_t dataStart = static_cast<uint32_t>(6 + 16 * images.size());
    for (const SceneGen::CImage& image : images) {
        const int size = image.GetWidth();
        if (size < 1 || size > 256 || image.GetHeight() != size)
            throw std::invalid_argument("icon images are square, 1 to 256 pixels wide");
        const std::string bitmap = EncodeBitmap(image);
        directory += static_cast<char>(size & 0xFF);  // 256 is written as 0
        directory += static_cast<char>(size & 0xFF);
        directory += '\0';  // no palette
        directory += '\0';
        Put16(directory, 1);
        Put16(directory, 32);
        Put32(directory, static_cast<uint32_t>(bitmap.size()));
        Put32(directory, dataStart + static_cast<uint32_t>(data.size()));
        data += bitmap;
    }
    return directory + data;
}

}  // namespace Icon
