// string.find, string.match, string.gmatch and string.gsub for the restricted Lua state, with
// Lua 5.1 pattern semantics. The matcher backtracks like the stock one but counts its steps
// against the state's instruction budget (no hook fires inside a C function), bounds its
// recursion by the pattern's nesting, and counts gsub as a nested call of the state (its
// replacement may call back into Lua), so content can make it neither hang nor overflow the C
// stack.
#pragma once

struct lua_State;

// Replaces the four functions of the state's string table.
void InstallCountedStringMatch(lua_State* L);
