// The program's embedded resources: the files the build registered (nd_add_resources), found by
// name without regard to ASCII case, as Windows resource names are, or by number: "#111" names
// the numbered resource 111, while "111" is a name like any other. The data is read-only and
// lives as long as the program; it is usable during static initialisation.
// Does not: load anything from disk, or know resource types (every resource is plain data).
#pragma once

#include "Platform/System/WinTypes.h"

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

// Every resource in the order the build registered them: a name as registered, a numbered
// resource as its decimal number without "#".
std::vector<std::string> ListResourceNames();

}  // namespace Platform
