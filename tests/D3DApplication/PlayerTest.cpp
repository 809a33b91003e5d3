// The player program in testing mode: the numbered pictures it writes into the current folder,
// rendered headless through EGL, or in a window under a private Xvfb server (xvfb-run).
#include "../Utils/TestSupport.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs the player with `arguments` in `folder`; its exit code, or -1 when it did not end normally.
int RunPlayer(const CTempFolder& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path().string() + "' && " + ND_PLAYER_LAUNCHER +
                                " '" + ND_PLAYER_PATH + "' " + arguments + " >player.out 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the file is a JPEG picture that decodes to width x height pixels of three channels.
::testing::AssertionResult DecodesAs(const std::string& path, int width, int height)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!pixels)
        return ::testing::AssertionFailure() << path << " does not decode";
    stbi_image_free(pixels);
    if (w != width || h != height)
        return ::testing::AssertionFailure() << path << " is " << w << "x" << h;
    return ::testing::AssertionSuccess();
}

// Named by the build for each way of running (PlayerHeadlessTest, PlayerWindowTest).
class ND_PLAYER_SUITE : public ::testing::Test {
protected:
    CTempFolder m_Folder;
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
};

TEST_F(ND_PLAYER_SUITE, TestingModeWritesTheNumberedPictures)
{
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=3,5,2"), 0);
    for (const char* name : {"Nivor Dorvin01.jpg", "Nivor Dorvin02.jpg", "Nivor Dorvin03.jpg"})
        EXPECT_TRUE(DecodesAs(m_Folder / name, ND_PLAYER_PICTURE_WIDTH, ND_PLAYER_PICTURE_HEIGHT));
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Nivor Dorvin04.jpg"));
}

TEST_F(ND_PLAYER_SUITE, TestingModeWithoutPicturesWritesNone)
{
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=0,5,2"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Nivor Dorvin01.jpg"));
}

}  // namespace
