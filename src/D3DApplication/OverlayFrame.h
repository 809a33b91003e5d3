// The desktop frame in the 4:2:2 YUV layout of a video overlay: each pair of 32-bit pixels of a
// frame becomes one four-byte sample (two lumas, the chroma of the pair averaged). Pure: bytes in,
// bytes out. Linux has no video overlay to show it on (the wallpaper window presents the frame
// itself); the conversion is kept for the frames the read-back path hands over.
// Does not: lock, flip or restore any surface, nor convert to any other layout.
#pragma once

#include <cstdint>

// The overlay's FourCC, which fixes the byte order of each sample.
enum class OverlayFourCC {
    UYVY,  // U, Y0, V, Y1
    YUY2,  // Y0, U, Y1, V
};

// Packs a width x height frame, rows without gaps, into `dest`, whose rows are `pitch` bytes
// apart. Pixels are X8R8G8B8 (blue in the lowest byte) unless `shaderConverted`, in which case
// the overlay shader already wrote U, V and Y into the three lowest bytes. Rows take width / 2
// pairs: with an odd width the last column is left out and its bytes in `dest` stay as they were.
void PackOverlayFrame(const std::uint32_t* pixels, int width, int height, bool shaderConverted,
                      OverlayFourCC fourCC, std::uint8_t* dest, int pitch);
