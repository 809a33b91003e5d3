#include "Graphics/DXUtilSystem.h"

#include "Platform/System/CodePage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace DXUtil {

namespace {

// Reads exactly size bytes of the value into pData; false when that fails.
bool QueryFixedSize(HKEY key, const char* pName, void* pData, DWORD size)
{
    // Into a copy, so that a shorter value leaves nothing half written.
    BYTE bytes[16];
    DWORD read = size;
    if (size > sizeof bytes ||
        Platform::RegQueryValueExA(key, pName, nullptr, nullptr, bytes, &read) != ERROR_SUCCESS ||
        read != size)
        return false;
    std::memcpy(pData, bytes, size);
    return true;
}

HRESULT SetValue(HKEY key, const char* pName, DWORD type, const void* pData, DWORD size)
{
    return Platform::RegSetValueExA(key, pName, 0, type, static_cast<const BYTE*>(pData), size) ==
                   ERROR_SUCCESS
               ? S_OK
               : E_FAIL;
}

// The count of characters a conversion or copy may use, or 0 when it must do nothing.
template <class Char>
size_t EffectiveCount(const Char* pSource, int count)
{
    if (count == -1)
        return std::char_traits<Char>::length(pSource) + 1;
    return count > 0 ? static_cast<size_t>(count) : 0;
}

// Writes at most count - 1 characters of text and its NUL, then a NUL at count - 1.
template <class Char>
void WriteConverted(Char* pDestination, const std::basic_string<Char>& text, size_t count)
{
    const size_t length = std::min(text.size() + 1, count - 1);
    std::copy_n(text.c_str(), length, pDestination);
    pDestination[count - 1] = 0;
}

}  // namespace

HRESULT ReadStringValue(HKEY key, const char* pName, char* pBuffer, DWORD* pSize,
                        const char* pDefault)
{
    if (!pBuffer || !pSize || *pSize == 0)
        return S_OK;
    const DWORD capacity = *pSize;
    if (Platform::RegQueryValueExA(key, pName, nullptr, nullptr, reinterpret_cast<BYTE*>(pBuffer),
                                   pSize) == ERROR_SUCCESS) {
        pBuffer[std::min(*pSize, capacity - 1)] = '\0';
        return S_OK;
    }
    const char* pText = pDefault ? pDefault : "";
    const size_t length = std::min<size_t>(std::strlen(pText), capacity - 1);
    std::memcpy(pBuffer, pText, length);
    pBuffer[length] = '\0';
    return S_OK;
}

HRESULT ReadDwordValue(HKEY key, const char* pName, DWORD* pValue, DWORD defaultValue)
{
    if (pValue && !QueryFixedSize(key, pName, pValue, sizeof(DWORD)))
        *pValue = defaultValue;
    return S_OK;
}

HRESULT ReadBoolValue(HKEY key, const char* pName, BOOL* pValue, BOOL defaultValue)
{
    if (pValue && !QueryFixedSize(key, pName, pValue, sizeof(BOOL)))
        *pValue = defaultValue;
    return S_OK;
}

HRESULT ReadGuidValue(HKEY key, const char* pName, GUID* pValue, const GUID* pDefault)
{
    if (pValue && !QueryFixedSize(key, pName, pValue, sizeof(GUID)))
        *pValue = pDefault ? *pDefault : GUID{};
    return S_OK;
}

HRESULT WriteStringValue(HKEY key, const char* pName, const char* pText)
{
    if (!pText)
        return E_FAIL;
    return SetValue(key, pName, REG_SZ, pText, static_cast<DWORD>(std::strlen(pText) + 1));
}

HRESULT WriteDwordValue(HKEY key, const char* pName, DWORD value)
{
    return SetValue(key, pName, REG_DWORD, &value, sizeof value);
}

HRESULT WriteBoolValue(HKEY key, const char* pName, BOOL value)
{
    return SetValue(key, pName, REG_DWORD, &value, sizeof value);
}

HRESULT WriteGuidValue(HKEY key, const char* pName, GUID value)
{
    return SetValue(key, pName, REG_BINARY, &value, sizeof value);
}

void AnsiToWide(wchar_t* pDestination, const char* pSource, int count)
{
    if (!pDestination || !pSource)
        return;
    if (const size_t n = EffectiveCount(pSource, count))
        WriteConverted(pDestination,
                       Platform::Utf8ToWide(Platform::CodePageToUtf8(pSource, CP_ACP)), n);
}

void WideToAnsi(char* pDestination, const wchar_t* pSource, int count)
{
    if (!pDestination || !pSource)
        return;
    if (const size_t n = EffectiveCount(pSource, count))
        WriteConverted(pDestination, Platform::WideToCodePage(pSource, CP_ACP), n);
}

void CopyAnsiString(char* pDestination, const char* pSource, int count)
{
    if (!pDestination || !pSource)
        return;
    if (count == -1)
        std::strcpy(pDestination, pSource);
    else if (count > 0)
        std::strncpy(pDestination, pSource, static_cast<size_t>(count));
}

HRESULT Trace(const char* pFile, long line, HRESULT hr, const char* pMessage)
{
    char location[256];
    std::snprintf(location, sizeof location, "%s(%ld): ", pFile ? pFile : "", line);
    std::fputs(location, stderr);
    std::fputs(pMessage ? pMessage : "", stderr);
    if (hr < 0)
        std::fprintf(stderr, "(hr=%08lx)\n", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    std::fputs("\n", stderr);
    return hr;
}

ULONGLONG ReadTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // Without a time-stamp counter: nanoseconds of the monotonic clock.
    return static_cast<ULONGLONG>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace DXUtil
