// The Lua state in which effect files run their Lua blocks. Content is not trusted, so the state
// is restricted: the base library without dofile and loadfile, with load and loadstring taking
// text only; table, math and string; os with time, clock and date only. No io, package, debug,
// ffi or jit. The JIT is off so that a count hook can end a runaway chunk; an allocation cap and a
// cap on string.rep results stop unbounded memory use. Every run leaves the numeric locale "C".
// Does not: lock (main thread only), or run chunks from files.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct lua_State;
using LuaCFunction = int (*)(lua_State*);

// Limits of one state; a chunk that reaches one fails like any Lua error.
inline constexpr std::size_t kLuaMemoryLimit = 64u << 20;
inline constexpr std::size_t kLuaStringRepLimit = 16u << 20;
inline constexpr long kLuaInstructionLimit = 50'000'000;

class LuaScriptState {
public:
    LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;
    ~LuaScriptState();

    // Sets the global now and again after every Reset.
    void RegisterFunction(LuaCFunction function, const std::string& name);
    // Names the table whose field reads call indexFunction (as a global "__variable_index");
    // made now and after every Reset.
    void SetVariableTable(const std::string& name, LuaCFunction indexFunction);
    // A fresh state with the same restrictions, functions and variable table.
    void Reset();

    // Loads the text (never bytecode) and calls it; false with the Lua message on failure.
    bool Run(const std::string& code, const std::string& chunkName, std::string* error);

    lua_State* GetState() const { return m_pState; }

private:
    friend struct LuaScriptStateAccess;
    void Open();
    void Close();
    void CreateVariableTable();

    lua_State* m_pState = nullptr;
    std::size_t m_Allocated = 0;
    long m_Instructions = 0;
    std::vector<std::pair<LuaCFunction, std::string>> m_Functions;
    std::string m_VariableTableName;
    LuaCFunction m_VariableIndex = nullptr;
};
