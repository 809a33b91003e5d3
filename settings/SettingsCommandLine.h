// The settings program's command line: the screen-saver switches "/c", "/p", "/a", "/t" and any
// other letter, each with "-" in place of "/" too, with an optional window id, and "--help".
// Switches are whole arguments and any case, so a path never holds one.
// Does not: check that a window exists (the modes do), or act on the switch.
#pragma once

#include <string>
#include <vector>

enum class SettingsMode { Configure, Preview, Run, Nothing, ChangePassword, Help };

struct SettingsCommand {
    SettingsMode Mode = SettingsMode::Configure;
    // The dialog's owner (Configure) or the preview's parent (Preview); read but unused for
    // ChangePassword; 0 when there is none, and always for the other modes.
    unsigned long Window = 0;
    // The arguments the switch does not account for, in order: each is ignored with a line.
    std::vector<std::string> Ignored;

    bool operator==(const SettingsCommand&) const = default;
};

// The arguments after the program name. The first switch decides the mode; "/c", "/p" and "/a"
// take a window id (decimal, or hexadecimal after "0x") after ":", right after the letter, or as
// the next argument. Without a switch: the settings dialog. "--help" or "-h" anywhere: Help.
SettingsCommand ParseCommandLine(const std::vector<std::string>& arguments);

// The text "--help" prints: the switches and what each does.
std::string GetSettingsUsage();
