// Lua chunks written to take a host down or to hold it: calls from C back into Lua nested until
// the C stack overflows, error handlers that never return, library calls and single
// instructions whose work grows with their input, and floods of what the host keeps. In the
// restricted state each ends with an error of its own (a part of its message given here) within
// its budget. The effect and scene-script suites run them, and the meta-text benchmark times
// them. Then whole effect texts whose blocks do so together.
#pragma once

#include <string>
#include <vector>

struct HostileLuaScript {
    const char* code;
    const char* message;  // a part of the error it ends with
};

inline constexpr HostileLuaScript kHostileLuaScripts[] = {
    // Nested calls through C.
    {"local function f() coroutine.wrap(f)() end f()", "nested too deeply"},
    {"local function f() assert(coroutine.resume(coroutine.create(f))) end f()",
     "nested too deeply"},
    {"local function f() return ('x'):gsub('x', f) end f()", "nested too deeply"},
    {"local function f(a, b) table.sort({3, 2, 1}, f) return a < b end f()", "nested too deeply"},
    {"local t = setmetatable({}, {__tostring = function(s) return string.format('%s', s) end}) "
     "string.format('%s', t)",
     "nested too deeply"},
    {"local t = setmetatable({}, {__call = pcall}) t() error('ended')", "ended"},
    {"local function f() assert(pcall(f)) end f()", "nested too deeply"},
    // Error handlers that never return.
    {"xpcall(function() while true do end end, function() while true do end end)", "ran too long"},
    {"while true do xpcall(error, function() while true do end end) end", "ran too long"},
    {"local function f() xpcall(f, function() while true do end end) end f()", "ran too long"},
    // Library calls whose work grows with their input.
    {"local t = {} for i = 1, 1e6 do t[i] = i end while true do table.maxn(t) end", "ran too long"},
    {"local s = string.rep('x', 2^20) while true do s:upper() end", "ran too long"},
    {"while true do local s = string.rep('x', 2^23) end", "ran too long"},
    {"local s = string.rep('x', 2^24) while true do local t = s:sub(2) end", "ran too long"},
    {"local t = {} for i = 1, 3e5 do t[i] = {} end while true do collectgarbage() end",
     "ran too long"},
    {"local t = {} for i = 1, 1e6 do t[i] = -i end table.sort(t)", "ran too long"},
    {"local s = 'return ' .. string.rep('1+', 393216) .. '1' while true do loadstring(s) end",
     "ran too long"},
    {"local s = string.rep(' ', 2^23) .. '1' while true do tonumber(s) end", "ran too long"},
    {"local s = string.rep('a', 2^24) while true do s:find('b', 1, true) end", "ran too long"},
    {"local t = {} for i = 1, 2^16 do t[i] = 'x' end while true do table.concat(t) end",
     "ran too long"},
    {"local f = string.rep('%c', 2^15) while true do os.date(f) end", "ran too long"},
    // Single instructions whose work grows with the strings they touch.
    {"local a, b = string.rep('x', 2^23) .. 'a', string.rep('x', 2^23) .. 'b' "
     "while true do local _ = a < b end",
     "ran too long"},
    {"local s = string.rep('x', 2^23) local t = s .. 'y' while true do local u = s .. 'y' end",
     "ran too long"},
    // Caps.
    {"string.rep('x', 1/0)", "count out of range"},
    {"string.rep('x', 0/0)", "count out of range"},
    {"string.rep('', 1/0, 'x')", "count out of range"},
};

// Effect texts whose blocks together spend one expansion's budget, pass its size cap, or flood
// what the host keeps: each ends with one line.
inline std::vector<std::string> HostileMetaTexts()
{
    auto repeat = [](const std::string& text, int count) {
        std::string repeated;
        for (int i = 0; i < count; ++i)
            repeated += text;
        return repeated;
    };
    return {
        repeat("<lua>while true do end</lua>", 100),
        repeat("<lua>for i = 1, 2e7 do end print('x')</lua>", 4),
        repeat("<lua>print(string.rep('\\n', 2^22 - 1))</lua>", 64),
        repeat("<lua>for i = 1, 1e6 do require('m' .. i) end</lua>", 10),
        "<lua>for i = 1, 1e7 do local _ = Variable['v' .. i] end</lua>",
        "<lua>require(string.rep('m', 2^24))</lua>",
    };
}
