/*
 * Draws a scene pack in software as a camera sees it, into a float picture. CTextures resolves
 * each material into a Look, CLighting lights mesh corners, and CView projects them, fills the
 * triangles against a depth buffer and colours each pixel through Shade. The sky comes from
 * CSkyCube, which casts a ray for each pixel, and has to be drawn first because it overwrites
 * colours without testing depth. Looks hold plain pointers to images, so whatever owns the images
 * must outlive the drawing. The functions near the end read vertex sizes, indices, positions and
 * lights from the pack.
 */
#include "PerspectiveView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace WorldView {

namespace {

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

using Texture = PackImages::Image;

V3 ToV3(const PackImages::Rgb& c)
{
    return {c[0], c[1], c[2]};
}

// How one material is drawn here: its colours, its diffuse image, its light map, the mask of a
// glowing material and which set each uses; blended by its diffuse image's alpha, or opaque.
struct Look {
    MaterialColours colours;
    // Not owned; when null, Shade uses a plain grey instead.
    const Texture* diffuse = nullptr;
    // Selects one of the two coordinate sets a vertex carries, so 0 and 1 are its valid values;
    // the other channels work alike.
    int diffuseChannel = 0;
    bool diffuseClamp = false;
    bool blended = false;
    // When null, the light map counts as white and leaves the colour unchanged.
    const Texture* light = nullptr;
    int lightChannel = 0;
    // When set, the light map is added through this mask instead of multiplied.
    const Texture* glowMask = nullptr;
    int glowMaskChannel = 0;
};

// Owns the decoded images and one Look for each material name. The looks point into the images, so
// a Look taken from Get is good only as long as this object lives.
class CTextures {
public:
    explicit CTextures(const ScenePack::Scene& scene)
    {
        m_Images = PackImages::DecodeImages(scene);
        for (const ScenePack::Material& material : scene.material()) {
            Look look;
            look.colours = MaterialColours::Of(material);
            // Kept aside until all maps are read, since whether it applies depends on the maps
            // found by then, in whatever order they come.
            const Texture* mask = nullptr;
            for (const ScenePack::TextureMap& map : material.texturemap()) {
                // Only the first texture of a map is used. A map that names none, or one the pack
                // does not embed, gives a null texture.
                const auto it =
                    map.texture_size() > 0 ? m_Images.find(map.texture(0)) : m_Images.end();
                const Texture* texture = it == m_Images.end() ? nullptr : it->second.get();
                // A DiffuseAlpha image with its own alpha blends as in the title; the water's,
                // whose opacity its shader makes, is drawn as an opaque surface.
                const bool blended =
                    map.typename_() == "DiffuseAlpha" && texture && !texture->alpha.empty();
                if (map.typename_() == "Diffuse" || blended) {
                    look.diffuse = texture;
                    look.diffuseChannel = map.texcoordchannel();
                    // Any address mode other than 0 is drawn as clamped.
                    look.diffuseClamp = map.addressmodes() != 0;
                    look.blended = blended;
                } else if (map.typename_() == "Light") {
                    look.light = texture;
                    look.lightChannel = map.texcoordchannel();
                } else if (map.typename_() == "EnvAlpha") {
                    mask = texture;
                    look.glowMaskChannel = map.texcoordchannel();
                }
            }
            // The title lights its towns and trees, the materials of exactly these three maps:
            // the light map's glow through the mask.
            if (material.texturemap_size() == 3 && look.diffuse && look.light)
                look.glowMask = mask;
            // Of two materials with one name, the later one counts.
            m_Looks[material.name()] = look;
        }
    }
    const Look& Get(const std::string& material) const
    {
        // Meshes naming an unknown material share this look: no images, opaque, drawn in the
        // default grey.
        static const Look s_Plain;
        const auto it = m_Looks.find(material);
        return it == m_Looks.end() ? s_Plain : it->second;
    }

private:
    std::map<std::string, std::unique_ptr<Texture>> m_Images;
    std::map<std::string, Look> m_Looks;
};

// Diffuse image times the lit vertex colour times the light map, or plus the light map
// through the mask of a glowing material, then exponential fog.
V3 Shade(const Look& look, const float u[2], const float v[2], V3 light, float distance)
{
    // The arrays hold one coordinate for each set, and the channel picks the set.
    const auto sample = [&](const Texture* texture, int channel, bool clamp) {
        return ToV3(texture->Sample(u[channel], v[channel], clamp));
    };
    const V3 diffuse = look.diffuse ? sample(look.diffuse, look.diffuseChannel, look.diffuseClamp)
                                    : V3{0.7f, 0.7f, 0.7f};
    const V3 map = look.light ? sample(look.light, look.lightChannel, false) : V3{1, 1, 1};
    V3 lit{diffuse.x * light.x, diffuse.y * light.y, diffuse.z * light.z};
    if (look.glowMask) {
        const V3 mask = sample(look.glowMask, look.glowMaskChannel, false);
        // Capped at 1 before the fog is mixed in: 0.3 lit plus a map of 0.8 through a mask of 0.5
        // gives 0.7, while 0.9 lit would stop at 1.
        lit = {std::min(1.0f, lit.x + map.x * mask.x), std::min(1.0f, lit.y + map.y * mask.y),
               std::min(1.0f, lit.z + map.z * mask.z)};
    } else {
        lit = {lit.x * map.x, lit.y * map.y, lit.z * map.z};
    }
    // The title's tuned fog, in its colour away from the glow.
    const float fog = 1.0f - std::exp(-distance * 0.00014f);
    const V3 fogColor{0.14f, 0.17f, 0.25f};
    return {lit.x + (fogColor.x - lit.x) * fog, lit.y + (fogColor.y - lit.y) * fog,
            lit.z + (fogColor.z - lit.z) * fog};
}

// A ray from the origin along d against a triangle; barycentric coordinates of the hit.
bool RayHits(V3 d, const V3 p[3], float* b1, float* b2)
{
    const V3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const V3 h{d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
    const float det = Dot(e1, h);
    // A determinant near zero means that the ray runs parallel to the triangle or that the
    // triangle has no area; dividing by it would be useless.
    if (std::abs(det) < 1e-12f)
        return false;
    const V3 s = V3{0, 0, 0} - p[0];
    *b1 = Dot(s, h) / det;
    const V3 q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
    *b2 = Dot(d, q) / det;
    const float t = Dot(e2, q) / det;
    // Edges are included, so that a ray along the seam of two triangles is not refused by both for
    // lying on the border. A t of 0 or less lies behind the origin.
    return *b1 >= 0.0f && *b2 >= 0.0f && *b1 + *b2 <= 1.0f && t > 0.0f;
}

// A corner on the screen with the values drawn across the triangle, which are interpolated in
// perspective: two texture coordinate sets (u, v, u, v) and the light.
struct ViewVertex {
    // Position in pixels and the reciprocal of the view depth, which, unlike the depth, varies
    // linearly across the screen.
    float sx, sy, invZ;
    std::array<float, 7> values;
};

// Holds the picture and its depth buffer for one camera. The draw calls add to both in the order
// they are made, and GetPixels copies the result out.
class CView {
public:
    CView(const std::array<float, 16>& m, const std::array<float, 16>& projection, int width,
          int height)
        : m_Width(width), m_Height(height)
    {
        // The rows of the camera's world matrix are its axes and, last, its position. The third
        // axis points backwards, away from what is seen. Of the projection only the two scale
        // factors are used.
        m_Right = {m[0], m[1], m[2]};
        m_Up = {m[4], m[5], m[6]};
        m_Back = {m[8], m[9], m[10]};
        m_Eye = {m[12], m[13], m[14]};
        m_ScaleX = projection[0];
        m_ScaleY = projection[5];
        m_Color.assign(static_cast<size_t>(width) * static_cast<size_t>(height), V3{0, 0, 0});
        // Depths are stored as 1/z, so 0 stands for infinitely far and anything in front of the
        // eye beats it.
        m_Depth.assign(m_Color.size(), 0.0f);
    }

    void DrawMeshes(const ScenePack::GeomObject& object, const CTextures& textures,
                    const CLighting& lighting)
    {
        // The object's position at its first key is the only part of its matrix that is applied to
        // the vertices here.
        const std::array<float, 3> at = KeyPosition(object.object());
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                DrawMesh(mesh, at, textures.Get(mesh.materialname()), lighting);
    }

    // The vertices bring their own world positions and light, so CLighting is not asked. The look
    // is opaque, and both images wrap.
    void DrawLitMesh(const LitMesh& mesh)
    {
        Look look;
        look.diffuse = mesh.diffuse;
        look.light = mesh.lightMap;
        std::vector<ViewVertex> vertices;
        std::vector<bool> inFront;
        for (const LitMesh::Vertex& vertex : mesh.vertices) {
            ViewVertex v;
            inFront.push_back(Project(vertex.position, v));
            // The single coordinate pair fills both sets, so either channel would find it.
            v.values = {vertex.u,        vertex.v,        vertex.u,       vertex.v,
                        vertex.light[0], vertex.light[1], vertex.light[2]};
            vertices.push_back(v);
        }
        DrawTriangles(vertices, inFront, mesh.indices, look);
    }

    // The sky cube round the camera, along each pixel's viewing ray.
    void DrawSky(const CSkyCube& sky)
    {
        for (int y = 0; y < m_Height; ++y)
            for (int x = 0; x < m_Width; ++x) {
                // Undoes the projection for the pixel's centre: with 4 columns, x = 0 gives 2 *
                // 0.5 / 4 - 1 = -0.75, then divided by the scale.
                const float vx =
                    (2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(m_Width) - 1.0f) /
                    m_ScaleX;
                // Flipped against x because rows count downwards while the camera's up axis points
                // up.
                const float vy =
                    (1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(m_Height)) /
                    m_ScaleY;
                // Subtracting the back axis looks forward. The direction is not normalised, which
                // the ray test does not need. The depth buffer stays untouched, so everything
                // drawn later covers the sky.
                m_Color[Index(x, y)] = ToV3(sky.Colour({m_Right.x * vx + m_Up.x * vy - m_Back.x,
                                                        m_Right.y * vx + m_Up.y * vy - m_Back.y,
                                                        m_Right.z * vx + m_Up.z * vy - m_Back.z}));
            }
    }

    std::vector<PackImages::Rgb> GetPixels() const
    {
        std::vector<PackImages::Rgb> pixels;
        pixels.reserve(m_Color.size());
        for (const V3& c : m_Color)
            pixels.push_back({c.x, c.y, c.z});
        return pixels;
    }

private:
    size_t Index(int x, int y) const
    {
        return static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x);
    }

    // The corner of a point in the world on the screen; false when it is not in front of the eye.
    bool Project(const std::array<float, 3>& point, ViewVertex& v) const
    {
        const V3 p = V3{point[0], point[1], point[2]} - m_Eye;
        // Offsets along the camera's axes; z is negated so that it grows in front of the eye.
        const float x = Dot(p, m_Right), y = Dot(p, m_Up), z = -Dot(p, m_Back);
        // The lower bound avoids dividing by zero for points beside or behind the eye, whose
        // screen position is not used since the result is false.
        v.invZ = 1.0f / std::max(z, 1e-3f);
        // With a scale of 1 and a width of 640, a point at x = 5, z = 10 lands at (0.5 + 0.25) *
        // 640 = 480.
        v.sx = (0.5f + 0.5f * m_ScaleX * x * v.invZ) * static_cast<float>(m_Width);
        v.sy = (0.5f - 0.5f * m_ScaleY * y * v.invZ) * static_cast<float>(m_Height);
        // The corner must lie more than one unit ahead. Triangles are not clipped, so one that
        // reaches nearer than this is left out whole.
        return z > 1.0f;
    }

    // Draws the triangles whose three corners are in front of the eye.
    void DrawTriangles(const std::vector<ViewVertex>& vertices, const std::vector<bool>& inFront,
                       const std::vector<uint16_t>& indices, const Look& look)
    {
        // One or two indices left over at the end are ignored.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            // The range test has to come first, because the lookups after it use the same indices.
            if (std::max({a, b, c}) < vertices.size() && inFront[a] && inFront[b] && inFront[c])
                Triangle(vertices[a], vertices[b], vertices[c], look);
        }
    }

    // Lit at its corners, as the fixed-function pipeline lights the land.
    void DrawMesh(const ScenePack::Mesh& mesh, const std::array<float, 3>& at, const Look& look,
                  const CLighting& lighting)
    {
        const size_t stride = VertexSize(mesh.vertexformat());
        // Stops formats without texture coordinates, and unknown ones, whose size of 0 would keep
        // the loop below from advancing.
        if (stride < 32)
            return;
        std::vector<ViewVertex> vertices;
        std::vector<bool> inFront;
        for (size_t offset = 0; offset + stride <= mesh.vertices().size(); offset += stride) {
            float f[10] = {};
            std::memcpy(f, mesh.vertices().data() + offset, stride);
            const std::array<float, 3> position{f[0] + at[0], f[1] + at[1], f[2] + at[2]};
            ViewVertex v;
            inFront.push_back(Project(position, v));
            // Light is worked out once for each corner and interpolated later, so a small pool of
            // light inside a large triangle does not show.
            const PackImages::Rgb light = lighting.At(position, {f[3], f[4], f[5]}, look.colours);
            // A mesh of one coordinate set uses it for both.
            const float u1 = stride >= 40 ? f[8] : f[6], v1 = stride >= 40 ? f[9] : f[7];
            // The order is fixed by Triangle, which reads the first set from 0 and 1, the second
            // from 2 and 3 and the light from 4 to 6.
            v.values = {f[6], f[7], u1, v1, light[0], light[1], light[2]};
            vertices.push_back(v);
        }
        DrawTriangles(vertices, inFront, ReadIndices(mesh), look);
    }

    // Fills one triangle by testing the pixel centres in its bounding box, then interpolates,
    // shades and writes those that pass the depth test.
    void Triangle(const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, const Look& look)
    {
        // Twice the signed area in pixels. Its sign follows the winding, and since the weights are
        // divided by it, triangles of either winding are filled.
        const float area = (b.sx - a.sx) * (c.sy - a.sy) - (c.sx - a.sx) * (b.sy - a.sy);
        if (std::abs(area) < 1e-9f)
            return;
        // The box is cut to the picture, so a triangle wholly outside gives an empty range and no
        // pixel is indexed out of bounds.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.sx, b.sx, c.sx}))));
        const int x1 =
            std::min(m_Width - 1, static_cast<int>(std::ceil(std::max({a.sx, b.sx, c.sx}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.sy, b.sy, c.sy}))));
        const int y1 =
            std::min(m_Height - 1, static_cast<int>(std::ceil(std::max({a.sy, b.sy, c.sy}))));
        const ViewVertex* v[3] = {&a, &b, &c};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                float w[3];
                for (int k = 0; k < 3; ++k) {
                    const ViewVertex& p = *v[(k + 1) % 3];
                    const ViewVertex& q = *v[(k + 2) % 3];
                    // The weight of corner k is the area spanned by the pixel and the opposite
                    // edge, as a share of the whole: 1 at the corner, 0 on that edge. A negative
                    // weight puts the pixel outside.
                    w[k] = ((q.sx - p.sx) * (py - p.sy) - (px - p.sx) * (q.sy - p.sy)) / area;
                }
                if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f)
                    continue;
                const float invZ = w[0] * a.invZ + w[1] * b.invZ + w[2] * c.invZ;
                const size_t index = Index(x, y);
                // A larger 1/z is nearer. On a tie the surface drawn first stays.
                if (invZ <= m_Depth[index])
                    continue;
                std::array<float, 7> values;
                // Values divided by depth are linear on the screen, so they are interpolated that
                // way and divided by the interpolated 1/z. Halfway between corners at depths 2 and
                // 4 with u of 0 and 1, this gives 0.5 * 0.25 / 0.375 = 1/3, not 1/2.
                for (size_t s = 0; s < values.size(); ++s)
                    values[s] = (w[0] * a.values[s] * a.invZ + w[1] * b.values[s] * b.invZ +
                                 w[2] * c.values[s] * c.invZ) /
                                invZ;
                const float u[2] = {values[0], values[2]}, t[2] = {values[1], values[3]};
                const V3 colour = Shade(look, u, t, {values[4], values[5], values[6]}, 1.0f / invZ);
                if (look.blended) {
                    // A look is blended only if its diffuse image exists and has alpha, so the
                    // pointer is set here.
                    const float alpha = look.diffuse->SampleAlpha(
                        u[look.diffuseChannel], t[look.diffuseChannel], look.diffuseClamp);
                    // Mixes over what is already drawn and leaves the depth as it was. Later
                    // surfaces are therefore tested against the opaque one beneath, and the result
                    // depends on the drawing order.
                    V3& under = m_Color[index];
                    under = {under.x + (colour.x - under.x) * alpha,
                             under.y + (colour.y - under.y) * alpha,
                             under.z + (colour.z - under.z) * alpha};
                    continue;
                }
                m_Color[index] = colour;
                m_Depth[index] = invZ;
            }
    }

    int m_Width, m_Height;
    V3 m_Right{}, m_Up{}, m_Back{}, m_Eye{};
    float m_ScaleX = 1.0f, m_ScaleY = 1.0f;
    // One entry for each pixel, rows top first, addressed through Index as the depths are.
    std::vector<V3> m_Color;
    std::vector<float> m_Depth;
};

}  // namespace

// The sky's triangles, each with its material's look; a viewing ray from the centre meets one.
struct CSkyCube::Faces {
    struct Triangle {
        V3 p[3];
        float u[3], v[3];
        const Look* look;
    };
    // The triangles point at looks in here, so the two have to stay together.
    CTextures textures;
    std::vector<Triangle> triangles;

    explicit Faces(const ScenePack::Scene& sky) : textures(sky)
    {
        for (const ScenePack::GeomObject& object : sky.geomobject())
            for (const ScenePack::MeshFrame& frame : object.meshframe())
                for (const ScenePack::Mesh& mesh : frame.mesh()) {
                    const std::vector<uint16_t> indices = ReadIndices(mesh);
                    const size_t stride = VertexSize(mesh.vertexformat());
                    // Meshes whose format lacks texture coordinates add no triangles.
                    for (size_t i = 0; i + 2 < indices.size() && stride >= 32; i += 3) {
                        Triangle t{};
                        t.look = &textures.Get(mesh.materialname());
                        for (int k = 0; k < 3; ++k) {
                            float f[8];
                            std::memcpy(f,
                                        mesh.vertices().data() +
                                            indices[i + static_cast<size_t>(k)] * stride,
                                        sizeof(f));
                            // Positions are taken as stored, without the object's matrix, because
                            // the rays start at the origin of these same coordinates.
                            t.p[k] = {f[0], f[1], f[2]};
                            t.u[k] = f[6];
                            t.v[k] = f[7];
                        }
                        triangles.push_back(t);
                    }
                }
    }
};

CSkyCube::CSkyCube(const ScenePack::Scene& sky) : m_pFaces(std::make_unique<const Faces>(sky)) {}

// Defined here, where Faces is complete, as deleting it through the unique_ptr requires.
CSkyCube::~CSkyCube() = default;

// Tries the triangles in pack order and returns the first hit, so where two overlap the earlier
// one wins. A direction that meets none gives black.
PackImages::Rgb CSkyCube::Colour(const std::array<float, 3>& direction) const
{
    const V3 d{direction[0], direction[1], direction[2]};
    for (const Faces::Triangle& t : m_pFaces->triangles) {
        float b1 = 0.0f, b2 = 0.0f;
        if (!RayHits(d, t.p, &b1, &b2))
            continue;
        // Starts from the first corner and adds the two weighted edges; with both weights 0 it is
        // that corner's own u.
        const float u = t.u[0] + b1 * (t.u[1] - t.u[0]) + b2 * (t.u[2] - t.u[0]);
        const float v = t.v[0] + b1 * (t.v[1] - t.v[0]) + b2 * (t.v[2] - t.v[0]);
        // The sky's vertices are read with one coordinate set, which serves for both channels.
        const float uu[2] = {u, u}, vv[2] = {v, v};
        // The sky is unlit: it shows its own light.
        const V3 c = Shade(*t.look, uu, vv, ToV3(t.look->colours.emissive), 0.0f);
        return {c.x, c.y, c.z};
    }
    return {0.0f, 0.0f, 0.0f};
}

MaterialColours MaterialColours::Of(const ScenePack::Material& material)
{
    const auto rgb = [](const ScenePack::Color& c) { return PackImages::Rgb{c.r(), c.g(), c.b()}; };
    return {rgb(material.diffuse()), rgb(material.ambient()), rgb(material.emissive())};
}

// Takes the pack's ambient colour and places each light where its object stands at the first key.
CLighting::CLighting(const ScenePack::Scene& pack)
{
    const ScenePack::Color& ambient = pack.environment().ambient();
    m_Ambient = {ambient.r(), ambient.g(), ambient.b()};
    for (const ScenePack::Light& light : pack.light())
        AddLight(light, KeyPosition(light.object()));
}

void CLighting::AddLight(const ScenePack::Light& light, const std::array<float, 3>& position)
{
    // Attenuation left unset is none at all.
    const bool unset =
        light.attenconst() == 0.0f && light.attenlinear() == 0.0f && light.attenquad() == 0.0f;
    m_Lights.push_back({position,
                        {light.diffuse().r(), light.diffuse().g(), light.diffuse().b()},
                        light.range(),
                        unset ? 1.0f : light.attenconst(),
                        light.attenlinear(),
                        light.attenquad()});
}

// Sums the emissive colour, the ambient share and the diffuse share of each light in reach, then
// caps each channel at 1. The normal may have any length, since the result is divided by it.
PackImages::Rgb CLighting::At(const std::array<float, 3>& position,
                              const std::array<float, 3>& normal,
                              const MaterialColours& material) const
{
    PackImages::Rgb light;
    for (size_t i = 0; i < 3; ++i)
        light[i] = material.emissive[i] + material.ambient[i] * m_Ambient[i];
    const V3 n{normal[0], normal[1], normal[2]};
    const float length = std::sqrt(Dot(n, n));
    for (const PointLight& source : m_Lights) {
        const V3 towards = V3{source.position[0], source.position[1], source.position[2]} -
                           V3{position[0], position[1], position[2]};
        const float distance = std::sqrt(Dot(towards, towards));
        // A zero normal or a light exactly at the point has no direction and would divide by zero.
        // A range of 0 or less means no limit.
        if (length <= 0.0f || distance <= 0.0f || (source.range > 0.0f && distance > source.range))
            continue;
        const float attenuation = std::max(1e-6f, source.constant + source.linear * distance +
                                                      source.quadratic * distance * distance);
        // The dot product over both lengths is the cosine of the angle, and surfaces facing away
        // get 0. With constant 1 and linear 0.01, a light 100 units off has an attenuation of 2
        // and gives half its strength.
        const float strength = std::max(0.0f, Dot(n, towards)) / (length * distance * attenuation);
        for (size_t i = 0; i < 3; ++i)
            light[i] += material.diffuse[i] * source.diffuse[i] * strength;
    }
    // Capped only after the sum, so the order of the lights does not decide what is cut off.
    for (float& channel : light)
        channel = std::min(channel, 1.0f);
    return light;
}

// Bytes in one vertex of the format, or 0 for an unknown one. Callers that step through vertices
// by this size must turn 0 away first.
size_t VertexSize(int vertexFormat)
{
    switch (vertexFormat) {
    case 0x12:
        return 24;
    case 0x112:
        return 32;
    case 0x212:
        return 40;
    case 0x111C:
        return 48;
    default:
        return 0;
    }
}

std::vector<uint16_t> ReadIndices(const ScenePack::Mesh& mesh)
{
    // Indices are 16 bits wide, so two bytes make one and an odd byte at the end is dropped.
    std::vector<uint16_t> indices(mesh.indices().size() / 2);
    std::memcpy(indices.data(), mesh.indices().data(), indices.size() * 2);
    return indices;
}

std::array<float, 3> KeyPosition(const ScenePack::ObjectProperties& object)
{
    // An object without keys, or whose first matrix is not complete, is placed at the origin.
    if (object.matrixframe_size() == 0 || object.matrixframe(0).matrix().values_size() != 16)
        return {0.0f, 0.0f, 0.0f};
    const ScenePack::Matrix& m = object.matrixframe(0).matrix();
    return {m.values(12), m.values(13), m.values(14)};
}

// Draws the sky, then the land in pack order, then the lit meshes, which are tested against the
// depths the land has left.
std::vector<PackImages::Rgb> RenderPerspective(const ScenePack::Scene& land,
                                               const ScenePack::Scene& sky,
                                               const std::array<float, 16>& camera,
                                               const std::array<float, 16>& projection, int width,
                                               int height, const std::vector<LitMesh>& lit)
{
    CView view(camera, projection, width, height);
    view.DrawSky(CSkyCube(sky));
    // Must live until the land is drawn, because the looks handed to the view refer to its images.
    const CTextures landTextures(land);
    const CLighting lighting(land);
    for (const ScenePack::GeomObject& object : land.geomobject())
        view.DrawMeshes(object, landTextures, lighting);
    for (const LitMesh& mesh : lit)
        view.DrawLitMesh(mesh);
    return view.GetPixels();
}

}  // namespace WorldView
