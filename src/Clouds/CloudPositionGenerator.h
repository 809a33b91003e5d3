// Where new clouds appear: a random point in a vertical band across the path of a traveller,
// NewCloudCameraDistance ahead of it and centred on its base altitude. For the clouds' pre-warm a
// run-in mode first slides the band up to the path's start from behind, then runs it along the
// path at the traveller's speed, so the warm-up lays clouds over the stretch about to be flown.
// Does not: look at the camera, or keep clouds apart from each other.
#pragma once

#include "Platform/D3DX/D3DX9.h"

class CSleighFlightView;
struct TCloudParticleOptions;

// v turned about z by the yaw of the direction (0 for a vertical one).
void RotateByYaw(D3DXVECTOR3* pOut, const D3DXVECTOR3& v, const D3DXVECTOR3& direction);

// A traveller along a path.
class CCloudPosGen {
public:
    virtual D3DXVECTOR3 GetPositionAtDistance(float distance) = 0;
    // The path's direction at the point last returned.
    virtual D3DXVECTOR3 GetDirection() = 0;
    virtual float GetTravelledDistance() = 0;
    virtual float GetBaseAltitude() = 0;
    virtual float GetSpeed() = 0;
    virtual ~CCloudPosGen() = default;
};

// The sleigh's flight as such a traveller. Past the end of the current path the point goes on
// in a straight line along the direction 0.1 short of the end. Without a flight or a current path
// (or on an empty one) the point is the origin and the direction zero.
class NivorSaniCloudPosGen : public CCloudPosGen {
public:
    void SetSleigh(const CSleighFlightView* pSleigh) { m_pSleigh = pSleigh; }

    D3DXVECTOR3 GetPositionAtDistance(float distance) override;
    D3DXVECTOR3 GetDirection() override { return m_Direction; }
    float GetTravelledDistance() override;
    float GetBaseAltitude() override;
    float GetSpeed() override;

private:
    const CSleighFlightView* m_pSleigh = nullptr;
    D3DXVECTOR3 m_Direction{0, 0, 0};
};

class CCloudPositionGenerator {
public:
    virtual ~CCloudPositionGenerator() = default;
    virtual D3DXVECTOR3 GeneratePosition() = 0;
};

class CCloudAirplanePosGenerator : public CCloudPositionGenerator {
public:
    void SetOptions(const TCloudParticleOptions* pOptions) { m_pOptions = pOptions; }
    void SetPathSource(CCloudPosGen* pSource) { m_pSource = pSource; }
    CCloudPosGen* GetPathSource() const { return m_pSource; }

    // The anchor is half a run-in of travel behind the path's start; it needs a path source
    // (without one only the mode and times are set).
    void Reset(float runInLength, bool bRunIn);
    void AdvanceRunIn(float dt) { m_RunInTime += dt; }
    void SetRunInTime(float seconds) { m_RunInTime = seconds; }
    bool IsRunIn() const { return m_bRunIn; }

    // The origin without a path source.
    D3DXVECTOR3 GeneratePosition() override;
    // The band's centre and direction after the run-in and during it.
    void GetFollowBase(D3DXVECTOR3* pBase, D3DXVECTOR3* pDirection);
    void GetRunInBase(D3DXVECTOR3* pBase, D3DXVECTOR3* pDirection);

private:
    const TCloudParticleOptions* m_pOptions = nullptr;
    CCloudPosGen* m_pSource = nullptr;
    bool m_bRunIn = false;
    float m_RunInTime = 0.0f;
    float m_RunInLength = 0.0f;
    D3DXVECTOR3 m_Anchor{0, 0, 0};
    D3DXVECTOR3 m_RunInDirection{0, 0, 0};
    D3DXVECTOR3 m_Start{0, 0, 0};
    float m_Speed = 0.0f;
};
