// Ten minutes of the lead's flight over the world's landscape, drawn from above onto the
// landscape's light map into build/tests/Title/flight.png for a person to look at: towns as
// yellow squares with their dip radius, free points as cyan crosses, the path from blue (low)
// to red (high). Checks what the picture should show: circles round the positions flown to and
// dips over the towns.
#include "Objects/ScenePack.h"
#include "Platform/System/Random.h"
#include "Platform/System/Resources.h"

#include "SleighFlightRig.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

constexpr float kHalfSize = 14000.0f;  // the terrain square's half width
constexpr float kView = 10000.0f;      // the picture's half width: every marker, less mountains
constexpr int kSize = 1024;

class CTopView {
public:
    // The light map as background, dimmed so the marks stand out.
    explicit CTopView(const std::string& jpeg) : m_Pixels(kSize * kSize * 3, 40)
    {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pImage =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(jpeg.data()),
                                  static_cast<int>(jpeg.size()), &width, &height, &channels, 3);
        if (!pImage)
            return;
        // The light map spans the whole terrain square, rows from +y down.
        const auto source = [&](int pixel, int extent) {
            const float world = (static_cast<float>(pixel) / kSize * 2.0f - 1.0f) * kView;
            return std::clamp(static_cast<int>((world + kHalfSize) / (2.0f * kHalfSize) * extent),
                              0, extent - 1);
        };
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const size_t from =
                    (static_cast<size_t>(source(y, height)) * width + source(x, width)) * 3;
                for (int c = 0; c < 3; ++c)
                    m_Pixels[(static_cast<size_t>(y) * kSize + x) * 3 + c] =
                        static_cast<unsigned char>(pImage[from + c] * 3 / 5);
            }
        stbi_image_free(pImage);
    }
    void Plot(float wx, float wy, unsigned colour, int radius = 1)
    {
        const int cx = static_cast<int>((wx + kView) / (2.0f * kView) * kSize);
        const int cy = static_cast<int>((kView - wy) / (2.0f * kView) * kSize);
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (x >= 0 && y >= 0 && x < kSize && y < kSize) {
                    unsigned char* p = &m_Pixels[(static_cast<size_t>(y) * kSize + x) * 3];
                    p[0] = static_cast<unsigned char>(colour >> 16);
                    p[1] = static_cast<unsigned char>(colour >> 8);
                    p[2] = static_cast<unsigned char>(colour);
                }
    }
    void Circle(float wx, float wy, float r, unsigned colour)
    {
        for (int i = 0; i < 720; ++i) {
            const float a = static_cast<float>(i) * 3.14159265f / 360.0f;
            Plot(wx + r * std::cos(a), wy + r * std::sin(a), colour, 0);
        }
    }
    void Cross(float wx, float wy, unsigned colour)
    {
        for (int i = -120; i <= 120; i += 10) {
            Plot(wx + static_cast<float>(i), wy + static_cast<float>(i), colour);
            Plot(wx + static_cast<float>(i), wy - static_cast<float>(i), colour);
        }
    }
    bool Write(const char* pPath) const
    {
        return stbi_write_png(pPath, kSize, kSize, 3, m_Pixels.data(), kSize * 3) != 0;
    }

private:
    std::vector<unsigned char> m_Pixels;
};

// Blue at the lowest height, through green, to red at the highest.
unsigned HeightColour(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const auto channel = [](float v) {
        return static_cast<unsigned>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    };
    return channel(2.0f * t - 1.0f) << 16 | channel(1.0f - std::fabs(2.0f * t - 1.0f)) << 8 |
           channel(1.0f - 2.0f * t);
}

TEST(SleighFlightPictureTest, TenMinutesCircleTheMarkersAndDipOverTheTowns)
{
    const Platform::Resource* pLand = Platform::FindResource("Land.SSS");
    ASSERT_NE(pLand, nullptr);
    ScenePack::Scene pack;
    ASSERT_TRUE(ParseScenePack(pack, pLand->pData, pLand->size));
    std::vector<CFlightMarker> markers;
    for (const ScenePack::GeomObject& object : pack.geomobject()) {
        const std::string& name = object.object().name();
        const bool bTown = name.starts_with("Town") && name.size() == 9;
        if ((!bTown && !name.starts_with("Point")) || object.object().matrixframe_size() == 0)
            continue;
        const auto& m = object.object().matrixframe(0).matrix().values();
        markers.push_back({name, {m[12], m[13], m[14]}, bTown});
    }
    ASSERT_EQ(markers.size(), 11u) << "six town markers and five points";
    std::string lightMap;
    for (const ScenePack::TextureImage& image : pack.textureimage())
        if (image.name() == "TerrainLight.jpg")
            lightMap = image.data();

    Platform::srand(3);
    NivorSani::ResetAltitudeRamp();
    CSleighFlightRig rig(markers);
    rig.SetUp();
    NivorSaniManager& flight = rig.Flight();
    ASSERT_TRUE(flight.IsComplete());
    const float base = flight.GetBaseAltitude();
    std::vector<D3DXVECTOR3> track;
    for (int frame = 0; frame < 600 * 30; ++frame) {
        flight.UpdateFrame(1.0f / 30.0f, 5.0f, 50.0f, 1.0f);
        const float* p = flight.GetLeadObject()->pObject->GetPosition();
        track.emplace_back(p[0], p[1], p[2]);
    }

    CTopView view(lightMap);
    for (const D3DXVECTOR3& p : track)
        view.Plot(p.x, p.y, HeightColour((p.z - 200.0f) / (base + 60.0f - 200.0f)));
    for (size_t i = 0; i < flight.GetAltitudeTargetCount(); ++i) {
        const float* c = flight.GetAltitudeTarget(i)->pObject->GetPosition();
        view.Circle(c[0], c[1], flight.GetAltitudeTarget(i)->Radius, 0xffd040);
    }
    for (const CFlightMarker& m : markers) {
        if (m.bTown)
            view.Plot(m.Position.x, m.Position.y, 0xffe040, 5);
        else
            view.Cross(m.Position.x, m.Position.y, 0x40e0ff);
    }
    EXPECT_TRUE(view.Write(ND_TEST_OUTPUT_DIR "/flight.png"));

    // Near the markers the track turns clockwise (its heading's angle falls), round at least one
    // of them by more than a third of a turn, and never the other way round.
    std::map<std::string, float> turning;
    for (size_t i = 2; i < track.size(); ++i) {
        const float h0 =
            std::atan2(track[i - 1].y - track[i - 2].y, track[i - 1].x - track[i - 2].x);
        const float h1 = std::atan2(track[i].y - track[i - 1].y, track[i].x - track[i - 1].x);
        for (const CFlightMarker& m : markers)
            if (std::hypot(track[i].x - m.Position.x, track[i].y - m.Position.y) < 900.0f)
                turning[m.Name] += std::remainder(h1 - h0, 2.0f * 3.14159265f);
    }
    int circled = 0;
    for (const auto& [name, turn] : turning) {
        circled += turn < -2.0f ? 1 : 0;
        EXPECT_LT(turn, 1.0f) << name << " not circled anticlockwise";
    }
    EXPECT_GE(circled, 1) << "clockwise circles round the markers";

    // Over a town's centre the team flies far below the base altitude.
    float lowestOverTown = base;
    for (const D3DXVECTOR3& p : track)
        for (size_t i = 0; i < flight.GetAltitudeTargetCount(); ++i) {
            const float* c = flight.GetAltitudeTarget(i)->pObject->GetPosition();
            if (std::hypot(p.x - c[0], p.y - c[1]) < 500.0f)
                lowestOverTown = std::min(lowestOverTown, p.z);
        }
    EXPECT_LT(lowestOverTown, base - 100.0f) << "dips over the towns";
}

}  // namespace
