// The unit's Lua coroutines and its variables. The coroutines run on the state the caller gives;
// a failing one logs and is resumed again next frame.
#include "Units/Unit.h"

#include "Units/LuaBinding.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"

#include <cstdio>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// Pushes global[field] of a global table or script object, or nil when the global is neither.
void PushGlobalField(lua_State* L, const char* pTable, const char* pField)
{
    lua_getglobal(L, pTable);
    bool bIndexable = lua_istable(L, -1);
    if (lua_isuserdata(L, -1) && luaL_getmetafield(L, -1, "__index")) {
        lua_pop(L, 1);
        bIndexable = true;
    }
    if (bIndexable)
        lua_getfield(L, -1, pField);
    else
        lua_pushnil(L);
    lua_remove(L, -2);
}

// What a stored text keeps beyond its characters: the container's entry and the string itself.
constexpr std::size_t kStoredTextOverhead = 64;

const char* ErrorText(lua_State* L, int index)
{
    const char* pText = lua_tostring(L, index);
    return pText != nullptr ? pText : "(error object is not a string)";
}

}  // namespace

void CUnit::MakeCoroutine(lua_State* L, const std::string& function, const std::string& globalName,
                          const char* pCaller)
{
    if (L == nullptr) {
        LogPrint(&g_Log, "Error in CUnit::%s (unit: %s, coroutine: %s).\n", pCaller, m_Name.c_str(),
                 function.c_str());
        LogPrint(&g_Log, "LUA: no script state\n");
        return;
    }
    const LuaScriptState::HostCall call(L);
    RunHostEntry(L, [&] {
        PushGlobalField(L, "coroutine", "create");
        PushGlobalField(L, m_Name.c_str(), function.c_str());
        if (lua_pcall(L, 1, 1, 0) != 0) {
            LogPrint(&g_Log, "Error in CUnit::%s (unit: %s, coroutine: %s).\n", pCaller,
                     m_Name.c_str(), function.c_str());
            LogPrint(&g_Log, "LUA: %s\n", ErrorText(L, -1));
        }
        // The error value is kept too: resuming it fails and logs every frame, as a dead one
        // does.
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        m_Coroutines.emplace_back(globalName, reference);
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        lua_setglobal(L, globalName.c_str());
    });
}

void CUnit::CreateCoroutine(lua_State* L, const std::string& function)
{
    MakeCoroutine(L, function, m_Name + "_coroutine", "CreateCoroutine");
}

void CUnit::AddCoroutine(lua_State* L, const std::string& function)
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_coroutine%zd", m_Coroutines.size() + 1);
    MakeCoroutine(L, function, m_Name + suffix, "AddCoroutine");
}

void CUnit::UpdateCoroutines(lua_State* L)
{
    if (L == nullptr)
        return;
    // Coroutines a step adds run from the next frame on; the list may grow meanwhile, so each
    // entry is copied before its step.
    const size_t count = m_Coroutines.size();
    for (size_t i = 0; i < count; ++i) {
        // Each resume has a whole budget, or shares the frame's (UnitManager::Update): a runaway
        // one ends there, and once the frame's is spent the rest wait for the next frame.
        if (LuaScriptState::IsBudgetSpent(L))
            return;
        // A copy: the step may add coroutines and move the list.
        const std::pair<std::string, int> coroutine = m_Coroutines[i];
        const LuaScriptState::HostCall call(L);
        RunHostEntry(L, [&] { StepCoroutine(L, coroutine.first, coroutine.second); });
    }
}

void CUnit::StepCoroutine(lua_State* L, const std::string& name, int reference)
{
    const int top = lua_gettop(L);
    // Without a crowd's manager and its cached reference, the state's own resume serves.
    if (m_pUnitManager != nullptr && m_pUnitManager->GetResumeRef() != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_pUnitManager->GetResumeRef());
    else
        PushGlobalField(L, "coroutine", "resume");
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (m_ScriptObjectRef == -1) {
        lua_getglobal(L, m_Name.c_str());
        m_ScriptObjectRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptObjectRef);
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0) {
        LogPrint(&g_Log, "Error while updating units (coroutine %s).\n", name.c_str());
        LogPrint(&g_Log, "LUA: %s\n", ErrorText(L, -1));
    } else if (lua_gettop(L) - top == 2 && lua_isboolean(L, top + 1) &&
               !lua_toboolean(L, top + 1)) {
        LogPrint(&g_Log, "Error while updating units (coroutine %s).\n", name.c_str());
        LogPrint(&g_Log, "LUA: %s\n", ErrorText(L, top + 2));
    }
    lua_settop(L, top);
}

void CUnit::ReleaseScript(lua_State* L)
{
    const LuaScriptState::HostCall call(L);
    RunHostEntry(L, [&] {
        if (m_ScriptObjectRef != -1)
            DetachScriptObject(L);
        for (const auto& [name, reference] : m_Coroutines) {
            lua_pushnil(L);
            lua_setglobal(L, name.c_str());
            luaL_unref(L, LUA_REGISTRYINDEX, reference);
        }
    });
    m_Coroutines.clear();
    m_ScriptObjectRef = -1;
}

void CUnit::DetachScriptObject(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ScriptObjectRef);
    // First of all the object stops pointing here: nothing after this can leave it dangling.
    if (auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, -1));
        box != nullptr && box->object == this) {
        box->object = nullptr;
        DisarmLuaUserdata(L, -1);
        luaL_unref(L, LUA_REGISTRYINDEX, box->fieldsRef);
        box->fieldsRef = LUA_NOREF;
        // The global named after the unit goes only while it still holds this object.
        lua_getglobal(L, m_Name.c_str());
        if (lua_rawequal(L, -1, -2)) {
            lua_pushnil(L);
            lua_setglobal(L, m_Name.c_str());
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, m_ScriptObjectRef);
}

void CUnit::SetVariable(const std::string& name, const std::string& value)
{
    m_Variables[name] = value;
}

void CUnit::StoreVariable(lua_State* L, const std::string& name, const std::string& value)
{
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end()) {
        m_ScriptMemory.Charge(L, kStoredTextOverhead + name.size() + value.size());
        m_Variables.emplace(name, value);
        return;
    }
    if (value.size() > found->second.size())
        m_ScriptMemory.Charge(L, value.size() - found->second.size());
    else
        m_ScriptMemory.Release(found->second.size() - value.size());
    // A fresh copy, so that the old text's memory goes as its charge did.
    found->second = std::string(value);
}

void CUnit::StoreCoroutine(lua_State* L, const std::string& function)
{
    m_ScriptMemory.Charge(L, kStoredTextOverhead + m_Name.size() + function.size());
    AddCoroutine(L, function);
}

void CUnit::StoreDebugString(lua_State* L, const std::string& text)
{
    m_DebugStringMemory.Charge(L, kStoredTextOverhead + text.size());
    AddDebugString(text);
}

bool CUnit::GetVariable(const std::string& name, std::string& value) const
{
    const auto found = m_Variables.find(name);
    if (found == m_Variables.end())
        return false;
    value = found->second;
    return true;
}
