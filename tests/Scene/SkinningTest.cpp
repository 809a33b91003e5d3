// The skinning modifier on a two-bone bar: binding (formats, slots, messages), when it writes,
// the bent bar against a reference computed from the bone matrices, its tangent frames bent
// along, where the vertices go with a device, and the SSE kernels against the scalar ones.
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifier.h"
#include "SkinnedMeshTestSupport.h"
#include "Support/DeviceTestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <random>

namespace {

// The bar along x from 0 to 2 on bones 0 (x ≤ 1) and 1 (x ≥ 1), blended half and half at the
// joint x = 1 and a quarter either side of it.
std::vector<SkinVertex> BarVertices(uint8_t bone0 = 0, uint8_t bone1 = 1)
{
    std::vector<SkinVertex> vertices;
    const float xs[] = {0.0f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    for (float x : xs)
        for (float y : {-0.1f, 0.1f}) {
            const float w1 = std::clamp((x - 0.5f) * 1.0f, 0.0f, 1.0f);
            vertices.push_back({{x, y, 0.0f}, {1.0f - w1, w1, 0.0f}, {bone0, bone1, 255, 255}});
        }
    return vertices;
}

class SkinningTest : public CMovingGeometryTest {
protected:
    void SetUp() override
    {
        CMovingGeometryTest::SetUp();
        m_pBone0 = AddBone("Bone01", IdentityMatrix());
        m_pBone1 = AddBone("Bone02", Translated(1, 0, 0));
    }
    void TearDown() override
    {
        SkeletalAnimationModifierSSE::SetSkinningEnabled(true);
        CMovingGeometryTest::TearDown();
    }
    Object* AddBone(const std::string& name, const D3DXMATRIX& world)
    {
        auto* pBone = new Object(name);
        pBone->SetWorldMatrix(world);
        m_Scene.AddObject(pBone);
        return pBone;
    }
    // Advances the clock a frame and applies.
    void Frame(SkeletalAnimationModifierSSE& modifier, GeomObject& object)
    {
        m_Clock += 0.04;
        SetClock(m_Clock);
        modifier.Apply(&object);
    }

    Scene m_Scene{nullptr};
    Object* m_pBone0 = nullptr;
    Object* m_pBone1 = nullptr;
    double m_Clock = 0.0;
};

const std::vector<std::pair<std::string, int>> kBarBones = {{"Bone01", 0}, {"Bone02", 1}};

TEST_F(SkinningTest, BentBarMatchesTheBlendOfItsBoneMatrices)
{
    const std::vector<SkinVertex> vertices = BarVertices();
    auto bar = MakeGeom("Bar", {SkinnedMesh(vertices, kBarBones)}, Translated(0, 0, 3));
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    Frame(modifier, *bar);
    EXPECT_EQ(modifier.GetTypeName(), "SkeletalAnimationModifierSSE");
    EXPECT_EQ(bar->GetWorldMatrix(), IdentityMatrix());

    for (float degrees : {0.0f, 45.0f, 90.0f}) {
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, D3DXToRadian(degrees));
        m_pBone1->SetWorldMatrix(turn * Translated(1, 0, 0));
        Frame(modifier, *bar);
        const D3DXMATRIX skin1 = Translated(-1, 0, 0) * m_pBone1->GetWorldMatrix();
        const Mesh& mesh = *bar->GetMesh(0);
        for (size_t i = 0; i < vertices.size(); ++i) {
            // Bound in world space: the object's own translation is in the rest position.
            const D3DXVECTOR3 rest = vertices[i].Position + D3DXVECTOR3(0, 0, 3);
            D3DXVECTOR3 moved;
            D3DXVec3TransformCoord(&moved, &rest, &skin1);
            const float w1 = vertices[i].Weights[1];
            const D3DXVECTOR3 expected = rest * (1.0f - w1) + moved * w1;
            const D3DXVECTOR3 actual = BufferPosition(mesh, i);
            EXPECT_NEAR(actual.x, expected.x, 1e-5f) << degrees << " " << i;
            EXPECT_NEAR(actual.y, expected.y, 1e-5f) << degrees << " " << i;
            EXPECT_NEAR(actual.z, expected.z, 1e-5f) << degrees << " " << i;
        }
        if (degrees == 90.0f) {
            // The bar's far end now points up from the joint.
            const D3DXVECTOR3 tip = BufferPosition(mesh, vertices.size() - 1);
            EXPECT_NEAR(tip.x, 0.9f, 1e-5f);
            EXPECT_NEAR(tip.y, 1.0f, 1e-5f);
        }
    }
}

// A mesh with a tangent stream has its frames bound in world space and bent with the bones, also
// when the stream is made after the bind, as the draw makes it once the mesh's material comes to
// need it: then the frames take the pose of the first bind, as the vertices do.
TEST_F(SkinningTest, TangentFramesTurnWithTheirBones)
{
    for (bool bMadeAfterTheBind : {false, true}) {
        SCOPED_TRACE(bMadeAfterTheBind ? "made after the bind" : "made before the bind");
        m_pBone1->SetWorldMatrix(Translated(1, 0, 0));
        const std::vector<SkinVertex> vertices = BarVertices();
        auto bar = MakeGeom("Bar", {SkinnedMesh(vertices, kBarBones)}, Translated(0, 0, 3));
        Mesh& mesh = *bar->GetMesh(0);
        if (!bMadeAfterTheBind)
            mesh.EnsureTangents();
        SkeletalAnimationModifierSSE modifier(&m_Scene);
        Frame(modifier, *bar);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, D3DXToRadian(90.0f));
        m_pBone1->SetWorldMatrix(turn * Translated(1, 0, 0));
        if (bMadeAfterTheBind) {
            Frame(modifier, *bar);
            mesh.EnsureTangents();
        }
        ASSERT_TRUE(mesh.GetTangentBuffer());
        ASSERT_EQ(mesh.GetVertexCount(), vertices.size()) << "the bar's frames agree: no split";
        Frame(modifier, *bar);
        const D3DXVECTOR3 tip = BufferPosition(mesh, vertices.size() - 1);
        EXPECT_NEAR(tip.x, 0.9f, 1e-5f);
        EXPECT_NEAR(tip.y, 1.0f, 1e-5f);
        EXPECT_NEAR(tip.z, 3.0f, 1e-5f);
        const auto frame = [&](size_t i) {
            std::array<float, 8> f;
            std::memcpy(f.data(), mesh.GetTangentBuffer()->GetData(false) + 32 * i, 32);
            return f;
        };
        // u runs along the bar: the root's tangent stays on x, the tip's turns to y; the
        // binormals (along v, across the bar) turn from y to -x.
        struct Case {
            size_t Vertex;
            std::array<float, 8> Frame;
        };
        for (const Case& c : {Case{0, {1, 0, 0, 0, 0, 1, 0, 0}},
                              Case{vertices.size() - 1, {0, 1, 0, 0, -1, 0, 0, 0}}}) {
            const std::array<float, 8> actual = frame(c.Vertex);
            for (int k = 0; k < 8; ++k)
                EXPECT_NEAR(actual[k], c.Frame[k], 1e-5f) << c.Vertex << " " << k;
        }
    }
}

TEST_F(SkinningTest, TwoTextureSetsBecomeThreeSetVerticesWithTheThirdZero)
{
    auto bar = MakeGeom("Reins", {SkinnedMesh(BarVertices(), kBarBones, 2)});
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    Frame(modifier, *bar);
    Frame(modifier, *bar);
    const Mesh& mesh = *bar->GetMesh(0);
    EXPECT_EQ(mesh.GetFVF(), 0x312u);
    EXPECT_EQ(mesh.GetVertexSize(), 48u);
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetName(), "Reinsmesh00_skeletal");
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetUsage(),
              DWORD{D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY});
    const std::vector<SkinVertex> vertices = BarVertices();
    for (size_t i = 0; i < vertices.size(); ++i) {
        float sets[6];
        std::memcpy(sets, mesh.GetManagedVertexBuffer()->GetData(false) + 48 * i + 24, 24);
        EXPECT_EQ(sets[0], vertices[i].Position.x);
        EXPECT_EQ(sets[3], vertices[i].Position.y + 20.0f);
        EXPECT_EQ(sets[4], 0.0f);
        EXPECT_EQ(sets[5], 0.0f);
        float copy[6];
        std::memcpy(copy, mesh.GetVertexData().data() + 48 * i + 24, 24);
        EXPECT_EQ(copy[2], sets[2]);  // the mesh's own copy is the converted data
    }
    EXPECT_EQ(modifier.GetEntryCount(), 1u);  // converted once, never rebound
}

TEST_F(SkinningTest, BoneSlotsIndexLimitsAndDuplicates)
{
    Object* pHigh = AddBone("Bone254", Translated(0, 5, 0));
    AddBone("Copy", Translated(0, 7, 0));
    CLogMark log;
    std::vector<SkinVertex> vertices = BarVertices(254, 1);
    auto bar = MakeGeom(
        "Bar",
        {SkinnedMesh(
            vertices,
            {{"Bone254", 254}, {"Bone02", 1}, {"Copy", 1}, {"Missing", 2}, {"Bone01", 255}})});
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    Frame(modifier, *bar);
    EXPECT_EQ(modifier.GetUsedSlotCount(), 255u);
    EXPECT_EQ(modifier.GetBone(254), pHigh);
    EXPECT_EQ(modifier.GetBone(1), m_pBone1);  // the first keeps the slot
    EXPECT_TRUE(log.Contains("Error: bone Copy with index 1 is already present!\n"));
    EXPECT_TRUE(log.Contains("Error: can't find bone object Missing\n"));
    EXPECT_TRUE(log.Contains("Error: bone Bone01 has index 255"));

    pHigh->SetWorldMatrix(Translated(0, 6, 0));  // bone 254 moves up by 1
    Frame(modifier, *bar);
    const D3DXVECTOR3 first = BufferPosition(*bar->GetMesh(0), 0);  // all on bone 254
    EXPECT_FLOAT_EQ(first.y, vertices[0].Position.y + 1.0f);
}

TEST_F(SkinningTest, UnusedIndicesStillCountInTheWeightSumAndNeverReadAPalette)
{
    Object* pBone3 = AddBone("B3", IdentityMatrix());
    Object* pBone7 = AddBone("B7", IdentityMatrix());
    CLogMark log;
    const std::vector<SkinVertex> vertices = {
        {{1, 0, 0}, {0.25f, 0.25f, 0.25f}, {3, 7, 255, 255}},   // two bones, half the sum
        {{1, 1, 0}, {0.5f, 0.25f, 0.0f}, {255, 3, 255, 7}},     // gaps anywhere
        {{1, 2, 0}, {0.5f, 0.5f, 0.0f}, {255, 255, 255, 255}},  // no influence
        {{1, 3, 0}, {NAN, 0.5f, 0.0f}, {3, 7, 255, 255}},       // a weight that is no number
        {{1, 4, 0}, {1e8f, 0.0f, 0.0f}, {3, 7, 255, 255}},      // weights that sum to 0
        {{1, 5, 0}, {1.0f, 0.0f, 0.0f}, {40, 255, 255, 255}},   // a slot nothing binds
    };
    auto object = MakeGeom("Tail", {SkinnedMesh(vertices, {{"B3", 3}, {"B7", 7}})});
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    Frame(modifier, *object);
    pBone3->SetWorldMatrix(Translated(2, 0, 0));
    pBone7->SetWorldMatrix(Translated(0, 0, 4));
    Frame(modifier, *object);
    const Mesh& mesh = *object->GetMesh(0);
    const D3DXVECTOR3 expected[] = {{2, 0, 2}, {2, 1, 2}, {1, 2, 0},
                                    {1, 3, 0}, {1, 4, 0}, {1, 5, 0}};
    for (size_t i = 0; i < vertices.size(); ++i) {
        const D3DXVECTOR3 p = BufferPosition(mesh, i);
        EXPECT_NEAR(p.x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(p.y, expected[i].y, 1e-5f) << i;
        EXPECT_NEAR(p.z, expected[i].z, 1e-5f) << i;
    }
    EXPECT_TRUE(log.Contains("2 vertices with weights that are not numbers or sum to 0"));
    EXPECT_TRUE(log.Contains("1 vertices name bones that are not bound"));
}

TEST_F(SkinningTest, WritesOnlyOncePerClockAdvanceAndNotAtAllWhenSwitchedOff)
{
    auto bar = MakeGeom("Bar", {SkinnedMesh(BarVertices(), kBarBones)}, Translated(0, 0, 3));
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    SkeletalAnimationModifierSSE::SetSkinningEnabled(false);
    Frame(modifier, *bar);
    EXPECT_EQ(bar->GetWorldMatrix(), Translated(0, 0, 3));
    EXPECT_EQ(modifier.GetEntryCount(), 0u);  // not even bound
    const float marker = 42.0f;
    BYTE* pData = bar->GetMesh(0)->GetManagedVertexBuffer()->GetData(false);
    std::memcpy(pData, &marker, 4);
    Frame(modifier, *bar);
    EXPECT_EQ(BufferPosition(*bar->GetMesh(0), 0).x, 42.0f);

    SkeletalAnimationModifierSSE::SetSkinningEnabled(true);
    Frame(modifier, *bar);
    EXPECT_EQ(BufferPosition(*bar->GetMesh(0), 0).x, 0.0f);
    std::memcpy(pData, &marker, 4);
    modifier.Apply(bar.get());  // the same instant: no second pass
    EXPECT_EQ(BufferPosition(*bar->GetMesh(0), 0).x, 42.0f);
}

TEST_F(SkinningTest, MeshesPairByIndexWithAnUnskinnedMeshFirst)
{
    const std::vector<std::vector<float>> plain = {
        {5, 5, 5, 0, 0, 1, 0, 0}, {6, 5, 5, 0, 0, 1, 0, 0}, {5, 6, 5, 0, 0, 1, 0, 0}};
    CLogMark log;
    auto bar = MakeGeom("Bar", {PackFloatMesh(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, plain),
                                SkinnedMesh(BarVertices(), kBarBones)});
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    Frame(modifier, *bar);
    EXPECT_TRUE(log.Contains("Error: mesh 0 of object Bar doesn't contain bones!\n"));
    EXPECT_EQ(modifier.GetBone(1), m_pBone1);
    m_pBone0->SetWorldMatrix(Translated(0, 0, 1));
    Frame(modifier, *bar);
    EXPECT_FLOAT_EQ(BufferPosition(*bar->GetMesh(1), 0).z, 1.0f);
    EXPECT_FLOAT_EQ(BufferPosition(*bar->GetMesh(0), 0).z, 5.0f);  // untouched
    EXPECT_EQ(modifier.GetEntryCount(), 1u);
}

// With a device the vertices go straight into a Direct3D buffer of the mesh's own; the pooled
// copy keeps its bind pose until a reader (picking) has it skinned, and after a lost device the
// next pass skins again even at the same clock instant, over the copy the pool put back.
class DeviceSkinningTest : public SkinningTest {
protected:
    void SetUp() override
    {
        SkinningTest::SetUp();
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        D3DPRESENT_PARAMETERS parameters = WindowedParameters(64, 64);
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pDirect3D.Get(), parameters, m_pDevice));
        GetRenderStateManager()->SetDevice(m_pDevice.Get());
    }
    void TearDown() override
    {
        GetRenderStateManager()->LoseDeviceObjects();
        SkinningTest::TearDown();
        GetRenderStateManager()->SetDevice(nullptr);
    }
    // Binds the modifier at rest, then skins with the second bone turned 90° about z.
    void BindAndBend(SkeletalAnimationModifierSSE& modifier, GeomObject& object)
    {
        Frame(modifier, object);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, D3DXToRadian(90.0f));
        m_pBone1->SetWorldMatrix(turn * Translated(1, 0, 0));
        Frame(modifier, object);
    }
    // `count` floats from `offset` bytes into the buffer's place in its Direct3D buffer.
    static std::vector<float> DeviceFloats(CManagedVertexBuffer& buffer, size_t offset,
                                           size_t count)
    {
        const std::vector<BYTE> bytes =
            ReadBuffer(buffer.GetBuffer(), static_cast<UINT>(buffer.GetOffset() + offset),
                       static_cast<UINT>(count * sizeof(float)));
        std::vector<float> floats(count);
        std::memcpy(floats.data(), bytes.data(), bytes.size());
        return floats;
    }
    // Vertex i's position as the mesh's Direct3D buffer holds it.
    static D3DXVECTOR3 DevicePosition(const Mesh& mesh, size_t i)
    {
        const std::vector<float> p =
            DeviceFloats(*mesh.GetManagedVertexBuffer(), i * mesh.GetVertexSize(), 3);
        return {p[0], p[1], p[2]};
    }

    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
};

TEST_F(DeviceSkinningTest, VerticesGoToTheDeviceAndTheCopyOnlyForAReader)
{
    const std::vector<SkinVertex> vertices = BarVertices();
    const size_t tip = vertices.size() - 1;  // (2, 0.1), bent to (0.9, 1)
    auto bar = MakeGeom("Bar", {SkinnedMesh(vertices, kBarBones)});
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    BindAndBend(modifier, *bar);
    const Mesh& mesh = *bar->GetMesh(0);
    EXPECT_TRUE(mesh.GetManagedVertexBuffer()->IsExclusive());
    EXPECT_NEAR(DevicePosition(mesh, tip).x, 0.9f, 1e-5f);
    EXPECT_NEAR(DevicePosition(mesh, tip).y, 1.0f, 1e-5f);
    EXPECT_EQ(BufferPosition(mesh, tip).x, 2.0f) << "the copy keeps the bind pose";

    GetRenderStateManager()->LoseDeviceObjects();
    modifier.Apply(bar.get());  // the same instant
    EXPECT_NEAR(DevicePosition(mesh, tip).x, 0.9f, 1e-5f) << "skinned again over the copy";

    // The bent end's last triangle lies about (1, 0.4); the bind pose has nothing there.
    D3DXVECTOR3 hit;
    ASSERT_TRUE(
        bar->IntersectRay(&hit, D3DXVECTOR3(0.996f, 0.404f, 5.0f), D3DXVECTOR3(0.0f, 0.0f, -1.0f)));
    EXPECT_NEAR(hit.z, 0.0f, 1e-5f);
    EXPECT_NEAR(BufferPosition(mesh, tip).x, 0.9f, 1e-5f);
}

TEST_F(DeviceSkinningTest, TangentFramesGoToTheDeviceAndTheCopyKeepsThemAsMade)
{
    const std::vector<SkinVertex> vertices = BarVertices();
    const size_t tip = vertices.size() - 1;
    auto bar = MakeGeom("Bar", {SkinnedMesh(vertices, kBarBones)});
    Mesh& mesh = *bar->GetMesh(0);
    mesh.EnsureTangents();
    ASSERT_TRUE(mesh.GetTangentBuffer());
    EXPECT_TRUE(mesh.GetTangentBuffer()->IsExclusive());
    SkeletalAnimationModifierSSE modifier(&m_Scene);
    BindAndBend(modifier, *bar);
    // The tip's tangent (along u) turns from x to y, its binormal from y to -x; skinning
    // leaves the fourth floats 0.
    const std::vector<float> bent = {0, 1, 0, 0, -1, 0, 0, 0};
    const std::vector<float> made = {1, 0, 0, 1, 0, 1, 0, 0};  // w: the handedness
    const auto expectFrame = [](const std::vector<float>& actual, const std::vector<float>& frame) {
        for (size_t k = 0; k < frame.size(); ++k)
            EXPECT_NEAR(actual[k], frame[k], 1e-5f) << k;
    };
    expectFrame(DeviceFloats(*mesh.GetTangentBuffer(), 32 * tip, 8), bent);
    std::vector<float> copy(8);
    std::memcpy(copy.data(), mesh.GetTangentBuffer()->GetData(false) + 32 * tip, 32);
    expectFrame(copy, made);

    GetRenderStateManager()->LoseDeviceObjects();
    modifier.Apply(bar.get());  // the same instant
    expectFrame(DeviceFloats(*mesh.GetTangentBuffer(), 32 * tip, 8), bent);
}

// Random records and palettes through both kernels, for both record sizes.
TEST(SkinningKernels, SseMatchesScalar)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> palette(16 * kBoneSlotCount);
    for (int b = 0; b < kBoneSlotCount; ++b) {
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, 3 * unit(random), 3 * unit(random), 3 * unit(random));
        m._41 = 10 * unit(random);
        m._42 = 10 * unit(random);
        m._43 = 10 * unit(random);
        std::memcpy(&palette[16 * b], &m, 64);
    }
    for (UINT stride : {64u, 80u}) {
        const UINT destStride = stride == 64 ? 32 : 48;
        const size_t count = 1000;
        std::vector<float> records(count * stride / 4);
        for (size_t i = 0; i < count; ++i) {
            float* r = &records[i * stride / 4];
            for (int k = 0; k < 3; ++k) {
                r[k] = 5 * unit(random);
                r[4 + k] = unit(random);
            }
            r[3] = 1.0f;
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += r[8 + k] = std::fabs(unit(random));
            for (int k = 0; k < 4; ++k)
                r[8 + k] /= sum;
            for (int k = 12; k < static_cast<int>(stride / 4); ++k)
                r[k] = unit(random);
            uint8_t indices[4];
            for (uint8_t& index : indices)
                index = static_cast<uint8_t>(random() % 256);  // 255 now and then
            std::memcpy(&r[15], indices, 4);
        }
        std::vector<float> frames(count * 8);
        for (float& f : frames)
            f = unit(random);
        const auto* pRecords = reinterpret_cast<const BYTE*>(records.data());
        const auto compare = [&](const std::vector<BYTE>& sse, const std::vector<BYTE>& scalar) {
            for (size_t f = 0; f < sse.size() / 4; ++f) {
                float a, b;
                std::memcpy(&a, &sse[4 * f], 4);
                std::memcpy(&b, &scalar[4 * f], 4);
                ASSERT_NEAR(a, b, 1e-5f * std::max(1.0f, std::fabs(b))) << stride << " " << f;
            }
        };
        std::vector<BYTE> sse(count * destStride), scalar(count * destStride);
        SkinVerticesSSE(count, pRecords, stride, sse.data(), destStride, palette.data());
        SkinVerticesScalar(count, pRecords, stride, scalar.data(), destStride, palette.data());
        compare(sse, scalar);
        // With tangents the vertices come out the same, and the frames agree as well.
        std::vector<BYTE> sseVertices(count * destStride), scalarVertices(count * destStride);
        std::vector<BYTE> sseFrames(count * 32), scalarFrames(count * 32);
        SkinVerticesWithTangentsSSE(count, pRecords, stride, sseVertices.data(), destStride,
                                    frames.data(), sseFrames.data(), palette.data());
        SkinVerticesWithTangentsScalar(count, pRecords, stride, scalarVertices.data(), destStride,
                                       frames.data(), scalarFrames.data(), palette.data());
        EXPECT_EQ(sseVertices, sse);
        compare(sseFrames, scalarFrames);
    }
}

}  // namespace
