// Light: the scene object that carries one fixed-function Direct3D light (point, spot or
// directional), placed and aimed by its world transform: it shines along its negative local z
// axis. SceneLightList: a scene's lights, written once per frame into the device's eight light
// slots, in list order, with the render-state manager's light cache kept in step.
// Does not: cull lights by range (the geometry objects do), or light anything itself.
#pragma once

#include "Objects/Object.h"

#include <string>
#include <vector>

class RenderStateManager;
class IDirect3DDevice9;

namespace ScenePack {
class Light;
}

class Light : public Object {
public:
    // From a scene pack. Members the pack does not set (all but the colours for directional
    // lights and for unknown types) are zero.
    explicit Light(const ScenePack::Light& message);

    int GetObjectType() override { return kObjectLight; }
    // A disabled light keeps its last world matrix, position and direction.
    void Update(const D3DXMATRIX& parentWorld) override;

    const D3DLIGHT9& GetLight() const { return m_Light; }
    const D3DVECTOR& GetDirection() const { return m_Light.Direction; }
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // The device light slot of this frame (−1 when the scene numbers it as disabled).
    int32_t GetIndex() const { return m_Index; }
    void SetIndex(int32_t index) { m_Index = index; }
    // Switches this light's slot through the render-state manager (enabled lights in slots 0-7).
    void SetDeviceEnabled(bool enable);
    void SetDiffuse(const D3DCOLORVALUE& color) { m_Light.Diffuse = color; }
    void SetDiffuse(float r, float g, float b) { m_Light.Diffuse = {r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& color) { m_Light.Specular = color; }
    void SetSpecular(float r, float g, float b) { m_Light.Specular = {r, g, b, 1.0f}; }
    void SetAttenuation(float a0, float a1, float a2);
    // The record's range only; the range value stays.
    void SetRange(float range) { m_Light.Range = range; }
    bool IsExcluded(const std::string& name) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }
    void SetDevice(IDirect3DDevice9* pDevice) { m_pDevice = pDevice; }
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    // The range the effect system's per-light variables read (the pack's range at first).
    void SetRangeValue(float range) { m_RangeValue = range; }
    float GetRangeValue() const { return m_RangeValue; }
    // The shaders' attenuation smoothness.
    void SetSecondRangeValue(float value) { m_SecondRangeValue = value; }
    float GetSecondRangeValue() const { return m_SecondRangeValue; }

private:
    friend class SceneLightList;

    D3DLIGHT9 m_Light = {};
    bool m_bEnabled = false;
    int32_t m_Index = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<std::string> m_ExcludedObjects;
    RenderStateManager* m_pManager;
    float m_SecondRangeValue = 0.0f;
    float m_RangeValue = 0.0f;
};

class SceneLightList {
public:
    SceneLightList();
    // The effects read the lights applied last: none once their list is gone.
    ~SceneLightList();
    SceneLightList(const SceneLightList&) = delete;
    SceneLightList& operator=(const SceneLightList&) = delete;

    // The scene's lights in the order it added them; not owned.
    std::vector<Light*>& GetLights() { return m_Lights; }
    // The lights the last Apply set on the device, in slot order.
    const std::vector<Light*>& GetAppliedLights() const { return m_AppliedLights; }
    // Switches off every slot cached as on, then sets and enables the enabled lights in list
    // order in slots 0 … 7; enabled lights beyond the eighth keep their old index.
    void Apply();

private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_AppliedLights;
    RenderStateManager* m_pManager;
};
