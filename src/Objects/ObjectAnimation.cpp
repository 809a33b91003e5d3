// Key-frame playback of scene objects: reading a pack track onto the frame grid, starting,
// blending, looping and stopping a range, the pose of each frame and the track's events.
#include "Objects/Object.h"
#include "Objects/ScenePack.h"
#include "Utils/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Rounds to the nearest whole number, halves away from zero (the C rounding).
int64_t RoundToInt(float value)
{
    return static_cast<int64_t>(std::round(value));
}

}  // namespace

// ---- Reading a track ---------------------------------------------------------------------------

void Object::KeepFirstKeyOnly()
{
    m_pKeyMatrices->resize(1);
    m_pKeyTimes->assign(1, 0.0f);
    m_FrameTable.assign(1, 0);
    m_FrameLength = 0.0f;
}

// Works in two stages. It first installs key 0 as a complete one-key track in fresh vectors, so
// that each early return below leaves a valid pose, and extends that to the full grid only after
// the checks pass. m_AnimTimeEnd must be set beforehand because the frame length can be derived
// from it.
void Object::ReadTrack(const ScenePack::ObjectProperties& properties)
{
    const int count = properties.matrixframe_size();
    m_FrameTable.assign(1, 0);
    if (count == 0)
        return;  // no keys: the identity pose
    D3DXMATRIX matrix = IdentityMatrix();
    MatrixFromPack(properties.matrixframe(0).matrix(), &matrix.m[0][0]);
    m_LocalMatrix = matrix;
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(1, matrix);
    m_pKeyTimes = std::make_shared<std::vector<float>>(1, 0.0f);
    if (count == 1)
        return;

    // Checked before anything is allocated: a step that does not increase divides by zero on
    // the grid, and far-apart times would ask for a huge frame table.
    auto step = [&](int i) {
        // Widened before the subtraction, so that times far apart do not overflow a narrower
        // integer type.
        return int64_t{properties.matrixframe(i).time()} - properties.matrixframe(i - 1).time();
    };
    int64_t smallest = INT64_MAX;
    for (int i = 1; i < count; ++i)
        smallest = std::min(smallest, step(i));
    if (smallest <= 0) {
        LogPrint(&g_Log, "Object %s: key times do not increase, the first key stays as a pose\n",
                 m_Name.c_str());
        return;
    }
    // The smallest step becomes the grid unit. Whole milliseconds cannot hold a thirtieth of a
    // second, so steps of 32 to 34 ms all count as one 33.333 ms frame: keys at 0, 33, 67 and 100
    // ms lie one frame apart.
    const float grid =
        std::llabs(smallest - 33) <= 1 ? kThirtyFpsFrameMs : static_cast<float>(smallest);
    auto gridSteps = [&](int i) { return RoundToInt(static_cast<float>(step(i)) / grid); };
    // Three keys may use at most 3 × 1024 = 3072 frames. The count starts at 1 for the frame of
    // key 0, and the loop stops adding once the limit is passed.
    const int64_t maxFrames = std::min(kMaxTrackFrames, count * kMaxTrackFramesPerKey);
    int64_t frames = 1;
    for (int i = 1; i < count && frames <= maxFrames; ++i)
        frames += gridSteps(i);
    if (frames > maxFrames) {
        LogPrint(&g_Log,
                 "Object %s: the times of %d keys need more than %lld frames, the first key stays "
                 "as a pose\n",
                 m_Name.c_str(), count, static_cast<long long>(maxFrames));
        return;
    }

    m_FrameTable.assign(static_cast<size_t>(frames), 0);
    // Keys at 0, 100 and 300 ms with an end of 300 ms make 1 + 1 + 2 = 4 frames of 300 / 3 = 100
    // ms. The divisor is at least 1, since each step rounds to one frame or more.
    if (smallest == 33)
        m_FrameLength = kThirtyFpsFrameMs;
    else
        m_FrameLength = static_cast<float>(m_AnimTimeEnd) / static_cast<float>(frames - 1);
    if (static_cast<float>(m_AnimTimeEnd) / m_FrameLength >= static_cast<float>(frames))
        LogPrint(&g_Log,
                 "Object %s: the animation end %u ms lies beyond the last key, the last frame "
                 "stands for the rest\n",
                 m_Name.c_str(), m_AnimTimeEnd);

    std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    std::vector<float>& times = *m_pKeyTimes;
    keys.resize(static_cast<size_t>(count));
    times.resize(static_cast<size_t>(count), 0.0f);
    // Continuing the example of keys at 0, 100 and 300 ms, the table becomes 0, 1, 1, 2 and the
    // key times 0, 0.1 and 0.3 s. Times come from the grid position rounded to whole milliseconds,
    // not from the pack, so they agree with the table that ApplyPose looks up.
    float position = m_FrameLength;
    size_t frame = 1;
    for (int i = 1; i < count; ++i) {
        // The frames between two keys show the earlier one.
        for (int64_t s = gridSteps(i); s > 1; --s) {
            m_FrameTable[frame++] = i - 1;
            position += m_FrameLength;
        }
        m_FrameTable[frame] = i;
        MatrixFromPack(properties.matrixframe(i).matrix(), &matrix.m[0][0]);
        keys[static_cast<size_t>(i)] = matrix;
        times[static_cast<size_t>(i)] = static_cast<float>(RoundToInt(position)) * 0.001f;
        position += m_FrameLength;
        ++frame;
    }
}

// ---- Starting and stopping ---------------------------------------------------------------------

bool Object::StartPlayback(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                           int32_t loopCount, bool returnToStart)
{
    // All refusals come before the first assignment, so a failed start leaves a running animation
    // as it was.
    if (m_pKeyMatrices->size() < 2 || startMs == endMs)
        return false;
    const float lastKeyTime = m_pKeyTimes->empty() ? 0.0f : m_pKeyTimes->back();
    // With the end before the start, the gap between them is taken off the last key time: 800 to
    // 200 ms on a 1 s track gives 1.0 - 0.6 = 0.4 s. A positive length is what lets the other
    // methods divide by m_RangeLength while m_bPlaying is set.
    const float length = endMs > startMs
                             ? static_cast<float>(endMs - startMs) * 0.001f
                             : lastKeyTime - static_cast<float>(startMs - endMs) * 0.001f;
    if (!(length > 0.0f)) {
        LogPrint(&g_Log, "Object %s: the range %u-%u ms lies outside the track, not played\n",
                 m_Name.c_str(), startMs, endMs);
        return false;
    }
    m_LoopCount = loopCount;
    m_RangeStart = static_cast<float>(startMs) * 0.001f;
    m_RangeLength = length;
    m_AnimationClock.SetSpeed(speed);
    m_bPlaying = true;
    // The clock counts from the start of the range, not of the track; EvaluateAnimation adds
    // m_RangeStart later.
    m_AnimationClock.SetTime(offsetMs * 0.001f);
    m_bHoldFirstAtEnd = returnToStart;
    m_PreviousPosition = m_RangeStart;
    // A plain start cancels a blend still under way. PlayAnimationBlended therefore sets its blend
    // fields after this call.
    m_bBlending = false;
    m_BlendDuration = 0.0f;
    return true;
}

void Object::PlayAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                           int32_t loopCount, bool recursive, bool returnToStart)
{
    // The result is ignored on purpose of the hierarchy: a node without keys still passes the
    // start on to its children. A child that does not start with its parent holds back its whole
    // subtree.
    StartPlayback(startMs, endMs, offsetMs, speed, loopCount, returnToStart);
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bStartWithParent)
                child->PlayAnimation(startMs, endMs, offsetMs, speed, loopCount, true,
                                     returnToStart);
    // Update keeps the world matrix of a static object, so the new pose would not show without
    // this.
    if (m_bStatic)
        MakeDynamic();
}

void Object::PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                                  float blendSeconds, int32_t loopCount, bool recursive,
                                  bool returnToStart)
{
    if (blendSeconds < 0.005f) {
        PlayAnimation(startMs, endMs, offsetMs, speed, loopCount, recursive, returnToStart);
        return;
    }
    if (StartPlayback(startMs, endMs, offsetMs, speed, loopCount, returnToStart)) {
        // Each object captures its own current pose, so every node of a hierarchy blends from
        // where it stands.
        m_BlendFromMatrix = m_LocalMatrix;
        m_bBlending = true;
        m_BlendDuration = blendSeconds;
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bStartWithParent)
                child->PlayAnimationBlended(startMs, endMs, offsetMs, speed, blendSeconds,
                                            loopCount, true, returnToStart);
    if (m_bStatic)
        MakeDynamic();
}

void Object::StopAnimation(bool recursive, bool resetToFirstKey)
{
    if (m_pKeyMatrices->size() >= 2) {
        if (resetToFirstKey) {
            // Without the reset the object simply keeps the pose of its last evaluation.
            m_LocalMatrix = GetFirstKeyFrame().Matrix;
            if (m_bStatic)
                MakeDynamic();
        }
        m_bPlaying = false;
    }
    // Stopping reaches every descendant, including children that do not start with their parent.
    if (recursive)
        for (Object* child : m_Children)
            child->StopAnimation(true, resetToFirstKey);
}

void Object::SetAnimationSpeed(float speed)
{
    m_AnimationClock.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed);
}

bool Object::IsAnimationPlaying(bool recursive)
{
    // The flag falls in EvaluateAnimation, so an animation whose loops have run out still counts
    // as playing until its next evaluation.
    if (m_bPlaying)
        return true;
    if (recursive)
        for (Object* child : m_Children)
            if (child->IsAnimationPlaying(true))
                return true;
    return false;
}

void Object::SetStartAnimationFromParent(bool start, bool recursive)
{
    // PlayAnimation reads this flag on the children it visits, not on the object it is called on.
    m_bStartWithParent = start;
    if (recursive)
        for (Object* child : m_Children)
            child->SetStartAnimationFromParent(start, true);
}

// ---- Keys and events ---------------------------------------------------------------------------

KeyFrame Object::GetFirstKeyFrame() const
{
    if (m_pKeyMatrices->empty())
        return {0.0f, IdentityMatrix()};
    return {m_pKeyTimes->empty() ? 0.0f : m_pKeyTimes->front(), m_pKeyMatrices->front()};
}

bool Object::AddAnimationEvent(float time, std::function<void(void*, Object*, float)> callback,
                               void* user)
{
    // Calling an empty std::function throws, so it is turned away here rather than in the middle
    // of FireEvents.
    if (!callback) {
        LogPrint(&g_Log, "Object %s: an animation event without a callback is refused\n",
                 m_Name.c_str());
        return false;
    }
    m_AnimationEvents.push_back({time, std::move(callback), user});
    return true;
}

void Object::AddKeyFrame(uint32_t timeMs, const D3DXMATRIX& matrix)
{
    // Clones sharing the track receive the key too, unless MakeKeysUnique was called first. Keys
    // belong in time order, since ApplyPose interpolates only across a positive time span.
    m_pKeyMatrices->push_back(matrix);
    m_pKeyTimes->push_back(static_cast<float>(timeMs) * 0.001f);
}

void Object::ClearKeys()
{
    // Clones sharing the track lose their matrices as well. An animation still playing keeps its
    // current pose, because ApplyPose finds no keys.
    m_pKeyMatrices->clear();
    m_bReversed = false;
}

void Object::SetReversed(bool reversed)
{
    if (reversed == m_bReversed)
        return;
    std::vector<float>& times = *m_pKeyTimes;
    // Read before the reversal, which moves the last time to the front. Times 0, 0.1 and 0.3
    // become 0.3, 0.1, 0 and then 0, 0.2, 0.3, so they rise again from zero.
    const float lastTime = times.empty() ? 0.0f : times.back();
    std::reverse(m_pKeyMatrices->begin(), m_pKeyMatrices->end());
    std::reverse(times.begin(), times.end());
    for (float& time : times)
        time = lastTime - time;
    m_bReversed = reversed;
}

void Object::MakeKeysUnique()
{
    // References obtained earlier from GetKeyMatrices or GetKeyTimes still refer to the old
    // vectors, and dangle if this object was their last owner.
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pKeyMatrices);
    m_pKeyTimes = std::make_shared<std::vector<float>>(*m_pKeyTimes);
}

float Object::GetAnimationTimeMs()
{
    if (!m_bPlaying)
        return 0.0f;
    // A range starting at 1 s and 0.5 s long gives 1200 ms at clock time 1.2 s. The loop count and
    // a running blend are not considered.
    const float t = static_cast<float>(m_AnimationClock.GetTime());
    return (std::fmod(t, m_RangeLength) + m_RangeStart) * 1000.0f;
}

float Object::GetAnimationProgress()
{
    if (!(m_RangeLength > 0.0f))
        return 0.0f;
    // A stopped or finished animation reports 0, not 1, since the zero position is clamped up to
    // the range start. A blend also reports 0, as the range has not begun to advance.
    float position = 0.0f;
    if (m_bPlaying) {
        bool bFinished = false;
        position = m_bBlending ? m_RangeStart
                               : m_RangeStart +
                                     PlaybackOffset(static_cast<float>(m_AnimationClock.GetTime()),
                                                    bFinished);
    }
    return std::clamp((position - m_RangeStart) / m_RangeLength, 0.0f, 1.0f);
}

// ---- Evaluation --------------------------------------------------------------------------------

float Object::PlaybackOffset(float t, bool& bFinished) const
{
    // fmod keeps the sign of t, so a negative clock time is shifted into the range: -0.2 s in a
    // 0.5 s range becomes 0.3 s.
    float offset = std::fmod(t, m_RangeLength);
    if (offset < 0.0f)
        offset += m_RangeLength;
    // Two loops of 0.5 s are done from t = 1.0 s on. The offset is then set outright, because fmod
    // would give 0 there even when the range end should stay.
    bFinished =
        m_LoopCount != -1 && std::floor(t / m_RangeLength) >= static_cast<float>(m_LoopCount);
    if (bFinished)
        offset = m_bHoldFirstAtEnd ? 0.0f : m_RangeLength;
    return offset;
}

void Object::EvaluateAnimation()
{
    if (!m_bPlaying)
        return;
    float t = static_cast<float>(m_AnimationClock.GetTime());
    // Also keeps events and key callbacks from running again while the clock stands still.
    if (std::fabs(t - m_LastClockTime) <= 0.00001f)
        return;  // this clock time was evaluated already
    m_LastClockTime = t;
    if (m_bBlending && t > m_BlendDuration) {
        // The blend is over: the range starts from its beginning.
        m_AnimationClock.SetTime(t - m_BlendDuration);
        m_bBlending = false;
        m_BlendDuration = 0.0f;
        m_BlendFromMatrix = IdentityMatrix();
        // The remembered time must follow the rewound clock, or the next call would compare
        // against a time from before the rewind. With a 0.3 s blend and t = 0.35 s, playback goes
        // on at 0.05 s into the range.
        t = m_LastClockTime = static_cast<float>(m_AnimationClock.GetTime());
    }
    float offset = 0.0f;
    if (!m_bBlending) {
        bool bFinished = false;
        offset = PlaybackOffset(t, bFinished);
        // Cleared before the callbacks run, so one that starts a new range leaves it playing. The
        // final pose is still applied below.
        if (bFinished)
            m_bPlaying = false;
    }
    const float position = m_RangeStart + offset;
    FireEvents(position);
    ApplyPose(position);
}

void Object::FireEvents(float position)
{
    const float previous = m_PreviousPosition;
    const float rangeEnd = m_RangeStart + m_RangeLength;
    // By index: a callback may add events.
    for (size_t i = 0; i < m_AnimationEvents.size(); ++i) {
        const float e = m_AnimationEvents[i].Time;
        if (e < m_RangeStart || e > rangeEnd)
            continue;
        // The interval excludes the previous position and includes the new one, so neighbouring
        // evaluations do not both claim an event by crossing it.
        const bool bForward = position > previous && previous < e && e <= position;
        // After a loop from 0.9 to 0.1 in a range of 0 to 1 s, events at 0.95 and 0.05 fire and
        // one at 0.5 does not.
        const bool bWrapped = position < previous && (e > previous || e <= position);
        if (bForward || bWrapped || position == e) {
            // Copied because the callback may add or clear events, which would destroy the element
            // while its function runs.
            const AnimationEvent event = m_AnimationEvents[i];
            event.Callback(event.User, this, position);
        }
    }
    m_PreviousPosition = position;
}

void Object::ApplyPose(float position)
{
    const std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    const std::vector<float>& times = *m_pKeyTimes;
    // The two vectors can differ in length, as ClearKeys empties only the matrices.
    const size_t count = std::min(keys.size(), times.size());
    if (count == 0)
        return;  // the keys were cleared while playing
    const size_t last = count - 1;
    if (position >= static_cast<float>(m_AnimTimeEnd) * 0.001f) {
        m_LocalMatrix = keys[last];
        return;
    }
    // Frames outside the table (an end time beyond the last key, a zero frame length) clamp.
    const float frame = (position / m_FrameLength) * 1000.0f;
    // With 100 ms frames, position 0.25 s is frame 2.5, hence entry 2. The bound is checked before
    // the cast, since converting an out-of-range float to an integer is undefined; a NaN from 0 /
    // 0 fails the first test and leaves entry 0.
    size_t index = 0;
    if (!m_FrameTable.empty() && frame >= 1.0f)
        index = frame < static_cast<float>(m_FrameTable.size()) ? static_cast<size_t>(frame)
                                                                : m_FrameTable.size() - 1;
    const int32_t key = m_FrameTable.empty() ? 0 : m_FrameTable[index];
    // The table belongs to this object but the keys are shared, so a clone may have changed their
    // number. The clamp and the test for the last key together keep k + 1 in bounds.
    const size_t k = static_cast<size_t>(std::clamp<int32_t>(key, 0, static_cast<int32_t>(last)));
    if (k == last) {
        m_LocalMatrix = keys[last];
    } else if (!m_bBlending) {
        // Between keys at 0.1 and 0.3 s, position 0.25 s gives w = 0.15 / 0.2 = 0.75.
        const float span = times[k + 1] - times[k];
        const float w = span > 0.0f ? (position - times[k]) / span : 0.0f;
        m_LocalMatrix = LerpMatrix(keys[k], keys[k + 1], w);
    } else {
        // A blend runs from the pose it started at towards the key after k.
        const double w =
            std::clamp(m_AnimationClock.GetTime() / static_cast<double>(m_BlendDuration), 0.0, 1.0);
        // The position rests at the range start during a blend, so only the clock moves w: 0.1 s
        // into a 0.4 s blend gives 0.25.
        m_LocalMatrix = LerpMatrix(m_BlendFromMatrix, keys[k + 1], static_cast<float>(w));
    }
    // A callback must not add key callbacks to this object, since growing the vector can
    // invalidate the iterators of this loop.
    for (const KeyCallback& callback : m_KeyCallbacks)
        if (callback.Key == static_cast<int32_t>(k) && callback.Function)
            callback.Function();
}
