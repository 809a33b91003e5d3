// Arbitrary bytes loaded as a scene pack into a scene: parsing, mesh checks and building,
// linking and the scene's teardown must all run clean.
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <cstdint>
#include <cstring>

namespace {

// Serves the current input under one name.
class CInputStorage : public Storage::IStorage {
public:
    const std::uint8_t* pData = nullptr;
    std::uint32_t Size = 0;

    Storage::IStorageFile* OpenFile(const char* name) override
    {
        return std::strcmp(name, "fuzz.sss") == 0 ? new Storage::CMemoryFile(pData, Size) : nullptr;
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static CInputStorage* s_pInput = [] {
        g_Log.SetLineBudget(0);  // hold only the newest lines instead of growing the log
        auto* pStorage = new CInputStorage;
        GetMainStorage()->AddStorage(pStorage, true);
        return pStorage;
    }();
    if (size > UINT32_MAX)
        return 0;
    s_pInput->pData = data;
    s_pInput->Size = static_cast<std::uint32_t>(size);
    Scene scene(nullptr);
    scene.Load("fuzz.sss", nullptr);
    return 0;
}
