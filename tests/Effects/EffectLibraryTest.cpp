// The effect library the program embeds: every effect file is indexed, parses and expands
// without a message, every technique draws on llvmpipe (its shaders link) for the static values
// our packs give it, the effects the title names by pattern have what its controllers look up
// (and the highlight and glow they promise), with pixel shaders 2.0 refused every effect still
// has a technique, and every mesh of our packs carries the coordinate sets its maps use.
#include "../Graphics/GlPictureSupport.h"
#include "EffectLibrarySupport.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/CachedText.h"
#include "Graphics/FontAtlas.h"
#include "Objects/ScenePack.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <strings.h>

namespace {

// The "MultipassDepthBias" the screensaver shell starts with.
constexpr float kShellDepthBias = -0.00001f;

// A library effect as a material uses it, expanded without a name left unbound.
Effect Compiled(Effect& library, const StaticValues& values)
{
    std::set<std::string> missing;
    Effect effect = CompiledEffect(library, values, &missing);
    EXPECT_EQ(missing, std::set<std::string>{}) << effect.GetName();
    return effect;
}

class EffectLibraryTest : public CGlPictureTest {
protected:
    static constexpr UINT kSize = 32;

    void SetUp() override { DestroyEffectManager(); }
    void TearDown() override
    {
        m_Drawing = CEffectDrawing();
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
        const std::vector<MeshVertex> quad = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {0, 1}},
                                              {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {0, 0}},
                                              {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 1}},
                                              {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0}}};
        const std::vector<TangentVertex> frames(4, TangentVertex{{1, 0, 0, 1}, {0, 1, 0, 0}});
        ASSERT_TRUE(m_Drawing.Create(m_pDevice.Get(), quad, frames, {0, 1, 2, 2, 1, 3}));
    }
    void FeedVariables(Technique& technique, const StaticValues& values)
    {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_Drawing.FeedVariables(technique, values, identity);
    }
    std::vector<HRESULT> DrawPasses(Technique& technique)
    {
        EXPECT_EQ(m_pDevice->BeginScene(), D3D_OK);
        std::vector<HRESULT> results = m_Drawing.DrawPasses(technique);
        EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
        return results;
    }

    CEffectDrawing m_Drawing;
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

// The title turns on vertex fog, which a vertex program must feed: an unwritten fog value fogs
// the vertex fully, and the whole mesh draws in the fog colour.
TEST_F(EffectLibraryTest, EveryVertexProgramWritesItsFog)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    const auto writesFog = [](IDirect3DVertexShader9& shader) {
        UINT size = 0;
        shader.GetFunction(nullptr, &size);
        std::vector<std::uint32_t> tokens(size / sizeof(std::uint32_t));
        shader.GetFunction(tokens.data(), &size);
        Platform::Shader::ShaderProgram program;
        std::string error;
        EXPECT_TRUE(Platform::Shader::DecodeShader(tokens, program, error)) << error;
        return std::ranges::any_of(program.instructions, [](const auto& instruction) {
            return instruction.hasDestination &&
                   instruction.destination.type == Platform::Shader::RegisterType::RastOut &&
                   instruction.destination.index == 1;
        });
    };
    int programs = 0;
    for (Effect* effect : LibraryEffects()) {
        Effect compiled = Compiled(*effect, kPackStaticValues[0]);
        for (int t = 0; t < compiled.GetTechniqueCount(); ++t)
            for (int pass = 0; pass < compiled.GetTechnique(t).GetPassCount(); ++pass)
                for (const VertexShaderChoice& choice :
                     compiled.GetTechnique(t).GetPass(pass).GetVertexShaders()) {
                    ASSERT_TRUE(choice.shader) << compiled.GetName();
                    EXPECT_TRUE(writesFog(*choice.shader.Get())) << compiled.GetName();
                    ++programs;
                }
    }
    EXPECT_GT(programs, 0);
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

// The towns' windows: the glow of the light map, masked by the EnvironmentAlpha map, is scaled
// by the alpha of the texture factor ("IlluminateTexture.Factor" 255 lit, 0 dark). Unlit
// vertices (black) leave only the glow.
TEST_F(EffectLibraryTest, IlluminateTextureGlowsByTheFactorsAlpha)
{
    ASSERT_NO_FATAL_FAILURE(CreateDrawingObjects());
    Effect* library =
        Manager()->FindEffect({"Diffuse", "Light", "EnvironmentAlpha"}, "IlluminateTexture");
    ASSERT_NE(library, nullptr);
    Effect effect = *library;
    Technique& technique = effect.GetTechnique(0);
    auto centre = [&](std::uint32_t factor) {
        FeedVariables(technique, kPackStaticValues[0]);
        technique.SetDWORD("TextureFactor", static_cast<std::int32_t>(factor));
        Clear(D3DCOLOR_XRGB(0, 0, 255));
        for (HRESULT result : DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK);
        return ReadBack().At(kSize / 2, kSize / 2);
    };
    // Light map times mask: (200, 180, 160) squared over 255.
    EXPECT_LE(ChannelDistance(centre(0xFF000000u), D3DCOLOR_XRGB(157, 127, 100)), 4)
        << std::hex << centre(0xFF000000u);
    EXPECT_LE(ChannelDistance(centre(0x00000000u), D3DCOLOR_XRGB(0, 0, 0)), 4)
        << std::hex << centre(0x00000000u);
}

// A sphere of radius 1 around the origin: both coordinate sets wrap it twice round and once
// from pole to pole; the tangent runs along the first coordinate, the binormal along the second.
struct SphereMesh {
    std::vector<MeshVertex> vertices;
    std::vector<TangentVertex> frames;
    std::vector<WORD> indices;
};
SphereMesh Sphere(int slices, int stacks)
{
    SphereMesh sphere;
    constexpr float kPi = 3.14159265f;
    for (int stack = 0; stack <= stacks; ++stack) {
        const float v = static_cast<float>(stack) / static_cast<float>(stacks);
        const float theta = v * kPi;  // from the top pole down
        for (int slice = 0; slice <= slices; ++slice) {
            const float u = static_cast<float>(slice) / static_cast<float>(slices);
            const float phi = u * 2 * kPi;
            const float n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                std::cos(theta)};
            const float t[3] = {-std::sin(phi), std::cos(phi), 0};
            // The binormal points down the sphere, where the second coordinate grows.
            const float b[3] = {std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi),
                                -std::sin(theta)};
            sphere.vertices.push_back(
                {{n[0], n[1], n[2]}, {n[0], n[1], n[2]}, {2 * u, v}, {2 * u, v}});
            sphere.frames.push_back({{t[0], t[1], t[2], 1}, {b[0], b[1], b[2], 0}});
        }
    }
    for (int stack = 0; stack < stacks; ++stack)
        for (int slice = 0; slice < slices; ++slice) {
            const auto a = static_cast<WORD>(stack * (slices + 1) + slice);
            const auto below = static_cast<WORD>(a + slices + 1);
            sphere.indices.insert(sphere.indices.end(),
                                  {a, below, static_cast<WORD>(a + 1), static_cast<WORD>(a + 1),
                                   below, static_cast<WORD>(below + 1)});
        }
    return sphere;
}

// The picture's textures, made here: a checker in two colours, a normal map of round bumps, a
// light map brightening towards one edge, a mask of stripes, and a night cube (dark blue
// brightening upwards, z up, with a pale moon at +x).
class CPictureTextures {
public:
    explicit CPictureTextures(IDirect3DDevice9* pDevice) : m_pDevice(pDevice) {}

    IDirect3DTexture9* Checker(D3DCOLOR a, D3DCOLOR b)
    {
        return Make(32, [=](int x, int y) { return ((x / 8 + y / 8) % 2) ? a : b; });
    }
    IDirect3DTexture9* Bumps()
    {
        return Make(32, [](int x, int y) {
            const float dx = static_cast<float>(x % 16) - 7.5f;
            const float dy = static_cast<float>(y % 16) - 7.5f;
            // Hemispheres of radius 7: the normal leans out from each centre.
            const float r2 = dx * dx + dy * dy;
            float nx = 0, ny = 0;
            if (r2 < 49) {
                nx = dx / 7;
                ny = dy / 7;
            }
            const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
            auto channel = [](float value) {
                return static_cast<int>(std::lround(127.5f + 127.5f * value));
            };
            return static_cast<D3DCOLOR>(D3DCOLOR_ARGB(255, channel(nx), channel(ny), channel(nz)));
        });
    }
    IDirect3DTexture9* LightMap()
    {
        return Make(32, [](int x, int) {
            const int level = 90 + x * 5;
            return static_cast<D3DCOLOR>(D3DCOLOR_ARGB(255, level, level * 9 / 10, level * 6 / 10));
        });
    }
    IDirect3DTexture9* Stripes()
    {
        return Make(32, [](int x, int) {
            return (x / 4) % 2 ? D3DCOLOR_ARGB(255, 255, 255, 255) : D3DCOLOR_ARGB(0, 40, 40, 40);
        });
    }
    IDirect3DCubeTexture9* NightCube()
    {
        constexpr int kEdge = 32;
        if (m_pDevice->CreateCubeTexture(kEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                         m_pCube.ReleaseAndGetAddressOf(), nullptr) != D3D_OK)
            return nullptr;
        for (int face = 0; face < 6; ++face) {
            D3DLOCKED_RECT locked;
            if (m_pCube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0) !=
                D3D_OK)
                continue;
            for (int y = 0; y < kEdge; ++y)
                for (int x = 0; x < kEdge; ++x) {
                    // The face's texel as a direction (the usual cube face layout).
                    const float s = 2 * (static_cast<float>(x) + 0.5f) / kEdge - 1;
                    const float t = 2 * (static_cast<float>(y) + 0.5f) / kEdge - 1;
                    const float directions[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t},
                                                    {s, -1, -t}, {s, -t, 1},  {-s, -t, -1}};
                    const float* d = directions[face];
                    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    const float up = d[2] / length;
                    const bool moon = d[0] / length > 0.93f;
                    const int blue = std::clamp(static_cast<int>(60 + 150 * up), 10, 255);
                    const D3DCOLOR colour = moon ? D3DCOLOR_XRGB(250, 245, 200)
                                                 : D3DCOLOR_XRGB(blue / 5, blue / 3, blue);
                    static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
                }
            m_pCube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
        }
        return m_pCube.Get();
    }

private:
    template <typename Texel>
    IDirect3DTexture9* Make(int edge, Texel texel)
    {
        ComPtr<IDirect3DTexture9>& texture = m_Textures.emplace_back();
        if (m_pDevice->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     texture.ReleaseAndGetAddressOf(), nullptr) != D3D_OK)
            return nullptr;
        D3DLOCKED_RECT locked;
        if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
            for (int y = 0; y < edge; ++y)
                for (int x = 0; x < edge; ++x)
                    static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = texel(x, y);
            texture->UnlockRect(0);
        }
        return texture.Get();
    }

    IDirect3DDevice9* m_pDevice;
    std::vector<ComPtr<IDirect3DTexture9>> m_Textures;
    ComPtr<IDirect3DCubeTexture9> m_pCube;
};

// A name in lines of at most the width given, broken before capitals.
std::vector<std::string> LabelLines(const std::string& name, size_t width)
{
    std::vector<std::string> lines(1);
    for (size_t start = 0; start < name.size();) {
        size_t end = start + 1;
        while (end < name.size() && !std::isupper(static_cast<unsigned char>(name[end])))
            ++end;
        const std::string word = name.substr(start, end - start);
        if (!lines.back().empty() && lines.back().size() + word.size() > width)
            lines.emplace_back();
        lines.back() += word;
        start = end;
    }
    return lines;
}

// One labelled sphere per library effect over a dark ground, lit by a point light above and in
// front of the rows, written beside the test as effect-library.png for a person to look at.
// "IlluminateTexture" is drawn at factor 255 and 0, the OmniPass effect over its ambient effect
// with a red and a blue light. The checks catch what a person would: a sphere not drawn, an
// OmniPass light lost, a glow that the factor does not switch.
TEST_F(EffectLibraryTest, DrawsEveryEffectOnASphereIntoAPicture)
{
    constexpr UINT kWidth = 1280, kHeight = 800;
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kWidth, kHeight));
    const SphereMesh sphere = Sphere(48, 24);
    ASSERT_TRUE(m_Drawing.Create(m_pDevice.Get(), sphere.vertices, sphere.frames, sphere.indices));
    CPictureTextures textures(m_pDevice.Get());
    IDirect3DCubeTexture9* pCube = textures.NightCube();
    ASSERT_NE(pCube, nullptr);
    IDirect3DTexture9* pBumps = textures.Bumps();
    IDirect3DTexture9* pLightMap = textures.LightMap();
    IDirect3DTexture9* pStripes = textures.Stripes();
    FontAtlas font;
    ASSERT_TRUE(font.LoadFromResource("NEWFONT.FNT"));

    // What each sphere shows: an effect's first technique, with the texture factor given.
    struct Entry {
        std::string label;
        Effect* effect;
        std::uint32_t factor;
        size_t look;  // the checker colours, the same for both factors of an effect
    };
    std::vector<Entry> entries;
    Effect* omni = nullptr;
    size_t looks = 0;
    for (Effect* effect : LibraryEffects()) {
        if (effect->GetName() == "IlluminateTexture") {
            entries.push_back({"IlluminateTexture 255", effect, 0xFF000000u, looks});
            entries.push_back({"IlluminateTexture 0", effect, 0x00000000u, looks});
        } else {
            entries.push_back({effect->GetName(), effect, 0xFF000000u, looks});
        }
        ++looks;
        if (Compiled(*effect, kPackStaticValues[0]).GetTechnique(0).GetName() == "OmniPass")
            omni = effect;
    }
    ASSERT_NE(omni, nullptr);
    Effect* ambient = Manager()->FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(ambient, nullptr);

    // Four rows of five on the ground, the camera above the near edge looking over them.
    constexpr int kColumns = 5;
    constexpr float kColumnSpacing = 3.7f, kRowSpacing = 3.9f;
    const D3DXVECTOR3 eye(0, -6.0f, 15.0f);
    D3DXMATRIX view, projection;
    LookAt(eye, D3DXVECTOR3(0, 3.9f, 0), 0.5f, 100.0f, &view, &projection);
    const D3DXVECTOR4 lightPosition(-3, -2, 9, 1);
    const D3DXVECTOR4 eyePosition(eye.x, eye.y, eye.z, 1);
    auto centreOf = [&](size_t index) {
        const int column = static_cast<int>(index % kColumns);
        const int row = static_cast<int>(index / kColumns);
        return D3DXVECTOR3((static_cast<float>(column) - (kColumns - 1) / 2.0f) * kColumnSpacing,
                           static_cast<float>(row) * kRowSpacing, 1.0f);
    };
    // Where a world point lands on the picture.
    auto screenOf = [&](const D3DXVECTOR3& point) {
        D3DXMATRIX viewProjection = view * projection;
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        return std::pair<float, float>{(clip.x / clip.w + 1) / 2 * kWidth,
                                       (1 - clip.y / clip.w) / 2 * kHeight};
    };

    // The fixed-function effects light their vertices with the same point light.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Position = {lightPosition.x, lightPosition.y, lightPosition.z};
    light.Range = 100;
    light.Attenuation0 = 1;
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};

    Clear(D3DCOLOR_XRGB(0, 0, 0));
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    DrawGround(-40, 40, -12, 40, D3DCOLOR_XRGB(28, 30, 40), D3DCOLOR_XRGB(6, 7, 12));
    m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_pManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_pManager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 48));
    m_pManager->SetLight(0, &light);
    m_pManager->LightEnable(0, TRUE);
    m_pDevice->SetMaterial(&material);

    // Draws the technique on the sphere at the centre, the surface values set the way the
    // tuning branches set them.
    auto draw = [&](Technique& technique, const D3DXVECTOR3& centre, std::uint32_t factor,
                    IDirect3DTexture9* pDiffuse, const std::function<void(Technique&)>& adjust) {
        // Each sphere starts unblended, as the render queue starts an opaque part: an effect
        // that blends says so in its pass, and none inherits the blending of the one before.
        m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        D3DXMATRIX world, worldTransposed;
        D3DXMatrixTranslation(&world, centre.x, centre.y, centre.z);
        m_pDevice->SetTransform(D3DTS_WORLD, &world);
        m_pManager->SetTransformCached(D3DTS_WORLD, &world);
        m_Drawing.FeedVariables(technique, kPackStaticValues[0], world * view * projection);
        D3DXMatrixTranspose(&worldTransposed, &world);
        technique.SetMatrix("WorldMatrix", worldTransposed);
        technique.SetTexture("Bump", pBumps);
        technique.SetTexture("Light", pLightMap);
        technique.SetTexture("EnvironmentAlpha", pStripes);
        technique.SetTexture("Environment", pCube);
        technique.SetDWORD("TextureFactor", static_cast<std::int32_t>(factor));
        technique.SetVector("EyePosition", eyePosition);
        technique.SetVector("LightPosition", lightPosition);
        technique.SetVector("DiffuseColor", D3DXVECTOR4(1, 1, 1, 1));
        technique.SetVector("SpecularColor", D3DXVECTOR4(1, 1, 0.9f, 1));
        technique.SetVector("SpecularPower", D3DXVECTOR4(24, 24, 24, 24));
        technique.SetVector("SpecularLevel", D3DXVECTOR4(1, 1, 1, 1));
        technique.SetVector("DiffuseLevel", D3DXVECTOR4(1, 1, 1, 1));
        technique.SetVector("FresnelPower", D3DXVECTOR4(0, 0, 0, 0));
        technique.SetVector("fvDiffuseColor", D3DXVECTOR4(0.3f, 0.45f, 0.6f, 1));
        technique.SetVector("fvSpecularColor", D3DXVECTOR4(1, 1, 1, 1));
        technique.SetVector("BumpStrength", D3DXVECTOR4(1, 1, 1, 1));
        technique.SetVector("FogDensitySquare", D3DXVECTOR4(0, 0, 0, 0));
        technique.SetVector("fvFogColor", D3DXVECTOR4(0, 0, 0, 1));
        technique.SetTexture("Diffuse", pDiffuse);
        if (adjust)
            adjust(technique);
        for (HRESULT result : m_Drawing.DrawPasses(technique))
            EXPECT_EQ(result, D3D_OK) << technique.GetName();
    };

    CachedText labels;
    labels.SetFont(&font);
    std::vector<Effect> compiled;  // kept until the frame is read back
    compiled.reserve(entries.size() + 1);
    constexpr D3DCOLOR kChecks[][2] = {{D3DCOLOR_XRGB(200, 60, 50), D3DCOLOR_XRGB(230, 200, 150)},
                                       {D3DCOLOR_XRGB(60, 150, 70), D3DCOLOR_XRGB(220, 220, 200)},
                                       {D3DCOLOR_XRGB(70, 90, 200), D3DCOLOR_XRGB(210, 210, 230)},
                                       {D3DCOLOR_XRGB(180, 140, 60), D3DCOLOR_XRGB(90, 60, 40)}};
    size_t omniIndex = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        SCOPED_TRACE(entry.label);
        const D3DXVECTOR3 centre = centreOf(i);
        Effect& effect = compiled.emplace_back(Compiled(*entry.effect, kPackStaticValues[0]));
        Technique& technique = effect.GetTechnique(0);
        const D3DCOLOR* check = kChecks[entry.look % std::size(kChecks)];
        if (entry.effect == omni) {
            // The ambient effect first, then the light pass once per light, added.
            omniIndex = i;
            Effect& base = compiled.emplace_back(Compiled(*ambient, kPackStaticValues[0]));
            IDirect3DTexture9* pGrey = textures.Checker(0xFFE0E0E0, 0xFF909090);
            m_pManager->LightEnable(0, FALSE);
            draw(base.GetTechnique(0), centre, entry.factor, pGrey, nullptr);
            m_pManager->LightEnable(0, TRUE);
            const std::pair<D3DXVECTOR4, D3DXVECTOR4> lights[] = {
                {D3DXVECTOR4(centre.x - 3, centre.y - 2, centre.z + 1, 1),
                 D3DXVECTOR4(1, 0.15f, 0.1f, 1)},
                {D3DXVECTOR4(centre.x + 3, centre.y - 2, centre.z + 1, 1),
                 D3DXVECTOR4(0.1f, 0.3f, 1, 1)}};
            // The light passes as a material draws them: no depth writes, and pulled forward by
            // the shell's multipass depth bias, so that the shader's depths pass the
            // fixed-function ambient pass's everywhere on the sphere.
            m_pManager->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            m_pManager->SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(kShellDepthBias));
            for (const auto& [position, colour] : lights)
                draw(technique, centre, entry.factor, pGrey, [&](Technique& pass) {
                    pass.SetVector("LightPosition", position);
                    pass.SetVector("LightMaterialDiffuse", colour);
                });
            m_pManager->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            m_pManager->SetRenderState(D3DRS_DEPTHBIAS, 0);
        } else {
            draw(technique, centre, entry.factor, textures.Checker(check[0], check[1]), nullptr);
        }
        // The name under the sphere's outline, broken into lines at capitals where long.
        const auto [x, y] = screenOf(centre);
        const auto [edgeX, edgeY] = screenOf(D3DXVECTOR3(centre.x + 1, centre.y, centre.z));
        float lineY = y + std::abs(edgeX - x) + 4;
        for (const std::string& line : LabelLines(entry.label, 16)) {
            labels.AddTextAligned(line.c_str(), x, lineY, 0.5f, 0, 1, 1, 0.8f, 1, 0.42f);
            lineY += 13;
        }
    }
    labels.Render();
    ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
    const GlPicture picture = ReadBack();
    ASSERT_NO_FATAL_FAILURE(WritePicture(picture, ND_PICTURE_DIR "/effect-library.png"));

    // The pixels of a sphere's disc on the picture (the middle of its outline, shrunk to stay
    // inside the silhouette).
    auto disc = [&](size_t index) {
        const D3DXVECTOR3 centre = centreOf(index);
        const auto [cx, cy] = screenOf(centre);
        const auto [ex, ey] = screenOf(D3DXVECTOR3(centre.x + 1, centre.y, centre.z));
        const float radius = 0.6f * std::abs(ex - cx);
        std::vector<D3DCOLOR> pixels;
        for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y)
            for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    pixels.push_back(picture.At(static_cast<UINT>(x), static_cast<UINT>(y)));
        return pixels;
    };
    auto channel = [](D3DCOLOR pixel, int shift) {
        return static_cast<int>((pixel >> shift) & 0xFF);
    };
    auto brightness = [&](size_t index) {
        long sum = 0;
        const std::vector<D3DCOLOR> pixels = disc(index);
        for (D3DCOLOR pixel : pixels)
            sum += channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0);
        return static_cast<double>(sum) / static_cast<double>(pixels.size());
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each sphere drawn: most of its disc differs clearly from the ground beside it.
        const D3DXVECTOR3 centre = centreOf(i);
        const auto [cx, cy] = screenOf(centre);
        const auto [ex, ey] = screenOf(D3DXVECTOR3(centre.x + 1, centre.y, centre.z));
        const D3DCOLOR ground =
            picture.At(static_cast<UINT>(cx + 1.6f * std::abs(ex - cx)), static_cast<UINT>(cy));
        EXPECT_LE(ChannelDistance(ground, D3DCOLOR_XRGB(20, 22, 30)), 16) << std::hex << ground;
        const std::vector<D3DCOLOR> pixels = disc(i);
        const auto drawn = std::count_if(pixels.begin(), pixels.end(), [&](D3DCOLOR pixel) {
            return ChannelDistance(pixel, ground) > 30;
        });
        EXPECT_GT(drawn, static_cast<long>(pixels.size()) / 2) << entries[i].label;
    }
    // Both of the OmniPass lights show: some pixels clearly red, some clearly blue.
    const std::vector<D3DCOLOR> omniPixels = disc(omniIndex);
    EXPECT_TRUE(std::any_of(omniPixels.begin(), omniPixels.end(), [&](D3DCOLOR pixel) {
        return channel(pixel, 16) > channel(pixel, 0) + 60;
    }));
    EXPECT_TRUE(std::any_of(omniPixels.begin(), omniPixels.end(), [&](D3DCOLOR pixel) {
        return channel(pixel, 0) > channel(pixel, 16) + 60;
    }));
    // The light passes add on the whole sphere: no pixel sits clearly darker than the pixels
    // two to its left and right, as where a light pass loses the depth test to the ambient one.
    {
        const D3DXVECTOR3 centre = centreOf(omniIndex);
        const auto [cx, cy] = screenOf(centre);
        const auto [ex, ey] = screenOf(D3DXVECTOR3(centre.x + 1, centre.y, centre.z));
        const int radius = static_cast<int>(0.6f * std::abs(ex - cx));
        auto level = [&](int x, int y) {
            const D3DCOLOR pixel = picture.At(static_cast<UINT>(static_cast<int>(cx) + x),
                                              static_cast<UINT>(static_cast<int>(cy) + y));
            return channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0);
        };
        int speckles = 0;
        for (int y = -radius; y <= radius; ++y)
            for (int x = -radius + 2; x <= radius - 2; ++x)
                if (x * x + y * y <= radius * radius)
                    speckles +=
                        level(x - 2, y) - level(x, y) > 90 && level(x + 2, y) - level(x, y) > 90;
        EXPECT_EQ(speckles, 0);
    }
    // The glow switched by the factor.
    const auto lit = std::find_if(entries.begin(), entries.end(), [](const Entry& entry) {
        return entry.label == "IlluminateTexture 255";
    });
    ASSERT_NE(lit, entries.end());
    const auto litIndex = static_cast<size_t>(lit - entries.begin());
    EXPECT_GT(brightness(litIndex), brightness(litIndex + 1) + 30);
}

// Every generated pack the program embeds, parsed.
std::vector<std::pair<std::string, ScenePack::Scene>> EmbeddedPacks()
{
    std::vector<std::string> names;
    GetMainStorage()->FindFiles(".*", &names);
    std::vector<std::pair<std::string, ScenePack::Scene>> packs;
    for (const std::string& name : names) {
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".sss") != 0)
            continue;
        Storage::IStorageFile* file = GetMainStorage()->OpenFile(name.c_str());
        if (!file)
            continue;
        const std::uint32_t size = file->GetSize();
        ScenePack::Scene scene;
        const bool parsed = ParseScenePack(scene, file->MapBytes(size), size);
        GetMainStorage()->CloseFile(file);
        EXPECT_TRUE(parsed) << name;
        packs.emplace_back(name, std::move(scene));
    }
    return packs;
}

// Every material of every generated pack, under the patterns the title gives it, finds its
// effect (and an OmniPass effect its ambient effect) and a technique.
TEST_F(EffectLibraryTest, EveryMaterialOfOurPacksFindsItsEffect)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(kSize, kSize));
    std::set<std::string> effectsUsed;
    for (const auto& [packName, pack] : EmbeddedPacks()) {
        Scene scene(m_pDevice.Get());
        scene.Load(packName, nullptr);
        GiveTitlePatterns(scene);
        CLogMark log;
        int materials = 0;
        scene.ForEachMaterial(".*", [&](Material* pMaterial) {
            ++materials;
            pMaterial->UpdateEffect();
            EXPECT_NE(pMaterial->GetTechnique(), nullptr)
                << packName << ": " << pMaterial->GetName();
            effectsUsed.insert(pMaterial->GetEffect().GetName());
        });
        EXPECT_EQ(materials, pack.material_size()) << packName;
        // Neither "FAILED to find suitable effect" nor any other line (Lua, reader, shaders).
        EXPECT_EQ(log.Text(), "") << packName;
    }
    // The title's effects are among those used.
    for (const char* name : {"MetalWoodPlasticEffect", "RiverDiffuseBump", "IlluminateTexture"})
        EXPECT_TRUE(effectsUsed.contains(name)) << name;
}

// A mesh's vertex holds one coordinate pair per set up to the highest set its material's maps
// use, and the bump-mapped materials use the sets the library's meta effects are checked with.
TEST_F(EffectLibraryTest, EveryMeshCarriesTheCoordinateSetsItsMapsUse)
{
    const auto packs = EmbeddedPacks();
    EXPECT_GE(packs.size(), 4u);  // the landscape, the skyboxes, the team's two
    for (const auto& [packName, scene] : packs) {
        std::map<std::string, int> highestSet;
        for (const ScenePack::Material& material : scene.material()) {
            int highest = -1;
            std::map<std::string, int> sets;
            for (const ScenePack::TextureMap& map : material.texturemap()) {
                highest = std::max(highest, map.texcoordchannel());
                sets[map.typename_()] = map.texcoordchannel();
            }
            highestSet[material.name()] = highest;
            if (!sets.contains("Bump"))
                continue;
            const StaticValues values{sets["Bump"], sets["Light"], sets["EnvAlpha"]};
            EXPECT_TRUE(std::any_of(std::begin(kPackStaticValues), std::end(kPackStaticValues),
                                    [&](const StaticValues& tested) {
                                        return tested.bump == values.bump &&
                                               tested.light == values.light &&
                                               tested.environmentAlpha == values.environmentAlpha;
                                    }))
                << packName << ": " << material.name();
        }
        for (const ScenePack::GeomObject& object : scene.geomobject())
            for (const ScenePack::MeshFrame& frame : object.meshframe())
                for (const ScenePack::Mesh& mesh : frame.mesh()) {
                    const auto found = highestSet.find(mesh.materialname());
                    if (found == highestSet.end())
                        continue;
                    const int sets = static_cast<int>(
                        (static_cast<DWORD>(mesh.vertexformat()) & D3DFVF_TEXCOUNT_MASK) >>
                        D3DFVF_TEXCOUNT_SHIFT);
                    EXPECT_GT(sets, found->second) << packName << ": " << object.object().name()
                                                   << " with " << mesh.materialname();
                }
    }
}

}  // namespace
