// The unit: its first transform, the height limit, culling and the rigid-mesh refresh, state
// names, coroutines in a real LuaJIT state, the distance floor, turning the short way, and the
// Automatic and Manual speed profiles.
#include "RiderTestSupport.h"

#include "Platform/System/Random.h"
#include "Scene/Mesh.h"
#include "Support/HangGuard.h"
#include "Utils/LuaScriptState.h"

#include <cfloat>
#include <cmath>

extern "C" {
#include <lua.h>
}

namespace {

constexpr float kPi = 3.1415927f;

class UnitTest : public CRiderTest {
protected:
    // A unit named after the rider, on its dummy and its skinned mesh.
    void Bind(CUnit& unit)
    {
        unit.SetName("Rider");
        unit.SetObject(m_pRider);
        unit.SetGeomObject(m_pMesh);
    }
};

TEST_F(UnitTest, ConstructionDrawsTheDirectionYFirst)
{
    Platform::srand(1);
    const CUnit unit;
    // The generator's first two values are 41 (y) and 18467 (x).
    D3DXVECTOR3 expected(18467.0f / 32767.0f, 41.0f / 32767.0f, 0.0f);
    D3DXVec3Normalize(&expected, &expected);
    EXPECT_NEAR(unit.GetDirection().x, expected.x, 1e-6f);
    EXPECT_NEAR(unit.GetDirection().y, expected.y, 1e-6f);
    EXPECT_EQ(unit.GetHeadingAngle(), FLT_MAX);
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    EXPECT_EQ(unit.GetState(), CUnit::Moving);
}

TEST_F(UnitTest, FirstTransformTakesTheHeadingAtOnce)
{
    CUnit unit;
    Bind(unit);
    unit.PlaceAt(D3DXVECTOR3(3, 4, 0));
    unit.SetDirection(D3DXVECTOR3(0, 2, 0));
    unit.ApplyTransform(0.0f);
    // Yaw pi/2 plus a quarter turn: the model's -Y axis points along the direction.
    EXPECT_NEAR(unit.GetHeadingAngle(), kPi, 1e-5f);
    const D3DXVECTOR3 forward(0, -1, 0);
    D3DXVECTOR3 world;
    D3DXVec3TransformNormal(&world, &forward, &m_pRider->GetLocalMatrix());
    EXPECT_NEAR(world.x, 0.0f, 1e-5f);
    EXPECT_NEAR(world.y, 1.0f, 1e-5f);
    EXPECT_NEAR(m_pRider->GetLocalMatrix()._41, 3.0f, 1e-6f);
    EXPECT_NEAR(m_pRider->GetLocalMatrix()._42, 4.0f, 1e-6f);

    // Later transforms turn at the rotation speed: a quarter turn takes more than a frame.
    unit.SetDirection(D3DXVECTOR3(1, 0, 0));
    unit.ApplyTransform(0.0f);
    EXPECT_NEAR(unit.GetHeadingAngle(), kPi - 0.01f * kPi / 2.0f, 1e-5f);
}

TEST_F(UnitTest, HeightFollowsTheSurfaceAtALimitedRate)
{
    struct Case {
        bool bSurface;
        float position, previous, expected;
    };
    // Without a surface the previous height stays (change speed 0); on the plane at height 1
    // the change speed is the grid spacing, 1 a second, so 0.01 in a frame.
    const Case cases[] = {
        {false, 5.0f, 2.0f, 2.0f},
        {true, 5.0f, 0.0f, 0.01f},
        {true, 5.0f, 1.005f, 1.0f},
    };
    for (const Case& c : cases) {
        CUnit unit;
        Bind(unit);
        if (c.bSurface)
            unit.SetWalkSurface(&FlatSurface(1.0f));
        EXPECT_EQ(unit.GetHeightChangeSpeed(), c.bSurface ? 1.0f : 0.0f);
        unit.PlaceAt(D3DXVECTOR3(5, 5, c.position));
        unit.ApplyTransform(c.previous);
        EXPECT_NEAR(unit.GetPosition().z, c.expected, 1e-6f) << c.bSurface << " " << c.previous;
    }
}

TEST_F(UnitTest, CullingOffShowsTheMeshAndSkinsAgain)
{
    CUnit unit;
    Bind(unit);
    AddClips(*unit.GetAnimationController());
    unit.SetUsageFrustumCulling(true);
    m_pMesh->SetVisible(false);
    unit.GetAnimationController()->SetSkinningActive(false);
    // An inactive modifier leaves the vertices alone while the bones move.
    const D3DXVECTOR3 before = BufferPosition(*m_pMesh->GetMesh(0), 2);
    m_pBone2->SetLocalPosition(0, 0, 5);
    Advance(0.01f);
    Walk();
    EXPECT_EQ(BufferPosition(*m_pMesh->GetMesh(0), 2), before);

    unit.SetUsageFrustumCulling(false);
    EXPECT_TRUE(m_pMesh->IsVisible());
    Advance(0.01f);
    Walk();
    EXPECT_NE(BufferPosition(*m_pMesh->GetMesh(0), 2), before);
}

TEST_F(UnitTest, RigidMeshRefreshNeedsVisibleSoftwareSkinnedMeshes)
{
    struct Case {
        const char* pWhat;
        bool bMeshes, bVisible, bHardware, bRefreshed;
    };
    const Case cases[] = {
        {"visible, skinned on the CPU", true, true, false, true},
        {"no meshes", false, true, false, false},
        {"hidden", true, false, false, false},
        {"skinned on the hardware", true, true, true, false},
    };
    for (const Case& c : cases) {
        auto pEmpty = std::make_unique<GeomObject>("Empty");
        GeomObject* pMeshObject = c.bMeshes ? m_pMesh : pEmpty.get();
        pMeshObject->SetVisible(c.bVisible);
        m_pMesh->GetMesh(0)->SetHardwareSkinning(c.bHardware);
        CUnit unit;
        unit.SetObject(m_pRider);
        unit.SetGeomObject(pMeshObject);
        // The rider's track moves it along x; only a refresh evaluates it.
        SetClock(0.0);
        m_pRider->SetLocalMatrix(IdentityMatrix());
        m_pRider->PlayAnimation(0, 2000, 0.0f, 1.0f, 1, true, false);
        SetClock(1.0);
        unit.Update(nullptr);
        EXPECT_EQ(X(*m_pRider) > 0.0f, c.bRefreshed) << c.pWhat;
    }
}

TEST_F(UnitTest, DebugOutputWithoutADeviceDrawsWhatItCanAndEmptiesTheStrings)
{
    CUnit unit;
    Bind(unit);
    AddClips(*unit.GetAnimationController());
    unit.AddAnimationToSet("Ride");
    unit.SetUseAnimationSet(true);
    unit.SetOutputDebugInfo(true);
    unit.AddDebugString("hello");
    unit.Update(nullptr);
    EXPECT_TRUE(unit.GetDebugStrings().empty());
}

TEST_F(UnitTest, StateNames)
{
    const std::pair<int, const char*> cases[] = {
        {1, "Moving"}, {2, "Resolve"}, {3, "Avoid"}, {4, ""}, {0, ""}};
    for (const auto& [state, pName] : cases)
        EXPECT_EQ(CUnit::GetStateName(state), pName) << state;
}

TEST_F(UnitTest, CoroutinesRunInLuaJITAndFailuresLog)
{
    LuaScriptState script;
    std::string error;
    ASSERT_TRUE(script.Run(R"(
        ticks = 0
        Rider = {}
        function Rider.Tick(self) while true do ticks = ticks + 1; coroutine.yield() end end
        function Rider.Fail(self) error("boom") end
    )",
                           "units", &error))
        << error;
    lua_State* L = script.GetState();
    CUnit unit;
    Bind(unit);
    const CLogMark log;
    unit.AddCoroutine(L, "Tick");
    unit.AddCoroutine(L, "Fail");
    unit.AddCoroutine(L, "Missing");
    EXPECT_TRUE(log.Contains("Error in CUnit::AddCoroutine (unit: Rider, coroutine: Missing).\n"));
    for (const char* pName : {"Rider_coroutine1", "Rider_coroutine2", "Rider_coroutine3"}) {
        lua_getglobal(L, pName);
        EXPECT_FALSE(lua_isnil(L, -1)) << pName;
        lua_pop(L, 1);
    }
    unit.CreateCoroutine(L, "Tick");
    EXPECT_EQ(unit.GetCoroutines().back().first, "Rider_coroutine");
    const int top = lua_gettop(L);

    // A null state makes and runs no coroutine; the failing ones log every frame and the others
    // go on.
    unit.AddCoroutine(nullptr, "Tick");
    EXPECT_TRUE(log.Contains("LUA: no script state\n"));
    EXPECT_EQ(unit.GetCoroutines().size(), 4u);
    unit.UpdateCoroutines(nullptr);
    unit.Update(nullptr);
    const CLogMark frames;
    for (int frame = 0; frame < 2; ++frame)
        unit.Update(L);
    lua_getglobal(L, "ticks");
    EXPECT_EQ(lua_tonumber(L, -1), 4.0);  // two coroutines of Tick, two frames
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(frames.Count("Error while updating units (coroutine Rider_coroutine2).\n"), 2);
    EXPECT_TRUE(frames.Contains("LUA: "));
    EXPECT_TRUE(frames.Contains("boom"));
    EXPECT_TRUE(frames.Contains("cannot resume dead coroutine"));
    EXPECT_EQ(frames.Count("(coroutine Rider_coroutine3).\n"), 2);
}

TEST_F(UnitTest, ARunawayCoroutineEndsItsOwnResumeOnly)
{
    LuaScriptState script;
    ASSERT_TRUE(script.Run(R"(
        ticks = 0
        Rider = {}
        function Rider.Tick(self) while true do ticks = ticks + 1; coroutine.yield() end end
        function Rider.Spin(self) while true do pcall(function() while true do end end) end end
    )",
                           "units", nullptr));
    lua_State* L = script.GetState();
    CUnit unit;
    Bind(unit);
    unit.AddCoroutine(L, "Spin");
    unit.AddCoroutine(L, "Tick");
    const CLogMark log;
    {
        const CHangGuard guard("a unit's endless coroutine");
        unit.UpdateCoroutines(L);
        unit.UpdateCoroutines(L);
    }
    EXPECT_EQ(log.Count("Error while updating units (coroutine Rider_coroutine1).\n"), 2);
    EXPECT_TRUE(log.Contains("ran too long")) << log.Text();
    lua_getglobal(L, "ticks");
    EXPECT_EQ(lua_tonumber(L, -1), 2.0);
    lua_pop(L, 1);
}

TEST_F(UnitTest, VariablesAndDistanceFloors)
{
    CUnit unit;
    std::string value;
    EXPECT_FALSE(unit.GetVariable("mood", value));
    unit.SetVariable("mood", "calm");
    unit.SetVariable("mood", "merry");
    ASSERT_TRUE(unit.GetVariable("mood", value));
    EXPECT_EQ(value, "merry");

    const std::pair<float, float> cases[] = {
        {0.05f, 0.1f}, {-3.0f, 0.1f}, {0.1f, 0.1f}, {7.0f, 7.0f}};
    for (const auto& [given, stored] : cases) {
        unit.SetAccelerationDist(given);
        unit.SetDecelerationDist(given);
        EXPECT_EQ(unit.GetAccelerationDist(), stored) << given;
        EXPECT_EQ(unit.GetDecelerationDist(), stored) << given;
    }
    const CLogMark log;
    unit.SetAccelerationType("Manual");
    unit.SetAccelerationType("Sideways");
    EXPECT_EQ(unit.GetAccelerationType(), CUnit::Manual);
    EXPECT_TRUE(log.Contains("bad acceleration type, only valid values are (Automatic, Manual)"));
}

TEST_F(UnitTest, RotationTakesTheShortWay)
{
    // One frame of 0.01 s at pi/2 a second turns 0.0157.
    const float step = 0.01f * kPi / 2.0f;
    struct Case {
        float heading, target, expected;
    };
    const Case cases[] = {
        {0.1f, 6.2f, 0.1f - step},                   // down across 0
        {6.2f, 0.1f, 6.2f + step},                   // up across 2pi
        {1.0f, 2.0f, 1.0f + step},                   // the direct way
        {2.0f, 1.0f, 2.0f - step},                   //
        {1.0f, 1.0f + step / 2, 1.0f + step / 2},    // within a step: there
        {0.005f, 6.28f, 6.28f},                      // within a step across 0
        {-0.5f, 1.0f, CUnit::kTwoPi - 0.5f + step},  // wrapped first, then the short way
    };
    for (const Case& c : cases) {
        CUnit unit;
        unit.SetUseSmoothRotation(false);
        unit.RotateTowards(c.heading);
        unit.SetUseSmoothRotation(true);
        EXPECT_NEAR(unit.RotateTowards(c.target), c.expected, 1e-5f)
            << c.heading << " " << c.target;
    }
}

TEST_F(UnitTest, SpeedProfiles)
{
    struct Case {
        int type;
        float length, distance, speed, destination, expected;
    };
    // Min 1, max 10, acceleration and deceleration over 10; frames of 0.01 s.
    const Case cases[] = {
        {CUnit::Automatic, 100, 0, 0, 0, 1.0f},
        {CUnit::Automatic, 100, 5, 0, 0, 5.5f},
        {CUnit::Automatic, 100, 50, 0, 0, 10.0f},
        {CUnit::Automatic, 100, 95, 0, 0, 5.5f},
        {CUnit::Automatic, 10, 2.5f, 0, 0, 3.25f},  // a short path is split: never full speed
        {CUnit::Automatic, 10, 7.5f, 0, 0, 3.25f},
        {CUnit::Manual, 0, 0, 10, 5, 10.0f - 0.01f * 81.0f * 0.5f / 10.0f},
        {CUnit::Manual, 0, 0, 1, 5, 1.0f + 0.01f * 81.0f * 0.5f / 10.0f},
        {CUnit::Manual, 0, 0, 5.02f, 5, 5.0f},  // passing the destination stops there
        {CUnit::Manual, 0, 0, 5, 5, 5.0f},
    };
    for (const Case& c : cases) {
        CUnit unit;
        unit.SetMinSpeed(1.0f);
        unit.SetUseAcceleration(true);
        unit.SetAccelerationType(c.type);
        if (c.length > 0.0f)
            unit.GetPath().BuildSegmentPath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(c.length, 0, 0));
        unit.SetDistanceOnPath(c.distance);
        unit.SetSpeed(c.speed);
        unit.SetDestSpeed(c.destination);
        unit.UpdateSpeed();
        EXPECT_NEAR(unit.GetSpeed(), c.expected, 1e-5f)
            << c.type << " " << c.length << " " << c.distance << " " << c.speed;
    }
    // Acceleration off: the speed is left alone.
    CUnit unit;
    unit.SetSpeed(3.0f);
    unit.UpdateSpeed();
    EXPECT_EQ(unit.GetSpeed(), 3.0f);
}

}  // namespace
