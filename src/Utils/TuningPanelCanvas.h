// What the tuning panel draws on: the frame's text batch, the height of its font's lines and a
// filled screen rectangle. The graphics layer implements it over its cached text and its
// rectangle fill; tests record the calls.
// Does not: own the text batch or decide when the batch is rendered (the boxes are filled at
// once, the texts appear when the application renders its batch after the panel).
#pragma once

#include "Utils/TuningControl.h"

#include <string>

class CTuningPanelCanvas {
public:
    virtual ~CTuningPanelCanvas() = default;

    // The line height of the text batch's font, in pixels at scale 1.
    virtual unsigned GetLineHeight() = 0;
    // Queues the text at (x, y) with the scale; returns its width at that scale, truncated.
    virtual int AddText(const std::string& text, float x, float y, const TuningColor& color,
                        float scale) = 0;
    // Fills the screen rectangle with the colour.
    virtual void DrawRect(int left, int top, int right, int bottom, const TuningColor& color) = 0;
};
