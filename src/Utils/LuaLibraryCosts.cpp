#include "Utils/LuaLibraryCosts.h"

#include "Utils/LuaScriptState.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// In instruction units. Catching an error unwinds the stack, far dearer than the instruction that
// raised it: a loop of caught errors would stall the host long before its instruction count ran
// out.
constexpr long kProtectedCallCost = 500;
// One comparison while sorting (a call of the comparison, a metamethod or a string compare).
constexpr long kSortComparisonCost = 16;
// Reading or moving one table element from C.
constexpr long kTableElementCost = 16;
// One character of os.date's format, converted by strftime.
constexpr long kDateFormatCost = 16;
// Elements table.maxn visits between two charges.
constexpr long kElementsPerCharge = 4096;
// Converting text character by character (case, order, digits) costs about one instruction per
// this many bytes; copying it is cheaper (LuaScriptState::ChargeBytes).
constexpr std::size_t kConvertedBytesPerInstruction = 2;

// The length of the string at index; 0 for other values, which convert to short texts.
std::size_t TextLength(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? lua_objlen(L, index) : 0;
}

// The number at index, or the fallback when there is no number there: the wrapped function
// reports a wrong argument itself. Positions are reckoned as numbers (fmin and fmax pass over
// NaN), since a script may give any.
double NumberOr(lua_State* L, int index, double fallback)
{
    return lua_isnumber(L, index) ? lua_tonumber(L, index) : fallback;
}

long TableLength(lua_State* L, int index)
{
    return lua_istable(L, index) ? static_cast<long>(lua_objlen(L, index)) : 0;
}

void ChargeConvertedText(lua_State* L)
{
    LuaScriptState::ChargeInstructions(
        L, static_cast<long>(TextLength(L, 1) / kConvertedBytesPerInstruction));
}

void ChargeAllTexts(lua_State* L)
{
    std::size_t total = 0;
    for (int i = 1; i <= lua_gettop(L); ++i)
        total += TextLength(L, i);
    LuaScriptState::ChargeBytes(L, total);
}

void ChargeRepetition(lua_State* L)
{
    std::size_t length = 0;
    std::size_t separatorLength = 0;
    luaL_checklstring(L, 1, &length);
    const double count = luaL_checknumber(L, 2);
    luaL_optlstring(L, 3, "", &separatorLength);
    if (std::isnan(count) || (std::isinf(count) && count > 0))
        luaL_argerror(L, 2, "count out of range");
    const double total = count <= 0 ? 0.0
                                    : static_cast<double>(length) * count +
                                          static_cast<double>(separatorLength) * (count - 1);
    if (total > static_cast<double>(kLuaStringRepLimit))
        luaL_error(L, "string.rep result larger than %d bytes",
                   static_cast<int>(kLuaStringRepLimit));
    LuaScriptState::ChargeBytes(L, static_cast<std::size_t>(total));
}

// string.sub's result, with its rules for negative and out-of-range positions.
void ChargeSubstring(lua_State* L)
{
    const auto length = static_cast<double>(TextLength(L, 1));
    double start = NumberOr(L, 2, 1);
    double end = NumberOr(L, 3, -1);
    if (start < 0)
        start += length + 1;
    if (end < 0)
        end += length + 1;
    const double count = std::fmax(std::fmin(end, length) - std::fmax(start, 1) + 1, 0);
    LuaScriptState::ChargeBytes(L, static_cast<std::size_t>(count));
}

// The elements table.concat reads: it stops at the first that is missing.
void ChargeConcatenation(lua_State* L)
{
    const auto length = static_cast<double>(TableLength(L, 1));
    const double first = NumberOr(L, 3, 1);
    const double last = NumberOr(L, 4, length);
    const double count = std::fmin(std::fmax(last - first + 1, 0), length + 1);
    LuaScriptState::ChargeInstructions(L, static_cast<long>(count) * kTableElementCost);
}

// Inserting at a position moves the elements after it.
void ChargeInsertion(lua_State* L)
{
    if (lua_gettop(L) >= 3)
        LuaScriptState::ChargeInstructions(L, TableLength(L, 1) * kTableElementCost);
}

void ChargeSort(lua_State* L)
{
    const long length = TableLength(L, 1);
    const auto depth = static_cast<long>(std::ceil(std::log2(static_cast<double>(length) + 1)));
    LuaScriptState::ChargeInstructions(L, length * depth * kSortComparisonCost);
}

void ChargeDateFormat(lua_State* L)
{
    LuaScriptState::ChargeInstructions(L, static_cast<long>(TextLength(L, 1)) * kDateFormatCost);
}

void ChargeProtectedCall(lua_State* L)
{
    LuaScriptState::ChargeInstructions(L, kProtectedCallCost);
}

struct ChargedFunction {
    const char* library;  // null for a global
    const char* name;
    void (*chargeArguments)(lua_State* L);  // null: nothing before the call
    bool chargeResult;                      // the text it returns is charged after the call
};

const ChargedFunction kChargedFunctions[] = {
    {LUA_STRLIBNAME, "format", ChargeAllTexts, true},
    {LUA_STRLIBNAME, "lower", ChargeConvertedText, false},
    {LUA_STRLIBNAME, "upper", ChargeConvertedText, false},
    {LUA_STRLIBNAME, "reverse", ChargeConvertedText, false},
    {LUA_STRLIBNAME, "rep", ChargeRepetition, false},
    {LUA_STRLIBNAME, "sub", ChargeSubstring, false},
    {LUA_STRLIBNAME, "dump", nullptr, true},
    {LUA_TABLIBNAME, "concat", ChargeConcatenation, true},
    {LUA_TABLIBNAME, "insert", ChargeInsertion, false},
    {LUA_TABLIBNAME, "sort", ChargeSort, false},
    {LUA_OSLIBNAME, "date", ChargeDateFormat, false},
    {LUA_COLIBNAME, "resume", ChargeProtectedCall, false},
    {nullptr, "tonumber", ChargeConvertedText, false},
};

// Upvalues: the original function and its row in kChargedFunctions.
int CallCharged(lua_State* L)
{
    const ChargedFunction& function =
        kChargedFunctions[static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(2)))];
    // The call nests a C level, and some call back into Lua.
    const LuaScriptState::NestedCall nested(L);
    if (function.chargeArguments)
        function.chargeArguments(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (function.chargeResult)
        LuaScriptState::ChargeBytes(L, TextLength(L, 1));
    return lua_gettop(L);
}

// The function coroutine.wrap makes resumes its coroutine on the C stack, as coroutine.resume
// does. Upvalue: the original wrap's function.
int ResumeWrapped(lua_State* L)
{
    const LuaScriptState::NestedCall nested(L);
    ChargeProtectedCall(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Upvalue: the original coroutine.wrap.
int Wrap(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    lua_pushcclosure(L, &ResumeWrapped, 1);
    return 1;
}

// table.maxn visits every key, as many as the table holds, not as many as its length says.
int Maxn(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number largest = 0;
    long visited = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER)
            largest = std::max(largest, lua_tonumber(L, -1));
        if (++visited == kElementsPerCharge) {
            LuaScriptState::ChargeInstructions(L, visited * kTableElementCost);
            visited = 0;
        }
    }
    LuaScriptState::ChargeInstructions(L, visited * kTableElementCost);
    lua_pushnumber(L, largest);
    return 1;
}

// Called first by the pcall and xpcall wrappers. Error handling walks every level of the failing
// call, and a handler may fail again at each: calls nested deeper would make that quadratic.
int ChargeProtectedCallAndDepth(lua_State* L)
{
    lua_Debug frame;
    if (lua_getstack(L, kLuaNestingLimit, &frame) != 0)
        return luaL_error(L, "calls nested too deeply");
    ChargeProtectedCall(L);
    return 0;
}

int IsBudgetSpent(lua_State* L)
{
    lua_pushboolean(L, LuaScriptState::IsBudgetSpent(L));
    return 1;
}

// The wrappers tail-call, adding no level, and stay Lua functions, so a coroutine may yield
// through them. The budget raises its error from the count hook, and LuaJIT runs an xpcall's
// handler for it with the hook still off: a handler that looped would never be stopped, so none
// runs for that error.
constexpr char kChargeProtectedCalls[] = R"(
local charge, spent = ...
local pcall, xpcall = pcall, xpcall
_G.pcall = function(...) charge() return pcall(...) end
_G.xpcall = function(f, handler, ...)
    charge()
    return xpcall(f, function(...) if spent() then return ... end return handler(...) end, ...)
end
)";

}  // namespace

void InstallChargedLibrary(lua_State* L)
{
    for (std::size_t i = 0; i < std::size(kChargedFunctions); ++i) {
        const ChargedFunction& function = kChargedFunctions[i];
        if (function.library)
            lua_getglobal(L, function.library);
        else
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_getfield(L, -1, function.name);
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushcclosure(L, &CallCharged, 2);
        lua_setfield(L, -2, function.name);
        lua_pop(L, 1);
    }

    lua_getglobal(L, LUA_COLIBNAME);
    lua_getfield(L, -1, "wrap");
    lua_pushcclosure(L, &Wrap, 1);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);

    lua_getglobal(L, LUA_TABLIBNAME);
    lua_pushcfunction(L, &Maxn);
    lua_setfield(L, -2, "maxn");
    lua_pop(L, 1);

    luaL_loadbuffer(L, kChargeProtectedCalls, sizeof(kChargeProtectedCalls) - 1, "=host");
    lua_pushcfunction(L, &ChargeProtectedCallAndDepth);
    lua_pushcfunction(L, &IsBudgetSpent);
    lua_call(L, 2, 0);
}
