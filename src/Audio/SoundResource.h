// Where the audio code finds a sound's bytes by name before it looks on disk: the program's own
// built-in resources, by number (resourceId != 0) or by name, without regard to case.
// This is the one place the audio code meets the program's resources; until they are wired in,
// lookups find nothing and every sound comes from a file.
// Does not: read files (each reader opens its file itself), or own the bytes it hands out.
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstddef>
#include <functional>

struct SoundResourceBytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// The built-in resource for (resourceId, name); false when there is none. The bytes stay valid
// for the life of the program.
bool FindSoundResource(UINT resourceId, const char* name, SoundResourceBytes* out);

// Tests: replaces the lookup (an empty function restores the built-in one).
using SoundResourceFinder = std::function<bool(UINT, const char*, SoundResourceBytes*)>;
void SetSoundResourceFinder(SoundResourceFinder finder);
