// Automatic variables: values an effect obtains by declaring variables of known names (the
// transforms of the object drawn, camera, fog, ambient, the scene's lights, time), computed from
// the render-state manager's cached state before every pass; and the normalization cube texture.
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Platform/D3DX/D3DXCore.h"
#include "Utils/Log.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <map>

namespace {

// Fills effect variables in two steps: BindAutoVariables records which known names a technique
// declares, and UpdateAutoVariables later walks that record and computes a value for each entry by
// its kind. Transforms and render states come from the state manager, material colours from the
// device, and light values from either the active light list or the first enabled light. Vector
// arrays are built in storage kept by the effect, because the variables only borrow them. The
// normalization cube is one texture for the whole program, made on first use; a failure is
// remembered, so it is not attempted again until the cube is released.
constexpr UINT kCubeEdge = 256;

// Holds the one reference that CreateNormalizationCubeMap obtains and ReleaseNormalizationCubeMap
// gives back.
IDirect3DCubeTexture9* g_pNormalizationCube = nullptr;
// Set when creating or filling the cube fails. While it is set, UpdateAutoVariables leaves the
// cube variable alone instead of repeating the work with every update; only
// ReleaseNormalizationCubeMap clears it.
bool g_bNormalizationCubeFailed = false;

const std::map<std::string, AutoVariableKind>& AutoVariableNames()
{
    // Built on the first call and kept for the rest of the run. BindAutoVariables walks it in the
    // map's sorted name order, so that is also the order in which one technique's variables are
    // updated, whatever the order written here.
    static const std::map<std::string, AutoVariableKind> kNames = {
        {"WorldViewProjectionMatrix", kAutoWorldViewProjection},
        {"ViewProjectionMatrix", kAutoViewProjection},
        {"WorldViewMatrix", kAutoWorldView},
        {"WorldMatrix", kAutoWorld},
        {"InverseWorldMatrix", kAutoInverseWorld},
        {"EyePosition", kAutoEyePosition},
        {"TextureFactor", kAutoTextureFactor},
        {"InverseTransposeWorldMatrix", kAutoInverseTransposeWorld},
        {"NormalizationCubeMap", kAutoNormalizationCubeMap},
        {"LightPosition", kAutoLightPosition},
        {"LightRangeValues", kAutoLightRangeValues},
        {"LightMaterialAmbient", kAutoLightMaterialAmbient},
        {"LightMaterialDiffuse", kAutoLightMaterialDiffuse},
        {"LightMaterialSpecular", kAutoLightMaterialSpecular},
        {"MaterialDiffuse", kAutoMaterialDiffuse},
        {"EnvironmentType", kAutoEnvironmentType},
        {"InverseTransposeWorldViewMatrix", kAutoInverseTransposeWorldView},
        {"SpecularType", kAutoSpecularType},
        {"InverseTransposeViewMatrix", kAutoInverseTransposeView},
        {"FogColor", kAutoFogColor},
        {"FogDensity", kAutoFogDensity},
        {"FogLinearParameters", kAutoFogLinearParameters},
        {"Ambient", kAutoAmbient},
        {"AmbientColor", kAutoAmbientColor},
        {"LightRange", kAutoLightRange},
        {"LightDirection", kAutoLightDirection},
        {"ShaderLightParameters", kAutoShaderLightParameters},
        {"Time", kAutoTime},
        {"ProjectionMatrix", kAutoProjection},
        {"ViewMatrix", kAutoView},
        {"DepthBias", kAutoDepthBias},
        {"ClipPlane", kAutoClipPlane},
    };
    return kNames;
}

// D3DX matrices are laid out for row vectors. Transposing turns their columns into rows, so that a
// shader holding one row per register can transform a point with one dot product per component.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX out;
    D3DXMatrixTranspose(&out, &matrix);
    return out;
}

D3DXMATRIX Inverted(const D3DXMATRIX& matrix)
{
    D3DXMATRIX out;
    D3DXMatrixInverse(&out, nullptr, &matrix);
    return out;
}

// A colour value (alpha 24-31, red 16-23, green 8-15, blue 0-7) as (r, g, b, a) / 255.
D3DXVECTOR4 ColorVector(DWORD color)
{
    // For example 0x80FF4000 gives (1.0, 0.251, 0.0, 0.502): red 255, green 64, blue 0 and alpha
    // 128, each divided by 255.
    return D3DXVECTOR4(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                       static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                       static_cast<float>(color & 0xFF) / 255.0f,
                       static_cast<float>((color >> 24) & 0xFF) / 255.0f);
}

// Passes the three attenuation factors through and adds 0.04 / Attenuation1 as w; a linear factor
// of 0.02 gives w = 2. Attenuation1 has to be nonzero for a finite w.
D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                       static_cast<float>(0.04 / static_cast<double>(light.Attenuation1)));
}

// Precomputes reciprocals so that the shader can multiply instead of divide. A range of 100 and a
// second range of 50 give ratio 3 and the vector (-0.01, -0.02, 3, 0.333). Both ranges must be
// nonzero.
D3DXVECTOR4 ShaderLightParameters(const Light& light)
{
    const float range = light.GetRangeValue();
    const float second = light.GetSecondRangeValue();
    const float ratio = range / second + 1.0f;
    return D3DXVECTOR4(-1.0f / range, -1.0f / second, ratio, 1.0f / ratio);
}

// material ambient x (light ambient + global ambient), per red, green, blue; w 0.
D3DXVECTOR4 LitAmbient(const D3DMATERIAL9& material, const D3DCOLORVALUE& light,
                       const D3DXVECTOR4& global)
{
    // The sum is not clamped: a material value of 1 with light 0.8 and global 0.5 gives 1.3.
    return D3DXVECTOR4(material.Ambient.r * (light.r + global.x),
                       material.Ambient.g * (light.g + global.y),
                       material.Ambient.b * (light.b + global.z), 0.0f);
}

BYTE CubeByte(float c)
{
    const float v = c * 0.5f + 0.5f;
    if (v >= 1.0f)
        return 255;
    if (v <= 0.0f)
        return 0;
    return static_cast<BYTE>(v * 255.0f + 0.5f);
}

// Faces are numbered as in D3DCUBEMAP_FACES: +X, -X, +Y, -Y, +Z, -Z. Since v grows downwards in a
// face, the side faces use -v as y. The component along the face's axis is 1 or -1, so the vector
// is never zero and the caller can normalize it.
D3DXVECTOR3 CubeDirection(int face, float u, float v)
{
    switch (face) {
    case 0:
        return D3DXVECTOR3(1, -v, -u);
    case 1:
        return D3DXVECTOR3(-1, -v, u);
    case 2:
        return D3DXVECTOR3(u, 1, v);
    case 3:
        return D3DXVECTOR3(u, -1, -v);
    case 4:
        return D3DXVECTOR3(u, -v, 1);
    default:
        return D3DXVECTOR3(-u, -v, -1);
    }
}

// The variable's array from the vectors; the variable borrows them and clamps to its capacity.
void WriteArray(EffectVariable& variable, const std::vector<D3DXVECTOR4>& vectors, size_t count)
{
    variable.SetVectorArray(vectors.data(), static_cast<unsigned>(count));
}

}  // namespace

// Takes the first enabled entry in the manager's stored order. When none is enabled it returns
// false and leaves *pLight unwritten, which is why UpdateAutoVariables clears its copy beforehand
// and keeps the result.
bool GetFirstEnabledLight(const RenderStateManager& manager, D3DLIGHT9* pLight)
{
    for (const RenderStateLight& entry : manager.m_Lights) {
        if (entry.bEnabled) {
            *pLight = entry.Light;
            return true;
        }
    }
    return false;
}

// Only reads the pointer: it creates nothing and adds no reference, so the result may be null and
// the caller must not release it.
IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return g_pNormalizationCube;
}

// Stores in every texel the unit vector pointing towards it, so that a shader can normalize a
// vector with one cube lookup. Without a cube there is nothing to fill and the call succeeds;
// otherwise it stops at the first face that cannot be obtained or locked.
bool FillNormalizationCubeMap()
{
    if (!g_pNormalizationCube)
        return true;
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9* pSurface = nullptr;
        // The surface comes with a reference of its own, so both the failed lock and the normal
        // end of the loop body have to release it.
        g_pNormalizationCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &pSurface);
        if (!pSurface)
            return false;
        D3DLOCKED_RECT locked;
        const HRESULT hr = pSurface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) {
            LogPrint(&g_Log, "Failed to lock normalization cube map surface: %s\n",
                     DXGetErrorString(hr));
            pSurface->Release();
            return false;
        }
        for (UINT d = 0; d < kCubeEdge; ++d) {
            // Rows are stepped by Pitch, which counts bytes and may exceed the 256 * 4 = 1024
            // bytes of texels in a row. The addition is therefore done on a byte pointer before
            // the cast to DWORD.
            auto* pRow = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                                  static_cast<size_t>(d) * locked.Pitch);
            // Maps the row index to -1..1 with the upper end left out: row 0 gives -1, row 128
            // gives 0 and row 255 gives 0.992. The columns do the same for u.
            const float v = static_cast<float>(d) / kCubeEdge * 2.0f - 1.0f;
            for (UINT i = 0; i < kCubeEdge; ++i) {
                const float u = static_cast<float>(i) / kCubeEdge * 2.0f - 1.0f;
                D3DXVECTOR3 direction = CubeDirection(face, u, v);
                D3DXVec3Normalize(&direction, &direction);
                // Red holds x, green y and blue z, while the top byte stays 0 because the X8
                // format ignores it. On face 0 at row and column 128 the direction is (1, 0, 0),
                // stored as 0x00FF8080.
                pRow[i] = (static_cast<DWORD>(CubeByte(direction.x)) << 16) |
                          (static_cast<DWORD>(CubeByte(direction.y)) << 8) | CubeByte(direction.z);
            }
        }
        pSurface->UnlockRect();
        pSurface->Release();
    }
    return true;
}

// Creates the cube, adds its size to the manager's counters and fills it. A missing device returns
// false without setting the failure flag, so a later update can try again; a failed creation or
// fill does set it. Call it only while no cube exists, as the pointer is overwritten without a
// release.
bool CreateNormalizationCubeMap()
{
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager->GetDevice();
    if (!pDevice)
        return false;
    // A single mip level is requested, matching the one level that is filled. The managed pool
    // makes the texture lockable and keeps a system-memory copy, so its contents survive a device
    // reset.
    const HRESULT hr = pDevice->CreateCubeTexture(kCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                  &g_pNormalizationCube, nullptr);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "Failed to create normalization cube map: %s\n", DXGetErrorString(hr));
        g_pNormalizationCube = nullptr;
        g_bNormalizationCubeFailed = true;
        return false;
    }
    // Six faces of 256 x 256 texels at 4 bytes each: 6 * 65536 * 4 = 1572864 bytes.
    const int bytes = static_cast<int>(6 * kCubeEdge * kCubeEdge * 4);
    pManager->m_VideoMemoryUsed += bytes;
    pManager->m_CreatedTextureMemory += bytes;
    if (!FillNormalizationCubeMap()) {
        g_bNormalizationCubeFailed = true;
        return false;
    }
    return true;
}

// Clearing the flag as well as the pointer lets the next update that needs the cube build it
// again, even after an earlier failure. Calling it with no cube is harmless.
void ReleaseNormalizationCubeMap()
{
    if (g_pNormalizationCube) {
        g_pNormalizationCube->Release();
        g_pNormalizationCube = nullptr;
    }
    g_bNormalizationCubeFailed = false;
}

// Appends without clearing. Callers empty m_AutoVariables before binding the main technique, and
// BindAmbientVariables then adds the ambient technique's entries, so that one UpdateAutoVariables
// call serves both. A name declared by both techniques gets two entries.
void MaterialEffect::BindAutoVariables(Technique& technique)
{
    for (const auto& [name, kind] : AutoVariableNames())
        if (technique.IsVariableDeclared(name))
            m_AutoVariables.push_back({technique.GetVariable(name), kind});
}

// Writes every recorded variable from the current state. lightIndex matters only to the
// single-vector forms of LightRange, LightDirection and ShaderLightParameters. The single-vector
// position, range values and lit colours take the first enabled light instead, and are skipped in
// an omni pass, for which SelectTechnique binds those names separately.
void MaterialEffect::UpdateAutoVariables(int lightIndex)
{
    if (m_AutoVariables.empty())
        return;
    RenderStateManager& manager = *m_pStateManager;
    const D3DXMATRIX world(*manager.GetTransform(D3DTS_WORLD));
    const D3DXMATRIX view(*manager.GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*manager.GetTransform(D3DTS_PROJECTION));
    IDirect3DDevice9* pDevice = m_pDevice ? m_pDevice : manager.GetDevice();
    // Cleared first, so that without a device the material products below come out as zero rather
    // than from undefined memory.
    D3DMATERIAL9 material = {};
    if (pDevice)
        pDevice->GetMaterial(&material);
    D3DLIGHT9 firstLight = {};
    const bool hasFirstLight = GetFirstEnabledLight(manager, &firstLight);
    const DWORD ambient = manager.GetRenderState(D3DRS_AMBIENT);
    const D3DXVECTOR4 globalAmbient = ColorVector(ambient);
    SceneLightList* pList = manager.GetActiveLights();
    // Gives the reference below something lasting to bind to when there is no active light list,
    // so the loop can use lights and lightCount without a further null check.
    static const std::vector<Light*> kNoLights;
    const std::vector<Light*>& lights = pList ? pList->GetLights() : kNoLights;
    const size_t lightCount = lights.size();

    for (const AutoVariable& entry : m_AutoVariables) {
        EffectVariable& variable = *entry.variable;
        // The declared type picks the form: an array takes one vector for each light, any other
        // type takes a single vector.
        const bool array = variable.GetType() == TVVectorArray;
        const size_t capacity = variable.GetArrayCapacity();
        // The number of lights that fit: capacity 4 gives 4 with six lights and 2 with two.
        const size_t filled = std::min(capacity, lightCount);
        // Each kind of array has its own vector in m_LightArrays. The variable keeps a pointer to
        // the data, so a local vector would leave it dangling once this function returns.
        const auto lightArray = [this](LightArray which, size_t size) -> std::vector<D3DXVECTOR4>& {
            std::vector<D3DXVECTOR4>& vectors = m_LightArrays[which];
            vectors.resize(size);
            return vectors;
        };
        switch (entry.kind) {
        case kAutoWorldViewProjection:
            // With row vectors the product reads from left to right: world first, then view, then
            // projection. The transposition has to come last, on the finished product.
            variable.SetMatrix(Transposed(world * view * projection));
            break;
        case kAutoViewProjection:
            variable.SetMatrix(Transposed(view * projection));
            break;
        case kAutoWorldView:
            variable.SetMatrix(Transposed(world * view));
            break;
        case kAutoWorld:
            variable.SetMatrix(Transposed(world));
            break;
        case kAutoInverseWorld:
            variable.SetMatrix(Transposed(Inverted(world)));
            break;
        case kAutoEyePosition: {
            // Stays at the origin when no camera has been applied yet.
            D3DXVECTOR4 eye(0, 0, 0, 0);
            if (Camera* pCamera = GetLastAppliedCamera()) {
                const float* pPosition = pCamera->GetPosition();
                eye = D3DXVECTOR4(pPosition[0], pPosition[1], pPosition[2], 0);
            }
            variable.SetVector(eye);
            break;
        }
        case kAutoTextureFactor: {
            // The plain diffuse map takes precedence, then the projection map; the diffuse-alpha
            // map's factor is the fallback when neither slot is enabled.
            BYTE factor = m_DiffuseAlphaMap.GetTextureFactor();
            if (m_Slots[kMapDiffuse].enabled)
                factor = m_DiffuseMap.GetTextureFactor();
            else if (m_Slots[kMapProjection].enabled)
                factor = m_ProjectionMap.GetTextureFactor();
            // The factor lands in the alpha byte, so 0x80 becomes 0x80000000. Widening to DWORD
            // before the shift keeps it unsigned until the final cast.
            variable.SetDWORD(static_cast<std::int32_t>(static_cast<DWORD>(factor) << 24));
            break;
        }
        case kAutoInverseTransposeWorld:
            // Deliberately not transposed: the shaders read it as rows.
            variable.SetMatrix(Inverted(world));
            break;
        case kAutoNormalizationCubeMap:
            if (g_bNormalizationCubeFailed)
                break;
            if (!g_pNormalizationCube)
                CreateNormalizationCubeMap();
            variable.SetTexture(g_pNormalizationCube);
            break;
        case kAutoLightPosition:
            if (array) {
                if (!pList)
                    break;
                auto& vectors = lightArray(kArrayLightPosition, capacity);
                // Every element up to the capacity is written. With two lights and capacity 4,
                // elements 2 and 3 get FLT_MAX, so an unused entry reads as extremely distant and
                // not as a light at the origin.
                for (size_t i = 0; i < capacity; ++i) {
                    if (i < lightCount) {
                        const float* p = lights[i]->GetPosition();
                        vectors[i] = D3DXVECTOR4(p[0], p[1], p[2], p[3]);
                    } else {
                        vectors[i] = D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0);
                    }
                }
                WriteArray(variable, vectors, capacity);
            } else if (!m_bOmniPass && hasFirstLight) {
                const D3DVECTOR& p = firstLight.Position;
                variable.SetVector(D3DXVECTOR4(p.x, p.y, p.z, 0));
            }
            break;
        case kAutoLightRangeValues:
            if (array) {
                // With no lights the variable keeps its earlier value.
                if (!pList || lightCount == 0)
                    break;
                auto& vectors = lightArray(kArrayLightRangeValues, lightCount);
                for (size_t i = 0; i < lightCount; ++i)
                    vectors[i] = RangeValues(lights[i]->GetLight());
                WriteArray(variable, vectors, lightCount);
            } else if (!m_bOmniPass && hasFirstLight) {
                variable.SetVector(RangeValues(firstLight));
            }
            break;
        case kAutoLightMaterialAmbient:
            if (array) {
                if (!pList)
                    break;
                auto& vectors = lightArray(kArrayLightMaterialAmbient, lightCount);
                for (size_t i = 0; i < lightCount; ++i)
                    vectors[i] = LitAmbient(material, lights[i]->GetLight().Ambient, globalAmbient);
                WriteArray(variable, vectors, lightCount);
            } else if (!m_bOmniPass) {
                const D3DCOLORVALUE none = {0, 0, 0, 0};
                variable.SetVector(
                    LitAmbient(material, hasFirstLight ? firstLight.Ambient : none, globalAmbient));
            }
            break;
        case kAutoLightMaterialDiffuse: {
            const auto lit = [&](const D3DCOLORVALUE& light) {
                return D3DXVECTOR4(material.Diffuse.r * light.r, material.Diffuse.g * light.g,
                                   material.Diffuse.b * light.b, 1.0f);
            };
            if (array) {
                if (!pList)
                    break;
                auto& vectors = lightArray(kArrayLightMaterialDiffuse, capacity);
                for (size_t i = 0; i < capacity; ++i)
                    vectors[i] =
                        i < filled ? lit(lights[i]->GetLight().Diffuse) : D3DXVECTOR4(0, 0, 0, 0);
                WriteArray(variable, vectors, capacity);
            } else if (!m_bOmniPass) {
                const D3DCOLORVALUE none = {0, 0, 0, 0};
                variable.SetVector(lit(hasFirstLight ? firstLight.Diffuse : none));
            }
            break;
        }
        case kAutoLightMaterialSpecular: {
            // All four components are scaled, alpha included. With material 0.5 and light 1.0 the
            // array form (factor 1) gives 0.5 and the single-light form (factor 3.3) gives 1.65.
            const auto lit = [&](const D3DCOLORVALUE& light, float factor) {
                return D3DXVECTOR4(
                    factor * material.Specular.r * light.r, factor * material.Specular.g * light.g,
                    factor * material.Specular.b * light.b, factor * material.Specular.a * light.a);
            };
            if (array) {
                if (!pList)
                    break;
                auto& vectors = lightArray(kArrayLightMaterialSpecular, filled);
                for (size_t i = 0; i < filled; ++i)
                    vectors[i] = lit(lights[i]->GetLight().Specular, 1.0f);
                WriteArray(variable, vectors, filled);
            } else if (!m_bOmniPass) {
                const D3DCOLORVALUE none = {0, 0, 0, 0};
                variable.SetVector(lit(hasFirstLight ? firstLight.Specular : none, 3.3f));
            }
            break;
        }
        case kAutoMaterialDiffuse:
            variable.SetVector(D3DXVECTOR4(material.Diffuse.r, material.Diffuse.g,
                                           material.Diffuse.b, material.Diffuse.a));
            break;
        case kAutoEnvironmentType:
            variable.SetDWORD(m_EnvironmentMap.GetCubeTexture() ? 3 : 2);
            break;
        case kAutoInverseTransposeWorldView:
            // The inverse transpose, transposed once more for the shader, is just the inverse, so
            // no transposition is written. The same holds for the inverse transpose of the view
            // matrix below.
            variable.SetMatrix(Inverted(world * view));
            break;
        case kAutoSpecularType:
            variable.SetDWORD(m_SpecularMap.GetCubeTexture() ? 3 : 2);
            break;
        case kAutoInverseTransposeView:
            variable.SetMatrix(Inverted(view));
            break;
        case kAutoFogColor:
            variable.SetVector(ColorVector(manager.GetRenderState(D3DRS_FOGCOLOR)));
            break;
        case kAutoFogDensity: {
            // Render states are DWORDs, but the fog distances, fog density and depth bias hold the
            // bits of a float. They must be reinterpreted, not converted: 0x3F000000 means 0.5.
            const float density = std::bit_cast<float>(manager.GetRenderState(D3DRS_FOGDENSITY));
            variable.SetVector(D3DXVECTOR4(density, density, density, density));
            break;
        }
        case kAutoFogLinearParameters: {
            const float end = std::bit_cast<float>(manager.GetRenderState(D3DRS_FOGEND));
            const float start = std::bit_cast<float>(manager.GetRenderState(D3DRS_FOGSTART));
            // Lets a shader compute linear fog as (y - distance) * x. Start 100 and end 300 give x
            // = 0.005, so distance 200 yields 0.5. The two distances must differ.
            variable.SetVector(D3DXVECTOR4(1.0f / (end - start), end, 0, 0));
            break;
        }
        case kAutoAmbient:
            variable.SetDWORD(static_cast<std::int32_t>(ambient));
            break;
        case kAutoAmbientColor:
            variable.SetVector(globalAmbient);
            break;
        case kAutoLightRange:
            if (!pList)
                break;
            if (array) {
                auto& vectors = lightArray(kArrayLightRange, capacity);
                for (size_t i = 0; i < capacity; ++i) {
                    const float range = i < lightCount ? lights[i]->GetRangeValue() : 0.0f;
                    vectors[i] = D3DXVECTOR4(range, range, range, vectors[i].w);
                }
                WriteArray(variable, vectors, capacity);
            } else if (lightIndex >= 0 && static_cast<size_t>(lightIndex) < lightCount) {
                const float range = lights[lightIndex]->GetRangeValue();
                variable.SetVector(D3DXVECTOR4(range, range, range, range));
            }
            break;
        case kAutoLightDirection:
            if (!pList)
                break;
            if (array) {
                auto& vectors = lightArray(kArrayLightDirection, capacity);
                for (size_t i = 0; i < capacity; ++i) {
                    // Elements beyond the last light keep this zero vector, so values from an
                    // earlier, longer light list do not linger.
                    vectors[i] = D3DXVECTOR4(0, 0, 0, 0);
                    if (i < lightCount) {
                        const D3DVECTOR& d = lights[i]->GetDirection();
                        vectors[i] = D3DXVECTOR4(d.x, d.y, d.z, 0);
                    }
                }
                WriteArray(variable, vectors, capacity);
            } else if (lightIndex >= 0 && static_cast<size_t>(lightIndex) < lightCount) {
                const D3DVECTOR& d = lights[lightIndex]->GetDirection();
                variable.SetVector(D3DXVECTOR4(d.x, d.y, d.z, 0));
            }
            break;
        case kAutoShaderLightParameters:
            if (!pList)
                break;
            if (array) {
                auto& vectors = lightArray(kArrayShaderLightParameters, filled);
                for (size_t i = 0; i < filled; ++i)
                    vectors[i] = ShaderLightParameters(*lights[i]);
                WriteArray(variable, vectors, filled);
            } else if (lightIndex >= 0 && static_cast<size_t>(lightIndex) < lightCount) {
                variable.SetVector(ShaderLightParameters(*lights[lightIndex]));
            }
            break;
        case kAutoTime: {
            const auto time = static_cast<float>(m_Timer.GetTime());
            // The time is repeated in all four components, so a shader may read whichever it
            // likes.
            variable.SetVector(D3DXVECTOR4(time, time, time, time));
            break;
        }
        case kAutoProjection:
            variable.SetMatrix(Transposed(projection));
            break;
        case kAutoView:
            variable.SetMatrix(Transposed(view));
            break;
        case kAutoDepthBias:
            variable.SetVector(D3DXVECTOR4(
                std::bit_cast<float>(manager.GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0));
            break;
        case kAutoClipPlane: {
            // This default plane evaluates to 1 for every point, so a shader that tests against it
            // clips nothing while plane 0 is disabled. Only bit 0 of the enable mask is checked,
            // and GetClipPlane overwrites all four floats starting at x.
            D3DXVECTOR4 plane(0, 0, 0, 1);
            if ((manager.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0 && pDevice)
                pDevice->GetClipPlane(0, &plane.x);
            variable.SetVector(plane);
            break;
        }
        // No entry of the name table has this kind, so binding never records it.
        case kAutoNone:
            break;
        }
    }
}
