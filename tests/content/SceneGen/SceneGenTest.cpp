#include "Image.h"
#include "MeshBuilder.h"
#include "Random.h"

#include "Objects/ScenePack.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstring>

namespace {

using namespace SceneGen;

CImage Gradient(int width, int height)
{
    CImage image(width, height);
    image.Fill([](float u, float v) { return Color{u, v, 0.5f, 1.0f - u}; });
    return image;
}

uint32_t U32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST(SceneGenImage, TgaIsTopFirstBgraWithAlpha)
{
    const CImage image = Gradient(3, 2);
    const std::string tga = EncodeTga(image);
    ASSERT_EQ(tga.size(), 18u + 3u * 2u * 4u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[16], 32);
    EXPECT_EQ(static_cast<uint8_t>(tga[17]), 0x28);
    // The first stored pixel is the top-left one, as B, G, R, A.
    const Color topLeft = image.Get(0, 0);
    EXPECT_EQ(static_cast<uint8_t>(tga[18]), static_cast<uint8_t>(topLeft.b * 255.0f + 0.5f));
    EXPECT_EQ(static_cast<uint8_t>(tga[20]), static_cast<uint8_t>(topLeft.r * 255.0f + 0.5f));
    EXPECT_EQ(static_cast<uint8_t>(tga[21]), static_cast<uint8_t>(topLeft.a * 255.0f + 0.5f));
}

TEST(SceneGenImage, DdsHeadersDescribeTwoDimensionalAndCubeTextures)
{
    const std::string flat = EncodeDds(Gradient(8, 4));
    ASSERT_EQ(flat.size(), 128u + 8u * 4u * 4u);
    EXPECT_EQ(flat.substr(0, 4), "DDS ");
    EXPECT_EQ(U32(flat, 4), 124u);
    EXPECT_EQ(U32(flat, 12), 4u);   // height
    EXPECT_EQ(U32(flat, 16), 8u);   // width
    EXPECT_EQ(U32(flat, 88), 32u);  // bits per pixel
    EXPECT_EQ(U32(flat, 112), 0u);  // no cube faces

    std::array<CImage, 6> faces{Gradient(4, 4), Gradient(4, 4), Gradient(4, 4),
                                Gradient(4, 4), Gradient(4, 4), Gradient(4, 4)};
    const std::string cube = EncodeDdsCube(faces);
    EXPECT_EQ(cube.size(), 128u + 6u * 4u * 4u * 4u);
    EXPECT_EQ(U32(cube, 108), 0x1008u);
    EXPECT_EQ(U32(cube, 112), 0xFE00u);
    faces[3] = Gradient(4, 2);
    EXPECT_THROW(EncodeDdsCube(faces), std::invalid_argument);
}

TEST(SceneGenImage, Dxt1DdsHoldsOneBlockPerFourByFourTexels)
{
    // 6 x 5 texels: partial blocks at the right and bottom edges make 2 x 2 blocks.
    CImage image(6, 5);
    image.Fill([](float, float) { return Color{1.0f, 0.0f, 0.0f, 1.0f}; });
    const std::string dds = EncodeDdsDxt1(image);
    ASSERT_EQ(dds.size(), 128u + 2u * 2u * 8u);
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(U32(dds, 12), 5u);    // height
    EXPECT_EQ(U32(dds, 16), 6u);    // width
    EXPECT_EQ(U32(dds, 20), 32u);   // the level's bytes
    EXPECT_EQ(U32(dds, 28), 1u);    // one level
    EXPECT_EQ(U32(dds, 80), 0x4u);  // a FourCC format
    EXPECT_EQ(dds.substr(84, 4), "DXT1");
    // Every texel of every block decodes to the red it was (to 5 and 6 bits a channel).
    const auto channel = [](uint32_t c0, uint32_t c1, uint32_t index, int shift, uint32_t max) {
        const uint32_t a = (c0 >> shift) & max, b = (c1 >> shift) & max;
        const uint32_t mixed[4] = {a, b, c0 > c1 ? (2 * a + b) / 3 : (a + b) / 2,
                                   c0 > c1 ? (a + 2 * b) / 3 : 0};
        return mixed[index] * 255 / max;
    };
    for (size_t block = 128; block < dds.size(); block += 8) {
        const uint32_t colours = U32(dds, block);
        const uint32_t c0 = colours & 0xFFFF, c1 = colours >> 16;
        for (int texel = 0; texel < 16; ++texel) {
            const uint32_t index = (U32(dds, block + 4) >> (2 * texel)) & 3;
            EXPECT_EQ(channel(c0, c1, index, 11, 31), 255u);
            EXPECT_EQ(channel(c0, c1, index, 5, 63), 0u);
            EXPECT_EQ(channel(c0, c1, index, 0, 31), 0u);
        }
    }
    EXPECT_EQ(dds, EncodeDdsDxt1(image));
}

TEST(SceneGenImage, JpegAndPngDecodeToThePictureAndRepeatExactly)
{
    const CImage image = Gradient(64, 32);
    const std::string jpeg = EncodeJpeg(image, 95);
    EXPECT_EQ(jpeg, EncodeJpeg(image, 95));
    for (const std::string& bytes : {jpeg, EncodePng(image)}) {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &width, &height, &channels, 3);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 32);
        const Color expected = image.Get(40, 20);
        EXPECT_NEAR(pixels[(20 * 64 + 40) * 3] / 255.0f, expected.r, 0.05f);
        EXPECT_NEAR(pixels[(20 * 64 + 40) * 3 + 1] / 255.0f, expected.g, 0.05f);
        stbi_image_free(pixels);
    }
}

TEST(SceneGenRandom, SeedsRepeatAndNoiseStaysInRange)
{
    CRandom a(5), b(5);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.Next(), b.Next());
    const CNoise noise(9);
    EXPECT_EQ(noise.Noise3(3.0f, 4.0f, 5.0f), 0.0f);
    for (int i = 0; i < 1000; ++i) {
        const float x = static_cast<float>(i) * 0.173f;
        const float value = noise.Fbm2(x, x * 0.7f, 4);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 1.0f);
    }
    EXPECT_NEAR(noise.TileableFbm2(0.3f, 0.6f, 4.0f, 3), noise.TileableFbm2(4.3f, 8.6f, 4.0f, 3),
                1e-5f);
}

struct MeshData {
    std::vector<float> floats;
    std::vector<uint16_t> indices;
    size_t stride;
    Vec3 Position(uint16_t i) const
    {
        return {floats[i * stride], floats[i * stride + 1], floats[i * stride + 2]};
    }
    Vec3 Normal(uint16_t i) const
    {
        return {floats[i * stride + 3], floats[i * stride + 4], floats[i * stride + 5]};
    }
};

MeshData Read(const CMeshBuilder& builder)
{
    ScenePack::Mesh mesh;
    builder.WriteTo(mesh);
    MeshData data;
    data.stride = mesh.vertexformat() == 0x212 ? 10 : 8;
    data.floats.resize(mesh.vertices().size() / 4);
    std::memcpy(data.floats.data(), mesh.vertices().data(), mesh.vertices().size());
    data.indices.resize(static_cast<size_t>(mesh.numindices()));
    std::memcpy(data.indices.data(), mesh.indices().data(), mesh.indices().size());
    return data;
}

TEST(SceneGenMesh, WritesInterleavedVerticesOfBothFormats)
{
    for (int sets : {1, 2}) {
        CMeshBuilder builder("Snow", sets);
        AddBox(builder, Matrix::Identity(), {-1, -1, 0}, {1, 1, 2}, {0, 0, 1, 1});
        ScenePack::Mesh mesh;
        builder.WriteTo(mesh);
        EXPECT_EQ(mesh.vertexformat(), sets == 2 ? 0x212 : 0x112);
        EXPECT_EQ(mesh.materialname(), "Snow");
        EXPECT_EQ(mesh.numvertices(), 20);
        EXPECT_EQ(mesh.vertices().size(), 20u * (sets == 2 ? 40u : 32u));
        EXPECT_EQ(mesh.numindices(), 30);
        EXPECT_EQ(mesh.indices().size(), 60u);
    }
}

// Normals point away from the solid, and the written triangles wind clockwise round them: the
// front faces of the engine's culling, which drops counter-clockwise ones as Direct3D does.
TEST(SceneGenMesh, ShapesFaceOutwards)
{
    const Matrix frame = Matrix::RotationZ(0.4f) * Matrix::Translation({10, 5, 0});
    CMeshBuilder builder("Shapes", 1);
    AddBox(builder, frame, {-2, -3, 0}, {2, 3, 4}, {0, 0, 1, 1});
    AddGableRoof(builder, frame, 2, 3, 4, 2, 0.5f, {0, 0, 1, 1}, {0, 0, 1, 1});
    AddCone(builder, frame, 1.5f, 6.5f, 3, 7, {0, 0, 1, 1});
    AddCylinder(builder, frame, 0.5f, 6.0f, 1.0f, 6, {0, 0, 1, 1});
    const MeshData data = Read(builder);
    const Vec3 axis = frame.TransformPoint({0, 0, 0});
    for (size_t t = 0; t < data.indices.size(); t += 3) {
        const Vec3 a = data.Position(data.indices[t]), b = data.Position(data.indices[t + 1]),
                   c = data.Position(data.indices[t + 2]);
        const Vec3 normal = data.Normal(data.indices[t]);
        EXPECT_LT(Dot(Cross(b - a, c - a), normal), 0.0f) << t;
        // Away from the vertical axis of the house, or upwards.
        const Vec3 centre = (a + b + c) * (1.0f / 3.0f);
        const Vec3 outward{centre.x - axis.x, centre.y - axis.y, 0.0f};
        EXPECT_GT(Dot(outward, normal) + normal.z, 0.0f) << t;
    }
}

TEST(SceneGenMesh, RefusesMoreVerticesThanSixteenBitIndicesReach)
{
    CMeshBuilder builder("Big", 1);
    for (size_t i = 0; i < kMaxMeshVertices; ++i)
        builder.AddVertex({});
    EXPECT_THROW(builder.AddVertex({}), std::length_error);
}

}  // namespace
