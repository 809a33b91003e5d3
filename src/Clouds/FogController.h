// The fog colour that follows the camera: eight tuned colour points around the horizon, 45
// degrees apart from a tuned start heading, blended by heading, and two bands (looking up past
// one angle, down past another) blended in by pitch. Every value is live under its tuning branch.
// Does not: touch the device (the title sets the fog colour state from the result), or own the
// camera.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Utils/SystemUtils.h"
#include "Utils/TuningControl.h"

#include <string>
#include <vector>

class Camera;

// 2π as a float.
inline constexpr float kTwoPi = 6.2831855f;

// WrapAngle (Utils) keeps the points' angles in [0, 2π].
// From a to b in the direction of increasing angle, both wrapped first.
float AngleSpan(float a, float b);
// x within [a, b] going up from a (b past 2π when a > b); the angles are already wrapped.
bool IsAngleBetween(float x, float a, float b);
float LerpByAngle(float x, float valueA, float valueB, float a0, float a1);
D3DXCOLOR LerpByAngle(float x, const D3DXCOLOR& valueA, const D3DXCOLOR& valueB, float a0,
                      float a1);
float DegToRad(float x);

// One colour point; for a band, angle is where the band's colour is full.
struct FogPoint {
    float angle = 0.0f;
    D3DXCOLOR colour{0, 0, 0, 0};
    float density = 0.0f;
};

class FogController {
public:
    // Eight points, the start angle and both bands, each through a change handler; binding again
    // replaces the handlers, which go with the controller.
    void BindTuning(TuningControl& tuning, const std::string& prefix);

    void SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    Camera* GetCamera() const { return m_pCamera; }
    // These three need the camera.
    D3DXCOLOR Update();
    float GetDensity();
    void GetHeadingAndPitch(float* pHeading, float* pPitch);
    // Pitch is positive looking down.
    void Compute(float heading, float pitch);

    void SetStartAngle(float radians);
    float GetStartAngle() const { return m_StartAngle; }
    void SetPoint(size_t index, float radians, const D3DXCOLOR& colour, float density);
    void AddPoint(float radians, const D3DXCOLOR& colour, float density);
    void SetHorizonHigh(float minAngle, float maxAngle, const D3DXCOLOR& colour);
    void SetHorizonLow(float minAngle, float maxAngle, const D3DXCOLOR& colour);
    void SetHorizonHighDensity(float density) { m_HighBand.density = density; }
    void SetHorizonLowDensity(float density) { m_LowBand.density = density; }

    const std::vector<FogPoint>& GetPoints() const { return m_Points; }
    const D3DXCOLOR& GetColour() const { return m_Colour; }
    float GetLastDensity() const { return m_Density; }

private:
    TuningHandlerOwner m_TuningOwner;
    std::vector<FogPoint> m_Points;
    float m_LowMinAngle = 0.0f;
    float m_HighMinAngle = 0.0f;
    FogPoint m_LowBand;
    FogPoint m_HighBand;
    Camera* m_pCamera = nullptr;
    D3DXCOLOR m_Colour{0, 0, 0, 0};
    float m_Density = 0.0f;
    float m_StartAngle = 0.0f;
};
