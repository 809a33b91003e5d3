// The title's frame: fixed render states, the camera, the fog, then the landscape with its far
// planes (at a reduced resolution on a software rasteriser), a depth-only clear, the sleigh team
// with its near planes, the beards, and the particles over both.
#include "Graphics/DebugInfo.h"
#include "Graphics/FrameSplit.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Platform/Direct3D/ColorConversion.h"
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
    FrameSplit::BeginFrame(m_pd3dDevice);
    RenderStateManager& states = *GetRenderStateManager();
    if (!m_bRenderParametersRead) {
        m_RenderParameters = ReadTitleRenderParameters(m_TuningControl);
        m_bRenderParametersRead = true;
    }
    const DWORD lodBias = std::bit_cast<DWORD>(m_RenderParameters.MipMapLodBias);
    states.SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states.SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states.SetRenderState(D3DRS_AMBIENT, m_RenderParameters.Ambient);

    m_pMainScene->GetRoot()->UpdateHierarchy();
    UpdateCamera();
    // The fog takes its colour from where the camera looks.
    m_FogController.SetCamera(m_pMainScene->GetCamera());
    const D3DXCOLOR fog = m_FogController.Update();
    SetFogStates(states, m_RenderParameters, FloatsToD3DColor(fog.r, fog.g, fog.b, fog.a));
    UpdateSleigh();

    UpdateTeamPhysics(static_cast<float>(m_Timer.GetElapsedTime()));
    if (m_CameraSelector.GetTrackedObject())
        m_CameraSelector.UpdateTrackingCamera();
    if (m_bClouds && !m_bCloudsStarted)
        PrewarmClouds(*m_pMainScene);
    if (!m_bSimpleShading) {
        // The water's shader fogs it itself, in the colour of where the camera looks.
        const D3DXCOLOR riverFog = m_FogController.Update();
        m_RiverControl.SetFogColour(riverFog.r, riverFog.g, riverFog.b);
    }

    FrameSplit::EndPass(m_pd3dDevice, "update");

    Camera* pCamera = m_pMainScene->GetCamera();
    if (m_bSoftwareLandscape) {
        // The camera's matrices of the last frame are near enough for a measure of the cover.
        const float cover = m_bClouds && pCamera
                                ? m_Clouds.GetRenderer().EstimateScreenCover(
                                      pCamera->GetViewMatrix(), pCamera->GetProjectionMatrix(),
                                      m_RenderParameters.LandscapeNear)
                                : 0.0f;
        m_bCloudyLandscape = IsCloudyLandscape(cover, m_bCloudyLandscape);
        m_LandscapePass.SetScale(m_bCloudyLandscape ? kCloudyLandscapeScale
                                                    : kSoftwareLandscapeScale);
    }
    if (pCamera) {
        SetPlanes(*pCamera, m_RenderParameters.LandscapeNear, m_RenderParameters.LandscapeFar);
        m_FarTiles.Update(pCamera->GetPosition());
        CentreSkyOnEye(pCamera->GetPosition());
    }
    m_pSkyboxScene->GetRoot()->UpdateHierarchy();
    const bool bReduced = m_LandscapePass.Begin(m_pd3dDevice, m_dwClearColor);
    m_pMainScene->Update();
    FrameSplit::EndPass(m_pd3dDevice, "landscape");
    if (m_bClouds)
        RenderClouds(*m_pMainScene);
    if (bReduced)
        m_LandscapePass.End();
    FrameSplit::EndPass(m_pd3dDevice, "clouds");

    if (pCamera) {
        SetPlanes(*pCamera, m_RenderParameters.TeamNear, m_RenderParameters.TeamFar);
        pCamera->Apply();
    }
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    m_pSleighScene->Update();
    FrameSplit::EndPass(m_pd3dDevice, "team");
    DrawSortedObjects();
    FrameSplit::EndPass(m_pd3dDevice, "beards");
    if (m_bSparks)
        RenderSparks();
    FrameSplit::EndPass(m_pd3dDevice, "sparks");
    if (m_bSnowfall)
        RenderSnowfall(*m_pMainScene);
    FrameSplit::EndPass(m_pd3dDevice, "snow");
    return S_OK;
}

// The sky's box stands round the eye wherever the camera flies: seen from off its centre, the
// moon and the stars would shift across the sky as the team travels.
void CNivorDorvinApp::CentreSkyOnEye(const float* pEye)
{
    Object* pRoot = m_pSkyboxScene->GetRoot();
    D3DXMATRIX eye;
    D3DXMatrixTranslation(&eye, pEye[0], pEye[1], pEye[2]);
    pRoot->SetWorldMatrix(eye);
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
