// The Lua state in which content runs: the Lua blocks of effect files and scene scripts. Content
// is not trusted, so the state is restricted: the base library without dofile, loadfile and
// newproxy (finalizers would run with hooks off), with load and loadstring taking text only;
// coroutine, table, math and string; os with time, clock and date only. No io, package, debug,
// ffi or jit. The JIT is off so that a count hook can end a runaway chunk; an allocation cap and
// a cap on string.rep results stop unbounded memory use; string.find, match, gmatch and gsub run
// a matcher that counts its steps against the same instruction budget, and each pcall, xpcall
// and coroutine.resume costs a fixed share of it. Every run leaves the
// numeric locale "C".
// Does not: lock (main thread only), or run chunks from files.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Storage {
class IStorage;
}
struct lua_Debug;
struct lua_State;
using LuaCFunction = int (*)(lua_State*);

// Limits of one state; a chunk that reaches one fails like any Lua error. The instruction budget
// and the log allowance hold for one call from the host, memory for the state's life.
inline constexpr std::size_t kLuaMemoryLimit = 64u << 20;
inline constexpr std::size_t kLuaStringRepLimit = 16u << 20;
inline constexpr long kLuaInstructionLimit = 50'000'000;
inline constexpr std::size_t kLuaLogOutputLimit = 256u << 10;
inline constexpr std::size_t kLuaModuleSizeLimit = 1u << 20;

class LuaScriptState {
public:
    LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;
    ~LuaScriptState();

    // One call from the host into a state (a chunk, a script function, a coroutine resume): the
    // instruction budget and the log allowance start afresh. Once the budget is spent, every
    // later check raises again until the outermost call ends, so no pcall, xpcall or
    // coroutine.resume inside can absorb it. Nested calls share the outermost call's budget.
    // Does nothing on a state this class did not make.
    class HostCall {
    public:
        explicit HostCall(lua_State* L);
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;
        ~HostCall();

    private:
        LuaScriptState* m_pOwner;
    };

    // The object behind a state this class made; null for any other state.
    static LuaScriptState* FromState(lua_State* L);

    // Work a host function does for a chunk counts against the chunk's limits: each call raises
    // the Lua error once its limit is passed (and does nothing on a foreign state).
    static void ChargeInstructions(lua_State* L, long count);
    // Host memory kept for the chunk until the next Reset, or until ReleaseMemory gives it back.
    static void ChargeMemory(lua_State* L, std::size_t bytes);
    // Charged host memory the host has freed again.
    static void ReleaseMemory(lua_State* L, std::size_t bytes);
    // Bytes a chunk writes to the process log.
    static void ChargeLogOutput(lua_State* L, std::size_t bytes);

    // Sets the global now and again after every Reset.
    void RegisterFunction(LuaCFunction function, const std::string& name);
    // Names the table whose field reads call indexFunction (as a global "__variable_index");
    // made now and after every Reset.
    void SetVariableTable(const std::string& name, LuaCFunction indexFunction);
    // Gives the state a global require(name) that runs the storage's file name.lua, else name, as
    // text, each file once until the next Reset; a missing module is a Lua error. Kept across
    // Reset. Nothing else reaches files.
    void SetModuleStorage(Storage::IStorage* storage);
    // A fresh state with the same restrictions, functions and variable table.
    void Reset();

    // Loads the text (never bytecode) and calls it as one host call; false with the Lua message
    // on failure.
    bool Run(const std::string& code, const std::string& chunkName, std::string* error);

    lua_State* GetState() const { return m_pState; }

private:
    static void* Allocate(void* owner, void* block, std::size_t oldSize, std::size_t newSize);
    static void CountHook(lua_State* L, lua_Debug* debug);
    static int ChargeProtectedCall(lua_State* L);
    static int Require(lua_State* L);
    void Open();
    void Close();
    void CreateVariableTable();
    void SpendInstructions(lua_State* L, long count);

    lua_State* m_pState = nullptr;
    std::size_t m_Allocated = 0;
    std::size_t m_HostAllocated = 0;
    long m_Instructions = 0;
    bool m_BudgetSpent = false;
    int m_HostCallDepth = 0;
    std::size_t m_LogOutput = 0;
    std::vector<std::pair<LuaCFunction, std::string>> m_Functions;
    Storage::IStorage* m_pModuleStorage = nullptr;
    std::set<std::string> m_LoadedModules;
    std::string m_VariableTableName;
    LuaCFunction m_VariableIndex = nullptr;
};
