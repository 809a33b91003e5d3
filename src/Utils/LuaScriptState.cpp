#include "Utils/LuaScriptState.h"

#include "Utils/LuaLibraryCosts.h"
#include "Utils/LuaStringMatch.h"
#include "Utils/Storage.h"

#include <lua.hpp>
#include <luajit.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Instructions between two calls of the count hook while the state holds little memory.
constexpr int kHookInterval = 1000;
// A single instruction may cost in proportion to the strings it touches (comparing two long
// strings, concatenating into one that exists already), which the state's memory bounds: past
// this much memory the hook comes proportionally more often, so that the time between two of its
// looks at the budget stays bounded.
constexpr std::size_t kHookMemory = 1u << 20;
constexpr int kMinHookInterval = 8;
// After an allocation this large the hook comes at the next instruction, to adapt its interval.
constexpr std::size_t kLargeAllocation = 64u << 10;
// The processor clock is a system call: it is read at most once per this much wall time, which
// never runs slower than the thread's processor time.
constexpr std::chrono::microseconds kClockReadInterval{1000};
// Copying, scanning or filling this many bytes costs about one instruction.
constexpr std::size_t kBytesPerInstruction = 16;
// Compiling costs about this much per byte of source text.
constexpr long kCompileCostPerByte = 10;
// A full collection costs about one instruction per this many bytes of the state's memory.
constexpr std::size_t kCollectedBytesPerInstruction = 4;

std::int64_t ThreadProcessorTimeNs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// load and loadstring: a text chunk only, never bytecode, never a reader function.
int LoadText(lua_State* L)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    LuaScriptState::ChargeCompile(L, length);
    if (luaL_loadbufferx(L, text, length, name, "t") == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

}  // namespace

LuaScriptState::HostCall::HostCall(lua_State* L) : HostCall(FromState(L)) {}

LuaScriptState::HostCall::HostCall(LuaScriptState* state) : m_pOwner(state)
{
    if (m_pOwner && m_pOwner->m_HostCallDepth++ == 0)
        m_pOwner->StartBudget();
}

LuaScriptState::HostCall::~HostCall()
{
    if (m_pOwner && --m_pOwner->m_HostCallDepth == 0)
        m_pOwner->EndBudget();
}

LuaScriptState::NestedCall::NestedCall(lua_State* L) : m_pOwner(FromState(L))
{
    if (!m_pOwner)
        return;
    if (m_pOwner->m_NestedCalls >= kLuaNestingLimit)
        luaL_error(L, "calls nested too deeply");
    ++m_pOwner->m_NestedCalls;
}

LuaScriptState::NestedCall::~NestedCall()
{
    if (m_pOwner)
        --m_pOwner->m_NestedCalls;
}

LuaScriptState* LuaScriptState::FromState(lua_State* L)
{
    void* owner = nullptr;
    if (!L || lua_getallocf(L, &owner) != &Allocate)
        return nullptr;
    return static_cast<LuaScriptState*>(owner);
}

void LuaScriptState::ChargeInstructions(lua_State* L, long count)
{
    if (LuaScriptState* owner = FromState(L))
        owner->SpendInstructions(L, count);
}

void LuaScriptState::ChargeBytes(lua_State* L, std::size_t bytes)
{
    ChargeInstructions(L, static_cast<long>(bytes / kBytesPerInstruction));
}

void LuaScriptState::ChargeCompile(lua_State* L, std::size_t bytes)
{
    ChargeInstructions(L, static_cast<long>(bytes) * kCompileCostPerByte);
}

void LuaScriptState::ChargeMemory(lua_State* L, std::size_t bytes)
{
    LuaScriptState* owner = FromState(L);
    if (!owner)
        return;
    if (owner->m_Allocated + owner->m_HostAllocated + bytes > kLuaMemoryLimit)
        luaL_error(L, "not enough memory");
    owner->m_HostAllocated += bytes;
    owner->m_HostAllocatedInCall += bytes;
}

void LuaScriptState::ReleaseMemory(lua_State* L, std::size_t bytes)
{
    if (LuaScriptState* owner = FromState(L)) {
        owner->m_HostAllocated -= std::min(bytes, owner->m_HostAllocated);
        owner->m_HostAllocatedInCall -= std::min(bytes, owner->m_HostAllocatedInCall);
    }
}

void LuaScriptState::ChargeLogOutput(lua_State* L, std::size_t bytes)
{
    LuaScriptState* owner = FromState(L);
    if (!owner)
        return;
    if (owner->m_LogOutput + bytes > kLuaLogOutputLimit)
        luaL_error(L, "wrote more than %d bytes to the log", static_cast<int>(kLuaLogOutputLimit));
    owner->m_LogOutput += bytes;
}

bool LuaScriptState::IsBudgetSpent(lua_State* L)
{
    const LuaScriptState* owner = FromState(L);
    return owner && owner->m_BudgetSpent;
}

void LuaScriptState::StartBudget()
{
    m_Instructions = 0;
    m_BudgetSpent = false;
    m_LogOutput = 0;
    m_HostAllocatedInCall = 0;
    m_DeadlineNs = ThreadProcessorTimeNs() +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(kLuaTimeLimit).count();
    m_NextClockRead = std::chrono::steady_clock::now() + kClockReadInterval;
}

void LuaScriptState::EndBudget()
{
    m_Instructions = 0;
    m_BudgetSpent = false;
    SetHook();
    // What a chunk did to the collector lasts for its host call only: a stopped one would leave
    // the state to fill up for good.
    if (m_CollectorTuned) {
        lua_gc(m_pState, LUA_GCRESTART, 0);
        lua_gc(m_pState, LUA_GCSETPAUSE, LUAI_GCPAUSE);
        lua_gc(m_pState, LUA_GCSETSTEPMUL, LUAI_GCMUL);
        m_CollectorTuned = false;
    }
}

bool LuaScriptState::SpendHostWork(long count)
{
    m_Instructions += count;
    if (!m_BudgetSpent && (m_Instructions > kLuaInstructionLimit || PastDeadline())) {
        m_BudgetSpent = true;
        // From now on the hook fires at every instruction, so the error reaches the host call
        // even through a pcall that caught it once.
        SetHook();
    }
    return !m_BudgetSpent;
}

void LuaScriptState::SpendInstructions(lua_State* L, long count)
{
    if (!SpendHostWork(count))
        luaL_error(L, "the chunk ran too long and was stopped");
}

bool LuaScriptState::PastDeadline()
{
    // Outside a host call there is no deadline, only the instruction count.
    if (m_HostCallDepth == 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_NextClockRead)
        return false;
    m_NextClockRead = now + kClockReadInterval;
    return ThreadProcessorTimeNs() > m_DeadlineNs;
}

void LuaScriptState::SetHook()
{
    int interval = kHookInterval;
    if (m_BudgetSpent)
        interval = 1;
    else if (m_Allocated > kHookMemory)
        interval =
            std::max(kMinHookInterval, static_cast<int>(kHookInterval * kHookMemory / m_Allocated));
    if (interval == m_HookInterval)
        return;
    m_HookInterval = interval;
    lua_sethook(m_pState, &CountHook, LUA_MASKCOUNT, interval);
}

void* LuaScriptState::Allocate(void* owner, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* state = static_cast<LuaScriptState*>(owner);
    if (newSize == 0) {
        std::free(block);
        state->m_Allocated -= block ? oldSize : 0;
        return nullptr;
    }
    const std::size_t previous = block ? oldSize : 0;
    if (newSize > previous &&
        state->m_Allocated + state->m_HostAllocated - previous + newSize > kLuaMemoryLimit)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    state->m_Allocated = state->m_Allocated - previous + newSize;
    if (newSize > previous) {
        // Filling the new bytes is work; the next hook judges it (no error may be raised here).
        state->m_Instructions += static_cast<long>((newSize - previous) / kBytesPerInstruction);
        // Setting the hook only changes its counter, which is safe inside any allocation.
        if (newSize - previous >= kLargeAllocation && state->m_HookInterval != 0) {
            state->m_HookInterval = 1;
            lua_sethook(state->m_pState, &CountHook, LUA_MASKCOUNT, 1);
        }
    }
    return grown;
}

void LuaScriptState::CountHook(lua_State* L, lua_Debug*)
{
    LuaScriptState* owner = FromState(L);
    const long counted = owner->m_HookInterval;
    owner->SetHook();
    owner->SpendInstructions(L, counted);
}

int LuaScriptState::CollectGarbage(lua_State* L)
{
    LuaScriptState* owner = FromState(L);
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0)
        ChargeInstructions(L,
                           static_cast<long>(owner->m_Allocated / kCollectedBytesPerInstruction));
    else if (std::strcmp(option, "count") != 0)
        owner->m_CollectorTuned = true;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

LuaScriptState::LuaScriptState()
{
    Open();
}

LuaScriptState::~LuaScriptState()
{
    Close();
}

void LuaScriptState::Open()
{
    m_Allocated = 0;
    // Within a host call the host keeps what it stored in it (the names a meta expansion asked
    // for over its rounds); what it stored before goes with the old state.
    m_HostAllocated = m_HostCallDepth > 0 ? m_HostAllocatedInCall : 0;
    m_HookInterval = 0;
    m_CollectorTuned = false;
    m_pState = lua_newstate(&Allocate, this);
    lua_State* L = m_pState;
    // Compiled code skips hooks, and the hook is what ends a runaway chunk.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);

    const std::pair<lua_CFunction, const char*> libraries[] = {
        {luaopen_base, ""},
        {luaopen_table, LUA_TABLIBNAME},
        {luaopen_math, LUA_MATHLIBNAME},
        {luaopen_string, LUA_STRLIBNAME},
        {luaopen_os, LUA_OSLIBNAME},
    };
    for (const auto& [open, name] : libraries) {
        lua_pushcfunction(L, open);
        lua_pushstring(L, name);
        lua_call(L, 1, 0);
    }

    for (const char* removed : {"dofile", "loadfile", "newproxy"}) {
        lua_pushnil(L);
        lua_setglobal(L, removed);
    }
    for (const char* loader : {"load", "loadstring"}) {
        lua_pushcfunction(L, LoadText);
        lua_setglobal(L, loader);
    }

    // os keeps only its clock and calendar functions.
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* kept : {"time", "clock", "date"}) {
        lua_getfield(L, -2, kept);
        lua_setfield(L, -2, kept);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);

    lua_getglobal(L, "collectgarbage");
    lua_pushcclosure(L, &CollectGarbage, 1);
    lua_setglobal(L, "collectgarbage");
    InstallCountedStringMatch(L);
    InstallChargedLibrary(L);

    m_LoadedModules.clear();
    if (m_pModuleStorage) {
        lua_pushcfunction(L, &Require);
        lua_setglobal(L, "require");
    }
    CreateVariableTable();
    for (const auto& [function, name] : m_Functions) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name.c_str());
    }
    // Last: the hook may raise, and nothing above runs protected.
    SetHook();
}

void LuaScriptState::Close()
{
    m_HookInterval = 0;
    if (m_pState)
        lua_close(m_pState);
    m_pState = nullptr;
}

void LuaScriptState::Reset()
{
    Close();
    Open();
}

void LuaScriptState::RegisterFunction(LuaCFunction function, const std::string& name)
{
    m_Functions.emplace_back(function, name);
    lua_pushcfunction(m_pState, function);
    lua_setglobal(m_pState, name.c_str());
}

void LuaScriptState::SetModuleStorage(Storage::IStorage* storage)
{
    m_pModuleStorage = storage;
    lua_pushcfunction(m_pState, &Require);
    lua_setglobal(m_pState, "require");
}

LuaModuleFile ReadLuaModule(Storage::IStorage& storage, const std::string& name)
{
    Storage::IStorageFile* file = storage.OpenFile(name.c_str());
    if (!file)
        return {};
    LuaModuleFile module;
    module.bFound = true;
    module.bTooLarge = file->GetSize() > kLuaModuleSizeLimit;
    if (!module.bTooLarge) {
        module.text.resize(file->GetSize());
        file->Seek(0);
        file->Read(module.text.data(), static_cast<std::uint32_t>(module.text.size()));
    }
    storage.CloseFile(file);
    return module;
}

void CheckLuaModuleName(lua_State* L, std::size_t length)
{
    if (length > kLuaModuleNameLimit)
        luaL_error(L, "module name longer than %d bytes", static_cast<int>(kLuaModuleNameLimit));
}

int LuaScriptState::Require(lua_State* L)
{
    LuaScriptState* owner = FromState(L);
    std::size_t nameLength = 0;
    const char* nameText = luaL_checklstring(L, 1, &nameLength);
    CheckLuaModuleName(L, nameLength);
    const std::string name(nameText, nameLength);
    for (const char* extension : {".lua", ""}) {
        const std::string candidate = name + extension;
        if (owner->m_LoadedModules.contains(candidate))
            return 0;
        owner->SpendInstructions(L, kLuaModuleLookupCost);
        const LuaModuleFile module = ReadLuaModule(*owner->m_pModuleStorage, candidate);
        if (!module.bFound)
            continue;
        if (module.bTooLarge)
            return luaL_error(L, "module '%s' is larger than %d bytes", candidate.c_str(),
                              static_cast<int>(kLuaModuleSizeLimit));
        ChargeMemory(L, candidate.size());
        owner->m_LoadedModules.insert(candidate);
        ChargeCompile(L, module.text.size());
        const std::string chunkName = "=" + candidate;
        if (luaL_loadbufferx(L, module.text.data(), module.text.size(), chunkName.c_str(), "t") !=
            0)
            return lua_error(L);
        const NestedCall nested(L);
        lua_call(L, 0, 0);
        return 0;
    }
    return luaL_error(L, "module '%s' not found", name.c_str());
}

void LuaScriptState::SetVariableTable(const std::string& name, LuaCFunction indexFunction)
{
    m_VariableTableName = name;
    m_VariableIndex = indexFunction;
    CreateVariableTable();
}

void LuaScriptState::CreateVariableTable()
{
    if (m_VariableTableName.empty() || !m_VariableIndex)
        return;
    lua_State* L = m_pState;
    // An empty table whose every field read goes to the index function.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, m_VariableIndex);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "__variable_index");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, m_VariableTableName.c_str());
}

bool LuaScriptState::Run(const std::string& code, const std::string& chunkName, std::string* error)
{
    lua_State* L = m_pState;
    // Lua formats and reads numbers with the C library, in the numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    const HostCall call(L);
    if (!SpendHostWork(static_cast<long>(code.size()) * kCompileCostPerByte)) {
        if (error)
            *error = "the chunk ran too long and was stopped";
        return false;
    }
    const int base = lua_gettop(L);
    int status = luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t");
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0 && error) {
        const char* message = lua_tostring(L, -1);
        *error = message ? message : "(error object is not a string)";
    }
    lua_settop(L, base);
    // A chunk stopped at the memory cap leaves its garbage behind; the next one needs the room.
    if (status != 0) {
        SpendHostWork(static_cast<long>(m_Allocated / kCollectedBytesPerInstruction));
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    std::setlocale(LC_NUMERIC, "C");
    return status == 0;
}
