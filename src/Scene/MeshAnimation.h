// The vertex-animation track of a geometry object whose pack entry has several mesh frames: a
// window of the key timeline played at a speed, a number of times or endlessly, on a local clock
// of the frame clock, and the search for the two key frames around the current time with the
// blend fraction between them. Events are callbacks at points of the key timeline.
// Does not: hold the key frames' meshes or blend them (the geometry object does).
#pragma once

#include "Utils/Timer.h"

#include <functional>
#include <vector>

class GeomObject;

struct MeshAnimationEvent {
    float Time = 0.0f;  // seconds on the key timeline
    std::function<void(int value, GeomObject* object, float time)> Callback;
    int Value = 0;
};

class MeshAnimationTrack {
public:
    MeshAnimationTrack();

    // Seconds. Nothing with fewer than two key times or an empty window.
    void Play(float start, float end, float time, float speed, int loops, bool bRewindWhenDone);
    void Stop() { m_bPlaying = false; }
    bool IsPlaying() const { return m_bPlaying; }
    float GetStart() const { return m_Start; }
    float GetLength() const { return m_Length; }
    void SetSpeed(float speed) { m_Timer.SetSpeed(speed); }
    void AddKeyTime(float seconds) { m_KeyTimes.push_back(seconds); }
    int GetKeyTimeCount() const { return static_cast<int>(m_KeyTimes.size()); }
    float GetKeyTime(int i) const { return m_KeyTimes[static_cast<size_t>(i)]; }

    // The key frame before the current time and the fraction towards the next one, and the
    // current time on the key timeline. Once the last loop has run out the track stops and holds
    // the window's start (rewind) or end. A time outside the keys gives key 0, fraction 0.
    // Without playback only index (0) is written.
    void FindFrame(int* pIndex, float* pFraction, float* pTrackTime);

private:
    void LocateKeys(float time, int* pIndex, float* pFraction) const;

    float m_Length = 0.0f;
    float m_Start = 0.0f;
    int m_Loops = 0;
    bool m_bPlaying = false;
    bool m_bRewindWhenDone = false;
    CLocalTimer m_Timer;
    std::vector<float> m_KeyTimes;
};
