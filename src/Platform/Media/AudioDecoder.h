// Decoding of the user's music files (MP3, AAC/M4A, WMA, FLAC, Ogg, Opus, WAV and whatever else
// FFmpeg reads) to 16-bit signed interleaved PCM at the file's own rate, mono or stereo (more
// channels are mixed down to two).
// MIDI files are refused with a log line: no Debian library renders them without a separately
// installed instrument set.
// Does not: play, resample to a fixed rate, read video, or read from memory.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstddef>
#include <memory>

namespace Platform::Media {

class CAudioDecoder {
public:
    CAudioDecoder();
    ~CAudioDecoder();
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    // False, with one log line, when the file cannot be decoded or is not a regular file.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const;

    int GetChannels() const;
    int GetSampleRate() const;
    // Seconds; 0 when the file does not say.
    double GetDuration() const;
    // Seconds of PCM delivered since the start.
    double GetPosition() const;

    // Decodes up to `bytes` (whole sample frames) into out; fewer only at the end of the data.
    // A damaged packet is skipped (logged once per file).
    std::size_t Read(BYTE* out, std::size_t bytes);
    bool IsAtEnd() const;
    // Back to the first sample.
    bool Rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace Platform::Media
