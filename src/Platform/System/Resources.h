// The program's embedded resources: the files the build registered (nd_add_resources), found by
// name without regard to ASCII case, as Windows resource names are, or by number: "#111" names
// the numbered resource 111, while "111" is a name like any other. The data is read-only and
// lives as long as the program; it is usable during static initialisation.
// Does not: load anything from disk, or know resource types (every resource is plain data).
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct Resource {
    const BYTE* pData;
    DWORD size;
};

// The resource of that name or "#<number>", or null when the program has none.
const Resource* FindResource(const char* name);
const Resource* FindNumberedResource(UINT number);

// Win32's way of passing a resource number where a resource name is expected, and the test for it.
inline const char* MAKEINTRESOURCEA(WORD number)
{
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(number));
}
inline bool IS_INTRESOURCE(const char* name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
// The resource a Win32-style argument names: a number made by MAKEINTRESOURCEA, or a name.
const Resource* FindResourceA(const char* nameOrNumber);

// Every resource in the order the build registered them: a name as registered, a numbered
// resource as its decimal number without "#".
std::vector<std::string> ListResourceNames();

// Gives the resident memory of the embedded data back to the system, for a program that has
// built what it needs from it. The data stays readable: its pages belong to the read-only
// mapping of the program file, so a later read loads them from the file again. Only whole pages
// that hold nothing but the data go. Returns the bytes given back (0 when none or on failure).
std::size_t ReleaseResourcePages();

}  // namespace Platform
