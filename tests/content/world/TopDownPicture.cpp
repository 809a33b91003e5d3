// The top-down check picture: every mesh of the landscape rasterised from above with a height
// buffer, coloured by what it is, and the flight control markers on top.
#include "PackImages.h"
#include "WorldPack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace WorldCheck {

namespace {

// Draws a map of a landscape as seen straight down and saves it as a PNG. WriteTopDownPicture
// walks the triangles of each mesh, picks a shading function by object or material name, and hands
// both to a CPicture, which maps world positions to pixels and keeps the highest surface at each
// one. The colour and height buffers are shared by all the triangles, so meshes can come in any
// order except where heights tie. The markers ignore height and therefore have to follow the last
// mesh, and the file is written after them.
constexpr int kPictureSize = 1024;

struct Rgb {
    float r, g, b;
};

// Colours and heights are parallel arrays, row by row with the largest world y in row 0. Heights
// start at the lowest float so that the first surface to reach a pixel is accepted, whatever its
// height.
class CPicture {
public:
    CPicture(float centreX, float centreY, float halfExtent)
        : m_CentreX(centreX), m_CentreY(centreY), m_HalfExtent(halfExtent),
          m_Color(kPictureSize * kPictureSize, Rgb{0.05f, 0.05f, 0.08f}),
          m_Height(kPictureSize * kPictureSize, -std::numeric_limits<float>::max())
    {
    }

    float PixelX(float x) const
    {
        // The square's left edge maps to 0 and its right edge to 1024. With centre 0 and half
        // extent 14000, x = 0 gives 14000 / 28000 * 1024 = 512. A half extent of 0 would divide by
        // zero.
        return (x - m_CentreX + m_HalfExtent) / (2.0f * m_HalfExtent) * kPictureSize;
    }
    float PixelY(float y) const
    {
        // World y grows upwards but rows grow downwards, so y is subtracted here to put north at
        // the top.
        return (m_CentreY + m_HalfExtent - y) / (2.0f * m_HalfExtent) * kPictureSize;
    }

    // A triangle seen from above; the highest surface wins each pixel. Small things (houses,
    // trees) cover at least the pixel of their centre, so they stay visible at any scale.
    template <class Shade>
    void Triangle(const MeshVertex* v[3], bool small, Shade&& shade)
    {
        float px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = PixelX(v[i]->position[0]);
            py[i] = PixelY(v[i]->position[1]);
        }
        if (small) {
            const int cx = static_cast<int>((px[0] + px[1] + px[2]) / 3.0f);
            const int cy = static_cast<int>((py[0] + py[1] + py[2]) / 3.0f);
            const float height = (v[0]->position[2] + v[1]->position[2] + v[2]->position[2]) / 3.0f;
            // Plotted before the area test, so a wall seen edge-on still leaves its dot. The
            // normal passed is straight up, which gives the dot its full colour.
            Plot(cx, cy, height, shade(height, 0.0f, 0.0f, 1.0f));
        }
        // Twice the signed area in pixels; the sign depends on the winding. Near zero the triangle
        // is edge-on or tiny, and the weights below could not be divided by it.
        const float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (std::abs(area) < 1e-6f)
            return;
        // The bounds are clamped to the picture. A triangle wholly outside leaves the first bound
        // above the last, so the loops do not run.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
        const int x1 = std::min(kPictureSize - 1,
                                static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
        const int y1 = std::min(kPictureSize - 1,
                                static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Sampling is at the pixel's middle, hence the half.
                const float sx = static_cast<float>(x) + 0.5f, sy = static_cast<float>(y) + 0.5f;
                float w[3];
                for (int i = 0; i < 3; ++i) {
                    const int a = (i + 1) % 3, b = (i + 2) % 3;
                    // The weight of corner i comes from the opposite side a-b: 1 at the corner, 0
                    // on that side. Dividing by the signed area makes all three positive inside
                    // for either winding, so faces pointing down are drawn too.
                    w[i] = ((px[b] - px[a]) * (sy - py[a]) - (sx - px[a]) * (py[b] - py[a])) / area;
                }
                // Zero counts as inside, so a pixel on a shared side is covered by both triangles
                // and leaves no gap.
                if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f)
                    continue;
                float height = 0.0f, nz = 0.0f, nx = 0.0f, ny = 0.0f;
                for (int i = 0; i < 3; ++i) {
                    height += w[i] * v[i]->position[2];
                    nx += w[i] * v[i]->normal[0];
                    ny += w[i] * v[i]->normal[1];
                    nz += w[i] * v[i]->normal[2];
                }
                Plot(x, y, height, shade(height, nx, ny, nz));
            }
    }

    void Plot(int x, int y, float height, Rgb color)
    {
        if (x < 0 || y < 0 || x >= kPictureSize || y >= kPictureSize)
            return;
        const size_t index = static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x);
        // At equal heights the later surface replaces the earlier one.
        if (height < m_Height[index])
            return;
        m_Height[index] = height;
        m_Color[index] = color;
    }

    // Draws an 11 x 11 pixel square outline with a cross through its middle, clipped at the
    // picture's edges. It neither reads nor updates the heights, so a surface plotted afterwards
    // could cover it.
    void Marker(float wx, float wy, Rgb color)
    {
        const int cx = static_cast<int>(PixelX(wx)), cy = static_cast<int>(PixelY(wy));
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const int x = cx + dx, y = cy + dy;
                const bool ring = std::abs(dx) == 5 || std::abs(dy) == 5 || dx == 0 || dy == 0;
                if (ring && x >= 0 && y >= 0 && x < kPictureSize && y < kPictureSize)
                    m_Color[static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x)] = color;
            }
    }

    bool Write(const std::string& path) const
    {
        return PackImages::WritePng(path, kPictureSize, kPictureSize, [&](size_t i) {
            return PackImages::Rgb{m_Color[i].r, m_Color[i].g, m_Color[i].b};
        });
    }

private:
    float m_CentreX, m_CentreY, m_HalfExtent;
    std::vector<Rgb> m_Color;
    std::vector<float> m_Height;
};

// Snow shaded from the north-west, bluer and greyer with height.
Rgb Terrain(float height, float nx, float ny, float nz)
{
    // Level ground gets 0.55 + 0.45 * 0.7 = 0.865. A negative nx or positive ny, a slope facing
    // north-west, raises that, and the floor of 0.2 keeps slopes turned away from going black.
    const float light =
        std::clamp(0.55f + 0.45f * (-0.5f * nx + 0.5f * ny + 0.7f * nz), 0.2f, 1.0f);
    // The tint runs from height 0 to 2000 and stays constant beyond. At the top red is scaled by
    // 0.63 and blue by 0.9, which gives the bluer grey.
    const float t = std::clamp(height / 2000.0f, 0.0f, 1.0f);
    return {light * (0.93f - 0.3f * t), light * (0.95f - 0.25f * t), light * (1.0f - 0.1f * t)};
}

// A face looking up keeps its full colour and an upright one 60 percent of it, so roofs stand out
// from walls.
Rgb Flat(Rgb color, float nz)
{
    return {color.r * (0.6f + 0.4f * nz), color.g * (0.6f + 0.4f * nz),
            color.b * (0.6f + 0.4f * nz)};
}

}  // namespace

bool WriteTopDownPicture(const ScenePack::Scene& land, const std::string& path, float centreX,
                         float centreY, float halfExtent)
{
    CPicture picture(centreX, centreY, halfExtent);
    for (const ScenePack::GeomObject& object : land.geomobject()) {
        const std::string& name = object.object().name();
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                const std::vector<MeshVertex> vertices = ReadVertices(object, mesh);
                const std::vector<uint16_t> indices = ReadIndices(mesh);
                // One or two indices left over at the end are ignored. Each index must be below
                // the number of vertices read, as it is used unchecked.
                for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                    const MeshVertex* v[3] = {&vertices[indices[i]], &vertices[indices[i + 1]],
                                              &vertices[indices[i + 2]]};
                    // The first match decides. Objects that match none of the branches, such as
                    // the shadows, are left out of the picture.
                    if (name.rfind("Terrain", 0) == 0)
                        picture.Triangle(v, false, Terrain);
                    else if (name == "River01")
                        picture.Triangle(v, false, [](float, float, float, float) {
                            return Rgb{0.1f, 0.25f, 0.55f};
                        });
                    else if (mesh.materialname() == "Town_Houses")
                        picture.Triangle(v, true, [](float, float, float, float nz) {
                            return Flat({0.75f, 0.35f, 0.15f}, nz);
                        });
                    else if (name.rfind("Christmas_Tree", 0) == 0)
                        picture.Triangle(v, true, [](float, float, float, float nz) {
                            return Flat({0.05f, 0.35f, 0.12f}, nz);
                        });
                }
            }
    }
    for (const ScenePack::GeomObject& object : land.geomobject()) {
        const std::string& name = object.object().name();
        const std::array<float, 3> p = KeyPosition(object.object());
        // The zero in the prefix matches Town01_01 but not Towns01, the object that holds the
        // houses.
        if (name.rfind("Town0", 0) == 0)
            picture.Marker(p[0], p[1], {1.0f, 0.1f, 0.1f});
        else if (name.rfind("Point0", 0) == 0)
            picture.Marker(p[0], p[1], {0.9f, 0.1f, 0.9f});
    }
    return picture.Write(path);
}

}  // namespace WorldCheck
