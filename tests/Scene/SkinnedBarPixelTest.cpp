// The two-bone skinned bar on llvmpipe, written to skinned-bar.png beside the test for a person
// to look at: a lit tube at rest, bent 45° and bent 90° at its joint, where the blended vertices
// round the bend off. The picture is checked for what must hold whatever the rasteriser: the
// rest bar is straight, the bent bars rise at their far ends, and each bar is one piece.
#include "../Graphics/GlPictureSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifier.h"

#include <cmath>
#include <numbers>
#include <queue>

namespace {

constexpr UINT kWidth = 720;
constexpr UINT kHeight = 240;
constexpr int kSlices = 17;  // rings along the bar, x from 0 to 2
constexpr int kRing = 8;     // vertices around it
constexpr float kRadius = 0.15f;
const D3DXVECTOR3 kPoseOffsets[3] = {{-4, -0.8f, 0}, {-1, -0.8f, 0}, {2, -0.8f, 0}};

// A tube along x on bones 0 and 1, blended linearly from x = 0.5 to 1.5.
ScenePack::GeomObject SkinnedTube()
{
    ScenePack::GeomObject message;
    *message.mutable_object() = PackObject("Bar");
    ScenePack::Mesh* pMesh = message.add_meshframe()->add_mesh();
    pMesh->set_vertexformat(0x111C);  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1
    std::string vertices;
    for (int s = 0; s < kSlices; ++s) {
        const float x = 2.0f * static_cast<float>(s) / (kSlices - 1);
        const float w1 = std::clamp(x - 0.5f, 0.0f, 1.0f);
        for (int r = 0; r < kRing; ++r) {
            const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(r) / kRing;
            const float c = std::cos(angle), sn = std::sin(angle);
            const uint8_t indices[4] = {0, 1, 255, 255};
            // Position, three weights, the indices, the normal (0, c, s), texture set 0.
            float floats[12] = {x,    kRadius * c, kRadius * sn, 1.0f - w1, w1,  0.0f, 0.0f,
                                0.0f, c,           sn,           0.0f,      0.0f};
            std::memcpy(&floats[6], indices, 4);
            vertices.append(reinterpret_cast<const char*>(floats), 48);
        }
    }
    pMesh->set_numvertices(kSlices * kRing);
    pMesh->set_vertices(vertices);
    std::string indices;
    auto vertex = [](int s, int r) { return static_cast<uint16_t>(s * kRing + r % kRing); };
    for (int s = 0; s + 1 < kSlices; ++s)
        for (int r = 0; r < kRing; ++r) {
            const uint16_t quad[6] = {vertex(s, r), vertex(s + 1, r),     vertex(s + 1, r + 1),
                                      vertex(s, r), vertex(s + 1, r + 1), vertex(s, r + 1)};
            indices.append(reinterpret_cast<const char*>(quad), sizeof(quad));
        }
    pMesh->set_numindices(static_cast<int>(indices.size() / 2));
    pMesh->set_indices(indices);
    for (int b = 0; b < 2; ++b) {
        ScenePack::Bone* pBone = pMesh->add_bone();
        pBone->set_name(b == 0 ? "Root" : "Tip");
        pBone->set_index(b);
    }
    return message;
}

class SkinnedBarPixelTest : public CGlPictureTest {
protected:
    void SetUpLighting()
    {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, -0.2f, -10), at(0, -0.2f, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixOrthoLH(&projection, 9.0f, 3.0f, 1.0f, 20.0f);
        m_pDevice->SetTransform(D3DTS_VIEW, &view);
        m_pDevice->SetTransform(D3DTS_PROJECTION, &projection);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 0.9f, 0.7f, 1.0f};
        light.Direction = {0.4f, -0.5f, 1.0f};
        m_pDevice->SetLight(0, &light);
        m_pDevice->LightEnable(0, TRUE);
        D3DMATERIAL9 material = {};
        material.Diffuse = {0.9f, 0.6f, 0.3f, 1.0f};
        material.Ambient = {0.9f, 0.6f, 0.3f, 1.0f};
        m_pDevice->SetMaterial(&material);
        m_pDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
        m_pDevice->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(60, 60, 60));
        m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void Draw(Mesh& mesh, const D3DXVECTOR3& offset)
    {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, offset.x, offset.y, offset.z);
        m_pDevice->SetTransform(D3DTS_WORLD, &world);
        CManagedVertexBuffer& vertices = *mesh.GetManagedVertexBuffer();
        CManagedIndexBuffer& indices = *mesh.GetManagedIndexBuffer();
        ASSERT_EQ(m_pDevice->SetFVF(mesh.GetFVF()), D3D_OK);
        ASSERT_EQ(m_pDevice->SetStreamSource(0, vertices.GetBuffer(), 0, mesh.GetVertexSize()),
                  D3D_OK);
        ASSERT_EQ(m_pDevice->SetIndices(indices.GetBuffer()), D3D_OK);
        ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(
                      D3DPT_TRIANGLELIST, static_cast<INT>(vertices.GetStartIndex()), 0,
                      mesh.GetVertexCount(), indices.GetStartIndex(), mesh.GetTriangleCount()),
                  D3D_OK);
    }
};

constexpr D3DCOLOR kBackground = D3DCOLOR_XRGB(20, 30, 60);

bool IsBar(const GlPicture& picture, UINT x, UINT y)
{
    return ChannelDistance(picture.At(x, y), kBackground) > 40;
}

// Bar pixels in columns [left, right), and how many of them one flood fill reaches.
std::pair<int, int> CountAndConnected(const GlPicture& picture, UINT left, UINT right)
{
    std::vector<char> seen(size_t{kWidth} * kHeight, 0);
    int count = 0;
    std::queue<std::pair<UINT, UINT>> open;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = left; x < right; ++x)
            if (IsBar(picture, x, y)) {
                if (count++ == 0)
                    open.push({x, y});
            }
    int reached = 0;
    while (!open.empty()) {
        const auto [x, y] = open.front();
        open.pop();
        if (x < left || x >= right || y >= kHeight || seen[y * kWidth + x] || !IsBar(picture, x, y))
            continue;
        seen[y * kWidth + x] = 1;
        ++reached;
        open.push({x + 1, y});
        open.push({x - 1, y});
        open.push({x, y + 1});
        open.push({x, y - 1});
    }
    return {count, reached};
}

// The topmost bar row in columns [left, right).
UINT TopRow(const GlPicture& picture, UINT left, UINT right)
{
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = left; x < right; ++x)
            if (IsBar(picture, x, y))
                return y;
    return kHeight;
}

TEST_F(SkinnedBarPixelTest, BarAtRestAndBentAt45And90Degrees)
{
    ResetGlobalTimersForTesting();
    SetDebugTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
    {
        Scene scene(nullptr);
        auto* pRoot = new Object("Root");
        auto* pTip = new Object("Tip");
        scene.AddObject(pRoot);
        scene.AddObject(pTip);
        pTip->SetWorldMatrix(Translated(1, 0, 0));
        GeomObject bar(SkinnedTube(), &scene);
        SkeletalAnimationModifierSSE modifier(&scene);

        ASSERT_NO_FATAL_FAILURE(Clear(kBackground));
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        SetUpLighting();
        for (int pose = 0; pose < 3; ++pose) {
            D3DXMATRIX turn;
            D3DXMatrixRotationZ(&turn, D3DXToRadian(45.0f * static_cast<float>(pose)));
            pTip->SetWorldMatrix(turn * Translated(1, 0, 0));
            GetGlobalTimer()->SetTime(0.1f * static_cast<float>(pose + 1));
            modifier.Apply(&bar);
            ASSERT_NO_FATAL_FAILURE(Draw(*bar.GetMesh(0), kPoseOffsets[pose]));
        }
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    }
    const GlPicture picture = ReadBack();
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, ND_PICTURE_DIR "/skinned-bar.png"));

    // Each pose fills its third of the picture in one piece: no crack at the joint.
    UINT tops[3];
    for (UINT pose = 0; pose < 3; ++pose) {
        const UINT left = pose * kWidth / 3, right = (pose + 1) * kWidth / 3;
        const auto [count, reached] = CountAndConnected(picture, left, right);
        EXPECT_GT(count, 1000) << pose;
        EXPECT_EQ(reached, count) << pose;
        tops[pose] = TopRow(picture, left, right);
    }
    // 80 pixels a unit: the 45° tip rises about 0.65 above the rest bar's top, the 90° tip
    // 0.2 further (its open end lies flat).
    EXPECT_LT(tops[1] + 40, tops[0]);
    EXPECT_LT(tops[2] + 10, tops[1]);
}

}  // namespace
