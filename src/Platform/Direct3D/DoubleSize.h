// Doubles a picture of 32-bit pixels in width and height as a linear filter does when it
// stretches to exactly twice the size: each new pixel is three quarters of its source pixel and
// a quarter of the neighbour on its side, in each direction, with the edges repeated. Each
// channel is rounded by byte averages, within one of the exact weights. Used where a software
// rasteriser would make the same stretch a shader pass over every pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// source: width x height pixels in rows of sourcePitch pixels; dest: 2 width x 2 height pixels
// in rows of destPitch pixels. Width and height at least 1.
void DoubleSizeLinear(const std::uint32_t* source, std::size_t width, std::size_t height,
                      std::size_t sourcePitch, std::uint32_t* dest, std::size_t destPitch);
// A band of the same: the doubled picture's rows 2 firstRow to 2 (firstRow + rowCount) - 1, from
// source rows firstRow to firstRow + rowCount - 1 and the rows on either side of them, into dest
// (its first row is the band's). The bands of a picture put together are its whole doubling, so
// the doubling needs only a band's room at a time. rowCount at least 1, the band within height.
void DoubleSizeLinearRows(const std::uint32_t* source, std::size_t width, std::size_t height,
                          std::size_t sourcePitch, std::size_t firstRow, std::size_t rowCount,
                          std::uint32_t* dest, std::size_t destPitch);

}  // namespace Platform
