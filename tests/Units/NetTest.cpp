/*
 * Builds small flat grids of nodes and checks how RegularNet links them, searches routes through
 * them, thins and smooths the results, and finds nodes by position or at random. MakeNet sets the
 * grid, creates the nodes and then connects them, the order the net needs before a search. Nodes
 * belong to the net and are compared by address. Several queries depend on a list of all nodes
 * that GetRandomNode fills, so some tests call it just for that effect.
 */
#include "Units/RegularNet.h"

#include "Platform/System/Random.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A flat net at z = 0 with square cells of one unit; `holes` are left out.
void MakeNet(RegularNet& net, int columns, int rows,
             std::initializer_list<std::pair<int, int>> holes = {})
{
    // The extent is one less than the node count, because n nodes in a line enclose n - 1 cells: 5
    // columns span 4 units, which keeps the cells at one unit.
    net.SetGrid(0.0f, 0.0f, static_cast<float>(columns - 1), static_cast<float>(rows - 1), columns,
                rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A hole is given as row, then column, the same order GetNode takes.
            if (std::find(holes.begin(), holes.end(), std::make_pair(r, c)) == holes.end())
                net.CreateNode(r, c, 0.0f);
        }
    }
    // Comes after the loop because a link needs both of its nodes to exist.
    net.ConnectNodes();
}

// Looks in one direction only, from pFrom to pTo, and returns null if there is no link. pTo is
// merely compared and never dereferenced, so it may be the address of a node that has been
// removed. The result points into pFrom->links and is good until those links change.
const NetLink* FindLink(const NetNode* pFrom, const NetNode* pTo)
{
    for (const NetLink& link : pFrom->links) {
        if (link.node == pTo)
            return &link;
    }
    return nullptr;
}

// Builds the expected route in the order of the columns given. A column that is a hole would put a
// null pointer into the list.
std::vector<NetNode*> Row(RegularNet& net, int row, std::initializer_list<int> columns)
{
    std::vector<NetNode*> nodes;
    for (const int c : columns)
        nodes.push_back(net.GetNode(row, c));
    return nodes;
}

}  // namespace

// The expected costs fit one plus the number of missing neighbours, out of eight, at the node the
// link leads to. A corner lacks 5 and costs 6, an edge node lacks 3 and costs 4, and the centre
// lacks none and costs 1. Routes are thereby drawn away from borders.
TEST(NetTest, LinksCostMoreTowardBordersAndHoles)
{
    RegularNet net;
    MakeNet(net, 3, 3);
    const NetNode* pCentre = net.GetNode(1, 1);
    ASSERT_EQ(pCentre->links.size(), 8u);
    for (const NetLink& link : pCentre->links) {
        // A corner differs from the centre in both coordinates, an edge node in just one.
        const bool bCorner = link.node->x != pCentre->x && link.node->y != pCentre->y;
        EXPECT_EQ(link.cost, bCorner ? 6.0f : 4.0f);
    }
    const NetNode* pCorner = net.GetNode(0, 0);
    EXPECT_EQ(pCorner->links.size(), 3u);
    ASSERT_NE(FindLink(pCorner, pCentre), nullptr);
    EXPECT_EQ(FindLink(pCorner, pCentre)->cost, 1.0f);
    // Indices outside the grid, above or below, answer null.
    EXPECT_EQ(net.GetNode(3, 0), nullptr);
    EXPECT_EQ(net.GetNode(-1, 0), nullptr);

    // Without the centre there is no diagonal across the hole.
    RegularNet holed;
    MakeNet(holed, 3, 3, {{1, 1}});
    const NetNode* pHoledCorner = holed.GetNode(0, 0);
    ASSERT_EQ(pHoledCorner->links.size(), 2u);
    EXPECT_NE(FindLink(pHoledCorner, holed.GetNode(0, 1)), nullptr);
    EXPECT_NE(FindLink(pHoledCorner, holed.GetNode(1, 0)), nullptr);
}

TEST(NetTest, RoutesRunFromStartToTargetAndThinByDistance)
{
    RegularNet net;
    MakeNet(net, 5, 3);
    std::vector<NetNode*> route;
    // Thinning has nothing to remove from a route of two nodes, since both are ends.
    ASSERT_TRUE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 1), route, true));
    EXPECT_EQ(route, Row(net, 1, {0, 1}));
    ASSERT_TRUE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 4), route, false));
    EXPECT_EQ(route, Row(net, 1, {0, 1, 2, 3, 4}));
    ASSERT_TRUE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 4), route, true));
    // Thinned, the same route keeps every other node and both ends.
    EXPECT_EQ(route, Row(net, 1, {0, 2, 4}));
    // The search leaves its marks in the nodes. The target holds 4, its number of steps from the
    // start, while the start itself reads -1 and not 0.
    EXPECT_EQ(net.GetNode(1, 4)->wave, 4);
    EXPECT_EQ(net.GetNode(1, 0)->wave, -1);

    // A start equal to the target and a null start are both refused, and the route from the last
    // successful search stays as it was.
    EXPECT_FALSE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 0), route, true));
    EXPECT_FALSE(net.FindPath(nullptr, net.GetNode(1, 0), route, true));
    EXPECT_EQ(route, Row(net, 1, {0, 2, 4}));
}

TEST(NetTest, UnreachableTargetLeavesTheRouteAlone)
{
    RegularNet net;
    // Removing all of column 2 cuts the net into two halves with no link between them.
    MakeNet(net, 5, 3, {{0, 2}, {1, 2}, {2, 2}});
    // The route is filled beforehand so that a failed search which cleared or changed it would be
    // noticed.
    std::vector<NetNode*> route = Row(net, 0, {0, 1});
    EXPECT_FALSE(net.FindPath(net.GetNode(1, 0), net.GetNode(1, 4), route, true));
    EXPECT_EQ(route, Row(net, 0, {0, 1}));
    // Fills the list of all nodes that AllNodesReachable works on. The empty net below shows the
    // answer without it: false, with an error in the log.
    EXPECT_TRUE(net.GetRandomNode() != nullptr);
    const CLogMark mark;
    EXPECT_FALSE(net.AllNodesReachable());
    EXPECT_NE(mark.Text().find("Warning not all nodes are reachable.\n"), std::string::npos);

    RegularNet empty;
    EXPECT_FALSE(empty.AllNodesReachable());
    EXPECT_NE(mark.Text().find("Error at RegularNet::AllNodeReachable nodes list is empty.\n"),
              std::string::npos);
    RegularNet whole;
    MakeNet(whole, 4, 4);
    // Called for its side effect, the filled node list; the node it returns is of no interest
    // here.
    whole.GetRandomNode();
    EXPECT_TRUE(whole.AllNodesReachable());
}

TEST(NetTest, RouteFromAPositionStartsAtTheCornerTowardTheTarget)
{
    RegularNet net;
    MakeNet(net, 5, 5);
    std::vector<NetNode*> route;
    // In cell [1][1] heading for [1][4]: of the corners toward +x, [1][2] lies nearer the
    // target's direction than [2][2].
    ASSERT_TRUE(net.FindPathFromPosition({1.5f, 1.5f, 0}, net.GetNode(1, 4), route, false));
    EXPECT_EQ(route.front(), net.GetNode(1, 2));
    EXPECT_EQ(route.back(), net.GetNode(1, 4));
    // Straight toward +y the later of two equally good corners wins.
    ASSERT_TRUE(net.FindPathFromPosition({1.5f, 1.5f, 0}, net.GetNode(4, 1), route, false));
    EXPECT_EQ(route.front(), net.GetNode(2, 1));
    // On a corner that corner is the start; at the target the route is the target alone.
    ASSERT_TRUE(net.FindPathFromPosition({1, 1, 0}, net.GetNode(3, 1), route, false));
    EXPECT_EQ(route,
              (std::vector<NetNode*>{net.GetNode(1, 1), net.GetNode(2, 1), net.GetNode(3, 1)}));
    ASSERT_TRUE(net.FindPathFromPosition({1.2f, 1.2f, 0}, net.GetNode(1, 1), route, false));
    EXPECT_EQ(route, (std::vector<NetNode*>{net.GetNode(1, 1)}));
    // Standing exactly on the target is refused, just as FindPath refuses a start equal to its
    // target. Standing elsewhere in a cell that has the target as a corner, as above, gives a
    // route of one node.
    EXPECT_FALSE(net.FindPathFromPosition({3, 1, 0}, net.GetNode(1, 3), route, false));
}

TEST(NetTest, NearestNodeSearchesRingsAndFarPointsScanEverything)
{
    RegularNet net;
    // The four holes are the corners of cell [1][1], so a search from inside that cell has to
    // widen to the next ring.
    MakeNet(net, 5, 5, {{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    // Distance does not decide within the ring: [0][0] is about 2.12 away and is the answer,
    // although [0][1] is about 1.58 away.
    EXPECT_EQ(net.FindNearestNode({1.5f, 1.5f, 0}), net.GetNode(0, 0));
    // The position lies in cell [3][3], and that cell's own node is returned even though [4][3] is
    // closer.
    EXPECT_EQ(net.FindNearestNode({3.2f, 3.7f, 0}), net.GetNode(3, 3));
    // Far outside: before the all-nodes list is filled nothing is found, afterwards the scan
    // finds the closest node.
    EXPECT_EQ(net.FindNearestNode({400, 100, 0}), nullptr);
    net.GetRandomNode();
    EXPECT_EQ(net.FindNearestNode({400, 100, 0}), net.GetNode(4, 4));
    EXPECT_EQ(net.FindNearestNode({-50, 2, 0}), net.GetNode(2, 0));
    // Positions no grid index can hold answer without overflowing.
    EXPECT_NE(net.FindNearestNode({1e6f, 3e10f, 0}), nullptr);
    // No comparison with NaN is true, so no node can count as the nearest.
    EXPECT_EQ(net.FindNearestNode({NAN, 0, 0}), nullptr);
    EXPECT_FALSE(net.IsCellComplete({NAN, NAN, 0}));
    EXPECT_FALSE(net.IsCellComplete({1.5f, 1.5f, 0}));
    EXPECT_TRUE(net.IsCellComplete({3.5f, 0.5f, 0}));
    // The line along y = 3.5 stays in cells that have their four corners. The diagonal below
    // crosses cell [1][1], whose corners are missing.
    EXPECT_TRUE(net.IsSegmentWalkable({0.5f, 3.5f, 0}, {3.5f, 3.5f, 0}, 6));
    EXPECT_FALSE(net.IsSegmentWalkable({0.5f, 0.5f, 0}, {3.5f, 3.5f, 0}, 6));
}

TEST(NetTest, RandomPicksDrawFromThePlatformGenerator)
{
    RegularNet net;
    MakeNet(net, 3, 3);
    Platform::srand(1);                                 // first numbers: 41, 18467, 6334
    // The list runs row by row, so index 5 in a net three columns wide is row 1, column 2.
    EXPECT_EQ(net.GetRandomNode(), net.GetNode(1, 2));  // 41 % 9 = 5
    EXPECT_EQ(net.GetAllNodesCount(), 9);
    EXPECT_EQ(net.GetAllNodesAt(8), net.GetNode(2, 2));
    EXPECT_EQ(net.GetAllNodesAt(9), nullptr);

    // Asking for a collection that does not exist must not use up a random number. If it did, the
    // pick below would draw 6334, and 6334 % 2 = 0 would give [0][0].
    EXPECT_EQ(net.GetRandomNodeOfCollection("spawn"), nullptr);
    EXPECT_EQ(net.FindNodeCollection("spawn"), nullptr);
    net.AddNodeToCollection("spawn", net.GetNode(0, 0));
    net.AddNodeToCollection("spawn", net.GetNode(0, 1));
    ASSERT_NE(net.FindNodeCollection("spawn"), nullptr);
    EXPECT_EQ(net.GetRandomNodeOfCollection("spawn"), net.GetNode(0, 1));  // 18467 % 2 = 1
    net.AddNodesToCollectionByPosition("middle", 1.0f, {1, 1, 0});
    // The centre and its four direct neighbours; a distance equal to the radius counts, and the
    // diagonal nodes at about 1.41 are outside.
    EXPECT_EQ(net.FindNodeCollection("middle")->GetNodes().size(), 5u);

    // Centre [1][1], radius 1: the last row and column are never candidates.
    const NetNode* pRing = net.GetRandomNodeInRing({1, 1, 0}, 1.0f, 1.0f);
    EXPECT_TRUE(pRing == net.GetNode(0, 1) || pRing == net.GetNode(1, 0)) << pRing;
    EXPECT_EQ(net.GetRandomNodeInRing({1, 1, 0}, 5.0f, 6.0f), nullptr);

    const CLogMark mark;
    net.AddNodesToCollectionFromObject("area", nullptr);
    EXPECT_NE(mark.Text().find("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not "
                               "implemented. \n"),
              std::string::npos);
    net.ClearNodeCollections();
    EXPECT_EQ(net.FindNodeCollection("spawn"), nullptr);
}

TEST(NetTest, RemovedNodesLeaveNoLinksOrListEntriesBehind)
{
    RegularNet net;
    MakeNet(net, 3, 3);
    net.GetRandomNode();
    net.AddNodeToCollection("all", net.GetNode(1, 1));
    // Kept as an address to compare with after the removal and not dereferenced from then on.
    NetNode* pCentre = net.GetNode(1, 1);
    net.RemoveNode(1, 1);
    EXPECT_EQ(net.GetNode(1, 1), nullptr);
    EXPECT_EQ(net.GetAllNodesCount(), 8);
    // The collection itself stays, now empty, so it can still be looked up by name.
    EXPECT_TRUE(net.FindNodeCollection("all")->GetNodes().empty());
    EXPECT_EQ(FindLink(net.GetNode(0, 0), pCentre), nullptr);
    std::vector<NetNode*> route;
    EXPECT_TRUE(net.FindPath(net.GetNode(0, 0), net.GetNode(2, 2), route, false));
    EXPECT_EQ(std::count(route.begin(), route.end(), pCentre), 0);
    // A new grid lets go of every node.
    net.SetGrid(0, 0, 4, 4, 5, 5);
    EXPECT_EQ(net.GetAllNodesCount(), 0);
    EXPECT_EQ(net.GetNode(0, 0), nullptr);
    EXPECT_EQ(net.GetCellX(), 1.0f);
}

TEST(NetTest, SmoothingKeepsTheEndsAndTheNodesAroundBlockedSight)
{
    RegularNet net;
    MakeNet(net, 7, 3);
    // The general switch is off by default, but SmoothRoute called directly smooths regardless of
    // it.
    EXPECT_FALSE(IsRouteSmoothingEnabled());
    std::vector<NetNode*> route = Row(net, 1, {0, 1, 2, 3, 4, 5, 6});
    net.SmoothRoute(route);
    EXPECT_EQ(route, Row(net, 1, {0, 6}));

    RegularNet blocked;
    // The hole lies beside the route, not on it. It still leaves the cells next to row 1
    // incomplete, which is enough to block the sight along it.
    MakeNet(blocked, 5, 3, {{2, 3}});
    route = Row(blocked, 1, {0, 1, 2, 3, 4});
    blocked.SmoothRoute(route);
    EXPECT_EQ(route, Row(blocked, 1, {0, 1, 2, 3, 4}));

    // Steps steeper than 5 degrees are kept, up and down.
    RegularNet hill;
    MakeNet(hill, 7, 3);
    // Replaces the flat node at [1][4] with one two units high. The nodes have to be connected
    // again so that the links lead to the new one.
    hill.CreateNode(1, 4, 2.0f);
    hill.ConnectNodes();
    route = Row(hill, 1, {0, 1, 2, 3, 4, 5, 6});
    hill.SmoothRoute(route);
    // The rise into column 4 keeps node 4 and the fall into column 5 keeps node 5: two units of
    // height over one unit of distance is about 63 degrees. Nodes 0 and 6 stay as the ends.
    EXPECT_EQ(route, Row(hill, 1, {0, 4, 5, 6}));

    route = Row(net, 1, {0, 1});
    net.SmoothRoute(route);
    EXPECT_EQ(route, Row(net, 1, {0, 1}));
}
