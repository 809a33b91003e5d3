#include "Platform/System/Registry.h"

#include "Support/HangGuard.h"
#include "Support/PlatformLogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Platform;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    std::string StoreText() const
    {
        std::ifstream in(GetRegistryStorePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static LSTATUS SetString(HKEY key, const char* name, const std::string& text)
    {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()));
    }

    static std::string GetString(HKEY root, const char* subKey, const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<no key>";
        char data[256];
        DWORD size = sizeof(data);
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
    }

    CTempFolder m_Config;
    CScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
};

TEST_F(RegistryTest, StoreLivesInTheProductConfigFolder)
{
    EXPECT_EQ(GetRegistryStorePath(), m_Config / "Nivor Dorvin 3D Screensaver/registry.txt");
}

TEST_F(RegistryTest, ValuesAreWrittenWhenTheLastKeyCloses)
{
    HKEY product = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brightvane\\Product", 0, "",
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &product,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY display = nullptr;
    ASSERT_EQ(RegCreateKeyExA(product, "Display", 0, "", REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                              nullptr, &display, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetString(product, "Language", "3: de"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(display, "Width", "2: 1024"), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(display), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(display), ERROR_SUCCESS);
    EXPECT_EQ(StoreText().find("Width"), std::string::npos) << "nothing written while open";

    EXPECT_EQ(RegCloseKey(product), ERROR_SUCCESS);
    EXPECT_NE(StoreText().find("\"Width\"=sz:\"2: 1024\""), std::string::npos) << StoreText();
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "software\\BRIGHTVANE\\product", "LANGUAGE"), "3: de");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Brightvane\\Product", "Language"), "<no key>")
        << "the two hives are apart";
}

TEST_F(RegistryTest, FlushOnTheOnlyOpenKeyWritesAndReportsFailure)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, "", 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    SetString(key, "x", "1");
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_NE(StoreText().find("\"x\"=sz:\"1\""), std::string::npos);

    // A store folder that cannot be made (its parent is a file): the flush says so, and the
    // change stays for a later write.
    SetString(key, "y", "2");
    {
        CScopedEnv unwritable("XDG_CONFIG_HOME", m_Config.Write("a-file", ""));
        CPlatformLogMark mark;
        EXPECT_EQ(RegFlushKey(key), ERROR_CANTWRITE);
        EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS) << "the close writes what the flush could not";
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "y"), "2");
}

TEST_F(RegistryTest, KeepsWhatAnotherProcessWroteMeanwhile)
{
    // The other process starts before this one opens anything, and writes when told to.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        ::close(go[1]);
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        HKEY other = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, "", 0, KEY_SET_VALUE, nullptr, &other,
                        nullptr);
        RegSetValueExA(other, "Theirs", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 1);
        ::_exit(RegCloseKey(other) == ERROR_SUCCESS ? 0 : 1);
    }
    ::close(go[0]);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, "", 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    SetString(key, "Mine", "1");
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(StoreText().find("Mine"), std::string::npos);

    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Shared", "Mine"), "1");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Shared", "Theirs"), "2");
}

// A FIFO nobody writes to, an endless device or a folder in the store's place is refused before
// it is read, in one line, and reads as no store.
TEST_F(RegistryTest, AStoreThatIsNoRegularFileIsRefusedWithOneLine)
{
    const std::string folder = m_Config / "Nivor Dorvin 3D Screensaver";
    const std::string store = folder + "/registry.txt";
    const struct {
        const char* why;
        std::function<void()> make;
    } cases[] = {
        {"it is a FIFO", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }},
        {"it is a device", [&] { std::filesystem::create_symlink("/dev/zero", store); }},
        {"it is a folder", [&] { std::filesystem::create_directory(store); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.make();
        CPlatformLogMark mark;
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "x"), "<no key>");
        EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
        EXPECT_NE(mark.Text().find(std::string("refused: ") + c.why), std::string::npos)
            << mark.Text();
    }
}

TEST_F(RegistryTest, UnreadableStoreIsKeptAsideAndReported)
{
    const std::string folder = m_Config / "Nivor Dorvin 3D Screensaver";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"garbled", "\x01\x02 not a store at all\n"},
        {"truncated", "; Nivor Dorvin registry store 1\n[HKEY_CURRENT_USER\\A]\n\"x\"=sz:\"1\"\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder);
        m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt", c.text);
        CPlatformLogMark mark;
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "x"), "<no key>") << c.what;
        EXPECT_EQ(mark.Lines(), 1u) << c.what;
        EXPECT_NE(mark.Text().find("cannot be read"), std::string::npos) << mark.Text();

        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, "", 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        SetString(key, "x", "new");
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, "A", "x"), "new");

        int kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("registry.txt.broken-")) {
                std::ifstream in(entry.path(), std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
                ++kept;
            }
        }
        EXPECT_EQ(kept, 1) << c.what;
    }
}

// Each call looks whether the store changed rather than parsing it again: every value of a large
// store is read one call after another.
TEST_F(RegistryTest, ReadsEveryValueOfALargeStore)
{
    constexpr int kValues = 50000;
    std::string store = "; Nivor Dorvin registry store 1\n[HKEY_LOCAL_MACHINE\\Software\\Large]\n";
    for (int i = 0; i < kValues; ++i)
        store += "\"Value" + std::to_string(i) + "\"=sz:\"2: " + std::to_string(i) + "\"\n";
    m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt", store + "; end\n");

    const CHangGuard guard("reading 50,000 values one by one");
    int wrong = 0;
    for (int i = 0; i < kValues; ++i) {
        const std::string name = "value" + std::to_string(i);
        wrong += GetString(HKEY_LOCAL_MACHINE, "Software\\Large", name.c_str()) !=
                 "2: " + std::to_string(i);
    }
    EXPECT_EQ(wrong, 0);
}

// A store another process replaced since the last read is read again, even at the same size.
TEST_F(RegistryTest, SeesEachChangeAnotherProcessSaves)
{
    const auto saveInAnotherProcess = [](const char* text) {
        const pid_t child = ::fork();
        if (child == 0) {
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, "Shared", 0, "", 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr);
            SetString(key, "v", text);
            ::_exit(RegCloseKey(key) == ERROR_SUCCESS ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    for (const char* text : {"1", "2", "3", "3", "4"}) {
        saveInAnotherProcess(text);
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Shared", "v"), text);
    }
}

// A write whose store would pass the largest a reader takes is refused with a line, and the
// store stays as it was: written, no process could read any of its settings again.
TEST_F(RegistryTest, AStoreTooLargeToReadBackIsNotWritten)
{
    const std::string store =
        "; Nivor Dorvin registry store 1\n[HKEY_CURRENT_USER\\A]\n\"Large\"=sz:\"" +
        std::string((16 << 20) - 1000, 'x') + "\"\n; end\n";
    m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt", store);

    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "A", 0, "", 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    SetString(key, "More", std::string(2000, 'y'));
    CPlatformLogMark mark;
    EXPECT_EQ(RegCloseKey(key), ERROR_CANTWRITE);
    EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
    EXPECT_NE(mark.Text().find("larger than 16777216 bytes"), std::string::npos) << mark.Text();
    EXPECT_TRUE(StoreText() == store);

    // The change is kept, and written once the store can take it.
    m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt",
                   "; Nivor Dorvin registry store 1\n; end\n");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_NE(StoreText().find("\"More\"=sz:\"yyyy"), std::string::npos);
}

TEST_F(RegistryTest, QueriesFollowTheWin32Rules)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, "Q", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const DWORD number = 42;
    RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    SetString(key, "Text", "hello");
    HKEY sub = nullptr;
    RegCreateKeyExA(key, "beta", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);
    RegCreateKeyExA(key, "Alpha", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    RegCloseKey(sub);

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u);
    char small[3];
    size = sizeof(small);
    EXPECT_EQ(
        RegQueryValueExA(key, "Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    char name[16];
    EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof(name)), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(RegEnumKeyA(key, 1, name, sizeof(name)), ERROR_SUCCESS);
    EXPECT_STREQ(name, "beta");
    EXPECT_EQ(RegEnumKeyA(key, 2, name, sizeof(name)), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA);

    DWORD nameSize = sizeof(name);
    BYTE data[16];
    DWORD dataSize = sizeof(data);
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, data, &dataSize),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Text");
    EXPECT_EQ(nameSize, 4u);
    EXPECT_EQ(dataSize, 5u);
    nameSize = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameSize, nullptr, &type, data, &dataSize),
              ERROR_NO_MORE_ITEMS);

    DWORD subKeys = 0;
    DWORD values = 0;
    DWORD longestData = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               nullptr, &longestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestData, 5u);

    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Q"), ERROR_ACCESS_DENIED) << "it has sub keys";
    EXPECT_EQ(RegDeleteKeyA(key, "alpha"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "TEXT"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Text"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Q\\Alpha", "x"), "<no key>");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Q", "Text"), "<no value>");
}

// A name with a '\' would open another key, and one with a NUL would be cut short: such sub keys
// (only a store edited by hand has them) are not named, and those after them still are.
TEST_F(RegistryTest, SubKeysThatNoCallCouldOpenAreNotNamed)
{
    m_Config.Write("Nivor Dorvin 3D Screensaver/registry.txt",
                   "; Nivor Dorvin registry store 1\n[HKEY_CURRENT_USER\\Q\\A]\n"
                   "[HKEY_CURRENT_USER\\Q\\A%5cB]\n[HKEY_CURRENT_USER\\Q\\C%00D]\n"
                   "[HKEY_CURRENT_USER\\Q\\E]\n; end\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Q", 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[16];
    const LSTATUS expected[] = {ERROR_SUCCESS, ERROR_INVALID_DATA, ERROR_INVALID_DATA,
                                ERROR_SUCCESS, ERROR_NO_MORE_ITEMS};
    for (DWORD index = 0; index < std::size(expected); ++index)
        EXPECT_EQ(RegEnumKeyA(key, index, name, sizeof(name)), expected[index]) << index;
    EXPECT_STREQ(name, "E");
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsAndViews)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "V", 0, "", 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    SetString(key, "x", "64");
    RegCloseKey(key);

    // A native process has one view: with or without the 64-bit flag, the same key.
    for (const REGSAM view : {REGSAM{0}, KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "V", 0, KEY_READ | view, &key), ERROR_SUCCESS);
        char data[8];
        DWORD size = sizeof(data);
        EXPECT_EQ(
            RegQueryValueExA(key, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(std::string(data, size), "64");
        EXPECT_EQ(SetString(key, "x", "no"), ERROR_ACCESS_DENIED) << "opened for reading";
        RegCloseKey(key);
    }
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(&key), "V", 0, KEY_READ, &key),
              ERROR_INVALID_HANDLE);
}

}  // namespace
