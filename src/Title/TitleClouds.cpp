#include "Graphics/DXUtil.h"
#include "Objects/Camera.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"

namespace {

// The pre-warm: 600 steps of 0.1 s lay the clouds of 60 s before the first picture.
constexpr float kPrewarmSeconds = 60.0f;
constexpr float kPrewarmStep = 0.1f;
constexpr int kPrewarmSteps = 600;

}  // namespace

void CNivorDorvinApp::InitClouds(const CSleighFlightView* pFlight)
{
    const auto pTexture =
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("CloudParticle.tga"));
    if (!pTexture) {
        LogPrint(&g_Log, "CNivorDorvinApp::InitClouds: no CloudParticle.tga, no clouds\n");
        m_bClouds = false;
        return;
    }
    m_Clouds.GetRenderer().SetTexture(pTexture.Get());
    m_Clouds.BindTuning("Clouds", m_TuningControl);
    m_CloudPosGen.SetSleigh(pFlight);
    m_CloudGenerator.SetOptions(&m_Clouds.GetOptions());
    // Without a flight the clouds start at the origin and the pre-warm has no run-in.
    m_CloudGenerator.SetPathSource(pFlight ? &m_CloudPosGen : nullptr);
    m_Clouds.GetSpawner().SetPositionGenerator(&m_CloudGenerator);
}

void CNivorDorvinApp::PrewarmClouds(Scene& mainScene)
{
    CCloudParticleRenderer::SetCamera(mainScene.GetCamera());
    m_CloudGenerator.Reset(kPrewarmSeconds, true);
    for (int step = 0; step < kPrewarmSteps; ++step) {
        m_CloudGenerator.AdvanceRunIn(kPrewarmStep);
        m_Clouds.SpawnClouds(kPrewarmStep);
    }
    // Back to following the flight, the run-in cleared.
    m_CloudGenerator.Reset(0.0f, false);
    m_bCloudsStarted = true;
}

void CNivorDorvinApp::RenderClouds(Scene& mainScene)
{
    CCloudParticleRenderer::SetCamera(mainScene.GetCamera());
    const D3DXCOLOR colour = GetCloudColour(m_TuningControl, m_FogController);
    m_Clouds.GetRenderer().SetColor(colour.r, colour.g, colour.b, 1.0f);
    m_Clouds.UpdateAndRender();
}
