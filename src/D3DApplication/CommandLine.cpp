/*
 * Turns the argument vector into one text and that text back into whole arguments, and looks
 * switches up in them. JoinCommandLine quotes what SplitCommandLine would otherwise break apart,
 * so the two must agree on what a blank is, and both ask IsBlank. The table kSwitches feeds both
 * the help text and the search for unknown arguments, so an entry added there reaches both.
 * ParseWindowId stands apart and reads a single argument's text.
 */
#include "D3DApplication/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// NextArgument matters twice: the help text puts a blank before the value, and
// FindUnknownArguments skips the argument that follows.
struct SwitchInfo {
    const char* Name;
    const char* Value;  // the argument's value after "=" or as the next argument, or null
    bool NextArgument;  // the value is the next argument
    const char* Help;
};

// A name that ends in "=" is matched by what stands before the "="; the others must match the
// whole argument.
constexpr SwitchInfo kSwitches[] = {
    {"/w", nullptr, false,
     "animated wallpaper: a desktop window beneath the others on every monitor"},
    {"/a", nullptr, false, "with /w: write the autostart entry (XDG autostart folder)"},
    {"-window-id", "<id>", true,
     "draw into the X11 window <id> (as $XSCREENSAVER_WINDOW does); end on SIGTERM"},
    {"--window-id", "<id>", true, "the same as -window-id"},
    {"-root", nullptr, false,
     "draw into the root window, unless a window is given as well; end on SIGTERM"},
    {"--root", nullptr, false, "the same as -root"},
    {"/TESTINGMODE=", "<pictures>,<first>,<interval>", false,
     "fixed clock steps; \"<product>01.jpg\", ... into the current folder after <first>,\n"
     "      then every <interval> simulated seconds (headless without a display)"},
    {"/SHOWNORES", nullptr, false, "report that the resource file is missing, and end"},
    {"/SHOWEXCEPTION", "<log> [<crash report>]", true,
     "offer to mail the files a crash wrote (a crash starts the program so), and end; without\n"
     "      the crash report mail set up, or when none of the files can be read, at once"},
    {"--help", nullptr, false, "print this text, and end"},
};

bool IsBlank(char c)
{
    // The character functions are undefined for negative values, which a plain char holds for
    // bytes above 127, hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    // Tells "no argument begun" from "an empty one begun", so that "" in quotes yields an empty
    // argument while a run of blanks yields none.
    bool inArgument = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            // A quote only switches the mode and is not copied, so /x"a b"c becomes the one
            // argument /xa bc. A quote left open runs to the end of the text.
            quoted = !quoted;
            inArgument = true;
        } else if (IsBlank(c) && !quoted) {
            if (inArgument)
                arguments.push_back(std::move(current));
            // The moved-from string has an unspecified value, so it is cleared before the next
            // argument is gathered.
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to end it.
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::string JoinCommandLine(int argc, const char* const* argv)
{
    std::string commandLine;
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!commandLine.empty())
            commandLine += ' ';
        // Without quotes an empty argument would vanish in the later split, and "my file" would
        // come back as two.
        const bool needsQuotes =
            argument.empty() || std::any_of(argument.begin(), argument.end(), IsBlank);
        if (needsQuotes)
            commandLine += '"';
        commandLine += argument;
        if (needsQuotes)
            commandLine += '"';
    }
    return commandLine;
}

std::string GetSwitchHelp()
{
    std::string help = "Without a switch: full screen on every monitor, ending on the first key or "
                       "mouse button.\nSwitches (whole arguments, any case):\n";
    for (const SwitchInfo& info : kSwitches) {
        std::string usage = info.Name;
        if (info.Value)
            usage += std::string(info.NextArgument ? " " : "") + info.Value;
        help += "  " + usage + "\n      " + info.Help + "\n";
    }
    return help;
}

std::vector<std::string> FindUnknownArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> unknown;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const SwitchInfo* known =
            std::find_if(std::begin(kSwitches), std::end(kSwitches), [&](const SwitchInfo& info) {
                // A switch with a value after "=" is known by its name; a malformed value is
                // the switch's own concern.
                const std::string_view name = info.Name;
                return name.back() == '=' ? EqualsIgnoringCase(argument.substr(0, name.size() - 1),
                                                               name.substr(0, name.size() - 1))
                                          : EqualsIgnoringCase(argument, name);
            });
        // After a switch such as -window-id the next argument is its value: in "-window-id 77" the
        // 77 is skipped and not reported as unknown.
        if (known == std::end(kSwitches))
            unknown.push_back(arguments[i]);
        else if (known->NextArgument)
            ++i;
    }
    return unknown;
}

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name)
{
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return EqualsIgnoringCase(argument, name);
    });
}

std::optional<unsigned long> ParseWindowId(std::string_view text)
{
    const bool bHexadecimal =
        text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // The prefix is cut off because std::from_chars does not accept "0x". A bare "0x" is too short
    // to count as hexadecimal and fails below on its "x".
    const std::string_view digits = bHexadecimal ? text.substr(2) : text;
    const std::string_view allowed = bHexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(allowed) != std::string_view::npos)
        return std::nullopt;
    unsigned long id = 0;
    // "0x1A" gives 26. A value too large for the type leaves id at 0, which the next test turns
    // away as well.
    std::from_chars(digits.data(), digits.data() + digits.size(), id, bHexadecimal ? 16 : 10);
    if (id == 0 || id > 0x1FFFFFFFul)
        return std::nullopt;
    return id;
}
