// The unit manager's custom paths and node collections: scripts collect points, then build a
// named path from them through the points, as a polyline, as a route over the walk surface's net
// or as a closed round-ended loop; units take these paths by name. Node collections of the walk
// surface's net give units random targets.
#include "Units/UnitManager.h"

#include "Graphics/DebugInfo.h"
#include "Objects/GeometryTests.h"
#include "Scene/Scene.h"
#include "Units/Path.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// A fillet loop's points are allocated from a script's number: more are refused.
constexpr double kMaxFilletRectPoints = 100000.0;

// What a stored path keeps for each point it was built from: the point, its curve pieces and
// their length tables.
constexpr size_t kStoredPathBytesPerPoint = 512;
// What a node collection keeps beyond its nodes.
constexpr size_t kNodeCollectionOverhead = sizeof(NodeCollection) + 64;
// What a stored path keeps beyond its points: the path and its table entry.
constexpr size_t kStoredPathOverhead = sizeof(CPath) + 64;

// Gives the estimate that is charged when a path is stored and released when it is replaced. A
// path with 10 control points, no route or polyline and a name of 4 characters costs 10 * 512 + 4
// bytes on top of the fixed overhead.
size_t StoredPathCost(const std::string& name, CPath& path)
{
    // The three lists are summed so the caller need not know which builder filled the path.
    const size_t points = path.GetRoute().size() + path.GetPolyline().size() +
                          path.GetCurve().GetControlPoints().size();
    return kStoredPathOverhead + name.size() + points * kStoredPathBytesPerPoint;
}

}  // namespace

// Starts at the middle of the left side as seen from p0 towards p1, runs to p1, turns around it,
// comes back along the right side, turns around p0 and returns to the start. The count must be at
// least 2, since half of it divides the length. With p0 (0, 0), p1 (10, 0), radius 2 and count 5
// the parts give 3 + 6 + 6 + 7 + 1 + 1 = 24 points, from (5, 2) back to (5, 2).
std::vector<D3DXVECTOR3> MakeFilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                              float radius, int count)
{
    const D3DXVECTOR3 along = p1 - p0;
    const float length = D3DXVec3Length(&along);
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &along);
    // The direction turned a quarter clockwise, so +n is the right side and -n the left. For d =
    // (1, 0) it is (0, -1).
    const D3DXVECTOR3 n(d.y, -d.x, 0.0f);
    const D3DXVECTOR3 middle = (p0 + p1) / 2.0f;
    const int half = count / 2;
    // The left side is laid in two halves of this spacing: a length of 10 with count 5 has half =
    // 2 and steps of 2.5.
    const float step = length / 2.0f / static_cast<float>(half);
    // Splits the half circle into count + 2 equal angles, 180 / 7 or about 25.7 degrees for a
    // count of 5.
    const float delta = 3.1415927f / static_cast<float>(count + 2);
    const auto arc = [&](std::vector<D3DXVECTOR3>& points, const D3DXVECTOR3& centre,
                         const D3DXVECTOR3& from, int steps) {
        float yaw = 0.0f;
        float pitch = 0.0f;
        DirectionToYawPitch(from, &yaw, &pitch);
        for (int j = 1; j <= steps; ++j) {
            // Subtracting makes the arc run clockwise. It begins at j = 1 because the straight
            // part before it has already added the point at angle zero.
            const float angle = yaw - static_cast<float>(j) * delta;
            points.emplace_back(centre.x + radius * std::cos(angle),
                                centre.y + radius * std::sin(angle), centre.z);
        }
    };

    std::vector<D3DXVECTOR3> points;
    points.reserve(static_cast<size_t>(2 * half + 3 * count + 5));
    for (int i = 0; i <= half; ++i)
        points.push_back(middle - n * radius + d * (step * static_cast<float>(i)));
    // One step short of the half circle: the last point, p1 + n * radius, is the first one of the
    // right side below.
    arc(points, p1, -n, count + 1);
    for (int j = 0; j <= count; ++j)
        points.push_back(middle + n * radius + d * (length / 2.0f) -
                         d * (length / static_cast<float>(count) * static_cast<float>(j)));
    // Takes the full half circle, ending at p0 - n * radius, because the loop after it starts at k
    // = 1 and does not add that corner.
    arc(points, p0, n, count + 2);
    if (half != 1)
        for (int k = 1; k <= half - 1; ++k)
            points.push_back(p0 - n * radius + d * (step * static_cast<float>(k)));
    points.push_back(points.front());
    return points;
}

// Affects the list as it stands, so for a "FilletRect" the order of calls matters: reversing three
// points swaps the first end with the point that holds the radius and count. Add that third point
// after reversing.
void UnitManager::ReversePathPoints()
{
    std::reverse(m_pathPoints.begin(), m_pathPoints.end());
}

// A refused name throws the collected points away, so they cannot leak into the next path. An
// unknown type keeps them, and the caller can try again with another one.
void UnitManager::BuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty()) {
        LogPrint(&g_Log, "Error at function UnitManager::BuildCustomPath failed to build new path, "
                         "path name is empty string.\n");
        m_pathPoints.clear();
        return;
    }
    if (m_customPaths.count(name) != 0) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::BuildCustomPath failed to build new path, path "
                 "with name %s already exist.\n",
                 name.c_str());
        m_pathPoints.clear();
        return;
    }
    DispatchCustomPath(name, type, false, "BuildCustomPath");
}

// Unlike BuildCustomPath it accepts a name in use; a name without a path simply gets a new one.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty()) {
        LogPrint(&g_Log, "Error at function UnitManager::RebuildCustomPath failed to build new "
                         "path, path name is empty string.\n");
        m_pathPoints.clear();
        return;
    }
    DispatchCustomPath(name, type, true, "RebuildCustomPath");
}

void UnitManager::DispatchCustomPath(const std::string& name, const std::string& type, bool bReuse,
                                     const char* pFunction)
{
    // The public builders do not repeat this check: called directly, the "Points" and "Polyline"
    // ones pass even an empty list on to the path.
    if (m_pathPoints.empty()) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::%s failed to build new path, no added path "
                 "points.\n",
                 pFunction);
        return;
    }
    using Builder = void (UnitManager::*)(const std::string&, bool);
    // The comparison is exact and case-sensitive, so "points" is a bad type. A new type needs a
    // row here and a builder with the same signature, which has to deal with the point list
    // itself.
    const std::pair<const char*, Builder> builders[] = {
        {"Points", &UnitManager::BuildCustomPathPoints},
        {"Polyline", &UnitManager::BuildCustomPathPolyline},
        {"PointsSurface", &UnitManager::BuildCustomPathPointsSurface},
        {"FilletRect", &UnitManager::BuildCustomPathFilletRect},
    };
    for (const auto& [builderType, builder] : builders) {
        if (type == builderType) {
            (this->*builder)(name, bReuse);
            return;
        }
    }
    // The points stay for the next call.
    LogPrint(&g_Log, "Error at function UnitManager::%s failed to build new path, bad path type.\n",
             pFunction);
}

// The caller owns the result until FinishCustomPath stores it. A successful rebuild puts the same
// object back, so a pointer from GetCustomPath still points to it; a failed rebuild destroys the
// object and leaves the name free.
std::unique_ptr<CPath> UnitManager::TakeCustomPath(const std::string& name, bool bReuse)
{
    std::unique_ptr<CPath> pPath;
    if (const auto found = m_customPaths.find(name); bReuse && found != m_customPaths.end()) {
        // Moved out before the erase, which would otherwise destroy the path with its entry.
        pPath = std::move(found->second);
        m_customPaths.erase(found);
    } else {
        pPath = std::make_unique<CPath>();
    }
    // Set on reused paths too, so that a rebuild follows a surface changed since the first build.
    pPath->SetSurface(m_pWalkSurface);
    return pPath;
}

void UnitManager::FinishCustomPath(const std::string& name, std::unique_ptr<CPath> pPath,
                                   bool bBuilt, const char* pFailure)
{
    // Assigning through the index either adds the entry or replaces, and so destroys, a path still
    // stored under the name. On failure pPath is destroyed when this method returns.
    if (bBuilt)
        m_customPaths[name] = std::move(pPath);
    else
        LogPrint(&g_Log, "%s", pFailure);
    m_pathPoints.clear();
}

void UnitManager::BuildCustomPathPoints(const std::string& name, bool bReuse)
{
    std::unique_ptr<CPath> pPath = TakeCustomPath(name, bReuse);
    // Kept as a statement of its own: inside the call below, the move of pPath could be evaluated
    // before the build that needs it.
    const bool bBuilt = pPath->BuildCustomPath(m_pathPoints);
    FinishCustomPath(name, std::move(pPath), bBuilt,
                     "Error at function UnitManager::BuildCustomPathPoints failed to build new "
                     "path.\n");
}

void UnitManager::BuildCustomPathPolyline(const std::string& name, bool bReuse)
{
    std::unique_ptr<CPath> pPath = TakeCustomPath(name, bReuse);
    const bool bBuilt = pPath->BuildCustomPathPolyline(m_pathPoints);
    FinishCustomPath(name, std::move(pPath), bBuilt,
                     "Error at function UnitManager::BuildCustomPathPolyline failed to build new "
                     "path.\n");
}

// Joins one search per pair of neighbouring points: A, B, C gives the nodes from A to the node
// near B, then those from B to the node near C. The path is built from these node positions, not
// from the points.
void UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool bReuse)
{
    // Returns before the path is taken, so a stored path of this name and the collected point both
    // stay.
    if (m_pathPoints.size() < 2) {
        LogPrint(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough "
                         "points.\n");
        return;
    }
    // A failed build frees the path it took.
    std::unique_ptr<CPath> pPath = TakeCustomPath(name, bReuse);
    std::vector<D3DXVECTOR3> route;
    for (size_t i = 0; i + 1 < m_pathPoints.size(); ++i) {
        const D3DXVECTOR3& from = m_pathPoints[i];
        const D3DXVECTOR3& to = m_pathPoints[i + 1];
        NetNode* pDestination =
            m_pWalkSurface != nullptr ? m_pWalkSurface->FindNodeNear(to.x, to.y) : nullptr;
        // Without a surface the destination is null as well, so the code below can use the surface
        // freely. Only this leg is dropped: if B of A, B, C has no node, the route holds just the
        // leg that starts at B.
        if (pDestination == nullptr) {
            LogPrint(&g_Log, "Warning at function UnitManager::BuildCustomPathPointsSurface "
                             "destination node not found\n");
            continue;
        }
        std::vector<NetNode*> nodes;
        if (!m_pWalkSurface->FindPathFromPosition(from, pDestination, nodes, true)) {
            LogPrint(&g_Log, "Error at function UnitManager::BuildCustomPathPointsSurface failed "
                             "to build one of paths.\n");
            // This return bypasses FinishCustomPath, so the points have to be emptied here.
            m_pathPoints.clear();
            return;
        }
        for (const NetNode* pNode : nodes)
            route.push_back(pNode->Position());
    }
    // A loop of points closes its route.
    if (m_pathPoints.front() == m_pathPoints.back() && !route.empty() &&
        route.front() != route.back())
        route.push_back(route.front());
    const bool bBuilt = pPath->BuildCustomPath(route);
    FinishCustomPath(name, std::move(pPath), bBuilt,
                     "Error at function UnitManager::BuildCustomPathPointsSurface failed to build "
                     "new path.\n");
}

// Turns the three points into the loop's points and lets the "Points" builder make the path. Both
// refusals leave the collected points and a stored path as they were.
void UnitManager::BuildCustomPathFilletRect(const std::string& name, bool bReuse)
{
    if (m_pathPoints.size() <= 2) {
        LogPrint(&g_Log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to "
                         "build path, number of points for fillet rect path must be 3.\n");
        return;
    }
    const D3DXVECTOR3 p0 = m_pathPoints[0];
    const D3DXVECTOR3 p1 = m_pathPoints[1];
    const float radius = m_pathPoints[2].x;
    const double y = m_pathPoints[2].y;
    // Drops the fraction and raises small values to 5: 7.9 gives 7 and 2 gives 5. A NaN or
    // infinity is passed on for the check below, because std::max(5.0, NaN) would turn it into a
    // valid 5.
    const double count = std::isfinite(y) ? std::max(5.0, std::trunc(y)) : y;
    // Worked out in double before the cast, as a large float may not fit an int. A count of 24999
    // gives exactly 100000 points and passes; 25000 gives 100005 and is refused.
    if (!std::isfinite(count) ||
        2.0 * std::floor(count / 2.0) + 3.0 * count + 5.0 > kMaxFilletRectPoints) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, "
                 "the third point's y (%g) must give at most %g points.\n",
                 y, kMaxFilletRectPoints);
        return;
    }
    // The loop replaces the collected points because BuildCustomPathPoints reads its input from
    // that list, and empties it afterwards.
    m_pathPoints = MakeFilletRectPoints(p0, p1, radius, static_cast<int>(count));
    BuildCustomPathPoints(name, bReuse);
}

// A missing path is ignored without a log line, unlike in GetCustomPathLength.
void UnitManager::SetPathLoop(const std::string& name, bool bLoop)
{
    if (CPath* pPath = GetCustomPath(name))
        pPath->SetLoop(bLoop);
}

// The manager keeps ownership: the pointer is good until the path is replaced, cleared or lost in
// a failed rebuild.
CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    const auto found = m_customPaths.find(name);
    return found != m_customPaths.end() ? found->second.get() : nullptr;
}

float UnitManager::GetCustomPathLength(const std::string& name) const
{
    CPath* pPath = GetCustomPath(name);
    if (pPath == nullptr) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::GetCustomPathLength no path with name %s\n",
                 name.c_str());
        return 0.0f;
    }
    return pPath->GetLength();
}

size_t UnitManager::GetStoredPathCost(const std::string& name) const
{
    CPath* pPath = GetCustomPath(name);
    return pPath != nullptr ? StoredPathCost(name, *pPath) : 0;
}

// The previous cost must be measured before the build. If the build was refused because the name
// is taken, the same path is released and charged again, which changes nothing. The name must not
// be a reference to the table's own key, since the entry is erased and added again.
void UnitManager::ChargeStoredPath(lua_State* L, const std::string& name, size_t previousCost)
{
    // Released first, so a replacement only needs room for the difference: going from 100 to 120
    // control points takes 20 * 512 bytes more.
    m_customPathMemory.Release(previousCost);
    const auto found = m_customPaths.find(name);
    // Nothing is stored after a failed build, so the release above is the whole change.
    if (found == m_customPaths.end())
        return;
    // Out of the table until it is paid for: a path past the cap is not kept.
    std::unique_ptr<CPath> pPath = std::move(found->second);
    m_customPaths.erase(found);
    m_customPathMemory.Charge(L, StoredPathCost(name, *pPath));
    m_customPaths.emplace(name, std::move(pPath));
}

// Compares the bytes of the points still in the list with the bytes charged. Ten script points are
// charged as 120 bytes: a build that empties the list releases them all, while a bad type keeps
// the points and their charge.
void UnitManager::ReleaseUsedPathPoints()
{
    const size_t kept = m_pathPoints.size() * sizeof(D3DXVECTOR3);
    // Points added from C++ are not charged, so the list can be larger than the charge: three of
    // those and two from a script make 60 bytes against 24. Without the test the unsigned
    // subtraction would wrap around.
    if (kept < m_pathPointMemory.GetBytes())
        m_pathPointMemory.Release(m_pathPointMemory.GetBytes() - kept);
}

// Destroys the paths, so pointers taken from GetCustomPath end here. The charge is released as a
// whole, which leaves nothing to release per path.
void UnitManager::ClearCustomPaths()
{
    m_customPaths.clear();
    m_customPathMemory.Release(m_customPathMemory.GetBytes());
}

void UnitManager::DrawCustomPaths()
{
    for (const auto& [name, pPath] : m_customPaths)
        pPath->DebugDraw(CDebugInfo::GetInstance());
}

// ---- Script rows -------------------------------------------------------------------------------

int UnitManager::AddCustomPathPoint(lua_State* L)
{
    const int entry = lua_gettop(L);
    D3DXVECTOR3 point;
    const char* pError = nullptr;
    // The last argument is on top of the stack, so the values come off as z, y, x and the highest
    // bad parameter is the one reported.
    if (!PopNumber(L, point.z))
        pError = "Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected "
                 "number.\n";
    else if (!PopNumber(L, point.y))
        pError = "Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected "
                 "number.\n";
    else if (!PopNumber(L, point.x))
        pError = "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected "
                 "number.\n";
    if (pError != nullptr) {
        LogPrint(&g_Log, "%s", pError);
        return 0;
    }
    CheckLuaStack(L, "UnitManager::AddCustomPathPoint", entry - 3);
    // Charged before the point is added: if the cap stops the script here, the list has not grown.
    m_pathPointMemory.Charge(L, sizeof(point));
    AddCustomPathPoint(point);
    return 0;
}

namespace {

// (name, type) of both build rows; false after the row's line.
bool PopNameAndType(lua_State* L, const char* pFunction, std::string& name, std::string& type)
{
    // Holds the number of the bad parameter, or 0. The type is parameter 2 and is popped first
    // because it lies on top.
    int bad = 0;
    if (!PopString(L, -1, type))
        bad = 2;
    else if (!PopString(L, -1, name))
        bad = 1;
    if (bad != 0)
        LogPrint(&g_Log, "Error at function UnitManager::%s bad parameter %d, string expected. \n",
                 pFunction, bad);
    return bad == 0;
}

}  // namespace

int UnitManager::BuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name, type;
    if (!PopNameAndType(L, "BuildCustomPath", name, type))
        return 0;
    CheckLuaStack(L, "UnitManager::BuildCustomPath", entry - 2);
    // Taken before the build, when the table still shows what is currently charged for this name.
    const size_t previousCost = GetStoredPathCost(name);
    BuildCustomPath(name, type);
    // Comes before the path's charge so that the memory of the used points already counts as free,
    // and so that it is released even when that charge ends in the Lua error.
    ReleaseUsedPathPoints();
    ChargeStoredPath(L, name, previousCost);
    return 0;
}

int UnitManager::RebuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name, type;
    if (!PopNameAndType(L, "RebuildCustomPath", name, type))
        return 0;
    CheckLuaStack(L, "UnitManager::RebuildCustomPath", entry - 2);
    // A rebuild refills the stored object itself, so its old size cannot be read once the build
    // has run.
    const size_t previousCost = GetStoredPathCost(name);
    RebuildCustomPath(name, type);
    ReleaseUsedPathPoints();
    ChargeStoredPath(L, name, previousCost);
    return 0;
}

int UnitManager::SetPathLoop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool bLoop = false;
    std::string name;
    if (!PopBoolean(L, bLoop)) {
        LogPrint(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 2, boolean "
                         "expected. \n");
        return 0;
    }
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Error at function UnitManager::SetPathLoop bad parameter 1, string "
                         "expected. \n");
        return 0;
    }
    CheckLuaStack(L, "UnitManager::SetPathLoop", entry - 2);
    SetPathLoop(name, bLoop);
    return 0;
}

int UnitManager::GetCustomPathLength(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Error at function UnitManager::GetCustomPathLength bad parameter 1, "
                         "string expected. \n");
        return 0;
    }
    // Checked before the result is pushed, while the stack should be just the one argument
    // shorter.
    CheckLuaStack(L, "UnitManager::GetCustomPathLength", entry - 1);
    lua_pushnumber(L, GetCustomPathLength(name));
    return 1;
}

// Takes (collection, x, y, z, radius), popped from the last to the first. A bad argument ends the
// call without a log line.
int UnitManager::AddNodesToCollectionByPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float radius = 0.0f;
    D3DXVECTOR3 centre;
    std::string collection;
    if (!PopNumber(L, radius) || !PopNumber(L, centre.z) || !PopNumber(L, centre.y) ||
        !PopNumber(L, centre.x) || !PopString(L, -1, collection))
        return 0;
    if (m_pWalkSurface != nullptr) {
        // The net keeps what the collection gains: at most every node of the net, and the
        // collection itself when it is new.
        RegularNet& net = m_pWalkSurface->GetNet();
        const NodeCollection* pBefore = net.FindNodeCollection(collection);
        const size_t before = pBefore != nullptr ? pBefore->GetNodes().size() : 0;
        const size_t collectionCost =
            pBefore != nullptr ? 0 : kNodeCollectionOverhead + collection.size();
        LuaHostMemory gain;
        // Charges the worst case before the net grows, then gives back what was not used. With
        // 1000 nodes and 8-byte pointers that is 8000 bytes; if 40 nodes are added, 7680 are
        // released and 320 remain, plus the cost of a new collection.
        gain.Charge(L, collectionCost +
                           static_cast<size_t>(net.GetAllNodesCount()) * sizeof(NetNode*));
        net.AddNodesToCollectionByPosition(collection, radius, centre);
        // Looked up again because a new collection did not exist at the first lookup. Subtracting
        // the earlier size avoids charging twice for nodes it already had.
        const size_t added = net.FindNodeCollection(collection)->GetNodes().size() - before;
        gain.Release(gain.GetBytes() - collectionCost - added * sizeof(NetNode*));
        // The nodes stay in the net after this local is gone, so their charge has to stay too.
        gain.KeepForStateLife();
    }
    CheckLuaStack(L, "UnitManager::AddNodesToCollectionByPosition", entry - 5);
    return 0;
}

int UnitManager::AddNodesToCollectionByBoundingBox(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string objectName, collection;
    if (!PopString(L, -1, objectName) || !PopString(L, -1, collection))
        return 0;
    // Having no scene is treated like a missing object and gives the same log line.
    GeomObject* pObject = m_pScene != nullptr ? m_pScene->FindGeomObject(objectName) : nullptr;
    if (pObject == nullptr) {
        LogPrint(&g_Log,
                 "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with "
                 "name %s.\n",
                 objectName.c_str());
        return 0;
    }
    if (m_pWalkSurface != nullptr)
        m_pWalkSurface->GetNet().AddNodesToCollectionFromObject(collection, pObject);
    CheckLuaStack(L, "UnitManager::AddNodesToCollectionByBoundingBox", entry - 2);
    return 0;
}

// Takes no arguments, and the number of points stays the same, so the memory charge needs no
// change.
int UnitManager::ReversePathPoints(lua_State*)
{
    ReversePathPoints();
    return 0;
}
