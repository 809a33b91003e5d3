// The flight's set-up and its sub-steps: moving each carried object along its path, rolling it
// into turns, and writing its height, attitude and matrix.
#include "Title/NivorSani.h"

#include "Objects/GeometryTests.h"
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Units/AnimationController.h"
#include "Units/Unit.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

constexpr double kMinSubStep = 0.0001;
// Roll targets below 2 degrees count as level flight.
constexpr float kRollDeadBand = 0.0349065848f;
// Counted in sub-steps, not seconds, so more sub-steps per frame shorten the time that the mean
// covers.
constexpr size_t kPitchHistory = 20;
constexpr size_t kRollHistory = 10;
// More sub-steps than this would only stall the frame.
constexpr int kMaxUpdates = 100;
constexpr float kPi = std::numbers::pi_v<float>;

// The process-wide accumulator of the altitude ramp, in scene seconds.
double s_RampSeconds = 0.0;

// The unit vector, or false for a zero (or not finite) vector.
bool Normalize(const D3DXVECTOR3& v, D3DXVECTOR3& out)
{
    const float length = D3DXVec3Length(&v);
    // The negated comparison also rejects NaN. On failure out keeps its old value, which callers
    // rely on to hold the last good heading.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    out = v / length;
    return true;
}

}  // namespace

NivorSani::DeerAnimation::DeerAnimation() = default;
NivorSani::DeerAnimation::~DeerAnimation() = default;

NivorSani::NivorSani(NivorSaniManager* pOwner) : m_pOwner(pOwner), m_ManeuverAngle(kPi / 5.0f)
{
    // The y shift takes the first draw.
    m_CurrentOffset.y = RandFloat(-300.0f, 300.0f);
    m_CurrentOffset.x = RandFloat(-300.0f, 300.0f);
}

NivorSani::~NivorSani() = default;

D3DXVECTOR3 NivorSani::WorldPosition(Object* pObject)
{
    const float* p = pObject->GetPosition();
    return {p[0], p[1], p[2]};
}

Object* NivorSani::FindNamed(Scene* pScene, const std::string& name, const char* pFunction)
{
    Object* pObject = pScene->FindObject(name, kObjectPlain);
    if (!pObject)
        LogPrint(&g_Log, "Error at function %s no object with name %s.\n", pFunction, name.c_str());
    return pObject;
}

// ---- Set-up ------------------------------------------------------------------------------------

void NivorSani::AddPathObject(Object* pObject, bool bRotate, bool bRoll)
{
    auto pPathObject = std::make_unique<PathObject>();
    pPathObject->bRotate = bRotate;
    pPathObject->bRoll = bRoll;
    pPathObject->pObject = pObject;
    pPathObject->PathPosition = WorldPosition(pObject);
    pPathObject->pOwner = this;
    // Held by pointer, so the addresses kept in m_pLeadObject, m_pTrailingObject and
    // m_pHierarchyObject survive growth and sorting of the vector.
    m_PathObjects.push_back(std::move(pPathObject));
}

void NivorSani::AddPathObject(Object* pObject)
{
    AddPathObject(pObject, true, true);
}

void NivorSani::AddPathObjectNoRot(Object* pObject)
{
    AddPathObject(pObject, false, true);
}

void NivorSani::AddPathObjectNoRoll(Object* pObject)
{
    AddPathObject(pObject, true, false);
}

void NivorSani::AddPathObject(Scene* pScene, const std::string& name)
{
    if (Object* pObject = FindNamed(pScene, name, "NivorSani::AddPathObject"))
        AddPathObject(pObject);
}

void NivorSani::AddPathObjectNoRot(Scene* pScene, const std::string& name)
{
    if (Object* pObject = FindNamed(pScene, name, "NivorSani::AddPathObjectNoRot"))
        AddPathObjectNoRot(pObject);
}

void NivorSani::AddPathObjectNoRoll(Scene* pScene, const std::string& name)
{
    if (Object* pObject = FindNamed(pScene, name, "NivorSani::AddPathObjectNoRoll"))
        AddPathObjectNoRoll(pObject);
}

// The first object added becomes the lead. Call this after the last AddPathObject: it is what
// gives each object the path that MovePathObject dereferences.
void NivorSani::InitPathObjects()
{
    if (m_PathObjects.empty())
        return;
    m_pLeadObject = m_PathObjects.front().get();
    const D3DXVECTOR3 lead = WorldPosition(m_pLeadObject->pObject);
    for (const auto& pPathObject : m_PathObjects) {
        pPathObject->pPath = &m_CurrentPath;
        const D3DXVECTOR3 away = WorldPosition(pPathObject->pObject) - lead;
        pPathObject->Lag = pPathObject.get() == m_pLeadObject ? 0.0f : D3DXVec3Length(&away);
    }
    // Stable, so the lead stays first among equal lags.
    std::stable_sort(m_PathObjects.begin(), m_PathObjects.end(),
                     [](const auto& a, const auto& b) { return a->Lag < b->Lag; });
    // The largest lag comes last after the sort, so this object is the last to leave a finished
    // stretch.
    m_pTrailingObject = m_PathObjects.back().get();
    const float lagMax = m_pTrailingObject->Lag;
    for (const auto& pPathObject : m_PathObjects) {
        // With lags 0, 10 and 25 the objects start at 50, 40 and 25: spaced by their lags, with
        // the trailing one a full team length into the path.
        pPathObject->Distance = 2.0f * lagMax - pPathObject->Lag;
        pPathObject->TotalDistance = pPathObject->Distance;
    }
}

void NivorSani::AddAltitudeTarget(Scene* pScene, const std::string& name)
{
    // The radius of 0 keeps the town without effect until SetAltitudeTarget gives it one.
    if (Object* pObject = pScene->FindObject(name, kObjectPlain))
        m_AltitudeTargets.push_back({pObject, 0.0f, 0.0f});
}

void NivorSani::SetAltitudeTarget(size_t index, float height, float radius)
{
    if (index < m_AltitudeTargets.size()) {
        m_AltitudeTargets[index].Height = height;
        m_AltitudeTargets[index].Radius = radius;
    }
}

const NivorSani::AltitudeTarget* NivorSani::GetAltitudeTarget(size_t index) const
{
    return index < m_AltitudeTargets.size() ? &m_AltitudeTargets[index] : nullptr;
}

NivorSani::PathObject* NivorSani::GetPathObject(size_t index) const
{
    return index < m_PathObjects.size() ? m_PathObjects[index].get() : nullptr;
}

// The lead is set by InitPathObjects, so that has to run first. Update reads the stored result, so
// a later change of the set-up counts only after another call.
bool NivorSani::CheckComplete()
{
    const bool bHaveDummies = m_pHierarchyObject != nullptr && m_pLeadObject != nullptr;
    const bool bHavePositions = !m_pOwner->GetMainControlPositions().empty() ||
                                !m_pOwner->GetSecondaryControlPositions().empty();
    m_bComplete = bHaveDummies && m_pRider != nullptr && bHavePositions;
    if (!m_bComplete)
        LogPrint(&g_Log, "NivorSani: the sleigh team stands still: it lacks %s\n",
                 !bHaveDummies ? "\"PathMoveDummy01\" to \"PathMoveDummy05\""
                 : !m_pRider   ? "the driver \"Nivor01\" with \"Nivor_Bip01\""
                               : "control positions");
    return m_bComplete;
}

// ---- What others read --------------------------------------------------------------------------

D3DXVECTOR3 NivorSani::GetMoveDirection() const
{
    return m_pLeadObject ? m_pLeadObject->VelocityDirection : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

CPath* NivorSani::GetCurrentPath() const
{
    // Null until the first sub-step has chosen a control position, because no path is built before
    // that.
    return m_pLeadObject && m_pCurrentControlPosition ? m_pLeadObject->pPath : nullptr;
}

float NivorSani::GetPathDistance() const
{
    return m_pLeadObject ? m_pLeadObject->Distance : 0.0f;
}

D3DXVECTOR3 NivorSani::GetLeadDirection() const
{
    return m_pLeadObject ? m_pLeadObject->Direction : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// ---- Per frame ---------------------------------------------------------------------------------

void NivorSani::ResetAltitudeRamp()
{
    s_RampSeconds = 0.0;
}

// The amplitude is rewritten here on each call, so a value from SetAltitudeAmplitude lasts only
// until the next frame. With rampSeconds 8 and amplitude 200, 2 accumulated seconds give 50.
void NivorSani::UpdateFrame(float e, float rampSeconds, float amplitude, float numUpdates)
{
    s_RampSeconds += e;
    const double ramp =
        rampSeconds > 0.0f ? std::min(1.0, s_RampSeconds / static_cast<double>(rampSeconds)) : 1.0;
    m_AltitudeAmplitude = static_cast<float>(ramp) * amplitude;

    int n = 1;
    // Compared as a float before the cast, since converting a float beyond the int range is
    // undefined. The bound is 101 because 100.9 still truncates to the permitted 100.
    if (numUpdates >= static_cast<float>(kMaxUpdates + 1)) {
        n = kMaxUpdates;
        if (!m_bNumUpdatesCapped)
            LogPrint(&g_Log, "Nivor.NumUpdates %g is more than %i sub-steps; %i are run\n",
                     static_cast<double>(numUpdates), kMaxUpdates, kMaxUpdates);
        m_bNumUpdatesCapped = true;
    } else {
        // The inner test also turns NaN into 1, as a comparison with NaN is false.
        n = std::max(1, static_cast<int>(numUpdates >= 1.0f ? numUpdates : 1.0f));
        m_bNumUpdatesCapped = false;
    }
    // Equal slices of the frame. Slices under kMinSubStep move nothing: 0.005 s in 100 sub-steps
    // gives 0.00005 s each, and Update returns at once.
    for (int i = 0; i < n; ++i)
        Update(e / static_cast<float>(n));
    QueueRiderAnimations(e);
}

void NivorSani::SetRiderSkinning(bool bActive)
{
    if (m_pRider)
        m_pRider->GetAnimationController()->SetSkinningActive(bActive);
}

void NivorSani::Update(float t)
{
    if (!m_bComplete || static_cast<double>(t) < kMinSubStep)
        return;
    // Off while the matrices change, and on again once the hierarchy is up to date. The early
    // return stands before this line, so the two calls stay paired.
    SetRiderSkinning(false);
    // Shared by the whole sub-step: MovePathObject advances by it and UpdatePathObjectTransform
    // divides the climb by it.
    m_Step = t * m_Speed;
    if (!m_pCurrentControlPosition) {
        m_pCurrentControlPosition = m_pOwner->GetControlPosition(m_ControlIndex);
        BuildPath(&m_CurrentPath);
        m_NextPath.Assign(m_CurrentPath);
    }
    // The order is ascending lag, so the lead is handled first and has built the next path before
    // a follower can switch to it. UpdateRoll needs the position and heading that MovePathObject
    // has just written.
    for (const auto& pPathObject : m_PathObjects) {
        MovePathObject(*pPathObject, t);
        UpdateRoll(*pPathObject, t);
    }
    // Once every object is back on one path, the spacing is restored to the lags.
    const float lead = m_pLeadObject->Distance;
    // After a change of path the lead counts from near 0 while the others still count along the
    // old one. A follower with a larger distance therefore means that the team is split over two
    // paths.
    bool bAhead = false;
    float smallest = lead;
    for (const auto& pPathObject : m_PathObjects) {
        bAhead = bAhead || pPathObject->Distance > lead;
        smallest = std::min(smallest, pPathObject->Distance);
    }
    // Removes the drift that the corrections at a change of path leave in the spacing: a lead at
    // 60 puts an object of lag 25 at 35. PathPosition is already computed, so the new distances
    // show from the next sub-step on.
    if (!bAhead && smallest > 10.0f)
        for (const auto& pPathObject : m_PathObjects)
            pPathObject->Distance = lead - pPathObject->Lag;
    m_LeadPosition = m_pLeadObject->PathPosition;
    for (const auto& pPathObject : m_PathObjects)
        UpdatePathObjectTransform(*pPathObject);
    Object* pHierarchy = m_pHierarchyObject->pObject;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pHierarchy->Update(pHierarchy->GetParent() ? pHierarchy->GetParent()->GetWorldMatrix()
                                               : identity);
    pHierarchy->UpdateHierarchy();
    SetRiderSkinning(true);
}

void NivorSani::MovePathObject(PathObject& o, float t)
{
    const D3DXVECTOR3 before = o.PathPosition;
    o.Distance += m_Step;
    o.TotalDistance += m_Step;
    if (!o.pPath->GetPosition(o.Distance, &o.PathPosition)) {
        // The overshoot carries over to the new path: 1003 on a path of length 1000 continues at
        // 3.
        o.Distance = std::max(0.0f, o.Distance - o.pPath->GetLength());
        // The lead builds m_NextPath, the objects between switch to it, and the trailing one
        // copies it to m_CurrentPath and moves everyone there. That frees m_NextPath for the next
        // build, so the whole team must have left the old stretch before the lead reaches the end
        // of the new one.
        if (&o == m_pLeadObject) {
            BuildPath(&m_NextPath);
            o.pPath = &m_NextPath;
        } else if (&o == m_pTrailingObject) {
            // Both paths now hold the same stretch, so the distances of the objects already on it
            // stay valid.
            m_CurrentPath.Assign(m_NextPath);
            for (const auto& pPathObject : m_PathObjects)
                pPathObject->pPath = &m_CurrentPath;
        } else {
            o.pPath = &m_NextPath;
        }
        o.pPath->GetPosition(o.Distance, &o.PathPosition);
        // Measured in the ground plane. If the step was 5 but the change of path moved the object
        // only 3, the missing 2 are added so that it does not visibly slow down at the joint.
        const float moved = std::hypot(o.PathPosition.x - before.x, o.PathPosition.y - before.y);
        if (t * m_Speed > moved) {
            o.Distance += t * m_Speed - moved;
            o.pPath->GetPosition(o.Distance, &o.PathPosition);
        }
    }
    // A path without a direction at this point keeps the previous heading.
    Normalize(o.pPath->GetDirection(), o.Direction);
    // The chord from a point further back gives a steadier heading than the path's local
    // direction. Near the start of a path there is no such point, and the local direction stands.
    float behind = o.Distance - m_HeadingBackOff;
    D3DXVECTOR3 from;
    if (behind > 0.0f && o.pPath->GetPosition(behind, &from))
        Normalize(o.PathPosition - from, o.Direction);
    // GetDirection takes no distance, so the path's last query matters; this one returns it from
    // the point behind to the object's own.
    o.pPath->GetPosition(o.Distance, &o.PathPosition);
}

void NivorSani::UpdateRoll(PathObject& o, float t)
{
    float alpha = 0.0f;
    float ahead = o.Distance + m_RollLookAhead;
    D3DXVECTOR3 point;
    // With a look-ahead under 0.1, or a point past the end of the path, alpha stays 0 and the
    // object levels out.
    if (std::fabs(m_RollLookAhead) >= 0.1f && o.pPath->GetPosition(ahead, &point)) {
        D3DXVECTOR3 v(0.0f, 0.0f, 0.0f);
        Normalize(point - o.PathPosition, v);
        alpha = AngleBetweenVectors(o.Direction, v);
        // Folds the angle into 0 to 90 degrees, so 170 degrees counts as 10.
        if (alpha > kPi / 2.0f)
            alpha = kPi - alpha;
    }
    D3DXVECTOR3 side(0.0f, 0.0f, 0.0f);
    // The heading turned a quarter to the right: (0, 1) gives (1, 0). The angle alone has no sign,
    // so this vector decides between a left and a right turn.
    Normalize({o.Direction.y, -o.Direction.x, 0.0f}, side);
    float target = alpha * m_RollFactor;
    const float largestChange = t * m_RollRateLimit;
    if (AngleBetweenVectors(side, o.PreviousDirection) < kPi / 2.0f) {
        // The previous heading lies to the right: a left turn.
        target = -target;
        // Left rolls are negative: an angle of 0.2 with factor 2 gives -0.4, which a limit of 0.3
        // cuts to -0.3.
        if (std::fabs(target) > m_RollLimit)
            target = -m_RollLimit;
    } else {
        target = std::min(m_RollLimit, target);
    }
    if (std::fabs(target) < kRollDeadBand)
        target = 0.0f;
    o.RollHistory.push_back(target);
    if (o.RollHistory.size() > kRollHistory)
        o.RollHistory.pop_front();
    const float mean = std::accumulate(o.RollHistory.begin(), o.RollHistory.end(), 0.0f) /
                       static_cast<float>(o.RollHistory.size());
    // The roll follows the mean by at most the rate limit times t. At the default rate limit of 0
    // it does not change at all.
    if (std::fabs(mean - o.RollAngle) > largestChange)
        o.RollAngle += mean > o.RollAngle ? largestChange : -largestChange;
    else
        o.RollAngle = mean;
    // Stored last, because the side test above needs the heading of the previous sub-step.
    o.PreviousDirection = o.Direction;
}

void NivorSani::UpdatePathObjectTransform(PathObject& o)
{
    const float x = o.PathPosition.x, y = o.PathPosition.y;
    const float previousOffset = o.AltitudeOffset;
    // TotalDistance starts out spaced by the lags and grows equally for all, so a follower of lag
    // 25 repeats the lead's noise 25 units later and the team flies one common height curve.
    const float s = m_AltitudeFrequency * o.TotalDistance;
    float a = PerlinNoise3(s, s, s) * m_AltitudeAmplitude;

    // The lowest town within reach pulls the height down; the first wins among equal heights.
    const AltitudeTarget* pDip = nullptr;
    // Starting from the base altitude leaves out towns at or above it. The strict radius test also
    // keeps a radius of 0 from reaching the division below.
    float lowest = m_BaseAltitude;
    double dipDistance = 0.0;
    for (const AltitudeTarget& target : m_AltitudeTargets) {
        const D3DXVECTOR3 centre = WorldPosition(target.pObject);
        const float d = std::hypot(x - centre.x, y - centre.y);
        if (target.Radius > d && target.Height < lowest) {
            lowest = target.Height;
            pDip = &target;
            dipDistance = d;
        }
    }
    if (pDip) {
        const double r = pDip->Radius, pi = std::numbers::pi;
        const double depth = static_cast<double>(m_BaseAltitude) - pDip->Height;
        // The weight runs from 1 at the centre to 0 at the radius, without a kink at either end.
        // With base 300, height 100 and radius 1000, a distance of 500 has weight 0.5 and lowers
        // the flight by 100; the noise stays added on top.
        a = static_cast<float>(a - (std::cos(pi - pi * (r - dipDistance) / r) + 1.0) / 2.0 * depth);
    }
    o.AltitudeOffset = a;
    const float z = m_BaseAltitude + a;

    // Standing still gives no climb (the ratio would be 0 / 0).
    const double climb =
        m_Step != 0.0f ? std::atan((static_cast<double>(a) - previousOffset) / m_Step) : 0.0;
    // A single value that is not finite would spoil the mean for as long as it stayed in the
    // history.
    o.PitchHistory.push_back(std::isfinite(climb) ? climb : 0.0);
    if (o.PitchHistory.size() > kPitchHistory)
        o.PitchHistory.pop_front();
    const auto pitch =
        static_cast<float>(std::accumulate(o.PitchHistory.begin(), o.PitchHistory.end(), 0.0) /
                           static_cast<double>(o.PitchHistory.size()));

    Normalize(o.Direction, o.Direction);
    float yaw = 0.0f;
    DirectionToYawPitch(o.Direction, &yaw, nullptr);
    // The models face -y, so a quarter turn is added: yaw 0 becomes a heading of 90 degrees, which
    // turns -y onto +x.
    float heading = yaw + kPi / 2.0f;
    if (heading < 0.0f)
        heading += 2.0f * kPi;

    D3DXMATRIX rotation, turn;
    D3DXMatrixRotationZ(&rotation, heading);
    // Vectors are rows here, so a matrix multiplied on the left acts first: the object is pitched
    // about x, then rolled about y, then turned about z. Another order would tilt it about the
    // wrong axes.
    if (o.bRotate) {
        if (o.bRoll) {
            D3DXMatrixRotationY(&turn, -o.RollAngle);
            D3DXMatrixMultiply(&rotation, &turn, &rotation);
        }
        D3DXMatrixRotationX(&turn, -pitch);
        D3DXMatrixMultiply(&rotation, &turn, &rotation);
    }
    D3DXMATRIX world, translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    D3DXMatrixMultiply(&world, &rotation, &translation);

    // Objects behind the lead close up along their own forward axis (-y) as the climb steepens.
    const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 forward;
    D3DXVec3TransformNormal(&forward, &back, &rotation);
    Normalize(forward, forward);
    // A lag of 25 at a pitch of 30 degrees gives 25 / 0.866 - 25, about 3.9 units forward. The
    // lead has lag 0 and is never shifted.
    const float shift = o.Lag / std::fabs(std::cos(pitch)) - o.Lag;
    D3DXMatrixTranslation(&translation, forward.x * shift, forward.y * shift, forward.z * shift);
    // Multiplied on the right, so the shift is along the outer axes, not the object's own. It goes
    // into the matrix only; PathPosition is untouched, so shifts do not add up over the sub-steps.
    D3DXMatrixMultiply(&world, &world, &translation);

    o.pObject->SetLocalMatrix(world);
    if (o.pObject->IsStatic())
        o.pObject->MakeDynamic();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    o.pObject->Update(o.pObject->GetParent() ? o.pObject->GetParent()->GetWorldMatrix() : identity);

    const D3DXVECTOR3 position(x, y, z);
    // Uses the position before the forward shift, climb included. An object that has not moved
    // keeps its last direction.
    Normalize(position - o.PreviousPosition, o.VelocityDirection);
    o.PreviousPosition = position;
}

// ---- Tuned values ------------------------------------------------------------------------------

void NivorSani::SetRollRateLimitDegrees(float degrees)
{
    m_RollRateLimit = std::fabs(degrees / 180.0f * kPi);
}

void NivorSani::SetRollLimitDegrees(float degrees)
{
    // Kept as a magnitude because UpdateRoll negates it for left turns.
    m_RollLimit = std::fabs(degrees / 180.0f * kPi);
}
