/*
 * Checks the locale, processor, memory and kernel queries. Locale results are exact because the
 * test sets the variables itself, while machine values are held only to lower bounds.
 */
#include "Platform/System/SystemInfo.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

TEST(SystemInfo, LanguageAndTerritoryComeFromTheMessagesLocale)
{
    // LC_ALL and LC_MESSAGES both outrank LANG, so they are emptied to let LANG decide in the
    // cases below.
    CScopedEnv all("LC_ALL", "");
    CScopedEnv messages("LC_MESSAGES", "");
    // The language ends at '_', the territory at '.' or '@': "fr_CA@euro" gives "fr" and "CA". The
    // "C" locale names neither.
    const struct {
        const char* lang;
        const char* language;
        const char* territory;
    } cases[] = {
        {"de_DE.UTF-8", "de", "DE"},
        {"fr_CA@euro", "fr", "CA"},
        {"ru", "ru", ""},
        {"C", "", ""},
        {"C.UTF-8", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        CScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(GetUserLanguage(), c.language) << c.lang;
        EXPECT_EQ(GetUserTerritory(), c.territory) << c.lang;
    }
    CScopedEnv lang("LANG", "de_DE.UTF-8");
    CScopedEnv overriding("LC_MESSAGES", "ru_RU.UTF-8");
    EXPECT_EQ(GetUserLanguage(), "ru") << "LC_MESSAGES before LANG";
}

TEST(SystemInfo, ProcessorsAndMemoryOfThisMachine)
{
    const unsigned processors = GetProcessorCount();
    EXPECT_GE(processors, 1u);
    // 64u << 20 is 67,108,864 bytes, or 64 MiB.
    EXPECT_GT(GetTotalMemoryBytes(), 64u << 20);
    unsigned current = 0;
    unsigned maximum = 0;
    EXPECT_FALSE(GetProcessorFrequencies(processors + 1000, &current, &maximum)) << "no such one";
    // Some machines don't report frequencies, so failure is accepted here.
    if (GetProcessorFrequencies(0, &current, &maximum)) {
        EXPECT_GT(maximum, 0u);
    }
}

TEST(SystemInfo, DescribesTheKernel)
{
    EXPECT_NE(GetOsDescription().find("Linux"), std::string::npos) << GetOsDescription();
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    EXPECT_TRUE(GetKernelVersion(&major, &minor, &patch));
    EXPECT_GE(major, 3u);
}

}  // namespace
