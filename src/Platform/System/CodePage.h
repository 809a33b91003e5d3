// Conversions between the Windows code pages the engine's narrow texts are in and UTF-8 or wide
// text: bitmap fonts and the localised texts they draw stay 8-bit code-page text (1252 for
// English, German and French, 1251 for Russian), while files, the settings program and the
// system speak UTF-8. The ANSI code page (CP_ACP) is 1252.
// A character the target code page lacks becomes '?'; bytes that are not valid in the source
// become U+FFFD. Texts have no length limit. A code page the system does not know converts its
// ASCII characters only (the others become '?' or U+FFFD), and is logged once.
// Thread-safe. Does not: handle multi-byte code pages other than UTF-8.
#pragma once

#include "Platform/System/WinTypes.h"

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

namespace Platform {

UINT GetACP();

// Whether the text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

std::string CodePageToUtf8(std::string_view text, UINT codePage);
std::string Utf8ToCodePage(std::string_view text, UINT codePage);
// Wide text is UTF-32 here, as wchar_t is.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToCodePage(std::wstring_view text, UINT codePage);

}  // namespace Platform
