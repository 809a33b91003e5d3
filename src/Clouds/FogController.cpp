/*
 * Blends a fog colour and density from the camera's heading and pitch. Tuning handlers fill the
 * ring of points and the two bands; Update turns the look direction into angles and hands them to
 * Compute, which mixes the two points around the heading and then mixes in a band by pitch. The
 * result stays in m_Colour and m_Density until the next Compute. The points must stand in order of
 * increasing angle around the circle, because Compute treats neighbours in the vector as
 * neighbours on the horizon.
 */
#include "Clouds/FogController.h"

#include "Objects/Camera.h"
#include "Objects/GeometryTests.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// π/4 as a float, added once per point so the points land where the tuned angles say.
constexpr float kPointStep = 0.785398185f;
constexpr size_t kPointCount = 8;

D3DXCOLOR Mix(const D3DXCOLOR& a, const D3DXCOLOR& b, float t)
{
    return D3DXCOLOR((1.0f - t) * a.r + t * b.r, (1.0f - t) * a.g + t * b.g,
                     (1.0f - t) * a.b + t * b.b, (1.0f - t) * a.a + t * b.a);
}

}  // namespace

// Going up from 6 to 1 passes 2π, so the span is 1 + 6.283 - 6 = 1.283, while from 1 to 6 it is 5.
// Equal angles give 0.
float AngleSpan(float a, float b)
{
    const float wrappedA = WrapAngle(a);
    const float wrappedB = WrapAngle(b);
    return wrappedA > wrappedB ? wrappedB + kTwoPi - wrappedA : wrappedB - wrappedA;
}

// For a = 5.5 and b = 0.8, b becomes 7.083. An x of 0.3 passes as 6.583 in the second test, while
// 3 fails both.
bool IsAngleBetween(float x, float a, float b)
{
    if (a > b)
        b += kTwoPi;
    return (a <= x && x <= b) || (a <= x + kTwoPi && x + kTwoPi <= b);
}

// The two end angles must differ after wrapping, as their span is the divisor. From 0 to 2 with
// values 10 and 20, x = 0.5 gives t = 0.25 and 12.5.
float LerpByAngle(float x, float valueA, float valueB, float a0, float a1)
{
    const float t = AngleSpan(a0, x) / AngleSpan(a0, a1);
    return (1.0f - t) * valueA + t * valueB;
}

D3DXCOLOR LerpByAngle(float x, const D3DXCOLOR& valueA, const D3DXCOLOR& valueB, float a0, float a1)
{
    return Mix(valueA, valueB, AngleSpan(a0, x) / AngleSpan(a0, a1));
}

float DegToRad(float x)
{
    return x * kDegreesToRadians;
}

void FogController::BindTuning(TuningControl& tuning, const std::string& prefix)
{
    // SetPoint drops an index past the end, so the points must exist before a handler writes to
    // them.
    m_Points.resize(kPointCount);
    const void* const owner = m_TuningOwner.Bind(tuning);
    tuning.AddChangeHandler(
        prefix + ".StartAngle", [this](float degrees) { SetStartAngle(DegToRad(degrees)); }, owner);
    // Keys are named by their angle before the start angle is added: i = 3 reads ".Points.135.R"
    // and its siblings.
    for (unsigned i = 0; i < kPointCount; ++i) {
        const unsigned degrees = 45 * i;
        const std::string base = prefix + ".Points." + std::to_string(degrees);
        tuning.AddChangeHandler4(
            base + ".R", base + ".G", base + ".B", base + ".Density",
            [this, i, degrees](float r, float g, float b, float density) {
                SetPoint(i, static_cast<float>(degrees) * kDegreesToRadians,
                         D3DXCOLOR(r, g, b, 1.0f), density);
            },
            owner);
    }
    // The two bands bind alike: their angles and colour in one handler, the density apart.
    using BandSetter = void (FogController::*)(float, float, const D3DXCOLOR&);
    using DensitySetter = void (FogController::*)(float);
    // The setters are captured by value in the handlers, which outlive this call; only the outer
    // lambda may capture by reference.
    const auto bindBand = [&](const std::string& base, BandSetter setBand,
                              DensitySetter setDensity) {
        tuning.AddChangeHandler5(
            base + "MinAngle", base + "MaxAngle", base + "Color.R", base + "Color.G",
            base + "Color.B",
            [this, setBand](float minAngle, float maxAngle, float r, float g, float b) {
                (this->*setBand)(DegToRad(minAngle), DegToRad(maxAngle), D3DXCOLOR(r, g, b, 1.0f));
            },
            owner);
        tuning.AddChangeHandler(
            base + "Density", [this, setDensity](float density) { (this->*setDensity)(density); },
            owner);
    };
    bindBand(prefix + ".HorizHiAngle.", &FogController::SetHorizonHigh,
             &FogController::SetHorizonHighDensity);
    bindBand(prefix + ".HorizLowAngle.", &FogController::SetHorizonLow,
             &FogController::SetHorizonLowDensity);
}

D3DXCOLOR FogController::Update()
{
    float heading = 0.0f;
    float pitch = 0.0f;
    GetHeadingAndPitch(&heading, &pitch);
    Compute(heading, pitch);
    return m_Colour;
}

// Recomputes from the camera on each call. After an Update in the same frame, GetLastDensity gives
// the stored value without that work.
float FogController::GetDensity()
{
    Update();
    return m_Density;
}

void FogController::GetHeadingAndPitch(float* pHeading, float* pPitch)
{
    float yaw = 0.0f;
    // The negated yaw is wrapped into the same range as the points' angles, which IsAngleBetween
    // relies on.
    DirectionToYawPitch(m_pCamera->GetLookDirection(), &yaw, pPitch);
    *pHeading = WrapAngle(-yaw);
}

void FogController::Compute(float heading, float pitch)
{
    D3DXCOLOR colour(0, 0, 0, 0);
    float density = 0.0f;
    if (!m_Points.empty()) {
        colour = m_Points.front().colour;
        density = m_Points.front().density;
    }
    if (m_Points.size() >= 2) {
        // The last and first points are the default pair, since the loop does not test the gap
        // that closes the circle. With eight points starting at 0, heading 6 matches no pair and
        // is blended from 5.498 to 0 with t about 0.64.
        const FogPoint* pPrevious = &m_Points.back();
        const FogPoint* pCurrent = &m_Points.front();
        for (size_t i = 1; i < m_Points.size(); ++i) {
            if (IsAngleBetween(heading, m_Points[i - 1].angle, m_Points[i].angle)) {
                pPrevious = &m_Points[i - 1];
                pCurrent = &m_Points[i];
                break;
            }
        }
        const float t =
            AngleSpan(pPrevious->angle, heading) / AngleSpan(pPrevious->angle, pCurrent->angle);
        colour = Mix(pPrevious->colour, pCurrent->colour, t);
        density = (1.0f - t) * pPrevious->density + t * pCurrent->density;
    }
    // A band whose two angles are equal divides by zero: +inf, and the min gives the full band.
    float u = 0.0f;
    FogPoint band;
    // Looking up is negative pitch, hence the sign change. With a minimum of 0.2 and full colour
    // at 0.6, pitch -0.4 gives u = 0.5. The strict comparison keeps the numerator above zero, so
    // equal angles cannot produce 0/0.
    if (pitch < -m_HighMinAngle) {
        u = std::min((-pitch - m_HighMinAngle) / (m_HighBand.angle - m_HighMinAngle), 1.0f);
        band = m_HighBand;
    } else if (pitch > m_LowMinAngle) {
        u = std::min((pitch - m_LowMinAngle) / (m_LowBand.angle - m_LowMinAngle), 1.0f);
        band = m_LowBand;
    }
    m_Colour = Mix(colour, band.colour, u);
    m_Density = u * band.density + (1.0f - u) * density;
}

// Lays the points out again by index, replacing angles set before. SetPoint adds the stored start
// angle, so the two handlers give the same layout, up to rounding, in whichever order they run.
void FogController::SetStartAngle(float radians)
{
    m_StartAngle = radians;
    float angle = radians;
    for (FogPoint& point : m_Points) {
        point.angle = WrapAngle(angle);
        angle += kPointStep;
    }
}

void FogController::SetPoint(size_t index, float radians, const D3DXCOLOR& colour, float density)
{
    if (index >= m_Points.size())
        return;
    m_Points[index] = {WrapAngle(radians + m_StartAngle), colour, density};
}

// Unlike SetPoint, this does not add the start angle, and it appends without sorting, so callers
// add points in increasing order.
void FogController::AddPoint(float radians, const D3DXCOLOR& colour, float density)
{
    m_Points.push_back({WrapAngle(radians), colour, density});
}

void FogController::SetHorizonHigh(float minAngle, float maxAngle, const D3DXCOLOR& colour)
{
    m_HighMinAngle = minAngle;
    m_HighBand.angle = maxAngle;
    m_HighBand.colour = colour;
}

void FogController::SetHorizonLow(float minAngle, float maxAngle, const D3DXCOLOR& colour)
{
    m_LowMinAngle = minAngle;
    m_LowBand.angle = maxAngle;
    m_LowBand.colour = colour;
}
