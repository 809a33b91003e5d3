/*
 * Exercises CPath: each test builds a path with one of its builders, then asks for positions by
 * distance and checks kind, length, direction and control points. GetPosition takes the distance
 * by reference and remembers its last answer, so the order of queries matters, and the helper At
 * shields callers from the write-back. The path kinds differ in what they answer at and beyond
 * their length, which many expectations pin down. RouteTest adds a small loaded surface for paths
 * that follow nodes or ground height.
 */
#include "Units/Path.h"

#include "Graphics/DebugInfo.h"
#include "Objects/Object.h"
#include "Units/WalkSurface.h"

#include "SurfaceTestSupport.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr float kPi = 3.1415927f;

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

// Asks the path at d and hands back position and answer.
std::pair<bool, D3DXVECTOR3> At(CPath& path, float d, D3DXVECTOR3 position = {9, 9, 9})
{
    // d is the helper's own copy, so a wrapped distance does not reach the caller. The default
    // position of nines survives when the path writes nothing, which tells "no position" from a
    // position at the origin.
    const bool bFound = path.GetPosition(d, &position);
    return {bFound, position};
}

}  // namespace

TEST(PathTest, LoopingPathWrapsTheDistanceAndWritesItBack)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {100, 0, 0}}));
    path.SetLoop(true);
    float d = 250.0f;
    D3DXVECTOR3 position;
    EXPECT_TRUE(path.GetPosition(d, &position));
    // 250 on a path of length 100 wraps twice to 50, and the wrapped value is written back into
    // the caller's variable.
    EXPECT_FLOAT_EQ(d, 50.0f);
    ExpectNear(position, {50, 0, 0}, 1e-4f);
    // Every builder starts without the loop.
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {100, 0, 0}}));
    EXPECT_FALSE(path.IsLoop());
}

TEST(PathTest, ThreeCustomPointsMakeAPolyline)
{
    const D3DXVECTOR3 p0(0, 0, 0), p1(3, 4, 0), p2(3, 4, 12);
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({p0, p1, p2}));
    EXPECT_EQ(path.GetKind(), CPath::Polyline);
    // The legs measure 5 (a 3-4-5 triangle) and 12.
    EXPECT_FLOAT_EQ(path.GetLength(), 17.0f);
    EXPECT_EQ(At(path, 0.0f), std::make_pair(true, p0));
    // Distance 5 falls exactly on the corner. The position is p1, and the direction is already
    // that of the second leg, straight up.
    auto [bMiddle, middle] = At(path, 5.0f);
    EXPECT_TRUE(bMiddle);
    ExpectNear(middle, p1, 1e-5f);
    ExpectNear(path.GetDirection(), {0, 0, 1}, 1e-6f);
    // Past the length the answer is false, but the end point is still written.
    auto [bBeyond, beyond] = At(path, 17.5f);
    EXPECT_FALSE(bBeyond);
    EXPECT_EQ(beyond, p2);

    // Exactly at its length no entry lies beyond: false, and nothing is written.
    ASSERT_TRUE(At(path, 1.0f).first);
    const D3DXVECTOR3 direction = path.GetDirection();
    EXPECT_EQ(At(path, 17.0f), std::make_pair(false, D3DXVECTOR3(9, 9, 9)));
    EXPECT_EQ(path.GetDirection(), direction);
}

TEST(PathTest, FourCustomPointsMakeABezierChainWithExactEnds)
{
    const std::vector<D3DXVECTOR3> points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 5}};
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath(points));
    EXPECT_EQ(path.GetKind(), CPath::Spline);
    const float length = path.GetLength();
    EXPECT_EQ(At(path, 0.0f), std::make_pair(true, points.front()));
    // A curve does answer true at exactly its length, where the polyline in the test above answers
    // false.
    auto [bEnd, end] = At(path, length);
    EXPECT_TRUE(bEnd);
    ExpectNear(end, points.back(), 1e-4f);
    auto [bBeyond, beyond] = At(path, length + 1.0f);
    EXPECT_FALSE(bBeyond);
    ExpectNear(beyond, points.back(), 1e-4f);
    // A failed query inside answers the previous position, and true.
    ASSERT_TRUE(At(path, 3.0f).first);
    const D3DXVECTOR3 previous = At(path, 3.0f).second;
    // The path keeps its last position between queries, which is why the query at 3 has to come
    // right before the one at -1.
    EXPECT_EQ(At(path, -1.0f), std::make_pair(true, previous));

    // The same points as a forced polyline.
    ASSERT_TRUE(path.BuildCustomPathPolyline(points));
    EXPECT_EQ(path.GetKind(), CPath::Polyline);
    // The last leg runs 10 along x and 5 along z, hence the square root of 125.
    EXPECT_FLOAT_EQ(path.GetLength(), 10.0f + 10.0f + std::sqrt(125.0f));
}

TEST(PathTest, BuildersRefuseFewerThanTwoPoints)
{
    struct {
        // A pointer to member lets one loop drive both builders, which share this signature.
        bool (CPath::*build)(const std::vector<D3DXVECTOR3>&);
        const char* line;
    } const cases[] = {
        {&CPath::BuildCustomPath,
         "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"},
        {&CPath::BuildCustomPathPolyline, "Error at function CPath::BuildCustomPathPolyline not "
                                          "enough points, must be at least 2.\n"},
    };
    for (const auto& c : cases) {
        CPath path;
        // Starts from a valid segment so that a refused build can be seen to drop the old shape:
        // the kind becomes None, the length 0, and no position is found.
        ASSERT_TRUE(path.BuildSegmentPath({0, 0, 0}, {1, 0, 0}));
        const CLogMark mark;
        EXPECT_FALSE((path.*c.build)({{1, 2, 3}}));
        EXPECT_NE(mark.Text().find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(path.GetKind(), CPath::None);
        EXPECT_FALSE(At(path, 0.0f).first);
        EXPECT_EQ(path.GetLength(), 0.0f);
    }
}

TEST(PathTest, SegmentToItselfAnswersItsPointAndFalse)
{
    const D3DXVECTOR3 point(4, 5, 6);
    CPath path;
    ASSERT_TRUE(path.BuildSegmentPath(point, point));
    // With no length there is no valid distance, so below, at and above zero the point is written
    // and the answer is false.
    for (const float d : {-1.0f, 0.0f, 3.0f})
        EXPECT_EQ(At(path, d), std::make_pair(false, point)) << d;

    ASSERT_TRUE(path.BuildSegmentPath({0, 0, 0}, {0, 8, 0}));
    EXPECT_EQ(At(path, 2.0f), std::make_pair(true, D3DXVECTOR3(0, 2, 0)));
    // At exactly its length a segment answers false like a polyline, but it does write its end
    // point.
    EXPECT_EQ(At(path, 8.0f), std::make_pair(false, D3DXVECTOR3(0, 8, 0)));
    ExpectNear(path.GetDirection(), {0, 1, 0}, 0.0f);
}

TEST(PathTest, ArcOfHalfATurnEndsJustBeforeItsLength)
{
    // The builder widens the radius by 1 %.
    CPath path;
    // Dividing by 1.01 cancels the widening, so the radius is 10 and the length 10 * pi, about
    // 31.416.
    ASSERT_TRUE(path.BuildArcPath({10.0f / 1.01f, 0, 0}, {0, 0, 0}, CPath::Clockwise, kPi));
    EXPECT_NEAR(path.GetArcRadius(), 10.0f, 1e-5f);
    EXPECT_NEAR(path.GetLength(), 10.0f * kPi, 1e-4f);
    // Clockwise from +x: a quarter of the way round lies at -y; z is the caller's.
    auto [bQuarter, quarter] = At(path, 5.0f * kPi, {0, 0, 2});
    EXPECT_TRUE(bQuarter);
    ExpectNear(quarter, {0, -10, 2}, 1e-4f);
    ExpectNear(path.GetDirection(), {-1, 0, 0}, 1e-5f);
    // 31.4 is just short of the length and still answers; the length itself no longer does.
    EXPECT_TRUE(At(path, 31.4f).first);
    EXPECT_FALSE(At(path, 10.0f * kPi).first);
    EXPECT_FALSE(At(path, 40.0f).first);

    ASSERT_TRUE(path.BuildArcPath({0, 5, 0}, {0, 0, 0}, CPath::CounterClockwise, kPi));
    // The radius is 5 * 1.01 = 5.05, and a quarter turn counter-clockwise from +y ends on -x.
    ExpectNear(At(path, 5.05f * kPi / 2.0f, {0, 0, 0}).second, {-5.05f, 0, 0}, 1e-4f);
    // A start on the centre gives no radius. The build fails and also clears the radius of the arc
    // built before.
    EXPECT_FALSE(path.BuildArcPath({1, 1, 1}, {1, 1, 1}, CPath::Clockwise, kPi));
    EXPECT_EQ(path.GetArcRadius(), 0.0f);
}

TEST(PathTest, SwingPathBlendsTheRadiusAboutThePivot)
{
    const D3DXVECTOR3 pivot(5, 5, 0);
    // From 10 units east of the pivot round to 20 units north: counter-clockwise.
    CPath path;
    ASSERT_TRUE(
        path.BuildSwingPath(pivot + D3DXVECTOR3(10, 0, 0), pivot, pivot + D3DXVECTOR3(0, 20, 0)));
    EXPECT_EQ(path.GetKind(), CPath::Spline);
    const std::vector<D3DXVECTOR3>& points = path.GetCurve().GetControlPoints();
    // The start, nine points in between and the end.
    ASSERT_EQ(points.size(), 11u);
    for (int i = 1; i <= 9; ++i) {
        const D3DXVECTOR3 offset = points[static_cast<size_t>(i)] - pivot;
        // Radius and angle both move in ten equal steps from 10 units at 0 degrees to 20 units at
        // 90 degrees. Point 5, for example, lies 15 units out at 45 degrees.
        EXPECT_NEAR(Length(offset), 10.0f + static_cast<float>(i), 1e-4f) << i;
        EXPECT_NEAR(std::atan2(offset.y, offset.x), kPi / 2.0f * static_cast<float>(i) / 10.0f,
                    1e-5f)
            << i;
    }
    // The mirrored case turns clockwise.
    ASSERT_TRUE(
        path.BuildSwingPath(pivot + D3DXVECTOR3(10, 0, 0), pivot, pivot + D3DXVECTOR3(0, -20, 0)));
    // The middle point lies below the pivot, so the swing took the short way round to the south
    // and not the long way through the north.
    EXPECT_LT(path.GetCurve().GetControlPoints()[5].y, pivot.y);

    // The stone stands on the pivot and the tree 20 units north of it, which repeats the first
    // swing with objects in place of points.
    Object stone("stone"), tree("tree");
    stone.SetPosition(5, 5, 0);
    tree.SetPosition(5, 25, 0);
    EXPECT_TRUE(path.BuildSwingPathBetweenObjects(pivot + D3DXVECTOR3(10, 0, 0), &stone, &tree));
    EXPECT_EQ(path.GetCurve().GetControlPoints().back(), D3DXVECTOR3(5, 25, 0));
    // The same object as pivot and goal leaves no radius to swing to, so the build is refused, as
    // it is for a null object.
    EXPECT_FALSE(path.BuildSwingPathBetweenObjects({0, 0, 0}, &stone, &stone));
    EXPECT_FALSE(path.BuildSwingPathBetweenObjects({0, 0, 0}, nullptr, &tree));
}

TEST(PathTest, IntermediatePathBridgesOntoTheNewPath)
{
    CPath road;
    ASSERT_TRUE(road.BuildCustomPath({{0, 20, 0}, {30, 20, 0}, {60, 20, 0}, {90, 20, 0}}));
    CPath current;
    ASSERT_TRUE(current.BuildCustomPath({{0, 0, 0}, {40, 0, 0}}));

    // Without a transition length: a straight segment to the nearest sample of the new path.
    float d = 40.0f - 1.0f;
    // The path replaces its own shape: it reads its position at d from the old one and then
    // becomes the bridge that starts there.
    ASSERT_TRUE(current.BuildIntermediatePath(&road, d, 0.0f));
    EXPECT_EQ(current.GetKind(), CPath::Segment);
    EXPECT_FLOAT_EQ(d, 39.0f);
    // The query at 100 lies far past the bridge, so it returns the bridge's end, the point where
    // it meets the road.
    auto [bEnd, end] = At(current, 100.0f);
    EXPECT_FALSE(bEnd);
    EXPECT_NEAR(end.y, 20.0f, 1e-4f);
    // The end is one of the samples taken along the road, so x is held to a thirtieth of the
    // road's length and not to the exact foot of the perpendicular.
    EXPECT_NEAR(end.x, 39.0f, road.GetLength() / 30.0f);

    // Built again because the call above turned current into the bridge.
    ASSERT_TRUE(current.BuildCustomPath({{0, 0, 0}, {40, 0, 0}}));
    d = 39.0f;
    ASSERT_TRUE(current.BuildIntermediatePath(&road, d, 12.0f));
    EXPECT_EQ(current.GetKind(), CPath::Spline);
    const std::vector<D3DXVECTOR3>& bridge = current.GetCurve().GetControlPoints();
    ASSERT_EQ(bridge.size(), 4u);
    EXPECT_EQ(bridge[0], D3DXVECTOR3(39, 0, 0));
    // The second control point lies a third of the transition length ahead in the current
    // direction: 39 + 12 / 3 = 43. That is past the old path's end at 40, so it extends the
    // direction and does not follow the path.
    ExpectNear(bridge[1], {43, 0, 0}, 1e-5f);
    D3DXVECTOR3 onRoad;
    // With a transition length the call changes d into a distance on the new path. Asking the road
    // at that distance must give the last control point of the bridge.
    float e = d;
    ASSERT_TRUE(road.GetPosition(e, &onRoad));
    EXPECT_EQ(bridge[3], onRoad);

    const CLogMark mark;
    EXPECT_FALSE(current.BuildIntermediatePath(nullptr, d, 0.0f));
    EXPECT_NE(mark.Text().find("Error at function CPath::BuildIntermediatePath, new path is "
                               "null.\n"),
              std::string::npos);
}

TEST(PathTest, FromPathSamplesTheSourceAndKeepsItsLoop)
{
    CPath source;
    ASSERT_TRUE(source.BuildArcPath({10, 0, 0}, {0, 0, 0}, CPath::CounterClockwise, kPi));
    source.SetFollowSurface(false);
    CPath copy;
    // Two samples are refused, while the three used for the ring below are accepted.
    EXPECT_FALSE(copy.BuildFromPath(source, 2));
    ASSERT_TRUE(copy.BuildFromPath(source, 5));
    EXPECT_EQ(copy.GetKind(), CPath::Spline);
    EXPECT_EQ(copy.GetCurve().GetControlPoints().size(), 5u);
    EXPECT_FALSE(copy.IsLoop());

    CPath ring;
    ASSERT_TRUE(ring.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    ring.SetLoop(true);
    ASSERT_TRUE(copy.BuildFromPath(ring, 3));
    EXPECT_TRUE(copy.IsLoop());
    // For a looping source the first sample is added again at the end to close the curve, so three
    // samples become four control points.
    EXPECT_EQ(copy.GetCurve().GetControlPoints().size(), 4u);
    EXPECT_EQ(copy.GetCurve().GetControlPoints().back(), D3DXVECTOR3(0, 0, 0));
}

TEST(PathTest, LookAheadFindsTheEnd)
{
    CPath path;
    ASSERT_TRUE(path.BuildSegmentPath({0, 0, 0}, {10, 0, 0}));
    // A negative distance answers true at once, and zero steps answer false in the next line.
    EXPECT_TRUE(path.ReachesEndWithin(-1.0f, 4));
    EXPECT_FALSE(path.ReachesEndWithin(5.0f, 0));
    EXPECT_FALSE(path.ReachesEndWithin(5.0f, 4));
    EXPECT_TRUE(path.ReachesEndWithin(50.0f, 4));
    path.SetLoop(true);
    // The end is found even on a looping path, where wrapped distances would hide it. The loop
    // flag must be back in place afterwards.
    EXPECT_TRUE(path.ReachesEndWithin(50.0f, 4));
    EXPECT_TRUE(path.IsLoop());
}

TEST(PathTest, CopiesAnswerAlike)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}}));
    path.SetLoop(true);
    CPath copy(path);
    CPath assigned;
    assigned.Assign(path);
    // The two are asked at the same distance with fresh queries, and both the flag and the
    // position have to match. Assign is held to the same result as the copy constructor.
    EXPECT_EQ(At(copy, 7.0f), At(path, 7.0f));
    EXPECT_EQ(At(assigned, 7.0f), At(path, 7.0f));
    EXPECT_TRUE(assigned.IsLoop());
    // Reset drops the shape and keeps the loop flag.
    path.Reset();
    EXPECT_EQ(path.GetKind(), CPath::None);
    EXPECT_TRUE(path.IsLoop());
    EXPECT_FALSE(At(path, 1.0f).first);
    // The copy still answers after the original was reset, so it does not share the original's
    // shape.
    EXPECT_TRUE(At(copy, 1.0f).first);
}

TEST(PathTest, DebugDrawingAddsItsLinesToTheOverlay)
{
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    // Two vertices make one line. The overlay is a single shared instance, so the tests compare
    // counts before and after drawing and not totals.
    const auto lines = [pDebug] { return pDebug->GetLines().GetVertices().size() / 2; };
    struct {
        std::vector<D3DXVECTOR3> points;
        size_t lines;
    } const cases[] = {
        {{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, 2 + 7 + 7},
    };
    for (const auto& c : cases) {
        CPath path;
        ASSERT_TRUE(path.BuildCustomPath(c.points));
        const size_t before = lines();
        path.DebugDraw(pDebug);
        EXPECT_EQ(lines() - before, c.lines);
    }
    CPath arc;
    ASSERT_TRUE(arc.BuildArcPath({10, 0, 0}, {0, 0, 0}, CPath::Clockwise, kPi));
    // The flag is set so that the check after drawing can show that DebugDraw leaves it on.
    arc.SetLoop(true);
    size_t before = lines();
    arc.DebugDraw(pDebug);
    EXPECT_EQ(lines() - before, 9u);
    EXPECT_TRUE(arc.IsLoop());
    CPath segment;
    ASSERT_TRUE(segment.BuildSegmentPath({0, 0, 0}, {1, 0, 0}));
    before = lines();
    segment.DebugDraw(pDebug);
    EXPECT_EQ(lines() - before, 1u);
    // Leaves the shared overlay empty for whichever test uses it next.
    pDebug->Clear();
}

namespace {

// A flat surface of 8 x 3 nodes one unit apart.
class RouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SurfaceHeader header;
        // These are the highest indices, not counts: 7 and 2 give 8 columns and 3 rows. With a
        // width of 7 and a height of 2 the cells measure one unit.
        header.colMax = 7;
        header.rowMax = 2;
        header.width = 7.0f;
        header.height = 2.0f;
        ASSERT_TRUE(LoadSurface(m_Surface, m_Folder, header, [](float, float) { return 0.0f; }));
        m_Path.SetSurface(&m_Surface);
        // Thinning is on by default and would drop nodes from the routes, so it is switched off to
        // let the tests count every node.
        m_Path.SetSmoothRoute(false);
    }
    NetNode* Node(int row, int column) { return m_Surface.GetNode(row, column); }

    CMountedFolder m_Folder;
    WalkSurface m_Surface;
    // Holds a pointer to m_Surface. Declared last, it is destroyed first, so the surface outlives
    // the path.
    CPath m_Path;
};

}  // namespace

TEST_F(RouteTest, ShortRoutesToANodeArePolylinesAndLongOnesCurves)
{
    // Five route nodes: the start and every node, six entries.
    const D3DXVECTOR3 start(0.0f, 1.0f, 0.0f);
    // The start coincides with node [1][0]. It is stored as an entry of its own, which is why the
    // second entry lies at distance 0 and the length is still 4.
    ASSERT_TRUE(m_Path.BuildPathToNode(start, Node(1, 4)));
    ASSERT_EQ(m_Path.GetRoute().size(), 5u);
    EXPECT_EQ(m_Path.GetKind(), CPath::Polyline);
    ASSERT_EQ(m_Path.GetPolyline().size(), 6u);
    EXPECT_EQ(m_Path.GetPolyline()[0].position, start);
    EXPECT_EQ(m_Path.GetPolyline()[1].distance, 0.0f);
    EXPECT_EQ(m_Path.GetLength(), 4.0f);

    // Six: a curve from the start through the second to the second-last node.
    ASSERT_TRUE(m_Path.BuildPathToNode(start, Node(1, 5)));
    ASSERT_EQ(m_Path.GetRoute().size(), 6u);
    EXPECT_EQ(m_Path.GetKind(), CPath::Spline);
    const std::vector<D3DXVECTOR3>& points = m_Path.GetCurve().GetControlPoints();
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], start);
    EXPECT_EQ(points[1], Node(1, 1)->Position());
    EXPECT_EQ(points[4], Node(1, 4)->Position());

    // The goal as a point: the nearest node's route, then the point itself.
    ASSERT_TRUE(m_Path.BuildPath(start, 3.5f, 1.0f));
    EXPECT_EQ(m_Path.GetKind(), CPath::Polyline);
    EXPECT_EQ(m_Path.GetPolyline().back().position, D3DXVECTOR3(3.5f, 1.0f, 0.0f));
    // The length of 3.5 shows that the route ran to node 3 and then on to the point. Going through
    // node 4 and back would have made 4.5.
    EXPECT_EQ(m_Path.GetLength(), 3.5f);
    // x = 30 is far outside the surface, which ends at 7, so there is no goal to route to.
    EXPECT_FALSE(m_Path.BuildPath(start, 30.0f, 1.0f));
    EXPECT_FALSE(m_Path.BuildPathToNode(start, nullptr));
}

TEST_F(RouteTest, RoutesBetweenNodesAndTheirThinning)
{
    ASSERT_TRUE(m_Path.BuildPathBetweenNodes(Node(1, 0), Node(1, 3)));
    EXPECT_EQ(m_Path.GetKind(), CPath::Polyline);
    EXPECT_EQ(m_Path.GetPolyline().size(), 4u);
    ASSERT_TRUE(m_Path.BuildPathBetweenNodes(Node(1, 0), Node(1, 6)));
    EXPECT_EQ(m_Path.GetKind(), CPath::Spline);
    // Between two nodes the curve keeps all seven as control points, unlike BuildPathToNode, which
    // leaves out the first and the last.
    EXPECT_EQ(m_Path.GetCurve().GetControlPoints().size(), 7u);
    // Thinning, on by default, keeps every other node of a straight route.
    m_Path.SetSmoothRoute(true);
    // Thinned, the seven nodes become 0, 2, 4 and 6. The kind is chosen after thinning, so this
    // route is now short enough for a polyline.
    ASSERT_TRUE(m_Path.BuildPathBetweenNodes(Node(1, 0), Node(1, 6)));
    EXPECT_EQ(m_Path.GetRoute().size(), 4u);
    EXPECT_EQ(m_Path.GetKind(), CPath::Polyline);
    EXPECT_FALSE(m_Path.BuildPathBetweenNodes(Node(1, 0), Node(1, 0)));
    // The failed build has also dropped the polyline from the call before.
    EXPECT_EQ(m_Path.GetKind(), CPath::None);

    // No surface was set, so there is no net to search even though the nodes themselves are valid.
    CPath unbound;
    EXPECT_FALSE(unbound.BuildPathBetweenNodes(Node(1, 0), Node(1, 3)));
}

TEST_F(RouteTest, SegmentsAndArcsFollowTheSurface)
{
    // The end points are given at z = 9, yet positions come back at the height of the surface, 0.
    ASSERT_TRUE(m_Path.BuildSegmentPath({0.5f, 0.5f, 9.0f}, {6.5f, 0.5f, 9.0f}));
    D3DXVECTOR3 position;
    float d = 2.0f;
    ASSERT_TRUE(m_Path.GetPosition(d, &position));
    EXPECT_EQ(position, D3DXVECTOR3(2.5f, 0.5f, 0.0f));
    ASSERT_TRUE(
        m_Path.BuildArcPath({3.0f, 1.0f, 5.0f}, {4.0f, 1.0f, 5.0f}, CPath::Clockwise, 1.0f));
    d = 0.1f;
    ASSERT_TRUE(m_Path.GetPosition(d, &position));
    EXPECT_EQ(position.z, 0.0f);
    // Off the surface, further than a cell from any node: no position.
    ASSERT_TRUE(
        m_Path.BuildArcPath({20.0f, 1.0f, 5.0f}, {24.0f, 1.0f, 5.0f}, CPath::Clockwise, 1.0f));
    EXPECT_FALSE(m_Path.GetPosition(d, &position));
    // The same arc and distance answer again without a rebuild, so the setting is read at each
    // query.
    m_Path.SetFollowSurface(false);
    EXPECT_TRUE(m_Path.GetPosition(d, &position));
}

TEST(PathTest, BridgesOntoEveryKindOfPath)
{
    // Segments, arcs and polylines have no position at their length; the nearest position is
    // found among the samples they do answer.
    struct Case {
        const char* pKind;
        std::function<bool(CPath&)> build;
    };
    const Case cases[] = {
        {"segment",
         [](CPath& p) {
             return p.BuildSegmentPath({0, 20, 0}, {60, 20, 0});
         }},
        {"arc",
         [](CPath& p) {
             // The arc starts at its lowest point, 20 below the centre. The 1 % widening puts it
             // at y = 19.8, which is why the check on y below allows half a unit.
             return p.BuildArcPath({30, 20, 0}, {30, 40, 0}, 2, kPi);
         }},
        {"polyline",
         [](CPath& p) {
             return p.BuildCustomPath({{0, 20, 0}, {30, 20, 0}, {60, 20, 0}});
         }},
    };
    for (const Case& c : cases) {
        CPath target;
        target.SetFollowSurface(false);
        ASSERT_TRUE(c.build(target)) << c.pKind;
        D3DXVECTOR3 nearest;
        float at = -1.0f;
        ASSERT_TRUE(target.FindNearestPosition({30, 0, 0}, &nearest, &at)) << c.pKind;
        EXPECT_NEAR(nearest.y, 20.0f, 0.5f) << c.pKind;
        // The distance found must itself be one the path answers, so it lies strictly below the
        // length.
        EXPECT_LT(at, target.GetLength()) << c.pKind;

        CPath current;
        ASSERT_TRUE(current.BuildCustomPath({{30, -10, 0}, {30, 0, 0}}));
        float d = 5.0f;
        EXPECT_TRUE(current.BuildIntermediatePath(&target, d, 0.0f)) << c.pKind;
        // The first bridge replaced the path, so it is built again before the variant with a
        // transition length is tried. d is reset too, because the call may change it.
        ASSERT_TRUE(current.BuildCustomPath({{30, -10, 0}, {30, 0, 0}}));
        d = 5.0f;
        EXPECT_TRUE(current.BuildIntermediatePath(&target, d, 5.0f)) << c.pKind;
    }
    // A path with no position at all still has none to offer.
    CPath empty;
    D3DXVECTOR3 nearest;
    float at = 0.0f;
    // With nothing built no sample has a position, and the search has to report that instead of a
    // made-up point.
    EXPECT_FALSE(empty.FindNearestPosition({0, 0, 0}, &nearest, &at));
}

// Wrapping by a length of zero has no result, so the distance must be left as the caller gave it.
// The loop flag is set after building because the builders clear it.
TEST(PathTest, LoopingPathOfNoLengthKeepsTheDistance)
{
    struct Case {
        const char* pKind;
        std::vector<D3DXVECTOR3> points;
    };
    const Case cases[] = {
        {"segment", {{4, 5, 6}, {4, 5, 6}}},
        {"polyline", {{4, 5, 6}, {4, 5, 6}, {4, 5, 6}}},
    };
    for (const Case& c : cases) {
        CPath path;
        // Two points go through the segment builder and three through BuildCustomPath, which makes
        // a polyline of them, so both kinds are met with zero length.
        ASSERT_TRUE(c.points.size() == 2 ? path.BuildSegmentPath(c.points[0], c.points[1])
                                         : path.BuildCustomPath(c.points))
            << c.pKind;
        path.SetLoop(true);
        // 1e30 would also expose a wrap by repeated subtraction, which would make no progress on a
        // length of zero.
        for (const float asked : {0.5f, 3.0f, 1e30f}) {
            float d = asked;
            D3DXVECTOR3 position;
            path.GetPosition(d, &position);
            EXPECT_EQ(d, asked) << c.pKind;
        }
    }
}
