/*
 * Plays randomly chosen sounds at randomly chosen objects, with a set of independent timers that
 * each wait a random time. Update restarts an expired timer, starts a sound for it, then drops
 * finished sounds and moves the rest along with their objects. SetNumTimers draws the first waits
 * from the current time range, so set that range before it. While either chooser is empty nothing
 * happens, and playing sounds are not moved either.
 */
#include "Title/RandomSoundScheduler.h"

#include "Audio/SoundObject.h"
#include "Objects/Object.h"
#include "Platform/System/Random.h"

namespace {

void MoveToObject(SoundObject& sound, Object& object)
{
    const float* position = object.GetPosition();
    sound.SetPosition(SoundVector{position[0], position[1], position[2]});
}

}  // namespace

void RandomSoundScheduler::SetTimeRange(float minimum, float maximum)
{
    m_MinInterval = minimum;
    m_MaxInterval = maximum;
}

void RandomSoundScheduler::SetLoopRange(int minimum, int maximum)
{
    m_MinLoops = minimum;
    m_MaxLoops = maximum;
}

void RandomSoundScheduler::SetNumTimers(unsigned count)
{
    m_TimerCount = count;
    m_Timers.resize(count, CLocalTimer(1.0f, 0.0f, GetGlobalTimer()));
    // Timers that were already running are restarted too, so changing the count discards their
    // waits.
    for (CLocalTimer& timer : m_Timers)
        RestartTimer(timer);
}

// A voice fires when its timer passes 0, so a wait is a negative start time.
void RandomSoundScheduler::RestartTimer(CLocalTimer& timer)
{
    const float fraction = RandFloat(0.0f, 1.0f);
    // With a range of 5 to 15 and a fraction of 0.3 the timer starts at -8.
    timer.SetTime(-(fraction * (m_MaxInterval - m_MinInterval) + m_MinInterval));
}

void RandomSoundScheduler::Update()
{
    if (m_ObjectChooser.GetCount() == 0 || m_SoundChooser.GetCount() == 0)
        return;
    for (CLocalTimer& timer : m_Timers) {
        if (timer.GetTime() > 0.0) {
            RestartTimer(timer);
            StartNextSound();
        }
    }
    FollowPlayingSounds();
}

void RandomSoundScheduler::StartNextSound()
{
    SoundObject* sound = m_SoundChooser.Next();
    Object* object = m_ObjectChooser.Next();
    m_Playing.emplace_back(sound, object);
    MoveToObject(*sound, *object);
    // A reversed range plays the lower bound's count rather than dividing by zero or less.
    const int spread = m_MaxLoops > m_MinLoops ? m_MaxLoops - m_MinLoops + 1 : 1;
    // Both bounds are included: 2 to 4 gives a spread of 3, hence 2, 3 or 4.
    sound->PlayBufferCount(m_MinLoops + Platform::rand() % spread);
}

void RandomSoundScheduler::FollowPlayingSounds()
{
    // Finished sounds go first, so only those still playing are moved.
    std::erase_if(m_Playing, [](const std::pair<SoundObject*, Object*>& entry) {
        return !entry.first->IsPlaying();
    });
    for (const auto& [sound, object] : m_Playing)
        MoveToObject(*sound, *object);
}
