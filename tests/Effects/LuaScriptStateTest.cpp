/*
 * Runs Lua chunks directly in a LuaScriptState and checks what they may reach, which limits stop
 * them and what state a run leaves behind. Chunks hand values back through the host function emit,
 * which appends texts to a global list; Emitted() empties that list, runs a chunk that must
 * succeed and returns what it collected. Chunks that must fail go straight to Run(), and their
 * error text is compared. A test's chunks share one state, so a later chunk also shows that an
 * earlier failure did no lasting harm.
 */
#include "Effects/LuaScriptState.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Global because Lua calls Emit as a plain C function, which has no fixture to write to.
std::vector<std::string> g_Emitted;

// emit(...): records each argument's text.
int Emit(lua_State* L)
{
    // Lua counts arguments from 1. lua_tostring gives text for strings and numbers and null for
    // nil, booleans and tables, so tests wrap such values in tostring.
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
    // The key is the topmost argument both for a field read and for a direct call of
    // __variable_index, so one function serves both.
    lua_tolstring(L, -1, &length);
    lua_pushnumber(L, static_cast<lua_Number>(length));
    return 1;
}

class LuaScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Emitted.clear();
        m_State.RegisterFunction(Emit, "emit");
        m_State.SetVariableTable("Variable", KeyLength);
    }
    // The emitted texts of one chunk that must run.
    std::vector<std::string> Emitted(const std::string& code)
    {
        g_Emitted.clear();
        std::string error;
        // Not a fatal check, so after a failure the texts emitted before it are still returned.
        EXPECT_TRUE(m_State.Run(code, "test", &error)) << code << ": " << error;
        return g_Emitted;
    }

    LuaScriptState m_State;
};

TEST_F(LuaScriptStateTest, ContentCannotReachFilesProcessesBytecodeOrTheHost)
{
    // The messages tell two kinds of removal apart: os is still a table that lacks some fields,
    // while io, debug and package are gone as globals. string.dump works but load refuses its
    // result. In the case with a separator, three 'x' and two separators of 10,000,000 make
    // 20,000,003 characters, so the separators must count towards the size.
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
        {"local function f() return 1 + f() end f()", "stack overflow"},
        {"local s = string.rep('x', 1e9)", "string.rep result larger"},
        {"local s = string.rep('x', 3, string.rep('y', 10000000))", "string.rep result larger"},
        {"local s = 'x' for i = 1, 40 do s = s .. s end", "not enough memory"},
        {"local t = {} while true do t[#t + 1] = {} end", "not enough memory"},
    };
    // There is no Reset between the cases; a refusal has to leave this same state usable.
    for (const auto& [code, message] : refused) {
        std::string error;
        EXPECT_FALSE(m_State.Run(code, "refused", &error)) << code;
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
        // The state goes on working after each refusal.
        EXPECT_EQ(Emitted("emit('next')"), std::vector<std::string>{"next"}) << code;
    }
}

TEST_F(LuaScriptStateTest, TheRestrictedLibrariesKeepWhatContentUses)
{
    // Times differ from run to run, so the types alone are compared.
    EXPECT_EQ(Emitted("emit(type(os.time()), type(os.clock()), type(os.date('%Y')))"),
              (std::vector<std::string>{"number", "number", "string"}));
    EXPECT_EQ(Emitted("emit(load('return 1 + 1')(), loadstring('return 3')())"),
              (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(Emitted("emit(string.rep('ab', 3, ','), string.format('%.2f', 0.25), "
                      "math.max(1, 4), table.concat({1, 2}, '-'))"),
              (std::vector<std::string>{"ab,ab,ab", "0.25", "4", "1-2"}));
    // KeyLength answers with the key's length: 4 for 'Four' and 2 for 'ab'.
    EXPECT_EQ(Emitted("emit(Variable.Four, __variable_index(nil, 'ab'))"),
              (std::vector<std::string>{"4", "2"}));
    // An ordinary loop of a million steps has to fit in the budget that stops endless ones.
    EXPECT_EQ(Emitted("local n = 0 for i = 1, 1000000 do n = n + 1 end emit(n)"),
              std::vector<std::string>{"1000000"});
}

TEST_F(LuaScriptStateTest, ResetStartsCleanWithTheSameRestrictionsAndFunctions)
{
    EXPECT_TRUE(m_State.Run("leftover = 1", "test", nullptr));
    m_State.Reset();
    // The leftover global is gone, while emit and the variable table still work without being
    // registered again; 'abc' reads as 3.
    EXPECT_EQ(Emitted("emit(tostring(leftover), Variable.abc, tostring(io), tostring(dofile))"),
              (std::vector<std::string>{"nil", "3", "nil", "nil"}));
    // Limits and removed functions hold after a reset as well. Run() takes a null pointer when the
    // error text is not wanted.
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
    // The run before left the locale at C, so it is changed again; otherwise the failing run could
    // not show that it sets it too.
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_FALSE(m_State.Run("error('failed')", "test", nullptr));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST_F(LuaScriptStateTest, ErrorsCarryTheChunkNameAndMessage)
{
    std::string error;
    // In Lua a leading '=' means that the rest of the chunk name is used as it stands, which gives
    // "block 2:1:" with the line number behind it.
    EXPECT_FALSE(m_State.Run("error('boom')", "=block 2", &error));
    EXPECT_EQ(error, "block 2:1: boom");
    EXPECT_FALSE(m_State.Run("this is not lua", "=block 3", &error));
    // The parser's own wording is left open; just the place is checked.
    EXPECT_NE(error.find("block 3:1:"), std::string::npos) << error;
    // A table as the error value has no text, so a fixed message takes its place, without the
    // chunk name.
    EXPECT_FALSE(m_State.Run("error({})", "=block 4", &error));
    EXPECT_EQ(error, "(error object is not a string)");
}

}  // namespace
