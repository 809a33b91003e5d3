// Any bytes as a registry store: parsing never reads out of bounds, and whatever parses writes
// back (unless its text would pass the largest store) to text that parses to the same keys and
// values.
#include "Platform/System/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Platform::RegistryTree tree;
    std::string error;
    if (!Platform::ParseRegistryStore(text, &tree, &error))
        return 0;
    std::string formatted;
    if (!Platform::FormatRegistryStore(tree, &formatted))
        return 0;
    Platform::RegistryTree again;
    if (!Platform::ParseRegistryStore(formatted, &again, &error) || !(again == tree))
        std::abort();
    return 0;
}
