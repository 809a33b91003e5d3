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
const Color kHigh{0.14f, 0.17f, 0.25f, 1.0f};
const Color kZenith{0.035f, 0.045f, 0.09f, 1.0f};
const Color kBelow{0.1f, 0.12f, 0.18f, 1.0f};

float Radians(float degrees)
{
    return degrees * kPi / 180.0f;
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

Vec3 MoonDirection()
{
    return Normalize(GlowDirection() + Vec3{0.0f, 0.0f, 0.55f});
}

// Stars: at most one per cell of a grid over direction space, drawn at least a texel wide.
float StarLight(Vec3 d, float texelAngle)
{
    constexpr float kCells = 90.0f;
    const Vec3 p = d * kCells;
    const int cx = static_cast<int>(std::floor(p.x)), cy = static_cast<int>(std::floor(p.y)),
              cz = static_cast<int>(std::floor(p.z));
    if (HashUnit(cx, cy, cz, 1) > 0.35f)
        return 0.0f;
    const Vec3 star{static_cast<float>(cx) + 0.2f + 0.6f * HashUnit(cx, cy, cz, 2),
                    static_cast<float>(cy) + 0.2f + 0.6f * HashUnit(cx, cy, cz, 3),
                    static_cast<float>(cz) + 0.2f + 0.6f * HashUnit(cx, cy, cz, 4)};
    const float brightness = std::pow(HashUnit(cx, cy, cz, 5), 3.0f);
    const float radius = std::max(0.05f, texelAngle * kCells * 0.7f);
    const float distance = Length(p - star);
    const float falloff = std::max(0.0f, 1.0f - distance / radius);
    return brightness * falloff * falloff * std::min(1.0f, 0.05f / radius * 2.0f);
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

Color SkyColor(Vec3 d, float texelAngle)
{
    const float elevation = std::asin(std::clamp(d.z, -1.0f, 1.0f));
    const Color horizon = HorizonColor(d);
    if (elevation < 0.0f)
        return MixColor(horizon, kBelow, SmoothStep(0.0f, 0.3f, -elevation));
    Color sky = MixColor(horizon, kHigh, SmoothStep(0.0f, Radians(65.0f), elevation));
    sky = MixColor(sky, kZenith, SmoothStep(Radians(50.0f), Radians(90.0f), elevation));

    // The glow over the horizon where the fog is brightest, and the moon above it.
    const Vec3 flat = Normalize({d.x, d.y, 0.0f});
    const float away = std::acos(std::clamp(Dot(flat, GlowDirection()), -1.0f, 1.0f));
    const float glow = 0.16f * std::exp(-(away * away) / 0.5f) * std::exp(-elevation / 0.3f);
    sky = sky + Color{0.8f, 0.85f, 0.95f, 0.0f} * glow;

    const float fromMoon = std::acos(std::clamp(Dot(d, MoonDirection()), -1.0f, 1.0f));
    const float disc = 1.0f - SmoothStep(0.016f, 0.016f + std::max(texelAngle, 0.002f), fromMoon);
    const float halo = 0.2f * std::exp(-fromMoon / 0.06f) + 0.07f * std::exp(-fromMoon / 0.35f);
    sky = sky + Color{0.85f, 0.88f, 0.95f, 0.0f} * halo;
    sky = MixColor(sky, Color{0.97f, 0.96f, 0.9f, 1.0f}, disc);

    const float stars = StarLight(d, texelAngle) * SmoothStep(0.04f, 0.3f, elevation) *
                        SmoothStep(0.15f, 0.5f, fromMoon);
    sky = sky + Color{0.9f, 0.92f, 1.0f, 0.0f} * stars;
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
