// A scene on the recording device with a camera at (0, -100, 0) looking along +y (z up, 90
// degree field, near 10, far 10000), and boxes placed in it, for the drawing tests.
#pragma once

#include "../Graphics/GraphicsTestSupport.h"
#include "Effects/TextureMap.h"
#include "MeshTestSupport.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"

#include <memory>

inline const std::vector<uint16_t> kBoxIndices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5,
                                                  0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6,
                                                  0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

inline std::vector<std::array<float, 3>> BoxCorners(float half)
{
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    return corners;
}

// A cube of the given half size around the origin, twelve triangles.
inline ScenePack::Mesh PackBox(float half, const std::string& material = "M")
{
    return PackMesh(kStaticFormat, BoxCorners(half), kBoxIndices, material);
}

class CSceneDrawTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        // Index orders in the tests are those of the records.
        Mesh::SetOptimizeMeshes(false);
        m_pScene = std::make_unique<Scene>(m_pDevice.Get());
        m_pCamera = new Camera("Camera01");
        m_pCamera->SetLocalMatrix(LookingAlongY(0.0f, -100.0f, 0.0f));
        m_pScene->AddObject(m_pCamera);
        m_pScene->SetCamera(m_pCamera);
    }
    void TearDown() override
    {
        TearDownScene();
        Mesh::SetOptimizeMeshes(true);
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }

    void TearDownScene()
    {
        SetSceneCamera(nullptr);
        Map::SetEnvironmentCamera(nullptr);
        Map::SetProjectionCamera(nullptr);
        m_pScene.reset();
    }
    // A geometry object of the given meshes (a box of half size 10 by default) at a position.
    // With bTransparent its meshes are transparent before the scene makes their queue parts.
    GeomObject* AddGeom(const std::string& name, const D3DXVECTOR3& at,
                        const std::vector<ScenePack::Mesh>& meshes = {PackBox(10.0f)},
                        bool bTransparent = false)
    {
        auto* pObject = new GeomObject(PackGeom(name, meshes), m_pScene.get());
        for (size_t m = 0; m < pObject->GetMeshCount(); ++m)
            pObject->GetMesh(m)->SetTransparent(bTransparent);
        pObject->SetLocalMatrix(Translated(at.x, at.y, at.z));
        m_pScene->AddObject(pObject);
        return pObject;
    }
    // Updates the hierarchy and applies the camera, as the first steps of a frame do.
    void ApplyCamera()
    {
        m_pScene->GetRoot()->UpdateHierarchy();
        m_pCamera->Apply();
    }
    int CountCalls(const std::string& method) const
    {
        int count = 0;
        for (const auto& call : m_pRecording->Recorder().GetCalls())
            count += call.Method == method;
        return count;
    }

    std::unique_ptr<Scene> m_pScene;
    Camera* m_pCamera = nullptr;
};
