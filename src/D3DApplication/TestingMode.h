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
#include <vector>

struct TestingModeSwitch {
    int Shots;
    int FirstDelay;  // simulated seconds before the first picture
    int Interval;    // simulated seconds between the following pictures
};

// The numbers of the first well-formed switch, or nothing when the arguments hold none.
std::optional<TestingModeSwitch> FindTestingModeSwitch(const std::vector<std::string>& arguments);
// The first argument that asks for the testing mode ("/TESTINGMODE" in any case) but is not a
// switch of three numbers that fit a 32-bit signed integer: the player refuses such a command
// line rather than start a normal run in place of the testing run.
std::optional<std::string>
FindMalformedTestingModeSwitch(const std::vector<std::string>& arguments);

// Frames to step before picture number `shot` (counted from 1).
std::int64_t GetTestingModeFrames(const TestingModeSwitch& settings, int shot);

// "<product name><number>.jpg" with at least two digits.
std::string MakeTestingModePictureName(const std::string& productName, int shot);
