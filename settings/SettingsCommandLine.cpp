#include "SettingsCommandLine.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view SkipProgramName(std::string_view line)
{
    if (line.starts_with('"')) {
        const size_t closing = line.find('"', 1);
        return closing == std::string_view::npos ? std::string_view() : line.substr(closing + 1);
    }
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

// The first run of decimal digits; 0 when there is none or it does not fit an int.
int ReadWindowNumber(std::string_view rest)
{
    size_t at = 0;
    while (at < rest.size() && !IsDigit(rest[at]))
        ++at;
    std::int64_t value = 0;
    for (; at < rest.size() && IsDigit(rest[at]); ++at) {
        value = value * 10 + (rest[at] - '0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

SettingsCommand ParseCommandLine(std::string_view commandLine)
{
    const std::string_view rest = SkipProgramName(commandLine);
    const size_t introducer = rest.find_first_of("/-");
    if (introducer == std::string_view::npos)
        return {SettingsMode::Configure, 0};
    const std::string_view afterIntroducer = rest.substr(introducer + 1);
    const char letter =
        afterIntroducer.empty()
            ? '\0'
            : static_cast<char>(std::tolower(static_cast<unsigned char>(afterIntroducer.front())));
    const std::string_view afterLetter =
        afterIntroducer.empty() ? afterIntroducer : afterIntroducer.substr(1);
    switch (letter) {
    case 'a':
        return {SettingsMode::ChangePassword, ReadWindowNumber(afterLetter)};
    case 'c':
        return {SettingsMode::Configure, ReadWindowNumber(afterLetter)};
    case 'p':
        return {SettingsMode::Preview, ReadWindowNumber(afterLetter)};
    case 't':
        return {SettingsMode::Nothing, 0};
    default:
        return {SettingsMode::Run, 0};
    }
}
