// The player's command line as whole arguments: the entry point joins the program's arguments
// into one text (the form the application classes receive) and the classes split it again, so a
// switch is always matched as a complete argument and never as part of a path. It also holds the
// player's list of switches, for the help text and to tell which arguments are unknown, and the
// reading of a window id, which the settings program's command line shares.
// Does not: interpret any switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits at white space; a double-quoted part (quotes removed) stays within one argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// Joins argv[1..argc) with blanks, quoting each argument that holds white space or is empty.
std::string JoinCommandLine(int argc, const char* const* argv);
// Whether the two texts are equal without regard to the case of their ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// Whether one of the arguments equals the switch, without regard to case.
bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name);
// A whole decimal or "0x" hexadecimal X11 window id, as X tools print them; X11 ids are non-zero
// and fit 29 bits, so nothing else is one.
std::optional<unsigned long> ParseWindowId(std::string_view text);

// The player's switches, one per line with what each does, for "--help".
std::string GetSwitchHelp();
// The arguments that are none of the player's switches (nor the window id after "-window-id").
std::vector<std::string> FindUnknownArguments(const std::vector<std::string>& arguments);
