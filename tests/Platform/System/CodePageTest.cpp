#include "Platform/System/CodePage.h"

#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform;

namespace {

TEST(CodePage, ConvertsBetweenUtf8AndSingleByteCodePages)
{
    const struct {
        UINT codePage;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {1252,
         "Fran\xe7"
         "ais \x80 \x92",
         "Fran\xc3\xa7"
         "ais \xe2\x82\xac \xe2\x80\x99"},
        {1251, "\xd0\xf3\xf1\xf1\xea\xe8\xe9",
         "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},
        {CP_ACP, "M\xfcnchen", "M\xc3\xbcnchen"},
        {CP_UTF8, "\xc3\xa9", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageToUtf8(c.bytes, c.codePage), c.utf8) << c.codePage;
        EXPECT_EQ(Utf8ToCodePage(c.utf8, c.codePage), c.bytes) << c.codePage;
    }
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePage, WhatCannotBeShownBecomesAReplacement)
{
    // Cyrillic has no place in 1252; a broken or cut UTF-8 sequence is one replacement per byte.
    EXPECT_EQ(Utf8ToCodePage("a\xd0\x96z", 1252), "a?z");
    EXPECT_EQ(Utf8ToCodePage("a\xc3", 1252), "a?");
    EXPECT_EQ(Utf8ToCodePage("\xed\xa0\x80", 1252), "???") << "a surrogate";
    EXPECT_EQ(Utf8ToCodePage("\xc0\xaf", 1252), "??") << "an overlong '/'";
    EXPECT_EQ(CodePageToUtf8("\x81", 1251), "\xd0\x83");
    EXPECT_EQ(CodePageToUtf8("\x98", 1251), "\xef\xbf\xbd") << "a byte 1251 leaves undefined";
    EXPECT_EQ(Utf8ToCodePage("ab\xc3\xa9", 424242), "ab?") << "an unknown code page keeps ASCII";
}

TEST(CodePage, AnUnknownCodePageIsLoggedOnce)
{
    const CPlatformLogMark mark;
    EXPECT_EQ(CodePageToUtf8("a\xe9", 7777), "a\xef\xbf\xbd");
    EXPECT_EQ(Utf8ToCodePage("a\xc3\xa9", 7777), "a?");
    const std::string log = mark.Text();
    EXPECT_NE(log.find("Code page 7777 is unknown: only its ASCII characters are converted\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(CodePage, WideTextIsUtf32)
{
    EXPECT_EQ(Utf8ToWide("\xd0\x9a\xf0\x9f\x8e\x84"), L"\x41a\x1f384");
    EXPECT_EQ(WideToCodePage(L"\x41a\x430", 1251), "\xca\xe0");
    EXPECT_EQ(WideToCodePage(L"\x41a", 1252), "?");
}

}  // namespace
