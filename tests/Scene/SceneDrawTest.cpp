// Drawing a scene on the recording device: the render queue's order, geometry objects and their
// overrides, lights and debug overlay, the mesh's device calls, and the frame update.
#include "../Graphics/FontImageBuilder.h"
#include "Effects/Material.h"
#include "Engine/Effect.h"
#include "Graphics/DebugInfo.h"
#include "Objects/Light.h"
#include "Platform/System/Paths.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/ObjectInformation.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "SceneDrawTestSupport.h"
#include "SkinnedMeshTestSupport.h"
#include "Utils/TuningControl.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

namespace {

// Fixture and tests that check drawing by its trace: a scene is built from packed objects, drawn
// on a device that records its calls, and the log is read back for order, arguments and restored
// states. Tests either run a whole frame through the scene's update or place the camera and render
// one object directly, and they clear the log just before the part they measure. The render state
// manager, the debug line store and the object information display outlive a single step, so tests
// put back what they changed there.
class SceneDrawTest : public CSceneDrawTest {
protected:
    // The meshes drawn, in order, named "<object>/<mesh>", told apart by the vertex buffer and
    // offset bound to stream 0 before each draw.
    std::vector<std::string> DrawnMeshes(const std::vector<GeomObject*>& objects)
    {
        // Meshes of one vertex format share a pooled vertex buffer, so the buffer pointer alone
        // would give several meshes the same key; the byte offset into the pool separates them.
        std::map<std::pair<const void*, DWORD>, std::string> names;
        for (GeomObject* pObject : objects)
            for (size_t m = 0; m < pObject->GetMeshCount(); ++m) {
                Mesh* pMesh = pObject->GetMesh(m);
                names[{pMesh->GetVertexBuffer(), pMesh->GetManagedVertexBuffer()->GetOffset()}] =
                    pObject->GetName() + "/" + std::to_string(m);
            }
        std::vector<std::string> drawn;
        // Kept from one draw to the next, as the device does: a draw without a new stream 0
        // binding still reads from the last one.
        std::pair<const void*, DWORD> stream0{};
        for (const RecordedCall& call : Recorder().GetCalls()) {
            if (call.Method == "SetStreamSource" && call.Args[0] == 0)
                stream0 = {call.Object, call.Args[1]};
            if (call.Method == "DrawIndexedPrimitive") {
                // A draw from a buffer that belongs to none of the given objects is listed as "?"
                // instead of being dropped, so an unexpected draw changes both the list and its
                // length.
                const auto found = names.find(stream0);
                drawn.push_back(found == names.end() ? "?" : found->second);
            }
        }
        return drawn;
    }
    std::vector<RecordedCall> Calls(const std::string& method)
    {
        // The calls are copied, so a result stays usable after the log is cleared for the next
        // step.
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : Recorder().GetCalls())
            if (call.Method == method)
                found.push_back(call);
        return found;
    }
    // One frame of the scene, the call log cleared first.
    void Frame()
    {
        Recorder().ClearCalls();
        m_pScene->Update();
    }
    // A box mesh in another vertex format, so in another pooled vertex buffer.
    static ScenePack::Mesh OtherFormatBox()
    {
        // Position and normal without texture coordinates, whereas the usual box also carries a
        // two-component coordinate set. The differing format is what forces a second buffer group
        // in the queue.
        return PackMesh(D3DFVF_XYZ | D3DFVF_NORMAL, BoxCorners(10.0f), kBoxIndices);
    }
};

// Objects are added in an order that contradicts the expected one (Far before Near, GlassNear
// before GlassFar, the order 2 sky before the order 0 stars), so a queue that just kept insertion
// order would fail.
TEST_F(SceneDrawTest, TheQueueDrawsFarObjectsThenBufferGroupsNearToFarThenTransparentFarToNear)
{
    GeomObject* pFar = AddGeom("Far", {0, 200, 0});
    GeomObject* pNear = AddGeom("Near", {0, 100, 0});
    GeomObject* pOther = AddGeom("Other", {0, 50, 0}, {OtherFormatBox()});
    GeomObject* pGlassNear = AddGeom("GlassNear", {0, 100, 0}, {PackBox(10)}, true);
    GeomObject* pGlassFar = AddGeom("GlassFar", {0, 200, 0}, {PackBox(10)}, true);
    // Two meshes of one object at one distance keep their mesh order.
    GeomObject* pPair = AddGeom("Pair", {0, 300, 0}, {PackBox(10), PackBox(5)});
    // Far objects are the application's: a sky with order 2 and one with order 0.
    GeomObject sky(PackGeom("Sky", {PackBox(20)}), m_pScene.get());
    GeomObject stars(PackGeom("Stars", {PackBox(30)}), m_pScene.get());
    sky.SetLocalMatrix(Translated(0, 100, 0));
    stars.SetLocalMatrix(Translated(0, 100, 0));
    sky.UpdateHierarchy();
    stars.UpdateHierarchy();
    // These live on the stack while the queue is given their addresses, so both must be taken out
    // of the queue before the test returns.
    FarObject farSky(&sky), farStars(&stars);
    farSky.SetOrder(2);
    m_pScene->GetRenderQueue().AddObject(&farSky);
    m_pScene->GetRenderQueue().AddObject(&farStars);

    Frame();
    const std::vector<std::string> drawn =
        DrawnMeshes({pFar, pNear, pOther, pGlassNear, pGlassFar, pPair, &sky, &stars});
    // Two far objects, five opaque meshes (Far, Near, Other and the two of Pair) and two glass
    // boxes make nine. The check is fatal because the fixed indices below would otherwise run past
    // the end.
    ASSERT_EQ(drawn.size(), 9u);
    EXPECT_EQ(drawn[0], "Stars/0");
    EXPECT_EQ(drawn[1], "Sky/0");
    EXPECT_EQ(drawn[7], "GlassFar/0");
    EXPECT_EQ(drawn[8], "GlassNear/0");
    // Within the shared buffer near to far, the pair in mesh order; Other in its own group.
    std::vector<std::string> shared;
    // Indices 2 to 6 hold the five opaque draws. Other is skipped because the order of the two
    // buffer groups is left open; what remains must be in distance order.
    for (size_t i = 2; i < 7; ++i)
        if (drawn[i] != "Other/0")
            shared.push_back(drawn[i]);
    EXPECT_EQ(shared, (std::vector<std::string>{"Near/0", "Far/0", "Pair/0", "Pair/1"}));
    const auto other = std::find(drawn.begin(), drawn.end(), "Other/0");
    // Other comes before the four shared-buffer draws (index 2) or after them (index 6). Any index
    // between would mean the shared group was split and its buffer bound twice.
    EXPECT_TRUE(other == drawn.begin() + 2 || other == drawn.begin() + 6)
        << "a buffer group is drawn together";

    // The far objects drew with the depth test off and the far plane out of the way.
    bool bFarProjection = false;
    for (const RecordedCall& call : Calls("SetTransform"))
        if (call.Args[0] == D3DTS_PROJECTION) {
            const auto projection = call.DataAs<D3DMATRIX>();
            // With _33 at zero, clip-space z no longer depends on the vertex's depth and equals
            // _43, a float just below 1. The bits are compared because a rounded value could hide
            // a change in the last places. One matching upload is enough, since other projections
            // are set in the same frame.
            bFarProjection = bFarProjection || (projection._33 == 0.0f &&
                                                std::bit_cast<DWORD>(projection._43) == 0x3f7fffef);
        }
    EXPECT_TRUE(bFarProjection);

    // Removing an object keeps the others in their order.
    std::vector<RenderQueueObjectPart*> before = m_pScene->GetRenderQueue().GetParts();
    m_pScene->RemoveObject(pNear);
    // Near has one mesh and so one part to strike from the expected list. The part is read through
    // the object after its removal from the scene, which is why the delete comes last.
    std::erase(before, pNear->GetPart(0));
    EXPECT_EQ(m_pScene->GetRenderQueue().GetParts(), before);
    delete pNear;
    m_pScene->GetRenderQueue().RemoveObject(&farSky);
    m_pScene->GetRenderQueue().RemoveObject(&farStars);
}

// The backdrop trades the far objects' usual first place for one between opaque and transparent
// meshes: the land's depth then hides the covered sky, and the glass still finds the sky behind it
// to blend with. The test replays the log up to the sky's draw to learn what was in force at that
// moment.
TEST_F(SceneDrawTest, AnOpaqueBackdropDrawsAfterTheOpaqueMeshesUnblendedBehindWhatTheyCover)
{
    GeomObject* pLand = AddGeom("Land", {0, 100, 0});
    GeomObject* pGlass = AddGeom("Glass", {0, 50, 0}, {PackBox(10)}, true);
    GeomObject sky(PackGeom("Sky", {PackBox(20)}), m_pScene.get());
    sky.SetLocalMatrix(Translated(0, 100, 0));
    sky.UpdateHierarchy();
    FarObject farSky(&sky);
    farSky.SetOpaqueBackdrop(true);
    m_pScene->GetRenderQueue().AddObject(&farSky);
    // States a backdrop must change itself, whatever came before it.
    m_pManager->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pManager->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);

    Frame();
    EXPECT_EQ(DrawnMeshes({pLand, pGlass, &sky}),
              (std::vector<std::string>{"Land/0", "Sky/0", "Glass/0"}));
    // The states and projection in force at the sky's draw: the last of each set before it.
    Mesh* pSkyMesh = sky.GetMesh(0);
    // Identifies the sky's draw in the log by buffer and offset, because its box shares the pooled
    // buffer with Land and Glass.
    const std::pair<const void*, DWORD> skyStream{pSkyMesh->GetVertexBuffer(),
                                                  pSkyMesh->GetManagedVertexBuffer()->GetOffset()};
    std::pair<const void*, DWORD> stream0{};
    // Later values overwrite earlier ones, leaving what the device held at the draw. A state that
    // was not sent reads as 0, so the depth test and its LESSEQUAL function pass only if they were
    // really sent after the contrary values set above.
    std::map<DWORD, DWORD> states;
    D3DMATRIX projection{};
    for (const RecordedCall& call : Recorder().GetCalls()) {
        if (call.Method == "SetStreamSource" && call.Args[0] == 0)
            stream0 = {call.Object, call.Args[1]};
        if (call.Method == "SetRenderState")
            states[call.Args[0]] = call.Args[1];
        if (call.Method == "SetTransform" && call.Args[0] == D3DTS_PROJECTION)
            projection = call.DataAs<D3DMATRIX>();
        // Stops at the sky's draw; reading on would mix in the states and projection set back
        // afterwards.
        if (call.Method == "DrawIndexedPrimitive" && stream0 == skyStream)
            break;
    }
    EXPECT_EQ(states[D3DRS_ALPHABLENDENABLE], static_cast<DWORD>(FALSE));
    EXPECT_EQ(states[D3DRS_ZENABLE], static_cast<DWORD>(TRUE));
    EXPECT_EQ(states[D3DRS_ZFUNC], static_cast<DWORD>(D3DCMP_LESSEQUAL));
    // Every vertex lands at the far depth after the division by w, not before it.
    EXPECT_EQ(std::bit_cast<DWORD>(projection._33 / projection._34), 0x3f7fffefu);
    // With _43 at zero, z is depth * _33 and w is depth * _34, so the depth cancels and the
    // quotient is the same for near and far vertices. Under LESSEQUAL that value, just below 1,
    // loses to whatever nearer depth the land has written.
    EXPECT_EQ(projection._43, 0.0f);
    // The frame's states come back after it.
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_ALWAYS));
    m_pScene->GetRenderQueue().RemoveObject(&farSky);
}

// A NaN key would compare false against everything and break the ordering a sort relies on, so the
// distance falls back to 0. The second part's key is 0.0001 larger, which keeps the two meshes of
// one object in mesh order even when their distance is equal.
TEST_F(SceneDrawTest, ANaNPositionSortsAtDistanceZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GeomObject* pLost = AddGeom("Lost", {nan, 0, 0}, {PackBox(10), PackBox(5)});
    ApplyCamera();
    pLost->GetPart(0)->ComputeSortKey();
    pLost->GetPart(1)->ComputeSortKey();
    EXPECT_EQ(pLost->GetPart(0)->GetDistanceKey(), 0.0f);
    EXPECT_EQ(pLost->GetPart(1)->GetDistanceKey(), 0.0001f);
}

// ---- Geometry objects ----

size_t DebugLineCount()
{
    // The debug lines are stored as a plain list with two vertices per line, so one box of 12
    // edges is 24 vertices and counts as 12.
    return CDebugInfo::GetInstance()->GetLines().GetVertices().size() / 2;
}

TEST_F(SceneDrawTest, AHiddenObjectDrawsOnlyItsBoxAndWithoutFlagsNothing)
{
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    ApplyCamera();
    pBox->SetVisible(false);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_TRUE(Recorder().GetCalls().empty());

    CDebugInfo::GetInstance()->Clear();
    // With this flag a hidden object still adds the twelve edges of its box to the debug lines,
    // though its mesh is not drawn.
    pBox->SetDebugFlags(0x02);
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_EQ(DebugLineCount(), 12u);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());

    // Culled by the octree while cullable: the same.
    pBox->SetVisible(true);
    pBox->ClearDebugFlags(0x02);
    // The culled mark takes effect only while the object is cullable. Further down the mark stays
    // set and cullability alone is withdrawn, and the mesh draws again.
    pBox->SetOctreeCulled(true);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_TRUE(Recorder().GetCalls().empty());
    pBox->SetOctreeCullable(false);
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);
    // The debug line store is a shared instance, so lines left here would be counted by a later
    // test.
    CDebugInfo::GetInstance()->Clear();
}

TEST_F(SceneDrawTest, ExcludedLightsGoOffForTheObjectOnlyWithinTheEightDeviceLights)
{
    std::vector<Light*> lights;
    for (int i = 0; i < 3; ++i) {
        lights.push_back(new Light(PackLight("Lamp" + std::to_string(i), ScenePack::Light::POINT)));
        m_pScene->AddObject(lights.back());
    }
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    // Switches off the other reason for toggling lights, so the LightEnable calls in the log can
    // come only from the exclusion list.
    pBox->SetLightRangeCulling(false);
    ApplyCamera();
    m_pScene->GetLightList()->Apply();
    // Lamp2 claims slot 9, which no device light has.
    lights[2]->SetIndex(9);
    pBox->AddExcludedLight(lights[1]);
    pBox->AddExcludedLight(lights[2]);
    // Lamp1 must be on beforehand; excluding a light that is already off would give nothing to
    // switch and nothing to restore.
    ASSERT_TRUE(m_pManager->IsLightEnabled(1));

    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    std::vector<std::pair<DWORD, DWORD>> switches;
    for (const RecordedCall& call : Calls("LightEnable"))
        switches.push_back({call.Args[0], call.Args[1]});
    // Lamp1 goes off before the draw and on after it. Lamp2 is excluded as well, but its slot 9
    // lies outside the device slots 0 to 7, so no call may name it.
    EXPECT_EQ(switches, (std::vector<std::pair<DWORD, DWORD>>{{1, FALSE}, {1, TRUE}}));
    EXPECT_TRUE(m_pManager->IsLightEnabled(1));
    // Takes the light list away from the manager before the scene that owns it is torn down.
    m_pManager->SetActiveLights(nullptr);
}

TEST_F(SceneDrawTest, RangeCullingRunsOnlyWhenNoMaterialIsOutsideOmniPass)
{
    // A lamp at the origin with range 50 does not reach a box at y = 100.
    auto* pLamp = new Light(PackLight("Lamp", ScenePack::Light::POINT));
    m_pScene->AddObject(pLamp);
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    ApplyCamera();
    m_pScene->GetLightList()->Apply();
    m_pManager->SetActiveLights(m_pScene->GetLightList());
    ASSERT_TRUE(m_pManager->IsLightEnabled(0));

    // The scene's default material draws no OmniPass technique: no culling.
    Recorder().ClearCalls();
    // The lamp is out of reach here too, so an empty list shows that the material alone suppressed
    // the range test.
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_TRUE(Calls("LightEnable").empty());

    // Without materials the lamp goes off for the box and on again.
    pBox->GetMesh(0)->SetMaterial(nullptr);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    // One call to switch the lamp off and one to switch it back on, leaving it enabled for the
    // next object.
    EXPECT_EQ(Calls("LightEnable").size(), 2u);
    EXPECT_TRUE(m_pManager->IsLightEnabled(0));
    m_pManager->SetActiveLights(nullptr);
}

// Three kinds of override are set on one object, a blend factor, a fog switch and a raw render
// state, and the log must show them in that order. Afterwards the manager must hold the former
// values again.
TEST_F(SceneDrawTest, OverridesApplyInOrderOnTheirOwnSaveLevel)
{
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    ApplyCamera();
    pBox->GetRenderStates().SetSrcBlend(D3DBLEND_SRCALPHA);
    pBox->GetRenderStates().SetRenderStateOverride(D3DRS_CULLMODE, D3DCULL_CW);
    pBox->GetRenderStates().DisableFog();
    // Fog has to be on first, so that the object's override is a real change that reaches the log
    // and its return to TRUE can be observed.
    m_pManager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    const DWORD cullBefore = m_pManager->GetRenderState(D3DRS_CULLMODE);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    std::vector<DWORD> states;
    for (const RecordedCall& call : Calls("SetRenderState"))
        states.push_back(call.Args[0]);
    // Index of the first call that set the state. A state that was not sent gets the index past
    // the end, so a missing source blend call fails the comparison below.
    const auto position = [&](DWORD state) {
        return std::find(states.begin(), states.end(), state) - states.begin();
    };
    EXPECT_LT(position(D3DRS_SRCBLEND), position(D3DRS_FOGENABLE));
    EXPECT_LT(position(D3DRS_FOGENABLE), position(D3DRS_CULLMODE));
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_CULLMODE), cullBefore);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_FOGENABLE), DWORD(TRUE));
    // Back at zero: each save level opened during the draw was closed again. A leftover level
    // would make later restores return to the wrong values.
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
}

// The object last drawn stays recorded after its draw returns, and its name is read through that
// record. Destroying the object must therefore clear it, or the name lookup would follow a
// dangling pointer.
TEST_F(SceneDrawTest, TheObjectBeingDrawnIsForgottenWhenDestroyed)
{
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    ApplyCamera();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_EQ(GeomObject::GetCurrentlyDrawn(), pBox);
    EXPECT_STREQ(GetCurrentDrawnObjectName(), "Box");
    m_pScene->RemoveObject(pBox);
    delete pBox;
    EXPECT_EQ(GeomObject::GetCurrentlyDrawn(), nullptr);
    EXPECT_EQ(GetCurrentDrawnObjectName(), nullptr);
}

// ---- Meshes ----

TEST_F(SceneDrawTest, AMeshWithoutMaterialDrawsOnceWithTheExtraStreamsCleared)
{
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    Mesh& mesh = *pBox->GetMesh(0);
    mesh.SetUseMaterial(false);
    ApplyCamera();
    Mesh::ResetDrawCallCount();
    Mesh::ResetDrawnTriangleCount();
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    std::vector<std::pair<DWORD, const void*>> streams;
    for (const RecordedCall& call : Calls("SetStreamSource"))
        streams.push_back({call.Args[0], call.Object});
    // Stream 1 is unbound twice before the vertices are bound to stream 0, so no buffer from an
    // earlier mesh can feed this draw.
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0], (std::pair<DWORD, const void*>{1, nullptr}));
    EXPECT_EQ(streams[1], (std::pair<DWORD, const void*>{1, nullptr}));
    EXPECT_EQ(streams[2].first, 0u);
    const auto draws = Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // The arguments are primitive type, base vertex, lowest vertex, vertex count, start index and
    // triangle count. A box has 8 vertices and 12 triangles. The base vertex is 0 because the
    // mesh's place in the pooled buffer is given as the stream offset; its place in the pooled
    // index buffer comes through the start index.
    EXPECT_EQ(draws[0].Args,
              (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 0, 8,
                                  mesh.GetManagedIndexBuffer()->GetStartIndex(), 12}));
    EXPECT_FALSE(mesh.GetTangentBuffer());
    EXPECT_EQ(Mesh::GetDrawCallCount(), 1u);
    EXPECT_EQ(Mesh::GetDrawnTriangleCount(), 12u);
}

// Hardware skinning: forty bones found by name, each bone's offset from the bind poses of first
// keys, three transposed rows per bone cut to the shader array's capacity, the bone-info stream
// beside the vertices, and nothing bound while the material offers no "BoneMatrices".
TEST_F(SceneDrawTest, HardwareSkinningUploadsThreeRowsPerBoneAndItsBoneInfoStream)
{
    std::vector<std::pair<std::string, int>> bones;
    for (int i = 0; i < 40; ++i) {
        auto* pBone = new Object("Bone" + std::to_string(i));
        // Bone i stands at x = i, so each bone's matrix can be recognised by its translation.
        pBone->SetLocalMatrix(Translated(static_cast<float>(i), 0.0f, 0.0f));
        // Bone 5 was bound two units up: its matrix moves the vertices two units down first.
        if (i == 5)
            pBone->AddKeyFrame(0, Translated(0.0f, 2.0f, 0.0f));
        m_pScene->AddObject(pBone);
        bones.push_back({pBone->GetName(), i});
    }
    // Index 255 marks an unused influence. In the bone-info stream such an index becomes 0 and its
    // weight is cleared too: the second vertex's weights 1, 0.5, 0.5 with indices 5, 255, 255 turn
    // into 1, 0, 0 with 5, 0, 0. Otherwise the unused slots would pull the vertex towards bone 0.
    const std::vector<SkinVertex> vertices = {{{0, 0, 0}, {0.25f, 0.75f, 0.0f}, {3, 39, 255, 255}},
                                              {{1, 0, 0}, {1.0f, 0.5f, 0.5f}, {5, 255, 255, 255}},
                                              {{0, 1, 0}, {0.5f, 0.25f, 0.25f}, {7, 8, 9, 255}}};
    GeomObject* pSkin = AddGeom("Skin", {0, 100, 0}, {SkinnedMesh(vertices, bones)});
    Mesh& mesh = *pSkin->GetMesh(0);
    ApplyCamera();
    EXPECT_FALSE(mesh.GetBoneInfoBuffer());
    mesh.SetHardwareSkinning(true);
    ASSERT_TRUE(mesh.GetBoneInfoBuffer());
    EXPECT_FALSE(mesh.GetVisibilityTest());

    // Twelve bytes of weights and four of indices, 16 per vertex. The copy offset below and the
    // stride checked on the bound stream are the same 16.
    struct Info {
        float Weights[3];
        uint8_t Indices[4];
    };
    const Info expected[] = {{{0.25f, 0.75f, 0.0f}, {3, 39, 0, 0}},
                             {{1.0f, 0.0f, 0.0f}, {5, 0, 0, 0}},
                             {{0.5f, 0.25f, 0.25f}, {7, 8, 9, 0}}};
    ASSERT_EQ(mesh.GetBoneInfoBuffer()->GetSize(), sizeof(expected));
    const BYTE* pInfo = mesh.GetBoneInfoBuffer()->GetData(false);
    for (size_t v = 0; v < std::size(expected); ++v) {
        SCOPED_TRACE(v);
        Info info;
        std::memcpy(&info, pInfo + 16 * v, 16);
        EXPECT_EQ(std::vector<float>(info.Weights, info.Weights + 3),
                  std::vector<float>(expected[v].Weights, expected[v].Weights + 3));
        EXPECT_EQ(std::memcmp(info.Indices, expected[v].Indices, 4), 0);
    }

    // Forty bones need 120 rows. Capacities 200 and 120 take them all without a log line, while 90
    // takes the first 90 rows, which are bones 0 to 29, and logs the shortfall.
    const struct {
        unsigned Capacity;
        unsigned Uploaded;
        bool Logged;
    } capacities[] = {{200, 120, false}, {120, 120, false}, {90, 90, true}};
    for (const auto& c : capacities) {
        SCOPED_TRACE(c.Capacity);
        EffectVariable variable("BoneMatrices", "Skinned");
        variable.SetArrayCapacity(c.Capacity);
        CLogMark mark;
        Recorder().ClearCalls();
        EXPECT_EQ(mesh.UploadBoneRows(m_pDevice.Get(), 2, variable), 3u);
        EXPECT_EQ(variable.GetVectorArrayCount(), c.Uploaded);
        EXPECT_EQ(mark.Contains("too big (120 > 90)"), c.Logged);
        const auto streams = Calls("SetStreamSource");
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].Args[0], 2u);
        EXPECT_EQ(streams[0].Args[2], 16u);
        EXPECT_EQ(streams[0].Object, mesh.GetBoneInfoBuffer()->GetBuffer());
    }
    // The mesh keeps all 120 rows although the last upload was cut to 90: the cut applies to the
    // shader variable, not to the mesh's own data.
    ASSERT_EQ(mesh.GetBoneRows().size(), 120u);
    // Flattens one bone's three rows into twelve numbers. The matrices are transposed for the
    // shader, so the translation sits in the last number of each row, at positions 3, 7 and 11.
    const auto rows = [&](size_t bone) {
        std::vector<float> values;
        for (size_t r = 3 * bone; r < 3 * bone + 3; ++r)
            values.insert(values.end(), {mesh.GetBoneRows()[r].x, mesh.GetBoneRows()[r].y,
                                         mesh.GetBoneRows()[r].z, mesh.GetBoneRows()[r].w});
        return values;
    };
    EXPECT_EQ(rows(0), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(rows(39), (std::vector<float>{1, 0, 0, 39, 0, 1, 0, 0, 0, 0, 1, 0}));
    // The inverse of the bind pose moves by -2 in y, then the bone's own matrix moves by 5 in x,
    // giving translation (5, -2, 0). Bones without a key frame count as bound at the origin, so
    // bone 39 shows just its x of 39.
    EXPECT_EQ(rows(5), (std::vector<float>{1, 0, 0, 5, 0, 1, 0, -2, 0, 0, 1, 0}));

    // The scene's default material has no technique to hold the bone matrices.
    Recorder().ClearCalls();
    pSkin->RenderMesh(m_pDevice.Get(), 0);
    std::vector<DWORD> boundStreams;
    for (const RecordedCall& call : Calls("SetStreamSource"))
        boundStreams.push_back(call.Args[0]);
    // Stream 1 is unbound and stream 0 bound; no further binding appears, so the bone-info buffer
    // stayed out although the mesh has one.
    EXPECT_EQ(boundStreams, (std::vector<DWORD>{1, 0}));
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);

    // A box of twelve lines about each bone's origin.
    CDebugInfo::GetInstance()->Clear();
    mesh.DrawBoneBoxes();
    ASSERT_EQ(DebugLineCount(), 12u * 40u);
    const auto& lines = CDebugInfo::GetInstance()->GetLines().GetVertices();
    // Each box takes 24 vertices, so the step of 24 reads the first vertex of each bone's box.
    for (size_t bone = 0; bone < 40; ++bone)
        EXPECT_EQ(lines[24 * bone].X, static_cast<float>(bone));
    CDebugInfo::GetInstance()->Clear();
}

TEST_F(SceneDrawTest, TrianglesSortByTheMeanDistanceOfTheirCorners)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Triangles 20, 5 and 50 units from the origin, and one with a NaN corner (distance 0).
    std::vector<std::array<float, 3>> positions;
    // Each y adds three corners, so the triangles begin at vertices 0, 3, 6 and 9, and the first
    // corner identifies a triangle after sorting. For y = 20 the corner distances are 20, 20.025
    // and 20.025, a mean of about 20.02.
    for (float y : {20.0f, 5.0f, 50.0f, 30.0f})
        positions.insert(positions.end(), {{0, y, 0}, {1, y, 0}, {0, y, 1}});
    positions[9] = {nan, 30.0f, 0.0f};
    GeomObject* pObject =
        AddGeom("Layers", {0, 0, 0},
                {PackMesh(kStaticFormat, positions, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})});
    Mesh& mesh = *pObject->GetMesh(0);
    const struct {
        bool FarFirst;
        std::vector<uint16_t> FirstCorners;
    } cases[] = {{true, {6, 0, 3, 9}}, {false, {9, 3, 0, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FarFirst);
        mesh.SortTriangles({0, 0, 0}, IdentityMatrix(), c.FarFirst);
        const auto* pDrawn =
            reinterpret_cast<const uint16_t*>(mesh.GetManagedIndexBuffer()->GetData(false));
        std::vector<uint16_t> drawn;
        std::vector<uint16_t> picked;
        for (UINT t = 0; t < 4; ++t) {
            drawn.push_back(pDrawn[3 * t]);
            // The mesh's own index access must agree with the buffer the device draws from, or
            // code that reads triangles through the mesh would see a different order than the
            // picture.
            picked.push_back(mesh.GetIndex(3 * t));
            // Triangles move as whole units: the last corner is still two after the first, so the
            // corners were neither mixed between triangles nor turned round.
            EXPECT_EQ(pDrawn[3 * t + 2], pDrawn[3 * t] + 2);
        }
        EXPECT_EQ(drawn, c.FirstCorners);
        EXPECT_EQ(picked, c.FirstCorners);
    }
}

TEST_F(SceneDrawTest, ATwoSidedMaterialDrawsWithoutCullingAndTheMeshOverrideWins)
{
    GeomObject* pBox = AddGeom("Box", {0, 100, 0});
    ApplyCamera();
    const auto cullModes = [&] {
        std::vector<DWORD> modes;
        for (const RecordedCall& call : Calls("SetRenderState"))
            if (call.Args[0] == D3DRS_CULLMODE)
                modes.push_back(call.Args[1]);
        return modes;
    };
    // The scene's default material is two-sided.
    m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    // The material switches culling off for the draw, and the second value is the earlier CCW
    // coming back.
    EXPECT_EQ(cullModes(), (std::vector<DWORD>{D3DCULL_NONE, D3DCULL_CCW}));

    pBox->GetMesh(0)->SetCullModeOverride(D3DCULL_CW);
    Recorder().ClearCalls();
    pBox->RenderMesh(m_pDevice.Get(), 0);
    // The override is sent after the material's NONE and before the draw ends, so it is the one in
    // force; the restore then goes straight to CCW.
    EXPECT_EQ(cullModes(), (std::vector<DWORD>{D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}));
}

TEST_F(SceneDrawTest, ABoxWithOneCornerOnAPlaneIsOutside)
{
    GeomObject* pBox = AddGeom("Box", {0.5f, 0.5f, 0.5f}, {PackBox(0.5f)});
    m_pScene->GetRoot()->UpdateHierarchy();
    D3DXPLANE planes[6];
    for (D3DXPLANE& plane : planes)
        plane = {0, 0, 0, 1};
    // x + y + z <= 0 touches the box at its corner (0, 0, 0) only.
    planes[4] = {-1, -1, -1, 0};
    // The box spans 0 to 1 on each axis, and -(x + y + z) is largest at the corner (0, 0, 0),
    // where it is exactly 0. Being inside takes a value above 0. Shifting the plane by 0.01 makes
    // that corner 0.01, and the box counts as in view.
    EXPECT_FALSE(pBox->GetMesh(0)->IsBoxInFrustum(planes));
    planes[4] = {-1, -1, -1, 0.01f};
    EXPECT_TRUE(pBox->GetMesh(0)->IsBoxInFrustum(planes));

    // Out of view (behind the camera), nothing is drawn, not even the overlay.
    GeomObject* pBehind = AddGeom("Behind", {0, -500, 0});
    pBehind->SetDebugFlags(0x02);
    ApplyCamera();
    CDebugInfo::GetInstance()->Clear();
    Recorder().ClearCalls();
    pBehind->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(DebugLineCount(), 0u);
}

TEST_F(SceneDrawTest, RenderDumpsStayInTheStateFolder)
{
    CTempFolder folder;
    // Redirects the state folder into the temporary one for this test's scope, so the dumps do not
    // land in the user's own folder.
    CScopedEnv state("XDG_STATE_HOME", folder.Path().string());
    // Used unchanged as a folder name, the leading "../" would place the dump one level above the
    // state folder.
    GeomObject* pBox = AddGeom("../Evil", {0, 100, 0});
    ApplyCamera();
    pBox->GetMesh(0)->SetDumpRenderInfo(true);
    CLogMark mark;
    pBox->RenderMesh(m_pDevice.Get(), 0);
    EXPECT_TRUE(mark.Contains("Out render information 0 mesh of ../Evil object"));
    std::vector<std::filesystem::path> infos;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if (entry.path().filename() == "MeshInfo.txt")
            infos.push_back(entry.path());
    ASSERT_EQ(infos.size(), 1u);
    const std::string dump = infos[0].parent_path().filename().string();
    EXPECT_EQ(dump.find('/'), std::string::npos);
    EXPECT_NE(dump.find("Evil_Mesh00_Pass00"), std::string::npos);
    // The search above covers the whole temporary folder and would also find a dump one level too
    // high. Comparing the parent with the product's state folder is what proves the object name
    // did not lead out of it.
    EXPECT_EQ(infos[0].parent_path().parent_path(), Platform::GetProductStateFolder());
}

// ---- The frame ----

TEST_F(SceneDrawTest, TheFrameCullsByOctreeAndOccludersAndDrawsEvenWithoutACamera)
{
    GeomObject* pAhead = AddGeom("Ahead", {0, 100, 0});
    GeomObject* pHidden = AddGeom("Hidden", {0, 300, 0});
    GeomObject* pAside = AddGeom("Aside", {2000, 100, 0});
    GeomObject* pWall =
        AddGeom("WallOccluder", {0, 200, 0},
                {PackMesh(kStaticFormat, {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}},
                          {0, 1, 2, 0, 2, 3})});
    // Stands the quad upright across the view: its local y becomes world z and it moves to y =
    // 200, so it spans 50 units each way in x and z between Ahead at 100 and Hidden at 300.
    pWall->SetLocalMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 200, 0, 1));
    m_pScene->GetRoot()->UpdateHierarchy();
    // The rebuild follows the hierarchy update because the octree must sort the objects by their
    // final world positions.
    m_pScene->GetOctreeManager().RebuildAll();
    // The aside box is out of view; with mesh tests off only the octree keeps it from drawing.
    m_pScene->GetOctreeManager().SetMeshCulling(false);
    // Switched on for this mesh alone, as the wall can hide it only through the mesh's own
    // visibility test. Ahead and Aside remain without one.
    pHidden->GetMesh(0)->SetVisibilityTest(true);

    Frame();
    // Hidden is lost to the wall, Aside to the octree, and the wall itself serves as an occluder
    // without being drawn.
    EXPECT_EQ(DrawnMeshes({pAhead, pHidden, pAside, pWall}), std::vector<std::string>{"Ahead/0"});
    EXPECT_TRUE(pAside->IsOctreeCulled());
    EXPECT_EQ(GetNoiseModifierCamera(), m_pCamera);

    // Without a camera the frame still updates, culls against the last frustum and draws.
    m_pScene->SetCamera(nullptr);
    Frame();
    EXPECT_EQ(DrawnMeshes({pAhead, pHidden, pAside, pWall}), std::vector<std::string>{"Ahead/0"});
    EXPECT_EQ(GetNoiseModifierCamera(), m_pCamera);  // the last camera stays

    // Preparing without drawing makes no draw call.
    m_pScene->SetCamera(m_pCamera);
    Recorder().ClearCalls();
    m_pScene->UpdateWithoutDrawing();
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(m_pScene->GetOccluderManager().GetActiveOccluders().size(), 1u);
    // Preparing publishes even the absence of a camera.
    m_pScene->SetCamera(nullptr);
    m_pScene->UpdateWithoutDrawing();
    // Here the two paths differ: a drawn frame without a camera leaves the last one published,
    // while preparing replaces it with null.
    EXPECT_EQ(GetNoiseModifierCamera(), nullptr);
}

// ---- Tuning ----

TEST_F(SceneDrawTest, LightsAreTunedUnderTheirNamesUntilTheSceneGoes)
{
    auto* pLamp = new Light(PackLight("Lamp.Left 2", ScenePack::Light::POINT));
    m_pScene->AddObject(pLamp);
    TuningControl tuning;
    m_pScene->BindTuning(&tuning, "Scene.");
    // The dot and the space in the light's name become underscores; a dot kept as it is would read
    // as a further level of the key.
    const std::string base = "Scene.Lamp_Left_2.";
    EXPECT_EQ(*tuning.GetValuePtrNoDefault(base + "Range"), 50.0f);
    EXPECT_EQ(*tuning.GetValuePtrNoDefault(base + "AttenuationLinear"), 0.5f);
    EXPECT_EQ(*tuning.GetValuePtrNoDefault(base + "Color.r"), 1.0f);
    // Stores the value first and then notifies under the same full key, so a handler that reads
    // the control back finds the new number.
    const auto change = [&](const std::string& key, float value) {
        tuning.GetValue(base + key, 0.0f)->Set(value);
        tuning.NotifyValueChanged(base + key, value);
    };
    struct Case {
        float Value;
        bool Enabled;
    };
    // The switch is a float, turned on somewhere between 0.3 and 0.6. NaN counts as off, and it
    // follows an enabled case so that it has to change something.
    for (const Case& c : {Case{0.3f, false}, Case{0.6f, true},
                          Case{std::numeric_limits<float>::quiet_NaN(), false}}) {
        change("Enable", c.Value);
        EXPECT_EQ(pLamp->IsEnabled(), c.Enabled) << c.Value;
    }
    change("Range", 80.0f);
    EXPECT_EQ(pLamp->GetRangeValue(), 80.0f);
    // Tuning the range changes the light's own range value, while the range in the device light
    // structure stays at the loaded 50.
    EXPECT_EQ(pLamp->GetLight().Range, 50.0f);
    change("Color.g", 0.25f);
    EXPECT_EQ(pLamp->GetLight().Diffuse.g, 0.25f);
    EXPECT_EQ(pLamp->GetLight().Specular.g, 0.25f);
    change("AttenuationQuadratic", std::numeric_limits<float>::infinity());
    EXPECT_EQ(pLamp->GetLight().Attenuation2, std::numeric_limits<float>::infinity());
    // The "Bump_" prefix selects another group and the trailing "_02" is dropped, so numbered
    // variants of one material map to a single key.
    EXPECT_EQ(tuning.RewriteKey("Scene.Materials.Bump_Ice_02.Factor"), "BumpMaterials.Ice.Factor");

    // A destroyed scene leaves no handler behind that points at its lights.
    TearDownScene();
    // The lamp is gone by now, so just the control is touched. Both the single change and the call
    // of all handlers would run into freed memory if a binding had survived.
    change("Range", 10.0f);
    tuning.InvokeAllChangeHandlers();
}

// ---- Object information display ----

// A geometry object the display hits at a fixed distance wherever it clicks (0: a miss).
class CPickable : public GeomObject {
public:
    CPickable(const std::string& name, float distance) : GeomObject(name), m_Distance(distance) {}
    bool IntersectScreenPoint(float, float, float* pDistance) const override
    {
        *pDistance = m_Distance;
        return m_Distance != 0.0f;
    }
    // Changed between clicks to turn a hit into a miss without moving anything.
    float m_Distance;
};

// Implements the information interface without being a geometry object. It reports a hit at
// distance 1 wherever the click lands, so the display finds it but cannot select it.
class CPlainProvider : public CObjectInformation {
public:
    const std::string& GetName() const override { return m_Name; }
    UINT GetVertexCount() const override { return 0; }
    UINT GetFaceCount() const override { return 0; }
    const float* GetPosition() override { return m_Position; }
    bool IntersectScreenPoint(float, float, float* pDistance) const override
    {
        *pDistance = 1.0f;
        return true;
    }
    bool IsVisible() override { return true; }

private:
    std::string m_Name = "plain";
    float m_Position[3] = {};
};

TEST(ObjectInformationTest, ClicksCycleFromNearToFarAndASingleObjectToggles)
{
    ObjectInfoDisplay& display = GetObjectInfoDisplay();
    // The display is shared by the whole program, so a selection left by an earlier test is
    // dropped first.
    display.SetSelected(nullptr);
    CPickable far("Far", 30.0f), near("Near", 10.0f), middle("Middle", 20.0f);
    const auto clickAt = [&](int x, int y) {
        display.HandleInput(ObjectInfoDisplay::kClick, x, y);
        return display.GetSelected() ? display.GetSelected()->GetName() : std::string("none");
    };
    std::vector<std::string> picks;
    for (int i = 0; i < 4; ++i)
        picks.push_back(clickAt(5, 5));
    // The hits are ordered by distance, 10, 20, 30, not by creation, and the fourth click at the
    // same spot wraps round to the nearest.
    EXPECT_EQ(picks, (std::vector<std::string>{"Near", "Middle", "Far", "Near"}));
    EXPECT_EQ(near.GetDebugFlags(), ObjectInfoDisplay::kSelectedFlags);
    EXPECT_EQ(far.GetDebugFlags(), 0u);

    // A new spot starts with the nearest again, even after the cycle moved on.
    clickAt(5, 5);
    // The click before this one had moved on to Middle; one pixel of difference is enough to start
    // over at Near instead of continuing with Far.
    EXPECT_EQ(clickAt(6, 5), "Near");

    // Over a single object: select, deselect, select.
    near.m_Distance = middle.m_Distance = 0.0f;
    picks.clear();
    for (int i = 0; i < 3; ++i)
        picks.push_back(clickAt(40, 40));
    EXPECT_EQ(picks, (std::vector<std::string>{"Far", "none", "Far"}));

    // Nothing hit: the selection stays; a new spot still resets the cycle.
    far.m_Distance = 0.0f;
    EXPECT_EQ(clickAt(80, 80), "Far");
    EXPECT_EQ(display.GetPickIndex(), -1);

    // Visibility toggles down the geometry children and back.
    CPickable child("Child", 0.0f);
    far.AddChild(&child);
    display.HandleInput(ObjectInfoDisplay::kToggleVisible, 0, 0);
    EXPECT_FALSE(far.IsVisible());
    EXPECT_FALSE(child.IsVisible());
    display.HandleInput(ObjectInfoDisplay::kToggleVisible, 0, 0);
    EXPECT_TRUE(far.IsVisible());
    EXPECT_TRUE(child.IsVisible());
    // Parent and child are both locals, so the link is undone before either is destroyed.
    far.RemoveChild(&child);

    // A provider that is no geometry object leaves no selection but moves the cycle on.
    {
        CPlainProvider plain;
        EXPECT_EQ(clickAt(90, 90), "none");
        EXPECT_GE(display.GetPickIndex(), 0);
        EXPECT_EQ(far.GetDebugFlags(), 0u);
    }
    display.SetSelected(nullptr);
}

// The display's font comes from "NewFont.fnt" in the working folder (this suite embeds none) when
// the first object is selected, not before; a failed load, or no device to load on, is a log line
// and the display works on.
TEST_F(SceneDrawTest, TheDisplayReadsItsFontAtTheFirstSelectionAndWorksWithoutIt)
{
    CTempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The font is looked up by a relative name, so the working folder is switched for the test. It
    // belongs to the whole process and is put back at the end; the checks in between are
    // non-fatal, so a failed one does not skip that.
    std::filesystem::current_path(folder.Path());
    const struct {
        const char* Name;
        std::string File;  // empty: no file
        bool bDevice;
        bool bLoaded;
        const char* Logged;
    } cases[] = {
        {"a font in the working folder", BuildFontImage({{'A', 0, 0, 0, 0, 2, 2, 3}}, {}), true,
         true, nullptr},
        {"a broken file", "fnt0 and no more", true, false, "font NewFont.fnt not loaded\n"},
        {"no file", "", true, false, "font NewFont.fnt not loaded\n"},
        {"no device", BuildFontImage({{'A', 0, 0, 0, 0, 2, 2, 3}}, {}), false, false,
         "font NewFont.fnt not loaded: no device yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the file of the case before, or "no file" would still find the broken one.
        std::filesystem::remove("NewFont.fnt");
        if (!c.File.empty())
            std::ofstream("NewFont.fnt", std::ios::binary) << c.File;
        m_pManager->SetDevice(c.bDevice ? m_pDevice.Get() : nullptr);
        CLogMark mark;
        // A new display for each case, because the load is tied to the first selection and a used
        // display would not show it again.
        ObjectInfoDisplay display;
        GeomObject* pBox = AddGeom(std::string("Box") + (c.bDevice ? "D" : "N"), {0, 100, 0});
        // Selecting nothing does not count as the first selection: the font must still be unloaded
        // and the log silent.
        display.SetSelected(nullptr);
        EXPECT_EQ(display.GetFont().GetTexture(), nullptr);
        EXPECT_FALSE(mark.Contains("NewFont.fnt"));
        display.SetSelected(pBox);
        EXPECT_EQ(display.GetFont().GetTexture() != nullptr, c.bLoaded);
        EXPECT_EQ(display.GetFont().GetLineHeight() != 0, c.bLoaded);
        if (c.Logged)
            EXPECT_TRUE(mark.Contains(c.Logged));
        else
            EXPECT_FALSE(mark.Contains("not loaded"));
        // Without its font the display still selects and reports.
        display.PrintSelectedInfo();
        EXPECT_EQ(display.GetSelected(), pBox);
        display.SetSelected(nullptr);
    }
    // The last case left the manager without a device; it gets it back before the fixture tears
    // the scene down.
    m_pManager->SetDevice(m_pDevice.Get());
    std::filesystem::current_path(previous);
}

// Object and material names contain percent sequences. Treated as a format string, "%s" would
// fetch an argument that was not passed, so the names must be printed as plain data.
TEST_F(SceneDrawTest, TheReportPrintsNamesLiterallyAndClosesEveryMesh)
{
    GeomObject* pObject =
        AddGeom("Sign %s", {0, 100, 0}, {PackBox(10.0f, "Ice 50%d"), PackBox(5.0f)});
    pObject->GetMesh(1)->SetMaterial(nullptr);
    ApplyCamera();
    ObjectInfoDisplay& display = GetObjectInfoDisplay();
    display.SetCamera(m_pCamera);
    display.SetSelected(pObject);
    CDebugInfo::GetInstance()->Clear();
    display.PrintSelectedInfo();
    // Copied, because the shared store is cleared before the lines are checked.
    const std::vector<std::string> lines(CDebugInfo::GetInstance()->GetPrintedLines().begin(),
                                         CDebugInfo::GetInstance()->GetPrintedLines().end());
    display.SetSelected(nullptr);
    CDebugInfo::GetInstance()->Clear();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Object: Sign %s");
    EXPECT_EQ(lines[3], "Distance from camera: 200.000000");
    const auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("Mesh 0: [faces: 12   vertices: 8   material: Default   maps: "));
    // Without a material the mesh's entry stops after the vertex count.
    EXPECT_TRUE(has("Mesh 1: [faces: 12   vertices: 8"));
    // The closing bracket is expected even though the last mesh has no material, so the report's
    // brackets stay balanced.
    EXPECT_EQ(lines.back(), "]");
    EXPECT_EQ(DescribeMeshFormat(*pObject->GetMesh(1)), "S: POSITION NORMAL TEXCOORD0(2) ");
}

}  // namespace
