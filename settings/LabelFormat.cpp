/*
 * Fills printf-style texts in the user's language with their arguments. ChooseFormat takes the
 * translation only if FormatConversions finds the same conversions in it as in the English text,
 * and Format then prints it. The English format must itself fit the arguments, since it is the
 * measure for the translation.
 */
#include "LabelFormat.h"

#include "SettingsText.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The format that is safe to use with arguments of the English format's types.
std::string ChooseFormat(const std::string& english)
{
    const std::string translated = TranslateToUtf8(english);
    // The comparison is exact, in order and precision too: "%.1f" against "%.2f" falls back to
    // English.
    if (FormatConversions(translated) == FormatConversions(english))
        return translated;
    std::fprintf(stderr,
                 "The translation of \"%s\" does not convert its arguments alike; the "
                 "English text is shown\n",
                 english.c_str());
    return english;
}

template <class... Arguments>
std::string Format(const std::string& format, Arguments... arguments)
{
    // Only formats whose conversions are the English format's reach this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int length = std::snprintf(nullptr, 0, format.c_str(), arguments...);
    if (length < 0)
        return {};
    // The first call only measured; the extra byte holds the terminating null.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format.c_str(), arguments...);
#pragma GCC diagnostic pop
    return text.data();
}

}  // namespace

// "%d of 100%% (%.1f)" gives "%d%.1f": "%%" takes no argument and is passed over.
std::string FormatConversions(const std::string& format)
{
    std::string conversions;
    for (size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%')
            continue;
        if (at + 1 < format.size() && format[at + 1] == '%') {
            ++at;
            continue;
        }
        // Flags, width, precision and length lie between the percent sign and this letter, so they
        // are compared as well.
        const size_t end = format.find_first_of("diouxXeEfFgGaAcspn", at + 1);
        if (end == std::string::npos)
            return conversions + format.substr(at);  // an unfinished one differs from any other
        conversions += format.substr(at, end - at + 1);
        at = end;
    }
    return conversions;
}

std::string FormatTranslated(const std::string& english, double argument)
{
    return Format(ChooseFormat(english), argument);
}

std::string FormatTranslated(const std::string& english, int argument)
{
    return Format(ChooseFormat(english), argument);
}

std::string FormatTranslated(const std::string& english, const std::string& argument)
{
    // snprintf cannot take a std::string, so "%s" gets its characters.
    return Format(ChooseFormat(english), argument.c_str());
}

std::string FormatTranslated(const std::string& english, const std::string& first,
                             const std::string& second)
{
    return Format(ChooseFormat(english), first.c_str(), second.c_str());
}
