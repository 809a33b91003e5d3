#include "Graphics/EdgeSmoothing.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace EdgeSmoothing {

namespace {

// ---- Brightness and edges, sixteen pixels at a time ---------------------------------------------

// (red + 2 green + blue) / 4 of each pixel, as the average of green with the average of red and
// blue (each rounded up, as the vector average rounds): enough to find edges by.
void RowBrightness(const std::uint32_t* pixels, std::size_t count, std::uint8_t* brightness)
{
    const auto scalar = [](std::uint32_t pixel) {
        const std::uint32_t redAndBlue = ((pixel & 0xFF) + ((pixel >> 16) & 0xFF) + 1) >> 1;
        return static_cast<std::uint8_t>((redAndBlue + ((pixel >> 8) & 0xFF) + 1) >> 1);
    };
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i quarters[4];
        for (int q = 0; q < 4; ++q) {
            const __m128i four =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i + 4 * q));
            const __m128i blue = _mm_and_si128(four, lowByte);
            const __m128i green = _mm_and_si128(_mm_srli_epi32(four, 8), lowByte);
            const __m128i red = _mm_and_si128(_mm_srli_epi32(four, 16), lowByte);
            quarters[q] = _mm_avg_epu8(_mm_avg_epu8(red, blue), green);
        }
        const __m128i low = _mm_packs_epi32(quarters[0], quarters[1]);
        const __m128i high = _mm_packs_epi32(quarters[2], quarters[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(brightness + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i)
        brightness[i] = scalar(pixels[i]);
}

// 0xFF where a and b differ by kEdgeContrast or more, else 0.
void MarkEdges(const std::uint8_t* a, const std::uint8_t* b, std::size_t count, std::uint8_t* marks)
{
    const __m128i belowContrast = _mm_set1_epi8(static_cast<char>(kEdgeContrast - 1));
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i difference = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        const __m128i flat = _mm_cmpeq_epi8(_mm_subs_epu8(difference, belowContrast), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + i),
                         _mm_andnot_si128(flat, _mm_set1_epi8(-1)));
    }
    for (; i < count; ++i)
        marks[i] = std::abs(a[i] - b[i]) >= kEdgeContrast ? 0xFF : 0;
}

// The first index from `from` on whose byte is (bSet) or is not (!bSet) zero; count if none.
std::size_t FindNext(const std::uint8_t* bytes, std::size_t from, std::size_t count, bool bSet)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = from;
    for (; i + 16 <= count; i += 16) {
        const int zeros = _mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
        const int found = bSet ? ~zeros & 0xFFFF : zeros;
        if (found != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
    for (; i < count; ++i)
        if ((bytes[i] != 0) == bSet)
            return i;
    return count;
}

// a moved towards b by weight 256ths, colour byte by colour byte; a's fourth byte kept.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    std::uint32_t mixed = a & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
        mixed |= ((from * (256 - weight) + to * weight + 128) >> 8) << shift;
    }
    return mixed;
}

// ---- Runs along an edge -------------------------------------------------------------------------

struct Picture {
    const std::uint32_t* source;
    std::size_t sourcePitch;
    std::uint32_t* dest;
    std::size_t destPitch;
    std::size_t width, height;
    std::vector<std::uint8_t> brightness;  // width x height, rows of width
};

// The runs of an edge between two neighbouring lines of pixels, rows for the level edges and
// columns for the upright ones. Pixel `along` of `line` is at (row, column) (line, along) for
// rows and (along, line) for columns.
class CEdgeRun {
public:
    CEdgeRun(Picture& picture, bool bUpright) : m_Picture(picture), m_bUpright(bUpright) {}

    // The run [start, end) between `line` and the next: the edge is read as a line from its
    // step at the start to the run's middle, level with the boundary there, and on to its step
    // at the end. Each pixel on the side the line bulges into takes in the other side's colour
    // by how much of it the line cuts off. A run with no step, or with steps to the same side
    // at both ends (the bump or notch of a feature a pixel or two wide), is not a slanted edge.
    void Smooth(std::size_t line, std::size_t start, std::size_t end)
    {
        const float first = Step(line, start, static_cast<std::ptrdiff_t>(start) - 1);
        const float last = Step(line, end - 1, static_cast<std::ptrdiff_t>(end));
        if ((first == 0.0f && last == 0.0f) || first * last > 0.0f)
            return;
        const float middle = 0.5f * static_cast<float>(start + end);
        const float halfLength = middle - static_cast<float>(start);
        for (std::size_t along = start; along < end; ++along) {
            // The line's height over the pixel, from four points across it.
            float nearCover = 0.0f, farCover = 0.0f;
            for (float point : {0.125f, 0.375f, 0.625f, 0.875f}) {
                const float at = static_cast<float>(along) + point;
                const float height = at < middle ? first * (middle - at) / halfLength
                                                 : last * (at - middle) / halfLength;
                nearCover += std::max(height, 0.0f);
                farCover += std::max(-height, 0.0f);
            }
            Blend(line, line + 1, along, nearCover / 4.0f);
            Blend(line + 1, line, along, farCover / 4.0f);
        }
    }

private:
    std::pair<std::size_t, std::size_t> RowAndColumn(std::size_t line, std::size_t along) const
    {
        return m_bUpright ? std::pair{along, line} : std::pair{line, along};
    }

    bool Differ(std::size_t line, std::size_t along, std::size_t otherAlong) const
    {
        const auto [row, column] = RowAndColumn(line, along);
        const auto [otherRow, otherColumn] = RowAndColumn(line, otherAlong);
        const std::uint8_t* brightness = m_Picture.brightness.data();
        return std::abs(brightness[row * m_Picture.width + column] -
                        brightness[otherRow * m_Picture.width + otherColumn]) >= kEdgeContrast;
    }

    // Where the edge goes on past a run's end, in lines towards the near line (the run's
    // `line`), as seen from the run's last pixel `inside` and the one beyond it: half a line
    // nearer where only the near line changes across the end (the edge steps to the next
    // boundary there), half farther where only the far line does, and none where both or neither
    // do (the edge goes on level, or stops at an upright edge). The border ends a run level.
    float Step(std::size_t line, std::size_t inside, std::ptrdiff_t outside) const
    {
        const std::size_t length = m_bUpright ? m_Picture.height : m_Picture.width;
        if (outside < 0 || static_cast<std::size_t>(outside) >= length)
            return 0.0f;
        const auto beyond = static_cast<std::size_t>(outside);
        const bool bNear = Differ(line, inside, beyond);
        const bool bFar = Differ(line + 1, inside, beyond);
        return bNear == bFar ? 0.0f : bNear ? 0.5f : -0.5f;
    }

    // The pixel of `line` takes in the colour of `other`'s, by the share given.
    void Blend(std::size_t line, std::size_t other, std::size_t along, float share)
    {
        if (share <= 0.0f)
            return;
        const auto weight = static_cast<std::uint32_t>(std::lround(share * 256.0f));
        const auto [row, column] = RowAndColumn(line, along);
        const auto [otherRow, otherColumn] = RowAndColumn(other, along);
        std::uint32_t& pixel = m_Picture.dest[row * m_Picture.destPitch + column];
        pixel =
            Mix(pixel, m_Picture.source[otherRow * m_Picture.sourcePitch + otherColumn], weight);
    }

    Picture& m_Picture;
    const bool m_bUpright;
};

// The level edges: between each row and the next, runs along the row.
void SmoothLevelEdges(Picture& picture)
{
    CEdgeRun run(picture, false);
    const std::size_t width = picture.width;
    std::vector<std::uint8_t> marks(width);
    for (std::size_t y = 0; y + 1 < picture.height; ++y) {
        const std::uint8_t* row = picture.brightness.data() + y * width;
        MarkEdges(row, row + width, width, marks.data());
        for (std::size_t x = FindNext(marks.data(), 0, width, true); x < width;) {
            const std::size_t end = FindNext(marks.data(), x, width, false);
            run.Smooth(y, x, end);
            x = FindNext(marks.data(), end, width, true);
        }
    }
}

// The upright edges: between each column and the next, runs down the column. Read row by row,
// each column's run opens where its mark appears and is smoothed where it ends.
void SmoothUprightEdges(Picture& picture)
{
    CEdgeRun run(picture, true);
    const std::size_t edges = picture.width - 1;  // between column x and x + 1
    std::vector<std::uint8_t> marks(edges, 0), previous(edges, 0), changes(edges);
    std::vector<std::size_t> openSince(edges);
    for (std::size_t y = 0; y <= picture.height; ++y) {
        if (y < picture.height) {
            const std::uint8_t* row = picture.brightness.data() + y * picture.width;
            MarkEdges(row, row + 1, edges, marks.data());
        } else {
            std::fill(marks.begin(), marks.end(), 0);  // every run ends at the bottom
        }
        for (std::size_t x = 0; x < edges; ++x)
            changes[x] = marks[x] ^ previous[x];
        for (std::size_t x = FindNext(changes.data(), 0, edges, true); x < edges;
             x = FindNext(changes.data(), x + 1, edges, true)) {
            if (marks[x] != 0)
                openSince[x] = y;
            else
                run.Smooth(x, openSince[x], y);
        }
        std::swap(marks, previous);
    }
}

}  // namespace

void Smooth(const std::uint32_t* source, std::size_t width, std::size_t height,
            std::size_t sourcePitch, std::uint32_t* dest, std::size_t destPitch)
{
    if (width == 0 || height == 0)
        return;
    Picture picture{source, sourcePitch, dest, destPitch, width, height, {}};
    picture.brightness.resize(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        RowBrightness(source + y * sourcePitch, width, picture.brightness.data() + y * width);
        std::memcpy(dest + y * destPitch, source + y * sourcePitch, width * sizeof(std::uint32_t));
    }
    SmoothLevelEdges(picture);
    if (width > 1)
        SmoothUprightEdges(picture);
}

}  // namespace EdgeSmoothing
