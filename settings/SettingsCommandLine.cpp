/*
 * Turns the argument list into one SettingsCommand. ParseCommandLine walks the arguments in order;
 * ReadSwitch decides whether an argument is a switch, ModeOf gives its letter a mode, and
 * TakesWindow says whether that mode wants a window id. Only the first switch counts, and later
 * arguments that it does not use end up in Ignored.
 */
#include "SettingsCommandLine.h"

#include "D3DApplication/CommandLine.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace {

// A switch argument: "/x", "/x:<id>" or "/x<id>" (or with "-"), the letter in lower case.
struct Switch {
    char letter;
    std::optional<unsigned long> window;
};

std::optional<Switch> ReadSwitch(std::string_view argument)
{
    // isalpha and tolower are undefined for negative values other than EOF, hence the casts to
    // unsigned char.
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-') ||
        !std::isalpha(static_cast<unsigned char>(argument[1])))
        return std::nullopt;
    const auto letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
    std::string_view rest = argument.substr(2);
    if (rest.empty())
        return Switch{letter, std::nullopt};
    if (rest.front() == ':')
        rest.remove_prefix(1);
    // "/p:0x200010" and "/p0x200010" both leave "0x200010" here.
    const std::optional<unsigned long> window = ParseWindowId(rest);
    if (!window)
        return std::nullopt;  // "-window-id" is no "/w"
    return Switch{letter, window};
}

SettingsMode ModeOf(char letter)
{
    switch (letter) {
    case 'a':
        return SettingsMode::ChangePassword;
    case 'c':
        return SettingsMode::Configure;
    case 'p':
        return SettingsMode::Preview;
    case 't':
        return SettingsMode::Nothing;
    default:
        return SettingsMode::Run;
    }
}

bool TakesWindow(SettingsMode mode)
{
    return mode == SettingsMode::Configure || mode == SettingsMode::Preview ||
           mode == SettingsMode::ChangePassword;
}

}  // namespace

SettingsCommand ParseCommandLine(const std::vector<std::string>& arguments)
{
    // Tested before the loop, where "-h" would count as a switch with the letter h and select Run.
    if (HasSwitch(arguments, "--help") || HasSwitch(arguments, "-h"))
        return {SettingsMode::Help, 0, {}};
    SettingsCommand command;
    bool bSwitchRead = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::optional<Switch> found = bSwitchRead ? std::nullopt : ReadSwitch(arguments[i]);
        if (!found) {
            command.Ignored.push_back(arguments[i]);
            continue;
        }
        bSwitchRead = true;
        command.Mode = ModeOf(found->letter);
        // "/s:5" is a switch of mode Run: its id is dropped here and Window stays 0.
        if (!TakesWindow(command.Mode))
            continue;
        std::optional<unsigned long> window = found->window;
        if (!window && i + 1 < arguments.size()) {
            // For {"/p", "0x200010"} the id is taken and i moves past it. A next argument that is
            // no id is left for the following round, which puts it into Ignored.
            window = ParseWindowId(arguments[i + 1]);
            if (window)
                ++i;
        }
        // Without an id the window is 0, a value for which RunPreview returns at once.
        command.Window = window.value_or(0);
    }
    return command;
}

std::string GetSettingsUsage()
{
    return "Usage: nivor-dorvin-3d-screensaver-settings [switch]\n"
           "Switches (whole arguments, any case, with \"-\" as well as \"/\"):\n"
           "  /c [<window>]  the settings dialog, over the X11 window <window> when given;\n"
           "                 also without a switch\n"
           "  /p <window>    the preview picture, inside the X11 window <window>\n"
           "  /s             the player, full screen (so does any other letter)\n"
           "  /a             nothing on Linux: the desktop's screen lock has the password\n"
           "  /t             ends at once\n"
           "  -h, --help     prints this text, and ends\n"
           "A window id is decimal or hexadecimal (0x200010): the next argument, or after \":\"\n"
           "or right after the letter (/p:0x200010).\n";
}
