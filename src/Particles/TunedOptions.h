// The binding of a particle system's options to its tuning branch, one way for every system:
// each option is a key (branch + its suffix) whose change handler sets one member, run at once
// with the key's value and again on every edit, in the order of the option list. A whole-number
// member takes TruncateTunedCount of the value (0 for a negative one).
// Handlers are registered under the owner key given, if any.
// Does not: know the options of any system (each passes its own list).
#pragma once

#include "Particles/Particle.h"
#include "Utils/TuningControl.h"

#include <span>
#include <string>
#include <variant>

template <class Options>
struct TunedOption {
    const char* pSuffix;
    std::variant<float Options::*, int Options::*> field;
};

// What a key missing from the tuning reads as.
enum class MissingTunedKey {
    Zero,          // the tuning's value of a missing key
    CurrentValue,  // the key is made first with the member's value as it stands
};

template <class Options>
void BindTunedOptions(Options& options, const std::string& branch, TuningControl& tuning,
                      std::span<const TunedOption<Options>> list, MissingTunedKey missing,
                      const void* owner = nullptr)
{
    using FloatField = float Options::*;
    using IntField = int Options::*;
    if (missing == MissingTunedKey::CurrentValue) {
        for (const TunedOption<Options>& option : list) {
            const float current =
                std::holds_alternative<FloatField>(option.field)
                    ? options.*std::get<FloatField>(option.field)
                    : static_cast<float>(options.*std::get<IntField>(option.field));
            tuning.GetValuePtr(branch + option.pSuffix, current);
        }
    }
    for (const TunedOption<Options>& option : list) {
        if (std::holds_alternative<FloatField>(option.field)) {
            const FloatField field = std::get<FloatField>(option.field);
            tuning.AddChangeHandler(
                branch + option.pSuffix, [&options, field](float value) { options.*field = value; },
                owner);
        } else {
            const IntField field = std::get<IntField>(option.field);
            tuning.AddChangeHandler(
                branch + option.pSuffix,
                [&options, field](float value) { options.*field = TruncateTunedCount(value); },
                owner);
        }
    }
}
