/*
 * Keeps a grid of navigation nodes, links neighbours and searches routes between them. The order
 * of calls matters: SetGrid sizes the cells, CreateNode fills them, and ConnectNodes then derives
 * links and costs, without which a search cannot leave its start. The cells own the nodes, while
 * the node list, the search fronts and the collections hold plain pointers, so a node has to leave
 * all of them before it is deleted. A search writes wave numbers into the nodes and traces the
 * route back through them, so each search overwrites the marks of the one before. Positions become
 * routes by way of a start node picked near them.
 */
#include "Units/RegularNet.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/System/Random.h"
#include "Units/VectorHelpers.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float Distance(const NetNode& a, const NetNode& b)
{
    return ::Distance(a.Position(), b.Position());
}

NetNode* PickAtRandom(const std::vector<NetNode*>& nodes)
{
    // Besides giving null for an empty list, this keeps the modulo below from dividing by zero.
    if (nodes.empty())
        return nullptr;
    // The remainder turns the draw into an index: with 5 nodes a draw of 13 picks index 3.
    return nodes[static_cast<size_t>(Platform::rand()) % nodes.size()];
}

}  // namespace

bool IsRouteSmoothingEnabled()
{
    return false;
}

// ---- NodeCollection -----------------------------------------------------------------------------

void NodeCollection::AddNode(NetNode* pNode)
{
    m_Nodes.push_back(pNode);
}

void NodeCollection::AddNodesInRadius(float radius, const D3DXVECTOR3& centre)
{
    // Candidates come from the collected node list, so the net's list has to be filled first.
    // Nodes exactly on the radius count, and a repeated call appends the same nodes again.
    for (NetNode* pNode : m_pNet->m_AllNodes) {
        if (Distance(pNode->Position(), centre) <= radius)
            m_Nodes.push_back(pNode);
    }
}

void NodeCollection::AddNodes(GeomObject* /*pAreaBoundingBox*/)
{
    LogPrint(&g_Log, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode()
{
    // A node that was added twice holds two entries and is twice as likely to be picked.
    return PickAtRandom(m_Nodes);
}

void NodeCollection::RemoveNode(const NetNode* pNode)
{
    // Erases every entry of the node, which matters because duplicates are allowed and a leftover
    // entry would point at a deleted node.
    std::erase(m_Nodes, pNode);
}

// ---- RegularNet: grid and nodes -----------------------------------------------------------------

int RegularNet::TruncIndex(float value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
    // Casting NaN or an out-of-range float to int is undefined.
    if (!(value > -1e9f))
        return -1000000000;
    // Truncation gives 3 for 3.7 but 0 for -0.4, so a coordinate less than one cell below the
    // origin still counts as row or column 0.
    return value < 1e9f ? static_cast<int>(value) : 1000000000;
}

void RegularNet::SetGrid(float originX, float originY, float width, float height, int columns,
                         int rows)
{
    // Columns and rows count grid points, not the gaps between them, so the highest index is one
    // less and so is the divisor of the spacing: a width of 100 with 11 columns gives cells of 10.
    m_ColMax = columns - 1;
    m_RowMax = rows - 1;
    m_Width = width;
    m_Height = height;
    m_OriginX = originX;
    m_OriginY = originY;
    m_CellX = width / static_cast<float>(columns - 1);
    m_CellY = height / static_cast<float>(rows - 1);
    if (columns < 2 || rows < 2)
        return;
    // The old nodes go: nothing may keep pointing at them.
    m_AllNodes.clear();
    // Makes the next GetRandomNode gather the list again from the new grid.
    m_bAllNodesCollected = false;
    m_Front.clear();
    m_NextFront.clear();
    // The collections survive with their names and lose only their nodes, so pointers to them stay
    // valid.
    for (const std::unique_ptr<NodeCollection>& collection : m_Collections)
        collection->ClearNodes();
    // The range starts inverted so that the first created node sets both ends.
    m_MinZ = FLT_MAX;
    m_MaxZ = -FLT_MAX;
    m_Rows.clear();
    m_Rows.resize(static_cast<size_t>(rows));
    // Every cell starts null, which stands for a grid point without a node until CreateNode fills
    // it.
    for (std::vector<std::unique_ptr<NetNode>>& row : m_Rows)
        row.resize(static_cast<size_t>(columns));
}

NetNode* RegularNet::GetNode(int row, int column) const
{
    // ConnectNodes and the ring walk of FindNearestNode pass indices beyond the edges and rely on
    // getting null here.
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_Rows.size())
        return nullptr;
    const std::vector<std::unique_ptr<NetNode>>& cells = m_Rows[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)].get()
                                                      : nullptr;
}

NetNode* RegularNet::CreateNode(int row, int column, float z)
{
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= m_Rows.size() ||
        static_cast<size_t>(column) >= m_Rows[static_cast<size_t>(row)].size())
        return nullptr;
    // An old node in the cell is unhooked from its neighbours and the lists before it is replaced,
    // so no link is left to freed memory. The new node has no links until ConnectNodes runs.
    RemoveNode(row, column);
    auto pNode = std::make_unique<NetNode>();
    pNode->x = static_cast<float>(column) * m_CellX + m_OriginX;
    pNode->y = static_cast<float>(row) * m_CellY + m_OriginY;
    pNode->z = z;
    // Eight is the most links ConnectNodes can give a node: four orthogonal and four diagonal.
    pNode->links.reserve(8);
    // The height range only widens here. Removing a node does not narrow it again; SetGrid starts
    // it over.
    m_MinZ = std::min(m_MinZ, z);
    m_MaxZ = std::max(m_MaxZ, z);
    std::unique_ptr<NetNode>& cell = m_Rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    cell = std::move(pNode);
    return cell.get();
}

void RegularNet::RemoveNode(int row, int column)
{
    NetNode* pNode = GetNode(row, column);
    // An empty cell is no error; CreateNode calls this for every cell it fills.
    if (pNode == nullptr)
        return;
    // Links are symmetric: the neighbours, the lists and the collections let go of the node
    // before it is deleted.
    for (const NetLink& link : pNode->links)
        std::erase_if(link.node->links,
                      [pNode](const NetLink& back) { return back.node == pNode; });
    std::erase(m_AllNodes, pNode);
    std::erase(m_Front, pNode);
    std::erase(m_NextFront, pNode);
    for (const std::unique_ptr<NodeCollection>& collection : m_Collections)
        collection->RemoveNode(pNode);
    // Deletion comes last because the steps above still read the node's links. Costs of the links
    // around the gap keep their values until ConnectNodes runs again.
    m_Rows[static_cast<size_t>(row)][static_cast<size_t>(column)].reset();
}

void RegularNet::ConnectNodes()
{
    const int rows = static_cast<int>(m_Rows.size());
    for (int r = 0; r < rows; ++r) {
        const int columns = static_cast<int>(m_Rows[static_cast<size_t>(r)].size());
        for (int c = 0; c < columns; ++c) {
            NetNode* pNode = GetNode(r, c);
            if (pNode == nullptr)
                continue;
            // Starting from an empty list lets this run again after nodes change without doubling
            // links.
            pNode->links.clear();
            auto link = [pNode](NetNode* pOther) {
                // The distance is only a first value; the last loop of this method replaces it
                // with a cost taken from neighbour counts.
                if (pOther != nullptr)
                    pNode->links.push_back({Distance(*pNode, *pOther), pOther});
            };
            NetNode* up = GetNode(r - 1, c);
            NetNode* right = GetNode(r, c + 1);
            NetNode* down = GetNode(r + 1, c);
            NetNode* left = GetNode(r, c - 1);
            link(up);
            link(right);
            link(down);
            link(left);
            // Diagonals only where both orthogonal neighbours beside them exist.
            if (up != nullptr) {
                // The far node tests the same two cells from its own side, so a diagonal is linked
                // in both directions or not at all. RemoveNode depends on that symmetry.
                if (left != nullptr)
                    link(GetNode(r - 1, c - 1));
                if (right != nullptr)
                    link(GetNode(r - 1, c + 1));
            }
            if (down != nullptr) {
                if (left != nullptr)
                    link(GetNode(r + 1, c - 1));
                if (right != nullptr)
                    link(GetNode(r + 1, c + 1));
            }
        }
    }
    // Nodes with fewer neighbours (at borders and obstacles) cost more to pass through.
    for (const std::vector<std::unique_ptr<NetNode>>& row : m_Rows) {
        // This has to be a second pass, since it reads the link counts of neighbours, which are
        // final only once every node has been linked.
        for (const std::unique_ptr<NetNode>& pNode : row) {
            if (pNode == nullptr)
                continue;
            // The cost belongs to the node the link leads to: one with all 8 neighbours costs 1, a
            // grid corner with 3 costs 6.
            for (NetLink& link : pNode->links)
                link.cost = 9.0f - static_cast<float>(link.node->links.size());
        }
    }
}

void RegularNet::ResetWaves()
{
    for (const std::vector<std::unique_ptr<NetNode>>& row : m_Rows) {
        for (const std::unique_ptr<NetNode>& pNode : row) {
            if (pNode != nullptr)
                pNode->wave = INT_MAX;
        }
    }
}

void RegularNet::CollectAllNodes()
{
    // The list is rebuilt from the cells, row by row, and holds pointers it does not own.
    m_AllNodes.clear();
    for (const std::vector<std::unique_ptr<NetNode>>& row : m_Rows) {
        for (const std::unique_ptr<NetNode>& pNode : row) {
            if (pNode != nullptr)
                m_AllNodes.push_back(pNode.get());
        }
    }
    m_bAllNodesCollected = true;
}

NetNode* RegularNet::GetAllNodesAt(int index) const
{
    return index >= 0 && index < GetAllNodesCount() ? m_AllNodes[static_cast<size_t>(index)]
                                                    : nullptr;
}

// ---- RegularNet: routes -------------------------------------------------------------------------

bool RegularNet::FindPath(NetNode* pFrom, NetNode* pTo, std::vector<NetNode*>& route, bool bThin)
{
    // Equal ends count as failure here, so FindPathFromPosition answers that case itself.
    if (pFrom == nullptr || pTo == nullptr || pFrom == pTo)
        return false;
    m_bFound = false;
    // Marks left from an earlier search would make nodes look visited and stop the wave early.
    ResetWaves();
    m_Front.clear();
    m_NextFront.clear();
    m_Front.push_back(pFrom);
    // Any value but INT_MAX marks the start as visited, so the wave never enters it again.
    pFrom->wave = -1;
    // Each round expands all nodes that lie the same number of steps from the start, so the target
    // is first met by a route with the fewest steps. A diagonal counts as one step, like a
    // straight one. An empty front means that everything reachable has been seen.
    for (int wave = 1; !m_Front.empty() && !m_bFound; ++wave) {
        for (size_t i = 0; i < m_Front.size() && !m_bFound; ++i) {
            for (const NetLink& link : m_Front[i]->links) {
                if (link.node->wave != INT_MAX)
                    continue;
                // Marking a node when it is queued, not when it is expanded, keeps it from
                // entering the next front twice.
                link.node->wave = wave;
                m_NextFront.push_back(link.node);
                if (link.node == pTo) {
                    // Stopping in the middle of a wave is enough: the trace back reads only lower
                    // waves, and those are complete.
                    m_bFound = true;
                    break;
                }
            }
        }
        m_Front.swap(m_NextFront);
        m_NextFront.clear();
    }
    m_Front.clear();
    m_NextFront.clear();
    if (!m_bFound)
        return false;

    // Back from the target: to `from` when it is a neighbour, else to the cheapest neighbour one
    // wave nearer to the start.
    std::vector<NetNode*> traced;
    // A target in wave 4 steps to waves 3, 2 and 1 and then to the start, which gives five nodes
    // in reverse order.
    for (NetNode* pCurrent = pTo; pCurrent != pFrom;) {
        traced.push_back(pCurrent);
        NetNode* pPrevious = nullptr;
        float cheapest = FLT_MAX;
        for (const NetLink& link : pCurrent->links) {
            if (link.node == pFrom) {
                pPrevious = pFrom;
                break;
            }
            // Of the neighbours one wave back the cheapest wins, which steers the route away from
            // borders and gaps without making it longer in steps. On equal cost the first link
            // stays.
            if (link.node->wave == pCurrent->wave - 1 && link.cost < cheapest) {
                cheapest = link.cost;
                pPrevious = link.node;
            }
        }
        if (pPrevious == nullptr)
            return false;
        pCurrent = pPrevious;
    }
    traced.push_back(pFrom);
    std::reverse(traced.begin(), traced.end());
    // With the switch off, thinning goes by distance. Without bThin the route keeps every grid
    // step.
    if (bThin && IsRouteSmoothingEnabled())
        SmoothRoute(traced);
    else if (bThin)
        ThinRoute(traced);
    route = std::move(traced);
    return true;
}

void RegularNet::ThinRoute(std::vector<NetNode*>& route) const
{
    // Three times the mean of the two cell sizes: cells of 2 by 2 give a reach of 6.
    const float reach = 1.5f * (m_CellX + m_CellY);
    size_t anchor = 0;
    size_t k = 1;
    while (k + 1 < route.size()) {
        // Node k goes when the node after it is still within reach of the last kept one; k then
        // names the next node. On flat ground with reach 6, nodes at 0, 2, 4, 6 and 8 become 0, 4
        // and 8. Both ends of the route always stay.
        if (Distance(*route[anchor], *route[k + 1]) < reach) {
            route.erase(route.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            anchor = k;
            ++k;
        }
    }
}

NetNode* RegularNet::ChooseStartNode(const D3DXVECTOR3& position, const NetNode* pTarget)
{
    const D3DXVECTOR3 toTarget = pTarget->Position() - position;
    // On the very spot of the target there is no direction to compare, and the caller reports that
    // no route was found.
    if (toTarget == D3DXVECTOR3(0, 0, 0))
        return nullptr;
    const int r = RowOf(position.y);
    const int c = ColumnOf(position.x);
    NetNode* const corners[4] = {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1),
                                 GetNode(r + 1, c)};
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &toTarget);
    // The corner that lies most toward the target.
    NetNode* pChoice = nullptr;
    // Starting at zero rules out corners that lie behind the traveller, whose cosine is negative.
    float best = 0.0f;
    for (NetNode* pCorner : corners) {
        if (pCorner == nullptr)
            continue;
        const D3DXVECTOR3 toCorner = pCorner->Position() - position;
        // A traveller standing exactly on a corner starts there, as a zero vector has no
        // direction.
        if (toCorner == D3DXVECTOR3(0, 0, 0))
            return pCorner;
        D3DXVECTOR3 along;
        D3DXVec3Normalize(&along, &toCorner);
        const float cosine = D3DXVec3Dot(&direction, &along);
        // On a tie the later corner wins. From the middle of a flat square cell with the target
        // straight along x, both right-hand corners reach about 0.707 and the one in row r + 1 is
        // taken.
        if (cosine >= best) {
            best = cosine;
            pChoice = pCorner;
        }
    }
    return pChoice != nullptr ? pChoice : FindNearestNode(position);
}

bool RegularNet::FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pTo,
                                      std::vector<NetNode*>& route, bool bThin)
{
    if (pTo == nullptr)
        return false;
    NetNode* pStart = ChooseStartNode(position, pTo);
    if (pStart == nullptr)
        return false;
    // A route of one node, since FindPath refuses equal ends.
    if (pStart == pTo) {
        route.assign(1, pTo);
        return true;
    }
    return FindPath(pStart, pTo, route, bThin);
}

void RegularNet::SmoothRoute(std::vector<NetNode*>& route) const
{
    if (route.size() < 3)
        return;
    // Works from a copy because the route is emptied and rebuilt from its first node.
    const std::vector<NetNode*> c = route;
    const size_t n = c.size();
    route.assign(1, c[0]);
    const float cellDiagonal = std::sqrt(m_CellX * m_CellX + m_CellY * m_CellY);
    const float steep = std::sin(0.08726647f);  // 5 degrees
    size_t kept = 0;                            // the last node kept by the rules below
    size_t i = 2;
    while (i < n - 1) {
        const D3DXVECTOR3 p = route.back()->Position();
        const D3DXVECTOR3 toNode = c[i]->Position() - p;
        const float d = D3DXVec3Length(&toNode);
        // Within one cell diagonal there is nothing in between to test, so the node is passed over
        // for a farther one.
        if (d <= cellDiagonal) {
            ++i;
            continue;
        }
        const D3DXVECTOR3 u = toNode / d;
        // The z of a unit vector is the sine of its slope, so it compares directly with the sine
        // of the limit, uphill or downhill.
        if (std::fabs(u.z) > steep) {
            route.push_back(c[i]);
            kept = i;
            ++i;
            continue;
        }
        // Splits the line into steps no longer than a cell diagonal. With a diagonal of 2.83 and a
        // distance of 7 this gives 3 steps, so the cells at one and two thirds are tested, but not
        // those at the ends.
        const float m = std::ceil(d / cellDiagonal);
        bool bBlocked = false;
        for (float j = 1.0f; j < m && !bBlocked; j += 1.0f)
            bBlocked = !IsCellComplete(p + u * (j * d / m));
        if (!bBlocked) {
            ++i;
            continue;
        }
        // Around a blocked line of sight the route keeps the nodes near the blocked one.
        if (i - 2 > kept)
            route.push_back(c[i - 2]);
        if (i - 1 > kept)
            route.push_back(c[i - 1]);
        route.push_back(c[i]);
        // Stops short of the final node, which is added once after the loop.
        for (size_t after = i + 1; after <= i + 2 && after < n - 1; ++after)
            route.push_back(c[after]);
        // Marks the nodes just added so that the checks above do not add them again. If node 5 of
        // 10 is the first one blocked, nodes 3 to 7 are kept and the scan goes on at 8.
        kept = i + 2;
        i += 3;
    }
    route.push_back(c[n - 1]);
}

NetNode* RegularNet::FindNearestNode(const D3DXVECTOR3& position)
{
    const int r = RowOf(position.y);
    const int c = ColumnOf(position.x);
    if (r < 0 || r >= m_RowMax || c < 0 || c >= m_ColMax) {
        // Counts how many cells the position lies outside the grid. The wide type matters because
        // indices can reach a billion, and the square taken below would overflow an int.
        const long long rowsOut = r < 0 ? -static_cast<long long>(r) : std::max(r - m_RowMax, 0);
        const long long columnsOut = c < 0 ? -static_cast<long long>(c) : std::max(c - m_ColMax, 0);
        const long long out = std::max(rowsOut, columnsOut);
        // Far outside, walking rings would look at more cells than there are nodes, so the node
        // list is scanned instead. With 400 nodes that starts at 20 cells out.
        if (out * out >= static_cast<long long>(m_AllNodes.size())) {
            NetNode* pNearest = nullptr;
            float nearest = FLT_MAX;
            for (NetNode* pNode : m_AllNodes) {
                const float d = Distance(pNode->Position(), position);
                if (d < nearest) {
                    nearest = d;
                    pNearest = pNode;
                }
            }
            return pNearest;
        }
    }
    // The node at the cell's own row and column is taken at once, without comparing the other
    // three corners.
    if (NetNode* pNode = GetNode(r, c))
        return pNode;
    // Square rings around the cell, each two cells wider on every side.
    const int rings = std::max(m_RowMax, m_ColMax);
    // The search ends at the first node met, so a smaller ring wins over a larger one, and within
    // a ring the walking order decides rather than the exact distance.
    for (int ring = 1; ring <= rings; ++ring) {
        const int top = r - ring;
        const int left = c - ring;
        const int side = 2 * ring + 1;
        for (int m = 0; m < side; ++m) {
            if (NetNode* pNode = GetNode(top, left + m))
                return pNode;
            if (NetNode* pNode = GetNode(top + side - 1, left + m))
                return pNode;
        }
        // The top and bottom rows have already covered the corners, so the sides start one row in
        // and end one row early.
        for (int row = top + 1; row < top + side - 1; ++row) {
            if (NetNode* pNode = GetNode(row, left))
                return pNode;
            if (NetNode* pNode = GetNode(row, left + side - 1))
                return pNode;
        }
    }
    return nullptr;
}

bool RegularNet::IsCellComplete(const D3DXVECTOR3& point) const
{
    // A cell counts only with all four corner nodes present. On the last row or column the next
    // index is off the grid, so points there are never in a complete cell.
    const int r = RowOf(point.y);
    const int c = ColumnOf(point.x);
    return GetNode(r, c) != nullptr && GetNode(r, c + 1) != nullptr &&
           GetNode(r + 1, c + 1) != nullptr && GetNode(r + 1, c) != nullptr;
}

bool RegularNet::IsSegmentWalkable(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const
{
    // Samples lie at k / count of the way: with 4 they fall at 25, 50, 75 and 100 percent. The
    // start itself is not tested, and a count of zero or less answers true.
    for (int k = 1; k <= count; ++k) {
        const float t = static_cast<float>(k) / static_cast<float>(count);
        if (!IsCellComplete(from + (to - from) * t))
            return false;
    }
    return true;
}

// ---- RegularNet: random picks and checks --------------------------------------------------------

NetNode* RegularNet::GetRandomNode()
{
    // The list is gathered on the first pick after SetGrid, and later picks reuse it.
    if (!m_bAllNodesCollected)
        CollectAllNodes();
    return PickAtRandom(m_AllNodes);
}

NetNode* RegularNet::GetRandomNodeInRing(const D3DXVECTOR3& centre, float minRadius,
                                         float maxRadius)
{
    const int r0 = RowOf(centre.y);
    const int c0 = ColumnOf(centre.x);
    // The last row and column are never candidates.
    const float columnReach = maxRadius / m_CellX, rowReach = maxRadius / m_CellY;
    // The index window only narrows the candidates; the distance check below decides. With cells
    // of 2, a maximum radius of 5 and the centre in column 10, the window runs from column 7 to
    // 12, and column 7, at distance 6, is then rejected.
    const int firstColumn = std::max(0, TruncIndex(static_cast<float>(c0) - columnReach));
    const int lastColumn = std::min(TruncIndex(static_cast<float>(c0) + columnReach), m_ColMax - 1);
    const int firstRow = std::max(0, TruncIndex(static_cast<float>(r0) - rowReach));
    const int lastRow = std::min(TruncIndex(static_cast<float>(r0) + rowReach), m_RowMax - 1);
    std::vector<NetNode*> candidates;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        for (int row = firstRow; row <= lastRow; ++row) {
            NetNode* pNode = GetNode(row, column);
            if (pNode == nullptr)
                continue;
            // Distances run from the grid point of the centre's cell, not from the centre itself,
            // and leave height out.
            const float dy = static_cast<float>(r0 - row) * m_CellY;
            const float dx = static_cast<float>(c0 - column) * m_CellX;
            const float d = std::sqrt(dy * dy + dx * dx);
            if (d >= minRadius && d <= maxRadius)
                candidates.push_back(pNode);
        }
    }
    // Null when no node lies in the ring.
    return PickAtRandom(candidates);
}

bool RegularNet::AllNodesReachable()
{
    if (m_AllNodes.empty()) {
        LogPrint(&g_Log, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> route;
    // Testing from the first node alone is enough because links run both ways: nodes that all
    // reach the first also reach each other. Each test is a full search, so the time grows steeply
    // with the node count, and the wave numbers left behind are those of the last one.
    for (size_t i = 1; i < m_AllNodes.size(); ++i) {
        if (!FindPath(m_AllNodes[0], m_AllNodes[i], route, false)) {
            LogPrint(&g_Log, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

// ---- RegularNet: collections --------------------------------------------------------------------

NodeCollection* RegularNet::CreateNodeCollection(const std::string& name)
{
    // The name is not checked for duplicates; lookups return the first collection of that name.
    // Each collection is allocated on its own, so returned pointers stay valid as the list grows.
    m_Collections.push_back(std::make_unique<NodeCollection>(this, name));
    return m_Collections.back().get();
}

NodeCollection* RegularNet::FindNodeCollection(const std::string& name) const
{
    for (const std::unique_ptr<NodeCollection>& collection : m_Collections) {
        if (collection->GetName() == name)
            return collection.get();
    }
    return nullptr;
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* pNode)
{
    // Adding under an unknown name creates the collection, while GetRandomNodeOfCollection only
    // looks it up and gives null.
    NodeCollection* pCollection = FindNodeCollection(name);
    (pCollection != nullptr ? pCollection : CreateNodeCollection(name))->AddNode(pNode);
}

void RegularNet::AddNodesToCollectionByPosition(const std::string& name, float radius,
                                                const D3DXVECTOR3& centre)
{
    NodeCollection* pCollection = FindNodeCollection(name);
    (pCollection != nullptr ? pCollection : CreateNodeCollection(name))
        ->AddNodesInRadius(radius, centre);
}

void RegularNet::AddNodesToCollectionFromObject(const std::string& name, GeomObject* pObject)
{
    NodeCollection* pCollection = FindNodeCollection(name);
    (pCollection != nullptr ? pCollection : CreateNodeCollection(name))->AddNodes(pObject);
}

NetNode* RegularNet::GetRandomNodeOfCollection(const std::string& name) const
{
    NodeCollection* pCollection = FindNodeCollection(name);
    return pCollection != nullptr ? pCollection->GetRandomNode() : nullptr;
}

void RegularNet::ClearNodeCollections()
{
    // Deletes the collections themselves, so pointers obtained from CreateNodeCollection or
    // FindNodeCollection must not be used afterwards.
    m_Collections.clear();
}

// ---- RegularNet: debug drawing ------------------------------------------------------------------

void RegularNet::DebugDraw(CDebugInfo* pDrawer, bool bShowWaves, bool bShowValues) const
{
    const D3DXCOLOR white(255, 255, 255, 255), red(255, 0, 0, 255);
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager != nullptr ? pManager->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport{};
    // Text needs a device and its viewport to find screen positions. Without them the links are
    // still drawn.
    const bool bText = (bShowWaves || bShowValues) && pDevice != nullptr &&
                       SUCCEEDED(pDevice->GetViewport(&viewport));
    D3DXMATRIX viewProjection;
    if (bText) {
        const D3DXMATRIX view(*pManager->GetTransform(D3DTS_VIEW));
        const D3DXMATRIX projection(*pManager->GetTransform(D3DTS_PROJECTION));
        // D3DX multiplies row vectors from the left, so the view comes first and the projection
        // second.
        D3DXMatrixMultiply(&viewProjection, &view, &projection);
    }
    for (const std::vector<std::unique_ptr<NetNode>>& row : m_Rows) {
        for (const std::unique_ptr<NetNode>& pNode : row) {
            if (pNode == nullptr)
                continue;
            // Links are stored at both ends, so each connection is drawn twice.
            for (const NetLink& link : pNode->links)
                pDrawer->AddLine(pNode->Position(), link.node->Position(), white);
            if (!bText)
                continue;
            const D3DXVECTOR3 position = pNode->Position();
            D3DXVECTOR4 clip;
            D3DXVec3Transform(&clip, &position, &viewProjection);
            // Points at or behind the camera plane have no screen position. The check has to come
            // before the division by w, and its negated form rejects NaN too.
            if (!(clip.w > 0.0f))
                continue;
            // Maps -1 to 1 onto the viewport: 0.5 on a width of 800 gives 600. The y axis is
            // flipped because screen rows count downward.
            const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
            const float y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.Height);
            // Also keeps negative values away from the unsigned casts below.
            if (x < 0.0f || y < 0.0f || x >= static_cast<float>(viewport.Width) ||
                y >= static_cast<float>(viewport.Height))
                continue;
            char text[32];
            if (bShowWaves && pNode->wave != INT_MAX) {
                std::snprintf(text, sizeof(text), "%d", pNode->wave);
                pDrawer->AddText(static_cast<UINT>(x), static_cast<UINT>(y), text, red, 1.0f,
                                 false);
            }
            if (bShowValues) {
                // TruncIndex caps the value, so a node still holding the FLT_MAX default shows
                // 1000000000 instead of overflowing the cast.
                std::snprintf(text, sizeof(text), "%d", TruncIndex(pNode->value));
                pDrawer->AddText(static_cast<UINT>(x), static_cast<UINT>(y), text, red, 1.0f,
                                 false);
            }
        }
    }
}
