#include "Platform/System/Paths.h"

#include "Support/PlatformLogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Platform;

namespace {

// An absolute XDG value is used (without a trailing '/'); an unset, empty or relative one falls
// back to the default below the home folder.
TEST(Paths, XdgFoldersFollowTheXdgVariables)
{
    CScopedEnv home("HOME", "/home/someone");
    const struct {
        const char* value;  // nullptr: unset
        const char* config;
        const char* state;
    } cases[] = {
        {"/tmp/xdg/", "/tmp/xdg", "/tmp/xdg"},
        {"/tmp/xdg", "/tmp/xdg", "/tmp/xdg"},
        {nullptr, "/home/someone/.config", "/home/someone/.local/state"},
        {"", "/home/someone/.config", "/home/someone/.local/state"},
        {"relative/xdg", "/home/someone/.config", "/home/someone/.local/state"},
    };
    for (const auto& c : cases) {
        const std::string value = c.value ? c.value : "(unset)";
        const auto set = [&c](const char* name) {
            return c.value ? CScopedEnv(name, c.value) : CScopedEnv(name, std::nullopt);
        };
        const CScopedEnv config = set("XDG_CONFIG_HOME");
        const CScopedEnv state = set("XDG_STATE_HOME");
        EXPECT_EQ(GetProductConfigFolder(), std::string(c.config) + "/" + kProductFolderName)
            << value;
        EXPECT_EQ(GetProductStateFolder(), std::string(c.state) + "/" + kProductFolderName)
            << value;
        EXPECT_EQ(GetAutostartFolder(), std::string(c.config) + "/autostart") << value;
    }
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

TEST(Paths, AUserDirsFileThatIsNoRegularFileIsRefusedWithOneLine)
{
    CTempFolder temp;
    EnsureFolder(temp / "home/Pictures");
    CScopedEnv homeVariable("HOME", temp / "home");
    CScopedEnv config("XDG_CONFIG_HOME", temp / "config");
    CScopedEnv noVariable("XDG_PICTURES_DIR", std::nullopt);
    EnsureFolder(temp / "config");
    const std::string userDirs = temp / "config/user-dirs.dirs";
    ASSERT_EQ(::mkfifo(userDirs.c_str(), 0600), 0);
    const CPlatformLogMark mark;
    EXPECT_EQ(GetPicturesFolder(), temp / "home/Pictures");
    EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
    EXPECT_NE(mark.Text().find("refused: it is a FIFO"), std::string::npos) << mark.Text();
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
