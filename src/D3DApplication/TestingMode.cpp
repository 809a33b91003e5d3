/*
 * Parses the testing switch from the command line and drives the run it asks for. Both searches go
 * through the same parser, so an argument is either a usable switch or, when it only begins like
 * one, a malformed one. RunTestingMode then needs the parsed switch in m_TestingMode: for each
 * picture it works out the frames to step, handles window messages before each of them, and saves
 * the screenshot under a numbered name.
 */
#include "D3DApplication/TestingMode.h"

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/Screenshot.h"
#include "Platform/System/Regex.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>
#include <strings.h>

namespace {

// Succeeds only when the whole text is one number that fits an int: "12x" stops before the end,
// and "99999999999" is reported as out of range.
bool ParseInt(std::string_view text, int& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

std::optional<TestingModeSwitch> ParseTestingModeSwitch(const std::string& argument)
{
    static const Platform::CRegex kSwitch(R"(/TESTINGMODE=(\d+),(\d+),(\d+))",
                                          "Testing mode switch", Platform::RegexCase::kInsensitive);
    // The groups come without the whole match, so match[0] is the number of shots. They hold
    // digits only, which leaves a number too large for an int as the way ParseInt can fail here.
    std::vector<std::string_view> match;
    if (!kSwitch.FullMatch(argument, &match))
        return std::nullopt;
    TestingModeSwitch settings = {};
    if (!ParseInt(match[0], settings.Shots) || !ParseInt(match[1], settings.FirstDelay) ||
        !ParseInt(match[2], settings.Interval))
        return std::nullopt;
    return settings;
}

}  // namespace

std::optional<TestingModeSwitch> FindTestingModeSwitch(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (const std::optional<TestingModeSwitch> settings = ParseTestingModeSwitch(argument))
            return settings;
    return std::nullopt;
}

// Compares only the leading name, so "/testingmode" and "/TestingMode=3,10" are both returned,
// while "/TESTINGMODE=3,10,5" is passed over.
std::optional<std::string> FindMalformedTestingModeSwitch(const std::vector<std::string>& arguments)
{
    constexpr std::string_view kName = "/TESTINGMODE";
    for (const std::string& argument : arguments)
        if (argument.size() >= kName.size() &&
            ::strncasecmp(argument.c_str(), kName.data(), kName.size()) == 0 &&
            !ParseTestingModeSwitch(argument))
            return argument;
    return std::nullopt;
}

// Counts from the previous picture, not from the start: with delays 10 and 5, picture 1 comes
// after 10 seconds, picture 2 after 5 more. The product is 64-bit because a large delay would
// overflow an int.
std::int64_t GetTestingModeFrames(const TestingModeSwitch& settings, int shot)
{
    const int seconds = shot == 1 ? settings.FirstDelay : settings.Interval;
    return std::int64_t{kTestingModeFramesPerSecond} * seconds;
}

std::string MakeTestingModePictureName(const std::string& productName, int shot)
{
    char number[16];
    std::snprintf(number, sizeof number, "%.2i", shot);
    return productName + number + ".jpg";
}

bool CD3DApplication::DispatchPendingMessages()
{
    MSG msg = {};
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return true;
        Platform::TranslateMessage(&msg);
        Platform::DispatchMessageA(&msg);
    }
    return false;
}

// Returns 0 once all pictures are saved, and 1 when WM_QUIT arrives or a picture cannot be saved;
// the first failure ends the run.
int CD3DApplication::RunTestingMode()
{
    m_pGlobalTimer->SetSpeed(kTestingModeFrameStep);
    for (int shot = 1; shot <= m_TestingMode->Shots; ++shot) {
        const std::int64_t frames = GetTestingModeFrames(*m_TestingMode, shot);
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            if (DispatchPendingMessages())
                return 1;
            FrameStep();
            Present();
        }
        // Two more presentations so that the front buffer holds the last frame.
        Present();
        Present();
        const std::string name = MakeTestingModePictureName(GetProductName(), shot);
        try {
            Screenshot(m_dwCurAdapter, m_bMultiHead, m_pd3dDevice, nullptr, name.c_str());
        } catch (const std::exception& error) {
            LogPrint(&g_Log, "Testing mode: picture %i not saved: %s\n", shot, error.what());
            Cleanup();
            return 1;
        }
        LogPrint(&g_Log, "Testing mode: saved %s\n", name.c_str());
    }
    Cleanup();
    return 0;
}
