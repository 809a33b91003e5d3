// Smooths the stair-stepped edges of a picture drawn without multisampling, on the processor, the
// way morphological antialiasing does. Each run of pixels along a level or upright edge is read,
// from how the edge steps at the run's two ends, as part of a slanted line, and the pixels on
// either side of the run take in the colour across the edge by how much of them that line covers.
// A staircase so becomes a ramp of in-between shades, however shallow: each run is one step.
// Does not: touch flat areas, straight edges, a single pixel's bump or notch (a star stays a
// star), or edges of less than kEdgeContrast in brightness; or read more than the picture's
// brightness to find edges.
#pragma once

#include <cstddef>
#include <cstdint>

namespace EdgeSmoothing {

// The least difference in brightness (0-255) between two neighbours that counts as an edge:
// above the grain of the land's textures, below the mountains' outline against the night sky.
inline constexpr int kEdgeContrast = 10;

// source and dest: width x height pixels of 32 bits, blue in the low byte, then green and red
// (the fourth byte is copied as it is), in rows of sourcePitch and destPitch pixels; they must
// not overlap.
void Smooth(const std::uint32_t* source, std::size_t width, std::size_t height,
            std::size_t sourcePitch, std::uint32_t* dest, std::size_t destPitch);

}  // namespace EdgeSmoothing
