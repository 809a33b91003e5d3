/*
 * Decides which camera shows the title scene, for how long and at what animation speed.
 * MakeCameraEntry reads these from a camera's name and AddCamera files the entry under its group.
 * UpdateCameraSwitch then runs the shot clock and, when a shot is over, asks NextCamera for either
 * a tracking shot or a balanced pick. A tracking shot sets the tracked object that
 * UpdateTrackingCamera uses to move its camera; any other shot clears it. The fade is computed
 * from the same clock and duration.
 */
#include "Title/CameraSelector.h"

#include "Objects/Camera.h"
#include "Platform/System/Random.h"
#include "Platform/System/Regex.h"
#include "Scene/Scene.h"
#include "Title/NivorSani.h"
#include "Utils/Log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The old camera of a cut stays where it is, so a random-start camera resumes from there.
constexpr float kFrozenAnimationSpeed = 0.0001f;

// A decimal number of the name, -1 when it does not fit an int.
int ParseNumber(std::string_view digits)
{
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check also refuses text with anything after the digits.
    return error == std::errc() && end == digits.data() + digits.size() ? value : -1;
}

// The first and last key times of the object's track, in milliseconds.
std::pair<uint32_t, uint32_t> KeyRangeMs(const Object& object)
{
    const std::vector<float>& times = object.GetKeyTimes();
    // A camera without keys gets an empty range, which later gives it a speed of 0, and AddCamera
    // accepts that.
    if (times.empty())
        return {0, 0};
    const auto toMs = [](float seconds) {
        return static_cast<uint32_t>(std::lround(std::max(0.0f, seconds) * 1000.0f));
    };
    return {toMs(times.front()), toMs(times.back())};
}

float RandomFraction()
{
    return static_cast<float>(Platform::rand()) / 32767.0f;
}

}  // namespace

std::optional<CameraEntry> MakeCameraEntry(Camera& camera)
{
    // The captures are group, duration, the whole optional "c" part and the digits inside it, so
    // the pace is match[3] and match[2] goes unused.
    static const Platform::CRegex kPattern(R"(Camera(\d+)_(\d+)(c(\d+))?.*)",
                                           "Camera name pattern");
    std::vector<std::string_view> match;
    if (!kPattern.FullMatch(camera.GetName(), &match)) {
        LogPrint(&g_Log, "FAILED to match camera name: %s\n", camera.GetName().c_str());
        return std::nullopt;
    }
    const auto [start, end] = KeyRangeMs(camera);
    CameraEntry entry;
    entry.pCamera = &camera;
    entry.Group = ParseNumber(match[0]);
    entry.Duration = static_cast<float>(ParseNumber(match[1]));
    entry.bRandomStart = !match[3].empty();  // the digits after "c" are never empty when present
    // For keys from 0 to 20,000 ms, "Camera2_10" gives 20000 / 10 * 0.001 = speed 2, the whole
    // track in one shot. "Camera2_10c40" gives 0.5, so its ten-second shot covers a quarter of the
    // track.
    const float pace =
        entry.bRandomStart ? static_cast<float>(ParseNumber(match[3])) : entry.Duration;
    // A pace of 0 s has no speed; AddCamera refuses the negative one.
    entry.Speed = pace > 0.0f ? static_cast<float>(end - start) / pace * 0.001f : -1.0f;
    return entry;
}

CameraSelector::CameraSelector() : m_ShotTimer(1.0f, 0.0f, GetGlobalTimer()) {}

void CameraSelector::SetTrackingCamera(Scene& scene, const std::string& name)
{
    Camera* pCamera = scene.FindCamera(name);
    if (!pCamera) {
        LogPrint(&g_Log, "Error at CTarrowmoorCamerSelector::SetTrackingCamera failed to add "
                         "tracking camera. \n");
        return;
    }
    // This entry bypasses AddCamera and the balanced choice, so its group 0 is never used as an
    // index. When the lookup above fails, the earlier tracking camera stays in place.
    m_TrackingEntry = CameraEntry{pCamera, 1.0f, 10.0f, 0, false};
}

void CameraSelector::AddSecondaryTrackingObject(Object* pObject)
{
    m_Secondary.push_back({pObject, 1000.0f});
}

void CameraSelector::AddCamera(const CameraEntry& entry)
{
    const int g = entry.Group;
    // The negated comparisons also refuse NaN, which would pass a plain "<= 0" test.
    if (g < 1 || g > kMaxCameraGroup || !(entry.Duration > 0.0f) ||
        !std::isfinite(entry.Duration) || !(entry.Speed >= 0.0f) || !std::isfinite(entry.Speed)) {
        LogPrint(&g_Log, "Bad camera %s.\n", entry.pCamera ? entry.pCamera->GetName().c_str() : "");
        return;
    }
    // A first camera in group 4 creates groups 1 to 4. Both tables grow together because
    // NextCamera excludes groups in the chooser by their index in the owned table. Each group is
    // allocated separately, so the chooser's pointers survive the vector's growth.
    while (m_OwnedGroups.size() < static_cast<size_t>(g)) {
        m_OwnedGroups.push_back(std::make_unique<CameraGroup>());
        m_Groups.Add(m_OwnedGroups.back().get());
    }
    m_OwnedGroups[static_cast<size_t>(g - 1)]->Add(entry);
}

void CameraSelector::DrawShotsUntilTracking()
{
    // A range of 2 to 5 gives 2 + rand % 4, both ends included. While the maximum is below the
    // minimum the old count stays, so the two setters can be called in either order.
    if (m_TrackingIntervalMax >= m_TrackingIntervalMin)
        m_ShotsUntilTracking =
            m_TrackingIntervalMin +
            Platform::rand() % (m_TrackingIntervalMax - m_TrackingIntervalMin + 1);
}

void CameraSelector::SetTrackingIntervalMax(int shots)
{
    m_TrackingIntervalMax = shots;
    DrawShotsUntilTracking();
}

void CameraSelector::SetTrackingIntervalMin(int shots)
{
    m_TrackingIntervalMin = shots;
    DrawShotsUntilTracking();
}

std::optional<CameraEntry> CameraSelector::TryTrackingShot()
{
    const NivorSani::PathObject* pLead = m_pSleighFlight->GetLeadObject();
    if (!pLead)
        return std::nullopt;
    const float* reference = pLead->pObject->GetPosition();
    const SecondaryTrackingObject* pNearest = nullptr;
    float nearest = 0.0f;
    // The caller has checked that the list is not empty; otherwise pNearest would be null below.
    // Distance ignores height, and the first of two equally near towns wins.
    for (const SecondaryTrackingObject& candidate : m_Secondary) {
        const float* p = candidate.pObject->GetPosition();
        const float distance = std::hypot(p[0] - reference[0], p[1] - reference[1]);
        if (!pNearest || distance < nearest) {
            pNearest = &candidate;
            nearest = distance;
        }
    }
    // Only the nearest town is tested, against its own limit: at a limit of 1000, 999 is in reach
    // and 1000 is not. Nothing has been changed yet, so a refusal leaves the camera's target and
    // the countdown alone.
    if (!(pNearest->MaxDistance > nearest))
        return std::nullopt;
    m_TrackingEntry.pCamera->SetTarget(pNearest->pObject);
    const NivorSani::PathObject* pThird = m_pSleighFlight->GetThirdPathObject();
    m_pTrackedObject = pThird ? pThird->pObject : nullptr;
    DrawShotsUntilTracking();
    return m_TrackingEntry;
}

CameraEntry CameraSelector::NextCamera()
{
    const float r = RandomFraction() * 100.0f;
    // A percentage of 50 passes when r is below 50. If no town is in reach, control falls through
    // to a normal shot and the countdown stays at or below 0, so the next cut may try again.
    if (m_TrackingEntry.pCamera && m_pSleighFlight && m_TrackingProbability > r &&
        m_ShotsUntilTracking <= 0 && !m_Secondary.empty())
        if (const std::optional<CameraEntry> tracking = TryTrackingShot())
            return *tracking;
    // A drawn count of 1 blocks tracking at the next cut, drops to 0 here, and allows it at the
    // cut after that.
    --m_ShotsUntilTracking;
    m_pTrackedObject = nullptr;

    // Groups left empty between used numbers have no camera to show.
    m_Groups.ClearExclusions();
    bool bAnyCamera = false;
    for (size_t i = 0; i < m_OwnedGroups.size(); ++i) {
        if (m_OwnedGroups[i]->GetCount() == 0)
            m_Groups.Exclude(static_cast<int>(i));
        else
            bAnyCamera = true;
    }
    // Without this return every group would be excluded and the result of Next would be
    // dereferenced below. The empty entry keeps the default duration, so the selector shows no
    // camera for 10 seconds before it tries again.
    if (!bAnyCamera)
        return CameraEntry{};
    return ChooseCamera(*m_Groups.Next());
}

CameraEntry CameraSelector::ChooseCamera(CameraGroup& group)
{
    return group.Next();
}

Camera* CameraSelector::UpdateCameraSwitch()
{
    if (m_ShotTimer.GetTime() < m_ShotDuration)
        return m_CurrentShot.pCamera;
    // Must happen before the next shot is chosen and started: if the same camera comes up again,
    // its new speed has to replace the frozen one, not the reverse.
    if (m_CurrentShot.pCamera && m_CurrentShot.pCamera->IsAnimationPlaying(true))
        m_CurrentShot.pCamera->SetAnimationSpeed(kFrozenAnimationSpeed);
    m_ShotTimer.SetTime(0.0f);
    m_CurrentShot = NextCamera();
    m_ShotDuration = m_CurrentShot.Duration;

    Camera* pCamera = m_CurrentShot.pCamera;
    if (!pCamera)
        return nullptr;
    const auto [start, end] = KeyRangeMs(*pCamera);
    if (!m_CurrentShot.bRandomStart) {
        pCamera->PlayAnimation(start, end, 0.0f, m_CurrentShot.Speed, -1, true, false);
    } else if (pCamera->IsAnimationPlaying(true)) {
        // The animation is still running at the frozen speed from its last shot, so restoring the
        // speed continues it from there. A random entry point is drawn only when it is not
        // playing.
        pCamera->SetAnimationSpeed(m_CurrentShot.Speed);
    } else {
        // Keys from 2000 to 10000 ms and a fraction of 0.25 enter the track at 4000 ms.
        const float offset =
            static_cast<float>(start) + RandomFraction() * static_cast<float>(end - start);
        pCamera->PlayAnimation(start, end, offset, m_CurrentShot.Speed, -1, true, false);
    }
    return pCamera;
}

float CameraSelector::GetShotFadeFactor()
{
    const float b = m_BlackTime;
    if (!(b > 0.0f))
        return 1.0f;
    const auto t = static_cast<float>(m_ShotTimer.GetTime());
    const float d = m_ShotDuration;
    float x = 1.0f;
    if (t <= b)
        x = t / b;
    else if (t > d - b)
        x = (d - t) / b;
    // The clock can run past the duration before the next switch, which would make x negative; the
    // clamp holds the picture black.
    x = std::clamp(x, 0.0f, 1.0f);
    constexpr float kPi = std::numbers::pi_v<float>;
    // Eases the linear ramp with half a sine wave. With a black time of 1 s, x is 0.25 at 0.25 s
    // and the result about 0.15; at 0.5 s both are 0.5.
    return (std::sin(x * kPi - kPi / 2.0f) + 1.0f) / 2.0f;
}

void CameraSelector::UpdateTrackingCamera()
{
    Camera* pCamera = m_TrackingEntry.pCamera;
    if (!m_pTrackedObject || !pCamera)
        return;
    const float* p = m_pTrackedObject->GetPosition();
    const D3DXVECTOR3 tracked(p[0], p[1], p[2]);
    // Points from the town to the tracked object, so going further along it puts that object
    // between camera and town. With the town at x = 0, the object at x = 500 and a distance of
    // 100, the camera lands at x = 600 before the fixed offset is added.
    const D3DXVECTOR3 away = tracked - pCamera->GetTargetPosition();
    const float length = D3DXVec3Length(&away);
    // When the two places coincide there is no direction to normalise, and the zero vector avoids
    // a division by 0.
    const D3DXVECTOR3 direction = length > 0.0f ? away / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    pCamera->SetPosition(tracked + direction * m_TrackingDirOffset + m_TrackingOffset);
}
