/*
 * Sets up and runs the team's two spark systems and the snowfall around the sleigh. The set-up
 * methods find emitter objects by name in the sleigh scene and take their values from the tuning
 * tree; the render methods then advance the particles in each frame that draws them. Snowfall
 * needs a camera from the main scene as well, and a ready flag set at the end of its set-up keeps
 * rendering off until then.
 */
#include "Graphics/DXUtil.h"
#include "Objects/Camera.h"
#include "Particles/SleighFlightView.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"

#include <cstdio>
#include <string>

namespace {

// In the order each reindeer's hooves are added; "Particles.DeerHoof." + the hoof names the frame
// at which it strikes.
constexpr const char* kHooves[] = {"RearRLegHoof", "RearLLegHoof", "FrontLLegHoof",
                                   "FrontRLegHoof"};

}  // namespace

void CNivorDorvinApp::InitHoofSparks(Scene& sleighScene, const CSleighFlightView* pFlight)
{
    for (int deer = 1; deer <= 8; ++deer) {
        for (const char* pHoof : kHooves) {
            // The key has no reindeer number, so the same hoof strikes at the same frame on all
            // eight.
            const int frame = TruncateTunedCount(
                *m_TuningControl.GetValuePtrNoDefault(std::string("Particles.DeerHoof.") + pHoof));
            char name[32];
            // Deer 3 with the first hoof gives "Deer03RearRLegHoof"; the longest name has 19
            // characters, so it fits the buffer.
            std::snprintf(name, sizeof(name), "Deer%02i%s", deer, pHoof);
            m_HoofSparks.AddObject(sleighScene.FindObject(name, kObjectPlain), frame);
        }
    }
    m_HoofSparks.SetSleigh(pFlight);
    m_HoofSparks.Init(m_TuningControl);
    for (const char* pName : {"Dummy_sani_partikle01", "Dummy_sani_partikle02"})
        m_SleighSparks.AddObject(sleighScene.FindObject(pName, kObjectPlain));
    m_SleighSparks.Init(m_TuningControl);
    ReadSleighSparkSettings();
}

void CNivorDorvinApp::ReadSleighSparkSettings()
{
    // Reloads both systems, the hooves' sparks included.
    m_SleighSparks.LoadSettings(m_TuningControl);
    m_HoofSparks.LoadSettings(m_TuningControl);
}

void CNivorDorvinApp::RenderSparks()
{
    // Gravity is shared by the class, not kept per system, so it must be set before each update:
    // hoof sparks fall, sleigh sparks do not.
    CSmokeParticleSystem::SetGravity({0.0f, 0.0f, -2.0f});
    if (m_HoofSparks.HasParticles())
        m_HoofSparks.Update();
    CSmokeParticleSystem::SetGravity({0.0f, 0.0f, 0.0f});
    m_SleighSparks.Update();
}

void CNivorDorvinApp::InitSnowfall(Scene& sleighScene, Scene& mainScene)
{
    const auto pTexture =
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("SnowParticle.tga"));
    m_Snowfall.GetRenderer().SetTexture(pTexture.Get());
    Object* pCenter = sleighScene.FindObject("Sani01", kObjectPlain);
    Camera* pCamera = mainScene.GetCamera();
    if (!pCenter || !pCamera) {
        LogPrint(&g_Log, "InitSnowfall: %s, no snowfall\n",
                 pCenter ? "the main scene has no camera"
                         : "no object \"Sani01\" in the sleigh scene");
        // Leaves the ready flag unset, so RenderSnowfall draws nothing.
        return;
    }
    m_Snowfall.GetEmitter().m_Direction = D3DXVECTOR3(0.0f, 0.0f, -1.0f);
    m_Snowfall.GetEmitter().SetCenterObject(pCenter);
    m_Snowfall.BindTuning("Snowfall", m_TuningControl);
    CSnowfallParticleRenderer::SetCamera(pCamera);
    // The box is full of snow on the first frame.
    for (int step = 0; step < 20; ++step)
        m_Snowfall.Update(1.0f);
    m_bSnowfallReady = true;
}

void CNivorDorvinApp::RenderSnowfall(Scene& mainScene)
{
    Camera* pCamera = mainScene.GetCamera();
    if (!m_bSnowfallReady || !pCamera)
        return;
    pCamera->Apply();
    CSnowfallParticleRenderer::SetCamera(pCamera);
    m_Snowfall.UpdateAndRender();
}
