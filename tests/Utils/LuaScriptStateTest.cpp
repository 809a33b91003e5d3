#include "Utils/LuaScriptState.h"
#include "Effects/FixtureStorage.h"
#include "Support/HangGuard.h"
#include "Support/HostileLuaScripts.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <clocale>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Emitted;

// emit(...): records each argument's text.
int Emit(lua_State* L)
{
    for (int i = 1; i <= lua_gettop(L); ++i) {
        const char* text = lua_tostring(L, i);
        g_Emitted.emplace_back(text ? text : "(not text)");
    }
    return 0;
}

// Field reads of the variable table: the key's length.
int KeyLength(lua_State* L)
{
    std::size_t length = 0;
    lua_tolstring(L, -1, &length);
    lua_pushnumber(L, static_cast<lua_Number>(length));
    return 1;
}

// hold(bytes): host memory kept for the chunk.
int Hold(lua_State* L)
{
    LuaScriptState::ChargeMemory(L, static_cast<std::size_t>(luaL_checknumber(L, 1)));
    return 0;
}

// Nests coroutines, sort and gsub callbacks and pcalls 50 deep: what a state whose nesting count
// went astray would refuse.
constexpr char kNestedFifty[] = R"(
local depth = 0
local function nest(d)
    if d == 0 then return end
    coroutine.wrap(function()
        table.sort({2, 1}, function(a, b)
            ('x'):gsub('x', function() assert(pcall(nest, d - 1)) end)
            return a < b
        end)
    end)()
    depth = depth + 1
end
nest(50)
emit(depth)
)";

class LuaScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Emitted.clear();
        m_State.RegisterFunction(Emit, "emit");
        m_State.RegisterFunction(Hold, "hold");
        m_State.SetVariableTable("Variable", KeyLength);
    }
    // The emitted texts of one chunk that must run.
    std::vector<std::string> Emitted(const std::string& code)
    {
        g_Emitted.clear();
        std::string error;
        EXPECT_TRUE(m_State.Run(code, "test", &error)) << code << ": " << error;
        return g_Emitted;
    }

    LuaScriptState m_State;
};

TEST_F(LuaScriptStateTest, ContentCannotReachFilesProcessesBytecodeOrTheHost)
{
    const struct {
        const char* code;
        const char* message;  // a part of the error
    } refused[] = {
        {"os.execute('true')", "field 'execute'"},
        {"os.getenv('HOME')", "field 'getenv'"},
        {"os.setlocale('de_DE.UTF-8')", "field 'setlocale'"},
        {"os.remove('/tmp/x')", "field 'remove'"},
        {"io.open('/etc/passwd')", "global 'io'"},
        {"dofile('/etc/passwd')", "global 'dofile'"},
        {"loadfile('/etc/passwd')", "global 'loadfile'"},
        {"assert(load(string.dump(function() end)))", "wrong mode"},
        {"assert(loadstring(string.dump(function() end)))", "wrong mode"},
        {"assert(load(function() return nil end))", "string expected"},
        {"require 'ffi'", "global 'require'"},
        {"debug.getinfo(1)", "global 'debug'"},
        {"package.loadlib('libc.so.6', 'system')", "global 'package'"},
        {"jit.on()", "global 'jit'"},
        {"while true do end", "ran too long"},
        // A spent budget is not absorbed by whatever catches errors inside the chunk.
        {"while true do pcall(function() while true do end end) end", "ran too long"},
        {"while true do xpcall(function() while true do end end, function(e) return e end) end",
         "ran too long"},
        {"while true do pcall(pcall, error) end", "ran too long"},
        {"while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         "ran too long"},
        // Finalizers would run with hooks off.
        {"newproxy(true)", "global 'newproxy'"},
        // The string matcher's backtracking counts against the budget.
        {"string.rep('a', 80000):find('.-b')", "ran too long"},
        {"string.rep('a', 30):find(string.rep('a*', 12) .. 'b')", "ran too long"},
        {"string.rep('a', 80000):match('(.-)b')", "ran too long"},
        {"for w in string.rep('a', 80000):gmatch('.-b') do end", "ran too long"},
        {"string.rep('a', 80000):gsub('.-b', '')", "ran too long"},
        {"string.rep('a', 1e6):find(string.rep('a', 5e5) .. 'b', 1, true)", "ran too long"},
        {"string.rep('x', 1e5):find('[' .. string.rep('a', 1e5) .. ']')", "ran too long"},
        {"string.find('a', string.rep('a-', 1000))", "pattern too complex"},
        {"string.find('a', '%')", "malformed pattern"},
        {"string.find('a', '[a')", "malformed pattern"},
        {"string.gsub('a', '(a)', '%2')", "invalid capture index"},
        {"string.gsub('a', 'a', true)", "string/function/table expected"},
        {"local function f() return 1 + f() end f()", "stack overflow"},
        {"local s = string.rep('x', 1e9)", "string.rep result larger"},
        {"local s = string.rep('x', 3, string.rep('y', 10000000))", "string.rep result larger"},
        // Floods of memory: the memory cap or the deadline stops them, whichever a machine of
        // its speed reaches first.
        {"local s = 'x' for i = 1, 40 do s = s .. s end", ""},
        {"local t = {} while true do t[#t + 1] = {} end", ""},
    };
    for (const auto& [code, message] : refused) {
        const CHangGuard guard(code);
        std::string error;
        EXPECT_FALSE(m_State.Run(code, "refused", &error)) << code;
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
        // The state goes on working after each refusal.
        EXPECT_EQ(Emitted("emit('next')"), std::vector<std::string>{"next"}) << code;
    }
}

TEST_F(LuaScriptStateTest, HostileScriptsEndWithinTheirBudgetAndTheStateGoesOn)
{
    for (const auto& [code, message] : kHostileLuaScripts) {
        std::string error;
        {
            const CHangGuard guard(code);
            EXPECT_FALSE(m_State.Run(code, "hostile", &error)) << code;
        }
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
        EXPECT_FALSE(m_State.IsBudgetSpent()) << code;
        EXPECT_EQ(Emitted(kNestedFifty), std::vector<std::string>{"50"}) << code;
    }
}

TEST_F(LuaScriptStateTest, AHostCallSpanSharesOneBudgetAndOneMemoryAllowance)
{
    {
        const LuaScriptState::HostCall span(&m_State);
        EXPECT_TRUE(m_State.Run("for i = 1, 1e7 do end", "first", nullptr));
        std::string error;
        EXPECT_FALSE(m_State.Run("for i = 1, 4.5e7 do end", "second", &error));
        EXPECT_NE(error.find("ran too long"), std::string::npos) << error;
        EXPECT_TRUE(m_State.IsBudgetSpent());
        EXPECT_TRUE(LuaScriptState::IsBudgetSpent(m_State.GetState()));
        // A fresh state in the span has nothing left either.
        m_State.Reset();
        EXPECT_FALSE(m_State.Run("x = 1", "third", &error));
        EXPECT_NE(error.find("ran too long"), std::string::npos) << error;
    }
    EXPECT_FALSE(m_State.IsBudgetSpent());
    EXPECT_TRUE(m_State.Run("x = 1", "after", nullptr));

    // What the host keeps for a span's chunks outlives a Reset in the span.
    constexpr char kHoldMost[] = "hold(40 * 2^20)";
    {
        const LuaScriptState::HostCall span(&m_State);
        EXPECT_TRUE(m_State.Run(kHoldMost, "first", nullptr));
        m_State.Reset();
        std::string error;
        EXPECT_FALSE(m_State.Run(kHoldMost, "second", &error));
        EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    }
    m_State.Reset();
    EXPECT_TRUE(m_State.Run(kHoldMost, "after", nullptr));
    m_State.Reset();
}

TEST_F(LuaScriptStateTest, AStoppedCollectorRunsAgainInTheNextHostCall)
{
    EXPECT_TRUE(
        m_State.Run("collectgarbage('stop') collectgarbage('setpause', 1e9)", "stop", nullptr));
    // 3 MB of garbage, which a running collector keeps from piling up.
    EXPECT_EQ(Emitted("for i = 1, 48 do local s = string.rep('x', 2^16) .. i end "
                      "emit(tostring(collectgarbage('count') < 1536))"),
              std::vector<std::string>{"true"});
}

TEST_F(LuaScriptStateTest, TheRestrictedLibrariesKeepWhatContentUses)
{
    EXPECT_EQ(Emitted("emit(type(os.time()), type(os.clock()), type(os.date('%Y')))"),
              (std::vector<std::string>{"number", "number", "string"}));
    EXPECT_EQ(Emitted("emit(load('return 1 + 1')(), loadstring('return 3')())"),
              (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(Emitted("emit(string.rep('ab', 3, ','), string.format('%.2f', 0.25), "
                      "math.max(1, 4), table.concat({1, 2}, '-'))"),
              (std::vector<std::string>{"ab,ab,ab", "0.25", "4", "1-2"}));
    EXPECT_EQ(Emitted("emit(Variable.Four, __variable_index(nil, 'ab'))"),
              (std::vector<std::string>{"4", "2"}));
    EXPECT_EQ(Emitted("local n = 0 for i = 1, 1000000 do n = n + 1 end emit(n)"),
              std::vector<std::string>{"1000000"});
}

// The results of "return <expression>" joined by '|', or "error" when it raises.
std::string ReturnedTexts(lua_State* L, const std::string& expression)
{
    const int base = lua_gettop(L);
    const std::string code = "return " + expression;
    std::string texts = "error";
    if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
        texts.clear();
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            texts += std::string(lua_tostring(L, -1)) + "|";
            lua_pop(L, 1);
        }
    }
    lua_settop(L, base);
    return texts;
}

TEST_F(LuaScriptStateTest, TheReplacedLibraryFunctionsAgreeWithTheStockOnes)
{
    lua_State* stock = luaL_newstate();
    luaL_openlibs(stock);
    const char* expressions[] = {
        "('hello world'):find('o w')",
        "('hello world'):find('o', 6)",
        "('hello'):find('l+')",
        "('hello'):find('', 10)",
        "('hello'):find('', -2)",
        "('abc'):find('b', -1)",
        "('abc'):find('b', -10)",
        "('a.b'):find('.', 1, true)",
        "('a+b'):find('+', 1, true)",
        "('key = value'):match('^(%w+)%s*=%s*(%w+)$')",
        "('  trim me  '):match('^%s*(.-)%s*$')",
        "('[[x]]'):match('%[(%b[])%]')",
        "('f(a(b)c)d'):match('%b()')",
        "('THE (quick) fox'):find('%f[%a]%a+', 5)",
        "('hello'):match('()ll()')",
        "('abcabc'):match('(a)(b)(c)%1%2%3')",
        "('[]'):find('[]]')",
        "('a-b'):find('[a-]', 2)",
        "('A1_z'):match('[%u%d_]+')",
        "('abc'):match('[^b]+')",
        "('x\0y'):find('%z')",
        "('aaa'):match('a-b')",
        "('aaab'):match('a-b')",
        "('ab'):match('a?b?c?')",
        "('$1'):find('$1')",
        "('abc'):match('c$')",
        "('abc$'):match('c$')",
        "('abc'):match('^b')",
        "('x'):match('(')",
        "('x'):match('%1')",
        "string.gsub('hello world', 'o', '0')",
        "string.gsub('hello world', '(%w+)', '<%1>')",
        "string.gsub('hello world', '%w+', '%0 %0', 1)",
        "string.gsub('abc', '', '-')",
        "string.gsub('abc', '%w', {a = 1, b = true})",
        "string.gsub('abc', '%w', function(c) if c == 'b' then return false end "
        "return c:upper() end)",
        "string.gsub('hello', '^h', 'H')",
        "string.gsub('x = 1, y = 2', '(%w+) = (%w+)', '%2 = %1')",
        "string.gsub('abc', '.', '%%')",
        "string.gsub('abc', '()', '%1')",
        "string.gsub('abc', '%w', {})",
        "(function() local t = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do "
        "t[#t + 1] = k .. v end return table.concat(t, ',') end)()",
        "(function() local t = {} for w in ('one two  three'):gmatch('%a*') do "
        "t[#t + 1] = '<' .. w .. '>' end return table.concat(t) end)()",
        "(function() local n = 0 for w in ('a^b'):gmatch('^b') do n = n + 1 end return n end)()",
        // The functions charged for their work.
        "('hello'):sub(2, -2)",
        "('hello'):sub(-3)",
        "('hello'):sub(-1e300, 1e300)",
        "('hello'):sub(0/0)",
        "('hello'):sub(4, 2)",
        "('Hello'):upper(), ('Hello'):lower(), ('Hello'):reverse()",
        "string.rep('ab', 3, '-'), string.rep('ab', -1), string.rep('', 5)",
        "string.format('%5.1f|%s|%q', 2.25, 'x', 'a\\nb')",
        "string.format('%s', setmetatable({}, {__tostring = function() return 'T' end}))",
        "tonumber('  0x10  '), tonumber('12', 3), tonumber('z')",
        "os.date('!%Y-%m-%d', 86400)",
        "table.concat({1, 2, 3}, ','), table.concat({1, 2, 3}, ',', 2), "
        "table.concat({1, 2, 3}, ',', 3, 2)",
        "table.concat({1, 2, 3}, ',', -2^62, 2^62)",
        "table.concat({}, ',', 0/0)",
        "(function() local t = {1, 2, 3} table.insert(t, 2, 9) table.insert(t, 0) "
        "return table.concat(t, ',') end)()",
        "(function() local t = {3, 1, 2} table.sort(t) local u = {3, 1, 2} "
        "table.sort(u, function(a, b) return a > b end) "
        "return table.concat(t) .. table.concat(u) end)()",
        "table.maxn({1, 2, [10] = 3, [2.5] = 4, [-7] = 1, x = 5}), table.maxn({}), "
        "table.maxn({x = 1})",
        "(function() local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) "
        "return b * 2 end) return f(1), f(5) end)()",
        "coroutine.resume(coroutine.create(function(a, b) return a + b end), 2, 3)",
        "coroutine.resume(coroutine.create(function() error('x', 0) end))",
        "pcall(error, 'e', 0), select('#', pcall(function() end))",
        "xpcall(function() error('e', 0) end, function(e) return e .. '!' end)",
        "collectgarbage('count') > 0, type(collectgarbage('step')), collectgarbage()",
    };
    for (const char* expression : expressions) {
        EXPECT_EQ(ReturnedTexts(m_State.GetState(), expression), ReturnedTexts(stock, expression))
            << expression;
    }
    lua_close(stock);
}

TEST_F(LuaScriptStateTest, RequireRunsModulesFromTheStorageOnly)
{
    CFixtureStorage modules;
    modules.Put("Shapes.lua", "count = (count or 0) + 1 function Square(x) return x * x end");
    modules.Put("Plain", "plain = true");
    modules.Put("Broken.lua", "this is not lua");
    modules.Put("Huge.lua", std::string(kLuaModuleSizeLimit + 1, ' '));
    EXPECT_FALSE(m_State.Run("require 'Shapes'", "test", nullptr));
    m_State.SetModuleStorage(&modules);
    EXPECT_EQ(Emitted("require 'Shapes' require 'Shapes' require 'Plain' "
                      "emit(Square(3), count, tostring(plain))"),
              (std::vector<std::string>{"9", "1", "true"}));
    const struct {
        const char* code;
        const char* message;
    } refused[] = {
        {"require 'Missing'", "module 'Missing' not found"},
        {"require '/etc/passwd'", "not found"},
        {"require 'Broken'", "Broken.lua:1:"},
        {"require 'Huge'", "larger than"},
        {"require()", "string expected"},
        {"require(string.rep('m', 2^16))", "module name longer than 1024 bytes"},
        {"for i = 1, 1e6 do pcall(require, 'm' .. i) end", "ran too long"},
    };
    for (const auto& [code, message] : refused) {
        const CHangGuard guard(code);
        std::string error;
        EXPECT_FALSE(m_State.Run(code, "refused", &error)) << code;
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
    }
    m_State.Reset();
    EXPECT_EQ(Emitted("require 'Shapes' emit(count)"), std::vector<std::string>{"1"});
    EXPECT_EQ(modules.OpenCount(), 0);
}

TEST_F(LuaScriptStateTest, ResetStartsCleanWithTheSameRestrictionsAndFunctions)
{
    EXPECT_TRUE(m_State.Run("leftover = 1", "test", nullptr));
    m_State.Reset();
    EXPECT_EQ(Emitted("emit(tostring(leftover), Variable.abc, tostring(io), tostring(dofile))"),
              (std::vector<std::string>{"nil", "3", "nil", "nil"}));
    EXPECT_FALSE(m_State.Run("while true do end", "test", nullptr));
    EXPECT_FALSE(m_State.Run("string.rep('x', 1e9)", "test", nullptr));
    EXPECT_FALSE(m_State.Run("os.execute('true')", "test", nullptr));
}

TEST_F(LuaScriptStateTest, NumbersUseTheCLocaleAndTheRunLeavesIt)
{
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    EXPECT_EQ(Emitted("emit(1.5, tostring(0.25), tonumber('2.5') * 2)"),
              (std::vector<std::string>{"1.5", "0.25", "5"}));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_FALSE(m_State.Run("error('failed')", "test", nullptr));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LuaScriptStateTest, ErrorsCarryTheChunkNameAndMessage)
{
    std::string error;
    EXPECT_FALSE(m_State.Run("error('boom')", "=block 2", &error));
    EXPECT_EQ(error, "block 2:1: boom");
    EXPECT_FALSE(m_State.Run("this is not lua", "=block 3", &error));
    EXPECT_NE(error.find("block 3:1:"), std::string::npos) << error;
    EXPECT_FALSE(m_State.Run("error({})", "=block 4", &error));
    EXPECT_EQ(error, "(error object is not a string)");
}

}  // namespace
