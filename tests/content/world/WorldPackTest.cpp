#include "WorldPack.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace WorldCheck {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const ScenePack::Scene& LoadPack(const std::string& name, bool* pParsed)
{
    struct Loaded {
        ScenePack::Scene scene;
        bool parsed = false;
    };
    static std::map<std::string, Loaded> s_Packs;
    auto [it, added] = s_Packs.try_emplace(name);
    if (added) {
        const std::string bytes = ReadBytes(ND_WORLD_DIR "/" + name);
        it->second.parsed =
            !bytes.empty() && ParseScenePack(it->second.scene, bytes.data(), bytes.size());
    }
    if (pParsed)
        *pParsed = it->second.parsed;
    return it->second.scene;
}

std::vector<MeshVertex> ReadVertices(const ScenePack::GeomObject& object,
                                     const ScenePack::Mesh& mesh)
{
    const std::array<float, 3> at = KeyPosition(object.object());
    const size_t stride = VertexSize(mesh.vertexformat());
    std::vector<MeshVertex> vertices;
    if (stride == 0)
        return vertices;
    const std::string& bytes = mesh.vertices();
    for (size_t offset = 0; offset + stride <= bytes.size(); offset += stride) {
        MeshVertex vertex;
        std::memcpy(vertex.position.data(), bytes.data() + offset, 12);
        // Skinned vertices carry blend weights and indices between position and normal.
        std::memcpy(vertex.normal.data(),
                    bytes.data() + offset + (mesh.vertexformat() == 0x111C ? 28 : 12), 12);
        for (size_t k = 0; k < 3; ++k)
            vertex.position[k] += at[k];
        vertices.push_back(vertex);
    }
    return vertices;
}

namespace {

const char* const kSkyPacks[] = {"Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"};
constexpr float kDegree = 3.14159265f / 180.0f;

const ScenePack::Scene& Land()
{
    return LoadPack("Land.SSS");
}

const ScenePack::GeomObject* FindGeom(const ScenePack::Scene& scene, const std::string& name)
{
    for (const ScenePack::GeomObject& object : scene.geomobject())
        if (object.object().name() == name)
            return &object;
    return nullptr;
}

const ScenePack::Material* FindMaterial(const ScenePack::Scene& scene, const std::string& name)
{
    for (const ScenePack::Material& material : scene.material())
        if (material.name() == name)
            return &material;
    return nullptr;
}

std::set<std::string> MapSet(const ScenePack::Material& material)
{
    std::set<std::string> maps;
    for (const ScenePack::TextureMap& map : material.texturemap())
        maps.insert(map.typename_());
    return maps;
}

// The flight control positions: towns first, then the free points.
std::vector<std::array<float, 3>> ControlPositions()
{
    std::vector<std::array<float, 3>> positions;
    for (const char* name : {"Town01_01", "Town01_02", "Town02_01", "Town02_02", "Town03_01",
                             "Town03_02", "Point01", "Point02", "Point03", "Point04", "Point05"})
        if (const ScenePack::GeomObject* object = FindGeom(Land(), name))
            positions.push_back(KeyPosition(object->object()));
    return positions;
}

std::vector<MeshVertex> TerrainVertices()
{
    std::vector<MeshVertex> all;
    for (const ScenePack::GeomObject& object : Land().geomobject())
        if (object.object().name().rfind("Terrain_", 0) == 0)
            for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
                const std::vector<MeshVertex> vertices = ReadVertices(object, mesh);
                all.insert(all.end(), vertices.begin(), vertices.end());
            }
    return all;
}

float Horizontal(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

TEST(WorldPacks, EveryPackPassesTheCheckingParse)
{
    for (const char* name : {"Land.SSS", "Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"}) {
        bool parsed = false;
        LoadPack(name, &parsed);
        EXPECT_TRUE(parsed) << name;
    }
}

TEST(WorldPacks, LandHoldsEveryNameTheTitleLooksUp)
{
    const ScenePack::Scene& land = Land();
    for (const char* name :
         {"River01", "Towns01", "Town01_01", "Town01_02", "Town02_01", "Town02_02", "Town03_01",
          "Town03_02", "Point01", "Point02", "Point03", "Point04", "Point05"})
        EXPECT_NE(FindGeom(land, name), nullptr) << name;
    const std::regex tree("Christmas_Tree.*");
    int trees = 0;
    std::set<std::string> geomNames;
    for (const ScenePack::GeomObject& object : land.geomobject()) {
        trees += std::regex_match(object.object().name(), tree) ? 1 : 0;
        EXPECT_TRUE(geomNames.insert(object.object().name()).second) << object.object().name();
    }
    EXPECT_GE(trees, 3);
    ASSERT_EQ(land.light_size(), 1);
    EXPECT_EQ(land.light(0).object().name(), "Omni01");
    EXPECT_EQ(land.light(0).type(), ScenePack::Light::POINT);
    ASSERT_GE(land.camera_size(), 1);
    EXPECT_EQ(land.camera(0).projectionmatrix().values_size(), 16);
    EXPECT_EQ(land.camera(0).projectionmatrix().values(11), 1.0f);
    ASSERT_TRUE(land.has_environment());
    EXPECT_TRUE(land.environment().has_ambient());
}

TEST(WorldPacks, MaterialsCarryTheMapSetsTheirEffectsNeed)
{
    const ScenePack::Scene& land = Land();
    const std::set<std::string> illuminated = {"Diffuse", "Light", "EnvAlpha"};
    const std::regex townOrTree("Towns01|Christmas_Tree.*");
    for (const ScenePack::GeomObject& object : land.geomobject()) {
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                const ScenePack::Material* material = FindMaterial(land, mesh.materialname());
                ASSERT_NE(material, nullptr) << mesh.materialname();
                if (std::regex_match(object.object().name(), townOrTree)) {
                    EXPECT_EQ(MapSet(*material), illuminated) << object.object().name();
                }
                if (object.object().name() == "River01") {
                    EXPECT_EQ(MapSet(*material), (std::set<std::string>{"DiffuseAlpha", "Bump"}));
                }
            }
    }
}

TEST(WorldPacks, RiverEndsClearAtItsShores)
{
    // The water lies flat at its level, and its second coordinate is its depth over the land,
    // which its shader turns into opacity. Its outline (the edges only one of its triangles
    // uses) runs where the land stands at or above the water, so that the water is clear there
    // and no edge of it is ever drawn as a line; mid-stream it is the bed's full depth. The
    // river's gorge closes in the mountains short of the land's edge, so the water never reaches
    // it.
    const ScenePack::GeomObject* river = FindGeom(Land(), "River01");
    ASSERT_NE(river, nullptr);
    const ScenePack::Mesh& mesh = river->meshframe(0).mesh(0);
    ASSERT_EQ(mesh.vertexformat(), 0x212);
    constexpr size_t kStride = 40;
    constexpr float kHalfSize = 14000.0f;
    const auto read = [&](uint16_t vertex, size_t offset) {
        float value = 0.0f;
        std::memcpy(&value, mesh.vertices().data() + vertex * kStride + offset, 4);
        return value;
    };
    const std::vector<uint16_t> indices = ReadIndices(mesh);
    ASSERT_GT(indices.size(), 3000u);
    std::map<std::pair<uint16_t, uint16_t>, int> edges;
    float deepest = 0.0f;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        for (size_t k = 0; k < 3; ++k) {
            const uint16_t a = indices[i + k], b = indices[i + (k + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
            EXPECT_NEAR(read(a, 8), 28.0f, 1e-3f);
            deepest = std::max(deepest, read(a, 32));
        }
    EXPECT_NEAR(deepest, 16.0f, 0.5f);
    size_t outline = 0;
    for (const auto& [edge, uses] : edges) {
        if (uses != 1)
            continue;
        ++outline;
        for (const uint16_t end : {edge.first, edge.second}) {
            EXPECT_LE(read(end, 32), 0.0f) << "at " << read(end, 0) << ", " << read(end, 4);
            EXPECT_LT(std::abs(read(end, 0)), kHalfSize - 1.0f);
        }
    }
    EXPECT_GT(outline, 500u);
}

TEST(WorldPacks, EveryMapNamesAnEmbeddedImageOfItsSize)
{
    for (const char* name : {"Land.SSS", "Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"}) {
        const ScenePack::Scene& scene = LoadPack(name);
        std::map<std::string, const std::string*> images;
        for (const ScenePack::TextureImage& image : scene.textureimage())
            EXPECT_TRUE(images.emplace(image.name(), &image.data()).second) << image.name();
        for (const ScenePack::Material& material : scene.material())
            for (const ScenePack::TextureMap& map : material.texturemap()) {
                ASSERT_EQ(map.texture_size(), 1) << material.name();
                const auto it = images.find(map.texture(0));
                ASSERT_NE(it, images.end()) << map.texture(0);
                int width = 0, height = 0, channels = 0;
                const std::string& bytes = *it->second;
                if (bytes.starts_with("DDS ") && bytes.size() >= 128) {
                    // The sky's block-compressed faces: the size from the DDS header.
                    std::memcpy(&height, bytes.data() + 12, 4);
                    std::memcpy(&width, bytes.data() + 16, 4);
                } else {
                    ASSERT_TRUE(stbi_info_from_memory(
                        reinterpret_cast<const stbi_uc*>(bytes.data()),
                        static_cast<int>(bytes.size()), &width, &height, &channels))
                        << map.texture(0);
                }
                EXPECT_EQ(width, map.width()) << map.texture(0);
                EXPECT_EQ(height, map.height()) << map.texture(0);
            }
    }
}

TEST(WorldPacks, MeshesAreWellFormed)
{
    for (const char* name : {"Land.SSS", "Skybox512.sss", "Skybox1024.sss", "Skybox2048.sss"}) {
        const ScenePack::Scene& scene = LoadPack(name);
        for (const ScenePack::GeomObject& object : scene.geomobject()) {
            ASSERT_LE(object.meshframe_size(), 1);
            for (const ScenePack::MeshFrame& frame : object.meshframe())
                for (const ScenePack::Mesh& mesh : frame.mesh()) {
                    const std::string what = std::string(name) + " " + object.object().name();
                    const size_t stride = VertexSize(mesh.vertexformat());
                    ASSERT_NE(stride, 0u) << what;
                    ASSERT_LE(mesh.numvertices(), 65535) << what;
                    ASSERT_EQ(mesh.vertices().size(),
                              static_cast<size_t>(mesh.numvertices()) * stride)
                        << what;
                    ASSERT_EQ(mesh.indices().size(), static_cast<size_t>(mesh.numindices()) * 2)
                        << what;
                    EXPECT_EQ(mesh.numindices() % 3, 0) << what;
                    for (uint16_t index : ReadIndices(mesh))
                        ASSERT_LT(index, mesh.numvertices()) << what;
                    std::vector<float> floats(mesh.vertices().size() / 4);
                    std::memcpy(floats.data(), mesh.vertices().data(), floats.size() * 4);
                    for (float value : floats)
                        ASSERT_TRUE(std::isfinite(value)) << what;
                }
        }
    }
}

TEST(WorldLayout, EveryControlPositionHasAnotherFarAway)
{
    const auto positions = ControlPositions();
    ASSERT_EQ(positions.size(), 11u);
    for (const auto& a : positions) {
        float farthest = 0.0f;
        for (const auto& b : positions)
            farthest = std::max(farthest, std::hypot(Horizontal(a, b), a[2] - b[2]));
        EXPECT_GT(farthest, 2800.0f);
    }
}

// The sound world's metre is the distance between these two markers; a unit is a metre.
TEST(WorldLayout, SoundScaleMarkersStandOneUnitApart)
{
    const ScenePack::GeomObject* first = FindGeom(Land(), "Dummy_meter01");
    const ScenePack::GeomObject* second = FindGeom(Land(), "Dummy_meter02");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::array<float, 3> a = KeyPosition(first->object());
    const std::array<float, 3> b = KeyPosition(second->object());
    EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1.0f, 1e-3f);
}

TEST(WorldLayout, TerrainStaysLowAroundTownsAndAlongTheRoutes)
{
    const std::vector<MeshVertex> terrain = TerrainVertices();
    ASSERT_GT(terrain.size(), 10000u);
    const auto positions = ControlPositions();
    for (int town = 0; town < 6; ++town)
        for (const MeshVertex& v : terrain)
            if (Horizontal(v.position, positions[static_cast<size_t>(town)]) < 1200.0f) {
                ASSERT_LT(v.position[2], 200.0f) << "near control position " << town;
            }
    // Within 1,000 units of the straight route between any two control positions.
    for (size_t i = 0; i < positions.size(); ++i)
        for (size_t j = i + 1; j < positions.size(); ++j) {
            const auto& a = positions[i];
            const auto& b = positions[j];
            const float dx = b[0] - a[0], dy = b[1] - a[1];
            const float length2 = dx * dx + dy * dy;
            for (const MeshVertex& v : terrain) {
                const float t = std::clamp(
                    ((v.position[0] - a[0]) * dx + (v.position[1] - a[1]) * dy) / length2, 0.0f,
                    1.0f);
                const float d =
                    std::hypot(v.position[0] - (a[0] + t * dx), v.position[1] - (a[1] + t * dy));
                if (d < 1000.0f) {
                    ASSERT_LT(v.position[2], 400.0f) << "route " << i << "-" << j;
                }
            }
        }
}

using Triangle = std::array<std::array<float, 3>, 3>;

// A mesh's triangles, as corner positions where they stand in the world.
void AppendTriangles(const ScenePack::GeomObject& object, const ScenePack::Mesh& mesh,
                     std::vector<Triangle>& triangles)
{
    const std::vector<MeshVertex> vertices = ReadVertices(object, mesh);
    const std::vector<uint16_t> indices = ReadIndices(mesh);
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back({vertices[indices[i]].position, vertices[indices[i + 1]].position,
                             vertices[indices[i + 2]].position});
}

// The weights of the corners that give the point (x, y) seen from above; all of them at least 0
// inside the triangle, all -1 for a triangle of no area.
std::array<float, 3> Barycentric(const Triangle& triangle, float x, float y)
{
    const auto& [a, b, c] = triangle;
    const float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (area == 0.0f)
        return {-1.0f, -1.0f, -1.0f};
    const float wb = ((x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (y - a[1])) / area;
    const float wc = ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / area;
    return {1.0f - wb - wc, wb, wc};
}

// Which tiles show their far twin ("TerrainFar_RR_CC") instead of "Terrain_RR_CC".
using FarTiles = std::function<bool(int row, int col)>;

// The terrain's triangles from every tile, as corner positions.
std::vector<Triangle> TerrainTriangles(const FarTiles& far = [](int, int) { return false; })
{
    std::vector<Triangle> triangles;
    for (const ScenePack::GeomObject& object : Land().geomobject()) {
        const std::string& name = object.object().name();
        int row = 0, col = 0;
        bool isFar = false;
        if (std::sscanf(name.c_str(), "Terrain_%d_%d", &row, &col) == 2)
            isFar = false;
        else if (std::sscanf(name.c_str(), "TerrainFar_%d_%d", &row, &col) == 2)
            isFar = true;
        else
            continue;
        if (isFar != far(row, col))
            continue;
        for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh())
            AppendTriangles(object, mesh, triangles);
    }
    return triangles;
}

// Cells of the terrain mesh differ in size: every side of a triangle must meet the same side of
// one other triangle, in the other direction, but along the square's rim. A side met by none
// inside is a crack, or a corner of a finer cell on a coarser cell's side (a T-junction). So it
// is whether every tile is near, every tile far, or near and far tiles meet.
TEST(WorldLayout, TerrainClosesWithoutCracksBetweenCellsAndTilesNearOrFar)
{
    const struct {
        const char* name;
        FarTiles far;
    } layouts[] = {{"near", [](int, int) { return false; }},
                   {"far", [](int, int) { return true; }},
                   {"checkered", [](int row, int col) { return (row + col) % 2 == 1; }}};
    size_t nearCount = 0;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        using Point = std::pair<float, float>;
        std::map<std::pair<Point, Point>, int> sides;
        float rim = 0.0f;
        const auto triangles = TerrainTriangles(layout.far);
        for (const auto& triangle : triangles)
            for (size_t k = 0; k < 3; ++k) {
                const auto& a = triangle[k];
                const auto& b = triangle[(k + 1) % 3];
                ++sides[{{a[0], a[1]}, {b[0], b[1]}}];
                rim = std::max({rim, std::abs(a[0]), std::abs(a[1])});
            }
        // The far tiles are coarser everywhere but along the river.
        if (nearCount == 0) {
            nearCount = triangles.size();
        } else if (std::string(layout.name) == "far") {
            EXPECT_LT(triangles.size() * 3, nearCount * 2);
        }
        ASSERT_GT(sides.size(), 10000u);
        int open = 0;
        for (const auto& [side, count] : sides) {
            EXPECT_EQ(count, 1);
            const auto& [a, b] = side;
            const bool onRim = (a.first == b.first && std::abs(a.first) == rim) ||
                               (a.second == b.second && std::abs(a.second) == rim);
            if (!onRim && sides.count({b, a}) == 0 && ++open <= 5)
                ADD_FAILURE() << "open side (" << a.first << ", " << a.second << ") - (" << b.first
                              << ", " << b.second << ")";
        }
        EXPECT_EQ(open, 0);
    }
}

// Trees and houses stand on the terrain as its triangles show it, wherever the mesh is coarse:
// the foot of every upright side (a trunk's or a wall's, whose normals are level) reaches the
// ground under it.
// The terrain's height under a point, from its near tiles' triangles.
class CGround {
public:
    CGround() : m_Triangles(TerrainTriangles()), m_Buckets(kBuckets * kBuckets)
    {
        for (size_t t = 0; t < m_Triangles.size(); ++t) {
            const auto& [a, b, c] = m_Triangles[t];
            for (int j = BucketOf(std::min({a[1], b[1], c[1]}));
                 j <= BucketOf(std::max({a[1], b[1], c[1]})); ++j)
                for (int i = BucketOf(std::min({a[0], b[0], c[0]}));
                     i <= BucketOf(std::max({a[0], b[0], c[0]})); ++i)
                    m_Buckets[static_cast<size_t>(j * kBuckets + i)].push_back(t);
        }
    }

    float At(float x, float y) const
    {
        float best = -1.0f, height = 0.0f;
        for (size_t t : m_Buckets[static_cast<size_t>(BucketOf(y) * kBuckets + BucketOf(x))]) {
            const Triangle& triangle = m_Triangles[t];
            const std::array<float, 3> w = Barycentric(triangle, x, y);
            const float least = std::min({w[0], w[1], w[2]});
            if (best < 0.0f || least > best) {
                best = least;
                height = w[0] * triangle[0][2] + w[1] * triangle[1][2] + w[2] * triangle[2][2];
            }
        }
        return height;
    }

private:
    // The triangles by the cells of a coarse lookup grid that their bounds touch.
    static constexpr float kHalf = 14000.0f, kBucket = 250.0f;
    static constexpr int kBuckets = static_cast<int>(2.0f * kHalf / kBucket);
    static int BucketOf(float v)
    {
        return std::clamp(static_cast<int>((v + kHalf) / kBucket), 0, kBuckets - 1);
    }

    std::vector<Triangle> m_Triangles;
    std::vector<std::vector<size_t>> m_Buckets;
};

TEST(WorldLayout, TreesAndHousesReachDownToTheTerrain)
{
    const CGround ground;
    const std::regex standing("Towns01|Christmas_Tree.*");
    int feet = 0;
    for (const ScenePack::GeomObject& object : Land().geomobject()) {
        if (!std::regex_match(object.object().name(), standing))
            continue;
        // The lowest and highest point of each upright edge, by its place on the ground; a
        // level normal alone also marks a gable's apex, which has no edge down.
        std::map<std::pair<float, float>, std::pair<float, float>> edges;
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                for (const MeshVertex& v : ReadVertices(object, mesh))
                    if (std::abs(v.normal[2]) < 1e-4f) {
                        const float z = v.position[2];
                        auto [it, added] = edges.try_emplace({v.position[0], v.position[1]}, z, z);
                        it->second = {std::min(it->second.first, z),
                                      std::max(it->second.second, z)};
                    }
        for (const auto& [place, heights] : edges) {
            if (heights.second - heights.first < 1.0f)
                continue;
            ++feet;
            const float below = ground.At(place.first, place.second);
            ASSERT_LE(heights.first, below + 0.05f) << object.object().name() << " floats at ("
                                                    << place.first << ", " << place.second << ")";
        }
    }
    EXPECT_GT(feet, 10000);
}

// Each town's shadows lie over the snow round its houses, on their side away from the moon's
// light: no part of them under the terrain, where the depth test would hide it, nor standing
// off it, and all of them drawn blended.
TEST(WorldLayout, ShadowsLieOnTheSnowAwayFromTheMoon)
{
    const ScenePack::Scene& land = Land();
    const CGround ground;
    const std::array<float, 3> moon = KeyPosition(land.light(0).object());
    const ScenePack::GeomObject* towns = FindGeom(land, "Towns01");
    ASSERT_NE(towns, nullptr);
    for (int town = 1; town <= towns->meshframe(0).mesh_size(); ++town) {
        const std::string name = (town < 10 ? "Shadows0" : "Shadows") + std::to_string(town);
        SCOPED_TRACE(name);
        const ScenePack::GeomObject* shadows = FindGeom(land, name);
        ASSERT_NE(shadows, nullptr);
        ASSERT_EQ(shadows->meshframe(0).mesh_size(), 1);
        const ScenePack::Mesh& mesh = shadows->meshframe(0).mesh(0);
        const ScenePack::Material* material = FindMaterial(land, mesh.materialname());
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(MapSet(*material), std::set<std::string>{"DiffuseAlpha"});

        std::vector<Triangle> triangles;
        AppendTriangles(*shadows, mesh, triangles);
        ASSERT_GT(triangles.size(), 100u);
        float lowest = 1e9f, highest = -1e9f;
        for (const auto& [a, b, c] : triangles) {
            // The corners, the middles of the sides and the middle.
            for (const auto& w : {std::array<float, 3>{1, 0, 0},
                                  {0, 1, 0},
                                  {0, 0, 1},
                                  {0.5f, 0.5f, 0},
                                  {0, 0.5f, 0.5f},
                                  {0.5f, 0, 0.5f},
                                  {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}}) {
                std::array<float, 3> p{};
                for (size_t k = 0; k < 3; ++k)
                    p[k] = w[0] * a[k] + w[1] * b[k] + w[2] * c[k];
                const float over = p[2] - ground.At(p[0], p[1]);
                lowest = std::min(lowest, over);
                highest = std::max(highest, over);
            }
        }
        EXPECT_GE(lowest, 0.25f);
        EXPECT_LE(highest, 1.5f);

        // Just outside each wall, at its foot: in shadow where the wall faces away from the
        // light, but past a corner, where the shadow's side runs off slantwise; and mostly in the
        // moonlight where it faces it, unless a neighbour's shadow reaches there.
        const auto shaded = [&](float x, float y) {
            return std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& triangle) {
                const std::array<float, 3> w = Barycentric(triangle, x, y);
                return std::min({w[0], w[1], w[2]}) >= 0.0f;
            });
        };
        int away = 0, awayShaded = 0, facing = 0, facingShaded = 0;
        for (const MeshVertex& v : ReadVertices(*towns, towns->meshframe(0).mesh(town - 1))) {
            const float x = v.position[0], y = v.position[1];
            if (std::abs(v.normal[2]) > 1e-4f || v.position[2] > ground.At(x, y))
                continue;
            const float toMoon = std::hypot(moon[0] - x, moon[1] - y);
            const float facingMoon =
                (v.normal[0] * (moon[0] - x) + v.normal[1] * (moon[1] - y)) / toMoon;
            const bool inShadow = shaded(x + 2.5f * v.normal[0], y + 2.5f * v.normal[1]);
            if (facingMoon < -0.5f) {
                ++away;
                awayShaded += inShadow ? 1 : 0;
            } else if (facingMoon > 0.5f) {
                ++facing;
                facingShaded += inShadow ? 1 : 0;
            }
        }
        ASSERT_GT(away, 100);
        ASSERT_GT(facing, 100);
        EXPECT_GT(awayShaded, away * 9 / 10);
        EXPECT_LT(facingShaded, facing / 4);
    }
}

TEST(WorldLayout, SkyPacksHoldOneCubeOfTheirSize)
{
    int size = 512;
    for (const char* name : kSkyPacks) {
        const ScenePack::Scene& sky = LoadPack(name);
        ASSERT_EQ(sky.geomobject_size(), 1) << name;
        ASSERT_EQ(sky.geomobject(0).meshframe(0).mesh_size(), 6) << name;
        ASSERT_EQ(sky.textureimage_size(), 6) << name;
        for (const ScenePack::Material& material : sky.material())
            EXPECT_EQ(material.texturemap(0).width(), size) << name;
        size *= 2;
    }
    const std::string cube = ReadBytes(ND_WORLD_DIR "/Environment.dds");
    ASSERT_GE(cube.size(), 128u);
    EXPECT_EQ(cube.substr(0, 4), "DDS ");
    uint32_t caps2 = 0;
    std::memcpy(&caps2, cube.data() + 112, 4);
    EXPECT_EQ(caps2, 0xFE00u);
    EXPECT_EQ(cube.size(), 128u + 6u * 128u * 128u * 4u);
}

// The sky of a pack, decoded once, looked up by heading (degrees from +x towards -y) and
// elevation (degrees up).
class SkyLookup {
public:
    explicit SkyLookup(const char* name) : m_Cube(LoadPack(name)) {}
    float Brightness(float heading, float elevation) const
    {
        const float h = heading * kDegree, e = elevation * kDegree;
        const PackImages::Rgb c =
            m_Cube.Colour({std::cos(e) * std::cos(h), -std::cos(e) * std::sin(h), std::sin(e)});
        return (c[0] + c[1] + c[2]) / 3.0f;
    }
    // The middle brightness over twenty degrees of heading round one: stars do not move it.
    float Median(float heading, float elevation) const
    {
        std::vector<float> values;
        for (int step = -50; step <= 50; ++step)
            values.push_back(Brightness(heading + 0.2f * static_cast<float>(step), elevation));
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

private:
    WorldView::CSkyCube m_Cube;
};

const SkyLookup& Sky(const char* name)
{
    static std::map<std::string, std::unique_ptr<SkyLookup>> s_Skies;
    std::unique_ptr<SkyLookup>& sky = s_Skies[name];
    if (!sky)
        sky = std::make_unique<SkyLookup>(name);
    return *sky;
}

// The shots look a little down from the team: the moon must stand in the lowest stretch of sky,
// over the mountains and over the glow on the horizon, and be drawn where its light is named,
// so that what shows its light finds it there.
TEST(WorldSky, TheMoonShowsLowOverTheGlowWhereItsLightStands)
{
    for (const char* name : kSkyPacks) {
        SCOPED_TRACE(name);
        const ScenePack::Light* moon = nullptr;
        for (const ScenePack::Light& light : LoadPack(name).light())
            if (light.object().name() == "Moon01")
                moon = &light;
        ASSERT_NE(moon, nullptr);
        const std::array<float, 3> at = KeyPosition(moon->object());
        const float heading = std::atan2(-at[1], at[0]) / kDegree;
        const float elevation = std::atan2(at[2], std::hypot(at[0], at[1])) / kDegree;
        EXPECT_GE(elevation, 6.0f);
        EXPECT_LE(elevation, 14.0f);
        EXPECT_NEAR(heading, 157.5f, 20.0f);
        if (std::string(name) == "Skybox2048.sss")
            continue;  // drawn by the same rule; decoded it would take a third of a gigabyte

        // The disc bright and the width of a large moon across (its halo stays below the disc's
        // brightness), the sky a few degrees off dark again.
        const SkyLookup& sky = Sky(name);
        EXPECT_GT(sky.Brightness(heading, elevation), 0.75f);
        int across = 0;
        for (int step = -50; step <= 50; ++step)
            across += sky.Brightness(heading, elevation + 0.1f * static_cast<float>(step)) > 0.6f;
        EXPECT_GE(across, 12) << "at least a degree and a fifth wide";
        EXPECT_LE(across, 30) << "at most three degrees wide";
        EXPECT_LT(sky.Brightness(heading + 8.0f, elevation), 0.4f);
        EXPECT_LT(sky.Brightness(heading, elevation + 8.0f), 0.4f);
    }
}

// Stars all round, in the stretch of sky over the mountains that the shots show: looked up a
// tenth of a degree apart, a star is brighter than all its neighbours and clearly brighter than
// the sky three steps off.
TEST(WorldSky, StarsShowAllRoundInTheLowSky)
{
    constexpr float kStep = 0.1f;
    constexpr int kColumns = 3600, kRows = 170;  // elevations 8 to 25 degrees
    for (const char* name : {"Skybox512.sss", "Skybox1024.sss"}) {
        SCOPED_TRACE(name);
        const SkyLookup& sky = Sky(name);
        std::vector<float> band(static_cast<size_t>(kColumns * kRows));
        const auto at = [&](int column, int row) -> float& {
            return band[static_cast<size_t>(row * kColumns + (column + kColumns) % kColumns)];
        };
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column)
                at(column, row) = sky.Brightness(kStep * static_cast<float>(column),
                                                 8.0f + kStep * static_cast<float>(row));
        std::array<int, 8> stars{};
        for (int row = 3; row + 3 < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const float b = at(column, row);
                float ring = 0.0f;
                bool peak = true;
                for (int k = -3; k <= 3; ++k) {
                    ring += at(column + k, row - 3) + at(column + k, row + 3);
                    if (std::abs(k) < 3)
                        ring += at(column - 3, row + k) + at(column + 3, row + k);
                    // A star spread over equal texels counts once: at its first look-up.
                    for (int j = -1; j <= 1 && std::abs(k) <= 1; ++j) {
                        const float other = at(column + k, row + j);
                        const bool earlier = j < 0 || (j == 0 && k < 0);
                        peak = peak && ((k == 0 && j == 0) || (earlier ? b > other : b >= other));
                    }
                }
                if (peak && b > ring / 24.0f + 0.08f)
                    ++stars[static_cast<size_t>(column / 450)];
            }
        for (size_t sector = 0; sector < stars.size(); ++sector)
            EXPECT_GE(stars[sector], 30) << "headings from " << 45 * sector;
    }
}

// Not one flat blue: all round, the sky just over the horizon is clearly lighter than twenty
// degrees higher, and over the glow the horizon is lighter than on the far side.
TEST(WorldSky, SkyDarkensUpwardsAndBrightensTowardsTheGlow)
{
    const SkyLookup& sky = Sky("Skybox1024.sss");
    for (int heading = 0; heading < 360; heading += 45) {
        const float h = static_cast<float>(heading);
        EXPECT_GT(sky.Median(h, 4.0f), 1.4f * sky.Median(h, 24.0f)) << "heading " << heading;
    }
    EXPECT_GT(sky.Median(157.5f, 4.0f), 1.3f * sky.Median(337.5f, 4.0f));
}

// A camera at the flight altitude behind a point, looking past it towards the glow on the horizon
// (heading 157.5 degrees, from +x towards -y) and a little down.
std::array<float, 16> GlowView(const std::array<float, 3>& point)
{
    const float heading = 157.5f * 3.14159265f / 180.0f;
    const float gx = std::cos(heading), gy = -std::sin(heading);
    const float eye[3] = {point[0] - gx * 2500.0f, point[1] - gy * 2500.0f, 470.0f};
    // Forward (gx, gy, -0.15) normalised; right = forward x up; up = right x forward.
    const float norm = std::sqrt(1.0f + 0.15f * 0.15f);
    const float f[3] = {gx / norm, gy / norm, -0.15f / norm};
    const float r[3] = {gy, -gx, 0.0f};
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    return {r[0],  r[1],  r[2],  0, u[0],   u[1],   u[2],   0,
            -f[0], -f[1], -f[2], 0, eye[0], eye[1], eye[2], 1};
}

bool WritePerspectivePicture(const std::array<float, 16>& camera,
                             const std::array<float, 16>& projection, const std::string& path)
{
    constexpr int kWidth = 960, kHeight = 720;
    const std::vector<PackImages::Rgb> pixels = WorldView::RenderPerspective(
        Land(), LoadPack("Skybox1024.sss"), camera, projection, kWidth, kHeight);
    return PackImages::WritePng(path, kWidth, kHeight, [&](size_t i) { return pixels[i]; });
}

// Pictures for a person to look at: the whole landscape, the first town close up, the view
// through the pack's camera and one from the flight altitude towards the glow of the sky.
TEST(WorldLayout, PicturesAreWritten)
{
    const std::array<float, 3> town = KeyPosition(FindGeom(Land(), "Town01_01")->object());
    const std::string folder = ND_PICTURE_DIR;
    ASSERT_TRUE(WriteTopDownPicture(Land(), folder + "/Land_topdown.png", 0.0f, 0.0f, 14000.0f));
    ASSERT_TRUE(
        WriteTopDownPicture(Land(), folder + "/Town01_topdown.png", town[0], town[1], 1400.0f));
    ASSERT_GE(Land().camera_size(), 1);
    std::array<float, 16> camera{}, projection{};
    MatrixFromPack(Land().camera(0).object().matrixframe(0).matrix(), camera.data());
    MatrixFromPack(Land().camera(0).projectionmatrix(), projection.data());
    ASSERT_TRUE(WritePerspectivePicture(camera, projection, folder + "/Land_camera01.png"));
    const std::array<float, 3> square = KeyPosition(FindGeom(Land(), "Town02_01")->object());
    ASSERT_TRUE(WritePerspectivePicture(GlowView(square), projection, folder + "/Land_glow.png"));
    for (const char* name :
         {"/Land_topdown.png", "/Town01_topdown.png", "/Land_camera01.png", "/Land_glow.png"}) {
        SCOPED_TRACE(name);
        const std::string png = ReadBytes(folder + name);
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                          static_cast<int>(png.size()), &width, &height,
                                          &channels));
        EXPECT_GT(width, 900);
        EXPECT_GT(height, 700);
    }
}

}  // namespace

}  // namespace WorldCheck
