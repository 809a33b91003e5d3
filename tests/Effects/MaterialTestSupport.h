// What the material suites share: the recording device with an effect library in memory, effect
// texts built from short parts, pack materials with embedded images, and the device lights.
#pragma once

#include "../Platform/D3DX/TextureFixtures.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "EffectsTestSupport.h"
#include "FixtureStorage.h"
#include "Scene.pb.h"
#include "TextureMapTestSupport.h"

#include <memory>
#include <string>
#include <vector>

// An effect file: its name, Condition textures and techniques, each "<Name>...</Name><Pass>...".
inline std::string EffectText(const std::string& name, const std::vector<std::string>& textures,
                              const std::vector<std::string>& techniques)
{
    std::string text = "<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& texture : textures)
        text += "<Texture>" + texture + "</Texture>";
    text += "</Condition>";
    for (const std::string& technique : techniques)
        text += "<Technique>" + technique + "</Technique>";
    return text + "</Effect>";
}

// A technique of that name with `passes` passes, each setting TextureFactor to its number + 1,
// and the body put into pass 0.
inline std::string TechniqueText(const std::string& name, int passes, const std::string& body = "")
{
    std::string text = "<Name>" + name + "</Name>";
    for (int i = 0; i < passes; ++i)
        text += "<Pass><RenderState State=\"TextureFactor\" Value=\"" + std::to_string(i + 1) +
                "\"/>" + (i == 0 ? body : std::string()) + "</Pass>";
    return text;
}

// A vertex shader constant reading the named variable.
inline std::string ConstantText(const std::string& name, const std::string& type = "Float4",
                                const std::string& extra = "")
{
    return "<VertexShaderConstant Type=\"" + type + "\" Value=\"Variable:" + name + "\" " + extra +
           "/>";
}

class CMaterialTest : public CEffectsTest {
protected:
    void SetUp() override
    {
        CEffectsTest::SetUp();
        DestroyEffectManager();
        GetEffectManager(&m_Storage);
        m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());
        for (DWORD i = 0; i < kCachedLights; ++i)
            m_pManager->LightEnable(i, FALSE);
    }
    void TearDown() override
    {
        m_Materials.clear();
        m_pScene.reset();
        ReleaseNormalizationCubeMap();
        m_pManager->SetActiveLights(nullptr);
        SetCurrentDrawnObjectName(nullptr);
        DestroyEffectManager();
        CEffectsTest::TearDown();
    }
    Material& MakeMaterial(const std::string& name = "M")
    {
        return *m_Materials.emplace_back(std::make_unique<Material>(name));
    }
    Material& MakePackMaterial(const ScenePack::Material& pack)
    {
        return *m_Materials.emplace_back(
            std::make_unique<Material>(pack, m_Images.ByName(), *m_pScene));
    }
    // A pack material named M with the maps (type name, address modes), each of a 4x4 image
    // that the pack embeds, unless the image name is "missing".
    ScenePack::Material PackMaterial(const std::vector<std::pair<std::string, int>>& maps = {},
                                     const char* metadata = nullptr, const char* image = "grey.tga")
    {
        if (m_Images.ByName().empty())
            m_Images.Add("grey.tga",
                         TextureFixtures::MakeTga(4, 4, std::vector<BYTE>(4 * 4 * 3, 0x80)));
        ScenePack::Material pack;
        pack.set_name("M");
        pack.set_power(0);
        if (metadata)
            pack.set_metadata(metadata);
        for (const auto& [type, addressModes] : maps) {
            ScenePack::TextureMap* pMap = pack.add_texturemap();
            pMap->set_typename_(type);
            pMap->set_addressmodes(addressModes);
            pMap->set_texcoordchannel(0);
            pMap->add_texture(image);
        }
        return pack;
    }
    void EnableLight(DWORD slot, float x = 0, float y = 0, float z = 0, float attenuation1 = 1)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Position = {x, y, z};
        light.Attenuation1 = attenuation1;
        light.Diffuse = light.Specular = light.Ambient = {1, 1, 1, 1};
        m_pManager->SetLight(slot, &light);
        m_pManager->LightEnable(slot, TRUE);
    }
    DWORD RenderState(D3DRENDERSTATETYPE state) const { return m_pManager->GetRenderState(state); }

    CFixtureStorage m_Storage;
    EmbeddedImageStore m_Images;
    std::unique_ptr<StandInScene> m_pScene;
    std::vector<std::unique_ptr<Material>> m_Materials;
};
