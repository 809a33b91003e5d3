// The title's material set-up: the sleigh team's metal-wood-plastic effects with their bump
// values and ambient colour, the river's reflecting water, and the towns' lit windows.
#include "Title/TitleMaterials.h"

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/DXUtil.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr const char* kMetalWoodPlastic = "MetalWoodPlasticEffect";

// Material name prefixes in the order they are tried, each with the effect it gives. A name
// that begins with "Metal2" also begins with "Metal", so it takes both groups' bump values, the
// later last.
struct MaterialGroup {
    const char* prefix;
    const char* effect;
};
constexpr std::array<MaterialGroup, 15> kMaterialGroups = {{
    {"Metal", kMetalWoodPlastic},
    {"Fabric", kMetalWoodPlastic},
    {"Wood", kMetalWoodPlastic},
    {"Plastic", kMetalWoodPlastic},
    {"S_eyes_", kMetalWoodPlastic},
    {"S_glasses_", "MetalWoodPlasticEffectTransparence"},
    {"S_Face_", kMetalWoodPlastic},
    {"S_metal_", kMetalWoodPlastic},
    {"S_boroda_", kMetalWoodPlastic},
    {"S_fur_", kMetalWoodPlastic},
    {"S_skin_", kMetalWoodPlastic},
    {"S_fabric_", kMetalWoodPlastic},
    {"D_horns_", kMetalWoodPlastic},
    {"Metal2", kMetalWoodPlastic},
    {"D_fur_", "MetalWoodPlasticEffectTransparenceWithoutSpecular"},
}};

// The towns' and trees' materials that glow: exactly the Diffuse, Light and EnvironmentAlpha maps.
constexpr std::uint32_t kIlluminatedMaps =
    (1u << kMapDiffuse) | (1u << kMapLight) | (1u << kMapEnvironmentAlpha);
constexpr const char* kFactorKey = "IlluminateTexture.Factor";

std::int32_t TexCoordIndexOf(Material& material, MapId id)
{
    return static_cast<std::int32_t>(material.GetEffect().GetMap(id).GetTexCoordIndex());
}

// The texture factor of the material's Diffuse map follows the key: the value truncated and cut
// to its low 8 bits (300 gives 44, -1 gives 255); a value that is not a number keeps the last.
void BindTextureFactor(TuningControl& tuning, Material& material, const void* owner)
{
    tuning.AddChangeHandler(
        kFactorKey,
        [&material](float value) {
            if (std::isfinite(value))
                material.GetEffect().GetDiffuseMap().SetTextureFactor(
                    static_cast<BYTE>(TruncateTuningValue(value) & 0xFF));
        },
        owner);
}

}  // namespace

bool IsTitleMaterialPrefix(std::string_view prefix)
{
    return std::any_of(kMaterialGroups.begin(), kMaterialGroups.end(),
                       [prefix](const MaterialGroup& group) { return group.prefix == prefix; });
}

int BindAmbientColour(TuningControl& tuning, GeomObject& object, const Material* pMaterial,
                      const void* owner)
{
    int count = 0;
    for (size_t i = 0; i < object.GetMeshCount(); ++i) {
        if (object.GetMesh(i)->GetMaterial() != pMaterial)
            continue;
        tuning.AddChangeHandler3(
            "Ambient.r", "Ambient.g", "Ambient.b",
            [&object](float r, float g, float b) {
                if (std::isfinite(r) && std::isfinite(g) && std::isfinite(b))
                    object.SetAmbientColor(FloatsToD3DColor(r, g, b, 1.0f));
            },
            owner);
        ++count;
    }
    return count;
}

void CNivorDorvinApp::InitEffects()
{
    InitMaterials();
    InitRiver();
}

void CNivorDorvinApp::InitMaterials()
{
    Scene& scene = *m_pSleighScene;
    for (const MaterialGroup& group : kMaterialGroups) {
        scene.ForEachMaterial(".*", [&](Material* pMaterial) {
            if (!pMaterial->GetName().starts_with(group.prefix))
                return;
            // A material that already asks for this effect (a "Metal2" one on its second match)
            // is not selected again: the first group's handlers keep writing into the technique
            // that is drawn.
            if (pMaterial->GetEffectPattern() != group.effect)
                pMaterial->SetEffectPattern(group.effect);
            pMaterial->SetDwordVariable("BumpTexCoordIndex", TexCoordIndexOf(*pMaterial, kMapBump));
            pMaterial->SetDwordVariable("LightTexCoordIndex",
                                        TexCoordIndexOf(*pMaterial, kMapLight));
            pMaterial->SetDwordVariable("EnvironmentAlphaTexCoordIndex",
                                        TexCoordIndexOf(*pMaterial, kMapEnvironmentAlpha));
            m_BumpVariables.push_back(std::make_shared<CBumpEffectVariables>(
                pMaterial, &m_TuningControl, std::string("Bump.") + group.prefix));
            // No effect of the group fits the material's maps.
            if (pMaterial->GetEffect().GetName().empty())
                pMaterial->SetEffectPattern("Basic.*");
            scene.ForEachObject(".*", [&](Object* pObject) {
                if (auto* pGeomObject = dynamic_cast<GeomObject*>(pObject))
                    BindAmbientColour(m_TuningControl, *pGeomObject, pMaterial,
                                      m_SceneTuningOwner.GetKey());
            });
        });
    }
}

void CNivorDorvinApp::InitRiver()
{
    GeomObject* pRiver = m_pMainScene->FindGeomObject("River01");
    if (!pRiver)
        return;
    // A missing or broken file leaves the water without reflection; its map is still complete,
    // so it looks for no file of its own.
    m_pRiverEnvironmentTexture = ComPtr<IDirect3DCubeTexture9>::Adopt(LoadEnvironmentCube());
    for (size_t i = 0; i < pRiver->GetMeshCount(); ++i) {
        Material* pMaterial = pRiver->GetMesh(i)->GetMaterial();
        if (!pMaterial)
            continue;
        m_pRiverMaterial = pMaterial;
        pMaterial->EnableMap(kMapEnvironment, true);
        pMaterial->GetEffect().GetEnvironmentMap().SetCubeTexture(m_pRiverEnvironmentTexture.Get());
        pMaterial->SetEffectPattern("RiverDiffuseBump");
    }
    m_RiverControl.SetLight(m_pMainScene->FindObject("Omni01", kObjectPlain));
    m_RiverControl.SetMaterial(m_pRiverMaterial);
    m_RiverControl.SetTuning(&m_TuningControl);
    m_RiverControl.Setup("River");
}

void CNivorDorvinApp::InitTowns()
{
    for (const char* pattern : {"Towns01", "Christmas_Tree.*"}) {
        m_pMainScene->ForEachObject(pattern, [this](Object* pObject) {
            auto* pGeomObject = dynamic_cast<GeomObject*>(pObject);
            if (!pGeomObject)
                return;
            for (size_t i = 0; i < pGeomObject->GetMeshCount(); ++i) {
                Material* pMaterial = pGeomObject->GetMesh(i)->GetMaterial();
                if (!pMaterial || pMaterial->GetEnabledMapMask() != kIlluminatedMaps)
                    continue;
                pMaterial->SetEffectPattern("IlluminateTexture");
                m_TuningControl.GetValuePtr(kFactorKey, 255.0f);
                BindTextureFactor(m_TuningControl, *pMaterial, m_SceneTuningOwner.GetKey());
            }
        });
    }
}
