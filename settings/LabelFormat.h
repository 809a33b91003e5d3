// Labels printf-style from a translated format. A translation is used only when its conversions
// are those of the English format, in the same order: a translation with another conversion
// (from a hand-edited table, say) would read an argument of the wrong type.
#pragma once

#include <string>

// The translation of `english` (UTF-8) formatted with the argument; the English format when the
// translation's conversions differ.
std::string FormatTranslated(const std::string& english, double argument);
std::string FormatTranslated(const std::string& english, int argument);
std::string FormatTranslated(const std::string& english, const std::string& argument);
// The same with two text arguments.
std::string FormatTranslated(const std::string& english, const std::string& first,
                             const std::string& second);

// The conversions of a printf format, "%%" left out: each from its "%" to its conversion letter.
std::string FormatConversions(const std::string& format);
