// Small helpers of the desktop renderers: channel-mask arithmetic for pixel formats, clamping of
// colour-control values, and saving a frame as a BMP file (24-bit, bottom-up), which is how a
// frame handed to the desktop can be looked at.
// Does not: talk to any display, or read BMP files.
#pragma once

#include <cstdint>
#include <string>

// Index 0..31 of the lowest set bit of a channel mask; 0 for an empty mask.
std::uint8_t LowestSetBit(std::uint32_t mask);
// Number of set bits of a channel mask.
std::uint8_t CountSetBits(std::uint32_t mask);

// A negative value becomes 0, a value above `maximum` becomes `maximum`.
void ClampToRange(int& value, int maximum);

// Writes a width x height frame of X8R8G8B8 pixels (rows top to bottom, without gaps) to `path`
// as a 24-bit uncompressed BMP: the 14-byte file header, the 40-byte info header and the rows
// bottom to top, each padded to four bytes. False, with nothing written, for a frame without
// pixels or of a size a BMP cannot hold; false when the file cannot be written.
bool SaveBitmapFile(const std::string& path, const std::uint32_t* pixels, int width, int height);
