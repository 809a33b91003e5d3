// Starts a cloud every few seconds at the position generator's point and builds it one box per
// frame: the first box near that point, each further one beside a random earlier box and on top
// of it or under it. Each box asks for as many particles as its volume times the cloud's density.
// Box counts stop at kMaxCloudBoxes and a box's particles at kMaxCloudBoxParticles, so no tuned
// count or density allocates without end.
// Does not: make the particles (the system does), or forget the clouds it started.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <vector>

class CCloudPositionGenerator;
struct TCloudParticleOptions;

inline constexpr int kMaxCloudBoxes = 1000;
inline constexpr int kMaxCloudBoxParticles = 10000;

// Lowest corner relative to the cloud's reference position, and extents.
struct TCloudBox {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
    float sz = 0.0f;

    float GetVolume() const { return sx * sy * sz; }
};

class CCloudSpawner {
public:
    void SetOptions(const TCloudParticleOptions* pOptions) { m_pOptions = pOptions; }
    // Without one, clouds start at the origin.
    void SetPositionGenerator(CCloudPositionGenerator* pGenerator) { m_pGenerator = pGenerator; }
    // No clouds started, waiting, no boxes.
    void Reset();

    // The particles to make in the current box now. The frame that starts a cloud makes none,
    // and so does the frame after its last box, which only ends the cloud.
    int Update(float dt);
    TCloudBox MakeNeighbourBox(const TCloudBox& existing) const;

    const TCloudBox& GetCurrentBox() const { return m_CurrentBox; }
    const D3DXVECTOR3& GetReferencePosition() const { return m_Reference; }
    const std::vector<TCloudBox>& GetBoxes() const { return m_Boxes; }
    unsigned GetCloudsStarted() const { return m_CloudsStarted; }
    int GetState() const { return m_State; }
    int GetBoxCount() const { return m_BoxCount; }
    float GetCountdown() const { return m_Countdown; }
    float GetDensity() const { return m_Density; }

private:
    float m_Countdown = 0.0f;
    const TCloudParticleOptions* m_pOptions = nullptr;
    D3DXVECTOR3 m_Reference{0, 0, 0};
    unsigned m_CloudsStarted = 0;
    int m_State = 0;  // 0 waiting for the next cloud, 1 adding boxes
    CCloudPositionGenerator* m_pGenerator = nullptr;
    float m_CloudSize = 0.0f;
    float m_Density = 0.0f;
    int m_BoxCount = 0;
    TCloudBox m_CurrentBox;
    std::vector<TCloudBox> m_Boxes;
};
