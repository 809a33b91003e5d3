// For the Gl tests that open X displays through SDL under the leak checker.
#pragma once

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace GlTest {

// Mesa's DRI driver keeps allocations that LeakSanitizer finds only while the driver is loaded, and
// it is unloaded when SDL closes the display at exit: keeps every loaded driver to the end.
inline void KeepDriDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void*) {
            if (pInfo->dlpi_name && std::strstr(pInfo->dlpi_name, "_dri.so"))
                dlopen(pInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace GlTest
