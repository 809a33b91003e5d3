// GeomObject::RenderMesh and what it needs: the render-queue parts, the render-state
// overrides, the lights switched off for the object, and the debug overlay.
#include "Effects/Material.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/GeometryTests.h"
#include "Objects/Light.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"

#include <algorithm>
#include <bit>

namespace {

// RenderMesh sets this and leaves it set after the draw, so it names the last object drawn until
// another draws. An object that goes away has to call ForgetIfCurrentlyDrawn, or the pointer would
// dangle.
GeomObject* g_pCurrentlyDrawn = nullptr;
float g_DebugAxisLength = 30.0f;

// The device has eight lights; indices beyond them are never switched.
constexpr int kDeviceLights = 8;

// The light is recorded even when its index is out of range or its device slot is already off, so
// whoever restores the lights has to repeat the index check.
void SwitchOff(RenderStateManager& manager, Light* pLight, std::vector<Light*>& switchedOff)
{
    switchedOff.push_back(pLight);
    const int index = pLight->GetIndex();
    if (index >= 0 && index < kDeviceLights && manager.IsLightEnabled(static_cast<DWORD>(index)))
        manager.LightEnable(static_cast<DWORD>(index), FALSE);
}

}  // namespace

// A mesh without a material does not count against the object, and an object without meshes yields
// true.
bool GeomObject::AllMaterialsOmniPass() const
{
    return std::all_of(m_Meshes.begin(), m_Meshes.end(), [](const Mesh* pMesh) {
        return !pMesh->GetMaterial() || pMesh->GetMaterial()->IsOmniPass();
    });
}

void GeomObjectRenderStates::Apply(RenderStateManager& manager,
                                   const std::optional<D3DCOLOR>& ambient) const
{
    manager.SetRenderState(D3DRS_ZWRITEENABLE, m_ZWrite);
    if (ambient)
        manager.SetRenderState(D3DRS_AMBIENT, *ambient);
    if (m_SrcBlend)
        manager.SetRenderState(D3DRS_SRCBLEND, *m_SrcBlend);
    if (m_DestBlend)
        manager.SetRenderState(D3DRS_DESTBLEND, *m_DestBlend);
    if (m_FogColor)
        manager.SetRenderState(D3DRS_FOGCOLOR, *m_FogColor);
    if (m_AlphaTest)
        manager.SetRenderState(D3DRS_ALPHATESTENABLE, *m_AlphaTest);
    if (m_FogEnable)
        manager.SetRenderState(D3DRS_FOGENABLE, *m_FogEnable);
    // The device takes a float state as its bit pattern in a DWORD: 0.5f goes in as 0x3F000000,
    // where a numeric conversion would pass 0.
    if (m_DepthBias)
        manager.SetRenderState(D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(*m_DepthBias));
    if (m_AlphaBlend)
        manager.SetRenderState(D3DRS_ALPHABLENDENABLE, *m_AlphaBlend ? 1 : 0);
    if (m_FogDensity)
        manager.SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(*m_FogDensity));
    // The map comes last, so a state set both there and by a fixed override ends with the map's
    // value.
    ApplyOverrideMap(manager);
}

void GeomObjectRenderStates::ApplyOverrideMap(RenderStateManager& manager) const
{
    for (const auto& [state, value] : m_Map)
        manager.SetRenderState(state, value);
}

// Parts are made on demand up to the index asked for: GetPart(2) on an empty list creates parts 0,
// 1 and 2. The index must not be negative and is not compared with the mesh count. The list owns
// the part, so the returned pointer must not be deleted.
RenderQueueObjectPart* GeomObject::GetPart(int i)
{
    while (static_cast<int>(m_Parts.size()) <= i)
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, static_cast<int>(m_Parts.size())));
    return m_Parts[static_cast<size_t>(i)].get();
}

GeomObject* GeomObject::GetCurrentlyDrawn()
{
    return g_pCurrentlyDrawn;
}

// The name goes together with the pointer, because RenderMesh handed over this object's own
// string.
void GeomObject::ForgetIfCurrentlyDrawn()
{
    if (g_pCurrentlyDrawn != this)
        return;
    g_pCurrentlyDrawn = nullptr;
    SetCurrentDrawnObjectName(nullptr);
}

// The recursion passes through geometry children only: a geometry object below a child of another
// type keeps its flag.
void GeomObject::SetVisible(bool bVisible, bool bRecursive)
{
    m_bVisible = bVisible;
    if (!bRecursive)
        return;
    for (Object* pChild : GetChildren())
        if (pChild->GetObjectType() == kObjectGeometry)
            static_cast<GeomObject*>(pChild)->SetVisible(bVisible, true);
}

void GeomObject::SetDebugAxisLength(float length)
{
    g_DebugAxisLength = length;
}

void GeomObject::MakeDynamic()
{
    if (m_pOctreeManager)
        m_pOctreeManager->RemoveObject(this);
    Object::MakeDynamic();
}

// Draws one mesh in a fixed order: visibility checks, saved state level, overrides, lights off,
// mesh, debug overlay, lights on, states back. The index must be below the mesh count whenever the
// object is drawn.
void GeomObject::RenderMesh(IDirect3DDevice9* pDevice, int meshIndex)
{
    RenderStateManager& manager = *GetRenderStateManager();
    // The cull flag counts only for an object that may be culled. A hidden object still shows its
    // debug overlay, on a state level of its own.
    if (m_Meshes.empty() || !m_bVisible || (m_bOctreeCulled && m_bOctreeCullable)) {
        if (m_DebugFlags) {
            manager.PushStates();
            manager.SetTransformCached(D3DTS_WORLD, &GetWorldMatrix());
            DrawDebugInfo(meshIndex);
            manager.PopStates();
        }
        return;
    }
    g_pCurrentlyDrawn = this;
    // The material names the object when it reports a missing effect.
    SetCurrentDrawnObjectName(GetName().c_str());
    manager.SetTransformCached(D3DTS_WORLD, &GetWorldMatrix());
    Mesh* pMesh = m_Meshes[static_cast<size_t>(meshIndex)];
    // Only a mesh inside the frustum goes on to the occlusion test. Both returns come before
    // PushStates, so there is no level to pop.
    if (pMesh->GetVisibilityTest()) {
        if (!pMesh->IsInFrustum(true))
            return;
        pMesh->TestOcclusion(pDevice);
        if (pMesh->IsOccluded())
            return;
    }
    manager.PushStates();
    m_RenderStates.Apply(manager, m_bHasAmbientColor ? std::optional<D3DCOLOR>(m_AmbientColor)
                                                     : std::nullopt);
    std::vector<Light*> switchedOff;
    DisableLights(switchedOff);
    pMesh->Render(pDevice);
    if (m_DebugFlags)
        DrawDebugInfo(meshIndex);
    // An excluded light that is also out of range stands in the list twice. Asking the manager
    // whether the slot is still off makes the second entry do nothing.
    for (Light* pLight : switchedOff) {
        const int index = pLight->GetIndex();
        if (pLight->IsEnabled() && index >= 0 && index < kDeviceLights &&
            !manager.IsLightEnabled(static_cast<DWORD>(index)))
            manager.LightEnable(static_cast<DWORD>(index), TRUE);
    }
    manager.PopStates();
}

void GeomObject::DisableLights(std::vector<Light*>& switchedOff)
{
    RenderStateManager& manager = *GetRenderStateManager();
    for (Light* pLight : m_ExcludedLights)
        if (pLight->IsEnabled())
            SwitchOff(manager, pLight, switchedOff);

    // Lights are switched for the object, not per material, so a single mesh whose material is not
    // omni-pass turns range culling off for all its meshes.
    if (!m_bLightRangeCulling || !AllMaterialsOmniPass())
        return;
    SceneLightList* pLights = manager.GetActiveLights();
    if (!pLights)
        return;
    for (Light* pLight : pLights->GetLights()) {
        if (!pLight->IsEnabled())
            continue;
        const float* where = pLight->GetPosition();
        if (!SphereIntersectsTransformedAABB(m_LocalBoxMin, m_LocalBoxMax, pLight->GetRangeValue(),
                                             GetWorldMatrix(),
                                             D3DXVECTOR3(where[0], where[1], where[2])))
            SwitchOff(manager, pLight, switchedOff);
    }
}

void GeomObject::DrawDebugInfo(int meshIndex)
{
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const D3DXMATRIX& world = GetWorldMatrix();
    if (m_DebugFlags & 0x20)
        m_Meshes[static_cast<size_t>(meshIndex)]->DrawVectors();
    const float* where = GetPosition();
    const D3DXVECTOR3 position(where[0], where[1], where[2]);
    if (m_DebugFlags & 0x01) {
        const D3DXCOLOR colors[3] = {
            {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
        for (int axis = 0; axis < 3; ++axis) {
            // The first three rows of the world matrix are the object's axes in world space.
            // Normalising them keeps the lines at the set length however the object is scaled.
            const D3DXVECTOR3 direction(world.m[axis][0], world.m[axis][1], world.m[axis][2]);
            pDebug->AddLine(position, position + Normalized(direction) * g_DebugAxisLength,
                            colors[axis]);
        }
    }
    // RenderMesh runs per mesh, so the name is tied to mesh 0 to appear once per object.
    if ((m_DebugFlags & 0x18) && meshIndex == 0) {
        const ViewportPoint screen = ProjectToViewport(where);
        const float width = screen.Width;
        const float height = screen.Height;
        if (screen.bOnScreen && (m_DebugFlags & 0x08)) {
            pDebug->AddText(static_cast<UINT>(screen.X), static_cast<UINT>(screen.Y),
                            GetName().c_str(), D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, false);
        } else if (!screen.bOnScreen && (m_DebugFlags & 0x10) && screen.Depth > 0.0f) {
            // A name off screen is pulled to the nearest edge: with a width of 800, X = 950
            // becomes 799. A text 60 wide would then end at 859, so the alignment passed is 1
            // instead of 0.
            const float x = std::clamp(screen.X, 0.0f, width - 1.0f);
            const float y = std::clamp(screen.Y, 0.0f, height - 1.0f);
            const float alignX =
                x + static_cast<float>(pDebug->GetTextWidth(GetName().c_str())) > width ? 1.0f
                                                                                        : 0.0f;
            const float alignY =
                y + static_cast<float>(pDebug->GetLineHeight()) > height ? 1.0f : 0.0f;
            pDebug->AddTextAligned(static_cast<UINT>(x), static_cast<UINT>(y), alignX, alignY,
                                   GetName().c_str(), D3DXCOLOR(1.0f, 0.7f, 0.7f, 1.0f), false);
        }
    }
    if (m_DebugFlags & 0x02)
        DrawDebugBox(m_LocalBoxMin, m_LocalBoxMax, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), &world);
}
