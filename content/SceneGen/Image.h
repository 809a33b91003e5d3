// Texture images for the generators: an 8-bit RGBA picture and its encodings as the engine's
// texture loader reads them (JPEG, 32-bit TGA, uncompressed DDS including cube maps, DXT1 DDS),
// and the PNG that check pictures use. Encoders are deterministic: the same pixels give the same
// bytes. Does not: decode, resize or build mip maps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace SceneGen {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

inline Color operator+(Color x, Color y)
{
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
inline Color operator*(Color x, float s)
{
    return {x.r * s, x.g * s, x.b * s, x.a * s};
}
inline Color MixColor(Color x, Color y, float t)
{
    return x * (1.0f - t) + y * t;
}

class CImage {
public:
    CImage(int width, int height);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // Components are clamped to [0, 1] and rounded to 8 bits.
    void Set(int x, int y, Color color);
    Color Get(int x, int y) const;
    // Fills every pixel from a function of its centre in [0, 1) x [0, 1).
    template <class F>
    void Fill(F&& shade)
    {
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x)
                Set(x, y,
                    shade((static_cast<float>(x) + 0.5f) / static_cast<float>(m_Width),
                          (static_cast<float>(y) + 0.5f) / static_cast<float>(m_Height)));
    }
    // Rows top to bottom, bytes R, G, B, A.
    const std::vector<uint8_t>& GetPixels() const { return m_Pixels; }

private:
    int m_Width;
    int m_Height;
    std::vector<uint8_t> m_Pixels;
};

// Baseline JPEG of the colour channels (alpha is dropped).
std::string EncodeJpeg(const CImage& image, int quality = 90);
// Uncompressed 32-bit TGA with alpha, rows stored top first.
std::string EncodeTga(const CImage& image);
// DDS, 32-bit A8R8G8B8, one mip level.
std::string EncodeDds(const CImage& image);
// DDS, block-compressed DXT1 without alpha (an eighth of A8R8G8B8's size), one mip level.
std::string EncodeDdsDxt1(const CImage& image);
// DDS cube map, faces in the order +X, -X, +Y, -Y, +Z, -Z, all square and of one size.
std::string EncodeDdsCube(const std::array<CImage, 6>& faces);
std::string EncodePng(const CImage& image);

// Writes the bytes to the file; false when it cannot be written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace SceneGen
