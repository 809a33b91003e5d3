// The title's frame on the recording device over scenes built here: the render states read once,
// the fog, the planes of the two passes and the depth-only clear between them, the beards' order,
// the river's fog colour, and the particles only at the qualities that have them.
#include "Title/NivorDorvinApp.h"

#include "Effects/Material.h"
#include "Engine/Effect.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Node.h"

#include "Scene/MeshTestSupport.h"
#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Scenes built here, with two cameras in the sleigh scene.
class TitleFrameTest : public TitleDeviceTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base leaves only the base's own SetUp. Wrapping the call stops
        // this one too, before it uses a device that was not created.
        ASSERT_NO_FATAL_FAILURE(TitleDeviceTest::SetUp());
        m_App.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
        m_App.m_pSkyboxScene = std::make_unique<Scene>(m_pDevice.Get());
        m_App.m_pSleighScene = std::make_unique<Scene>(m_pDevice.Get());
        m_pCamera = new Camera("Camera01");
        m_App.m_pSleighScene->AddObject(m_pCamera);
        m_App.m_pSleighScene->AddObject(new Camera("Camera02"));
        // The fixed camera: the sleigh scene's first by name, without shots and fades.
        Tune("CameraSelector.Enable", 0.0f);
        Tune("CameraNo", 0.0f);
        // Comes after both cameras are in the scene and the tuning is set, as it works from them.
        m_App.InitCameras();
        // Drops the calls made while setting up, so the tests count and order only what their own
        // frames send to the device.
        Recorder().ClearCalls();
    }

    // Writes straight into the stored value and notifies nobody, so an edit takes effect when the
    // title next reads that key.
    void Tune(const char* key, float value) { *m_App.m_TuningControl.GetValuePtr(key, 0) = value; }
    static DWORD State(D3DRENDERSTATETYPE state)
    {
        return GetRenderStateManager()->GetRenderState(state);
    }
    // Direct3D takes float states as the raw bits in a DWORD, so the expected values are compared
    // in that form.
    static DWORD Bits(float value) { return std::bit_cast<DWORD>(value); }

    // The far plane a recorded perspective projection was built with.
    static float FarPlaneOf(const RecordedCall& call)
    {
        const auto projection = call.DataAs<D3DMATRIX>();
        // In a left-handed projection _33 is q = far / (far - near) and _43 is -q * near, which
        // can be solved for both planes. For 2 and 600, q is about 1.00334 and _43 about -2.0067;
        // that returns near 2 and far 2.0067 / 0.00334, about 600.
        const float q = projection._33;
        const float nearPlane = -projection._43 / q;
        return q * nearPlane / (q - 1.0f);
    }

    Camera* m_pCamera = nullptr;
};

TEST_F(TitleFrameTest, TheSleighScenesFirstCameraShowsBothPassesWithOneDepthOnlyClearBetween)
{
    Tune("Camera.LandscapeScene.FarPlane", 40000.0f);
    Tune("Camera.AirplanesScene.NearPlane", 2.0f);
    Tune("Camera.AirplanesScene.FarPlane", 600.0f);
    m_App.RenderScene();
    EXPECT_EQ(m_App.m_pMainScene->GetCamera(), m_pCamera) << "the first by name";
    EXPECT_EQ(m_App.m_pSleighScene->GetCamera(), m_pCamera);

    size_t clears = 0;
    size_t clearAt = 0;
    const auto& calls = Recorder().GetCalls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].Method == "Clear") {
            ++clears;
            clearAt = i;
            // The recorded arguments leave out the rectangle pointer of Clear: 1 holds the flags,
            // 3 the depth and 4 the stencil value.
            EXPECT_EQ(calls[i].Args[1], static_cast<DWORD>(D3DCLEAR_ZBUFFER)) << "depth only";
            EXPECT_EQ(calls[i].Args[3], Bits(1.0f));
            EXPECT_EQ(calls[i].Args[4], 0u);
        }
    EXPECT_EQ(clears, 1u);
    // After the camera step's own projection the landscape is drawn with its far planes, then the
    // team's projection is in place before its depth range is cleared.
    std::vector<float> farPlanes;
    for (size_t i = 0; i < clearAt; ++i)
        if (calls[i].Method == "SetTransform" && calls[i].Args[0] == D3DTS_PROJECTION)
            farPlanes.push_back(FarPlaneOf(calls[i]));
    // The last two projections before the clear are those of the landscape and the team. At least
    // three are required because the camera step sets one before them.
    ASSERT_GE(farPlanes.size(), 3u);
    // With a far plane so distant q is barely above 1, and q - 1 keeps few exact digits, hence the
    // wider margin than for the team's plane.
    EXPECT_NEAR(farPlanes[farPlanes.size() - 2], 40000.0f, 40.0f);
    EXPECT_NEAR(farPlanes.back(), 600.0f, 1.0f);
    EXPECT_FLOAT_EQ(m_pCamera->GetNearPlane(), 2.0f);
}

// Wherever the camera flies, the sky's box is drawn round the eye, so the moon and the stars
// keep their places in the sky.
TEST_F(TitleFrameTest, TheSkyStandsRoundTheEye)
{
    auto* pSky = new Object("Skybox01");
    m_App.m_pSkyboxScene->AddObject(pSky);
    for (const D3DXVECTOR3& eye : {D3DXVECTOR3{0, 0, 0}, D3DXVECTOR3{5200, -3100, 420}}) {
        m_pCamera->SetLocalPosition(eye.x, eye.y, eye.z);
        // Carries the new local position into the world matrices, so that the frame starts with
        // the camera at this eye.
        m_App.m_pSleighScene->GetRoot()->UpdateHierarchy();
        m_App.RenderScene();
        const float* pAt = pSky->GetPosition();
        EXPECT_FLOAT_EQ(pAt[0], eye.x);
        EXPECT_FLOAT_EQ(pAt[1], eye.y);
        EXPECT_FLOAT_EQ(pAt[2], eye.z);
    }
}

TEST_F(TitleFrameTest, UnusablePlanesKeepTheBuiltInOnes)
{
    Tune("Camera.AirplanesScene.NearPlane", 0.0f);
    Tune("Camera.LandscapeScene.NearPlane", 900.0f);
    Tune("Camera.LandscapeScene.FarPlane", 800.0f);
    CLogMark mark;
    const TitleRenderParameters parameters = ReadTitleRenderParameters(m_App.m_TuningControl);
    // The planes are replaced as a pair: only the near plane of 0 is unusable, yet the far plane
    // of 500 goes with it. The landscape's two fail together, as the near 900 lies beyond the far
    // 800.
    EXPECT_EQ(parameters.TeamNear, 0.1f);
    EXPECT_EQ(parameters.TeamFar, 7000.0f);
    EXPECT_EQ(parameters.LandscapeNear, 50.0f);
    EXPECT_EQ(parameters.LandscapeFar, 50000.0f);
    EXPECT_NE(mark.Text().find("Camera.AirplanesScene planes 0 and 500 are unusable"),
              std::string::npos)
        << mark.Text();
}

TEST_F(TitleFrameTest, FogStatesFollowTheMode)
{
    struct Case {
        float mode;
        DWORD enable, vertexMode;
        bool linear;
    };
    for (const Case& c : {Case{0.0f, FALSE, 0, false}, Case{1.0f, TRUE, 1, false},
                          Case{3.0f, TRUE, 3, true}, Case{7.0f, FALSE, 0, false}}) {
        SCOPED_TRACE(c.mode);
        // The linear case expects a density other than 0.25, although the cases before it set just
        // that. Giving the manager its device again lets each case start without those states.
        GetRenderStateManager()->SetDevice(m_pDevice.Get());
        Tune("Fog.Mode", c.mode);
        Tune("Fog.Density", 0.25f);
        Tune("Fog.LinearStart", 100.0f);
        Tune("Fog.LinearEnd", 900.0f);
        SetFogStates(*GetRenderStateManager(), ReadTitleRenderParameters(m_App.m_TuningControl),
                     0xFF102030);
        EXPECT_EQ(State(D3DRS_FOGENABLE), c.enable);
        EXPECT_EQ(State(D3DRS_FOGCOLOR), 0xFF102030u);
        EXPECT_EQ(State(D3DRS_FOGVERTEXMODE), c.vertexMode);
        if (c.linear) {
            EXPECT_EQ(State(D3DRS_FOGSTART), Bits(100.0f));
            EXPECT_EQ(State(D3DRS_FOGEND), Bits(900.0f));
            EXPECT_NE(State(D3DRS_FOGDENSITY), Bits(0.25f)) << "the density is not used";
        } else {
            EXPECT_EQ(State(D3DRS_FOGDENSITY), Bits(0.25f));
        }
    }
}

TEST_F(TitleFrameTest, TheRenderParametersAreReadOnTheFirstFrameOnly)
{
    Tune("Ambient.r", 1.0f);
    Tune("Ambient.g", 0.5f);
    Tune("Ambient.b", 0.0f);
    Tune("MipMapLODBias", -0.5f);
    Tune("Fog.Mode", 1.0f);
    m_App.RenderScene();
    // Full alpha, then red 1.0 as FF, green 0.5 as 80 (127.5 rounded up) and blue 0 as 00.
    EXPECT_EQ(State(D3DRS_AMBIENT), 0xFFFF8000u);
    EXPECT_EQ(GetRenderStateManager()->GetSamplerState(1, D3DSAMP_MIPMAPLODBIAS), Bits(-0.5f));
    Tune("Ambient.r", 0.0f);
    Tune("Fog.Mode", 0.0f);
    m_App.RenderScene();
    EXPECT_EQ(State(D3DRS_AMBIENT), 0xFFFF8000u) << "an edit after the first frame changes nothing";
    EXPECT_EQ(State(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
}

TEST_F(TitleFrameTest, BeardsSortByTheirCentresCurrentPositionsAndThoseWithoutOneHide)
{
    Scene& sleigh = *m_App.m_pSleighScene;
    for (const char* name : {"Deer01boroda01", "Deer02boroda01", "Deer03boroda01"})
        sleigh.AddObject(new GeomObject(name));
    auto* pNear = new Object("Dummy_center_Deer01boroda01");
    auto* pFar = new Object("Dummy_center_Deer02boroda01");
    sleigh.AddObject(pNear);
    sleigh.AddObject(pFar);
    pNear->SetLocalPosition(10.0f, 0.0f, 0.0f);
    pFar->SetLocalPosition(20.0f, 0.0f, 0.0f);
    sleigh.GetRoot()->UpdateHierarchy();
    // Pairs each beard with the dummy named after it, so beards and centres must all be in the
    // scene by now. The third beard has no such dummy and is left out of the sorted list.
    m_App.InitBeardCenters();
    ASSERT_EQ(m_App.m_SortedObjects.size(), 2u);
    EXPECT_FALSE(sleigh.FindGeomObject("Deer03boroda01")->IsVisible()) << "no centre: hidden";

    // The camera stands at the origin, so a centre's x is its distance. The farther beard, at 20,
    // comes first, which gives drawing from back to front.
    m_App.RenderScene();
    EXPECT_EQ(m_App.m_SortedObjects[0].pObject->GetName(), "Deer02boroda01");
    // The team flies on: the order follows where the centres are now.
    pNear->SetLocalPosition(40.0f, 0.0f, 0.0f);
    // The test does not update the hierarchy after this move, so the frame has to take up the new
    // place by itself. At 40 the first deer's beard is now the farther one.
    m_App.RenderScene();
    EXPECT_EQ(m_App.m_SortedObjects[0].pObject->GetName(), "Deer01boroda01");
    EXPECT_NEAR(m_App.m_SortedObjects[0].Distance, 40.0f, 1e-3f);
    for (const SortedObjectEntry& entry : m_App.m_SortedObjects)
        EXPECT_FALSE(entry.pObject->IsVisible()) << "drawn only after the team";
}

TEST_F(TitleFrameTest, FromQualityThreeTheRiverIsFoggedInTheColourOfWhereTheCameraLooks)
{
    Scene& land = *m_App.m_pMainScene;
    auto pWater = std::make_unique<Material>("Water");
    pWater->EnableMap(kMapDiffuse, true);
    pWater->EnableMap(kMapBump, true);
    land.AddMaterial("Water", std::move(pWater));
    land.AddObject(new GeomObject(
        PackGeom("River01", {PackMesh(kStaticFormat, kQuad, {0, 1, 2}, "Water")}), &land));
    *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(3);
    m_App.m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // Has to follow the quality setting and the shader version, and InitRiver has to follow it,
    // since the river is set up for the quality read here.
    m_App.ReadGraphicsQuality();
    m_App.InitRiver();
    m_App.m_FogController.BindTuning(m_App.m_TuningControl, "Fog.Controller");
    ASSERT_TRUE(m_App.m_RiverControl.HasFogColourVariable());

    // The shipped fog is darkest ahead (heading 0) and brightest in the glow near 135 degrees.
    D3DXVECTOR4 previous;
    for (const float heading : {0.0f, 0.75f * std::numbers::pi_v<float>}) {
        SCOPED_TRACE(heading);
        // The camera looks along its z axis: level, then turned to the heading.
        D3DXMATRIX level, turn;
        // Turning by -90 degrees about x brings the camera's z axis onto +y, a level view at
        // heading 0. Vectors are rows here, so in level * turn the levelling is applied first and
        // the heading second; 0.75 pi is 135 degrees.
        D3DXMatrixRotationX(&level, -0.5f * std::numbers::pi_v<float>);
        D3DXMatrixRotationZ(&turn, heading);
        m_pCamera->SetLocalMatrix(level * turn);
        m_App.RenderScene();
        // The controller is asked after the frame, so the expected colour belongs to the view just
        // drawn. The river must carry it with alpha 1, and it must differ between the headings, so
        // a constant colour cannot pass.
        const D3DXCOLOR fog = m_App.m_FogController.Update();
        const D3DXVECTOR4 river =
            m_App.m_pRiverMaterial->GetTechnique()->GetVariable("fvFogColor")->GetVector();
        EXPECT_EQ(river, D3DXVECTOR4(fog.r, fog.g, fog.b, 1.0f));
        EXPECT_NE(river, previous);
        previous = river;
    }
}

TEST(CloudyLandscape, ThickCloudTurnsItOnAndThinnerCloudOff)
{
    struct Case {
        float cover;
        bool bWasCloudy;
        bool bCloudy;
    };
    // The switch has two thresholds: it goes on at 3 and, once on, holds at 2.5 and goes off by
    // 1.9. A cover wavering just under 3 therefore does not flip the landscape from frame to
    // frame.
    for (const Case& c : {Case{0.0f, false, false}, Case{2.9f, false, false},
                          Case{3.0f, false, true}, Case{2.5f, true, true}, Case{1.9f, true, false}})
        EXPECT_EQ(IsCloudyLandscape(c.cover, c.bWasCloudy), c.bCloudy)
            << c.cover << (c.bWasCloudy ? " after a cloudy frame" : "");
}

TEST_F(TitleFrameTest, SnowAndSparksOnlyFromQualityTwo)
{
    m_App.m_pSleighScene->AddObject(new Object("Sani01"));
    for (const int quality : {1, 2}) {
        SCOPED_TRACE(quality);
        *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(quality);
        m_App.ReadGraphicsQuality();
        if (m_App.m_bSnowfall)
            m_App.InitSnowfall(*m_App.m_pSleighScene, *m_App.m_pMainScene);
        // Cleared after the snowfall is set up, so only the frame's own draws count. The scenes
        // hold no geometry, which leaves the particles as the source of any indexed draw.
        Recorder().ClearCalls();
        m_App.RenderScene();
        EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive") > 0, quality >= 2);
    }
}

}  // namespace
