// Running Lua text in a test's state and reading back the globals it set.
#pragma once

#include <lua.hpp>

#include <string>

// Runs the chunk; its error text, or "" when it ran.
inline std::string RunLuaChunk(lua_State* L, const std::string& code)
{
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        error = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    return error;
}

// The global as a number (0 when it is not one).
inline double LuaGlobalNumber(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// The global as text, "(nil)" when it is neither text nor a number.
inline std::string LuaGlobalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "(nil)";
    lua_pop(L, 1);
    return value;
}
