// What the tests of a player run in a host's window look at: how much of the window it drew, and
// whether its log shows the ordered release of an orderly end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Xlib's display connection; the caller includes <X11/Xlib.h> after its other headers.
struct _XDisplay;

namespace HostedPlayer {

// The share of the window's pixels (of its upper-left width x height) that are not `background`.
double DrawnShare(_XDisplay* display, unsigned long window, int width, int height,
                  unsigned long background);

// Whether the log shows, after the first line of one of `reasons`, the release lines in their
// order: from "Deleting resources..." to "FinalCleanup". A failure names what is missing.
::testing::AssertionResult ShowsOrderlyEnd(const std::string& log,
                                           const std::vector<std::string>& reasons);

}  // namespace HostedPlayer
