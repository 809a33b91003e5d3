#include "Utils/LuaScriptState.h"

#include "Utils/LuaStringMatch.h"
#include "Utils/Storage.h"

#include <lua.hpp>
#include <luajit.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

namespace {

// Instructions between two looks at the run's budget.
constexpr int kHookInterval = 1000;

// load and loadstring: a text chunk only, never bytecode, never a reader function.
int LoadText(lua_State* L)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    if (luaL_loadbufferx(L, text, length, name, "t") == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// string.rep with the original as upvalue, refusing results above the cap.
int CappedStringRep(lua_State* L)
{
    std::size_t length = 0;
    std::size_t separatorLength = 0;
    luaL_checklstring(L, 1, &length);
    const double count = luaL_checknumber(L, 2);
    luaL_optlstring(L, 3, "", &separatorLength);
    const double total = count <= 0 ? 0.0
                                    : static_cast<double>(length) * count +
                                          static_cast<double>(separatorLength) * (count - 1);
    if (total > static_cast<double>(kLuaStringRepLimit))
        return luaL_error(L, "string.rep result larger than %d bytes",
                          static_cast<int>(kLuaStringRepLimit));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Catching an error unwinds the stack, far dearer than the instruction that raised it: a loop of
// caught errors would stall the host long before its instruction count ran out. So each
// protected call costs this much; the wrappers tail-call, adding no C stack.
constexpr long kProtectedCallCost = 500;
constexpr char kChargeProtectedCalls[] = R"(
local charge = ...
local function charged(f) return function(...) charge() return f(...) end end
pcall, xpcall, coroutine.resume = charged(pcall), charged(xpcall), charged(coroutine.resume)
)";

// A module lookup asks the storage's mounts, work the instruction count does not see.
constexpr long kModuleLookupCost = 1'000'000;

}  // namespace

LuaScriptState::HostCall::HostCall(lua_State* L) : m_pOwner(FromState(L))
{
    if (!m_pOwner || m_pOwner->m_HostCallDepth++ > 0)
        return;
    m_pOwner->m_Instructions = 0;
    m_pOwner->m_BudgetSpent = false;
    m_pOwner->m_LogOutput = 0;
}

LuaScriptState::HostCall::~HostCall()
{
    if (!m_pOwner || --m_pOwner->m_HostCallDepth > 0)
        return;
    if (m_pOwner->m_BudgetSpent)
        lua_sethook(m_pOwner->m_pState, &CountHook, LUA_MASKCOUNT, kHookInterval);
    m_pOwner->m_Instructions = 0;
    m_pOwner->m_BudgetSpent = false;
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

void LuaScriptState::ChargeMemory(lua_State* L, std::size_t bytes)
{
    LuaScriptState* owner = FromState(L);
    if (!owner)
        return;
    if (owner->m_Allocated + owner->m_HostAllocated + bytes > kLuaMemoryLimit)
        luaL_error(L, "not enough memory");
    owner->m_HostAllocated += bytes;
}

void LuaScriptState::ReleaseMemory(lua_State* L, std::size_t bytes)
{
    if (LuaScriptState* owner = FromState(L))
        owner->m_HostAllocated -= std::min(bytes, owner->m_HostAllocated);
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

void LuaScriptState::SpendInstructions(lua_State* L, long count)
{
    m_Instructions += count;
    if (m_Instructions <= kLuaInstructionLimit)
        return;
    // From now on the hook fires at every instruction, so the error reaches the host call even
    // through a pcall that caught it once.
    if (!m_BudgetSpent) {
        m_BudgetSpent = true;
        lua_sethook(L, &CountHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "the chunk ran too long and was stopped");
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
    if (grown)
        state->m_Allocated = state->m_Allocated - previous + newSize;
    return grown;
}

int LuaScriptState::ChargeProtectedCall(lua_State* L)
{
    ChargeInstructions(L, kProtectedCallCost);
    return 0;
}

void LuaScriptState::CountHook(lua_State* L, lua_Debug*)
{
    FromState(L)->SpendInstructions(L, kHookInterval);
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
    m_HostAllocated = 0;
    m_pState = lua_newstate(&Allocate, this);
    lua_State* L = m_pState;
    // Compiled code skips hooks, and the hook is what ends a runaway chunk.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(L, &CountHook, LUA_MASKCOUNT, kHookInterval);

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

    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, CappedStringRep, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    InstallCountedStringMatch(L);
    luaL_loadbuffer(L, kChargeProtectedCalls, sizeof(kChargeProtectedCalls) - 1, "=host");
    lua_pushcfunction(L, &ChargeProtectedCall);
    lua_call(L, 1, 0);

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
}

void LuaScriptState::Close()
{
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

int LuaScriptState::Require(lua_State* L)
{
    LuaScriptState* owner = FromState(L);
    const std::string name = luaL_checkstring(L, 1);
    for (const char* extension : {".lua", ""}) {
        const std::string candidate = name + extension;
        if (owner->m_LoadedModules.contains(candidate))
            return 0;
        owner->SpendInstructions(L, kModuleLookupCost);
        Storage::IStorageFile* file = owner->m_pModuleStorage->OpenFile(candidate.c_str());
        if (!file)
            continue;
        const std::uint32_t size = file->GetSize();
        std::string text(size <= kLuaModuleSizeLimit ? size : 0, '\0');
        file->Seek(0);
        file->Read(text.data(), static_cast<std::uint32_t>(text.size()));
        owner->m_pModuleStorage->CloseFile(file);
        if (size > kLuaModuleSizeLimit)
            return luaL_error(L, "module '%s' is larger than %d bytes", candidate.c_str(),
                              static_cast<int>(kLuaModuleSizeLimit));
        ChargeMemory(L, candidate.size());
        owner->m_LoadedModules.insert(candidate);
        const std::string chunkName = "=" + candidate;
        if (luaL_loadbufferx(L, text.data(), text.size(), chunkName.c_str(), "t") != 0)
            return lua_error(L);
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
    if (status != 0)
        lua_gc(L, LUA_GCCOLLECT, 0);
    std::setlocale(LC_NUMERIC, "C");
    return status == 0;
}
