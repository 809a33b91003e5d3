// The system helpers beside the Direct3D utility functions: registry values of an open key,
// string conversions and copies with a count, and the debug trace.
#include "Graphics/DXUtilSystem.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;

namespace {

class DXUtilRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brightvane\\DXUtil", 0, "", 0,
                                  KEY_ALL_ACCESS, nullptr, &m_Key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(m_Key); }

    CTempFolder m_Config;
    CScopedEnv m_Env{"XDG_CONFIG_HOME", m_Config.Path().string()};
    HKEY m_Key = nullptr;
};

TEST_F(DXUtilRegistryTest, ValuesRoundTripAndReadersFallBackToTheirDefaults)
{
    const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(DXUtil::WriteStringValue(m_Key, "Name", "Snow"), S_OK);
    EXPECT_EQ(DXUtil::WriteDwordValue(m_Key, "Count", 42), S_OK);
    EXPECT_EQ(DXUtil::WriteBoolValue(m_Key, "Flag", TRUE), S_OK);
    EXPECT_EQ(DXUtil::WriteGuidValue(m_Key, "Id", guid), S_OK);

    char text[16];
    DWORD size = sizeof text;
    EXPECT_EQ(DXUtil::ReadStringValue(m_Key, "Name", text, &size, "none"), S_OK);
    EXPECT_STREQ(text, "Snow");
    EXPECT_EQ(size, 5u);  // with its NUL
    DWORD count = 0;
    BOOL flag = FALSE;
    GUID read = {};
    DXUtil::ReadDwordValue(m_Key, "Count", &count, 7);
    DXUtil::ReadBoolValue(m_Key, "Flag", &flag, FALSE);
    DXUtil::ReadGuidValue(m_Key, "Id", &read, nullptr);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(flag, TRUE);
    EXPECT_EQ(std::memcmp(&read, &guid, sizeof guid), 0);

    // A value of any type serves a reader of its size; a missing, shorter or longer one gives
    // the default, cut to the buffer.
    DXUtil::WriteStringValue(m_Key, "Short", "Ice");
    DXUtil::ReadDwordValue(m_Key, "Short", &count, 7);
    EXPECT_EQ(std::memcmp(&count, "Ice", 4), 0);
    DXUtil::ReadDwordValue(m_Key, "Name", &count, 7);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(DXUtil::ReadDwordValue(m_Key, "Missing", &count, 7), S_OK);
    EXPECT_EQ(count, 7u);
    DXUtil::ReadGuidValue(m_Key, "Count", &read, &guid);  // 4 bytes: not a GUID
    EXPECT_EQ(std::memcmp(&read, &guid, sizeof guid), 0);
    char small[4];
    size = sizeof small;
    EXPECT_EQ(DXUtil::ReadStringValue(m_Key, "Name", small, &size, "default"), S_OK);
    EXPECT_STREQ(small, "def");

    // A write that the store refuses fails.
    EXPECT_EQ(DXUtil::WriteDwordValue(nullptr, "Count", 1), E_FAIL);
}

TEST(DXUtilStrings, ConversionsAndCopiesKeepToTheirCount)
{
    wchar_t wide[8];
    DXUtil::AnsiToWide(wide, "Gr\xFC\xDF", -1);  // code page 1252
    EXPECT_STREQ(wide, L"Gr\u00FC\u00DF");
    DXUtil::AnsiToWide(wide, "Snowfall", 4);  // three characters and the NUL at [3]
    EXPECT_STREQ(wide, L"Sno");

    char ansi[8];
    DXUtil::WideToAnsi(ansi, L"Gr\u00FC\u00DF", -1);
    EXPECT_STREQ(ansi, "Gr\xFC\xDF");
    std::memcpy(ansi, "xxxxxxx", 8);
    DXUtil::WideToAnsi(ansi, L"Snow", 0);  // no room: nothing written
    DXUtil::WideToAnsi(nullptr, L"Snow", 4);
    EXPECT_STREQ(ansi, "xxxxxxx");

    DXUtil::CopyAnsiString(ansi, "Snowflake", 3);  // a cut copy is not ended
    EXPECT_STREQ(ansi, "Snoxxxx");
    DXUtil::CopyAnsiString(ansi, "Ice", -1);
    EXPECT_STREQ(ansi, "Ice");
}

TEST(DXUtilTrace, WritesLocationMessageAndFailure)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(DXUtil::Trace("Scene.cpp", 12, E_FAIL, "Load"), E_FAIL);
    EXPECT_EQ(DXUtil::Trace("Scene.cpp", 13, S_OK, "Done"), S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Scene.cpp(12): Load(hr=80004005)\n\nScene.cpp(13): Done\n");
}

}  // namespace
