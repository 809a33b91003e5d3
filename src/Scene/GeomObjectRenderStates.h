// The render states a geometry object forces while its meshes draw: a fixed set of optional
// overrides and a free map of further states, applied in that order on a saved state level.
#pragma once

#include "Platform/Direct3D/D3D9.h"

#include <map>
#include <optional>

class RenderStateManager;

class GeomObjectRenderStates {
public:
    void SetSrcBlend(DWORD value) { m_SrcBlend = value; }
    void SetDestBlend(DWORD value) { m_DestBlend = value; }
    void SetFogColor(D3DCOLOR color) { m_FogColor = color; }
    D3DCOLOR GetFogColor() const { return m_FogColor.value_or(0); }
    void SetAlphaTest(DWORD value) { m_AlphaTest = value; }
    void SetAlphaBlend(bool bEnable) { m_AlphaBlend = bEnable; }
    void SetDepthBias(float bias) { m_DepthBias = bias; }
    void SetFogDensity(float density) { m_FogDensity = density; }
    void DisableFog() { m_FogEnable = FALSE; }
    void SetZWrite(DWORD value) { m_ZWrite = value; }

    void SetRenderStateOverride(D3DRENDERSTATETYPE state, DWORD value) { m_Map[state] = value; }
    void RemoveRenderStateOverride(D3DRENDERSTATETYPE state) { m_Map.erase(state); }

    // Z-write always, the ambient colour when given, the set overrides, then the map in state
    // order; all through the manager's cache, so a pop undoes them.
    void Apply(RenderStateManager& manager, const std::optional<D3DCOLOR>& ambient) const;
    void ApplyOverrideMap(RenderStateManager& manager) const;

private:
    DWORD m_ZWrite = 1;
    std::optional<DWORD> m_SrcBlend, m_DestBlend, m_FogColor, m_AlphaTest, m_FogEnable;
    std::optional<float> m_DepthBias, m_FogDensity;
    std::optional<bool> m_AlphaBlend;
    std::map<D3DRENDERSTATETYPE, DWORD> m_Map;
};
