// Draws the path shapes through the debug overlay and rasterises its lines, seen from above,
// into build/tests/Units/paths.png for a person to look at.
#include "Units/Path.h"
#include "Units/WalkSurface.h"

#include "Graphics/DebugInfo.h"

#include "SurfaceTestSupport.h"
#include "TopDownPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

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

    CTopDownPicture picture(840, 600, 4.0f, -5.0f, -5.0f);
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
