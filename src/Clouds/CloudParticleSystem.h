// The clouds: started by the spawner ahead of the flight, one box of particles a frame, stepped
// every frame and drawn while the renderer is valid; particles the camera has left far behind
// fade out and are freed after the draw.
// Without a cloud camera nothing is spawned, stepped or drawn (one log line).
// Does not: bound the particles listed (they die only when the camera leaves them; the spawner
// bounds what one cloud makes).
#pragma once

#include "Clouds/CloudParticle.h"
#include "Clouds/CloudParticleRenderer.h"
#include "Clouds/CloudSpawner.h"
#include "Utils/Timer.h"

#include <list>
#include <string>

class FogController;

// The clouds' colour this frame: the fog's last colour when "Clouds.Color.FromFog" is above 0.5,
// else "Clouds.Color.r", ".g", ".b" (read every frame, so panel edits show at once).
D3DXCOLOR GetCloudColour(TuningControl& tuning, const FogController& fog);

class CCloudParticleSystem {
public:
    CCloudParticleSystem();
    CCloudParticleSystem(const CCloudParticleSystem&) = delete;
    CCloudParticleSystem& operator=(const CCloudParticleSystem&) = delete;

    void BindTuning(const std::string& branch, TuningControl& tuning)
    {
        m_Options.BindTuning(branch, tuning);
    }
    // Makes the particles due after dt, then steps every particle, the dead ones too.
    void SpawnClouds(float dt);
    // While the renderer is valid: spawn and step by the system clock's frame time, draw, then
    // free the dead particles.
    void UpdateAndRender();

    CCloudSpawner& GetSpawner() { return m_Spawner; }
    CCloudParticleRenderer& GetRenderer() { return m_Renderer; }
    TCloudParticleOptions& GetOptions() { return m_Options; }
    const std::list<TCloudParticle>& GetParticleList() const { return m_Particles; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    // Logs the first time there is none.
    bool HasCamera();

    // Declared before the renderer, so the renderer (which points into it) goes first.
    std::list<TCloudParticle> m_Particles;
    CCloudParticleRenderer m_Renderer;
    CCloudSpawner m_Spawner;
    CLocalTimer m_Clock;
    TCloudParticleOptions m_Options;
    bool m_bNoCameraLogged = false;
};
