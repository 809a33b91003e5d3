// The numbers of effect documents, read as the C library's scanf conversions read them ("%i",
// "%u", "%f", "(%f, %f, %f, %f)") but in the C locale whatever the user's locale, and checked:
// an integer that does not fit 32 bits, or a float beyond the float range, is no number.
// Leading white space is skipped and text after the number is ignored, as scanf does.
// Does not: report (callers add their own messages), or read thousands separators.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <cstdint>
#include <string>

// "%i": decimal, "0x" hexadecimal or "0" octal, with a sign; values from -2^31 to 2^32 - 1,
// stored as their 32 bits (so "0xFF808080" keeps its pattern).
bool ReadEffectInteger(const std::string& text, std::uint32_t* pValue);
// "%u" and decimal counts: decimal only ("010" is 10), the same range.
bool ReadEffectDecimal(const std::string& text, std::uint32_t* pValue);
// "%f".
bool ReadEffectFloat(const std::string& text, float* pValue);
// "(%f, %f, %f, %f)": a blank of the pattern matches any run of white space, none included; a
// comma must follow its number at once; the closing parenthesis is not required.
bool ReadEffectVector(const std::string& text, D3DXVECTOR4* pValue);
