// The title's frame: fixed render states, the camera, the fog, then the landscape with its far
// planes, a depth-only clear, the sleigh team with its near planes, the beards, and the
// particles over both.
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/TuningControl.h"

#include <bit>
#include <string>

namespace {

// The planes of one pass on the camera the passes share.
void SetPlanes(Camera& camera, float nearPlane, float farPlane)
{
    camera.SetNearPlane(nearPlane);
    camera.SetFarPlane(farPlane);
}

}  // namespace

HRESULT CNivorDorvinApp::RenderScene()
{
    CDebugInfo::GetInstance()->Clear();
    RenderStateManager& states = *GetRenderStateManager();
    if (!m_bRenderParametersRead) {
        m_RenderParameters = ReadTitleRenderParameters(m_TuningControl);
        // Until the fog follows the camera's heading, it keeps the colour it has at heading 0.
        m_FogColour = FloatsToD3DColor(
            *m_TuningControl.GetValuePtrNoDefault("Fog.Controller.Points.0.R"),
            *m_TuningControl.GetValuePtrNoDefault("Fog.Controller.Points.0.G"),
            *m_TuningControl.GetValuePtrNoDefault("Fog.Controller.Points.0.B"), 1.0f);
        m_bRenderParametersRead = true;
    }
    const DWORD lodBias = std::bit_cast<DWORD>(m_RenderParameters.MipMapLodBias);
    states.SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states.SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states.SetRenderState(D3DRS_AMBIENT, m_RenderParameters.Ambient);

    m_pMainScene->GetRoot()->UpdateHierarchy();
    m_pSkyboxScene->GetRoot()->UpdateHierarchy();
    UpdateCamera();
    SetFogStates(states, m_RenderParameters, m_FogColour);

    // The team's transforms first; its skins deform in the team pass.
    SetModifiersEnabled(false);
    m_pSleighScene->GetRoot()->UpdateHierarchy();
    SetModifiersEnabled(true);

    Camera* pCamera = m_pMainScene->GetCamera();
    if (pCamera)
        SetPlanes(*pCamera, m_RenderParameters.LandscapeNear, m_RenderParameters.LandscapeFar);
    m_pMainScene->Update();

    if (pCamera) {
        SetPlanes(*pCamera, m_RenderParameters.TeamNear, m_RenderParameters.TeamFar);
        pCamera->Apply();
    }
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    m_pSleighScene->Update();
    DrawSortedObjects();
    if (m_bSparks)
        RenderSparks();
    if (m_bSnowfall)
        RenderSnowfall(*m_pMainScene);
    return S_OK;
}

void CNivorDorvinApp::UpdateCamera()
{
    if (!m_pFixedCamera)
        return;
    m_pMainScene->SetCamera(m_pFixedCamera);
    m_pSleighScene->SetCamera(m_pFixedCamera);
}

void CNivorDorvinApp::DrawSortedObjects()
{
    Camera* pCamera = m_pMainScene->GetCamera();
    if (!pCamera || m_SortedObjects.empty())
        return;
    SortFarthestFirst(m_SortedObjects, pCamera->GetPosition());
    for (const SortedObjectEntry& entry : m_SortedObjects) {
        SetBeardVisible(*entry.pObject, true);
        entry.pObject->RenderMesh(m_pd3dDevice, 0);
        SetBeardVisible(*entry.pObject, false);
    }
}
