// The placement of a dialog template without Qt: a frame whose title and border need more room
// than the template gives them moves its controls, and what comes after them, on by what they
// lack; controls keep their sizes, and frames drawn across each other's edge meet.
#include "DialogLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DialogLayout, FramesGetRoomForTheirMarginsAndWhatFollowsMovesOn)
{
    // Two pixels a unit. Frame A's bottom lies one unit into frame B; each frame's title and
    // border take 16 pixels at its top where the template leaves 8. B's control is a closed
    // drop-down list, 30 pixels high whatever its template says; the button lies in no frame.
    const std::vector<LayoutItem> items = {
        {{0, 0, 50, 20}, true, 3, 16, 3, 4},
        {{2, 4, 20, 10}},
        {{0, 19, 50, 20}, true, 3, 16, 3, 4},
        {{2, 24, 20, 8}, false, 0, 0, 0, 0, 30},
        {{60, 2, 10, 5}},
    };
    const DialogLayout layout = LayOutDialog(items, 80, 50, 2.0, 2.0);
    EXPECT_EQ(layout.rects, (std::vector<DialogRect>{
                                {0, 0, 100, 46},    // A ends where B begins, 8 pixels lower
                                {4, 16, 40, 20},    // 16 pixels below A's top
                                {0, 46, 100, 50},   // grown by 6 for its title, 4 for its bottom
                                {4, 62, 40, 30},    // 16 below B's top, 4 above its bottom
                                {120, 12, 20, 10},  // after A's top: moved down with it
                            }));
    EXPECT_EQ(layout.width, 160);
    EXPECT_EQ(layout.height, 100 + 8 + 6 + 4);
}

}  // namespace
