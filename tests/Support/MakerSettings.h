// The maker's settings, which a test stores and reads back under the maker's key.
#pragma once

#include "D3DApplication/ShellSettings.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <string>

inline void SetMakerSetting(const char* name, const std::string& value)
{
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, false), S_OK) << name;
}

// Empty where the setting is not stored.
inline std::string MakerSetting(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, false);
    return value;
}
