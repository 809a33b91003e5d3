#include "Platform/Direct3D/DoubleSize.h"

#include <emmintrin.h>

#include <vector>

namespace Platform {

namespace {

// Three quarters of a and a quarter of b, per byte: the average of a with the average of a and b.
inline __m128i Near(__m128i a, __m128i b)
{
    return _mm_avg_epu8(a, _mm_avg_epu8(a, b));
}

inline std::uint32_t Near(std::uint32_t a, std::uint32_t b)
{
    const __m128i mixed =
        Near(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(mixed));
}

// One row doubled in width.
void DoubleRow(const std::uint32_t* source, std::size_t width, std::uint32_t* dest)
{
    std::size_t x = 0;
    // Four pixels at a time, with both neighbours inside the row.
    if (width >= 6) {
        for (x = 1; x + 4 < width; x += 4) {
            const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x - 1));
            const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + 1));
            const __m128i towardsLeft = Near(centre, left);
            const __m128i towardsRight = Near(centre, right);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * x),
                             _mm_unpacklo_epi32(towardsLeft, towardsRight));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * x + 4),
                             _mm_unpackhi_epi32(towardsLeft, towardsRight));
        }
    }
    // The edges and what is left, one pixel at a time.
    const auto one = [&](std::size_t i) {
        const std::uint32_t left = source[i > 0 ? i - 1 : 0];
        const std::uint32_t right = source[i + 1 < width ? i + 1 : width - 1];
        dest[2 * i] = Near(source[i], left);
        dest[2 * i + 1] = Near(source[i], right);
    };
    one(0);
    for (std::size_t i = x > 0 ? x : 1; i < width; ++i)
        one(i);
}

// Row a three quarters, row b a quarter (dest may be a).
void MixRows(const std::uint32_t* a, const std::uint32_t* b, std::size_t count, std::uint32_t* dest)
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         Near(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    for (; i < count; ++i)
        dest[i] = Near(a[i], b[i]);
}

}  // namespace

void DoubleSizeLinearRows(const std::uint32_t* source, std::size_t width, std::size_t height,
                          std::size_t sourcePitch, std::size_t firstRow, std::size_t rowCount,
                          std::uint32_t* dest, std::size_t destPitch)
{
    const std::size_t wide = 2 * width;
    const std::size_t endRow = firstRow + rowCount;
    // The destination holds the work: each source row doubled in width goes to an even row;
    // each odd row mixes the even rows round it; then each even row mixes with the one above,
    // from the bottom up, so that the row above is still unmixed when it is read. The rows just
    // outside the band (the edge rows themselves at the picture's edges) are doubled aside.
    const auto doubled = [&](std::size_t y) { return dest + 2 * (y - firstRow) * destPitch; };
    for (std::size_t y = firstRow; y < endRow; ++y)
        DoubleRow(source + y * sourcePitch, width, doubled(y));
    std::vector<std::uint32_t> outside(2 * wide);
    std::uint32_t* const above = outside.data();
    std::uint32_t* const below = above + wide;
    DoubleRow(source + (firstRow > 0 ? firstRow - 1 : 0) * sourcePitch, width, above);
    DoubleRow(source + (endRow < height ? endRow : height - 1) * sourcePitch, width, below);
    for (std::size_t y = firstRow; y < endRow; ++y)
        MixRows(doubled(y), y + 1 < endRow ? doubled(y + 1) : below, wide, doubled(y) + destPitch);
    for (std::size_t y = endRow; y-- > firstRow;)
        MixRows(doubled(y), y > firstRow ? doubled(y - 1) : above, wide, doubled(y));
}

void DoubleSizeLinear(const std::uint32_t* source, std::size_t width, std::size_t height,
                      std::size_t sourcePitch, std::uint32_t* dest, std::size_t destPitch)
{
    DoubleSizeLinearRows(source, width, height, sourcePitch, 0, height, dest, destPitch);
}

}  // namespace Platform
