#include "Platform/System/RegistryStore.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

RegistryValue Value(std::string name, DWORD type, std::string bytes)
{
    return {std::move(name), type, std::vector<BYTE>(bytes.begin(), bytes.end())};
}

TEST(RegistryStoreFormat, WritesKeysAndTypedValues)
{
    RegistryTree tree;
    RegistryKey& key = tree.Create(kHiveLocalMachine, {"Software", "Brightvane"});
    key.values.push_back(Value("Language", 1, "3: de"));
    key.values.push_back(Value("Count", 4, std::string("\x2a\x00\x00\x01", 4)));
    key.values.push_back(Value("Blob", 3, "\x01\xff"));
    tree.Create(kHiveCurrentUser, {"Control Panel", "Desktop"});
    EXPECT_EQ(FormatRegistryStore(tree), "; Nivor Dorvin registry store 1\n"
                                         "[HKEY_LOCAL_MACHINE]\n"
                                         "[HKEY_LOCAL_MACHINE\\Software]\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Brightvane]\n"
                                         "\"Language\"=sz:\"3: de\"\n"
                                         "\"Count\"=dword:0100002a\n"
                                         "\"Blob\"=hex(3):01,ff\n"
                                         "[HKEY_CURRENT_USER]\n"
                                         "[HKEY_CURRENT_USER\\Control Panel]\n"
                                         "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                                         "; end\n");
}

TEST(RegistryStoreFormat, AwkwardNamesAndDataSurviveARoundTrip)
{
    RegistryTree tree;
    RegistryKey& key =
        tree.Create(kHiveCurrentUser, {"a]b[c%d", "line\nbreak", "back\\slash", "Ünïcödé"});
    key.values.push_back(Value("quote\"back\\slash", 1, std::string("no NUL\0inside\n\t\"\\", 17)));
    key.values.push_back(Value("", 1, ""));
    key.values.push_back(Value("short dword", 4, "\x01\x02"));
    key.values.push_back(Value("big type", 0xFFFFFFFF, ""));
    key.values.push_back(Value("PlayList", 1, "/music/a.ogg\n/music/b.ogg\n"));

    RegistryTree parsed;
    std::string error;
    ASSERT_TRUE(ParseRegistryStore(FormatRegistryStore(tree), &parsed, &error)) << error;
    EXPECT_TRUE(parsed == tree);
    // Names are kept as written and found without regard to case.
    RegistryKey* found =
        parsed.Find(kHiveCurrentUser, {"A]B[C%D", "LINE\nBREAK", "BACK\\SLASH", "Ünïcödé"});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Ünïcödé");
    EXPECT_NE(found->FindValue("QUOTE\"BACK\\SLASH"), nullptr);
}

TEST(RegistryStoreFormat, RefusesAnythingNotWhollyUnderstood)
{
    const std::string header = "; Nivor Dorvin registry store 1\n";
    const std::string end = "; end\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no header", "[HKEY_CURRENT_USER]\n" + end},
        {"truncated", header + "[HKEY_CURRENT_USER\\A]\n\"x\"=sz:\"1\"\n"},
        {"cut mid-line", header + "[HKEY_CURRENT_USER\\A]\n\"x\"=sz:\"1"},
        {"unknown hive", header + "[HKEY_USERS\\A]\n" + end},
        {"empty key name", header + "[HKEY_CURRENT_USER\\\\A]\n" + end},
        {"value before any key", header + "\"x\"=sz:\"1\"\n" + end},
        {"unknown type", header + "[HKEY_CURRENT_USER]\n\"x\"=word:1\n" + end},
        {"short dword", header + "[HKEY_CURRENT_USER]\n\"x\"=dword:2a\n" + end},
        {"bad hex", header + "[HKEY_CURRENT_USER]\n\"x\"=hex(3):0g\n" + end},
        {"trailing comma", header + "[HKEY_CURRENT_USER]\n\"x\"=hex(3):01,\n" + end},
        {"open quote", header + "[HKEY_CURRENT_USER]\n\"x=sz:\"1\"\n" + end},
        {"bad escape", header + "[HKEY_CURRENT_USER]\n\"x\"=sz:\"\\q\"\n" + end},
        {"garbage line", header + "[HKEY_CURRENT_USER]\nhello\n" + end},
        {"after the end", header + end + "[HKEY_CURRENT_USER]\n"},
    };
    for (const auto& c : cases) {
        RegistryTree tree;
        std::string error;
        EXPECT_FALSE(ParseRegistryStore(c.text, &tree, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
