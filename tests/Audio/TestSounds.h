// Test support: sound files made in memory (RIFF/WAVE and Ogg Vorbis of a sine) and files on
// disk in a per-test folder.
#pragma once

#include "Platform/System/WinTypes.h"

#include <string>
#include <vector>

namespace SoundTest {

// A RIFF/WAVE file of 16-bit PCM; `pcm` is the data chunk's content.
std::vector<BYTE> MakeWav(int channels, DWORD rate, const std::vector<BYTE>& pcm);
// A RIFF/WAVE file from its chunks as given (id + content), for broken layouts.
std::vector<BYTE> MakeRiff(const char* formType,
                           const std::vector<std::pair<std::string, std::vector<BYTE>>>& chunks);
// An Ogg Vorbis stream of `seconds` of a sine at `hz`.
std::vector<BYTE> MakeOgg(int channels, long rate, double seconds, double hz = 440.0);

// Writes the bytes to a fresh file under the test's temporary folder; returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<BYTE>& bytes);

}  // namespace SoundTest
