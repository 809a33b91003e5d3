#include "Audio/MusicPlayer.h"

#include "Audio/MediaSoundRead.h"
#include "Audio/OggStream.h"
#include "Audio/Playlist.h"
#include "Audio/SoundObject.h"
#include "Audio/SoundResource.h"
#include "Platform/System/OutsideFile.h"

#include <cmath>

// --- CMusicTrack ----------------------------------------------------------------------------

CMusicTrack::CMusicTrack() = default;

CMusicTrack::~CMusicTrack()
{
    Release();
}

bool CMusicTrack::Create(const std::string& name, UINT resourceId, int kind)
{
    // A track from disk must be a regular file: a FIFO or a device would block its reader.
    SoundResourceBytes resource;
    if (!FindSoundResource(resourceId, name.c_str(), &resource)) {
        Platform::COutsideFile file;
        if (Platform::OpenOutsideFile("CMusicTrack::Create", name, Platform::kNoOutsideFileLimit,
                                      &file) == Platform::OutsideFileStatus::kRefused)
            return false;
    }
    if (kind == kOggTrack || kind == kMediaTrack) {
        auto stream = std::make_unique<COggStream>();
        const bool opened =
            stream->Init() &&
            (kind == kOggTrack
                 ? stream->Open(resourceId, name)
                 : stream->OpenWith(std::make_unique<CMediaSoundRead>(), resourceId, name));
        if (!opened)
            return false;
        m_pStream = std::move(stream);
        return true;
    }
    auto sound = std::make_unique<SoundObject>();
    if (FAILED(sound->Create(resourceId, name.c_str(), kind, false, false)))
        return false;
    m_pSoundObject = std::move(sound);
    return true;
}

void CMusicTrack::Play(bool loop)
{
    if (m_pSoundObject)
        m_pSoundObject->PlayBuffer(loop);
    else if (m_pStream)
        m_pStream->Play(loop);
}

void CMusicTrack::Stop()
{
    if (m_pSoundObject)
        m_pSoundObject->Stop();
    else if (m_pStream)
        m_pStream->Stop();
}

void CMusicTrack::SetVolume(int percent)
{
    int volume = percent;
    if (m_VolumeLow != 0 || m_VolumeHigh != 100)
        volume = static_cast<int>(std::trunc(static_cast<float>(m_VolumeHigh - m_VolumeLow) *
                                                 (static_cast<float>(percent) * 0.01f) +
                                             static_cast<float>(m_VolumeLow)));
    m_Volume = volume;
    if (m_pSoundObject)
        m_pSoundObject->SetVolume(static_cast<unsigned>(std::max(volume, 0)));
    else if (m_pStream && m_pStream->GetStream())
        m_pStream->SetVolume(volume);
}

void CMusicTrack::SetVolumeRange(int low, int high)
{
    m_VolumeLow = low;
    m_VolumeHigh = high;
}

void CMusicTrack::ToggleMute()
{
    if (m_pSoundObject)
        m_pSoundObject->ToggleMute();
    else if (m_pStream)
        m_pStream->ToggleMute();
}

bool CMusicTrack::IsPlaying()
{
    if (m_pSoundObject)
        return m_pSoundObject->IsPlaying();
    return m_pStream && m_pStream->IsPlaying();
}

float CMusicTrack::GetPosition()
{
    return m_pStream ? m_pStream->GetPosition() : 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (m_pSoundObject)
        return m_pSoundObject->GetDuration();
    return m_pStream ? m_pStream->GetDuration() : 0.0f;
}

void CMusicTrack::Release()
{
    Stop();
    m_pSoundObject.reset();
    m_pStream.reset();
}

// --- CMusicPlayer ---------------------------------------------------------------------------

CMusicPlayer::CMusicPlayer() : m_FadeInTimer(GetGlobalTimer()), m_FadeOutTimer(GetGlobalTimer()) {}

CMusicPlayer::~CMusicPlayer()
{
    Stop(false);
    for (auto& track : m_Tracks)
        track->Release();
}

bool CMusicPlayer::AddTrack(const std::string& name, UINT resourceId, int kind, int rangeLow,
                            int rangeHigh)
{
    auto track = std::make_unique<CMusicTrack>();
    if (!track->Create(name, resourceId, kind))
        return false;
    track->SetVolumeRange(rangeLow, rangeHigh);
    // A new track starts at the low end of its range.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
    return true;
}

void CMusicPlayer::PushCommand(int code, int urgent)
{
    m_Commands.emplace_back(code, urgent);
    if (urgent == 1) {
        // An urgent command cancels what was queued before it, back to an earlier urgent one.
        while (m_Commands.front().second != 1)
            m_Commands.pop_front();
        m_bFrontUrgent = true;
    }
}

int CMusicPlayer::PopCommand()
{
    if (m_Commands.empty())
        return StopTrack;
    const int code = m_Commands.front().first;
    m_Commands.pop_front();
    return code;
}

void CMusicPlayer::TakeCommand()
{
    const int code = PopCommand();
    m_bFrontUrgent = !m_Commands.empty() && m_Commands.front().second == 1;
    m_State = code;
}

void CMusicPlayer::QueueSequence(bool loop, bool fade)
{
    if (m_PlaylistPosition == -1)
        m_PlaylistPosition = 0;
    m_bLoop = loop;
    m_bFade = fade;
    PushCommand(Flush, 1);
    std::vector<int> sequence;
    if (fade && loop)
        sequence = {SetSilentVolume, StartTrackLooped, FadeIn, SetFullVolume, WaitForFadeOutPoint};
    else if (fade)
        sequence = {SetSilentVolume, StartTrack,      FadeIn,    SetFullVolume, WaitForFadeOutPoint,
                    FadeOut,         SetSilentVolume, StopTrack, NextTrack};
    else if (loop)
        sequence = {SetSilentVolume, StartTrackLooped, SetFullVolume};
    else
        sequence = {SetSilentVolume,  StartTrack, SetFullVolume,
                    WaitWhilePlaying, StopTrack,  NextTrack};
    for (int code : sequence)
        PushCommand(code, 0);
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (!m_Tracks.empty())
        QueueSequence(loop, fade);
    Update();
}

void CMusicPlayer::Stop(bool fade)
{
    if (m_State != WaitWhilePlaying && m_State != WaitForFadeOutPoint)
        return;
    PushCommand(Flush, 1);
    if (fade) {
        PushCommand(FadeOut, 0);
        PushCommand(SetSilentVolume, 0);
    }
    PushCommand(StopTrack, 0);
    Update();
}

void CMusicPlayer::Next(bool loop, bool fade)
{
    if (m_Tracks.empty())
        return;
    if (m_PlaylistPosition == -1)
        m_PlaylistPosition = 0;
    m_bLoop = loop;
    m_bFade = fade;
    PushCommand(Flush, 1);
    if (CMusicTrack* track = GetTrack(m_PlaylistPosition); track && track->IsPlaying())
        Stop(fade);
    PushCommand(NextTrack, 0);
    Update();
}

void CMusicPlayer::StopCurrentTrack()
{
    if (m_State == WaitWhilePlaying || m_State == WaitForFadeOutPoint) {
        PushCommand(Flush, 1);
        PushCommand(StopTrack, 0);
        Update();
    }
    m_FadeInTimer.SetTime(0.0f);
}

CMusicTrack* CMusicPlayer::GetTrack(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Tracks.size()))
        return nullptr;
    return m_Tracks[static_cast<std::size_t>(index)].get();
}

CMusicTrack* CMusicPlayer::ActiveTrack()
{
    return GetTrack(m_ActiveTrack);
}

void CMusicPlayer::Execute(int code)
{
    CMusicTrack* active = ActiveTrack();
    switch (code) {
    case StopTrack:
        if (active)
            active->Stop();
        m_ActiveTrack = -1;
        m_State = Flush;
        break;
    case StartTrack:
    case StartTrackLooped:
        m_ActiveTrack = m_PlaylistPosition;
        if (CMusicTrack* track = ActiveTrack())
            track->Play(code == StartTrackLooped);
        m_State = Flush;
        break;
    case SetSilentVolume:
    case SetFullVolume:
        if (active)
            active->SetVolume(
                static_cast<int>(code == SetFullVolume ? m_FullVolume : m_SilentVolume));
        m_State = Flush;
        break;
    case FadeOut:
        m_FadeOutTimer.SetTime(0.0f);
        break;
    case FadeIn:
        m_FadeInTimer.SetTime(0.0f);
        break;
    case NextTrack:
        m_PlaylistPosition = m_PlaylistPosition + 1 >= static_cast<int>(m_Tracks.size())
                                 ? 0
                                 : m_PlaylistPosition + 1;
        // Only queued: the sequence for the next track runs in this same loop, which ends at
        // its first wait or fade. Starting it through Play would recurse into Update, and a
        // list of tracks none of which starts would then never return.
        if (m_Commands.empty())
            QueueSequence(m_bLoop, m_bFade);
        m_State = Flush;
        break;
    case WaitWhilePlaying:
    case WaitForFadeOutPoint:
        break;
    default:
        m_State = Flush;
        break;
    }
}

void CMusicPlayer::FinishWaitOrFade()
{
    CMusicTrack* active = ActiveTrack();
    const auto mix = [this](double t) {
        return static_cast<int>(
            std::trunc((1.0f - static_cast<float>(t)) * static_cast<float>(m_SilentVolume) +
                       static_cast<float>(t) * static_cast<float>(m_FullVolume)));
    };
    switch (m_State) {
    case WaitWhilePlaying:
        if (!active || !active->IsPlaying())
            m_State = Flush;
        break;
    case WaitForFadeOutPoint:
        if (!active || !active->IsPlaying() ||
            active->GetPosition() > active->GetDuration() - m_FadeOutTime)
            m_State = Flush;
        break;
    case FadeIn: {
        const double time = m_FadeInTimer.GetTime();
        if (active && time < m_FadeInTime)
            active->SetVolume(mix(time / m_FadeInTime));
        else
            m_State = Flush;
        break;
    }
    case FadeOut: {
        const double time = m_FadeOutTimer.GetTime();
        if (active && time < m_FadeOutTime)
            active->SetVolume(mix(1.0 - time / m_FadeOutTime));
        else
            m_State = Flush;
        break;
    }
    default:
        break;
    }
}

void CMusicPlayer::Update()
{
    if (m_PlaylistPosition == -1)
        return;
    for (;;) {
        if (m_bFrontUrgent)
            TakeCommand();
        else if (m_State == Flush && !m_Commands.empty())
            TakeCommand();
        else
            break;
        Execute(m_State);
    }
    FinishWaitOrFade();
}

void CMusicPlayer::SetVolume(unsigned percent)
{
    m_FullVolume = percent;
    if (CMusicTrack* active = ActiveTrack())
        active->SetVolume(static_cast<int>(percent));
}

void CMusicPlayer::ToggleMute()
{
    for (auto& track : m_Tracks)
        track->ToggleMute();
}

bool CMusicPlayer::LoadPlaylist(const std::string& path, int rangeLow, int rangeHigh)
{
    std::vector<std::string> entries;
    if (!::LoadPlaylist(path, entries))
        return false;
    for (const std::string& entry : entries) {
        const bool ogg = entry.size() >= 3 && entry.compare(entry.size() - 3, 3, "ogg") == 0;
        AddTrack(entry, 0, ogg ? kOggTrack : kMediaTrack, rangeLow, rangeHigh);
    }
    return true;
}
