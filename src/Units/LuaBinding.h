// The layer under every script class: a native wrapper class with a table of methods becomes a
// Lua class whose objects are userdata (`LuaClass`), plus the argument helpers every script
// method uses, the stack-balance check and the vector tables handed to scripts.
// Conventions: a method reads its arguments from the top down, last first, popping each; a wrong
// argument is a log line and a neutral result, never a Lua error. The only Lua errors come from
// a self or an argument of the wrong script class.
// Does not: lock (a state and its objects belong to one thread).
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace Storage {
class IStorage;
}
class CUnit;
class lua_Object;

// One row of a class's method table; the table ends with a row of nulls.
template <typename T>
struct LuaMethodEntry {
    const char* name;
    int (T::*function)(lua_State*);
};

// The userdata that stands for every script object.
struct LuaUserdataBox {
    void* object;   // the wrapper, owned by the userdata while `owned` is set
    int fieldsRef;  // registry reference of the object's own fields table
    bool owned;     // false for objects that native code owns (units, a manager it made)
};

// How often one log line format is written within one host entry; the rest are counted.
inline constexpr unsigned kLuaHostEntryRepeatedLines = 10;

// Runs work the host does in the state from outside any script call (a frame, a tuning update,
// a destructor) as a protected call, so that a Lua error it meets (a script's metamethod, the
// memory cap) ends the work there as one log line, "LUA: <message>", and false; the host goes
// on. The work starts on a stack frame of its own: it sees none of the caller's values and
// leaves none. Meanwhile each log line format is written at most kLuaHostEntryRepeatedLines
// times (Utils/Log.h). Entries nest.
template <typename Work>
bool RunHostEntry(lua_State* L, Work&& work);
bool RunHostEntry(lua_State* L, void (*run)(void* work), void* work);

// The state's own thread for any of its threads (for a state InitLuaState made; L itself for
// another). What outlives a script call keeps this one: a coroutine's thread may be freed first.
lua_State* LuaMainState(lua_State* L);

// A new restricted script state (Utils/LuaScriptState.h) with a seeded random generator, or null;
// with a module storage its scripts can require modules from it.
lua_State* InitLuaState(Storage::IStorage* pModuleStorage = nullptr);
// Closes a state made by InitLuaState; its objects are finalised.
void CloseLuaState(lua_State* L);

// The wrapped pointer of the value at index when it is a userdata of the named class; raises the
// Lua error otherwise. Null for an object whose wrapper is gone.
void* CheckLuaClassName(lua_State* L, int index, const char* className);

bool PopLuaObject(lua_State* L, lua_Object** ppObject);
bool PopUnit(lua_State* L, CUnit** ppUnit);
bool PopString(lua_State* L, int index, std::string& value);
bool PopNumber(lua_State* L, float& value);
bool PopBoolean(lua_State* L, bool& value);
// The global when it passes the pop helper's test (then popped); else false and it stays pushed.
bool GetGlobalString(const char* name, lua_State* L, std::string& value);
bool GetGlobalNumber(const char* name, lua_State* L, double& value);
bool GetGlobalBoolean(const char* name, lua_State* L, bool& value);

// Logs the two stack-size lines when the stack height is not the expected one.
void CheckLuaStack(lua_State* L, const char* functionName, int expectedTop);
// Pushes {x, y, z} with the script's global "Vector" as metatable when it is a table.
void PushLuaVector(lua_State* L, const D3DXVECTOR3& vector);
// Whether the value at index is a userdata of the named class (no Lua error).
bool IsLuaObjectOf(lua_State* L, int index, const char* className);
// Native code takes over the object of the userdata at index (a script-made one): the userdata
// no longer deletes it. Returns the object.
void* AdoptLuaObject(lua_State* L, int index);
// Takes the class metatable from the userdata at index (its wrapper was deleted by native code):
// it is no longer finalised, and every field of it reads nil.
void DisarmLuaUserdata(lua_State* L, int index);
// The same for the userdata in the global.
void DisarmLuaGlobal(lua_State* L, const char* globalName);

template <typename Work>
bool RunHostEntry(lua_State* L, Work&& work)
{
    using Callable = std::remove_reference_t<Work>;
    return RunHostEntry(
        L, [](void* callable) { (*static_cast<Callable*>(callable))(); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

// The script class of wrapper T, which supplies `className` and a `methods` table.
template <typename T>
class LuaClass {
public:
    static void Register(lua_State* L);
    // Pushes a script object for an object native code owns; the userdata never deletes it.
    static void PushUnowned(lua_State* L, T* object);
    static T* Check(lua_State* L, int index)
    {
        return static_cast<T*>(CheckLuaClassName(L, index, T::className));
    }

private:
    static LuaUserdataBox* CheckBox(lua_State* L)
    {
        return static_cast<LuaUserdataBox*>(luaL_checkudata(L, 1, T::className));
    }
    static int New(lua_State* L);
    static LuaUserdataBox* NewBox(lua_State* L);
    static int Thunk(lua_State* L);
    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int ToString(lua_State* L);
    static int Collect(lua_State* L);
};

template <typename T>
void LuaClass<T>::Register(lua_State* L)
{
    lua_newtable(L);
    const int methods = lua_gettop(L);
    luaL_newmetatable(L, T::className);
    const int metatable = lua_gettop(L);
    lua_pushvalue(L, methods);
    lua_setglobal(L, T::className);

    // A script's getmetatable of an object answers the methods table.
    lua_pushvalue(L, methods);
    lua_setfield(L, metatable, "__metatable");
    const std::pair<const char*, lua_CFunction> events[] = {
        {"__index", Index},
        {"__newindex", NewIndex},
        {"__tostring", ToString},
        {"__gc", Collect},
    };
    for (const auto& [event, function] : events) {
        lua_pushcfunction(L, function);
        lua_setfield(L, metatable, event);
    }

    // Calling the class table, or its "new", constructs.
    lua_newtable(L);
    lua_pushcfunction(L, New);
    lua_pushvalue(L, -1);
    lua_setfield(L, methods, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, methods);

    for (const LuaMethodEntry<T>* entry = T::methods; entry->name; ++entry) {
        lua_pushlightuserdata(L, const_cast<LuaMethodEntry<T>*>(entry));
        lua_pushcclosure(L, Thunk, 1);
        lua_setfield(L, methods, entry->name);
    }
    lua_pop(L, 2);
}

template <typename T>
LuaUserdataBox* LuaClass<T>::NewBox(lua_State* L)
{
    auto* box = static_cast<LuaUserdataBox*>(lua_newuserdata(L, sizeof(LuaUserdataBox)));
    box->object = nullptr;
    box->fieldsRef = LUA_NOREF;
    box->owned = false;
    luaL_getmetatable(L, T::className);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    box->fieldsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return box;
}

template <typename T>
int LuaClass<T>::New(lua_State* L)
{
    // The class table a call or a colon call passes; "new" with a dot may pass nothing.
    if (lua_gettop(L) > 0)
        lua_remove(L, 1);
    // The box exists before the wrapper, so that a failing allocation leaks nothing.
    LuaUserdataBox* box = NewBox(L);
    if constexpr (std::is_constructible_v<T, lua_State*>)
        box->object = std::make_unique<T>(L).release();
    else
        box->object = std::make_unique<T>().release();
    box->owned = true;
    return 1;
}

template <typename T>
void LuaClass<T>::PushUnowned(lua_State* L, T* object)
{
    NewBox(L)->object = object;
}

template <typename T>
int LuaClass<T>::Thunk(lua_State* L)
{
    const LuaScriptState::NestedCall nested(L);
    T* object = Check(L, 1);
    if (!object)
        return luaL_error(L, "%s: the object is gone", T::className);
    lua_remove(L, 1);
    const auto* entry =
        static_cast<const LuaMethodEntry<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
    // A wrapper a script constructed itself wraps nothing: one line and no result.
    if constexpr (requires(const T& wrapper) { wrapper.IsBound(); }) {
        if (!object->IsBound()) {
            LogPrint(&g_Log, "%s:%s: the object is bound to nothing in a scene\n", T::className,
                     entry->name);
            lua_settop(L, 0);
            return 0;
        }
    }
    return (object->*entry->function)(L);
}

template <typename T>
int LuaClass<T>::Index(lua_State* L)
{
    const LuaScriptState::NestedCall nested(L);
    const LuaUserdataBox* box = CheckBox(L);
    // Methods first, then the object's own fields.
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__metatable");
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, box->fieldsRef);
    if (!lua_istable(L, -1))
        return 0;
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

template <typename T>
int LuaClass<T>::NewIndex(lua_State* L)
{
    const LuaUserdataBox* box = CheckBox(L);
    lua_settop(L, 3);
    lua_rawgeti(L, LUA_REGISTRYINDEX, box->fieldsRef);
    if (lua_istable(L, -1)) {
        lua_insert(L, 2);
        lua_settable(L, 2);
    }
    lua_settop(L, 0);
    return 0;
}

template <typename T>
int LuaClass<T>::ToString(lua_State* L)
{
    const LuaUserdataBox* box = CheckBox(L);
    char address[32];
    std::snprintf(address, sizeof(address), "%p", box->object);
    lua_pushfstring(L, "%s (%s)", T::className, address);
    return 1;
}

template <typename T>
int LuaClass<T>::Collect(lua_State* L)
{
    auto* box = CheckBox(L);
    luaL_unref(L, LUA_REGISTRYINDEX, box->fieldsRef);
    box->fieldsRef = LUA_NOREF;
    std::unique_ptr<T> owned(box->owned ? static_cast<T*>(box->object) : nullptr);
    box->object = nullptr;
    return 0;
}
