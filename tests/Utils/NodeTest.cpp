#include "Utils/Node.h"
#include "Utils/SystemUtils.h"

#include "Support/HangGuard.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

constexpr const char* kKey = "Software\\Brightvane\\Test";

TEST(Node, GetNodeCreatesBranchesAndAnEmptyLeaf)
{
    Node root;
    NodeValue* leaf = root.GetNode("a/b/c");
    EXPECT_EQ(leaf->GetType(), NodeValue::kEmpty);
    EXPECT_EQ(root.GetNode("a/b")->GetType(), NodeValue::kBranch);
    EXPECT_EQ(root.GetNode("a/b")->GetChild()->GetNode("c"), leaf);
    EXPECT_TRUE(root.HasNodeOfType("a/b/c", NodeValue::kEmpty));
    EXPECT_FALSE(root.HasNodeOfType("a/b/d", NodeValue::kEmpty));
    EXPECT_FALSE(root.HasNodeOfType("a/b/d", NodeValue::kEmpty)) << "HasNodeOfType creates nothing";
    EXPECT_EQ(root.GetNode("a/b")->GetChild()->GetEntries().size(), 1u);
}

TEST(Node, APathBelowALeafThrows)
{
    Node root;
    *root.GetNode("a") = NodeValue(1.5f);
    EXPECT_THROW(root.GetNode("a/x"), Node::KeyNotFound);
    EXPECT_FALSE(root.HasNodeOfType("a/x", NodeValue::kFloat));
    EXPECT_FLOAT_EQ(root.GetNode("a")->GetFloat(), 1.5f) << "the leaf stays";
}

TEST(Node, GetNodeOrFallsBackAndLeavesTheEmptyEntry)
{
    Node root;
    *root.GetNode("Other") = NodeValue(7);
    EXPECT_EQ(root.GetNodeOr("Missing", "Other")->GetInt(), 7);
    EXPECT_TRUE(root.HasNodeOfType("Missing", NodeValue::kEmpty));
    *root.GetNode("Present") = NodeValue(3);
    EXPECT_EQ(root.GetNodeOr("Present", "Other")->GetInt(), 3);
}

TEST(NodeValue, GettersAnswerOnlyForTheirOwnType)
{
    const NodeValue number(1);
    const NodeValue zero(0);
    const NodeValue real(2.5f);
    const NodeValue text(std::string("1"));
    NodeValue empty;
    EXPECT_EQ(number.GetInt(), 1);
    EXPECT_TRUE(number.GetBool());
    EXPECT_FALSE(zero.GetBool());
    EXPECT_EQ(real.GetInt(), 0);
    EXPECT_FLOAT_EQ(real.GetFloat(), 2.5f);
    EXPECT_FLOAT_EQ(number.GetFloat(), 0.0f);
    EXPECT_FALSE(text.GetBool());
    EXPECT_EQ(text.GetString(), "1");
    EXPECT_EQ(number.GetString(), "");
    EXPECT_EQ(number.GetChild(), nullptr);
    empty.InitEmptyString();
    EXPECT_EQ(empty.GetType(), NodeValue::kString);
    EXPECT_EQ(empty.GetString(), "");
}

class NodeRegistryTest : public ::testing::Test {
protected:
    static std::string Raw(const char* subKey, const char* name)
    {
        std::string out = "<none>";
        ReadRegistryString(HKEY_LOCAL_MACHINE, subKey, name, out, false);
        return out;
    }
    static void WriteRaw(const char* name, const std::string& data)
    {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kKey, name, data, false), S_OK);
    }

    CTempFolder m_Config;
    CScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
};

TEST_F(NodeRegistryTest, SavesEachLeafInItsTypedForm)
{
    Node root;
    *root.GetNode("Float") = NodeValue(0.1f);
    *root.GetNode("Int") = NodeValue(-5);
    *root.GetNode("Text") = NodeValue(std::string("Hello, world"));
    *root.GetNode("Empty") = NodeValue(std::string());
    root.GetNode("Nothing");
    *root.GetNode("Display/Width") = NodeValue(1024);
    ASSERT_TRUE(root.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));

    EXPECT_EQ(Raw(kKey, "Float"), "1: 0.100000");
    EXPECT_EQ(Raw(kKey, "Int"), "2: -5");
    EXPECT_EQ(Raw(kKey, "Text"), "3: Hello, world");
    EXPECT_EQ(Raw(kKey, "Empty"), "<none>");
    EXPECT_EQ(Raw(kKey, "Nothing"), "<none>");
    EXPECT_EQ(Raw("Software\\Brightvane\\Test\\Display", "Width"), "2: 1024");

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_FLOAT_EQ(loaded.GetNode("Float")->GetFloat(), 0.1f);
    EXPECT_EQ(loaded.GetNode("Int")->GetInt(), -5);
    EXPECT_EQ(loaded.GetNode("Text")->GetString(), "Hello, world");
    EXPECT_EQ(loaded.GetNode("Display/Width")->GetInt(), 1024);
    EXPECT_FALSE(loaded.HasNodeOfType("Empty", NodeValue::kString));
}

TEST_F(NodeRegistryTest, LoadReadsTheValueFormAsScanfWould)
{
    const struct {
        const char* data;
        int type;
        std::string expected;  // GetInt, GetFloat or GetString as text
    } cases[] = {
        {"2: 010", NodeValue::kInt, "8"},          {"2: 0x10", NodeValue::kInt, "16"},
        {"2: -7 apples", NodeValue::kInt, "-7"},   {"1: 1.500000", NodeValue::kFloat, "1.500000"},
        {"1: -2", NodeValue::kFloat, "-2.000000"}, {"3: a\tb", NodeValue::kString, "a"},
        {"3: ", NodeValue::kString, ""},           {"3: Привет", NodeValue::kString, "Привет"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteRaw(("v" + std::to_string(i)).c_str(), cases[i].data);
    WriteRaw("PlayList", "/music/a.ogg\n/music/b.ogg\n");
    WriteRaw("Foreign", "4: four");
    WriteRaw("Unreadable", "2: x");
    WriteRaw("TooLong", "3: " + std::string(2100, 'x'));

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const NodeValue* value = loaded.GetNode("v" + std::to_string(i));
        ASSERT_EQ(value->GetType(), cases[i].type) << cases[i].data;
        const std::string text =
            value->GetType() == NodeValue::kInt     ? std::to_string(value->GetInt())
            : value->GetType() == NodeValue::kFloat ? std::to_string(value->GetFloat())
                                                    : value->GetString();
        EXPECT_EQ(text, cases[i].expected) << cases[i].data;
    }
    for (const char* skipped : {"PlayList", "Foreign", "Unreadable", "TooLong"})
        EXPECT_FALSE(loaded.GetEntries().contains(skipped)) << skipped;
}

// One rule for the store's numbers: read as the C library reads them in the C locale, and a
// number its type cannot hold is refused with a line (the setting keeps its default), never 0.
TEST_F(NodeRegistryTest, NumbersReadAsTheCLibraryReadsThemOrAreRefused)
{
    const struct {
        const char* data;
        const char* expected;  // as text; null: refused with a line
    } cases[] = {
        {"1: 0x1.8p1", "3.000000"},
        {"1: -0x10", "-16.000000"},
        {"1: 0X.8", "0.500000"},
        {"1:   +2.5e1x", "25.000000"},
        {"1: 0x1.fffffep127", "340282346638528859811704183484516925440.000000"},
        {"1: 1e-50", "0.000000"},
        {"1: inf", "inf"},
        {"1: 1e39", nullptr},
        {"1: -1e39", nullptr},
        {"1: 1e400", nullptr},
        {"1: 0x1p200", nullptr},
        {"2: 2147483647", "2147483647"},
        {"2: -2147483648", "-2147483648"},
        {"2: 0x7fffffff", "2147483647"},
        {"2: 2147483648", nullptr},
        {"2: -2147483649", nullptr},
        {"2: 99999999999999999999", nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteRaw(("n" + std::to_string(i)).c_str(), cases[i].data);
    Node loaded;
    CLogMark mark;
    ASSERT_TRUE(loaded.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    size_t refused = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].data);
        const std::string name = "n" + std::to_string(i);
        if (cases[i].expected == nullptr) {
            ++refused;
            EXPECT_FALSE(loaded.GetEntries().contains(name));
            const std::string line = "Settings: \"" + name + "\" = \"" +
                                     std::string(cases[i].data + 3) +
                                     "\" refused: the number "
                                     "does not fit";
            EXPECT_NE(mark.Text().find(line), std::string::npos) << mark.Text();
            continue;
        }
        const NodeValue* value = loaded.GetNode(name);
        const std::string text = value->GetType() == NodeValue::kInt
                                     ? std::to_string(value->GetInt())
                                     : std::to_string(value->GetFloat());
        EXPECT_EQ(text, cases[i].expected);
    }
    EXPECT_EQ(mark.Lines(), refused) << mark.Text();
}

TEST_F(NodeRegistryTest, SubKeyTurnsALeafIntoABranchAndLoadAdds)
{
    WriteRaw("Kept", "2: 1");
    WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Test\\Mode", "Width", "2: 800",
                        false);
    Node tree;
    *tree.GetNode("Mode") = NodeValue(2.0f);
    *tree.GetNode("Own") = NodeValue(9);
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.GetNode("Mode/Width")->GetInt(), 800);
    EXPECT_EQ(tree.GetNode("Own")->GetInt(), 9);
    EXPECT_EQ(tree.GetNode("Kept")->GetInt(), 1);
    EXPECT_FALSE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, "Software\\Missing"));
}

// A store as a user may have edited it: sub keys that no call can open, or that lie too deep,
// are left out with one line, and every value and every other key is read. Saved back, the
// settings keep the user's value and leave the odd keys in the store.
TEST_F(NodeRegistryTest, OddSubKeysLoseNoOtherSetting)
{
    const std::string test = "[HKEY_LOCAL_MACHINE\\Software\\Brightvane\\Test";
    std::string deep = test + "\\Deep";
    for (int i = 0; i < 5000; ++i)
        deep += "\\d";
    const std::string store =
        "; Nivor Dorvin registry store 1\n" + test + "]\n\"GraphicsQuality\"=sz:\"2: 1\"\n" + test +
        "\\Back%5cslash]\n\"x\"=sz:\"2: 7\"\n" + test + "\\Nul%00]\n" + test + "\\%00]\n" + test +
        "\\" + std::string(2100, 'L') + "]\n" + test + "\\GraphicsQuality/Below]\n" + deep + "]\n" +
        test + "\\Zed]\n\"Width\"=sz:\"2: 800\"\n; end\n";
    const std::string storePath = "Nivor Dorvin 3D Screensaver/registry.txt";
    m_Config.Write(storePath, store);

    Node tree;
    *tree.GetNode("GraphicsQuality") = NodeValue(3);  // the default the stored value replaces
    CLogMark mark;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(tree.GetNode("GraphicsQuality")->GetInt(), 1);
    EXPECT_EQ(tree.GetNode("Zed/Width")->GetInt(), 800);
    std::string level32 = "Deep";
    for (int i = 1; i < 32; ++i)
        level32 += "/d";
    EXPECT_TRUE(tree.HasNodeOfType(level32, NodeValue::kBranch));
    EXPECT_FALSE(tree.HasNodeOfType(level32 + "/d", NodeValue::kBranch));
    EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
    EXPECT_NE(
        mark.Text().find("Settings: 6 of the keys under \"Software\\Brightvane\\Test\" skipped, "
                         "the first sub key 0 (its name holds a '\\' or a NUL)"),
        std::string::npos)
        << mark.Text();

    ASSERT_TRUE(tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_EQ(Raw(kKey, "GraphicsQuality"), "2: 1");
    const std::string saved = m_Config.Read(storePath);
    for (const char* kept : {"Back%5cslash]\n\"x\"=sz:\"2: 7\"", "Nul%00]", "\\%00]", "LLLL"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
}

// Values and sub keys by the tens of thousands are all read.
TEST_F(NodeRegistryTest, LoadsLargeStoresWhole)
{
    constexpr int kValues = 50000;
    constexpr int kSubKeys = 100000;
    const std::string test = "[HKEY_LOCAL_MACHINE\\Software\\Brightvane\\Test";
    std::string store = "; Nivor Dorvin registry store 1\n" + test + "]\n";
    for (int i = 0; i < kValues; ++i)
        store += "\"V" + std::to_string(i) + "\"=sz:\"2: " + std::to_string(i) + "\"\n";
    for (int i = 0; i < kSubKeys; ++i)
        store +=
            test + "\\K" + std::to_string(i) + "]\n\"W\"=sz:\"2: " + std::to_string(i) + "\"\n";
    m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt", store + "; end\n");

    const CHangGuard guard("loading 50,000 values and 100,000 sub keys");
    Node tree;
    ASSERT_TRUE(tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey));
    int wrong = 0;
    for (int i = 0; i < kValues; ++i)
        wrong += !tree.HasNodeOfType("V" + std::to_string(i), NodeValue::kInt) ||
                 tree.GetNode("V" + std::to_string(i))->GetInt() != i;
    for (int i = 0; i < kSubKeys; ++i)
        wrong += !tree.HasNodeOfType("K" + std::to_string(i) + "/W", NodeValue::kInt) ||
                 tree.GetNode("K" + std::to_string(i) + "/W")->GetInt() != i;
    EXPECT_EQ(wrong, 0);
}

TEST(NodeText, WritesAndReadsThreeLinesPerLeaf)
{
    CTempFolder folder;
    Node tree;
    *tree.GetNode("a/x") = NodeValue(1.25f);
    *tree.GetNode("a/y") = NodeValue(3);
    *tree.GetNode("b") = NodeValue(std::string("text with spaces"));
    const std::string path = folder / "settings.txt";
    ASSERT_TRUE(tree.SaveToTextFile(path));
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "a/x\n1\n1.25\na/y\n2\n3\nb\n3\ntext with spaces\n");

    Node loaded;
    ASSERT_TRUE(loaded.LoadFromTextFile(path));
    EXPECT_FLOAT_EQ(loaded.GetNode("a/x")->GetFloat(), 1.25f);
    EXPECT_EQ(loaded.GetNode("a/y")->GetInt(), 3);
    EXPECT_EQ(loaded.GetNode("b")->GetString(), "text with spaces");
    EXPECT_FALSE(loaded.LoadFromTextFile(folder / "missing.txt"));

    // Numbers follow the store's one rule; a value refused leaves its setting out.
    folder.Write("numbers.txt", "hex\n1\n0x1p-1\nhuge\n1\n1e39\nbig\n2\n4294967296\nok\n2\n-7\n");
    Node numbers;
    CLogMark mark;
    ASSERT_TRUE(numbers.LoadFromTextFile(folder / "numbers.txt"));
    EXPECT_FLOAT_EQ(numbers.GetNode("hex")->GetFloat(), 0.5f);
    EXPECT_FALSE(numbers.GetEntries().contains("huge"));
    EXPECT_FALSE(numbers.GetEntries().contains("big"));
    EXPECT_EQ(numbers.GetNode("ok")->GetInt(), -7);
    EXPECT_EQ(mark.Lines(), 2u) << mark.Text();
    EXPECT_NE(mark.Text().find("Settings: \"huge\" = \"1e39\" refused"), std::string::npos);

    // Reading stops at a path line of 199 characters, reporting success.
    folder.Write("long.txt", "ok\n2\n1\n" + std::string(199, 'p') + "\n2\n5\n");
    Node partial;
    EXPECT_TRUE(partial.LoadFromTextFile(folder / "long.txt"));
    EXPECT_EQ(partial.GetEntries().size(), 1u);
}

}  // namespace
