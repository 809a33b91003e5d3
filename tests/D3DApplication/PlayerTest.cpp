// The player program in testing mode: the numbered pictures it writes into the current folder,
// rendered headless through EGL, or in a window under a private Xvfb server (xvfb-run).
#include "PlayerRun.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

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

// A decoded picture's brightness (the largest of the three channels) at a pixel.
class Picture {
public:
    explicit Picture(const std::string& path)
        : m_pPixels(stbi_load(path.c_str(), &m_Width, &m_Height, &m_Channels, 3), stbi_image_free)
    {
    }
    bool IsLoaded() const { return m_pPixels != nullptr; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Brightness(int x, int y) const
    {
        const stbi_uc* pixel = m_pPixels.get() + (static_cast<size_t>(y) * m_Width + x) * 3;
        return std::max({pixel[0], pixel[1], pixel[2]});
    }
    // Pixels brighter than the threshold in [x0, x1) x [y0, y1).
    int CountBrighterThan(int threshold, int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += Brightness(x, y) > threshold ? 1 : 0;
        return count;
    }

private:
    int m_Width = 0, m_Height = 0, m_Channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> m_pPixels;
};

// Named by the build for each way of running (PlayerHeadlessTest, PlayerWindowTest).
class ND_PLAYER_SUITE : public CPlayerRunTest {};

TEST_F(ND_PLAYER_SUITE, TestingModeWritesTheNumberedPictures)
{
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=3,5,2"), 0);
    for (const char* name : {"Nivor Dorvin01.jpg", "Nivor Dorvin02.jpg", "Nivor Dorvin03.jpg"})
        EXPECT_TRUE(DecodesAs(m_Folder / name, ND_PLAYER_PICTURE_WIDTH, ND_PLAYER_PICTURE_HEIGHT));
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Nivor Dorvin04.jpg"));
}

// The last loading frame fades out over the first seconds: one simulated second in, the picture
// still shows the emblem, the progress line below it and the help list at half their brightness,
// over the title's scenery (land, sky and the sleigh team, wherever the title's camera puts them).
// A copy stays in the build folder as loading-screen-<width>x<height>.jpg.
TEST_F(ND_PLAYER_SUITE, FirstPictureShowsTheFadingLoadingScreenWithItsHelpList)
{
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=1,1,1"), 0);
    const std::filesystem::path written = m_Folder / "Nivor Dorvin01.jpg";
    const Picture picture(written);
    ASSERT_TRUE(picture.IsLoaded());
    const int w = picture.Width(), h = picture.Height();
    std::error_code error;
    std::filesystem::copy_file(
        written,
        std::filesystem::path(ND_PICTURE_DIR) /
            ("loading-screen-" + std::to_string(w) + "x" + std::to_string(h) + ".jpg"),
        std::filesystem::copy_options::overwrite_existing, error);
    // The progress line, full at 100 %: 330 to 470 of 800 across, at 499 of 600 down. With the
    // shots the screen fades as the first shot fades in, over its black time rather than the
    // 3 s opening: a second in, the line and the help list are at about a third of their light.
    const int lineY = h * 499 / 600;
    const int lineLit =
        picture.CountBrighterThan(55, w * 335 / 800, lineY - 2, w * 465 / 800, lineY + 4);
    EXPECT_GT(lineLit, w * 120 / 800) << "the progress line runs along its whole length";
    // The help list: four rows from 37 of 1024 across, ending near 710 of 768 down.
    const int helpLit =
        picture.CountBrighterThan(25, w * 37 / 1024, h * 620 / 768, w * 400 / 1024, h * 720 / 768);
    EXPECT_GT(helpLit, 400) << "the help list's text";
    // The emblem: 480 pixels square at 1080 lines, scaled with the height, centred, above the
    // line; its flake is lit and its square shows no edge over the title's scenery.
    const int side = h * 480 / 1080, left = (w - side) / 2, top = (h - side) / 2;
    ASSERT_LT(top + side, lineY);
    EXPECT_GT(picture.CountBrighterThan(60, left, top, left + side, top + side), side * side / 20)
        << "the emblem's flake";
    // Above the flake the picture runs on across the square's top and sides: for most pixels
    // along an edge, the step from just outside to just inside is no larger than the scenery's
    // own step over the same distance further out (the median, since houses, the team or the
    // horizon may cross an edge anywhere).
    const int margin = 4;
    const auto median = [](std::vector<int> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    // The step across an edge beyond the scenery's: inside, outside and further out lie on one
    // line, each 2 * margin from the next.
    const auto seam = [&](int xIn, int yIn, int xOut, int yOut, int xFar, int yFar) {
        const int outside = picture.Brightness(xOut, yOut);
        return std::abs(picture.Brightness(xIn, yIn) - outside) -
               std::abs(outside - picture.Brightness(xFar, yFar));
    };
    std::vector<int> topSeam, sideSeam;
    for (int x = left; x < left + side; ++x)
        topSeam.push_back(seam(x, top + margin, x, top - margin, x, top - 3 * margin));
    for (int y = top; y < top + side / 8; ++y) {
        sideSeam.push_back(seam(left + margin, y, left - margin, y, left - 3 * margin, y));
        const int right = left + side;
        sideSeam.push_back(seam(right - margin, y, right + margin, y, right + 3 * margin, y));
    }
    EXPECT_LT(median(topSeam), 8) << "the square's top edge";
    EXPECT_LT(median(sideSeam), 8) << "the square's sides";
}

TEST_F(ND_PLAYER_SUITE, TestingModeWithoutPicturesWritesNone)
{
    ASSERT_EQ(RunPlayer(m_Folder, "/TESTINGMODE=0,5,2"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Nivor Dorvin01.jpg"));
}

}  // namespace
