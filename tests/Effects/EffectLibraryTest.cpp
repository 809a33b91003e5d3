// The effect library the program embeds: every effect file is indexed, parses and expands
// without a message, every technique draws on llvmpipe (its shaders link) for the static values
// our packs give it, the effects the title names by pattern have what its controllers look up,
// and with pixel shaders 2.0 refused every effect still has a technique.
#include "../Graphics/GlPictureSupport.h"
#include "Effects/EffectManager.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

// The static values a meta effect of our library is compiled with, as materials bind them.
struct StaticValues {
    std::int32_t bump, light, environmentAlpha;
};
// Our packs put every map of a bump-mapped material on set 0; set 1 for the light map is the
// terrain's layout and keeps the declaration's second set honest.
const StaticValues kPackStaticValues[] = {{0, 0, 0}, {0, 1, 0}};

MetaVariableValues Bind(const StaticValues& values)
{
    return {{"BumpTexCoordIndex", &values.bump},
            {"LightTexCoordIndex", &values.light},
            {"EnvironmentAlphaTexCoordIndex", &values.environmentAlpha}};
}

// A library effect as a material uses it: a copy, and for a meta effect the copy expanded with
// the values and compiled.
Effect Compiled(Effect& library, const StaticValues& values)
{
    Effect effect = library;
    if (effect.IsMetaEffect()) {
        SetCurrentMetaTextFileName(effect.GetFileName());
        effect.GetMetaText().Parse();
        const MetaVariableValues bound = Bind(values);
        const std::set<std::string> missing = effect.GetMetaText().Update(bound);
        EXPECT_EQ(missing, std::set<std::string>{}) << effect.GetName();
        effect.LoadMetaEffect();
    }
    return effect;
}

// Stream 0 as our meshes carry it (position, normal, two coordinate sets), stream 1 the tangent
// frame.
struct MeshVertex {
    float position[3], normal[3], uv0[2], uv1[2];
};
struct TangentVertex {
    float tangent[4], binormal[4];
};

class EffectLibraryTest : public CGlPictureTest {
protected:
    static constexpr UINT kSize = 32;

    void SetUp() override { DestroyEffectManager(); }
    void TearDown() override
    {
        m_Textures.clear();
        m_pCube.Reset();
        m_pMesh.Reset();
        m_pTangents.Reset();
        m_pIndices.Reset();
        DestroyEffectManager();
        CGlPictureTest::TearDown();
    }

    static EffectManager* Manager() { return GetEffectManager(GetMainStorage()); }

    // Every effect of the index, loaded (meta effects up to their header).
    static std::vector<Effect*> LibraryEffects()
    {
        std::vector<Effect*> effects;
        for (const EffectIndexEntry& entry : Manager()->GetEntries()) {
            Effect* effect = Manager()->FindEffectByName(entry.GetName());
            EXPECT_NE(effect, nullptr) << entry.GetFileName();
            if (effect)
                effects.push_back(effect);
        }
        return effects;
    }

    void CreateDrawingObjects()
    {
        ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
        const MeshVertex quad[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {0, 1}},
                                    {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {0, 0}},
                                    {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 1}},
                                    {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0}}};
        TangentVertex frames[4];
        std::fill(std::begin(frames), std::end(frames), TangentVertex{{1, 0, 0, 1}, {0, 1, 0, 0}});
        ASSERT_NO_FATAL_FAILURE(Fill(m_pMesh, quad, sizeof(quad)));
        ASSERT_NO_FATAL_FAILURE(Fill(m_pTangents, frames, sizeof(frames)));
        const WORD indices[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(m_pDevice->CreateIndexBuffer(sizeof(indices), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                               m_pIndices.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        void* pData = nullptr;
        ASSERT_EQ(m_pIndices->Lock(0, sizeof(indices), &pData, 0), D3D_OK);
        std::memcpy(pData, indices, sizeof(indices));
        m_pIndices->Unlock();
        ASSERT_EQ(m_pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                               m_pCube.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
    }

    void Fill(ComPtr<IDirect3DVertexBuffer9>& buffer, const void* data, UINT size)
    {
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED,
                                                buffer.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        void* pData = nullptr;
        ASSERT_EQ(buffer->Lock(0, size, &pData, 0), D3D_OK);
        std::memcpy(pData, data, size);
        buffer->Unlock();
    }

    // A small texture of one colour for a map variable.
    IDirect3DTexture9* Texture(D3DCOLOR colour)
    {
        ComPtr<IDirect3DTexture9>& texture = m_Textures[colour];
        if (!texture) {
            EXPECT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                               texture.ReleaseAndGetAddressOf(), nullptr),
                      D3D_OK);
            D3DLOCKED_RECT locked;
            EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
            texture->UnlockRect(0);
        }
        return texture.Get();
    }

    // What a material and its controllers would have written: maps, address modes, coordinate
    // sets, and mid-range values for the surface variables.
    void FeedVariables(Technique& technique, const StaticValues& values)
    {
        const std::map<std::string, std::int32_t> sets = {
            {"DiffuseTexCoordIndex", 0},
            {"BumpTexCoordIndex", values.bump},
            {"LightTexCoordIndex", values.light},
            {"EnvironmentAlphaTexCoordIndex", values.environmentAlpha}};
        for (const auto& [name, entry] : technique.GetVariables()) {
            EffectVariable& variable = *entry.variable;
            if (name == "Environment")
                variable.SetTexture(m_pCube.Get());
            else if (name == "Bump")
                variable.SetTexture(Texture(D3DCOLOR_ARGB(255, 128, 128, 255)));
            else if (name == "Diffuse" || name == "Light" || name == "EnvironmentAlpha")
                variable.SetTexture(Texture(D3DCOLOR_ARGB(255, 200, 180, 160)));
            else if (name.ends_with("AddressU") || name.ends_with("AddressV"))
                variable.SetDWORD(D3DTADDRESS_WRAP);
            else if (sets.contains(name))
                variable.SetDWORD(sets.at(name));
            else if (name == "TextureFactor")
                variable.SetDWORD(static_cast<std::int32_t>(0xFF000000u));
            else if (name.ends_with("Matrix")) {
                D3DXMATRIX identity;
                D3DXMatrixIdentity(&identity);
                variable.SetMatrix(identity);
            } else if (variable.GetType() == TVUndefined)
                variable.SetVector(D3DXVECTOR4(0.5f, 0.5f, 2.0f, 1.0f));
        }
    }

    // Draws every pass of the technique over the quad; the device's answer for each draw.
    std::vector<HRESULT> DrawPasses(Technique& technique)
    {
        std::vector<HRESULT> results;
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        for (int pass = 0; pass < technique.GetPassCount(); ++pass) {
            // Fixed-function passes leave the vertex format to the caller, as meshes do.
            m_pDevice->SetVertexShader(nullptr);
            m_pDevice->SetPixelShader(nullptr);
            m_pDevice->SetVertexDeclaration(nullptr);
            m_pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
            m_pDevice->SetStreamSource(0, m_pMesh.Get(), 0, sizeof(MeshVertex));
            m_pDevice->SetStreamSource(1, m_pTangents.Get(), 0, sizeof(TangentVertex));
            m_pDevice->SetIndices(m_pIndices.Get());
            technique.ApplyPass(pass);
            results.push_back(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
        }
        EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
        return results;
    }

    ComPtr<IDirect3DVertexBuffer9> m_pMesh;
    ComPtr<IDirect3DVertexBuffer9> m_pTangents;
    ComPtr<IDirect3DIndexBuffer9> m_pIndices;
    ComPtr<IDirect3DCubeTexture9> m_pCube;
    std::map<D3DCOLOR, ComPtr<IDirect3DTexture9>> m_Textures;
};

TEST_F(EffectLibraryTest, EveryEmbeddedXmlResourceIsIndexedAndNothingElse)
{
    auto endsInXml = [](const std::string& name) {
        return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0;
    };
    std::vector<std::string> resources;
    ASSERT_TRUE(GetMainStorage()->FindFiles(".*", &resources));
    std::vector<std::string> xml;
    std::copy_if(resources.begin(), resources.end(), std::back_inserter(xml), endsInXml);
    std::vector<std::string> indexed;
    for (const EffectIndexEntry& entry : Manager()->GetEntries()) {
        indexed.push_back(entry.GetFileName());
        // The localisation table would come without an effect name.
        EXPECT_FALSE(entry.GetName().empty()) << entry.GetFileName();
    }
    std::sort(xml.begin(), xml.end());
    std::sort(indexed.begin(), indexed.end());
    EXPECT_EQ(indexed, xml);

    // Every file of the library is among them, and the localisation table is embedded, under
    // its numbers only.
    for (const auto& file : std::filesystem::directory_iterator(ND_EFFECTS_DIR)) {
        const std::string name = file.path().filename().string();
        if (endsInXml(name)) {
            EXPECT_EQ(std::count(indexed.begin(), indexed.end(), name), 1) << name;
        }
    }
    for (const char* number : {"#111", "#11"}) {
        Storage::IStorageFile* file = GetMainStorage()->OpenFile(number);
        ASSERT_NE(file, nullptr) << number;
        GetMainStorage()->CloseFile(file);
    }
    EXPECT_EQ(std::count_if(resources.begin(), resources.end(),
                            [](const std::string& name) { return name.starts_with("#"); }),
              0);
}

TEST_F(EffectLibraryTest, EveryEffectParsesAndExpandsWithoutAMessage)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    CLogMark log;
    std::set<std::string> names;
    for (Effect* effect : LibraryEffects()) {
        EXPECT_TRUE(names.insert(effect->GetName()).second) << "twice: " << effect->GetName();
        for (const StaticValues& values : kPackStaticValues) {
            Effect compiled = Compiled(*effect, values);
            EXPECT_GE(compiled.GetTechniqueCount(), 1) << compiled.GetName();
        }
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(EffectLibraryTest, EveryTechniqueDrawsOnLlvmpipe)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    CLogMark log;
    for (Effect* effect : LibraryEffects()) {
        for (const StaticValues& values : kPackStaticValues) {
            Effect compiled = Compiled(*effect, values);
            for (int index = 0; index < compiled.GetTechniqueCount(); ++index) {
                Technique& technique = compiled.GetTechnique(index);
                SCOPED_TRACE(compiled.GetName() + " / " + technique.GetName() + " with light set " +
                             std::to_string(values.light));
                EXPECT_GE(technique.GetPassCount(), 1);
                FeedVariables(technique, values);
                for (HRESULT result : DrawPasses(technique))
                    EXPECT_EQ(result, D3D_OK);
            }
        }
    }
    EXPECT_FALSE(log.Contains("does not link")) << log.Text();
    EXPECT_EQ(log.Text(), "");
}

// Every technique that uses a shader is followed by one that does not.
TEST_F(EffectLibraryTest, EveryShaderTechniqueIsFollowedByAFixedFunctionOne)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    auto usesShaders = [](Technique& technique) {
        for (int pass = 0; pass < technique.GetPassCount(); ++pass)
            if (!technique.GetPass(pass).GetPixelShaders().empty() ||
                !technique.GetPass(pass).GetVertexShaders().empty())
                return true;
        return false;
    };
    for (Effect* effect : LibraryEffects()) {
        Effect compiled = Compiled(*effect, kPackStaticValues[0]);
        const int count = compiled.GetTechniqueCount();
        ASSERT_GE(count, 1) << compiled.GetName();
        EXPECT_FALSE(usesShaders(compiled.GetTechnique(count - 1))) << compiled.GetName();
    }
}

TEST_F(EffectLibraryTest, WithPixelShaders2RefusedEveryEffectKeepsATechnique)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    auto* pGlD3D = dynamic_cast<CGlDirect3D*>(m_pD3D.Get());
    ASSERT_NE(pGlD3D, nullptr);
    pGlD3D->RefuseShaderModels(Platform::Shader::kPS20);
    for (Effect* effect : LibraryEffects()) {
        Effect compiled = Compiled(*effect, kPackStaticValues[0]);
        ASSERT_GE(compiled.GetTechniqueCount(), 1) << compiled.GetName();
        Technique& technique = compiled.GetTechnique(0);
        FeedVariables(technique, kPackStaticValues[0]);
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK) << compiled.GetName();
    }
}

struct TitleEffect {
    const char* pattern;
    std::vector<std::string> maps;
    const char* firstTechnique;
    std::vector<std::string> variables;
    bool blends;  // without depth writes
};

TEST_F(EffectLibraryTest, TheEffectsTheTitleNamesHaveWhatItsControllersLookUp)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    const std::vector<std::string> surface = {"SpecularPower", "FresnelPower",  "DiffuseColor",
                                              "SpecularColor", "SpecularLevel", "DiffuseLevel"};
    const std::vector<std::string> fourMaps = {"Diffuse", "Light", "Bump", "EnvironmentAlpha"};
    const TitleEffect cases[] = {
        {"MetalWoodPlasticEffect", fourMaps, "Complex", surface, false},
        {"MetalWoodPlasticEffectTransparence", fourMaps, "Complex", surface, true},
        {"MetalWoodPlasticEffectTransparenceWithoutSpecular",
         {"Diffuse", "Light", "Bump"},
         "Complex",
         {"FresnelPower", "DiffuseColor", "DiffuseLevel"},
         true},
        {"RiverDiffuseBump",
         {"Diffuse", "Bump", "Environment"},
         "BumpPass",
         {"LightPosition", "FogDensitySquare", "fvDiffuseColor", "SpecularPower", "FresnelPower",
          "BumpStrength", "fvSpecularColor", "fvFogColor"},
         false},
        {"IlluminateTexture",
         {"Diffuse", "Light", "EnvironmentAlpha"},
         "First",
         {"TextureFactor", "Diffuse", "Light", "EnvironmentAlpha"},
         false},
        {"Basic.*",
         {"Diffuse", "Bump"},
         "OmniPass",
         {"LightPosition", "LightMaterialDiffuse"},
         true},
        {"Basic.*", {"Diffuse"}, "Simple", {"TextureFactor", "Diffuse"}, false},
        {"Basic.*", {}, "Simple", {}, false},
    };
    for (const TitleEffect& wanted : cases) {
        SCOPED_TRACE(wanted.pattern);
        Effect* library = Manager()->FindEffect(wanted.maps, wanted.pattern);
        ASSERT_NE(library, nullptr);
        Effect effect = Compiled(*library, kPackStaticValues[0]);
        ASSERT_GE(effect.GetTechniqueCount(), 1);
        Technique& technique = effect.GetTechnique(0);
        EXPECT_EQ(technique.GetName(), wanted.firstTechnique);
        for (const std::string& name : wanted.variables)
            EXPECT_TRUE(technique.IsVariableDeclared(name)) << name;
        if (wanted.variables.size() == 3) {  // the specular three stay out without a highlight
            for (const char* name : {"SpecularPower", "SpecularColor", "SpecularLevel"})
                EXPECT_FALSE(technique.IsVariableDeclared(name)) << name;
        }
        bool blends = false;
        bool writesDepth = true;
        for (const RenderStateCommand& command : technique.GetPass(0).GetRenderStates()) {
            if (command.state == D3DRS_ALPHABLENDENABLE)
                blends = command.variable->GetDWORD() != 0;
            if (command.state == D3DRS_ZWRITEENABLE)
                writesDepth = command.variable->GetDWORD() != 0;
        }
        EXPECT_EQ(blends, wanted.blends);
        if (std::string(wanted.pattern).starts_with("MetalWood")) {
            EXPECT_EQ(writesDepth, !wanted.blends);
        }
    }
    // The ambient pass of an OmniPass material points ColorArg2 of stage 0 at the texture
    // factor: the ambient effect must modulate its texture with that argument.
    Effect* ambient = Manager()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(ambient, nullptr);
    const Pass& pass = ambient->GetTechnique(0).GetPass(0);
    std::map<D3DTEXTURESTAGESTATETYPE, std::int32_t> stage0;
    for (const TextureStageStateCommand& command : pass.GetTextureStageStates())
        if (command.stage == 0)
            stage0[command.type] = command.variable->GetDWORD();
    EXPECT_EQ(stage0[D3DTSS_COLOROP], D3DTOP_MODULATE);
    EXPECT_EQ(stage0[D3DTSS_COLORARG1], D3DTA_TEXTURE);
}

}  // namespace

// No tuning branch sets "FresnelPower", so the metal-wood-plastic highlight is drawn with 0: the
// Fresnel term must then be 1 (no term) where the surface faces the eye, its base near 0 (the
// program keeps the base above 0, as a power of 0 taken of 0 is undefined on some hardware).
// With the power 1 the term darkens the facing highlight.
TEST_F(EffectLibraryTest, FresnelPowerZeroLeavesTheHighlightWhole)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    Effect* library = Manager()->FindEffect({"Diffuse", "Light", "Bump", "EnvironmentAlpha"},
                                            "MetalWoodPlasticEffect");
    ASSERT_NE(library, nullptr);
    Effect effect = Compiled(*library, kPackStaticValues[0]);
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(technique.GetName(), "Complex");
    auto highlight = [&](float fresnelPower) {
        FeedVariables(technique, kPackStaticValues[0]);
        // Eye and light straight in front of the quad, along its normal.
        technique.SetVector("EyePosition", D3DXVECTOR4(0, 0, -10, 0));
        technique.SetVector("LightPosition", D3DXVECTOR4(0, 0, -10, 0));
        technique.SetVector("DiffuseColor", D3DXVECTOR4(0, 0, 0, 1));
        technique.SetVector("SpecularColor", D3DXVECTOR4(1, 0, 0, 1));
        technique.SetVector("SpecularPower", D3DXVECTOR4(8, 8, 8, 8));
        technique.SetVector("SpecularLevel", D3DXVECTOR4(1, 0, 0, 0));
        technique.SetVector("FresnelPower",
                            D3DXVECTOR4(fresnelPower, fresnelPower, fresnelPower, fresnelPower));
        Clear(D3DCOLOR_XRGB(0, 0, 255));
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK);
        return ReadBack().At(kSize / 2, kSize / 2);
    };
    // The mask (the EnvironmentAlpha map's red, 200) times the whole highlight.
    EXPECT_LE(ChannelDistance(highlight(0.0f), D3DCOLOR_XRGB(200, 0, 0)), 6)
        << std::hex << highlight(0.0f);
    EXPECT_LE(ChannelDistance(highlight(1.0f), D3DCOLOR_XRGB(0, 0, 0)), 6)
        << std::hex << highlight(1.0f);
}
