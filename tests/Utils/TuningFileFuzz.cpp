// Arbitrary tuning-file text: loading, a few panel keys, writing the tree back and loading
// what was written never fault, whatever the text holds.
#include "Utils/TuningControl.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TuningControl tuning;
    tuning.LoadControlFile(text);
    tuning.ExpandAll(true);
    tuning.SelectRow(3);
    tuning.OnKey('W', false, false);
    tuning.OnKey('A', false, false);
    tuning.OnKey('N', false, false);

    std::string written;
    tuning.GetRoot().WriteValues(written, "");
    tuning.GetRoot().WriteState(written, "");
    TuningControl reloaded;
    reloaded.LoadControlFile(written);
    return 0;
}
