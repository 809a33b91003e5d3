// Any bytes as a pack file: opening it and reading every entry it lists must stay within the data.
#include "Utils/PackStorage.h"

#include "Utils/Log.h"

#include "PackTestSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The log keeps all it writes in memory; over millions of inputs only the newest lines matter.
    static const bool s_Quiet = (g_Log.SetLineBudget(0), true);
    static_cast<void>(s_Quiet);
    CBytesStorage parent;
    parent.m_Files["pack"].assign(reinterpret_cast<const char*>(data), size);
    Storage::CSSSFileStorage pack;
    if (!pack.Open(&parent, "pack"))
        return 0;
    std::vector<std::string> keys;
    pack.FindFiles(".*", &keys);
    for (const std::string& key : keys) {
        Storage::IStorageFile* file = pack.OpenFile(key.c_str());
        if (file == nullptr)
            continue;
        std::vector<char> bytes(file->GetSize());
        file->Read(bytes.data(), file->GetSize());
        file->MapBytes(file->GetSize());
        pack.CloseFile(file);
    }
    return 0;
}
