#include "Platform/System/Regex.h"

#include "Support/HangGuard.h"
#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

TEST(Regex, MatchesWholeTextsWithTheRequestedLetterCase)
{
    const struct {
        const char* pattern;
        RegexCase letterCase;
        std::string text;
        bool matches;
    } cases[] = {
        {"Basic.*", RegexCase::kSensitive, "BasicDiffuse", true},
        {"Basic.*", RegexCase::kSensitive, "basicDiffuse", false},
        {"Basic", RegexCase::kSensitive, "BasicDiffuse", false},  // whole text, not a prefix
        {"Diffuse", RegexCase::kSensitive, "BasicDiffuse", false},
        {"fog.*\\.xml", RegexCase::kInsensitive, "Fog.XML", true},
        {"A|Eye", RegexCase::kSensitive, "Eye", true},  // alternation spans the whole pattern
        {"A|Eye", RegexCase::kSensitive, "AEye", false},
        {".*", RegexCase::kSensitive, "", true},
        {".*", RegexCase::kSensitive, "line\nbreak", false},  // "." stops at a line break
        {"Deer..boroda..", RegexCase::kSensitive, "Deer01boroda01", true},
        {".*", RegexCase::kSensitive, "code page \xe9\xff", true},  // bytes, not UTF-8
        {"\xc0.*", RegexCase::kInsensitive, "\xe0z", true},         // Latin-1 letters fold
        {"a\\x00b", RegexCase::kSensitive, std::string("a\0b", 3), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRegex(c.pattern, "Test pattern", c.letterCase).FullMatch(c.text), c.matches)
            << c.pattern << " / " << c.text;
}

TEST(Regex, GroupsAreViewsIntoTheTextAndEmptyWhenTheyTookNoPart)
{
    const CRegex camera(R"(Camera(\d+)_(\d+)(c(\d+))?.*)", "Test pattern");
    std::vector<std::string_view> groups;
    ASSERT_TRUE(camera.FullMatch("Camera2_15c7x", &groups));
    EXPECT_EQ(groups, (std::vector<std::string_view>{"2", "15", "c7", "7"}));
    ASSERT_TRUE(camera.FullMatch("Camera2_15", &groups));
    EXPECT_EQ(groups, (std::vector<std::string_view>{"2", "15", "", ""}));
    // Lazy and greedy quantifiers pick the groups ECMAScript picks.
    const CRegex bump(R"(.*Materials\.[Bb]ump_(.+?)_.+\.(.+))", "Test pattern");
    ASSERT_TRUE(bump.FullMatch("Scene.Materials.Bump_rock_a_b.Shine.R", &groups));
    EXPECT_EQ(groups, (std::vector<std::string_view>{"rock", "R"}));
}

TEST(Regex, FindNextWalksEveryMatchWithWordBoundariesSeeingTheTextBefore)
{
    const std::string text = "sampler a; xsampler b; sampler  c";
    const CRegex sampler(R"(\bsampler(\s+)(\w+))", "Test pattern");
    std::vector<std::string> found;
    std::string_view whole;
    std::vector<std::string_view> groups;
    for (std::size_t at = 0; sampler.FindNext(text, &at, &whole, &groups);)
        found.push_back(std::string(whole) + "|" + std::string(groups[1]));
    EXPECT_EQ(found, (std::vector<std::string>{"sampler a|a", "sampler  c|c"}));

    // "\b" at the start position looks at the byte before it.
    std::size_t at = 1;
    EXPECT_FALSE(CRegex(R"(\bb)", "Test pattern").FindNext("ab", &at, &whole));
    // An empty match moves on by one byte, so the walk ends.
    int empties = 0;
    for (std::size_t from = 0; CRegex("x*", "Test pattern").FindNext("ab", &from, &whole);)
        ++empties;
    EXPECT_EQ(empties, 3);
}

TEST(Regex, RefusedPatternLogsOneLineAndMatchesNothing)
{
    // A pattern too long for the line is cut to its first 200 characters.
    std::string deep(300, '(');
    deep += 'x';
    std::string deepLogged = "Effect name pattern \"";
    deepLogged.append(200, '(');
    deepLogged += "...\" is not a valid expression (";
    const struct {
        std::string pattern;
        std::string logged;
    } cases[] = {
        {"Basic(.*", "Effect name pattern \"Basic(.*\" is not a valid expression ("},
        {R"((a)\1)",
         "Effect name pattern \"(a)\\1\" is not a valid expression ("},            // backreference
        {"a(?=b)", "Effect name pattern \"a(?=b)\" is not a valid expression ("},  // lookahead
        {"(?<!a)b", "Effect name pattern \"(?<!a)b\" is not a valid expression ("},  // lookbehind
        {deep, deepLogged},
    };
    for (const auto& c : cases) {
        CPlatformLogMark mark;
        const CRegex refused(c.pattern, "Effect name pattern");
        EXPECT_FALSE(refused.IsValid());
        EXPECT_FALSE(refused.FullMatch(""));
        EXPECT_FALSE(refused.FullMatch("ab"));
        std::size_t at = 0;
        std::string_view whole;
        EXPECT_FALSE(refused.FindNext("ab", &at, &whole));
        EXPECT_EQ(mark.Lines(), 1u) << c.pattern;
        EXPECT_TRUE(mark.Text().starts_with(c.logged)) << mark.Text();
    }
    EXPECT_FALSE(CRegex().FullMatch(""));
}

TEST(Regex, QuotedTextMatchesOnlyItself)
{
    for (const std::string& literal : {std::string("a.b"), std::string("x*+?()[]{}|^$\\"),
                                       std::string("n\0l", 3), std::string("\xe9\xff")}) {
        const CRegex quoted(QuoteRegex(literal), "Test pattern", RegexCase::kInsensitive);
        EXPECT_TRUE(quoted.FullMatch(literal)) << literal;
        EXPECT_FALSE(quoted.FullMatch(literal + "x")) << literal;
    }
    EXPECT_FALSE(CRegex(QuoteRegex("a.b"), "Test pattern").FullMatch("axb"));
}

TEST(Regex, LongTextsAndPatternsFinish)
{
    {
        const CHangGuard guard("long texts and patterns");
        const std::string name(100000, 'a');
        EXPECT_TRUE(CRegex(".*", "Test pattern").FullMatch(name));
        EXPECT_TRUE(CRegex("(a|b)*", "Test pattern").FullMatch(name));
        EXPECT_FALSE(CRegex("(a*)*b", "Test pattern").FullMatch(name));  // no backtracking blow-up
        std::vector<std::string_view> groups;
        EXPECT_TRUE(CRegex("(a+)(a)", "Test pattern").FullMatch(name, &groups));
        EXPECT_EQ(groups[0].size(), name.size() - 1);
        EXPECT_TRUE(CRegex(QuoteRegex(name), "Test pattern", RegexCase::kInsensitive)
                        .FullMatch(std::string(100000, 'A')));
        const std::string nested = std::string(100000, '(') + std::string(100000, ')');
        EXPECT_TRUE(CRegex(nested, "Test pattern").FullMatch(""));
        // A pattern beyond the compiler's memory budget is refused like an invalid one.
        CPlatformLogMark mark;
        EXPECT_FALSE(CRegex(std::string(1000000, 'a'), "Test pattern").IsValid());
        EXPECT_EQ(mark.Lines(), 1u) << mark.Text().substr(0, 300);
    }
}

}  // namespace
