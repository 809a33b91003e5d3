// Draws the path shapes through the debug overlay and rasterises its lines, seen from above,
// into build/tests/Units/paths.png for a person to look at.
#include "Units/Path.h"
#include "Units/WalkSurface.h"

#include "Graphics/DebugInfo.h"

#include "SurfaceTestSupport.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr int kWidth = 840, kHeight = 600;
constexpr float kScale = 4.0f, kLeft = -5.0f, kBottom = -5.0f;

class CPicture {
public:
    CPicture() : m_Pixels(kWidth * kHeight * 3)
    {
        for (size_t i = 0; i < m_Pixels.size(); i += 3) {
            m_Pixels[i] = 18;
            m_Pixels[i + 1] = 22;
            m_Pixels[i + 2] = 34;
        }
    }
    void Line(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR color)
    {
        const float x0 = (from.x - kLeft) * kScale, y0 = kHeight - (from.y - kBottom) * kScale;
        const float x1 = (to.x - kLeft) * kScale, y1 = kHeight - (to.y - kBottom) * kScale;
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            Plot(static_cast<int>(x0 + (x1 - x0) * t), static_cast<int>(y0 + (y1 - y0) * t), color);
        }
    }
    void Cross(const D3DXVECTOR3& at, D3DCOLOR color)
    {
        Line(at - D3DXVECTOR3(1.5f, 1.5f, 0), at + D3DXVECTOR3(1.5f, 1.5f, 0), color);
        Line(at - D3DXVECTOR3(1.5f, -1.5f, 0), at + D3DXVECTOR3(1.5f, -1.5f, 0), color);
    }
    bool Write(const std::string& path) const
    {
        return stbi_write_png(path.c_str(), kWidth, kHeight, 3, m_Pixels.data(), kWidth * 3) != 0;
    }

private:
    void Plot(int x, int y, D3DCOLOR color)
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return;
        unsigned char* p = &m_Pixels[(static_cast<size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<unsigned char>(color >> 16);
        p[1] = static_cast<unsigned char>(color >> 8);
        p[2] = static_cast<unsigned char>(color);
    }

    std::vector<unsigned char> m_Pixels;
};

// The smallest distance from the point to 400 samples of the path.
float DistanceToPath(CPath& path, const D3DXVECTOR3& point)
{
    float nearest = FLT_MAX;
    const float length = path.GetLength();
    for (int i = 0; i <= 400; ++i) {
        float d = length * static_cast<float>(i) / 400.0f;
        D3DXVECTOR3 position;
        path.GetPosition(d, &position);
        const D3DXVECTOR3 away = position - point;
        nearest = std::min(nearest, D3DXVec3Length(&away));
    }
    return nearest;
}

}  // namespace

TEST(PathPictureTest, DrawsCustomPolylineArcSwingAndRoutePaths)
{
    // A net with an obstacle hole in its middle, 10 units a cell.
    const CMountedFolder folder;
    SurfaceHeader header;
    header.originX = 0.0f;
    header.originY = 95.0f;
    header.width = 120.0f;
    header.height = 40.0f;
    header.colMax = 12;
    header.rowMax = 4;
    WalkSurface surface;
    ASSERT_TRUE(LoadSurface(surface, folder, header, [](float, float) { return 0.0f; },
                            {{1, 5}, {2, 5}, {3, 5}, {2, 6}, {3, 6}, {4, 6}, {1, 4}, {2, 4}}));

    const std::vector<D3DXVECTOR3> custom = {{5, 10, 0},  {20, 40, 0}, {50, 48, 0},
                                             {70, 20, 0}, {95, 12, 0}, {110, 40, 0}};
    std::vector<CPath> paths(5);
    for (CPath& path : paths) {
        path.SetSurface(&surface);
        path.SetFollowSurface(false);
        path.SetSmoothRoute(false);
    }
    ASSERT_TRUE(paths[0].BuildCustomPath(custom));
    ASSERT_TRUE(
        paths[1].BuildCustomPathPolyline({{5, 60, 0}, {35, 85, 0}, {65, 60, 0}, {95, 85, 0}}));
    ASSERT_TRUE(paths[2].BuildArcPath({150, 20, 0}, {170, 20, 0}, CPath::CounterClockwise, 4.5f));
    ASSERT_TRUE(paths[3].BuildSwingPath({135, 60, 0}, {165, 75, 0}, {165, 115, 0}));
    ASSERT_TRUE(paths[4].BuildPathBetweenNodes(surface.GetNode(2, 0), surface.GetNode(2, 12)));
    EXPECT_EQ(paths[4].GetKind(), CPath::Spline);

    // The chain starts and ends at its end points and passes near, not through, the others
    // (it smooths strongly: each segment takes over from the middle of the one before).
    EXPECT_LT(DistanceToPath(paths[0], custom.front()), 1e-3f);
    EXPECT_LT(DistanceToPath(paths[0], custom.back()), 1e-3f);
    for (size_t i = 1; i + 1 < custom.size(); ++i) {
        const float away = DistanceToPath(paths[0], custom[i]);
        EXPECT_GT(away, 1.0f) << i;
        EXPECT_LT(away, 15.0f) << i;
    }
    EXPECT_EQ(paths[4].GetRoute().front(), surface.GetNode(2, 0));
    EXPECT_EQ(paths[4].GetRoute().back(), surface.GetNode(2, 12));

    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    pDebug->Clear();
    surface.DebugDraw(pDebug, false, false);
    const size_t netVertices = pDebug->GetLines().GetVertices().size();
    for (CPath& path : paths)
        path.DebugDraw(pDebug);

    CPicture picture;
    const std::vector<DebugVertex>& lines = pDebug->GetLines().GetVertices();
    ASSERT_GT(lines.size(), netVertices);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        // The net in grey under the paths.
        const D3DCOLOR color = i < netVertices ? 0xFF505868u : lines[i].Color;
        picture.Line({lines[i].X, lines[i].Y, 0}, {lines[i + 1].X, lines[i + 1].Y, 0}, color);
    }
    for (const D3DXVECTOR3& point : custom)
        picture.Cross(point, 0xFFFFE040u);
    pDebug->Clear();
    EXPECT_TRUE(picture.Write(ND_TEST_OUTPUT_DIR "/paths.png"));
}
