#include "Platform/System/Paths.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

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

TEST(Paths, PicturesFolderIsTheFirstExistingOfTheXdgChoices)
{
    CTempFolder temp;
    EnsureFolder(temp / "home/Pictures");
    EnsureFolder(temp / "home/Named");
    EnsureFolder(temp / "own");
    EnsureFolder(temp / "config");
    const std::string home = temp / "home";
    CScopedEnv homeVariable("HOME", home);
    CScopedEnv config("XDG_CONFIG_HOME", temp / "config");
    CScopedEnv pictures("XDG_PICTURES_DIR", temp / "own/");
    EXPECT_EQ(GetPicturesFolder(), temp / "own") << "the variable, without its '/'";

    CScopedEnv noVariable("XDG_PICTURES_DIR", temp / "missing");
    temp.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                        "XDG_PICTURES_DIR=\"$HOME/Named\"\n");
    EXPECT_EQ(GetPicturesFolder(), home + "/Named") << "the user-dirs file";
    temp.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(GetPicturesFolder(), home + "/Pictures");
    std::filesystem::remove(temp / "home/Pictures");
    EXPECT_EQ(GetPicturesFolder(), home);
    CScopedEnv noHome("HOME", "");
    EXPECT_EQ(GetPicturesFolder(), ".");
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
