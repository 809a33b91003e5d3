// Arbitrary text as a meta text, cut into blocks and expanded in the restricted Lua state with a
// small module storage: Lua errors are fine, a crash, a hang, a leak or a reach outside the
// sandbox is not.
#include "Engine/LuaMetaText.h"
#include "FixtureStorage.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static LuaScriptState* pState = [] {
        static CFixtureStorage modules;
        modules.Put("Module.lua", "function M(x) return 'm' .. tostring(x) end");
        modules.Put("Loop", "while true do end");
        SetLuaModuleStorage(&modules);
        AddLuaModulePattern("?.lua");
        AddLuaModulePattern("?");
        auto* state = new LuaScriptState;
        RegisterMetaTextFunctions(state);
        return state;
    }();
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    const std::int32_t index = 1;
    CLuaMetaText text;
    text.SetText(reinterpret_cast<const char*>(data), size);
    text.Parse();
    text.SetLuaState(pState);
    text.Update({{"Index", &index}});
    return 0;
}
