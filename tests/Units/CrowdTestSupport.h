// The crowd fixture of the unit suites: units made by a unit manager from fixture dummies, each
// with a box mesh below it, over a walk surface generated from a flat 100 x 100 plane with grid
// cells of 2. The frame clock is the debug timer and moves only when a test steps it; random
// draws start from a fixed seed. The scripted form adds a script state whose manager scripts
// reach as "Units".
#pragma once

#include "RiderTestSupport.h"

#include "Platform/System/Random.h"
#include "Units/LuaScriptHost.h"
#include "Units/UnitManager.h"

#include <memory>
#include <string>

// A box of the half width on the ground, as triangles (only its bounds matter).
inline ScenePack::Mesh Box(float half)
{
    return PackFloatMesh(kPositionFormat, {{-half, -half, 0},
                                           {half, -half, 0},
                                           {half, half, 2 * half},
                                           {-half, -half, 0},
                                           {half, half, 2 * half},
                                           {-half, half, 2 * half}});
}

class CCrowdTest : public CMovingGeometryTest {
protected:
    static constexpr float kFrame = 1.0f / 30.0f;

    void SetUp() override
    {
        CMovingGeometryTest::SetUp();
        Platform::srand(1);
        m_pGround = MakeGeom("Ground", {Plane(100.0f, 0.0f)});
        m_Surface.Generate(m_pGround.get(), 50, 50);
        // Its clock runs on the frame clock the fixture set up.
        m_pManager = std::make_unique<UnitManager>(nullptr);
        m_pManager->SetScene(&m_Scene);
        m_pManager->SetWalkSurface(&m_Surface);
        Advance(kFrame);
    }
    void TearDown() override
    {
        m_pManager.reset();
        CMovingGeometryTest::TearDown();
    }

    // A dummy "<name>" with the box "<name>Mesh" below it, both in the scene.
    void AddObjects(const std::string& name, float radius)
    {
        auto* pDummy = new Object(PackObject(name));
        m_Scene.AddObject(pDummy);
        m_Scene.GetRoot()->AddChild(pDummy);
        GeomObject* pMesh = MakeGeom(name + "Mesh", {Box(radius)}).release();
        m_Scene.AddObject(pMesh);
        pDummy->AddChild(pMesh);
    }
    // A unit of the manager standing at the position, facing along the direction.
    CUnit* AddUnit(const std::string& name, const D3DXVECTOR3& position,
                   const D3DXVECTOR3& direction = {1, 0, 0}, float radius = 1.0f)
    {
        AddObjects(name, radius);
        CUnit* pUnit = m_pManager->CreateNativeUnit(name, name + "Mesh", name);
        pUnit->SetDirection(direction);
        pUnit->ForceSetPosition(position);
        return pUnit;
    }
    // One frame of the given length on the frame clock.
    static void Advance(float seconds)
    {
        GetGlobalTimer()->SetSpeed(seconds);
        GetGlobalTimer()->Update();
    }
    static float Now() { return static_cast<float>(GetGlobalTimer()->GetTime()); }

    Scene m_Scene{nullptr};
    std::unique_ptr<GeomObject> m_pGround;
    WalkSurface m_Surface;
    std::unique_ptr<UnitManager> m_pManager;
};

// The crowd fixture with a script state: the classes registered and a second manager on the
// state, handed to scripts as the global "Units".
class CScriptedCrowdTest : public CCrowdTest {
protected:
    void SetUp() override
    {
        CCrowdTest::SetUp();
        ASSERT_NE(L, nullptr);
        ASSERT_NE(RegisterLuaClasses(L), nullptr);
        m_pScripted = std::make_unique<UnitManager>(L);
        m_pScripted->SetScene(&m_Scene);
        m_pScripted->SetWalkSurface(&m_Surface);
        m_pScripted->PushScriptObject();
        lua_setglobal(L, "Units");
    }
    void TearDown() override
    {
        m_pScripted.reset();
        CloseLuaState(L);
        CCrowdTest::TearDown();
    }

    lua_State* L = InitLuaState();
    std::unique_ptr<UnitManager> m_pScripted;
};
