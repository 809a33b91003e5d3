/*
 * Expands short meta texts in a restricted Lua state and checks the resulting text, the variable
 * names reported as missing and the lines logged. The fixture's Expand() takes a source through
 * the whole sequence of setting, parsing, binding the state and updating, and leaves the text
 * object and the reported names in members for a test to read until the next expansion. Modules
 * for require come from a storage in memory that the fixture installs for the time of one test.
 * Log marks are set before the expansion whose lines they are to catch, and hang guards surround
 * the expansions that could run long.
 */
#include "Engine/LuaMetaText.h"
#include "FixtureStorage.h"
#include "Support/HangGuard.h"
#include "Support/HostileLuaScripts.h"
#include "Support/LogMark.h"
#include "Utils/LuaScriptState.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

namespace {

class LuaMetaTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMetaTextFunctions(&m_State);
        SetLuaModuleStorage(&m_Modules);
        // Both patterns are tried for a required name and both files are loaded, as the BumpVS
        // case shows, so the open counts in the require test depend on this pair.
        AddLuaModulePattern("?.lua");
        AddLuaModulePattern("?");
        SetCurrentMetaTextFileName("test.xml");
    }
    // The module storage is a member of this fixture while the setting outlives it, so the pointer
    // is taken back before the member is destroyed.
    void TearDown() override { SetLuaModuleStorage(nullptr); }
    // The expansion of the source with the values.
    std::string Expand(const std::string& source, const MetaVariableValues& values = {})
    {
        m_Text.SetText(source.data(), source.size());
        m_Text.Parse();
        m_Text.SetLuaState(&m_State);
        // Replaces the names of the expansion before, so m_Accessed speaks for the latest one.
        m_Accessed = m_Text.Update(values);
        // Holds for refused texts and failing blocks too; a test that cares about refusal asks
        // IsRefused().
        EXPECT_TRUE(m_Text.IsUpdated());
        return m_Text.GetText();
    }

    // m_Text is given a pointer to this state. Members are destroyed in reverse order, so the
    // state has to stay declared before the text.
    LuaScriptState m_State;
    CFixtureStorage m_Modules;
    CLuaMetaText m_Text;
    std::set<std::string> m_Accessed;
};

TEST_F(LuaMetaTextTest, BlocksAreReplacedByWhatTheyPrint)
{
    const std::int32_t one = 1;
    EXPECT_EQ(Expand("texld r1, t<lua>print(Variable.LightTexCoordIndex)</lua>, s1",
                     {{"LightTexCoordIndex", &one}}),
              "texld r1, t1, s1");
    // print joins its arguments without a separator or a line end, so 1.5 and 2 give "1.52". A
    // line feed comes out as CR LF, and an existing CR LF is not doubled. A failing block, such as
    // one printing nil, keeps what it printed earlier and the text around it stays. An unclosed
    // block and a stray end tag are plain text. Globals set in one block are there in the next
    // block of the same expansion.
    const struct {
        const char* source;
        const char* expected;
    } cases[] = {
        {"plain text", "plain text"},
        {"<lua>print('a')</lua><lua>print('b')</lua>", "ab"},
        {"<lua>print('a\\nb')</lua>", "a\r\nb"},
        {"<lua>print('a\\r\\nb', '\\n')</lua>", "a\r\nb\r\n"},
        {"<lua>print(1.5, 2)</lua>", "1.52"},
        {"x<lua>print(nil)</lua>y", "xy"},
        {"<lua>print('kept') error('x')</lua>|", "kept|"},
        {"<lua>print('open'", "<lua>print('open'"},
        {"<lua>print(1)</lua></lua>", "1</lua>"},
        {"<lua>print(string.rep('x', 1e9))</lua>z", "z"},
        {"<lua>leftover = 1</lua><lua>print(leftover)</lua>", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.source), c.expected) << c.source;
    // The print buffer stops growing at its cap; what was printed before stays.
    EXPECT_EQ(
        Expand("<lua>local s = string.rep('x', 1e6) for i = 1, 100 do print(s) end</lua>z").size(),
        4'000'001u);
    // Each expansion starts from a fresh state.
    EXPECT_EQ(Expand("<lua>print(tostring(leftover))</lua>"), "nil");
}

TEST_F(LuaMetaTextTest, FailingBlocksAreLoggedWithTheirCode)
{
    CLogMark log;
    EXPECT_EQ(Expand("a<lua>print(nil)</lua>b"), "ab");
    // The failing block's code stands on a line of its own below the error's first line.
    EXPECT_TRUE(log.Contains("Error CLuaMetaText::Update in block:\nprint(nil)\n")) << log.Text();
    EXPECT_TRUE(log.Contains("incorrect argument")) << log.Text();
    Expand("<lua>PrintToLog('note', 3)</lua>");
    // PrintToLog writes one line for each argument, numbers included, headed by the file name set
    // in SetUp.
    EXPECT_TRUE(log.Contains("test.xml(0) - note \n")) << log.Text();
    EXPECT_TRUE(log.Contains("test.xml(0) - 3 \n")) << log.Text();
}

TEST_F(LuaMetaTextTest, MissingVariablesReadZeroAndAreReportedOnce)
{
    const std::int32_t two = 2;
    // The digits are 0 and 0 for the two reads of Missing, 2 for Known and 0 for Null. A name
    // bound to a null pointer reads as zero but counts as known, so it is not reported; binding a
    // reported name to null is therefore enough to stop it from being asked for again.
    EXPECT_EQ(Expand("<lua>print(Variable.Missing, Variable.Missing, Variable.Known, "
                     "Variable.Null)</lua>",
                     {{"Known", &two}, {"Null", nullptr}}),
              "0020");
    EXPECT_EQ(m_Accessed, std::set<std::string>{"Missing"});
    Expand("<lua>print(Variable.Other)</lua>");
    EXPECT_EQ(m_Accessed, std::set<std::string>{"Other"});
}

TEST_F(LuaMetaTextTest, ContentCannotLeaveTheSandboxAndTheExpansionGoesOn)
{
    // The print after each entry would show 'reached' if the code had run through, and the second
    // block shows that the expansion continues. Requiring an unknown module does not fail by
    // itself, so the ffi entry goes on to use the global, which is where its block ends.
    const char* reaches[] = {
        "os.execute('true')",
        "os.getenv('HOME')",
        "os.setlocale('de_DE.UTF-8')",
        "io.open('/etc/passwd')",
        "dofile('/etc/passwd')",
        "loadfile('/etc/passwd')",
        "assert(load(string.dump(function() end)))",
        "require 'ffi' ffi.C.system('true')",
        "debug.getinfo(1)",
        "package.loadlib('libc.so.6', 'system')",
        "jit.on()",
    };
    for (const char* code : reaches) {
        const std::string source =
            std::string("<lua>") + code + " print('reached')</lua>" + "<lua>print('on')</lua>";
        EXPECT_EQ(Expand(source), "on") << code;
    }
}

TEST_F(LuaMetaTextTest, WhatABlockMakesTheHostDoCountsAgainstItsLimits)
{
    // The first flood asks for a million texts of 1000 characters. The second writes empty texts,
    // so it meets the limit only because a line counts for more than the length of its argument.
    const struct {
        const char* code;
        const char* message;  // a part of the logged error
    } floods[] = {
        {"for i = 1, 1e6 do PrintToLog(string.rep('x', 1000)) end", "wrote more than"},
        {"for i = 1, 1e7 do PrintToLog('') end", "wrote more than"},
    };
    for (const auto& [code, message] : floods) {
        const CHangGuard guard(code);
        CLogMark log;
        EXPECT_EQ(
            Expand(std::string("<lua>") + code + " print('reached')</lua><lua>print('on')</lua>"),
            "on")
            << code;
        EXPECT_TRUE(log.Contains(message)) << code;
        // Twice the limit leaves room for the line heads and the error itself, yet is far below
        // what the loops ask for.
        EXPECT_LT(log.Text().size(), 2 * kLuaLogOutputLimit) << code;
    }
    // Without arguments the function returns a nil value and not nothing, since tostring fails
    // when it gets no argument. An unknown name reads as 0, as it does through the table.
    EXPECT_EQ(Expand("<lua>print(tostring(__variable_index()), __variable_index(nil, 'M'))</lua>"),
              "nil0");
}

TEST_F(LuaMetaTextTest, RequireLoadsLiteralNamesOncePerExpansion)
{
    // F comes from the file with the suffix and G from the one without, while count tells how
    // often the first was run.
    m_Modules.Put("BumpVS.lua", "function F() return 'vs' end count = (count or 0) + 1");
    m_Modules.Put("BumpVS", "G = 'plain'");
    const std::string source = "<lua>require 'BumpVS' require 'BumpVS' print(F(), G, count)</lua>";
    EXPECT_EQ(Expand(source), "vsplain1");
    // Two files opened once each, although the block requires the name twice. The second expansion
    // starts afresh and loads both again, hence 4 below.
    EXPECT_EQ(m_Modules.TotalOpens(), 2);
    EXPECT_EQ(Expand(source), "vsplain1");
    EXPECT_EQ(m_Modules.TotalOpens(), 4);
    EXPECT_EQ(m_Modules.OpenCount(), 0);

    // The characters of a required name stand for themselves. Were '.*' taken as a pattern, it
    // would load these files and set X; the nil below shows that neither it nor '../up' finds one,
    // and that a module not found does not end the block.
    m_Modules.Put("abc", "X = 'pattern'");
    m_Modules.Put("a.*", "X = 'exact'");
    m_Modules.Put("up", "X = 'parent'");
    EXPECT_EQ(Expand("<lua>require 'a.*' print(X)</lua>"), "exact");
    EXPECT_EQ(Expand("<lua>require '../up' require '.*' print(tostring(X))</lua>"), "nil");
    EXPECT_EQ(Expand("<lua>require 'BUMPVS' print(G)</lua>"), "plain");  // as the storage does

    CLogMark log;
    m_Modules.Put("Broken.lua", "this is not lua");
    // A module that does not compile is logged and the requiring block goes on, whereas
    // require(nil) further down ends its block.
    EXPECT_EQ(Expand("<lua>require 'Broken' print('on')</lua>"), "on");
    EXPECT_TRUE(log.Contains("Error LoadLuaLibraries in file 'Broken.lua' = 1 \n")) << log.Text();
    EXPECT_EQ(Expand("<lua>require(nil) print('reached')</lua>"), "");
}

TEST_F(LuaMetaTextTest, LongModuleNamesAreLiteralNamesOrRefusedWithALine)
{
    // The limit counts the name given to require; the suffix added by the pattern comes on top.
    std::string longModule(kLuaModuleNameLimit, 'a');
    m_Modules.Put(longModule + ".lua", "X = 'long'");
    // At 1024 characters a name is still looked up, and the row of brackets, which would be a
    // broken expression if taken as a pattern, is just a name without a file. One character more
    // ends the block before it prints.
    const struct {
        const char* require;
        const char* printed;
        const char* logged;  // null: nothing
    } cases[] = {
        {"require(string.rep('a', 1024))", "long", nullptr},
        {"require(string.rep('(', 1024))", "nil", nullptr},
        {"require(string.rep('a', 1025))", "", "module name longer than 1024 bytes"},
        {"require(string.rep('m', 2^16))", "", "module name longer than 1024 bytes"},
    };
    for (const auto& c : cases) {
        CLogMark log;
        {
            const CHangGuard guard("long module names");
            EXPECT_EQ(Expand("<lua>" + std::string(c.require) + " print(tostring(X))</lua>"),
                      c.printed);
        }
        // A missing module leaves the log empty; a line appears only for the names that are too
        // long.
        EXPECT_EQ(log.Text().empty(), c.logged == nullptr) << log.Text().substr(0, 300);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.require;
        }
    }
}

// One log line each, and the next expansion works.
TEST_F(LuaMetaTextTest, HostileBlocksEndWithinTheExpansionsBudget)
{
    for (const auto& [code, message] : kHostileLuaScripts) {
        CLogMark log;
        {
            // The inner scope ends the guard with the expansion, so the checks that follow do not
            // count against it.
            const CHangGuard guard(code);
            Expand(std::string("<lua>") + code + "</lua>");
        }
        EXPECT_EQ(log.Count("Error CLuaMetaText::Update"), 1) << code;
        EXPECT_TRUE(log.Contains(message)) << code << ": " << log.Text().substr(0, 300);
        EXPECT_EQ(Expand("<lua>print('next')</lua>"), "next") << code;
    }
}

TEST_F(LuaMetaTextTest, HostileTextsEndWithOneLine)
{
    for (const std::string& source : HostileMetaTexts()) {
        CLogMark log;
        {
            // These texts can be long, so messages quote just their beginning.
            const CHangGuard guard(source.substr(0, 80));
            Expand(source);
        }
        EXPECT_EQ(log.Count("Error CLuaMetaText::Update"), 1) << log.Text().substr(0, 500);
        // The names a flood asked for stay within the state's memory.
        EXPECT_LT(m_Accessed.size(), kLuaMemoryLimit / 256) << source.substr(0, 80);
        EXPECT_EQ(Expand("<lua>print('next')</lua>"), "next") << source.substr(0, 80);
    }
}

// A text that spends the one budget of its blocks, or grows past the size cap, is refused with
// one line; failing blocks alone do not refuse it.
TEST_F(LuaMetaTextTest, AllBlocksOfAnExpansionShareOneBudget)
{
    // 7 * 2^19 is 3,670,016 bytes, which leaves 2^19 up to the cap of 4,194,304. Printing 2^19 + 1
    // characters passes the cap by one byte and the text is refused. Printing 2^19 line feeds, as
    // at the end of this test, fits exactly and then grows by 2^20 bytes as CR LF, to 4,718,592.
    const std::string plain(7u << 19, ' ');
    const struct {
        std::string source;
        const char* line;  // a part of the one line; null: the expansion is not refused
    } cases[] = {
        {"<lua>for i = 1, 2e7 do end print('a')</lua><lua>for i = 1, 2e7 do end print('b')</lua>"
         "<lua>for i = 1, 2e7 do end print('c')</lua>",
         "ran too long"},
        {plain + "<lua>print(string.rep('x', 2^19 + 1))</lua>",
         "is larger than 4194304 bytes; the effect is refused"},
        {"<lua>error('x')</lua><lua>error('y')</lua><lua>print('on')</lua>", nullptr},
    };
    for (const auto& c : cases) {
        CLogMark log;
        Expand(c.source);
        EXPECT_EQ(m_Text.IsRefused(), c.line != nullptr) << c.source.substr(0, 80);
        if (c.line) {
            // A refused expansion gives an empty text, not the part that was done before the
            // refusal.
            EXPECT_EQ(m_Text.GetText(), "");
            // Three loops but one line: once the shared budget is spent, the blocks left over add
            // no errors of their own.
            EXPECT_EQ(log.Count("Error CLuaMetaText::Update"), 1) << log.Text().substr(0, 500);
            EXPECT_EQ(log.Count(c.line), 1) << log.Text().substr(0, 500);
        }
    }
    // Reads the result of the table's last case, so the case that is not refused has to stay last.
    EXPECT_EQ(m_Text.GetText(), "on");
    // The cap holds before line ends become CR LF.
    EXPECT_EQ(Expand(plain + "<lua>print(string.rep('\\n', 2^19))</lua>").size(),
              plain.size() + (1u << 20));
}

TEST_F(LuaMetaTextTest, TheNumericLocaleIsCAfterEachExpansion)
{
    // C.UTF-8 writes numbers just as C does, so the printed 0.5 could not tell them apart. The
    // locale's name can, which is why the test starts from a different one.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
    EXPECT_EQ(Expand("<lua>print(0.5)</lua>"), "0.5");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
