#include "PreviewScene.h"
#include "World.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace World {

namespace {

constexpr int kPreviewWidth = 152;
constexpr int kPreviewHeight = 112;
// Each preview pixel averages this many drawn pixels each way, which smooths the edges that the
// software view draws without filtering.
constexpr int kSamples = 4;

ScenePack::Scene ReadPack(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    ScenePack::Scene scene;
    if (bytes.empty() || !scene.ParseFromString(bytes))
        throw std::runtime_error("cannot read the pack " + path);
    return scene;
}

}  // namespace

void WritePreviewPicture(const std::string& landPath, const std::string& skyPath,
                         const std::string& teamFolder, const std::string& path)
{
    const ScenePack::Scene land = ReadPack(landPath);
    const ScenePack::Scene sky = ReadPack(skyPath);
    const ScenePack::Scene team = ReadPack(teamFolder + "/Sani.SSS");
    constexpr int kWidth = kPreviewWidth * kSamples, kHeight = kPreviewHeight * kSamples;
    const WorldView::PreviewShot shot = WorldView::ComposePreviewShot(
        land, team, static_cast<float>(kPreviewWidth) / static_cast<float>(kPreviewHeight));
    const std::vector<PackImages::Rgb> pixels =
        WorldView::RenderPreview(land, sky, team, shot, kWidth, kHeight);
    CImage picture(kPreviewWidth, kPreviewHeight);
    for (int y = 0; y < kPreviewHeight; ++y)
        for (int x = 0; x < kPreviewWidth; ++x) {
            Color sum{0.0f, 0.0f, 0.0f, 0.0f};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const PackImages::Rgb& rgb = pixels[static_cast<size_t>(
                        (y * kSamples + sy) * kWidth + x * kSamples + sx)];
                    sum = sum + Color{rgb[0], rgb[1], rgb[2], 1.0f};
                }
            picture.Set(x, y, sum * (1.0f / (kSamples * kSamples)));
        }
    // Above 90 the colours keep every pixel: at this size the sleigh's red and the windows'
    // lamplight are a few pixels each.
    if (!WriteFileBytes(path, EncodeJpeg(picture, 95)))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace World
