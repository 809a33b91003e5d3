#include "D3DApplication/CommandLine.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (IsBlank(c) && !quoted) {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

std::string JoinCommandLine(int argc, const char* const* argv, int first)
{
    std::string commandLine;
    for (int i = first; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!commandLine.empty())
            commandLine += ' ';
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

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view name)
{
    return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
        return EqualsIgnoringCase(argument, name);
    });
}
