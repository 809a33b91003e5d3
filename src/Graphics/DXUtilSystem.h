// The small system helpers beside the Direct3D utility functions: values of an already opened
// registry key (the readers fall back to a default and always succeed), ANSI and wide string
// conversions and copies with a count, a debug trace of a failed call, and the processor's
// time-stamp counter.
// Does not: open or close registry keys (SystemUtils.h has the helpers that do), or log.
#pragma once

#include "Platform/System/Registry.h"
#include "Platform/System/WinTypes.h"

namespace DXUtil {

// The value's bytes into the buffer (size in bytes in, the value's size out), ended with a NUL
// within the buffer; the default text, cut to the buffer, when the value cannot be read.
HRESULT ReadStringValue(HKEY key, const char* pName, char* pBuffer, DWORD* pSize,
                        const char* pDefault);
// A four-byte value of any type, or the default (also for a value of another size).
HRESULT ReadDwordValue(HKEY key, const char* pName, DWORD* pValue, DWORD defaultValue);
HRESULT ReadBoolValue(HKEY key, const char* pName, BOOL* pValue, BOOL defaultValue);
// A sixteen-byte value, or the default.
HRESULT ReadGuidValue(HKEY key, const char* pName, GUID* pValue, const GUID* pDefault);
// S_OK, or E_FAIL when the value cannot be set.
HRESULT WriteStringValue(HKEY key, const char* pName, const char* pText);
HRESULT WriteDwordValue(HKEY key, const char* pName, DWORD value);
HRESULT WriteBoolValue(HKEY key, const char* pName, BOOL value);
HRESULT WriteGuidValue(HKEY key, const char* pName, GUID value);

// Count is the destination's size in characters, -1 for the source's length + 1. The
// conversions write at most count - 1 characters of the ANSI code page's text and a NUL at
// count - 1; the copy copies whole (count -1) or at most count characters, without ending a
// cut text. Nothing happens for a null pointer or a count below 1 (other than -1).
void AnsiToWide(wchar_t* pDestination, const char* pSource, int count);
void WideToAnsi(char* pDestination, const wchar_t* pSource, int count);
void CopyAnsiString(char* pDestination, const char* pSource, int count);

// Writes "file(line): message", the result in hexadecimal when it is a failure, and a newline
// to the debug output (standard error); returns the result.
HRESULT Trace(const char* pFile, long line, HRESULT hr, const char* pMessage);

ULONGLONG ReadTimeStampCounter();

}  // namespace DXUtil
