#include "Platform/System/Paths.h"

#include "../../Utils/TestSupport.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

TEST(Paths, ProductFoldersFollowTheXdgVariables)
{
    CScopedEnv home("HOME", "/home/someone");
    {
        CScopedEnv config("XDG_CONFIG_HOME", "/tmp/config/");
        CScopedEnv state("XDG_STATE_HOME", "/tmp/state");
        EXPECT_EQ(GetProductConfigFolder(), "/tmp/config/Nivor Dorvin 3D Screensaver");
        EXPECT_EQ(GetProductStateFolder(), "/tmp/state/Nivor Dorvin 3D Screensaver");
    }
    CScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    CScopedEnv empty("XDG_STATE_HOME", "");
    EXPECT_EQ(GetProductConfigFolder(), "/home/someone/.config/Nivor Dorvin 3D Screensaver");
    EXPECT_EQ(GetProductStateFolder(), "/home/someone/.local/state/Nivor Dorvin 3D Screensaver");
}

TEST(Paths, ProgramFolderAndFolderCreation)
{
    const std::string folder = GetProgramFolder();
    EXPECT_TRUE(std::filesystem::exists(folder + "/test_platform_system")) << folder;

    CTempFolder temp;
    EXPECT_TRUE(EnsureFolder(temp / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "a/b/c"));
    EXPECT_TRUE(EnsureFolder(temp / "a/b/c")) << "an existing folder";
    temp.Write("file", "");
    EXPECT_FALSE(EnsureFolder(temp / "file/below"));
}

}  // namespace
