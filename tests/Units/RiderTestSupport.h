// The rider fixture of the animation suites: a dummy "Rider" whose track runs over frames 0 to 60
// (keys at 0, 1 and 2 s moving it 10 along x each), a skinned two-bone child "RiderMesh" on
// "Bone01" and "Bone02", the clips "Ride" (frames 0 to 30) and "Look1" (30 to 60), and a walk
// surface generated from a flat plane at height 1. The frame clock only moves when a test says so.
#pragma once

#include "Scene/MovingGeometryTestSupport.h"
#include "Scene/Scene.h"
#include "Units/AnimationController.h"
#include "Units/Unit.h"
#include "Units/WalkSurface.h"

#include <bit>
#include <memory>

inline constexpr DWORD kSkinnedFormat = 0x111C;  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1
inline constexpr DWORD kPositionFormat = D3DFVF_XYZ;

// One triangle on bones 0 and 1 half and half; with bHardware its mesh skins on the hardware.
inline ScenePack::Mesh SkinnedTriangle()
{
    const auto indices = std::bit_cast<float>(uint32_t{0xFFFF0100});
    std::vector<std::vector<float>> vertices;
    for (float x : {0.0f, 1.0f, 2.0f})
        vertices.push_back({x, x - 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, indices, 0.0f, 0.0f, 1.0f, 0, 0});
    ScenePack::Mesh mesh = PackFloatMesh(kSkinnedFormat, vertices);
    for (const auto& [name, index] : {std::pair{"Bone01", 0}, std::pair{"Bone02", 1}}) {
        ScenePack::Bone* pBone = mesh.add_bone();
        pBone->set_name(name);
        pBone->set_index(index);
    }
    return mesh;
}

// Two triangles covering [0, size] x [0, size] at the height.
inline ScenePack::Mesh Plane(float size, float height)
{
    return PackFloatMesh(kPositionFormat, {{0, 0, height},
                                           {size, 0, height},
                                           {size, size, height},
                                           {0, 0, height},
                                           {size, size, height},
                                           {0, size, height}});
}

class CRiderTest : public CMovingGeometryTest {
protected:
    void SetUp() override
    {
        CMovingGeometryTest::SetUp();
        m_pRider = Add(std::make_unique<Object>(PackObject("Rider", {0, 1000, 2000}, 2000)));
        m_pBone1 = Add(std::make_unique<Object>(PackObject("Bone01", {0, 1000, 2000}, 2000)));
        m_pBone2 = Add(std::make_unique<Object>(PackObject("Bone02")));
        m_pMesh = Add(MakeGeom("RiderMesh", {SkinnedTriangle()}));
        m_pRider->AddChild(m_pBone1);
        m_pBone1->AddChild(m_pBone2);
        m_pRider->AddChild(m_pMesh);
        Walk();
    }

    template <class T>
    T* Add(std::unique_ptr<T> pObject)
    {
        T* p = pObject.release();
        m_Scene.AddObject(p);
        return p;
    }
    // The clips on a controller, as the title registers them.
    void AddClips(AnimationController& controller)
    {
        controller.AddSkeletalAnimation("Ride", 0, 30, &m_Scene, "Rider", "RiderMesh");
        controller.AddSkeletalAnimation("Look1", 30, 60, &m_Scene, "Rider", "RiderMesh");
    }
    // The scene's walk below the rider: tracks evaluated, modifiers applied.
    void Walk()
    {
        m_pRider->Update(IdentityMatrix());
        m_pRider->UpdateHierarchy();
    }
    // One frame of the given length on the frame clock.
    static void Advance(float seconds)
    {
        GetGlobalTimer()->SetSpeed(seconds);
        GetGlobalTimer()->Update();
    }
    // A flat walk surface at the height, with grid cells of 1.
    WalkSurface& FlatSurface(float height)
    {
        m_pGround = MakeGeom("Ground", {Plane(10.0f, height)});
        m_Surface.Generate(m_pGround.get(), 10, 10);
        return m_Surface;
    }

    Scene m_Scene{nullptr};
    Object* m_pRider = nullptr;
    Object* m_pBone1 = nullptr;
    Object* m_pBone2 = nullptr;
    GeomObject* m_pMesh = nullptr;
    std::unique_ptr<GeomObject> m_pGround;
    WalkSurface m_Surface;
};
