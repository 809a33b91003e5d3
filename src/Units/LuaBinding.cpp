#include "Units/LuaBinding.h"

#include "Utils/LuaScriptState.h"
#include "Utils/RandomHelpers.h"

#include <memory>

void* CheckLuaClassName(lua_State* L, int index, const char* className)
{
    auto* box = static_cast<LuaUserdataBox*>(luaL_checkudata(L, index, className));
    if (!box)
        luaL_typerror(L, index, className);
    return box->object;
}

namespace {

struct HostEntry {
    void (*run)(void*);
    void* work;
};

int RunHostEntryWork(lua_State* L)
{
    const auto* entry = static_cast<const HostEntry*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    entry->run(entry->work);
    return 0;
}

// Without any metatable every field read of a disarmed object would be a Lua error; with this one
// each reads nil.
void PushDisarmedMetatable(lua_State* L)
{
    if (luaL_newmetatable(L, "lua_Disarmed")) {
        lua_newtable(L);
        lua_setfield(L, -2, "__index");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
}

// The top value as an object of the named class, popped; false and untouched for a value that is
// no userdata at all.
bool PopClassObject(lua_State* L, const char* className, void** ppObject)
{
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1))
        return false;
    *ppObject = CheckLuaClassName(L, lua_gettop(L), className);
    lua_pop(L, 1);
    return true;
}

// The registry key of the state's RunHostEntryWork function.
const char kHostEntryKey = 0;

// What a host entry needs, made with the state so that one can start, and disarm objects, when
// the state is at its memory cap: lua_cpcall would make a new function every time.
void PrepareHostEntries(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kHostEntryKey));
    lua_pushcfunction(L, &RunHostEntryWork);
    lua_rawset(L, LUA_REGISTRYINDEX);
    PushDisarmedMetatable(L);
    lua_pop(L, 1);
}

}  // namespace

bool RunHostEntry(lua_State* L, void (*run)(void* work), void* work)
{
    const CLogRepeatLimit repeats(kLuaHostEntryRepeatedLines);
    HostEntry entry{run, work};
    lua_pushlightuserdata(L, const_cast<char*>(&kHostEntryKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    int status = 0;
    if (lua_iscfunction(L, -1)) {
        lua_pushlightuserdata(L, &entry);
        status = lua_pcall(L, 1, 0, 0);
    } else {
        lua_pop(L, 1);
        status = lua_cpcall(L, &RunHostEntryWork, &entry);
    }
    if (status == 0)
        return true;
    // Read without converting: turning a number into text could need memory the state lacks.
    if (lua_type(L, -1) == LUA_TSTRING)
        LogPrint(&g_Log, "LUA: %s\n", lua_tostring(L, -1));
    else if (lua_type(L, -1) == LUA_TNUMBER)
        LogPrint(&g_Log, "LUA: %.14g\n", lua_tonumber(L, -1));
    else
        LogPrint(&g_Log, "LUA: (error object is not a string)\n");
    lua_pop(L, 1);
    return false;
}

bool PopLuaObject(lua_State* L, lua_Object** ppObject)
{
    void* object = nullptr;
    if (!PopClassObject(L, "lua_Object", &object))
        return false;
    *ppObject = static_cast<lua_Object*>(object);
    return true;
}

bool PopUnit(lua_State* L, CUnit** ppUnit)
{
    void* unit = nullptr;
    if (!PopClassObject(L, "Unit", &unit))
        return false;
    *ppUnit = static_cast<CUnit*>(unit);
    return true;
}

bool PopString(lua_State* L, int index, std::string& value)
{
    if (lua_gettop(L) == 0 || !lua_isstring(L, index))
        return false;
    // Up to the first zero byte, as the rest of the engine takes names.
    value = lua_tostring(L, index);
    lua_remove(L, index);
    return true;
}

bool PopNumber(lua_State* L, float& value)
{
    if (lua_gettop(L) == 0 || !lua_isnumber(L, -1))
        return false;
    value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool PopBoolean(lua_State* L, bool& value)
{
    if (lua_gettop(L) == 0 || !lua_isboolean(L, -1))
        return false;
    value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool GetGlobalString(const char* name, lua_State* L, std::string& value)
{
    lua_getglobal(L, name);
    return PopString(L, -1, value);
}

bool GetGlobalNumber(const char* name, lua_State* L, double& value)
{
    lua_getglobal(L, name);
    if (!lua_isnumber(L, -1))
        return false;
    value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

bool GetGlobalBoolean(const char* name, lua_State* L, bool& value)
{
    lua_getglobal(L, name);
    return PopBoolean(L, value);
}

void CheckLuaStack(lua_State* L, const char* functionName, int expectedTop)
{
    const int top = lua_gettop(L);
    if (top == expectedTop)
        return;
    LogPrint(&g_Log, "Error: Stack size error at function \"%s\".\n", functionName);
    LogPrint(&g_Log, "       Correct stack size: %d, current size: %d.\n", expectedTop, top);
}

void PushLuaVector(lua_State* L, const D3DXVECTOR3& vector)
{
    lua_createtable(L, 3, 0);
    const float components[] = {vector.x, vector.y, vector.z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, components[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_getglobal(L, "Vector");
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

bool IsLuaObjectOf(lua_State* L, int index, const char* className)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return false;
    luaL_getmetatable(L, className);
    const bool bSame = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return bSame;
}

void* AdoptLuaObject(lua_State* L, int index)
{
    auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, index));
    if (box == nullptr)
        return nullptr;
    box->owned = false;
    return box->object;
}

void DisarmLuaUserdata(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return;
    index = index < 0 ? lua_gettop(L) + 1 + index : index;
    PushDisarmedMetatable(L);
    lua_setmetatable(L, index);
}

void DisarmLuaGlobal(lua_State* L, const char* globalName)
{
    lua_getglobal(L, globalName);
    DisarmLuaUserdata(L, -1);
    lua_pop(L, 1);
}

lua_State* InitLuaState(Storage::IStorage* pModuleStorage)
{
    auto owner = std::make_unique<LuaScriptState>();
    lua_State* L = owner->GetState();
    if (!L)
        return nullptr;
    if (pModuleStorage)
        owner->SetModuleStorage(pModuleStorage);
    PrepareHostEntries(L);
    const int top = lua_gettop(L);
    {
        const LuaScriptState::HostCall call(L);
        lua_getglobal(L, "math");
        lua_getfield(L, -1, "randomseed");
        lua_remove(L, -2);
        // Anywhere from the negative smallest normal float to the largest float.
        lua_pushnumber(L, static_cast<double>(RandFloat(-1.1754944e-38f, 3.4028235e+38f)));
        if (lua_pcall(L, 1, 0, 0) != 0) {
            LogPrint(&g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
        }
    }
    CheckLuaStack(L, "InitLuaState", top);
    // CloseLuaState takes the owner back from the state.
    owner.release();
    return L;
}

lua_State* LuaMainState(lua_State* L)
{
    const LuaScriptState* owner = LuaScriptState::FromState(L);
    return owner != nullptr ? owner->GetState() : L;
}

void CloseLuaState(lua_State* L)
{
    const std::unique_ptr<LuaScriptState> owner(LuaScriptState::FromState(L));
}
