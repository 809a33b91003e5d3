// What the library functions of the restricted Lua state cost. A library call is one instruction
// to the count hook whatever it does, so the functions whose work grows with their input are
// wrapped to charge that work to the state's budget before they run (string.rep also refuses
// results above its cap, table.maxn counts as it goes); those that may call back into Lua
// (coroutine resumes, sort's comparison, format's __tostring) count as nested calls; pcall,
// xpcall and coroutine.resume cost a fixed share for the unwinding a caught error does, and a
// pcall or xpcall nested too deeply is refused. pcall and xpcall stay Lua functions, so that
// coroutines still yield through them.
// Does not: cover string.find, match, gmatch and gsub (LuaStringMatch.h counts their steps), or
// the functions whose work the Lua stack's size bounds (select, unpack, string.byte and char).
#pragma once

struct lua_State;

// Replaces the functions in the state's open libraries.
void InstallChargedLibrary(lua_State* L);
