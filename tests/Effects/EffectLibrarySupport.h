// What the effect library's test and benchmark share: compiling a library effect as a material
// does, feeding a technique the values a material and its controllers would write, drawing its
// passes over a mesh of our vertex layout on a device, and giving a scene's materials the effect
// patterns the title gives them.
#pragma once

#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Engine/Effect.h"
#include "Platform/System/ComObject.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The static values a meta effect of our library is compiled with, as materials bind them.
struct StaticValues {
    std::int32_t bump, light, environmentAlpha;
};
// Our packs put every map of a bump-mapped material on set 0; set 1 for the light map is the
// terrain's layout and keeps the declaration's second set honest.
inline constexpr StaticValues kPackStaticValues[] = {{0, 0, 0}, {0, 1, 0}};

// A library effect as a material uses it: a copy, and for a meta effect the copy expanded with
// the values and compiled. The names the expansion read but was not given go to *pMissing.
inline Effect CompiledEffect(Effect& library, const StaticValues& values,
                             std::set<std::string>* pMissing = nullptr)
{
    Effect effect = library;
    if (effect.IsMetaEffect()) {
        SetCurrentMetaTextFileName(effect.GetFileName());
        effect.GetMetaText().Parse();
        const MetaVariableValues bound = {
            {"BumpTexCoordIndex", &values.bump},
            {"LightTexCoordIndex", &values.light},
            {"EnvironmentAlphaTexCoordIndex", &values.environmentAlpha}};
        std::set<std::string> missing = effect.GetMetaText().Update(bound);
        if (pMissing)
            *pMissing = std::move(missing);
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

// A mesh, small textures and a cube on a device, and the passes of techniques drawn with them.
class CEffectDrawing {
public:
    // False when the device refuses one of the objects.
    bool Create(IDirect3DDevice9* pDevice, const std::vector<MeshVertex>& vertices,
                const std::vector<TangentVertex>& tangents, const std::vector<WORD>& indices)
    {
        m_pDevice = pDevice;
        m_VertexCount = static_cast<UINT>(vertices.size());
        m_TriangleCount = static_cast<UINT>(indices.size() / 3);
        return Fill(m_pMesh, vertices.data(), vertices.size() * sizeof(MeshVertex)) &&
               Fill(m_pTangents, tangents.data(), tangents.size() * sizeof(TangentVertex)) &&
               FillIndices(indices) &&
               pDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                          m_pCube.ReleaseAndGetAddressOf(), nullptr) == D3D_OK;
    }

    // A small texture of one colour for a map variable.
    IDirect3DTexture9* Texture(D3DCOLOR colour)
    {
        ComPtr<IDirect3DTexture9>& texture = m_Textures[colour];
        if (!texture &&
            m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     texture.ReleaseAndGetAddressOf(), nullptr) == D3D_OK) {
            D3DLOCKED_RECT locked;
            if (texture->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
                texture->UnlockRect(0);
            }
        }
        return texture.Get();
    }

    // What a material and its controllers would have written: maps, address modes, coordinate
    // sets, the transform given (written transposed, as the automatic matrices are) and
    // mid-range values for the surface variables.
    void FeedVariables(Technique& technique, const StaticValues& values,
                       const D3DXMATRIX& worldViewProjection)
    {
        const std::map<std::string, std::int32_t> sets = {
            {"DiffuseTexCoordIndex", 0},
            {"BumpTexCoordIndex", values.bump},
            {"LightTexCoordIndex", values.light},
            {"EnvironmentAlphaTexCoordIndex", values.environmentAlpha}};
        D3DXMATRIX transposed, identity;
        D3DXMatrixTranspose(&transposed, &worldViewProjection);
        D3DXMatrixIdentity(&identity);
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
            else if (name == "WorldViewProjectionMatrix")
                variable.SetMatrix(transposed);
            else if (name.ends_with("Matrix"))
                variable.SetMatrix(identity);
            else if (variable.GetType() == TVUndefined)
                variable.SetVector(D3DXVECTOR4(0.5f, 0.5f, 2.0f, 1.0f));
        }
    }

    // Draws every pass of the technique over the mesh; the device's answer for each draw.
    std::vector<HRESULT> DrawPasses(Technique& technique)
    {
        std::vector<HRESULT> results;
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
            results.push_back(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                              m_VertexCount, 0, m_TriangleCount));
        }
        return results;
    }

private:
    bool Fill(ComPtr<IDirect3DVertexBuffer9>& buffer, const void* data, std::size_t size)
    {
        void* pData = nullptr;
        if (m_pDevice->CreateVertexBuffer(static_cast<UINT>(size), 0, 0, D3DPOOL_MANAGED,
                                          buffer.ReleaseAndGetAddressOf(), nullptr) != D3D_OK ||
            buffer->Lock(0, static_cast<UINT>(size), &pData, 0) != D3D_OK)
            return false;
        std::memcpy(pData, data, size);
        return buffer->Unlock() == D3D_OK;
    }
    bool FillIndices(const std::vector<WORD>& indices)
    {
        const auto size = static_cast<UINT>(indices.size() * sizeof(WORD));
        void* pData = nullptr;
        if (m_pDevice->CreateIndexBuffer(size, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         m_pIndices.ReleaseAndGetAddressOf(), nullptr) != D3D_OK ||
            m_pIndices->Lock(0, size, &pData, 0) != D3D_OK)
            return false;
        std::memcpy(pData, indices.data(), size);
        return m_pIndices->Unlock() == D3D_OK;
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    UINT m_VertexCount = 0;
    UINT m_TriangleCount = 0;
    ComPtr<IDirect3DVertexBuffer9> m_pMesh;
    ComPtr<IDirect3DVertexBuffer9> m_pTangents;
    ComPtr<IDirect3DIndexBuffer9> m_pIndices;
    ComPtr<IDirect3DCubeTexture9> m_pCube;
    std::map<D3DCOLOR, ComPtr<IDirect3DTexture9>> m_Textures;
};

// The effect name patterns the title gives materials by the first letters of their names.
inline const std::pair<const char*, const char*> kTitlePrefixes[] = {
    {"Metal", "MetalWoodPlasticEffect"},
    {"Fabric", "MetalWoodPlasticEffect"},
    {"Wood", "MetalWoodPlasticEffect"},
    {"Plastic", "MetalWoodPlasticEffect"},
    {"S_eyes_", "MetalWoodPlasticEffect"},
    {"S_glasses_", "MetalWoodPlasticEffectTransparence"},
    {"S_Face_", "MetalWoodPlasticEffect"},
    {"S_metal_", "MetalWoodPlasticEffect"},
    {"S_boroda_", "MetalWoodPlasticEffect"},
    {"S_fur_", "MetalWoodPlasticEffect"},
    {"S_skin_", "MetalWoodPlasticEffect"},
    {"S_fabric_", "MetalWoodPlasticEffect"},
    {"D_horns_", "MetalWoodPlasticEffect"},
    {"Metal2", "MetalWoodPlasticEffect"},
    {"D_fur_", "MetalWoodPlasticEffectTransparenceWithoutSpecular"}};

// What the title does to a scene's materials before they are drawn: the sleigh team's prefixed
// materials get their metal-wood-plastic pattern and static values, the river's material the
// environment map and the river effect, the towns' and trees' materials with exactly the Diffuse,
// Light and EnvironmentAlpha maps the town effect. The rest stay on "Basic.*".
inline void GiveTitlePatterns(Scene& scene)
{
    scene.ForEachMaterial(".*", [](Material* pMaterial) {
        for (const auto& [prefix, pattern] : kTitlePrefixes) {
            if (!pMaterial->GetName().starts_with(prefix))
                continue;
            pMaterial->SetEffectPattern(pattern);
            MaterialEffect& effect = pMaterial->GetEffect();
            for (const auto& [name, id] :
                 {std::pair{"BumpTexCoordIndex", kMapBump},
                  std::pair{"LightTexCoordIndex", kMapLight},
                  std::pair{"EnvironmentAlphaTexCoordIndex", kMapEnvironmentAlpha}})
                pMaterial->SetDwordVariable(
                    name, static_cast<std::int32_t>(effect.GetMap(id).GetTexCoordIndex()));
        }
    });
    auto meshMaterials = [](const GeomObject* pObject, const std::function<void(Material*)>& f) {
        for (unsigned i = 0; pObject && i < pObject->GetMeshCount(); ++i)
            if (Material* pMaterial = pObject->GetMesh(i)->GetMaterial())
                f(pMaterial);
    };
    meshMaterials(scene.FindGeomObject("River01"), [](Material* pMaterial) {
        pMaterial->EnableMap(kMapEnvironment, true);
        pMaterial->SetEffectPattern("RiverDiffuseBump");
    });
    const std::uint32_t townMaps =
        (1u << kMapDiffuse) | (1u << kMapLight) | (1u << kMapEnvironmentAlpha);
    for (const char* pattern : {"Towns01", "Christmas_Tree.*"})
        scene.ForEachObject(pattern, [&](Object* pObject) {
            meshMaterials(dynamic_cast<GeomObject*>(pObject), [&](Material* pMaterial) {
                if (pMaterial->GetEnabledMapMask() == townMaps)
                    pMaterial->SetEffectPattern("IlluminateTexture");
            });
        });
}
