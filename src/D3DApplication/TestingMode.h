// The testing mode: selected by the switch "/TESTINGMODE=<shots>,<first delay>,<interval>" (one
// whole argument, any case), it steps frames on a fixed clock as fast as it can and saves a
// numbered JPEG of the picture after the given simulated seconds, so that two builds or two
// machines can be compared frame for frame. The pictures go into the current folder as
// "<product name>01.jpg", "<product name>02.jpg", ...
// Does not: pace frames, watch power or honour the active flag: the main loop's concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TestingModeSwitch {
    int Shots;
    int FirstDelay;  // simulated seconds before the first picture
    int Interval;    // simulated seconds between the following pictures
};

// The switch's numbers, or nothing when the command line has no such argument. An argument whose
// numbers do not fit a 32-bit signed integer gives one log line and nothing.
std::optional<TestingModeSwitch> FindTestingModeSwitch(const std::string& commandLine);

// Frames to step before picture number `shot` (counted from 1).
std::int64_t GetTestingModeFrames(const TestingModeSwitch& settings, int shot);

// "<product name><number>.jpg" with at least two digits.
std::string MakeTestingModePictureName(const std::string& productName, int shot);
