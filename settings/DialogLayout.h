// The dialogs' placement: a template's rectangles, in dialog units, turned into pixels so that
// each frame (group box) holds its controls inside the room its style keeps for its title and
// border. The template was drawn for frames whose title sits on the frame's top line; Qt's styles
// may draw the title above the line and keep wider borders. Where a frame needs more room than
// the template gives it, everything after that point moves right or down by the difference: the
// template's order and alignment stay, and the dialog grows.
// Does not: know Qt (the view measures the frames' margins and the controls' own heights).
#pragma once

#include <vector>

struct DialogRect {
    int x = 0, y = 0, width = 0, height = 0;

    bool operator==(const DialogRect&) const = default;
};

struct LayoutItem {
    DialogRect units;  // the template's rectangle, in dialog units
    bool bFrame = false;
    // A frame's: the pixels its title and border take inside its rectangle, on each side.
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    // A control's height in pixels when it is not the template's (a closed drop-down list); 0
    // for the template's.
    int fixedHeight = 0;
};

struct DialogLayout {
    std::vector<DialogRect> rects;  // pixels, one for each item in order
    int width = 0, height = 0;      // the dialog's
};

// A control belongs to the frame that its top-left corner lies in. Frames that overlap where one
// starts (the template's lines drawn one on the other) meet there instead.
DialogLayout LayOutDialog(const std::vector<LayoutItem>& items, int width, int height, double unitX,
                          double unitY);
