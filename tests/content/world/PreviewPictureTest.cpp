// The settings program's preview picture as a stranger sees it, at its own 152 x 112: a night
// sky over the land, a town with lit windows, and the sleigh and its team where the shot puts
// them, large enough to make out.
#include "PreviewScene.h"
#include "WorldPack.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace WorldCheck {

namespace {

constexpr int kWidth = 152, kHeight = 112;

struct Picture {
    int width = 0, height = 0;
    std::vector<PackImages::Rgb> pixels;  // rows top first, 0..1

    const PackImages::Rgb& At(int x, int y) const
    {
        return pixels[static_cast<size_t>(y * width + x)];
    }
};

Picture DecodePreview()
{
    const std::string jpeg = ReadBytes(ND_WORLD_DIR "/Preview.jpg");
    Picture picture;
    int channels = 0;
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()),
                                         static_cast<int>(jpeg.size()), &picture.width,
                                         &picture.height, &channels, 3);
    if (!rgb)
        return {};
    for (int i = 0; i < picture.width * picture.height; ++i)
        picture.pixels.push_back(
            {rgb[i * 3] / 255.0f, rgb[i * 3 + 1] / 255.0f, rgb[i * 3 + 2] / 255.0f});
    stbi_image_free(rgb);
    return picture;
}

const ScenePack::Scene& Team()
{
    static const ScenePack::Scene s_Team = [] {
        ScenePack::Scene scene;
        const std::string bytes = ReadBytes(ND_TEAM_DIR "/Sani.SSS");
        if (bytes.empty() || !ParseScenePack(scene, bytes.data(), bytes.size()))
            scene.Clear();
        return scene;
    }();
    return s_Team;
}

float Luminance(const PackImages::Rgb& c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

bool IsRed(const PackImages::Rgb& c)
{
    return c[0] > 0.3f && c[0] > 2.0f * c[1] && c[0] > 2.0f * c[2];
}

// A speck of lamplight: a warm, bright pixel among darker ones, as a lit window in a wall at night
// is, and neither a stretch of warm snow nor a dark window is.
bool IsLitWindow(const Picture& picture, int x, int y)
{
    const PackImages::Rgb& c = picture.At(x, y);
    const float brightness = Luminance(c);
    if (c[0] < c[2] + 0.08f || c[1] < 0.6f * c[0] || IsRed(c) || brightness < 0.35f)
        return false;
    int darker = 0;
    float around = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) {
                const float neighbour = Luminance(picture.At(x + dx, y + dy));
                darker += neighbour < brightness - 0.04f ? 1 : 0;
                around += neighbour / 8.0f;
            }
    return darker >= 6 && around < 0.37f && around < brightness - 0.1f;
}

// Where a point in the world falls in the picture, in pixels; nothing behind the camera.
std::optional<std::array<float, 2>> Project(const WorldView::PreviewShot& shot,
                                            const std::array<float, 3>& point)
{
    const WorldView::Matrix4& m = shot.camera;
    const std::array<float, 3> d{point[0] - m[12], point[1] - m[13], point[2] - m[14]};
    const auto along = [&](size_t row) {
        return d[0] * m[row * 4] + d[1] * m[row * 4 + 1] + d[2] * m[row * 4 + 2];
    };
    const float depth = -along(2);
    if (depth <= 0.0f)
        return std::nullopt;
    return std::array<float, 2>{(0.5f + 0.5f * shot.projection[0] * along(0) / depth) * kWidth,
                                (0.5f - 0.5f * shot.projection[5] * along(1) / depth) * kHeight};
}

template <class Test>
int CountWithin(const Picture& picture, const std::array<float, 2>& centre, int radius,
                const Test& test)
{
    int count = 0;
    const int cx = static_cast<int>(centre[0]), cy = static_cast<int>(centre[1]);
    for (int y = std::max(1, cy - radius); y <= std::min(picture.height - 2, cy + radius); ++y)
        for (int x = std::max(1, cx - radius); x <= std::min(picture.width - 2, cx + radius); ++x)
            count += test(x, y) ? 1 : 0;
    return count;
}

class PreviewPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(Team().geomobject_size(), 0) << "the team pack did not load";
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
    }
    const Picture picture = DecodePreview();
};

// Night: the sky at the top dark and blue, and the whole picture dim, not the grey-white of snow
// by day.
TEST_F(PreviewPicture, IsANightSkyOverADimLand)
{
    PackImages::Rgb top{}, all{};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (size_t k = 0; k < 3; ++k) {
                all[k] += picture.At(x, y)[k] / (kWidth * kHeight);
                if (y < kHeight / 8)
                    top[k] += picture.At(x, y)[k] / (kWidth * (kHeight / 8));
            }
    EXPECT_LT(Luminance(top), 0.2f);
    EXPECT_GT(top[2], top[0] + 0.05f) << "a blue night sky";
    EXPECT_LT(Luminance(all), 0.4f);
    EXPECT_GT(all[2], all[0]) << "moonlight is blue";
}

TEST_F(PreviewPicture, ShowsLitWindowsInTheLowerHalf)
{
    int windows = 0;
    for (int y = kHeight / 2; y + 1 < kHeight; ++y)
        for (int x = 1; x + 1 < kWidth; ++x)
            windows += IsLitWindow(picture, x, y) ? 1 : 0;
    EXPECT_GE(windows, 10);
}

// The path dummies carry the pairs and the sleigh: projected, they must fall in the picture far
// enough apart, with the red of the sleigh and its driver round the sleigh's and pale antlers and
// necks on dark bodies round each pair's.
TEST_F(PreviewPicture, ShowsTheSleighAndEachPairWhereTheShotPutsThem)
{
    const WorldView::PreviewShot shot = WorldView::ComposePreviewShot(
        LoadPack("Land.SSS"), Team(), static_cast<float>(kWidth) / kHeight);
    const WorldView::CPackPose pose({&Team()}, shot.placement);
    std::vector<std::array<float, 2>> dummies;
    for (const char* name : {"PathMoveDummy01", "PathMoveDummy02", "PathMoveDummy03",
                             "PathMoveDummy04", "PathMoveDummy05"}) {
        SCOPED_TRACE(name);
        const WorldView::Matrix4 world = pose.World(name, shot.key);
        const std::optional<std::array<float, 2>> at =
            Project(shot, {world[12], world[13], world[14]});
        ASSERT_TRUE(at.has_value());
        EXPECT_GT((*at)[0], 4.0f);
        EXPECT_LT((*at)[0], kWidth - 4.0f);
        EXPECT_GT((*at)[1], 4.0f);
        EXPECT_LT((*at)[1], kHeight - 4.0f);
        dummies.push_back(*at);
    }
    const std::array<float, 2>& lead = dummies.front();
    const std::array<float, 2>& sleigh = dummies.back();
    EXPECT_GT(std::abs(sleigh[0] - lead[0]), 0.45f * kWidth) << "large enough to make out";

    const int red =
        CountWithin(picture, sleigh, 16, [&](int x, int y) { return IsRed(picture.At(x, y)); });
    EXPECT_GE(red, 60) << "the sleigh and the driver's coat";
    for (size_t pair = 0; pair + 1 < dummies.size(); ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair + 1));
        EXPECT_GE(CountWithin(picture, dummies[pair], 6,
                              [&](int x, int y) {
                                  return Luminance(picture.At(x, y)) > 0.45f &&
                                         !IsRed(picture.At(x, y));
                              }),
                  3);
        EXPECT_GE(CountWithin(picture, dummies[pair], 6,
                              [&](int x, int y) { return Luminance(picture.At(x, y)) < 0.2f; }),
                  3);
    }
}

}  // namespace

}  // namespace WorldCheck
