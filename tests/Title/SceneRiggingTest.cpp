// The title's scene rigging over the shipped packs on the recording device: the sky's textures
// and far objects, the reindeer's ambient colour, the harness's skins, and its physics through
// the settling passes and ten simulated minutes of flight, with the skins on their bones.
#include "Title/NivorDorvinApp.h"

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Effects/TextureMap.h"
#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"

#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <regex>
#include <utility>

namespace {

using SceneRiggingTest = TitleDeviceTest;

std::vector<GeomObject*> GeomObjects(Scene& scene, const std::string& pattern)
{
    std::vector<GeomObject*> objects;
    scene.ForEachObject(pattern, [&objects](Object* pObject) {
        if (pObject->GetObjectType() == kObjectGeometry)
            objects.push_back(static_cast<GeomObject*>(pObject));
    });
    return objects;
}

// Width and level count of the first frame of a material's diffuse map.
std::pair<UINT, DWORD> DiffuseTexture(Scene& scene, const std::string& material)
{
    Material* pMaterial = scene.FindMaterial(material);
    if (!pMaterial || !pMaterial->GetEffect().GetMap(kMapDiffuse).GetFrames())
        return {0, 0};
    IDirect3DBaseTexture9* pBase = pMaterial->GetEffect().GetMap(kMapDiffuse).GetFrames()[0];
    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(pBase)->GetLevelDesc(0, &desc);
    return {desc.Width, pBase->GetLevelCount()};
}

TEST_F(SceneRiggingTest, SkyTexturesKeepTheirStoredSizeAndOneLevelAndTheSkyDrawsFirstWithoutFog)
{
    // Half-size textures with full mip chains for everything else.
    *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(0);
    m_App.ReadGraphicsQuality();
    Map::SetMipLevels(0, 0, 0, 0);
    Map::SetTextureSizeModifier(&m_App);
    m_App.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
    m_App.m_pSkyboxScene = std::make_unique<Scene>(m_pDevice.Get());
    CLogMark mark;
    m_App.InitSkybox("Skybox512.sss", nullptr);
    EXPECT_NE(mark.Text().find("Skybox scene Skybox512.sss loaded.\n"), std::string::npos);

    Scene later(m_pDevice.Get());
    later.Load("Skybox512.sss", nullptr);
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "Up", "Down"}) {
        const std::string material = std::string("Skybox512_") + face;
        EXPECT_EQ(DiffuseTexture(*m_App.m_pSkyboxScene, material), std::make_pair(512u, DWORD{1}))
            << material;
        // The far objects blend: the lit alpha, the diffuse one, keeps the sky opaque.
        EXPECT_EQ(m_App.m_pSkyboxScene->FindMaterial(material)->GetD3DMaterial().Diffuse.a, 1.0f)
            << material;
        const auto [width, levels] = DiffuseTexture(later, material);
        EXPECT_EQ(width, 256u) << material << " loaded after the sky follows the size setting";
        EXPECT_EQ(levels, DWORD{9}) << material << " and the mip setting";
    }
    UINT levels[4];
    Map::GetMipLevels(&levels[0], &levels[1], &levels[2], &levels[3]);
    EXPECT_EQ(levels[0] + levels[1] + levels[2] + levels[3], 0u);
    EXPECT_EQ(Map::GetTextureSizeModifier(), &m_App);

    const std::vector<GeomObject*> sky = GeomObjects(*m_App.m_pSkyboxScene, ".*");
    ASSERT_FALSE(sky.empty());
    ASSERT_EQ(m_App.m_SkyboxObjects.size(), sky.size());
    const auto& parts = m_App.m_pMainScene->GetRenderQueue().GetParts();
    RenderStateManager& states = *GetRenderStateManager();
    for (size_t i = 0; i < sky.size(); ++i) {
        FarObject& far = *m_App.m_SkyboxObjects[i];
        EXPECT_NE(std::find(parts.begin(), parts.end(), far.GetPart(0)), parts.end());
        far.ComputeSortKey();
        EXPECT_EQ(far.GetGroupKey(), FarObject::kBackdropGroup);
        states.PushStates();
        states.SetRenderState(D3DRS_FOGENABLE, TRUE);
        sky[i]->GetRenderStates().Apply(states, std::nullopt);
        EXPECT_EQ(states.GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE))
            << sky[i]->GetName();
        states.PopStates();
    }
}

TEST_F(SceneRiggingTest, AMissingSkyPackOrHarnessObjectGivesOneLineAndTheRestOfTheStepRuns)
{
    m_App.m_pMainScene = {new Scene(m_pDevice.Get()), [](Scene* pScene) { delete pScene; }};
    m_App.m_pSkyboxScene = std::make_unique<Scene>(m_pDevice.Get());
    m_App.m_pSleighScene = std::make_unique<Scene>(m_pDevice.Get());
    auto* pBox = new GeomObject("Sbruya_box01");
    pBox->SetAmbientColor(0xFF102030u);
    m_App.m_pSleighScene->AddObject(pBox);
    CLogMark mark;
    m_App.InitSkybox("Skybox4096.sss", nullptr);
    m_App.InitHarness();
    m_App.InitPhysics();
    m_App.UpdateTeamPhysics(0.1f);
    for (const char* line :
         {"Skybox scene Skybox4096.sss loaded.\n",
          "Init harness: the sleigh scene has no Shape03; it is not skinned\n",
          "Init harness: the sleigh scene has no Rein01; it is not skinned\n",
          "Init physics: the sleigh scene has no PathMoveDummy03; the harness is simulated in "
          "world space\n"})
        EXPECT_EQ(mark.Count(line), 1) << line << " in:\n" << mark.Text();
    EXPECT_TRUE(m_App.m_SkyboxObjects.empty());
    EXPECT_TRUE(m_App.m_HarnessSkins.empty());
    EXPECT_FALSE(pBox->HasAmbientColor()) << "the boxes' step still runs";
    EXPECT_TRUE(m_App.m_Physics.GetBodies().empty());
}

constexpr float kFrameStep = 1.0f / 30.0f;

D3DXVECTOR3 Position(Object& object)
{
    const float* at = object.GetPosition();
    return {at[0], at[1], at[2]};
}

// From the segment a-b's nearest point to the point.
D3DXVECTOR3 OffSegment(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 ab = b - a;
    const D3DXVECTOR3 ap = point - a;
    const float t = std::clamp(D3DXVec3Dot(&ap, &ab) / D3DXVec3Dot(&ab, &ab), 0.0f, 1.0f);
    return ap - ab * t;
}

float DistanceToSegment(const D3DXVECTOR3& point, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 off = OffSegment(point, a, b);
    return D3DXVec3Length(&off);
}

// The frame clock steps by a fixed amount from before the application is made, so that the
// title's own clock follows it. It starts again from 0: a flight that starts where an earlier
// test's flight stopped is another flight.
struct CFixedStepClock {
    CFixedStepClock()
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(kFrameStep);
    }
};

// The shipped packs loaded at quality 2.
class LoadedTeamTest : private CFixedStepClock, public TitleDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TitleDeviceTest::SetUp());
        *m_App.m_Settings.GetNode("GraphicsQuality") = NodeValue(2);
        m_App.LoadScene();
        ASSERT_NE(m_App.m_pSleighScene, nullptr);
    }

    void Tune(const char* key, float value)
    {
        *m_App.m_TuningControl.GetValuePtr(key, 0.0f) = value;
        m_App.m_TuningControl.NotifyValueChanged(key, value);
    }

    // The largest distance between the two ends of a joint; infinity when a body is not finite.
    float LargestJointGap()
    {
        float largest = 0.0f;
        for (btGeneric6DofConstraint* pJoint : m_App.m_Physics.GetConstraints()) {
            pJoint->calculateTransforms();
            const btVector3 gap = pJoint->getCalculatedTransformA().getOrigin() -
                                  pJoint->getCalculatedTransformB().getOrigin();
            const float length = gap.length();
            if (!std::isfinite(length))
                return std::numeric_limits<float>::infinity();
            largest = std::max(largest, length);
        }
        return largest;
    }
};

TEST_F(LoadedTeamTest, AnAmbientEditRecoloursEveryReindeerMeshAndBeardAndANonNumberKeepsIt)
{
    std::vector<GeomObject*> deer = GeomObjects(*m_App.m_pSleighScene, R"(Deer(\d+)mesh(\d+))");
    const std::vector<GeomObject*> beards =
        GeomObjects(*m_App.m_pSleighScene, R"(Deer(\d+)boroda(\d+))");
    EXPECT_EQ(deer.size(), 16u);
    EXPECT_EQ(beards.size(), 32u);
    deer.insert(deer.end(), beards.begin(), beards.end());
    for (GeomObject* pObject : deer) {
        EXPECT_TRUE(pObject->HasAmbientColor()) << pObject->GetName();
        EXPECT_EQ(pObject->GetAmbientColor(), 0xFF577599u) << pObject->GetName();
    }

    Tune("Ambient.g", 1.2f);
    for (GeomObject* pObject : deer)
        EXPECT_EQ(pObject->GetAmbientColor(), 0xFF57FF99u) << pObject->GetName();

    CLogMark mark;
    Tune("Ambient.r", std::numeric_limits<float>::quiet_NaN());
    for (GeomObject* pObject : deer)
        EXPECT_EQ(pObject->GetAmbientColor(), 0xFF57FF99u) << pObject->GetName();
    EXPECT_EQ(mark.Count("Ambient colour of the reindeer: r is not finite; the colour is kept\n"),
              1);
    EXPECT_EQ(mark.Lines(), 1u);
}

TEST_F(LoadedTeamTest, TheHarnessIsSkinnedAndDrawnWhateverTheCullingWithoutItsOwnAmbient)
{
    for (const char* name : {"Shape03", "Rein01"}) {
        GeomObject* pObject = m_App.m_pSleighScene->FindGeomObject(name);
        ASSERT_NE(pObject, nullptr) << name;
        EXPECT_NE(pObject->FindModifier("SkeletalAnimationModifierSSE", 0), nullptr) << name;
        EXPECT_FALSE(pObject->HasAmbientColor()) << name;
        ASSERT_GT(pObject->GetMeshCount(), 0u) << name;
        for (size_t i = 0; i < pObject->GetMeshCount(); ++i)
            EXPECT_FALSE(pObject->GetMesh(i)->GetVisibilityTest()) << name << " mesh " << i;
    }
    const std::vector<GeomObject*> boxes = GeomObjects(*m_App.m_pSleighScene, "Sbruya_box.*");
    EXPECT_EQ(boxes.size(), 4u);
    for (GeomObject* pBox : boxes)
        EXPECT_FALSE(pBox->HasAmbientColor()) << pBox->GetName();
}

TEST_F(LoadedTeamTest, TheHarnessSettlesAndHoldsTogetherOverTenMinutesOfFlight)
{
    // Every harness bone and box hangs free; the attachment boxes and spheres follow the team.
    const PhysicsSystem& physics = m_App.m_Physics;
    size_t dynamic = 0;
    size_t kinematic = 0;
    for (const PhysicsBody& body : physics.GetBodies())
        (body.bKinematic ? kinematic : dynamic) += 1;
    Scene& team = *m_App.m_pSleighScene;
    EXPECT_EQ(dynamic, GeomObjects(team, R"(Bone\d+|Sbruya_box\d+)").size());
    EXPECT_EQ(kinematic, GeomObjects(team, R"(Box_attach_hide\d+|GeoSphere\d+)").size());
    EXPECT_GT(dynamic, 50u);
    size_t joints = 0;
    team.ForEachObject("joint_.*", [&joints](Object*) { ++joints; });
    EXPECT_EQ(physics.GetConstraints().size(), joints);
    EXPECT_GT(joints, 50u);
    // Settled in the load's 101 passes: every joint holds its two ends together, as close as its
    // tuned softness lets it (0.12 units at most, with the gallop phases this load draws).
    EXPECT_LT(LargestJointGap(), 0.5f);

    // Ten minutes of the title's flight, its frame steps 6 and 7 at 30 frames a second.
    constexpr int kFrames = 10 * 60 * 30;
    float largest = 0.0f;
    Object* pReference = m_App.m_pSleighScene->FindObject("PathMoveDummy03", kObjectPlain);
    ASSERT_NE(pReference, nullptr);
    for (int frame = 1; frame <= kFrames; ++frame) {
        GetGlobalTimer()->Update();
        m_App.UpdateSleigh();
        m_App.UpdateTeamPhysics(kFrameStep);
        if (frame % 300 == 0) {
            largest = std::max(largest, LargestJointGap());
            ASSERT_TRUE(std::isfinite(largest)) << "frame " << frame;
        }
    }
    // While the team flies and gallops the soft tuned joints open at times (by up to 0.15 units
    // in this flight); none comes loose.
    EXPECT_LT(largest, 1.0f);
    const float* reference = pReference->GetPosition();
    for (const PhysicsBody& body : physics.GetBodies()) {
        const float* at = body.pObject->GetPosition();
        const float distance =
            std::hypot(at[0] - reference[0], at[1] - reference[1], at[2] - reference[2]);
        EXPECT_LT(distance, 20.0f) << body.pObject->GetName() << " stays with the team";
    }
}

TEST_F(LoadedTeamTest, TheHarnessHangsBetweenItsAttachmentsAndItsSkinsFollowItsBones)
{
    // The chains of bones between two held bodies, from the joints' names.
    Scene& team = *m_App.m_pSleighScene;
    std::map<std::string, std::vector<std::string>> links;
    const std::regex joint(R"(joint_\w+:(\w+)-(\w+))");
    team.ForEachObject("joint_.*", [&](Object* pJoint) {
        std::smatch match;
        if (std::regex_match(pJoint->GetName(), match, joint)) {
            links[match[1]].push_back(match[2]);
            links[match[2]].push_back(match[1]);
        }
    });
    auto isBone = [](const std::string& name) { return name.rfind("Bone", 0) == 0; };
    struct Chain {
        GeomObject* pStart;
        GeomObject* pEnd;
        std::vector<GeomObject*> bones;
    };
    std::vector<Chain> chains;
    for (const auto& [start, next] : links)
        for (std::string current : next) {
            if (isBone(start) || !isBone(current))
                continue;
            Chain chain{team.FindGeomObject(start), nullptr, {}};
            std::string previous = start;
            while (isBone(current)) {
                chain.bones.push_back(team.FindGeomObject(current));
                const std::vector<std::string>& ends = links[current];
                ASSERT_EQ(ends.size(), 2u) << current;
                previous = std::exchange(current, ends[0] == previous ? ends[1] : ends[0]);
            }
            chain.pEnd = team.FindGeomObject(current);
            chains.push_back(chain);
        }
    EXPECT_GE(chains.size(), 40u);  // each chain from both ends

    // Thirty seconds of the title's flight: its frame steps 6 and 7, then the team pass, which
    // skins the harness.
    const Object* pReference = team.FindObject("PathMoveDummy03", kObjectPlain);
    ASSERT_NE(pReference, nullptr);
    float farthestBone = 0.0f;
    float highestBone = 0.0f;
    float deepestLongChainSag = 0.0f;
    float farthestVertex = 0.0f;
    // The team starts its flight from where it settled at the load, and the long middle traces
    // swing over and back before they hang (up to 0.48 units above their line in the first 40
    // frames of this flight).
    constexpr int kSwingFrames = 60;
    for (int frame = 1; frame <= 900; ++frame) {
        GetGlobalTimer()->Update();
        m_App.UpdateSleigh();
        m_App.UpdateTeamPhysics(kFrameStep);
        team.GetRoot()->UpdateHierarchy();
        if (frame % 30 != 0)
            continue;
        const D3DXMATRIX& reference = pReference->GetWorldMatrix();
        const D3DXVECTOR3 up(reference._31, reference._32, reference._33);
        // The chains' centre lines: each bone's two ends, along its local +x, meet their
        // neighbours' halfway across the give of the joint between them.
        std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> centreLines;
        for (const Chain& chain : chains) {
            const D3DXVECTOR3 start = Position(*chain.pStart), end = Position(*chain.pEnd);
            // A trace or a rein, between two animals or an animal and the sleigh; not a strap.
            const D3DXVECTOR3 span = end - start;
            const bool bLong = D3DXVec3Length(&span) > 2.0f;
            std::vector<D3DXVECTOR3> joints;
            for (GeomObject* pBone : chain.bones) {
                const D3DXVECTOR3 root = Position(*pBone);
                const D3DXVECTOR3 off = OffSegment(root, start, end);
                farthestBone = std::max(farthestBone, D3DXVec3Length(&off));
                if (frame >= kSwingFrames) {
                    highestBone = std::max(highestBone, D3DXVec3Dot(&off, &up));
                    if (bLong)
                        deepestLongChainSag =
                            std::max(deepestLongChainSag, -D3DXVec3Dot(&off, &up));
                }
                const D3DXMATRIX& world = pBone->GetWorldMatrix();
                const D3DXVECTOR3 axis(world._11, world._12, world._13);
                const D3DXVECTOR3 tip = root + axis * pBone->GetLocalBoundsMax().x;
                if (joints.empty())
                    joints.push_back(root);
                else
                    joints.back() = 0.5f * (joints.back() + root);
                joints.push_back(tip);
            }
            for (size_t i = 0; i + 1 < joints.size(); ++i)
                centreLines.emplace_back(joints[i], joints[i + 1]);
        }
        for (const char* name : {"Shape03", "Rein01"}) {
            GeomObject& skin = *team.FindGeomObject(name);
            for (size_t k = 0; k < skin.GetMeshCount(); ++k) {
                Mesh& mesh = *skin.GetMesh(k);
                // Skinning writes the Direct3D buffer the mesh is drawn from, past the copy.
                CManagedVertexBuffer& buffer = *mesh.GetManagedVertexBuffer();
                const std::vector<BYTE> vertices =
                    ReadBuffer(buffer.GetBuffer(), buffer.GetOffset(), buffer.GetSize());
                for (UINT v = 0; v < mesh.GetVertexCount(); ++v) {
                    D3DXVECTOR3 point;
                    std::memcpy(&point, vertices.data() + v * mesh.GetVertexSize(), sizeof(point));
                    float nearest = std::numeric_limits<float>::infinity();
                    for (const auto& [from, to] : centreLines)
                        nearest = std::min(nearest, DistanceToSegment(point, from, to));
                    farthestVertex = std::max(farthestVertex, nearest);
                }
            }
        }
    }
    // No chain hangs far off the line between its ends, and once the start's swing is over none
    // bows up far (0.15 at most; 1.03 when the traces' anchors do not take their bones' frame
    // and the joints' twist limit turns the traces over). The traces and reins draw straight:
    // they sag 0.39 units at most (0.78, in loops below the bellies, when each chain was as long
    // as its span).
    EXPECT_LT(farthestBone, 1.5f);
    EXPECT_LT(highestBone, 0.5f);
    EXPECT_LT(deepestLongChainSag, 0.5f);
    // The skinned tubes run straight along their bones where the physics put them, within their
    // radius (0.03) of the centre lines. They wave 0.11 off when their rings are blended along
    // the bones or curved between the joints, keeping the bends the chains were laid out with;
    // a frame late, at the team's speed, they trail 1.7 behind.
    EXPECT_LT(farthestVertex, 0.04f);
}

}  // namespace
