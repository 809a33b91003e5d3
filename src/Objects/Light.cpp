/*
 * Fills Direct3D light records from scene pack messages, keeps them placed by the object's world
 * matrix, and writes the enabled ones to the device. Light::Update has to run before
 * SceneLightList::Apply for a frame's direction to reach the device. Apply hands out the slot
 * numbers that SetDeviceEnabled later uses, and updates the manager's cached slots and enabled
 * count beside each device call.
 */
#include "Objects/Light.h"

#include "Graphics/RenderStateManager.h"
#include "Objects/ScenePack.h"
#include "Utils/Log.h"

#include <algorithm>
#include <limits>

namespace {

D3DCOLORVALUE ColorValue(const ScenePack::Color& color)
{
    const PackColor c = ColorFromPack(color);
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

Light::Light(const ScenePack::Light& message)
    : Object(message.object()), m_pManager(GetRenderStateManager())
{
    m_Light.Ambient = ColorValue(message.ambient());
    m_Light.Diffuse = ColorValue(message.diffuse());
    m_Light.Specular = ColorValue(message.specular());
    // Only the colours are set before this point. The record is zero-initialised, so whatever a
    // case does not assign stays zero.
    switch (message.type()) {
    case ScenePack::Light::POINT:
    case ScenePack::Light::SPOT:
        m_Light.Attenuation0 = message.attenconst();
        m_Light.Attenuation1 = message.attenlinear();
        m_Light.Attenuation2 = message.attenquad();
        m_Light.Range = m_RangeValue = message.range();
        if (message.type() == ScenePack::Light::POINT) {
            m_Light.Type = D3DLIGHT_POINT;
        } else {
            m_Light.Type = D3DLIGHT_SPOT;
            m_Light.Falloff = message.falloff();
            m_Light.Theta = message.theta();
            m_Light.Phi = message.phi();
        }
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    default:
        LogPrint(&g_Log, "Light %s: unknown type %d, the light stays zero\n", m_Name.c_str(),
                 static_cast<int>(message.type()));
        break;
    }
    // The name count is read as 16 bits wide.
    const int names =
        std::min(message.excludedobject_size(), int{std::numeric_limits<uint16_t>::max()});
    // Names past the first 65535 are dropped.
    m_ExcludedObjects.assign(message.excludedobject().begin(),
                             message.excludedobject().begin() + names);
}

void Light::Update(const D3DXMATRIX& parentWorld)
{
    if (!m_bEnabled)
        return;
    Object::Update(parentWorld);
    m_Light.Position = {m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
    // The third row of the world matrix is the local z axis in world space. An unrotated light
    // therefore shines along (0, 0, -1). The row is not normalised, so scale in the world matrix
    // carries into the direction's length.
    m_Light.Direction = {-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

void Light::SetDeviceEnabled(bool enable)
{
    // A disabled light may still hold an index from an earlier Apply that now belongs to another
    // light, so it must not touch that slot. The range check keeps out indices such as -1.
    if (m_bEnabled && m_Index >= 0 && m_Index < static_cast<int32_t>(kCachedLights))
        m_pManager->LightEnable(static_cast<DWORD>(m_Index), enable ? TRUE : FALSE);
}

void Light::SetAttenuation(float a0, float a1, float a2)
{
    m_Light.Attenuation0 = a0;
    m_Light.Attenuation1 = a1;
    m_Light.Attenuation2 = a2;
}

bool Light::IsExcluded(const std::string& name) const
{
    return std::find(m_ExcludedObjects.begin(), m_ExcludedObjects.end(), name) !=
           m_ExcludedObjects.end();
}

SceneLightList::SceneLightList() : m_pManager(GetRenderStateManager()) {}

SceneLightList::~SceneLightList()
{
    // Another list may have been applied since, and its registration must stay.
    if (m_pManager->GetActiveLights() == this)
        m_pManager->SetActiveLights(nullptr);
}

void SceneLightList::Apply()
{
    RenderStateManager& manager = *m_pManager;
    IDirect3DDevice9* pDevice = manager.GetDevice();
    manager.SetActiveLights(this);
    for (DWORD i = 0; i < kCachedLights; ++i) {
        RenderStateLight& slot = manager.m_Lights[i];
        // The cached flag and the count change only when the device accepts the call, so the cache
        // keeps describing the device's real state.
        if (slot.bEnabled && SUCCEEDED(pDevice->LightEnable(i, FALSE))) {
            slot.bEnabled = FALSE;
            --manager.m_EnabledLightCount;
        }
    }
    m_AppliedLights.clear();
    DWORD next = 0;
    // Slots are packed without gaps: with the first light on, the second off and the third on, the
    // third gets slot 1.
    for (Light* pLight : m_Lights) {
        if (!pLight->m_bEnabled)
            continue;
        if (next == kCachedLights)
            break;  // the rest keep their old index
        pLight->m_Index = static_cast<int32_t>(next);
        const float* position = pLight->GetPosition();
        // The position is refreshed just before the record is sent, while the direction stays as
        // Update left it.
        pLight->m_Light.Position = {position[0], position[1], position[2]};
        RenderStateLight& slot = manager.m_Lights[next];
        if (SUCCEEDED(pDevice->SetLight(next, &pLight->m_Light)))
            slot.Light = pLight->m_Light;
        if (!slot.bEnabled && SUCCEEDED(pDevice->LightEnable(next, TRUE))) {
            slot.bEnabled = TRUE;
            ++manager.m_EnabledLightCount;
        }
        // Listed whether or not the device calls succeeded, so a light's place in this list equals
        // its m_Index.
        m_AppliedLights.push_back(pLight);
        ++next;
    }
}
