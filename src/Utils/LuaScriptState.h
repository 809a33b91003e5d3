// The Lua state in which content runs: the Lua blocks of effect files and scene scripts. Content
// is not trusted, so the state is restricted: the base library without dofile, loadfile and
// newproxy (finalizers would run with hooks off), with load and loadstring taking text only;
// coroutine, table, math and string; os with time, clock and date only. No io, package, debug,
// ffi or jit. The JIT is off so that a count hook can end a runaway chunk.
// A budget bounds what one call from the host may cost: work counted in instruction units (the
// count hook counts instructions, the library functions whose work grows with their input charge
// that size before they run, allocations charge their bytes), a processor-time deadline that the
// hook and every charge check, and the log output. Calls from C back into Lua (coroutine resumes,
// sort, format and gsub callbacks, metamethods the host triggers) and pcall or xpcall are limited
// in depth. An allocation cap and a cap on string.rep results bound memory; string.find, match,
// gmatch and gsub run a matcher that counts its steps. Every run leaves the numeric locale "C".
// Does not: lock (main thread only), or run chunks from files.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

// Limits of one state; a chunk that reaches one fails like any Lua error. The work and time
// budgets and the log allowance hold for one host call (or a span of them, see HostCall), memory
// for the state's life.
inline constexpr std::size_t kLuaMemoryLimit = 64u << 20;
inline constexpr std::size_t kLuaStringRepLimit = 16u << 20;
// In instruction units: one Lua instruction, or about as much work (a few nanoseconds).
inline constexpr long kLuaInstructionLimit = 50'000'000;
// Processor time of the thread; a backstop for work the units misjudge. A sanitizer's build does
// the same work several times slower (its allocator touches fresh pages for every large block), so
// its backstop is as much longer: fair work must not run into it there either.
#ifdef ND_SANITIZED_BUILD
inline constexpr std::chrono::milliseconds kLuaTimeLimit{2400};
#else
inline constexpr std::chrono::milliseconds kLuaTimeLimit{600};
#endif
inline constexpr std::size_t kLuaLogOutputLimit = 256u << 10;
inline constexpr std::size_t kLuaModuleSizeLimit = 1u << 20;
// No storage holds longer names; a longer one is refused before any lookup.
inline constexpr std::size_t kLuaModuleNameLimit = 1024;
// In instruction units: a module lookup asks the storage's mounts, work the instruction count
// does not see.
inline constexpr long kLuaModuleLookupCost = 1'000'000;
// Calls from C back into Lua nest on the C stack; a pcall or xpcall this many calls deep is
// refused too, since error handling walks every level.
inline constexpr int kLuaNestingLimit = 200;

// What a module lookup finds under one name in a storage.
struct LuaModuleFile {
    bool bFound = false;
    // Larger than kLuaModuleSizeLimit: not read, so that it fails to load.
    bool bTooLarge = false;
    std::string text;
};
LuaModuleFile ReadLuaModule(Storage::IStorage& storage, const std::string& name);
// Raises a Lua error for a module name longer than kLuaModuleNameLimit.
void CheckLuaModuleName(lua_State* L, std::size_t length);

class LuaScriptState {
public:
    LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;
    ~LuaScriptState();

    // A call from the host into a state (a chunk, a script function, a coroutine resume), or a
    // span of them that shares one budget (the blocks and rounds of one meta expansion, the unit
    // steps and tuning functions of one frame): the outermost one starts the budget afresh and
    // every one nested in it shares it. Once the budget is spent, every later check raises again
    // until the outermost ends, so no pcall, xpcall or coroutine.resume inside can absorb it;
    // IsBudgetSpent tells the host to make no further call in the span. A span may Reset the
    // state: the budget and the host memory charged in it carry over. Does nothing on a state
    // this class did not make.
    class HostCall {
    public:
        explicit HostCall(lua_State* L);
        explicit HostCall(LuaScriptState* state);
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;
        ~HostCall();

    private:
        LuaScriptState* m_pOwner;
    };

    // Host code that calls back into Lua while a chunk runs (a callback, a metamethod it
    // triggers, a coroutine it resumes) holds one around the call: past kLuaNestingLimit of them
    // the constructor raises the Lua error. Does nothing on a foreign state.
    class NestedCall {
    public:
        explicit NestedCall(lua_State* L);
        NestedCall(const NestedCall&) = delete;
        NestedCall& operator=(const NestedCall&) = delete;
        ~NestedCall();

    private:
        LuaScriptState* m_pOwner;
    };

    // The object behind a state this class made; null for any other state.
    static LuaScriptState* FromState(lua_State* L);

    // Work a host function does for a chunk counts against the chunk's limits: each call raises
    // the Lua error once its limit is passed (and does nothing on a foreign state).
    static void ChargeInstructions(lua_State* L, long count);
    // Bytes a host function copies or scans for the chunk.
    static void ChargeBytes(lua_State* L, std::size_t bytes);
    // Source text a host function compiles for the chunk.
    static void ChargeCompile(lua_State* L, std::size_t bytes);
    // Host memory kept for the chunk until the next Reset outside a host call, or until
    // ReleaseMemory gives it back.
    static void ChargeMemory(lua_State* L, std::size_t bytes);
    // Charged host memory the host has freed again.
    static void ReleaseMemory(lua_State* L, std::size_t bytes);
    // Bytes a chunk writes to the process log.
    static void ChargeLogOutput(lua_State* L, std::size_t bytes);
    // Whether the budget of the open host call is spent (false on a foreign state).
    static bool IsBudgetSpent(lua_State* L);
    bool IsBudgetSpent() const { return m_BudgetSpent; }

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
    static int CollectGarbage(lua_State* L);
    static int Require(lua_State* L);
    void Open();
    void Close();
    void CreateVariableTable();
    void StartBudget();
    void EndBudget();
    // Adds work to the budget; false once it is spent (raises nothing, for the host's own use).
    bool SpendHostWork(long count);
    void SpendInstructions(lua_State* L, long count);
    bool PastDeadline();
    // The hook's interval for the budget's state and the state's memory.
    void SetHook();

    lua_State* m_pState = nullptr;
    std::size_t m_Allocated = 0;
    std::size_t m_HostAllocated = 0;
    std::size_t m_HostAllocatedInCall = 0;
    long m_Instructions = 0;
    bool m_BudgetSpent = false;
    int m_HostCallDepth = 0;
    int m_NestedCalls = 0;
    int m_HookInterval = 0;  // 0 while no hook is set
    bool m_CollectorTuned = false;
    std::int64_t m_DeadlineNs = 0;
    std::chrono::steady_clock::time_point m_NextClockRead;
    std::size_t m_LogOutput = 0;
    std::vector<std::pair<LuaCFunction, std::string>> m_Functions;
    Storage::IStorage* m_pModuleStorage = nullptr;
    std::set<std::string> m_LoadedModules;
    std::string m_VariableTableName;
    LuaCFunction m_VariableIndex = nullptr;
};
