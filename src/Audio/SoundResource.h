// Where the audio code finds a sound's bytes before it looks on disk: the program's embedded
// resources, by number (resourceId != 0, the built-in music is 200) or by name, without regard
// to case. The one place the audio code meets the program's resources; tests replace it.
// Sound files on disk are opened under the outside-file rule: only a regular file, never a
// folder, FIFO or device.
// Does not: read files (each reader reads its file itself), or own the bytes it hands out.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

struct SoundResourceBytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// The built-in resource for (resourceId, name); false when there is none. The bytes stay valid
// for the life of the program.
bool FindSoundResource(UINT resourceId, const char* name, SoundResourceBytes* out);

// The sound file of that name, of at most maxBytes, as a stream of its own; null when it is
// missing (nothing logged: the reader says so) or refused (*pRefused, after one line naming the
// reader).
std::FILE* OpenSoundFile(const char* reader, const char* name, std::uint64_t maxBytes,
                         bool* pRefused);

// Tests: replaces the lookup (an empty function restores the built-in one).
using SoundResourceFinder = std::function<bool(UINT, const char*, SoundResourceBytes*)>;
void SetSoundResourceFinder(SoundResourceFinder finder);
