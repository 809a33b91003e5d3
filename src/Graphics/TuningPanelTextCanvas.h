// The tuning panel drawn by the graphics layer: its texts go into the frame's cached text, with
// that text's font, and its boxes are filled at once with Font::DrawRect on the render-state
// manager's device.
// Does not: render the cached text (the application renders its frame text after the panel, so
// the texts lie on the boxes), or own the text or its font.
#pragma once

#include "Graphics/CachedText.h"
#include "Utils/TuningPanelCanvas.h"

class CTuningPanelTextCanvas : public CTuningPanelCanvas {
public:
    explicit CTuningPanelTextCanvas(CachedText& text) : m_Text(text) {}

    // 0 while the text has no font.
    unsigned GetLineHeight() override;
    int AddText(const std::string& text, float x, float y, const TuningColor& color,
                float scale) override;
    void DrawRect(int left, int top, int right, int bottom, const TuningColor& color) override;

private:
    CachedText& m_Text;
};
