// The track, and the mesh-animation members of GeomObject.
#include "Scene/MeshAnimation.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cmath>

// Turns a running clock into a pair of neighbouring key frames and a blend fraction, and drives a
// geometry object with them. PlayMeshAnimation starts the track and readies the object's meshes
// for rewriting; after that PreUpdate asks FindFrame for the current position, fires the events
// passed since the last update and blends the frames. FindFrame also changes state: the call that
// finds the loops used up stops the track, whichever method made it.
MeshAnimationTrack::MeshAnimationTrack() : m_Timer(1.0f, 0.0f, GetGlobalTimer()) {}

void MeshAnimationTrack::Play(float start, float end, float time, float speed, int loops,
                              bool bRewindWhenDone)
{
    if (m_KeyTimes.size() < 2 || end == start)
        return;
    m_Loops = loops;
    m_Start = start;
    m_Length = end - start;
    m_Timer.SetSpeed(speed);
    m_bRewindWhenDone = bRewindWhenDone;
    m_bPlaying = true;
    // The clock counts from the window's start, not from the timeline's zero: with a window of 2
    // to 5 and a time of 4, FindFrame gets 4 mod 3 = 1, so track time 3 with one loop already
    // spent.
    m_Timer.SetTime(time);
}

void MeshAnimationTrack::FindFrame(int* pIndex, float* pFraction, float* pTrackTime)
{
    *pIndex = 0;
    if (!m_bPlaying)
        return;
    const auto t = static_cast<float>(m_Timer.GetTime());
    float p = std::fmod(t, m_Length);
    // The quotient counts finished passes, and -1 loops endlessly. With length 2 and 3 loops, t =
    // 6.1 gives 3 and stops. The end is set explicitly because the remainder has by then wrapped
    // back towards the start.
    if (m_Loops != -1 && std::floor(t / m_Length) >= static_cast<float>(m_Loops)) {
        m_bPlaying = false;
        p = m_bRewindWhenDone ? 0.0f : m_Length;
    }
    const float m = p + m_Start;
    if (pTrackTime != nullptr)
        *pTrackTime = m;
    float fraction = 0.0f;
    LocateKeys(m, pIndex, &fraction);
    if (pFraction != nullptr)
        *pFraction = fraction;
}

void MeshAnimationTrack::LocateKeys(float m, int* pIndex, float* pFraction) const
{
    *pIndex = 0;
    *pFraction = 0.0f;
    const std::vector<float>& keys = m_KeyTimes;
    const int k = static_cast<int>(keys.size());
    if (k < 2)
        return;
    // A first guess as if the keys were evenly spaced, then a walk to the right interval. Keys
    // that do not ascend (or a time that is no number) fail the guess and give key 0.
    const float guess = (m - keys[0]) * static_cast<float>(k - 1) / (keys[k - 1] - keys[0]);
    if (!(guess >= 0.0f && guess < static_cast<float>(k)))
        return;
    int n = static_cast<int>(guess);
    // Reached at the last key, or past it by less than one average key spacing: no interval starts
    // there, so the last one is held at its end.
    if (n == k - 1) {
        *pIndex = k - 2;
        *pFraction = 1.0f;
        return;
    }
    // Keys 0, 3, 4 and m = 2 guess n = 1; key 3 lies above m, so the walk goes down from interval
    // 0 and yields fraction 2/3.
    const int direction = m >= keys[n] ? 1 : -1;
    if (direction < 0)
        --n;
    for (; n >= 0 && n < k - 1; n += direction)
        if (keys[n] <= m && m <= keys[n + 1]) {
            *pIndex = n;
            *pFraction = (m - keys[n]) / (keys[n + 1] - keys[n]);
            return;
        }
}

// ---- GeomObject ----------------------------------------------------------------------------

void GeomObject::PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed,
                                   int loops, bool bRewindWhenDone)
{
    if (m_MeshTrack.GetKeyTimeCount() < 2 || startMs >= endMs)
        return;
    const float start = static_cast<float>(startMs) * 0.001f;
    const float end = static_cast<float>(endMs) * 0.001f;
    m_MeshTrack.Play(start, end, static_cast<float>(timeMs) * 0.001f, speed, loops,
                     bRewindWhenDone);
    // The vertices are rewritten every frame from now on: out of the octree for good.
    if (IsStatic())
        MakeDynamic();
    for (Mesh* pMesh : m_Meshes)
        pMesh->SetVertexBufferUsage(pMesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::AddAnimationEvent(float time,
                                   std::function<void(int, GeomObject*, float)> callback, int value)
{
    m_MeshEvents.push_back({time, std::move(callback), value});
}

int GeomObject::GetCurrentKeyTime()
{
    int index = 0;
    float fraction = 0.0f;
    m_MeshTrack.FindFrame(&index, &fraction, nullptr);
    if (index >= m_MeshTrack.GetKeyTimeCount())
        return 0;
    return static_cast<int>(m_MeshTrack.GetKeyTime(index));
}

float GeomObject::GetMeshAnimationProgress()
{
    int index = 0;
    float trackTime = 0.0f;
    m_MeshTrack.FindFrame(&index, nullptr, &trackTime);
    const float progress = trackTime / m_MeshTrack.GetLength();
    // Before the first Play this is 0 / 0, and clamp would let the NaN through.
    return std::clamp(std::isnan(progress) ? 0.0f : progress, 0.0f, 1.0f);
}

void GeomObject::PreUpdate()
{
    if (IsStatic() || !m_MeshTrack.IsPlaying())
        return;
    int index = 0;
    float fraction = 0.0f;
    float current = 0.0f;
    m_MeshTrack.FindFrame(&index, &fraction, &current);
    const float previous = m_LastEventTime;
    const float start = m_MeshTrack.GetStart();
    const float end = start + m_MeshTrack.GetLength();
    for (const MeshAnimationEvent& event : m_MeshEvents) {
        const float te = event.Time;
        if (te < start || te > end)
            continue;
        const bool bPassed = current > previous && previous < te && te <= current;
        // After a wrap from 2.9 to 1.2, events at 2.95 and 1.1 fire, but one at 2 does not.
        const bool bWrapped = previous > current && (te > previous || te <= current);
        if (bPassed || bWrapped || te == current)
            event.Callback(event.Value, this, current);
    }
    m_LastEventTime = current;
    BlendKeyFrames(index, fraction);
}
