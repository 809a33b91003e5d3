#include "Utils/SystemUtils.h"

#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Platform;

namespace {

constexpr const char* kKey = "Software\\Brightvane\\Utils";

class RegistryHelpersTest : public ::testing::Test {
protected:
    static void SetRaw(const char* name, DWORD type, const std::string& bytes)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, "", 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    CTempFolder m_Config;
    CScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
};

TEST_F(RegistryHelpersTest, ReadStringTakesOnlyRegSzAndKeepsOutOnEmptyOrFailure)
{
    SetRaw("Plain", REG_SZ, "no terminator");
    SetRaw("WithNul", REG_SZ, std::string("cut\0here", 8));
    SetRaw("Empty", REG_SZ, "");
    SetRaw("Expand", REG_EXPAND_SZ, "%HOME%");
    SetRaw("Number", REG_DWORD, std::string("\x2a\0\0\0", 4));
    const struct {
        const char* name;
        HRESULT result;
        const char* out;
    } cases[] = {
        {"Plain", S_OK, "no terminator"}, {"WithNul", S_OK, "cut"},
        {"Empty", S_OK, "previous"},      {"Expand", E_FAIL, "previous"},
        {"Number", E_FAIL, "previous"},   {"Missing", E_FAIL, "previous"},
    };
    for (const auto& c : cases) {
        for (const bool use64 : {false, true}) {
            std::string out = "previous";
            EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kKey, c.name, out, use64), c.result)
                << c.name;
            EXPECT_EQ(out, c.out) << c.name;
        }
    }
    std::string out = "previous";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Missing", "Plain", out, false),
              E_FAIL);
}

TEST_F(RegistryHelpersTest, WriteStringCreatesKeysAndStoresNoTerminator)
{
    ASSERT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper",
                                  "/home/user/snow.jpg", true),
              S_OK);
    std::string out;
    EXPECT_EQ(
        ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", out, false),
        S_OK);
    EXPECT_EQ(out, "/home/user/snow.jpg");
    DWORD size = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegQueryValueExA(key, "Wallpaper", nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    EXPECT_EQ(size, 19u);

    // An empty text stores a value of size 0, which leaves the reader's string as it was.
    ASSERT_EQ(
        WriteRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", "", false),
        S_OK);
    EXPECT_EQ(
        ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "Wallpaper", out, false),
        S_OK);
    EXPECT_EQ(out, "/home/user/snow.jpg");

    CScopedEnv unwritable("XDG_CONFIG_HOME", m_Config.Write("a-file", ""));
    EXPECT_EQ(WriteRegistryString(HKEY_CURRENT_USER, "A", "B", "C", false), E_FAIL);
}

TEST_F(RegistryHelpersTest, ReadDwordTakesOnlyRegDword)
{
    SetRaw("Number", REG_DWORD, std::string("\x2a\x01\0\0", 4));
    SetRaw("Text", REG_SZ, "42");
    DWORD value = 7;
    EXPECT_EQ(ReadRegistryDword(kKey, "Number", &value), S_OK);
    EXPECT_EQ(value, 0x12au);
    value = 7;
    EXPECT_EQ(ReadRegistryDword(kKey, "Text", &value), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(kKey, "Missing", &value), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, kKey, "Number", &value, true), E_FAIL);
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(IsWow64()) << "a native process never asks for the 64-bit view";
}

TEST(LoadStringsFile, SplitsAtEveryLineBreakCharacter)
{
    CTempFolder folder;
    Storage::CDiskStorage disk;
    disk.SetDirectory(folder.Path().c_str());
    GetMainStorage()->AddStorage(&disk, true);
    const struct {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb", {"a", "", "b"}},
        {"a\n", {"a", ""}},
        {"no separator", {"no separator"}},
        {"\r\r", {"", "", ""}},
    };
    for (const auto& c : cases) {
        folder.Write("strings.txt", c.bytes);
        std::vector<std::string> lines = {"old"};
        LoadStringsFile("strings.txt", lines);
        EXPECT_EQ(lines, c.lines) << c.bytes;
    }
    folder.Write("empty.txt", "");
    for (const char* name : {"empty.txt", "missing.txt"}) {
        std::vector<std::string> lines = {"old"};
        CLogMark mark;
        LoadStringsFile(name, lines);
        EXPECT_EQ(lines, std::vector<std::string>{"old"});
        EXPECT_EQ(mark.Text().find("Error: Failed to open strings file name \"" +
                                   std::string(name) + "\".\n") != std::string::npos,
                  true)
            << mark.Text();
    }
    GetMainStorage()->RemoveStorage(&disk);
}

// A machine whose counters we script: the performance counter moves 1000 counts per read at
// 1 MHz, and the time-stamp counter runs 2400 ticks per count.
class CFakeMachine {
public:
    CCpuSpeed::Sources Sources(bool counterWorks, bool timeStampWorks)
    {
        return {[this, timeStampWorks](std::uint64_t* ticks) {
                    *ticks = m_Counter * 2400;
                    return timeStampWorks;
                },
                [this](LARGE_INTEGER* count) {
                    m_Counter += 1000;
                    count->QuadPart = static_cast<LONGLONG>(m_Counter);
                    return TRUE;
                },
                [counterWorks](LARGE_INTEGER* frequency) {
                    frequency->QuadPart = 1000000;
                    return counterWorks ? TRUE : FALSE;
                }};
    }

private:
    std::uint64_t m_Counter = 0;
};

TEST(CCpuSpeed, EstimatesTicksPerMicrosecondLessTheWaitsOverhead)
{
    CFakeMachine machine;
    // 51000 counts across the wait, 2000 across the overhead: 49000 × 2400 / 50000.
    EXPECT_EQ(CCpuSpeed(machine.Sources(true, true)).m_Mhz, 2352);
    EXPECT_EQ(CCpuSpeed(machine.Sources(false, true)).m_Mhz, 0) << "no performance counter";
    EXPECT_EQ(CCpuSpeed(machine.Sources(true, false)).m_Mhz, 0) << "two faulting measurements";
    EXPECT_GT(GetCpuSpeedMhz(), 0) << "the real counters";
}

TEST(SmallUtilities, WrapAngleAndQueryFileSize)
{
    const float twoPi = 6.2831855f;
    EXPECT_FLOAT_EQ(WrapAngle(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(WrapAngle(-1.0f), twoPi - 1.0f);
    EXPECT_FLOAT_EQ(WrapAngle(twoPi + 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(WrapAngle(twoPi), 0.0f);

    CTempFolder folder;
    bool succeeded = false;
    EXPECT_EQ(QueryFileSize(folder.Write("five", "12345").c_str(), &succeeded), 5);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(QueryFileSize((folder / "missing").c_str(), &succeeded), 0);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(QueryFileSize((folder / "missing").c_str()), 0);
}

TEST(SmallUtilities, LocaleFacts)
{
    {
        CScopedEnv locale("LC_ALL", "C");
        EXPECT_TRUE(IsTimeFormat24Hour());
    }
    const struct {
        const char* locale;
        bool unlisted;
    } cases[] = {{"en_US.UTF-8", false}, {"es_BZ", false}, {"de_DE.UTF-8@euro", true}, {"C", true}};
    for (const auto& c : cases) {
        CScopedEnv locale("LC_ALL", c.locale);
        EXPECT_EQ(IsUnlistedGeoLocation(), c.unlisted) << c.locale;
    }
    EXPECT_EQ(IsUserAdministrator(), ::geteuid() == 0);
}

}  // namespace
