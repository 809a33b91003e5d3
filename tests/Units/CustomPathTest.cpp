// The unit manager's custom paths and node collections through its script rows, in a real LuaJIT
// state over the crowd fixture's flat walk surface (nodes every 2 units on [0, 100]²): the four
// builders, names that are taken or empty, bad types and bad counts, closed surface routes, the
// fillet loop's points and the collections units pick targets from.
#include "CrowdTestSupport.h"

#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

// Compares by distance, not per component, and the tolerance itself still counts as near. Points
// read back from a built path are given a wider 1e-3, while points computed directly use the
// default.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d) <= tolerance;
}

// The tests drive the second manager, m_pScripted, through the Lua global Units, then read its
// state directly from C++. That way a script row is checked by what it did to the manager and not
// only by what it returned. Points added by a script gather in the manager until a build uses or
// drops them, which is why nearly every test checks how many are left.
class CustomPathTest : public CScriptedCrowdTest {
protected:
    // An empty result means the chunk ran without a script error.
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }
    // Runs the code and answers what it logged.
    std::string Logged(const std::string& code)
    {
        // The mark has to come before the run, as its text is returned as the chunk's own output.
        // Refused requests are expected to log and not raise, so a Lua error fails here, as does
        // anything left on the stack.
        const CLogMark mark;
        EXPECT_EQ(Run(code), "") << code;
        EXPECT_EQ(lua_gettop(L), 0) << code;
        return mark.Text();
    }
    size_t Points() const { return m_pScripted->GetPathPoints().size(); }
};

// A plain substring search, so an expected line may be just the beginning of a longer message.
bool Has(const std::string& log, const std::string& line)
{
    return log.find(line) != std::string::npos;
}

TEST_F(CustomPathTest, TypesAreComparedExactlyAndABadTypeKeepsThePoints)
{
    // Four points at x = 10, 20, 30 and 40, so the ends lie 30 apart.
    ASSERT_EQ(Run("for i = 0, 3 do Units:AddCustomPathPoint(10 + 10 * i, 50, 0) end"), "");
    // Only the case differs from the valid type Points. A bad type is refused before the points
    // are touched, so the script can retry with the right word without adding them again, as the
    // build further down does.
    EXPECT_TRUE(Has(Logged("Units:BuildCustomPath('A', 'points')"),
                    "Error at function UnitManager::BuildCustomPath failed to build new path, bad "
                    "path type.\n"));
    EXPECT_EQ(m_pScripted->GetCustomPath("A"), nullptr);
    EXPECT_EQ(Points(), 4u);
    EXPECT_TRUE(Has(Logged("Units:RebuildCustomPath('A', 'Fillet')"),
                    "Error at function UnitManager::RebuildCustomPath failed to build new path, "
                    "bad path type.\n"));
    EXPECT_EQ(Points(), 4u);

    ASSERT_EQ(Logged("Units:BuildCustomPath('A', 'Points')").find("Error"), std::string::npos);
    const CPath* pPath = m_pScripted->GetCustomPath("A");
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->GetKind(), CPath::Spline);
    // A successful build uses up the points, so the next path starts from an empty list.
    EXPECT_EQ(Points(), 0u);
    ASSERT_EQ(Run("length = Units:GetCustomPathLength('A')"), "");
    EXPECT_NEAR(LuaGlobalNumber(L, "length"), m_pScripted->GetCustomPathLength("A"), 1e-4);
    // The path runs straight for 30 units; the bound of 29 leaves room for the spline's measured
    // length to differ slightly.
    EXPECT_GT(LuaGlobalNumber(L, "length"), 29.0);
}

// Goes through one name's life: built, refused while taken, rebuilt in place, and removed by a
// failed rebuild. Length tells the versions apart, 10 for the first pair of points and 30 for the
// later ones.
TEST_F(CustomPathTest, ATakenNameDropsThePointsWhileARebuildReusesThePathObject)
{
    ASSERT_EQ(Run("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(20, 10, 0)\n"
                  "Units:BuildCustomPath('A', 'Polyline')"),
              "");
    CPath* pPath = m_pScripted->GetCustomPath("A");
    ASSERT_NE(pPath, nullptr);
    EXPECT_NEAR(pPath->GetLength(), 10.0f, 1e-4f);

    ASSERT_EQ(Run("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(40, 10, 0)"), "");
    EXPECT_TRUE(Has(Logged("Units:BuildCustomPath('A', 'Polyline')"),
                    "Error at function UnitManager::BuildCustomPath failed to build new path, path "
                    "with name A already exist.\n"));
    // Unlike a bad type, a taken name costs the caller its points, while the existing path keeps
    // both its object and its length of 10.
    EXPECT_EQ(Points(), 0u);
    EXPECT_EQ(m_pScripted->GetCustomPath("A"), pPath);
    EXPECT_NEAR(pPath->GetLength(), 10.0f, 1e-4f);

    ASSERT_EQ(Run("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(40, 10, 0)\n"
                  "Units:RebuildCustomPath('A', 'Polyline') Units:SetPathLoop('A', true)"),
              "");
    // The same object now carries the new route, so a pointer taken before a successful rebuild
    // still leads to the current path.
    EXPECT_EQ(m_pScripted->GetCustomPath("A"), pPath);
    EXPECT_NEAR(pPath->GetLength(), 30.0f, 1e-4f);
    EXPECT_TRUE(pPath->IsLoop());

    // A rebuild that fails takes the path away.
    ASSERT_EQ(Run("Units:AddCustomPathPoint(10, 10, 0) Units:RebuildCustomPath('A', 'Points')"),
              "");
    // One point is too few for a path. The old route is not kept as a fallback, so the name is no
    // longer found, and the earlier pointer is not used again after this.
    EXPECT_EQ(m_pScripted->GetCustomPath("A"), nullptr);
}

TEST_F(CustomPathTest, AFilletRectangleRunsClockwiseAroundItsCentreLine)
{
    // The centre line runs from (0, 0) to (10, 0) with half width 2 and count 5. The total is 2 *
    // (5 / 2) + 3 * 5 + 5 = 4 + 15 + 5 = 24, with the halving done in integers.
    const std::vector<D3DXVECTOR3> points = MakeFilletRectPoints({0, 0, 0}, {10, 0, 0}, 2.0f, 5);
    ASSERT_EQ(points.size(), 24u);
    // These are the joints of the outline. It starts in the middle of the upper side, goes right
    // to index 2, comes back along the lower side from 9 to 14, reaches the upper side again at 21
    // and ends at 23 on the point it started from.
    const std::vector<std::pair<size_t, D3DXVECTOR3>> fixed = {
        {0, {5, 2, 0}},   {1, {7.5f, 2, 0}}, {2, {10, 2, 0}},    {9, {10, -2, 0}},
        {14, {0, -2, 0}}, {21, {0, 2, 0}},   {22, {2.5f, 2, 0}}, {23, {5, 2, 0}}};
    for (const auto& [index, point] : fixed)
        EXPECT_TRUE(Near(points[index], point)) << index;
    // The right-hand cap, at indices 3 to 8. The half circle is cut into 7 steps, one more than
    // the 6 points between its ends; step 7 would be (10, -2), which is already index 9, the first
    // point of the lower side.
    for (int j = 1; j <= 6; ++j) {
        const float angle = kPi / 2 - static_cast<float>(j) * kPi / 7;
        const D3DXVECTOR3& p = points[static_cast<size_t>(2 + j)];
        EXPECT_TRUE(Near(p, {10 + 2 * std::cos(angle), 2 * std::sin(angle), 0})) << j;
        EXPECT_GT(p.x, 10.0f);
    }
    // The lower side has six points, both ends included, 2 units apart from x = 10 down to 0.
    for (int j = 0; j <= 5; ++j)
        EXPECT_TRUE(Near(points[static_cast<size_t>(9 + j)], {10.0f - 2.0f * j, -2, 0})) << j;
    // The left-hand cap runs to k = 7, as its last step lands on (0, 2), the joint at index 21.
    // The right-hand loop stops one step earlier because its end point belongs to the lower side.
    for (int k = 1; k <= 7; ++k) {
        const float angle = -kPi / 2 - static_cast<float>(k) * kPi / 7;
        EXPECT_TRUE(Near(points[static_cast<size_t>(14 + k)],
                         {2 * std::cos(angle), 2 * std::sin(angle), 0}))
            << k;
    }
    // Clockwise seen from above: the shoelace area is negative.
    float area = 0.0f;
    // The last point repeats the first, so going over neighbouring pairs covers every edge and
    // needs no wrap-around.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        area += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
    EXPECT_LT(area, 0.0f);

    // The script form takes the third point's x as the half width and its y as the count.
    ASSERT_EQ(
        Run("Units:AddCustomPathPoint(40, 40, 0) Units:AddCustomPathPoint(50, 40, 0)\n"
            "Units:AddCustomPathPoint(2, 3.9, 7) Units:BuildCustomPath('Loop', 'FilletRect')"),
        "");
    // The start is the middle of the line from (40, 40) to (50, 40), moved up by the half width of
    // 2: (45, 42). The third point's z of 7 does not lift the path.
    CPath* pLoop = m_pScripted->GetCustomPath("Loop");
    ASSERT_NE(pLoop, nullptr);
    EXPECT_EQ(pLoop->GetKind(), CPath::Spline);
    float start = 0.0f;
    D3DXVECTOR3 first;
    ASSERT_TRUE(pLoop->GetPosition(start, &first));
    EXPECT_TRUE(Near(first, {45, 42, 0}, 1e-3f));
}

TEST_F(CustomPathTest, AFilletCountThatIsNotFiniteOrTooLargeIsRefusedWithOneLine)
{
    // In Lua, 0 / 0 is NaN and 1 / 0 is infinity, neither of which can be turned into a count. The
    // other two are finite but too large: by the sum given below, 25000 would make 2 * 12500 + 3 *
    // 25000 + 5 = 100005 points, against 99997 for the accepted 24998.
    const char* counts[] = {"0 / 0", "1 / 0", "1e9", "25000"};
    for (const char* count : counts) {
        const std::string log =
            Logged(std::string("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(20, "
                               "10, 0) Units:AddCustomPathPoint(2, ") +
                   count + ", 0) Units:BuildCustomPath('Big', 'FilletRect')");
        EXPECT_TRUE(Has(log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to "
                             "build path, the third point's y"))
            << count << "\n"
            << log;
        EXPECT_EQ(m_pScripted->GetCustomPath("Big"), nullptr);
        EXPECT_EQ(Points(), 3u);
        // Without this the next count would join the three points left here, and the build would
        // fail on the number of points instead of on the count being tested.
        m_pScripted->BuildCustomPath("", "");  // drops the points
    }
    // The largest count still allowed: 2 * 12499 + 3 * 24998 + 5 points.
    ASSERT_EQ(Run("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(20, 10, 0)\n"
                  "Units:AddCustomPathPoint(2, 24998, 0) Units:BuildCustomPath('Big', "
                  "'FilletRect')"),
              "");
    EXPECT_NE(m_pScripted->GetCustomPath("Big"), nullptr);
    // Two points are no fillet rectangle; they stay.
    EXPECT_TRUE(Has(Logged("Units:AddCustomPathPoint(10, 10, 0) Units:AddCustomPathPoint(20, 10, "
                           "0) Units:BuildCustomPath('Two', 'FilletRect')"),
                    "Error at function UnitManager::BuildCustomPathFilletRect, failed to build "
                    "path, number of points for fillet rect path must be 3.\n"));
    // The two points stay, so a script can add the missing third one and build again.
    EXPECT_EQ(Points(), 2u);
}

TEST_F(CustomPathTest, AClosedSurfacePathEndsWhereItStarts)
{
    // The route is closed by repeating its first point, not by the loop flag. The coordinates are
    // odd while the nodes lie on even ones, so none of the points falls on a node.
    ASSERT_EQ(Run("for _, p in ipairs({{11, 11}, {41, 11}, {41, 41}, {11, 11}}) do\n"
                  "  Units:AddCustomPathPoint(p[1], p[2], 0)\n"
                  "end\n"
                  "Units:BuildCustomPath('Round', 'PointsSurface')"),
              "");
    CPath* pPath = m_pScripted->GetCustomPath("Round");
    ASSERT_NE(pPath, nullptr);
    float start = 0.0f;
    float end = pPath->GetLength();
    D3DXVECTOR3 first, last;
    ASSERT_TRUE(pPath->GetPosition(start, &first));
    ASSERT_TRUE(pPath->GetPosition(end, &last));
    EXPECT_TRUE(Near(first, last, 1e-3f));
    // The direct distances are 30 + 30 + 42.4, about 102. The looser bound of 80 only has to show
    // that the route really goes round, since a path that collapsed onto its start would pass the
    // check on equal ends.
    EXPECT_GT(end, 80.0f);
    EXPECT_EQ(Points(), 0u);
}

TEST_F(CustomPathTest, BadRequestsLogTheirLineAndKeepOrDropThePoints)
{
    // Each row is a script, a line it must log, and the points left afterwards. Nearly all rows
    // end with none; the exception is the surface build with a single point, which keeps it so
    // that more can be added.
    const struct {
        const char* code;
        const char* line;
        size_t pointsAfter;
    } rows[] = {
        {"Units:BuildCustomPath('X', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, no added path "
         "points.\n",
         0},
        {"Units:AddCustomPathPoint(1, 1, 0) Units:BuildCustomPath('X', 'Points')",
         "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n", 0},
        {"Units:AddCustomPathPoint(1, 1, 0) Units:AddCustomPathPoint(5, 1, 0)\n"
         "Units:BuildCustomPath('', 'Points')",
         "Error at function UnitManager::BuildCustomPath failed to build new path, path name is "
         "empty string.\n",
         0},
        {"Units:AddCustomPathPoint(1, 1, 0) Units:RebuildCustomPath('', 'Points')",
         "Error at function UnitManager::RebuildCustomPath failed to build new path, path name "
         "is empty string.\n",
         0},
        {"Units:RebuildCustomPath('X', 'Points')",
         "Error at function UnitManager::RebuildCustomPath failed to build new path, no added "
         "path points.\n",
         0},
        {"Units:AddCustomPathPoint(1, 1, 0) Units:BuildCustomPath('S', 'PointsSurface')",
         "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n", 1},
        // Equal points on a node: there is no node to start from toward itself.
        {"Units:BuildCustomPath('', '') Units:AddCustomPathPoint(20, 20, 0)\n"
         "Units:AddCustomPathPoint(20, 20, 0) Units:BuildCustomPath('S', 'PointsSurface')",
         "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of "
         "paths.\n",
         0},
        // Off the surface: no destination for any pair, so no route and no path.
        {"Units:AddCustomPathPoint(500, 500, 0) Units:AddCustomPathPoint(600, 500, 0)\n"
         "Units:BuildCustomPath('S', 'PointsSurface')",
         "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not "
         "found\n",
         0},
        {"Units:AddCustomPathPoint(1, 2, 'z')",
         "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n", 0},
        {"Units:AddCustomPathPoint(1, 2)",
         "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n", 0},
        {"Units:BuildCustomPath('X', {})",
         "Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n", 0},
        {"Units:RebuildCustomPath({}, 'Points')",
         "Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n",
         0},
        {"Units:SetPathLoop('X', 1)",
         "Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n", 0},
        {"Units:SetPathLoop(nil, true)",
         "Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n", 0},
        {"r = select('#', Units:GetCustomPathLength({}))",
         "Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n",
         0},
        {"r = Units:GetCustomPathLength('none')",
         "Error at function UnitManager::GetCustomPathLength no path with name none\n", 0},
        {"Units:AddNodesToCollectionByBoundingBox('c', 'Nothing')",
         "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name "
         "Nothing.\n",
         0},
    };
    for (const auto& row : rows) {
        const std::string log = Logged(row.code);
        EXPECT_TRUE(Has(log, row.line)) << row.code << "\n" << log;
        EXPECT_EQ(Points(), row.pointsAfter) << row.code;
        // The first letter is left out so that the search matches with or without a capital. A
        // refused call must not bring up a complaint about the stack size either.
        EXPECT_EQ(log.find("tack size"), std::string::npos) << log;
        // No row may leave a path behind under either name, even those that fail halfway through
        // building.
        EXPECT_EQ(m_pScripted->GetCustomPath("X"), nullptr);
        EXPECT_EQ(m_pScripted->GetCustomPath("S"), nullptr);
        // All rows run on one manager, so points left by one would change the count, and possibly
        // the error, of the next.
        m_pScripted->BuildCustomPath("", "");  // drops what a row left
    }
    // select('#') counts the returned values: an unknown name still gives exactly one, the number
    // 0, so a script can use the result in arithmetic.
    ASSERT_EQ(Run("n = select('#', Units:GetCustomPathLength('none')) r = "
                  "Units:GetCustomPathLength('none')"),
              "");
    EXPECT_EQ(LuaGlobalNumber(L, "n"), 1.0);
    EXPECT_EQ(LuaGlobalNumber(L, "r"), 0.0);
    // Node rows with wrong arguments do nothing and say nothing.
    EXPECT_EQ(Logged("Units:AddNodesToCollectionByPosition('c', 1, 2, 3, 'r')\n"
                     "Units:AddNodesToCollectionByBoundingBox('c', {})"),
              "");
    // The refused calls do not create an empty collection under the name either.
    EXPECT_EQ(m_Surface.GetNet().FindNodeCollection("c"), nullptr);
}

TEST_F(CustomPathTest, NodeCollectionsGiveRandomTargets)
{
    // A radius of 0 takes only a node exactly at the position: (10, 10) is one, (11, 10) lies
    // between two. The ring of radius 2 around (50, 50) holds that node and its four neighbours at
    // distance 2, so the limit is inclusive; the diagonal ones, at about 2.83, stay out. Reversing
    // with no points added must do nothing.
    ASSERT_EQ(Run("Units:AddNodesToCollectionByPosition('here', 10, 10, 0, 0)\n"
                  "Units:AddNodesToCollectionByPosition('between', 11, 10, 0, 0)\n"
                  "Units:AddNodesToCollectionByPosition('ring', 50, 50, 0, 2)\n"
                  "Units:ReversePathPoints()"),
              "");
    const NodeCollection* pHere = m_Surface.GetNet().FindNodeCollection("here");
    ASSERT_NE(pHere, nullptr);
    ASSERT_EQ(pHere->GetNodes().size(), 1u);
    EXPECT_TRUE(Near(pHere->GetNodes()[0]->Position(), {10, 10, 0}));
    // Asking for nodes where there are none still creates the collection, so finding one by name
    // does not mean it has any targets.
    ASSERT_NE(m_Surface.GetNet().FindNodeCollection("between"), nullptr);
    EXPECT_TRUE(m_Surface.GetNet().FindNodeCollection("between")->GetNodes().empty());
    EXPECT_EQ(m_Surface.GetNet().FindNodeCollection("ring")->GetNodes().size(), 5u);

    EXPECT_TRUE(Near(m_pScripted->GetRandomNodePosition("here"), {10, 10, 0}));
    // An empty collection and an unknown one both answer the origin. That is also a real place on
    // this surface, so a caller cannot recognise the failure from the position alone.
    for (const char* name : {"between", "missing"})
        EXPECT_TRUE(Near(m_pScripted->GetRandomNodePosition(name), {0, 0, 0})) << name;
    // The choice is random, so the test checks only that each draw lies within the ring, not which
    // node came up.
    for (int i = 0; i < 10; ++i) {
        const D3DXVECTOR3 p = m_pScripted->GetRandomNodePosition("ring");
        EXPECT_LE(std::hypot(p.x - 50.0f, p.y - 50.0f), 2.0f + 1e-4f);
    }

    // The points reverse in place.
    m_pScripted->AddCustomPathPoint({1, 0, 0});
    // Added as 1 then 2, so the front point's x turns from 1 to 2 if the script call reversed the
    // manager's own list.
    m_pScripted->AddCustomPathPoint({2, 0, 0});
    ASSERT_EQ(Run("Units:ReversePathPoints()"), "");
    EXPECT_EQ(m_pScripted->GetPathPoints().front().x, 2.0f);
}

}  // namespace
