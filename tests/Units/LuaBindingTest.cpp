/*
 * Tests the binding that turns C++ classes into Lua userdata, together with its helpers for
 * popping values, fetching globals, pushing vectors and disarming objects. Every test gets a new
 * Lua state with two small classes registered, runs script chunks in it and mostly reads the
 * results back through script globals. A chunk that succeeds yields an empty string and a failing
 * one its error text, so comparing with "" checks for success. Constructors and destructors keep a
 * shared count of live objects, which must be back at zero once the state is closed.
 */
#include "Units/LuaBinding.h"
#include "Support/LogMark.h"
#include "Support/LuaChunk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Not reset between tests: an object left over by one test would also upset the counts of those
// after it.
int g_LiveProbes = 0;

// A small script class: a name, a size set from one number, and a counter of live objects.
class Probe {
public:
    static constexpr char className[] = "Probe";
    static const LuaMethodEntry<Probe> methods[];

    Probe() { ++g_LiveProbes; }
    ~Probe() { --g_LiveProbes; }
    // An implicit copy would not raise the count but its destructor would lower it, so copying is
    // ruled out.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    int GetName(lua_State* L)
    {
        lua_pushstring(L, "probe");
        return 1;
    }
    int SetSize(lua_State* L)
    {
        float size = 0.0f;
        // Takes the top value, the last argument. If that is missing or no number, the method
        // returns with m_Size as it was and without reaching the stack check.
        if (!PopNumber(L, size))
            return 0;
        m_Size = size;
        CheckLuaStack(L, "Probe::SetSize", 0);
        return 0;
    }
    int GetSize(lua_State* L)
    {
        lua_pushnumber(L, m_Size);
        return 1;
    }

private:
    float m_Size = 0.0f;
};

// The null pair marks the end, as the table carries no length.
const LuaMethodEntry<Probe> Probe::methods[] = {
    {"GetName", &Probe::GetName},
    {"SetSize", &Probe::SetSize},
    {"GetSize", &Probe::GetSize},
    {nullptr, nullptr},
};

// Another class, to be refused where a Probe is required.
class Other {
public:
    static constexpr char className[] = "Other";
    static const LuaMethodEntry<Other> methods[];
};

const LuaMethodEntry<Other> Other::methods[] = {{nullptr, nullptr}};

class LuaBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(L, nullptr);
        LuaClass<Probe>::Register(L);
        LuaClass<Other>::Register(L);
    }
    void TearDown() override
    {
        // Closing the state finalises the objects scripts still hold, so the count is only
        // meaningful afterwards.
        CloseLuaState(L);
        EXPECT_EQ(g_LiveProbes, 0);
    }
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }
    std::string Global(const char* name) { return LuaGlobalText(L, name); }

    lua_State* L = InitLuaState();
};

TEST_F(LuaBindingTest, ObjectsAreUserdataWithMethodsFieldsAndText)
{
    // Covers three ways to construct, then the lookup rules: a field belongs to one object, so
    // q.answer stays nil; a field named like a method does not hide it, so p:GetName() still
    // answers; and a method added to the class later reaches objects that already exist, giving 3
    // * 2 = 6 for q.
    ASSERT_EQ(Run("p = Probe() q = Probe:new(1, 2) r = Probe.new()\n"
                  "text = tostring(p)\n"
                  "sameMethods = getmetatable(p) == Probe and getmetatable(q) == Probe\n"
                  "p.answer = 5 answer = p.answer\n"
                  "p.GetName = 5 name = p:GetName()\n"
                  "q:SetSize(3) sizes = p:GetSize() .. ',' .. q:GetSize()\n"
                  "otherAnswer = tostring(q.answer)\n"
                  "function Probe:Twice() return self:GetSize() * 2 end twice = q:Twice()\n"),
              "");
    const std::string text = Global("text");
    EXPECT_EQ(text.rfind("Probe (0x", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')') << text;
    lua_getglobal(L, "sameMethods");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(Global("answer"), "5");
    EXPECT_EQ(Global("name"), "probe");
    EXPECT_EQ(Global("sizes"), "0,3");
    EXPECT_EQ(Global("otherAnswer"), "nil");
    EXPECT_EQ(Global("twice"), "6");
    EXPECT_EQ(g_LiveProbes, 3);
    // The single nil clears all three variables, since Lua fills missing values with nil.
    EXPECT_EQ(Run("p, q, r = nil collectgarbage()"), "");
    EXPECT_EQ(g_LiveProbes, 0);
}

TEST_F(LuaBindingTest, ASelfOfAnotherKindIsTheLibrarysError)
{
    const char* chunks[] = {
        "Probe.GetName(5)",
        "Probe.GetName(Other())",
        "Probe.GetName({})",
        "Probe.GetName()",
    };
    for (const char* chunk : chunks)
        EXPECT_NE(Run(chunk).find("Probe expected"), std::string::npos) << chunk << Run(chunk);
    // The state goes on.
    EXPECT_EQ(Run("name = Probe():GetName()"), "");
    EXPECT_EQ(Global("name"), "probe");
}

TEST_F(LuaBindingTest, AMethodReadsItsLastArgumentsAndTheStackCheckReportsTheRest)
{
    CLogMark log;
    ASSERT_EQ(Run("p = Probe() p:SetSize(4) size = p:GetSize()"), "");
    EXPECT_EQ(Global("size"), "4");
    EXPECT_FALSE(log.Contains("Stack size error"));
    ASSERT_EQ(Run("p:SetSize(5, 6) size = p:GetSize()"), "");
    // Of the arguments 5 and 6 the top one, 6, is taken; the 5 left below is the size of 1 in the
    // report.
    EXPECT_EQ(Global("size"), "6");
    EXPECT_TRUE(log.Contains("Error: Stack size error at function \"Probe::SetSize\".\n"));
    EXPECT_TRUE(log.Contains("       Correct stack size: 0, current size: 1.\n")) << log.Text();
    // A missing or wrong argument changes nothing and raises nothing.
    ASSERT_EQ(Run("p:SetSize() p:SetSize('x') size = p:GetSize()"), "");
    EXPECT_EQ(Global("size"), "6");
}

TEST_F(LuaBindingTest, PopHelpersTakeOnlyTheirKind)
{
    const struct {
        const char* value;  // pushed by a chunk
        const char* string;
        bool number;
        bool boolean;
    } cases[] = {
        {"7", "7", true, false},         {"'2.5'", "2.5", true, false},
        {"'a\\0b'", "a", false, false},  {"true", nullptr, false, true},
        {"false", nullptr, false, true}, {"nil", nullptr, false, false},
        {"0", "0", true, false},         {"{}", nullptr, false, false},
    };
    for (const auto& c : cases) {
        // The extra value underneath shows whether a helper disturbs more than the top.
        const std::string code = std::string("return 'below', ") + c.value;
        ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0);
        std::string text;
        float number = 0.0f;
        bool flag = false;
        EXPECT_EQ(PopBoolean(L, flag), c.boolean) << c.value;
        EXPECT_EQ(lua_gettop(L), c.boolean ? 1 : 2) << c.value;
        if (!c.boolean) {
            // PopNumber gets a copy, so the original is still there for PopString whether or not
            // the number was accepted.
            lua_pushvalue(L, -1);
            EXPECT_EQ(PopNumber(L, number), c.number) << c.value;
            lua_settop(L, 2);
            EXPECT_EQ(PopString(L, -1, text), c.string != nullptr) << c.value;
            if (c.string) {
                EXPECT_EQ(text, c.string);
            }
        }
        lua_settop(L, 0);
    }
    std::string text;
    float number = 0.0f;
    lua_Object* object = nullptr;
    EXPECT_FALSE(PopString(L, -1, text));
    EXPECT_FALSE(PopNumber(L, number));
    EXPECT_FALSE(PopLuaObject(L, &object));
    lua_pushnumber(L, 3);
    EXPECT_FALSE(PopLuaObject(L, &object));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    ASSERT_EQ(Run("s = 'text' n = 2.5 b = false"), "");
    double value = 0.0;
    // Starts as true, so that reading false proves the value was written.
    bool flag = true;
    EXPECT_TRUE(GetGlobalString("s", L, text));
    EXPECT_TRUE(GetGlobalNumber("n", L, value));
    EXPECT_TRUE(GetGlobalBoolean("b", L, flag));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(flag);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_FALSE(GetGlobalBoolean("n", L, flag));
    EXPECT_EQ(lua_gettop(L), 1);  // the fetched value stays for the caller
}

TEST_F(LuaBindingTest, VectorsAreBuiltOnTopWithTheScriptsVectorClass)
{
    lua_pushstring(L, "argument");
    PushLuaVector(L, D3DXVECTOR3(1, 2, 3));
    // Stored before the script defines Vector, so this one stays without a metatable, while the
    // later one gets it.
    lua_setglobal(L, "plain");
    EXPECT_STREQ(lua_tostring(L, 1), "argument");
    ASSERT_EQ(Run("Vector = {__index = {Sum = function(v) return v[1] + v[2] + v[3] end}}\n"
                  "Vector.__index.Kind = 'vector'\n"
                  "plainKind = tostring(getmetatable(plain))"),
              "");
    PushLuaVector(L, D3DXVECTOR3(1, 2, 3.5f));
    lua_setglobal(L, "v");
    ASSERT_EQ(Run("sum = v:Sum() kind = v.Kind"), "");
    EXPECT_EQ(Global("plainKind"), "nil");
    EXPECT_EQ(Global("sum"), "6.5");
    EXPECT_EQ(Global("kind"), "vector");
}

TEST_F(LuaBindingTest, ADisarmedObjectLosesItsMethodsAndIsNotFinalised)
{
    ASSERT_EQ(Run("kept = Probe()"), "");
    lua_getglobal(L, "kept");
    auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // Takes over the object before disarming, because the collector will no longer delete it. It
    // is freed at the end of the test body, before TearDown checks the count.
    const std::unique_ptr<Probe> owned(static_cast<Probe*>(box->object));
    DisarmLuaGlobal(L, "kept");
    EXPECT_EQ(Run("assert(kept.GetName == nil and getmetatable(kept) == false)"), "");
    EXPECT_NE(Run("kept:GetName()"), "");
    EXPECT_EQ(Run("kept = nil collectgarbage()"), "");
    EXPECT_EQ(g_LiveProbes, 1);  // still ours
}

TEST_F(LuaBindingTest, TheScriptStateIsRestrictedAndSeeded)
{
    // Each chunk has to end in an error; the assert turns a nil result from loadstring into one.
    const char* unreachable[] = {
        "os.execute('true')",
        "io.open('/etc/passwd')",
        "dofile('/etc/passwd')",
        "loadfile('/etc/passwd')",
        "assert(loadstring(string.dump(function() end)))",
        "require('ffi')",
        "debug.getinfo(1)",
        "package.loadlib('libc.so.6', 'system')",
        "newproxy(true)",
    };
    for (const char* code : unreachable)
        EXPECT_NE(Run(code), "") << code;
    ASSERT_EQ(Run("r = math.random() ok = r >= 0 and r < 1 and coroutine ~= nil"), "");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

}  // namespace
