// Automatic variables: which names a technique gets fed, and the values computed from the cached
// transforms, states, device lights, the applied light list and the normalization cube texture.
#include "Graphics/RenderStateManager.h"
#include "MaterialTestSupport.h"
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Support/LogMark.h"

#include <cfloat>
#include <cmath>
#include <functional>

namespace {

class MaterialAutoVariableTest : public CMaterialTest {
protected:
    void TearDown() override
    {
        // Materials and lights go before the base class takes down what they were used with.
        m_Materials.clear();
        m_Lights.clear();
        CMaterialTest::TearDown();
    }
    // A material of a fresh library holding one effect whose technique has the body.
    Material& WithTechnique(const std::string& body, int passes = 1)
    {
        // Materials go before the manager whose effects they use. The text then replaces the one
        // stored under the same name, and a new manager reads it. Do not use a Material from an
        // earlier call after this.
        m_Materials.clear();
        DestroyEffectManager();
        m_Storage.Put("auto.xml", EffectText("BasicAuto", {}, {TechniqueText("T", passes, body)}));
        GetEffectManager(&m_Storage);
        return MakeMaterial();
    }
    // A light of the active list with its world position and range values.
    Light& ListLight(float x, float range = 1, float secondRange = 1)
    {
        ScenePack::Light message;
        message.set_type(ScenePack::Light::POINT);
        // Each light is allocated on its own, so the pointers in m_List stay valid when the vector
        // grows. m_Lights also keeps the lights of earlier cases until TearDown, after the list
        // has been emptied.
        Light& light = *m_Lights.emplace_back(std::make_unique<Light>(message));
        light.SetPosition(x, 0, 0);
        light.SetRangeValue(range);
        light.SetSecondRangeValue(secondRange);
        light.SetSpecular(1, 1, 1);
        m_List.GetLights().push_back(&light);
        m_pManager->SetActiveLights(&m_List);
        return light;
    }
    static EffectVariable& Variable(Material& material, const std::string& name)
    {
        // The pointer is not checked: the material needs a selected technique whose body declares
        // the name.
        return *material.GetTechnique()->GetVariable(name);
    }
    void SetWorld(const D3DXMATRIX& world) { m_pManager->SetTransformCached(D3DTS_WORLD, &world); }

    SceneLightList m_List;
    std::vector<std::unique_ptr<Light>> m_Lights;
};

TEST_F(MaterialAutoVariableTest, VariablesAreBoundInNameOrder)
{
    // The matrix is declared first, yet Time comes first in the result. The third name is not an
    // automatic one and gets no entry, hence 2.
    Material& material = WithTechnique(ConstantText("WorldMatrix", "Matrix") +
                                       ConstantText("Time") + ConstantText("NotAutomatic"));
    ASSERT_NE(material.GetTechnique(), nullptr);
    const std::vector<AutoVariable>& variables = material.GetEffect().GetAutoVariables();
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables[0].kind, kAutoTime);
    EXPECT_EQ(variables[1].kind, kAutoWorld);
}

TEST_F(MaterialAutoVariableTest, TransformsAreTransposedExceptTheInverseTransposes)
{
    D3DXMATRIX world;
    // Rotation and translation make the matrix differ from its transpose, so a missing
    // transposition shows.
    D3DXMatrixRotationZ(&world, 0.5f);
    world._41 = 1;
    world._42 = 2;
    world._43 = 3;
    SetWorld(world);
    Material& material = WithTechnique(ConstantText("WorldMatrix", "Matrix") +
                                       ConstantText("InverseWorldMatrix", "Matrix") +
                                       ConstantText("InverseTransposeWorldMatrix", "Matrix"));
    ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
    const D3DXMATRIX& written = Variable(material, "WorldMatrix").GetMatrix();
    // Direct3D keeps the translation in the fourth row, _41 to _43. In the written value it stands
    // in the fourth column, which proves the transposition.
    EXPECT_FLOAT_EQ(written._14, 1);
    EXPECT_FLOAT_EQ(written._24, 2);
    EXPECT_FLOAT_EQ(written._34, 3);
    const D3DXMATRIX& inverse = Variable(material, "InverseWorldMatrix").GetMatrix();
    const D3DXMATRIX& inverseTranspose =
        Variable(material, "InverseTransposeWorldMatrix").GetMatrix();
    // Element [r][c] of one has to equal [c][r] of the other; transposing both or neither would
    // make this fail.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(inverse.m[r][c], inverseTranspose.m[c][r]) << r << c;
}

TEST_F(MaterialAutoVariableTest, LightValuesFollowTheTable)
{
    // For the case with ranges 2 and 0: the first component is -0.5, that is -1/2, and the zero
    // range turns into infinities. EXPECT_FLOAT_EQ treats equal infinities as equal.
    const float kInf = INFINITY;
    const struct {
        const char* what;
        std::string body;
        std::function<void()> setUp;
        const char* variable;
        std::vector<D3DXVECTOR4> expected;
        const char* message;
        // Read after pass 0 (which lights with the pass's device slot) instead of the selection.
        bool afterPass = false;
    } cases[] = {
        {"positions beyond the lights are far away",
         ConstantText("LightPosition", "Float4Array", "ArraySize=\"4\""),
         [&] {
             // Two lights for four entries. Real positions carry 1 in w, the filled-up ones 0.
             ListLight(1);
             ListLight(2);
         },
         "LightPosition",
         {{1, 0, 0, 1},
          {2, 0, 0, 1},
          {FLT_MAX, FLT_MAX, FLT_MAX, 0},
          {FLT_MAX, FLT_MAX, FLT_MAX, 0}},
         nullptr},
        {"range values beyond the capacity are cut with a message",
         ConstantText("LightRangeValues", "Float4Array", "ArraySize=\"2\""),
         [&] {
             // Three lights for an array of two: the first two entries are written, and the
             // message names both counts, 3 > 2.
             for (float x : {1.0f, 2.0f, 3.0f})
                 ListLight(x).SetAttenuation(0, 4, 0);
         },
         "LightRangeValues",
         {{0, 4, 0, 0.01f}, {0, 4, 0, 0.01f}},
         "Error: constant float4 vector array too big (3 > 2) [BasicAuto: LightRangeValues]\n"},
        {"the single specular value is scaled by 3.3",
         ConstantText("LightMaterialSpecular"),
         [&] {
             EnableLight(0);
             D3DMATERIAL9 material = {};
             // 0.5 * 3.3 is 1.65. The fourth component is scaled as well, from 1 to 3.3.
             material.Specular = {0.5f, 0.5f, 0.5f, 1};
             m_pDevice->SetMaterial(&material);
         },
         "LightMaterialSpecular",
         {{1.65f, 1.65f, 1.65f, 3.3f}},
         nullptr},
        {"a zero second range is infinite, not an error",
         ConstantText("ShaderLightParameters"),
         [&] { ListLight(0, 2, 0); },
         "ShaderLightParameters",
         {{-0.5f, -kInf, kInf, 0}},
         nullptr},
        {"no camera: the eye at the origin",
         ConstantText("EyePosition"),
         [] {},
         "EyePosition",
         {{0, 0, 0, 0}},
         nullptr},
        {"a disabled clip plane",
         ConstantText("ClipPlane"),
         [&] {
             // The plane is set but its enable bit is not, so the stored 1, 2, 3, 4 must not
             // appear. A point with w of 1 gives 1 against (0, 0, 0, 1), which is on the kept side
             // wherever the point lies.
             const float plane[4] = {1, 2, 3, 4};
             m_pManager->SetClipPlane(0, plane);
             m_pManager->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
         },
         "ClipPlane",
         {{0, 0, 0, 1}},
         nullptr},
        {"the single light range is the first enabled slot's list entry",
         ConstantText("LightRange"),
         [&] {
             // The ranges 1, 2 and 3 tell the list entries apart. Slot 2 is the one enabled, so
             // the third entry's 3 fills the whole vector.
             ListLight(0, 1);
             ListLight(0, 2);
             ListLight(0, 3);
             EnableLight(2);
         },
         "LightRange",
         {{3, 3, 3, 3}},
         nullptr,
         true},
    };
    // The case without a camera depends on this.
    ASSERT_EQ(GetLastAppliedCamera(), nullptr);
    for (const auto& c : cases) {
        // The list and the light slots are emptied before each case. Materials, clip planes and
        // other device states carry over, so a new case has to set whatever it relies on.
        m_List.GetLights().clear();
        for (DWORD i = 0; i < kCachedLights; ++i)
            m_pManager->LightEnable(i, FALSE);
        // This has to run before the material is made, because selecting the technique already
        // computes the values. The log mark lies between the two to catch what that computation
        // reports.
        c.setUp();
        CLogMark log;
        Material& material = WithTechnique(c.body);
        ASSERT_NE(material.GetTechnique(), nullptr) << c.what;
        if (c.afterPass) {
            ASSERT_EQ(material.ApplyPass(m_pDevice.Get(), 0), S_OK);
        }
        const EffectVariable& variable = Variable(material, c.variable);
        std::vector<D3DXVECTOR4> written;
        // A single vector is treated as a list of one, so both kinds go through the same
        // comparison.
        if (variable.GetType() == TVVectorArray)
            written.assign(variable.GetVectorArray(),
                           variable.GetVectorArray() + variable.GetVectorArrayCount());
        else
            written.push_back(variable.GetVector());
        // Fatal, since the loop below indexes both lists by the written size.
        ASSERT_EQ(written.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < written.size(); ++i) {
            // Steps from x to w, relying on the four floats of a D3DXVECTOR4 lying next to each
            // other.
            const float* pGot = &written[i].x;
            const float* pWant = &c.expected[i].x;
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(pGot[k], pWant[k])
                    << c.what << " entry " << i << " component " << k;
        }
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << c.what << log.Text();
        }
    }
}

TEST_F(MaterialAutoVariableTest, TheNormalizationCubeHoldsTheDirectionThroughEachTexel)
{
    Material& material =
        WithTechnique("<Stage><Texture Value=\"Variable:NormalizationCubeMap\"/></Stage>");
    ASSERT_NE(material.GetTechnique(), nullptr);
    auto* pCube = static_cast<IDirect3DCubeTexture9*>(
        Variable(material, "NormalizationCubeMap").GetTexture());
    ASSERT_NE(pCube, nullptr);
    // The variable gets the shared texture itself, not a copy of it.
    EXPECT_EQ(pCube, GetNormalizationCubeMap());
    const auto texel = [&](D3DCUBEMAP_FACES face, UINT i, UINT d) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(pCube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pitch is the length of a row in bytes and may exceed the width, so the row offset is
        // added to a byte pointer before the column is indexed as DWORD.
        const DWORD value = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                           d * locked.Pitch)[i];
        pCube->UnlockRect(face, 0);
        // Drops the top byte, leaving the three colour bytes that hold x, y and z.
        return value & 0xFFFFFF;
    };
    // Near the middle of this face the direction is about (1, 0, 0). A component v is stored as
    // 0.5 + v / 2, so 1 becomes FF and 0 becomes 80.
    EXPECT_EQ(texel(D3DCUBEMAP_FACE_POSITIVE_X, 128, 128), 0xFF8080u);
    // (-1, 1, 1) normalized: 0.5 -+ 0.2887 as bytes.
    EXPECT_EQ(texel(D3DCUBEMAP_FACE_POSITIVE_Z, 0, 0), 0x36C9C9u);
}

}  // namespace
