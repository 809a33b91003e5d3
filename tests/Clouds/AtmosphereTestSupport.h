// What the cloud suites share: a flight along one path at a fixed distance, and the title's
// pre-warm of the clouds over it (60 simulated seconds in steps of 0.1 s with the run-in).
#pragma once

#include "Clouds/CloudParticleSystem.h"
#include "Clouds/CloudPositionGenerator.h"
#include "Particles/SleighFlightView.h"
#include "Units/Path.h"

class CPathFlight : public CSleighFlightView {
public:
    float GetSpeed() const override { return Speed; }
    float GetBaseAltitude() const override { return BaseAltitude; }
    D3DXVECTOR3 GetMoveDirection() const override { return {0, 1, 0}; }
    CPath* GetCurrentPath() const override { return pPath; }
    float GetPathDistance() const override { return Distance; }

    CPath* pPath = nullptr;
    float Distance = 0.0f;
    float Speed = 50.0f;
    float BaseAltitude = 470.0f;
};

// Clouds, their generator and its source over a flight, wired as the title wires them.
struct CCloudsOverFlight {
    explicit CCloudsOverFlight(const CSleighFlightView* pFlight)
    {
        Source.SetSleigh(pFlight);
        Generator.SetOptions(&Clouds.GetOptions());
        Generator.SetPathSource(&Source);
        Clouds.GetSpawner().SetPositionGenerator(&Generator);
    }
    void Prewarm()
    {
        Generator.Reset(60.0f, true);
        for (int step = 0; step < 600; ++step) {
            Generator.AdvanceRunIn(0.1f);
            Clouds.SpawnClouds(0.1f);
        }
        Generator.Reset(0.0f, false);
    }

    CCloudParticleSystem Clouds;
    NivorSaniCloudPosGen Source;
    CCloudAirplanePosGenerator Generator;
};
