// The night sky: the skybox packs and the river's environment cube.
#include "World.h"

#include <algorithm>
#include <cmath>

namespace World {

namespace {

// The fog colours round the horizon every 45 degrees of heading (heading from +x towards -y),
// so the sky meets the fog without a seam.
const Color kHorizon[8] = {{0.12f, 0.15f, 0.25f, 1.0f}, {0.10f, 0.12f, 0.19f, 1.0f},
                           {0.12f, 0.15f, 0.23f, 1.0f}, {0.26f, 0.33f, 0.42f, 1.0f},
                           {0.23f, 0.30f, 0.41f, 1.0f}, {0.14f, 0.17f, 0.25f, 1.0f},
                           {0.14f, 0.17f, 0.25f, 1.0f}, {0.17f, 0.20f, 0.32f, 1.0f}};
// Above the horizon's haze the sky deepens to a dark blue well before the zenith, so that even a
// shot that shows only the lowest stretch of sky shows it grow darker upwards.
const Color kHigh{0.05f, 0.065f, 0.13f, 1.0f};
const Color kZenith{0.02f, 0.028f, 0.065f, 1.0f};
const Color kBelow{0.1f, 0.12f, 0.18f, 1.0f};
const Color kMoonLight{0.85f, 0.88f, 0.95f, 1.0f};

// The moon's disc: a little larger than the real one, so that it reads in a wide shot.
constexpr float kMoonRadius = 0.018f;

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
}

// The angle between two unit directions; exact for the small angles of stars and the moon,
// where the arc cosine of a dot product loses its precision.
float AngleBetween(Vec3 a, Vec3 b)
{
    return 2.0f * std::asin(std::min(1.0f, 0.5f * Length(a - b)));
}

Color HorizonColor(Vec3 d)
{
    float heading = -std::atan2(d.y, d.x);
    if (heading < 0.0f)
        heading += 2.0f * kPi;
    const float sector = heading / Radians(45.0f);
    const int i = static_cast<int>(sector) % 8;
    return MixColor(kHorizon[i], kHorizon[(i + 1) % 8], sector - std::floor(sector));
}

// The stars: at most one in each cell of a grid laid over the six faces of a cube round the eye,
// kept a quarter of a cell from the cell's sides so that none is cut. A cell near a cube corner
// sees less of the sky than one at a face's centre, so fewer such cells hold a star and the
// stars spread evenly over the sky. The grid is fine enough that a shot's strip of sky holds a
// field of stars rather than a scatter that the falling snow outnumbers.
constexpr int kStarCells = 80;
constexpr float kStarChance = 0.5f;

Color StarLight(Vec3 d, float texelAngle)
{
    const float ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
    int axis = 0;
    float major = d.x, a = d.y, b = d.z;
    if (ay >= ax && ay >= az) {
        axis = 1;
        major = d.y, a = d.z, b = d.x;
    } else if (az >= ax && az >= ay) {
        axis = 2;
        major = d.z, a = d.x, b = d.y;
    }
    const int face = 2 * axis + (major < 0.0f ? 1 : 0);
    const float cellSize = 2.0f / kStarCells;
    const auto cellOf = [&](float x) {
        return std::clamp(static_cast<int>((x / std::abs(major) + 1.0f) / cellSize), 0,
                          kStarCells - 1);
    };
    const int i = cellOf(a), j = cellOf(b);
    const float ca = -1.0f + (static_cast<float>(i) + 0.5f) * cellSize;
    const float cb = -1.0f + (static_cast<float>(j) + 0.5f) * cellSize;
    const float seen = std::pow(1.0f + ca * ca + cb * cb, -1.5f);
    if (HashUnit(face, i, j, 21) >= kStarChance * seen)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const float sa = ca + cellSize * (HashUnit(face, i, j, 22) - 0.5f) * 0.5f;
    const float sb = cb + cellSize * (HashUnit(face, i, j, 23) - 0.5f) * 0.5f;
    const float sign = major < 0.0f ? -1.0f : 1.0f;
    const Vec3 onFace = axis == 0   ? Vec3{sign, sa, sb}
                        : axis == 1 ? Vec3{sb, sign, sa}
                                    : Vec3{sa, sb, sign};
    const float away = AngleBetween(d, Normalize(onFace));
    // Mostly faint stars and a few bright ones, bluish to warm white, each at least a texel wide
    // so that a view drawn at half the screen's resolution still shows them.
    const float brightness = 0.12f + 1.1f * std::pow(HashUnit(face, i, j, 24), 10.0f);
    const float width = std::max(0.0017f, 0.8f * texelAngle);
    const Color tint = MixColor(Color{0.78f, 0.86f, 1.0f, 0.0f}, Color{1.0f, 0.94f, 0.82f, 0.0f},
                                HashUnit(face, i, j, 25));
    return tint * (brightness * std::exp(-0.5f * (away / width) * (away / width)));
}

// The moon's face seen from the eye: brighter highlands, greyer seas, a darker limb.
Color MoonSurface(Vec3 d, Vec3 moon)
{
    const Vec3 east = Normalize(Cross(Vec3{0.0f, 0.0f, 1.0f}, moon));
    const Vec3 north = Cross(moon, east);
    const float x = Dot(d, east) / kMoonRadius, y = Dot(d, north) / kMoonRadius;
    static const CNoise seas(977);
    const float sea = SmoothStep(0.05f, 0.45f, seas.Fbm2(x * 1.3f + 3.1f, y * 1.3f + 7.7f, 4));
    const float limb = 1.0f - 0.25f * std::min(1.0f, x * x + y * y);
    const float shade = (1.0f - 0.28f * sea) * limb;
    return Color{0.98f * shade, 0.96f * shade, 0.9f * shade, 1.0f};
}

// One face of a cube round the origin: its centre direction and the directions of growing
// texture u and v.
struct Face {
    Vec3 centre, u, v;
};

CImage RenderFace(const Face& face, int size)
{
    const float texelAngle = 2.0f / static_cast<float>(size);
    CImage image(size, size);
    image.Fill([&](float s, float t) {
        return SkyColor(
            Normalize(face.centre + face.u * (2.0f * s - 1.0f) + face.v * (2.0f * t - 1.0f)),
            texelAngle);
    });
    return image;
}

}  // namespace

Vec3 MoonDirection()
{
    // Over the glow, and low: the shots look a little down, and the moon stands in the lowest
    // stretch of sky they show, above the mountains round the valley.
    const float elevation = Radians(11.0f);
    return GlowDirection() * std::cos(elevation) + Vec3{0.0f, 0.0f, std::sin(elevation)};
}

Color SkyColor(Vec3 d, float texelAngle)
{
    const float elevation = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    const Color horizon = HorizonColor(d);
    if (elevation < 0.0f)
        return MixColor(horizon, kBelow, SmoothStep(0.0f, 0.3f, -elevation));
    Color sky = MixColor(horizon, kHigh, SmoothStep(0.0f, Radians(28.0f), elevation));
    sky = MixColor(sky, kZenith, SmoothStep(Radians(25.0f), Radians(90.0f), elevation));

    // The glow over the horizon where the fog is brightest, and the moon above it.
    const Vec3 flat = Normalize({d.x, d.y, 0.0f});
    const float away = std::acos(std::clamp(Dot(flat, GlowDirection()), -1.0f, 1.0f));
    const float glow = 0.18f * std::exp(-(away * away) / 0.7f) * std::exp(-elevation / 0.3f);
    sky = sky + kMoonLight * glow;

    const Vec3 moon = MoonDirection();
    const float fromMoon = AngleBetween(d, moon);
    const float halo = 0.22f * std::exp(-fromMoon / 0.045f) + 0.08f * std::exp(-fromMoon / 0.4f);
    sky = sky + kMoonLight * halo;
    const float edge = std::max(texelAngle, 0.002f);
    const float disc =
        1.0f - SmoothStep(kMoonRadius - 0.5f * edge, kMoonRadius + 0.5f * edge, fromMoon);
    if (disc > 0.0f)
        sky = MixColor(sky, MoonSurface(d, moon), disc);

    // Stars where the haze over the horizon lets them through; thinning out towards the moon,
    // whose light washes them from the sky round it, and none in its glare; and none on a cube
    // as coarse as the river's, where a star would be a blot.
    const float seen = SmoothStep(Radians(1.5f), Radians(12.0f), elevation) *
                       SmoothStep(0.08f, 0.5f, fromMoon) *
                       (1.0f - SmoothStep(0.006f, 0.012f, texelAngle));
    if (seen > 0.0f)
        sky = sky + StarLight(d, texelAngle) * seen;
    sky.a = 1.0f;
    return sky;
}

void WriteSkybox(int faceSize, const std::string& path)
{
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},   {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}}};
    const char* names[6] = {"PosX", "NegX", "PosY", "NegY", "Up", "Down"};
    constexpr float kExtent = 30000.0f;
    const std::string prefix = "Skybox" + std::to_string(faceSize) + "_";

    CPackWriter pack;
    ScenePack::GeomObject& sky = pack.AddObject("Skybox01", Matrix::Identity());
    MaterialColors colors;
    // Opaque: the far objects draw with alpha blending on, and the lit alpha is the diffuse one.
    colors.diffuse = colors.ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    colors.emissive = {1.0f, 1.0f, 1.0f, 0.0f};
    colors.power = 1.0f;
    for (int i = 0; i < 6; ++i) {
        const Face& face = faces[i];
        // Block-compressed: an eighth of the memory of the decoded picture.
        const std::string image = prefix + names[i] + ".dds";
        pack.AddImage(image, EncodeDdsDxt1(RenderFace(face, faceSize)));
        ScenePack::Material& material = pack.AddMaterial(prefix + names[i], colors, true);
        CPackWriter::AddMap(material, "Diffuse", 0, image, faceSize, faceSize,
                            AddressModes(kAddressClamp, kAddressClamp));

        // The face seen from inside the cube: corners at texture (0,0), (1,0), (1,1), (0,1).
        CMeshBuilder mesh(prefix + names[i], 1);
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        uint16_t index[4];
        for (int c = 0; c < 4; ++c) {
            Vertex vertex;
            vertex.position =
                (face.centre + face.u * (2.0f * us[c] - 1.0f) + face.v * (2.0f * vs[c] - 1.0f)) *
                kExtent;
            vertex.normal = face.centre * -1.0f;
            vertex.u0 = vertex.u1 = us[c];
            vertex.v0 = vertex.v1 = vs[c];
            index[c] = mesh.AddVertex(vertex);
        }
        // Counter-clockwise seen from the centre.
        const bool flip = Dot(Cross(face.u, face.v), face.centre) < 0.0f;
        if (flip) {
            mesh.AddTriangle(index[0], index[1], index[2]);
            mesh.AddTriangle(index[0], index[2], index[3]);
        } else {
            mesh.AddTriangle(index[0], index[2], index[1]);
            mesh.AddTriangle(index[0], index[3], index[2]);
        }
        CPackWriter::AddMesh(sky, mesh);
    }
    // The moon as a light of the sky's pack, at the centre of its disc on the cube: whatever
    // shows the moon's light (the river's glint under it) finds there where the sky draws it.
    // Nothing draws the sky's own scene, so it lights nothing itself.
    const Vec3 moon = MoonDirection();
    const float toFace = std::max({std::abs(moon.x), std::abs(moon.y), std::abs(moon.z)});
    pack.AddPointLight("Moon01", moon * (kExtent / toFace), kMoonLight, kMoonLight, 2.0f * kExtent);
    pack.Write(path);
}

void WriteEnvironmentCube(const std::string& path)
{
    // Cube-map faces in their file order +X, -X, +Y, -Y, +Z, -Z, with the usual orientation of
    // each face's texture; the lookup vector is the world direction (z up).
    const Face faces[6] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}};
    constexpr int kSize = 128;
    std::array<CImage, 6> images{CImage(kSize, kSize), CImage(kSize, kSize), CImage(kSize, kSize),
                                 CImage(kSize, kSize), CImage(kSize, kSize), CImage(kSize, kSize)};
    for (int i = 0; i < 6; ++i)
        images[static_cast<size_t>(i)] = RenderFace(faces[i], kSize);
    if (!WriteFileBytes(path, EncodeDdsCube(images)))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace World
