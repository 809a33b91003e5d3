// The settings program's command line: the screen-saver switches "/c", "/p", "/a", "/t" and
// any other letter, with an optional decimal window number. The whole command line, program name
// included, is read as one text (the form JoinCommandLine gives).
// Does not: check that a window exists (the modes do), or act on the switch.
#pragma once

#include <string_view>

enum class SettingsMode { Configure, Preview, Run, Nothing, ChangePassword };

struct SettingsCommand {
    SettingsMode Mode = SettingsMode::Configure;
    // The dialog's owner (Configure) or the preview's parent (Preview); read but unused for
    // ChangePassword; always 0 for Run and Nothing. 0 when the line gives none or it does not fit
    // a signed 32-bit number.
    int Window = 0;

    bool operator==(const SettingsCommand&) const = default;
};

// The program name is skipped (a quoted one up to its closing quote, else up to its first blank);
// the first "/" or "-" after it introduces the switch letter, without regard to case.
SettingsCommand ParseCommandLine(std::string_view commandLine);
