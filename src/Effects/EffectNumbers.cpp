// Checked scanf-style number reading in the C locale.
#include "EffectNumbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The locale object is created once, on first use, and kept for the life of the process, so a
// decimal point stays a point whatever setlocale says.
locale_t CNumericLocale()
{
    static const locale_t s_Locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return s_Locale;
}

bool InRange(long long value)
{
    return value >= INT_MIN && value <= static_cast<long long>(UINT_MAX);
}

bool ReadInteger(const std::string& text, int base, std::uint32_t* pValue)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll_l sets errno only on failure, so a stale ERANGE from an earlier call would reject a
    // good number.
    errno = 0;
    const long long value = ::strtoll_l(begin, &end, base, CNumericLocale());
    // "0xFF808080" reads as 4286611584 and passes; "4294967296" is one above UINT_MAX and fails,
    // leaving *pValue untouched.
    if (end == begin || errno == ERANGE || !InRange(value))
        return false;
    *pValue = static_cast<std::uint32_t>(value);
    return true;
}

// One "%f" at p; p moves past the number.
bool ReadFloatAt(const char*& p, float* pValue)
{
    char* end = nullptr;
    errno = 0;
    const float value = ::strtof_l(p, &end, CNumericLocale());
    // ERANGE also reports underflow; only overflow to infinity is refused, so a tiny number is
    // still read.
    if (end == p || (errno == ERANGE && std::isinf(value)))
        return false;
    p = end;
    *pValue = value;
    return true;
}

void SkipBlanks(const char*& p)
{
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
}

}  // namespace

bool ReadEffectInteger(const std::string& text, std::uint32_t* pValue)
{
    return ReadInteger(text, 0, pValue);
}

bool ReadEffectDecimal(const std::string& text, std::uint32_t* pValue)
{
    return ReadInteger(text, 10, pValue);
}

bool ReadEffectFloat(const std::string& text, float* pValue)
{
    const char* p = text.c_str();
    return ReadFloatAt(p, pValue);
}

bool ReadEffectVector(const std::string& text, D3DXVECTOR4* pValue)
{
    const char* p = text.c_str();
    if (*p++ != '(')
        return false;
    // The four values are gathered here first, so a text that breaks off, such as "(1, 2", leaves
    // *pValue unchanged.
    float values[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p++ != ',')
                return false;
            SkipBlanks(p);
        }
        if (!ReadFloatAt(p, &values[i]))
            return false;
    }
    *pValue = D3DXVECTOR4(values[0], values[1], values[2], values[3]);
    return true;
}
