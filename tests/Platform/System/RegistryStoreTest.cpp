#include "Platform/System/RegistryStore.h"

#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Platform;

namespace {

RegistryValue Value(std::string name, DWORD type, std::string bytes)
{
    return {std::move(name), type, std::vector<BYTE>(bytes.begin(), bytes.end())};
}

std::string Formatted(const RegistryTree& tree)
{
    std::string text;
    EXPECT_TRUE(FormatRegistryStore(tree, &text));
    return text;
}

TEST(RegistryStoreFormat, WritesKeysAndTypedValues)
{
    RegistryTree tree;
    RegistryKey& key = tree.Create(kHiveLocalMachine, {"Software", "Brightvane"});
    key.SetValue(Value("Language", 1, "3: de"));
    key.SetValue(Value("Count", 4, std::string("\x2a\x00\x00\x01", 4)));
    key.SetValue(Value("Blob", 3, "\x01\xff"));
    tree.Create(kHiveCurrentUser, {"Control Panel", "Desktop"});
    // A key with sub keys and no values has no line of its own.
    EXPECT_EQ(Formatted(tree), "; Nivor Dorvin registry store 1\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Brightvane]\n"
                               "\"Language\"=sz:\"3: de\"\n"
                               "\"Count\"=dword:0100002a\n"
                               "\"Blob\"=hex(3):01,ff\n"
                               "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                               "; end\n");
}

TEST(RegistryStoreFormat, AwkwardNamesAndDataSurviveARoundTrip)
{
    RegistryTree tree;
    RegistryKey& key =
        tree.Create(kHiveCurrentUser, {"a]b[c%d", "line\nbreak", "back\\slash", "Ünïcödé"});
    key.SetValue(Value("quote\"back\\slash", 1, std::string("no NUL\0inside\n\t\"\\", 17)));
    key.SetValue(Value("", 1, ""));
    key.SetValue(Value("short dword", 4, "\x01\x02"));
    key.SetValue(Value("big type", 0xFFFFFFFF, ""));
    key.SetValue(Value("PlayList", 1, "/music/a.ogg\n/music/b.ogg\n"));

    RegistryTree parsed;
    std::string error;
    ASSERT_TRUE(ParseRegistryStore(Formatted(tree), &parsed, &error)) << error;
    EXPECT_TRUE(parsed == tree);
    // Names are kept as written and found without regard to case.
    RegistryKey* found =
        parsed.Find(kHiveCurrentUser, {"A]B[C%D", "LINE\nBREAK", "BACK\\SLASH", "Ünïcödé"});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), "Ünïcödé");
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

TEST(RegistryStoreKey, ValuesAreFoundByNameWithoutRegardToCase)
{
    RegistryKey key;
    key.SetValue(Value("Alpha", 1, "1"));
    key.SetValue(Value("Beta", 1, "2"));
    key.SetValue(Value("Gamma", 1, "3"));
    key.SetValue(Value("ALPHA", 4, "four"));
    ASSERT_EQ(key.Values().size(), 3u);
    EXPECT_EQ(key.Values()[0], Value("Alpha", 4, "four")) << "the first spelling and place stay";

    EXPECT_TRUE(key.DeleteValue("beta"));
    EXPECT_FALSE(key.DeleteValue("beta"));
    ASSERT_NE(key.FindValue("gamma"), nullptr) << "found after a value before it went";
    EXPECT_EQ(*key.FindValue("gamma"), Value("Gamma", 1, "3"));
    key.SetValue(Value("Delta", 1, "5"));
    EXPECT_EQ(key.Values().back().name, "Delta");
    EXPECT_EQ(key.FindValue("DELTA"), &key.Values().back());
}

// Sub keys by place, as the enumeration asks for them: each step goes on from the last one, and
// a change or a move of the key is never walked with a stale place.
TEST(RegistryStoreKey, SubKeysByPlaceFollowChanges)
{
    RegistryKey key;
    key.AddSubKey("b");
    key.AddSubKey("D");
    const auto nameAt = [&key](size_t index) {
        const RegistryKey* subKey = key.SubKeyAt(index);
        return subKey != nullptr ? subKey->Name() : std::string("<none>");
    };
    EXPECT_EQ(nameAt(0), "b");
    EXPECT_EQ(nameAt(1), "D");
    key.AddSubKey("c");
    EXPECT_EQ(nameAt(1), "c");
    EXPECT_EQ(nameAt(2), "D");
    key.RemoveSubKey("B");
    EXPECT_EQ(nameAt(1), "D");
    EXPECT_EQ(nameAt(0), "c");
    EXPECT_EQ(nameAt(2), "<none>");

    RegistryKey moved = std::move(key);
    EXPECT_EQ(moved.SubKeyAt(1)->Name(), "D");
    key = std::move(moved);
    EXPECT_EQ(key.SubKeyAt(0)->Name(), "c");
    EXPECT_EQ(key.SubKeyAt(1)->Name(), "D");
}

// Stores of hostile shapes are read whole, in time linear in their size, written, compared and
// freed. Each is written as the writer would, so that it is written back the same.
TEST(RegistryStoreFormat, DeepWideAndLongStoresAreReadWhole)
{
    const std::string header = "; Nivor Dorvin registry store 1\n[HKEY_LOCAL_MACHINE]\n";
    const std::string end = "; end\n";
    constexpr int kDepth = 300000;
    constexpr int kCount = 100000;
    const std::string longText(14 << 20, 'x');
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < kDepth; ++i)
        deep += "\\a";
    std::string wide;
    std::string values = "[HKEY_CURRENT_USER\\Values]\n";
    for (int i = 0; i < kCount; ++i) {
        const std::string number = std::to_string(kCount + i);  // in name order
        wide += "[HKEY_CURRENT_USER\\Wide\\k" + number + "]\n";
        values += "\"v" + number + "\"=sz:\"" + number + "\"\n";
    }
    const struct {
        const char* what;
        std::string text;
        std::function<void(RegistryTree&)> check;
    } cases[] = {
        {"a chain 300,000 keys deep", header + deep + "]\n" + end,
         [&](RegistryTree& tree) {
             const RegistryKey* key = &tree.hives[kHiveCurrentUser];
             int depth = 0;
             for (; !key->SubKeys().empty(); ++depth)
                 key = key->SubKeys().begin()->second.get();
             EXPECT_EQ(depth, kDepth);
         }},
        {"100,000 sibling keys", header + wide + end,
         [&](RegistryTree& tree) {
             const RegistryKey* key = tree.Find(kHiveCurrentUser, {"wide"});
             ASSERT_NE(key, nullptr);
             EXPECT_EQ(key->SubKeys().size(), size_t{kCount});
             EXPECT_NE(key->FindSubKey("K199999"), nullptr);
         }},
        {"100,000 values in one key", header + values + end,
         [&](RegistryTree& tree) {
             const RegistryKey* key = tree.Find(kHiveCurrentUser, {"Values"});
             ASSERT_NE(key, nullptr);
             ASSERT_EQ(key->Values().size(), size_t{kCount});
             EXPECT_EQ(*key->FindValue("V199999"), Value("v199999", 1, "199999"));
         }},
        {"one 14 MiB value",
         header + "[HKEY_CURRENT_USER]\n\"Long\"=sz:\"" + longText + "\"\n" + end,
         [&](RegistryTree& tree) {
             const RegistryValue* value = tree.hives[kHiveCurrentUser].FindValue("long");
             ASSERT_NE(value, nullptr);
             EXPECT_EQ(value->data.size(), longText.size());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CHangGuard guard(c.what);
        RegistryTree tree;
        std::string error;
        ASSERT_TRUE(ParseRegistryStore(c.text, &tree, &error)) << error;
        c.check(tree);
        std::string text;
        ASSERT_TRUE(FormatRegistryStore(tree, &text));
        EXPECT_TRUE(text == c.text);
        RegistryTree again;
        ASSERT_TRUE(ParseRegistryStore(text, &again, &error)) << error;
        EXPECT_TRUE(again == tree);
    }
}

}  // namespace
