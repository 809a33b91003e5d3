// Fixtures of the moving-geometry suites: geometry objects built from pack messages whose
// vertices the test writes float by float, under the debug-timer clock of CSceneClockTest. No
// device is needed: the pooled buffers only keep their copies until a commit.
#pragma once

#include "../Objects/SceneObjectTestSupport.h"
#include "Graphics/BufferManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <cstring>
#include <memory>
#include <vector>

// A mesh record of the format from whole vertices given as floats (each vertex's floats and
// bytes as the format lays them out), with one triangle per three vertices.
inline ScenePack::Mesh PackFloatMesh(DWORD format, const std::vector<std::vector<float>>& vertices)
{
    ScenePack::Mesh mesh;
    mesh.set_materialname("M");
    mesh.set_vertexformat(static_cast<int>(format));
    mesh.set_numvertices(static_cast<int>(vertices.size()));
    const UINT size = D3DXGetFVFVertexSize(format);
    std::string bytes;
    for (const std::vector<float>& vertex : vertices) {
        std::string one(size, '\0');
        std::memcpy(one.data(), vertex.data(), std::min<size_t>(size, vertex.size() * 4));
        bytes += one;
    }
    mesh.set_vertices(bytes);
    std::string indices;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
        for (size_t corner = 0; corner < 3; ++corner) {
            const auto index = static_cast<uint16_t>(i + corner);
            indices.append(reinterpret_cast<const char*>(&index), 2);
        }
    mesh.set_numindices(static_cast<int>(indices.size() / 2));
    mesh.set_indices(indices);
    return mesh;
}

inline std::unique_ptr<GeomObject> MakeGeom(const std::string& name,
                                            const std::vector<ScenePack::Mesh>& meshes,
                                            const D3DXMATRIX& world = IdentityMatrix())
{
    ScenePack::GeomObject message;
    *message.mutable_object() = PackObject(name);
    auto* pFrame = message.add_meshframe();
    for (const ScenePack::Mesh& mesh : meshes)
        *pFrame->add_mesh() = mesh;
    auto object = std::make_unique<GeomObject>(message, nullptr);
    object->SetWorldMatrix(world);
    return object;
}

// The position of vertex i as the pooled buffer's copy holds it (what the next commit uploads).
inline D3DXVECTOR3 BufferPosition(const Mesh& mesh, size_t i)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, mesh.GetManagedVertexBuffer()->GetData(false) + i * mesh.GetVertexSize(), 12);
    return p;
}

class CMovingGeometryTest : public CSceneClockTest {
protected:
    void TearDown() override
    {
        CSceneClockTest::TearDown();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }
};
