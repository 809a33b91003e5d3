// The tuning file the player embeds, loaded into a tuning control as the shell loads it at start,
// for tests and benchmarks that run the engine with the shipped values.
#pragma once

#include "Platform/System/Resources.h"
#include "Utils/TuningControl.h"

#include <string_view>

// False, leaving the control as it was, when the program embeds no tuning file.
inline bool LoadShippedTuning(TuningControl& tuning)
{
    const Platform::Resource* pControlFile = Platform::FindResource("CONTROLFILE");
    if (!pControlFile)
        return false;
    tuning.LoadControlFile(
        std::string_view(reinterpret_cast<const char*>(pControlFile->pData), pControlFile->size));
    return true;
}
