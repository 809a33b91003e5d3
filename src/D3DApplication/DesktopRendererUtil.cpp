/*
 * Computes channel-mask positions and widths, clamps signed values in place, and turns a pixel
 * frame into a BMP file. The helpers keep no state between calls. The BMP writer builds the whole
 * image in memory and opens the file only after its checks and all its encoding are done, so a
 * rejected frame never creates or truncates a file.
 */
#include "D3DApplication/DesktopRendererUtil.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

// Emits the lowest byte first whatever the host's byte order; `size` must not exceed 4. The value
// 54 in four bytes becomes 36 00 00 00 in hexadecimal.
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::uint8_t LowestSetBit(std::uint32_t mask)
{
    // countr_zero yields 32 for zero, hence the separate case. Mask 0xFF00 gives 8.
    return mask == 0 ? 0 : static_cast<std::uint8_t>(std::countr_zero(mask));
}

std::uint8_t CountSetBits(std::uint32_t mask)
{
    return static_cast<std::uint8_t>(std::popcount(mask));
}

void ClampToRange(int& value, int maximum)
{
    if (value < 0)
        value = 0;
    else if (value > maximum)
        value = maximum;
}

bool SaveBitmapFile(const std::string& path, const std::uint32_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    // Rounds each row up to four bytes: 5 pixels take 15 bytes, stored as 16. The arithmetic is
    // 64-bit so that large sizes reach the check below without wrapping.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * 3 + 3) & ~3ull;
    const std::uint64_t imageSize = rowBytes * static_cast<std::uint64_t>(height);
    if (imageSize > std::numeric_limits<std::uint32_t>::max() - kPixelOffset)
        return false;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(kPixelOffset + imageSize);
    bytes.push_back('B');
    bytes.push_back('M');
    PutLittleEndian(bytes, kPixelOffset + static_cast<std::uint32_t>(imageSize), 4);
    PutLittleEndian(bytes, 0, 4);  // reserved
    PutLittleEndian(bytes, kPixelOffset, 4);
    PutLittleEndian(bytes, kInfoHeaderSize, 4);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(width), 4);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(height), 4);  // positive: bottom-up
    PutLittleEndian(bytes, 1, 2);                                   // planes
    PutLittleEndian(bytes, 24, 2);                                  // bits per pixel
    PutLittleEndian(bytes, 0, 4);                                   // BI_RGB
    PutLittleEndian(bytes, static_cast<std::uint32_t>(imageSize), 4);
    bytes.resize(kPixelOffset, 0);  // resolution and palette counts
    for (int row = height - 1; row >= 0; --row) {
        const std::uint32_t* source = pixels + static_cast<std::ptrdiff_t>(row) * width;
        for (int x = 0; x < width; ++x)
            PutLittleEndian(bytes, source[x], 3);  // blue, green, red
        bytes.resize(bytes.size() + (rowBytes - static_cast<std::uint64_t>(width) * 3));
    }

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // release() keeps the deleter from closing the file a second time. Closing flushes buffered
    // data, so its failure counts as well.
    return std::fclose(file.release()) == 0 && written;
}
