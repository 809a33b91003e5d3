// Plays positioned sounds at random intervals from randomly chosen scene objects: the hoof
// sounds of the reindeer. Each of a number of voices waits a random time within the set range
// on the global clock, then plays a sound picked by a balanced chooser from an object picked the
// same way, so every object sounds once before any sounds twice and none twice in a row. A
// sound that is still playing follows its object every frame.
// Main thread only. Does not: own its sounds or objects (both live as long as the title).
#pragma once

#include "Utils/RandomHelpers.h"
#include "Utils/Timer.h"

#include <utility>
#include <vector>

class Object;
class SoundObject;

class RandomSoundScheduler {
public:
    // Seconds a voice waits between plays: a random value in [minimum, maximum].
    void SetTimeRange(float minimum, float maximum);
    // How many times one pick plays: a random count in [minimum, maximum].
    void SetLoopRange(int minimum, int maximum);
    // The number of voices; every voice starts a new random wait.
    void SetNumTimers(unsigned count);
    void AddObject(Object* object) { m_ObjectChooser.Add(object); }
    void AddSound(SoundObject* sound) { m_SoundChooser.Add(sound); }
    int GetSoundCount() const { return static_cast<int>(m_SoundChooser.GetCount()); }
    SoundObject* GetSound(int index) const
    {
        return m_SoundChooser.GetItem(static_cast<size_t>(index));
    }
    // One frame: starts the sounds of voices whose wait is over and moves playing sounds with
    // their objects.
    void Update();

    // Test support: the sounds started and still following their objects.
    const std::vector<std::pair<SoundObject*, Object*>>& GetPlaying() const { return m_Playing; }

private:
    void RestartTimer(CLocalTimer& timer);
    void StartNextSound();
    void FollowPlayingSounds();

    float m_MinInterval = 0.0f;
    float m_MaxInterval = 0.0f;
    int m_MinLoops = 1;
    int m_MaxLoops = 1;
    unsigned m_TimerCount = 0;
    std::vector<CLocalTimer> m_Timers;
    std::vector<std::pair<SoundObject*, Object*>> m_Playing;
    BalancedRandomChooser<Object*> m_ObjectChooser;
    BalancedRandomChooser<SoundObject*> m_SoundChooser;
};
