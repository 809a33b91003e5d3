// Arbitrary tuning-file text (which also sets the panel's layout keys): loading, a few panel
// keys, drawing the panel, writing the tree back and loading what was written never fault.
#include "Utils/TuningControl.h"
#include "Utils/TuningPanelCanvas.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class NullCanvas : public CTuningPanelCanvas {
public:
    unsigned GetLineHeight() override { return 16; }
    int AddText(const std::string& text, float, float, const TuningColor&, float) override
    {
        return static_cast<int>(text.size()) * 8;
    }
    void DrawRect(int, int, int, int, const TuningColor&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TuningControl tuning;
    tuning.LoadControlFile(text);
    *tuning.GetValuePtr("Tuning.EnableDraw", 1.0f) = 1.0f;  // let the panel keys act
    tuning.ExpandAll(true);
    tuning.SelectRow(3);
    tuning.OnKey('W', false, false);
    tuning.OnKey('A', false, false);
    tuning.OnKey('N', false, false);
    NullCanvas canvas;
    tuning.Draw(canvas, TuningPanelLayout(tuning, "Tuning"));

    std::string written;
    tuning.GetRoot().WriteValues(written, "");
    tuning.GetRoot().WriteState(written, "");
    TuningControl reloaded;
    reloaded.LoadControlFile(written);
    return 0;
}
