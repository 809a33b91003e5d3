// Secondary buffers: one OpenAL source each. A static buffer holds one OpenAL buffer with the
// whole sound (looping on it is seamless), which its locks write in place where OpenAL maps
// buffers (else a copy goes to OpenAL at each unlock); a streaming ring queues each written region
// as an OpenAL buffer and derives its play cursor from the queue.
#include "Platform/Sound/AlSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::Sound {

namespace {

// Create accepts both limits themselves. The largest frame AlFormatOf allows is 4 bytes (16-bit
// stereo), so the minimum leaves at least one whole frame after rounding.
constexpr DWORD kMinBufferBytes = 4;
constexpr DWORD kMaxBufferBytes = 0x0FFFFFFF;

// Gives the OpenAL format for 8 or 16-bit PCM in mono or stereo, and AL_NONE for the rest, which
// Create turns into DSERR_BADFORMAT. The block alignment must match the other fields: 2 channels
// of 16 bits need 2 * 16 / 8 = 4.
ALenum AlFormatOf(const WAVEFORMATEX& format)
{
    if (format.wFormatTag != WAVE_FORMAT_PCM)
        return AL_NONE;
    const WORD expectedAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    if (format.nBlockAlign != expectedAlign || format.nSamplesPerSec < DSBFREQUENCY_MIN ||
        format.nSamplesPerSec > DSBFREQUENCY_MAX)
        return AL_NONE;
    if (format.nChannels == 1)
        return format.wBitsPerSample == 8    ? AL_FORMAT_MONO8
               : format.wBitsPerSample == 16 ? AL_FORMAT_MONO16
                                             : AL_NONE;
    if (format.nChannels == 2)
        return format.wBitsPerSample == 8    ? AL_FORMAT_STEREO8
               : format.wBitsPerSample == 16 ? AL_FORMAT_STEREO16
                                             : AL_NONE;
    return AL_NONE;
}

// OpenAL Soft's buffer mapping (AL_SOFT_map_buffer; "AL_SOFTX_map_buffer" while it was
// experimental), our own declarations of its entry points and access bits.
constexpr unsigned kMapRead = 0x1, kMapWrite = 0x2, kMapPersistent = 0x4;
// The same bits go to the storage call and the map call, as a mapping may only ask for access its
// storage was created with. The persistent bit lets a source play the buffer while it stays
// mapped.
constexpr unsigned kMapAccess = kMapRead | kMapWrite | kMapPersistent;

// Looks the entry points up once, at the first call, which needs a current OpenAL context. The
// result is kept for the process.
const MapFunctions& MapBufferFunctions()
{
    static const MapFunctions functions = [] {
        MapFunctions found;
        if (!alIsExtensionPresent("AL_SOFT_map_buffer") &&
            !alIsExtensionPresent("AL_SOFTX_map_buffer"))
            return found;
        found.Storage =
            reinterpret_cast<MapFunctions::StorageFn>(alGetProcAddress("alBufferStorageSOFT"));
        found.Map = reinterpret_cast<MapFunctions::MapFn>(alGetProcAddress("alMapBufferSOFT"));
        found.Unmap =
            reinterpret_cast<MapFunctions::UnmapFn>(alGetProcAddress("alUnmapBufferSOFT"));
        // All three or none: callers can test Storage alone and then rely on Map and Unmap.
        if (!found.Storage || !found.Map || !found.Unmap)
            found = MapFunctions{};
        return found;
    }();
    return functions;
}

// The state of a new 3D buffer: at the origin, at rest, facing +z, with no attenuation outside the
// cone. The size field is filled in, so the copy GetAllParameters hands out passes the size check
// of SetAllParameters.
DS3DBUFFER Default3DParameters()
{
    return DS3DBUFFER{sizeof(DS3DBUFFER),      {0, 0, 0},      {0, 0, 0}, DS3D_DEFAULTCONEANGLE,
                      DS3D_DEFAULTCONEANGLE,   {0, 0, 1},      0,         DS3D_DEFAULTMINDISTANCE,
                      DS3D_DEFAULTMAXDISTANCE, DS3DMODE_NORMAL};
}

}  // namespace

// Checks the description before building anything, so the constructor can rely on a known format
// and a size in range. On failure *out stays null.
HRESULT CAlSoundBuffer::Create(CAlDevice* device, const DSBUFFERDESC& desc, CAlSoundBuffer** out)
{
    *out = nullptr;
    if (desc.dwSize != sizeof(DSBUFFERDESC) || !desc.lpwfxFormat ||
        desc.dwBufferBytes < kMinBufferBytes || desc.dwBufferBytes > kMaxBufferBytes)
        return DSERR_INVALIDPARAM;
    const ALenum alFormat = AlFormatOf(*desc.lpwfxFormat);
    if (alFormat == AL_NONE)
        return DSERR_BADFORMAT;
    // OpenAL positions mono sources only, as DirectSound does.
    if ((desc.dwFlags & DSBCAPS_CTRL3D) && desc.lpwfxFormat->nChannels != 1)
        return DSERR_INVALIDPARAM;
    // A constructor has no result to return, so a zero m_Source is how it reports that no OpenAL
    // source could be had.
    auto* buffer = new CAlSoundBuffer(device, desc, alFormat);
    if (buffer->m_Source == 0) {
        buffer->Release();
        return DSERR_OUTOFMEMORY;
    }
    if (buffer->Is3D())
        device->Register3DBuffer(buffer);
    *out = buffer;
    return DS_OK;
}

// Rounds the size down to whole sample frames: 1003 bytes of 16-bit stereo become 1003 - 1003 % 4
// = 1000. All later offsets, wraps and uploads use this rounded m_Size, not the size asked for.
CAlSoundBuffer::CAlSoundBuffer(CAlDevice* device, const DSBUFFERDESC& desc, ALenum alFormat)
    : m_pDevice(device), m_Flags(desc.dwFlags | DSBCAPS_LOCSOFTWARE), m_Format(*desc.lpwfxFormat),
      m_AlFormat(alFormat), m_Size(desc.dwBufferBytes - desc.dwBufferBytes % m_Format.nBlockAlign),
      m_Frequency(m_Format.nSamplesPerSec), m_3D(Default3DParameters())
{
    // Only the plain WAVEFORMATEX is copied, so no extra format bytes follow it.
    m_Format.cbSize = 0;
    // Taken before the early return below, because the destructor releases the device on every
    // path.
    m_pDevice->AddRef();
    // Clears an error left by earlier calls; otherwise the check below could blame alGenSources
    // for it.
    alGetError();
    alGenSources(1, &m_Source);
    if (alGetError() != AL_NO_ERROR) {
        m_Source = 0;
        return;
    }
    if (!IsStreaming()) {
        // Without a static buffer the object still works as memory to lock: MapStaticLocked then
        // declines and UploadStaticLocked does nothing.
        alGenBuffers(1, &m_StaticBuffer);
        if (alGetError() != AL_NO_ERROR)
            m_StaticBuffer = 0;
    }
    std::lock_guard lock(m_Mutex);
    // From here on m_pBytes is what Lock and Unlock work on, whether it points into OpenAL's
    // mapping or into m_Data. Since m_pBytes keeps a raw pointer, m_Data must not be resized
    // later.
    if (IsStreaming() || !MapStaticLocked()) {
        m_Data.assign(m_Size, 0);
        m_pBytes = m_Data.data();
        if (!IsStreaming())
            UploadStaticLocked();
    }
    Apply3DLocked();
}

// Tries to let locks write straight into OpenAL's memory. Returns false when the extension, the
// storage or the mapping is not to be had, and the constructor then falls back to m_Data with
// uploads.
bool CAlSoundBuffer::MapStaticLocked()
{
    const MapFunctions& map = MapBufferFunctions();
    if (!m_StaticBuffer || !map.Storage)
        return false;
    alGetError();
    // Silence (zeros) to begin with, as the copy would hold.
    const std::vector<BYTE> zeros(m_Size, 0);
    map.Storage(m_StaticBuffer, m_AlFormat, zeros.data(), static_cast<ALsizei>(m_Size),
                static_cast<ALsizei>(m_Format.nSamplesPerSec), kMapAccess);
    void* mapped = nullptr;
    if (alGetError() == AL_NO_ERROR)
        mapped = map.Map(m_StaticBuffer, 0, static_cast<ALsizei>(m_Size), kMapAccess);
    if (!mapped)
        return false;
    // Attached once and for good: with m_bMapped set, Unlock skips the upload that would detach
    // and refill the buffer.
    alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_StaticBuffer));
    m_pBytes = static_cast<BYTE*>(mapped);
    m_bMapped = true;
    return true;
}

// Tears down in dependency order: source, queued and spare buffers, mapping, static buffer,
// device.
CAlSoundBuffer::~CAlSoundBuffer()
{
    if (Is3D())
        m_pDevice->Unregister3DBuffer(this);
    // OpenAL refuses to delete a buffer that a source still uses, so the source is stopped,
    // emptied and deleted before the buffers.
    if (m_Source) {
        alSourceStop(m_Source);
        alSourcei(m_Source, AL_BUFFER, 0);
        alDeleteSources(1, &m_Source);
    }
    // Buffers still queued join the spare ones, so one call deletes both kinds.
    for (const Segment& segment : m_Queue)
        m_SpareBuffers.push_back(segment.buffer);
    if (!m_SpareBuffers.empty())
        alDeleteBuffers(static_cast<ALsizei>(m_SpareBuffers.size()), m_SpareBuffers.data());
    if (m_bMapped)
        MapBufferFunctions().Unmap(m_StaticBuffer);
    if (m_StaticBuffer)
        alDeleteBuffers(1, &m_StaticBuffer);
    // Comes last, as this may be the final reference to the device and the OpenAL calls above
    // still need it.
    m_pDevice->Release();
}

// Only a buffer created with 3D control passes itself as the 3D view; a plain one passes null.
HRESULT CAlSoundBuffer::QueryInterface(const GUID& iid, void** out)
{
    return QueryBufferOrView<IDirectSound3DBuffer>(this, Is3D() ? this : nullptr,
                                                   IID_IDirectSound3DBuffer, iid, out);
}

ALint CAlSoundBuffer::SourceState() const
{
    ALint state = AL_INITIAL;
    alGetSourcei(m_Source, AL_SOURCE_STATE, &state);
    return state;
}

// Counts sample frames, not bytes, so callers multiply by nBlockAlign. On a ring OpenAL counts
// from the start of the first buffer still queued, which is why callers run ReclaimProcessedLocked
// first.
ALint CAlSoundBuffer::SampleOffset() const
{
    ALint offset = 0;
    alGetSourcei(m_Source, AL_SAMPLE_OFFSET, &offset);
    return std::max(offset, 0);
}

HRESULT CAlSoundBuffer::GetCaps(DSBCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = DSBCAPS{sizeof(DSBCAPS), m_Flags, m_Size, 0, 0};
    return DS_OK;
}

// Takes fully played buffers off the front of the queue, keeps them for reuse by QueueLocked and
// adds their sizes to m_PlayedBase. The caller holds m_Mutex. m_Queue must mirror OpenAL's own
// queue in order, since the front entry is taken to be the buffer OpenAL finished first.
void CAlSoundBuffer::ReclaimProcessedLocked()
{
    ALint processed = 0;
    alGetSourcei(m_Source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !m_Queue.empty(); --processed) {
        const Segment segment = m_Queue.front();
        m_Queue.pop_front();
        ALuint buffer = segment.buffer;
        alSourceUnqueueBuffers(m_Source, 1, &buffer);
        m_SpareBuffers.push_back(buffer);
        m_PlayedBase += segment.size;
    }
}

// Adds the offset within the front segment to where that segment starts in the ring. With an
// 8000-byte ring, a segment starting at 6000 and 250 frames of 4 bytes played, the cursor is 6000
// + 1000 = 7000.
DWORD CAlSoundBuffer::StreamPlayCursorLocked()
{
    ReclaimProcessedLocked();
    // With nothing left to play, the play cursor has caught up with the end of the written data.
    if (m_Queue.empty())
        return m_QueueEnd;
    const auto offset = static_cast<DWORD>(SampleOffset()) * m_Format.nBlockAlign;
    return static_cast<DWORD>((m_Queue.front().start + static_cast<ULONGLONG>(offset)) % m_Size);
}

// A ring reports the end of its queued data as the write cursor; a static buffer reports its play
// cursor twice. Either output may be null.
HRESULT CAlSoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
    std::lock_guard lock(m_Mutex);
    DWORD play = 0;
    DWORD write = 0;
    if (IsStreaming()) {
        play = StreamPlayCursorLocked();
        write = m_QueueEnd;
    } else {
        // A stopped source no longer holds its offset, so m_StoppedCursor stands in for it.
        const ALint state = SourceState();
        play = state == AL_PLAYING || state == AL_PAUSED
                   ? static_cast<DWORD>(SampleOffset()) * m_Format.nBlockAlign
                   : m_StoppedCursor;
        write = play;
    }
    if (playCursor)
        *playCursor = play;
    if (writeCursor)
        *writeCursor = write;
    return DS_OK;
}

// Unlike the play cursor, this total does not wrap at the ring's end. With 8000 bytes of finished
// segments and 250 frames of 4 bytes into the next one, it gives 9000. Stop sets it back to 0.
// Static buffers have no such count.
HRESULT CAlSoundBuffer::GetPlayedBytes(ULONGLONG* bytes)
{
    if (!bytes)
        return DSERR_INVALIDPARAM;
    if (!IsStreaming())
        return DSERR_INVALIDCALL;
    std::lock_guard lock(m_Mutex);
    ReclaimProcessedLocked();
    *bytes = m_PlayedBase;
    if (!m_Queue.empty())
        *bytes += static_cast<ULONGLONG>(SampleOffset()) * m_Format.nBlockAlign;
    return DS_OK;
}

HRESULT CAlSoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    // Needs no lock, as m_Format does not change after construction.
    return CopyFormat(m_Format, format, sizeAllocated, sizeWritten);
}

// Returns the stored value in hundredths of a decibel rather than reading the gain back, so the
// caller gets exactly what SetVolume accepted.
HRESULT CAlSoundBuffer::GetVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(m_Flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(m_Mutex);
    *volume = m_Volume;
    return DS_OK;
}

HRESULT CAlSoundBuffer::SetVolume(LONG volume)
{
    if (!(m_Flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Volume = volume;
    alSourcef(m_Source, AL_GAIN, MillibelsToGain(volume));
    return DS_OK;
}

HRESULT CAlSoundBuffer::GetFrequency(DWORD* frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *frequency = m_Frequency;
    return DS_OK;
}

// The rate is applied as a pitch relative to the format: 44100 on a 22050 Hz format gives 2.0. The
// sample data stays as it is, so cursors still count the same bytes.
HRESULT CAlSoundBuffer::SetFrequency(DWORD frequency)
{
    if (!(m_Flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // 0 restores the format's own rate.
    if (frequency == 0)
        frequency = m_Format.nSamplesPerSec;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_Frequency = frequency;
    alSourcef(m_Source, AL_PITCH,
              static_cast<float>(frequency) / static_cast<float>(m_Format.nSamplesPerSec));
    return DS_OK;
}

HRESULT CAlSoundBuffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *status = 0;
    if (IsStreaming()) {
        // A ring counts as playing from Play to Stop, also while it has run dry.
        if (m_bPlaying)
            *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    // A static sound's state is read from the source, so one that ended by itself reports 0
    // without a call to Stop.
    if (SourceState() == AL_PLAYING) {
        ALint looping = AL_FALSE;
        alGetSourcei(m_Source, AL_LOOPING, &looping);
        *status = DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
    }
    return DS_OK;
}

// Hands out pointers into m_pBytes, split in two where the range passes the end. In an 8000-byte
// buffer, 3000 bytes from 7000 give 1000 bytes at 7000 and 2000 at the start. The mutex is not
// held between Lock and Unlock, and nothing is queued or uploaded until Unlock.
HRESULT CAlSoundBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* bytes1,
                             void** region2, DWORD* bytes2, DWORD flags)
{
    if (!region1 || !bytes1)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    const DWORD size = m_Size;
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = size;
    // Replaces the caller's offset: a ring continues where its queued data ends, a static buffer
    // starts at 0.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = IsStreaming() ? m_QueueEnd : 0;
    if (offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    // A ring is played in the order it is written, in whole sample frames.
    if (IsStreaming() && (offset != m_QueueEnd || bytes % m_Format.nBlockAlign != 0))
        return DSERR_INVALIDPARAM;
    const DWORD first = std::min(bytes, size - offset);
    *region1 = m_pBytes + offset;
    *bytes1 = first;
    if (region2)
        *region2 = first < bytes ? m_pBytes : nullptr;
    if (bytes2)
        *bytes2 = first < bytes ? bytes - first : 0;
    if (first < bytes && (!region2 || !bytes2))
        return DSERR_INVALIDPARAM;
    return DS_OK;
}

// Copies one contiguous piece of the ring into an OpenAL buffer and appends it to the source's
// queue. As alBufferData copies, that part of the ring may be overwritten afterwards without
// changing what is queued. A piece of 1000 bytes at 7000 in an 8000-byte ring moves m_QueueEnd to
// 0.
void CAlSoundBuffer::QueueLocked(DWORD start, DWORD size)
{
    ALuint buffer = 0;
    // Reusing played buffers keeps their number near the longest queue reached, instead of
    // creating one for each write.
    if (!m_SpareBuffers.empty()) {
        buffer = m_SpareBuffers.back();
        m_SpareBuffers.pop_back();
    } else {
        alGenBuffers(1, &buffer);
    }
    alBufferData(buffer, m_AlFormat, m_pBytes + start, static_cast<ALsizei>(size),
                 static_cast<ALsizei>(m_Format.nSamplesPerSec));
    alSourceQueueBuffers(m_Source, 1, &buffer);
    m_Queue.push_back(Segment{buffer, start, size});
    m_QueueEnd = static_cast<DWORD>((start + static_cast<ULONGLONG>(size)) % m_Size);
}

// Sends the whole of m_Data to OpenAL, whichever part was locked, and carries the playback state
// across the swap. The caller holds m_Mutex.
void CAlSoundBuffer::UploadStaticLocked()
{
    if (!m_StaticBuffer)
        return;
    // OpenAL refuses new data for a buffer attached to a source: detach, fill, re-attach.
    const ALint state = SourceState();
    // Read before alSourceStop, which loses the offset.
    const ALint offset = SampleOffset();
    ALint looping = AL_FALSE;
    alGetSourcei(m_Source, AL_LOOPING, &looping);
    alSourceStop(m_Source);
    alSourcei(m_Source, AL_BUFFER, 0);
    alBufferData(m_StaticBuffer, m_AlFormat, m_pBytes, static_cast<ALsizei>(m_Size),
                 static_cast<ALsizei>(m_Format.nSamplesPerSec));
    alSourcei(m_Source, AL_BUFFER, static_cast<ALint>(m_StaticBuffer));
    alSourcei(m_Source, AL_LOOPING, looping);
    // Only a sound that was playing resumes, at the frame it had reached; a stopped one keeps its
    // place in m_StoppedCursor.
    if (state == AL_PLAYING) {
        alSourcei(m_Source, AL_SAMPLE_OFFSET, offset);
        alSourcePlay(m_Source);
    }
}

// Makes written bytes audible. A static buffer is uploaded unless it is mapped; a ring queues up
// to two segments and starts the source again if it should be playing.
HRESULT CAlSoundBuffer::Unlock(void* region1, DWORD bytes1, void* region2, DWORD bytes2)
{
    std::lock_guard lock(m_Mutex);
    BYTE* const begin = m_pBytes;
    BYTE* const end = begin + m_Size;
    // Compares the length with the room left rather than adding it to the pointer, which could run
    // past the buffer. A region starting exactly at the end passes only with 0 bytes.
    const auto inside = [&](void* region, DWORD bytes) {
        auto* p = static_cast<BYTE*>(region);
        return p >= begin && p <= end && bytes <= static_cast<std::size_t>(end - p);
    };
    if (!inside(region1, bytes1) || (region2 && !inside(region2, bytes2)))
        return DSERR_INVALIDPARAM;
    if (!IsStreaming()) {
        // A mapped buffer's lock wrote OpenAL's own bytes.
        if (!m_bMapped)
            UploadStaticLocked();
        return DS_OK;
    }
    // A source that ran dry counts every queued buffer as played: rewind it before queueing.
    if (SourceState() == AL_STOPPED) {
        // Must come before the rewind, which makes still-queued buffers pending again, so that old
        // sound would play twice. It also counts their bytes as played.
        ReclaimProcessedLocked();
        alSourceRewind(m_Source);
    }
    // The queue order is the play order, so the piece at the ring's end goes in before the one
    // that wrapped to its start. A piece of 0 bytes is not queued.
    if (bytes1)
        QueueLocked(static_cast<DWORD>(static_cast<BYTE*>(region1) - begin), bytes1);
    if (region2 && bytes2)
        QueueLocked(static_cast<DWORD>(static_cast<BYTE*>(region2) - begin), bytes2);
    // Starts a ring whose Play found nothing queued, and restarts one that ran dry between writes.
    if (m_bPlaying && SourceState() != AL_PLAYING)
        alSourcePlay(m_Source);
    return DS_OK;
}

// A ring ignores the looping flag and plays what is queued. A static buffer starts at
// m_StoppedCursor, or just takes the new looping setting if it is already playing.
HRESULT CAlSoundBuffer::Play(DWORD, DWORD, DWORD flags)
{
    std::lock_guard lock(m_Mutex);
    if (IsStreaming()) {
        // Only a start from the stopped state resets the count; a repeated Play leaves
        // GetPlayedBytes running on.
        if (!m_bPlaying)
            m_PlayedBase = 0;
        m_bPlaying = true;
        if (!m_Queue.empty() && SourceState() != AL_PLAYING) {
            if (SourceState() == AL_STOPPED) {
                ReclaimProcessedLocked();
                alSourceRewind(m_Source);
            }
            // Asked again because reclaiming may have emptied the queue. The ring then waits, and
            // Unlock starts the source with the next data.
            if (!m_Queue.empty())
                alSourcePlay(m_Source);
        }
        return DS_OK;
    }
    alSourcei(m_Source, AL_LOOPING, (flags & DSBPLAY_LOOPING) ? AL_TRUE : AL_FALSE);
    if (SourceState() != AL_PLAYING) {
        // The cursor is kept in bytes and OpenAL wants frames: 4000 bytes at 4 per frame are frame
        // 1000.
        alSourcei(m_Source, AL_SAMPLE_OFFSET,
                  static_cast<ALint>(m_StoppedCursor / m_Format.nBlockAlign));
        alSourcePlay(m_Source);
        // Used up by this start, so a sound that plays to its end begins at 0 next time.
        m_StoppedCursor = 0;
    }
    return DS_OK;
}

HRESULT CAlSoundBuffer::Stop()
{
    std::lock_guard lock(m_Mutex);
    if (IsStreaming()) {
        // What the ring had not played is dropped: the next Play starts with new data.
        m_bPlaying = false;
        // Stopping a source that has played marks its queued buffers as processed, which lets the
        // reclaim remove them. Rewinding afterwards leaves the source ready for new data.
        // m_PlayedBase is cleared last, as the reclaim adds dropped bytes to it.
        alSourceStop(m_Source);
        ReclaimProcessedLocked();
        alSourceRewind(m_Source);
        m_PlayedBase = 0;
        return DS_OK;
    }
    // The offset has to be read before the source stops. A second Stop skips this and so keeps the
    // saved place.
    if (SourceState() == AL_PLAYING)
        m_StoppedCursor = static_cast<DWORD>(SampleOffset()) * m_Format.nBlockAlign;
    alSourceStop(m_Source);
    return DS_OK;
}

HRESULT CAlSoundBuffer::SetCurrentPosition(DWORD position)
{
    std::lock_guard lock(m_Mutex);
    if (position >= m_Size)
        return DSERR_INVALIDPARAM;
    // Moves back to the start of a frame, as OpenAL offsets count whole frames: 1003 becomes 1000
    // with 4-byte frames.
    position -= position % m_Format.nBlockAlign;
    if (IsStreaming()) {
        // Only an empty ring can move: its next data is then written there.
        if (!m_Queue.empty())
            return DSERR_INVALIDCALL;
        m_QueueEnd = position;
        return DS_OK;
    }
    if (SourceState() == AL_PLAYING)
        alSourcei(m_Source, AL_SAMPLE_OFFSET, static_cast<ALint>(position / m_Format.nBlockAlign));
    else
        m_StoppedCursor = position;
    return DS_OK;
}

HRESULT CAlSoundBuffer::SetFormat(const WAVEFORMATEX*)
{
    // The format is fixed at creation, since m_AlFormat and the rounded m_Size derive from it.
    return DSERR_INVALIDCALL;
}

// 3D control.

void CAlSoundBuffer::Apply3DLocked()
{
    // Writes all of the 3D state to the source. The setters change m_3D first and then call this
    // under m_Mutex, so m_3D remains the one record the getters read.
    if (!Is3D()) {
        // A plain buffer plays as it is: no position, no distance attenuation.
        alSourcei(m_Source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_Source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_Source, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    ALfloat position[3];
    ALfloat velocity[3];
    ALfloat direction[3];
    ToAl(m_3D.vPosition, position);
    ToAl(m_3D.vVelocity, velocity);
    ToAl(m_3D.vConeOrientation, direction);
    // With 3D processing off, a zero position relative to the listener places the sound at the
    // listener. The stored vPosition is untouched and applies again when the mode changes back.
    if (m_3D.dwMode == DS3DMODE_DISABLE)
        position[0] = position[1] = position[2] = 0.0f;
    // Normal mode takes the position as a place in the world; the other modes take it relative to
    // the listener.
    alSourcei(m_Source, AL_SOURCE_RELATIVE, m_3D.dwMode == DS3DMODE_NORMAL ? AL_FALSE : AL_TRUE);
    alSourcefv(m_Source, AL_POSITION, position);
    alSourcefv(m_Source, AL_VELOCITY, velocity);
    alSourcefv(m_Source, AL_DIRECTION, direction);
    alSourcef(m_Source, AL_CONE_INNER_ANGLE, static_cast<float>(m_3D.dwInsideConeAngle));
    alSourcef(m_Source, AL_CONE_OUTER_ANGLE, static_cast<float>(m_3D.dwOutsideConeAngle));
    // The volume outside the cone is in hundredths of a decibel like SetVolume's, while OpenAL
    // wants a linear gain.
    alSourcef(m_Source, AL_CONE_OUTER_GAIN, MillibelsToGain(m_3D.lConeOutsideVolume));
    alSourcef(m_Source, AL_REFERENCE_DISTANCE, m_3D.flMinDistance);
    alSourcef(m_Source, AL_MAX_DISTANCE, m_3D.flMaxDistance);
}

// The rolloff is not part of m_3D, and Apply3DLocked leaves it alone for 3D buffers, so a value
// set here survives later position changes.
void CAlSoundBuffer::ApplyRolloff(float rolloff)
{
    std::lock_guard lock(m_Mutex);
    alSourcef(m_Source, AL_ROLLOFF_FACTOR, rolloff);
}

HRESULT CAlSoundBuffer::GetAllParameters(DS3DBUFFER* parameters)
{
    if (!parameters || parameters->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *parameters = m_3D;
    return DS_OK;
}

// Checks everything before storing, so a refused call changes nothing. The distance tests are
// written as negated comparisons so that a NaN fails them too. The last argument is ignored and
// the change applies at once.
HRESULT CAlSoundBuffer::SetAllParameters(const DS3DBUFFER* parameters, DWORD)
{
    if (!parameters || parameters->dwSize != sizeof(DS3DBUFFER) ||
        !(parameters->flMinDistance > 0.0f) ||
        !(parameters->flMaxDistance >= parameters->flMinDistance) ||
        parameters->dwInsideConeAngle > 360 || parameters->dwOutsideConeAngle > 360 ||
        parameters->dwMode > DS3DMODE_DISABLE)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_3D = *parameters;
    Apply3DLocked();
    return DS_OK;
}

HRESULT CAlSoundBuffer::GetPosition(DSVECTOR* position)
{
    if (!position)
        return DSERR_INVALIDPARAM;
    // The lock keeps a concurrent setter from leaving a mix of old and new coordinates in the
    // copy.
    std::lock_guard lock(m_Mutex);
    *position = m_3D.vPosition;
    return DS_OK;
}

// Any coordinates are accepted. The unnamed last argument is ignored, so the move takes effect
// before the call returns.
HRESULT CAlSoundBuffer::SetPosition(float x, float y, float z, DWORD)
{
    std::lock_guard lock(m_Mutex);
    m_3D.vPosition = DSVECTOR{x, y, z};
    Apply3DLocked();
    return DS_OK;
}

HRESULT CAlSoundBuffer::GetVelocity(DSVECTOR* velocity)
{
    if (!velocity)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    *velocity = m_3D.vVelocity;
    return DS_OK;
}

// Only informs OpenAL's Doppler calculation; the source does not move by it, so the position still
// has to be set separately.
HRESULT CAlSoundBuffer::SetVelocity(float x, float y, float z, DWORD)
{
    std::lock_guard lock(m_Mutex);
    m_3D.vVelocity = DSVECTOR{x, y, z};
    Apply3DLocked();
    return DS_OK;
}

// Accepts up to a full circle, 360 included, for each angle; a larger one is refused with both
// stored angles unchanged.
HRESULT CAlSoundBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD)
{
    if (inside > 360 || outside > 360)
        return DSERR_INVALIDPARAM;
    std::lock_guard lock(m_Mutex);
    m_3D.dwInsideConeAngle = inside;
    m_3D.dwOutsideConeAngle = outside;
    Apply3DLocked();
    return DS_OK;
}

}  // namespace Platform::Sound
