// Pack mesh and geometry records for the mesh, picking and cloning tests.
#pragma once

#include "../Graphics/GraphicsTestSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "Objects/ScenePack.h"
#include "Platform/D3DX/D3DX9.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

inline constexpr DWORD kStaticFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes
inline constexpr DWORD kSkinnedFormat =
    0x111C;  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1, 48 bytes

// A vertex of the record's format whose position is p and whose other floats count up from
// 100 (so a moved or dropped byte shows).
inline void AppendVertex(std::string& bytes, UINT size, const std::array<float, 3>& p, int serial)
{
    std::string vertex(size, '\0');
    std::memcpy(vertex.data(), p.data(), std::min<size_t>(12, size));
    for (UINT offset = 12; offset + 4 <= size; offset += 4) {
        const float value = 100.0f * static_cast<float>(serial) + static_cast<float>(offset);
        std::memcpy(vertex.data() + offset, &value, 4);
    }
    bytes += vertex;
}

inline ScenePack::Mesh PackMesh(DWORD format, const std::vector<std::array<float, 3>>& positions,
                                const std::vector<uint16_t>& indices,
                                const std::string& material = "M")
{
    ScenePack::Mesh mesh;
    mesh.set_materialname(material);
    mesh.set_vertexformat(static_cast<int>(format));
    mesh.set_numvertices(static_cast<int>(positions.size()));
    std::string vertices;
    for (size_t i = 0; i < positions.size(); ++i)
        AppendVertex(vertices, D3DXGetFVFVertexSize(format), positions[i], static_cast<int>(i));
    mesh.set_vertices(vertices);
    mesh.set_numindices(static_cast<int>(indices.size()));
    mesh.set_indices(
        std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return mesh;
}

inline const std::vector<std::array<float, 3>> kQuad = {
    {-1, 0, 2}, {3, 0, 2}, {3, 5, -4}, {-1, 5, -4}};

inline ScenePack::GeomObject PackGeom(const std::string& name,
                                      const std::vector<ScenePack::Mesh>& meshes, int frames = 1)
{
    ScenePack::GeomObject message;
    *message.mutable_object() = PackObject(name);
    for (int f = 0; f < frames; ++f) {
        auto* pFrame = message.add_meshframe();
        pFrame->set_time(100 * f);
        for (const auto& mesh : meshes)
            *pFrame->add_mesh() = mesh;
    }
    return message;
}

inline void ExpectVector(const D3DXVECTOR3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Mesh tests on the recording device; each leaves the optimise switch on and the pools gone.
class CMeshDeviceTest : public CRecordingDeviceTest {
protected:
    void TearDown() override
    {
        Mesh::SetOptimizeMeshes(true);
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }
};
