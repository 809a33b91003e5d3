/*
 * Builds a path as a curve, a polyline, a straight segment or an arc and answers where a given
 * travelled distance lies on it. The build methods fill the data of one shape and set m_Kind,
 * which GetLength and GetPosition then switch on, so a build has to succeed before a query means
 * anything. Position queries also record m_Position and m_Direction, so sampling a path for a
 * search, a look-ahead or drawing moves that shared state. Methods that derive one path from
 * another, or test what lies ahead, work purely by sampling through GetPosition. The route
 * builders need an initialised surface, whose net supplies the nodes.
 */
#include "Units/Path.h"

#include "Graphics/DebugInfo.h"
#include "Objects/Object.h"
#include "Units/UnitManager.h"
#include "Units/VectorHelpers.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const D3DXCOLOR kBlue(0, 0, 255, 255), kRed(255, 0, 0, 255), kGreen(0, 255, 0, 255);

}  // namespace

bool CPath::HasSurface() const
{
    return m_pSurface != nullptr && m_pSurface->IsInitialised();
}

// Leaves m_bLoop, m_Position, m_Direction and the segment and arc fields as they were. Builders
// that want looping off clear m_bLoop themselves.
void CPath::Reset()
{
    m_Kind = None;
    m_Route.clear();
    m_Polyline.clear();
    m_Curve.Clear();
}

float CPath::GetLength()
{
    switch (m_Kind) {
    case Spline:
        return m_Curve.GetLength();
    case Polyline:
        // Entries store the running distance from the start, so the last one holds the total.
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case Segment:
        return Distance(m_SegmentEnd, m_SegmentStart);
    case Arc:
        // The angle is in radians, so angle times radius is the arc's length.
        return m_ArcAngle * m_ArcRadius;
    default:
        return 0.0f;
    }
}

// The distance is taken by reference because a looping path writes the wrapped value back: on a
// length of 100, 250 becomes 50 for the caller too. A distance equal to the length and a negative
// one are not wrapped. The result is false when the path has no kind or the shape's own query
// fails.
bool CPath::GetPosition(float& distance, D3DXVECTOR3* pPosition)
{
    if (m_Kind != None && m_bLoop) {
        const float length = GetLength();
        // A looping path of no length has nothing to wrap onto (fmod would answer NaN).
        if (distance > length && length > 0.0f)
            distance = std::fmod(distance, length);
    }
    switch (m_Kind) {
    case Spline:
        return GetSplinePosition(distance, pPosition);
    case Polyline:
        return GetPolylinePosition(distance, pPosition);
    case Segment:
        return GetSegmentPosition(distance, pPosition);
    case Arc:
        return GetArcPosition(distance, pPosition);
    default:
        return false;
    }
}

// Past the end it still delivers the end position and direction but returns false, so a caller can
// stop exactly on the end.
bool CPath::GetSplinePosition(float distance, D3DXVECTOR3* pPosition)
{
    CSpline& spline = m_Curve.GetSpline();
    const float length = m_Curve.GetLength();
    const bool bPastEnd = distance > length;
    D3DXVECTOR3 position;
    if (spline.GetPosition(bPastEnd ? length : distance, &position)) {
        m_Position = position;
        m_Direction = spline.GetDirection();
    }
    // A failed query inside the length (a negative distance) answers the previous position.
    *pPosition = m_Position;
    return !bPastEnd;
}

bool CPath::GetPolylinePosition(float distance, D3DXVECTOR3* pPosition)
{
    const size_t count = m_Polyline.size();
    if (count < 2)
        return false;
    if (distance > m_Polyline.back().distance) {
        m_Position = m_Polyline.back().position;
        // Past the end the direction is that of the last leg, since there is no next point to head
        // for.
        m_Direction = Normalized(m_Polyline.back().position - m_Polyline[count - 2].position);
        *pPosition = m_Position;
        return false;
    }
    // Exactly at the length no entry lies strictly beyond: false, nothing changes.
    for (size_t i = 1; i < count; ++i) {
        const TPolylinePoint& to = m_Polyline[i];
        if (to.distance <= distance)
            continue;
        const TPolylinePoint& from = m_Polyline[i - 1];
        // The loop stops at the first entry strictly beyond the distance, so a repeated point,
        // which has the same distance as the one before, is never the target and the divisor stays
        // above zero. With entries at 0, 10 and 30, distance 15 gives t = 5 / 20 = 0.25 on the
        // second leg.
        const float t = (distance - from.distance) / (to.distance - from.distance);
        m_Position = from.position * (1.0f - t) + to.position * t;
        m_Direction = Normalized(to.position - from.position);
        *pPosition = m_Position;
        return true;
    }
    return false;
}

// Clamps to the end point and returns false once the distance reaches the length. m_Direction is
// not touched here; BuildSegmentPath set it for the whole segment.
bool CPath::GetSegmentPosition(float distance, D3DXVECTOR3* pPosition)
{
    // Coincident ends have no direction to normalise, so the start is the answer and the query
    // reports the end.
    if (m_SegmentStart == m_SegmentEnd) {
        *pPosition = m_SegmentStart;
        return false;
    }
    const D3DXVECTOR3 v = m_SegmentEnd - m_SegmentStart;
    const float length = D3DXVec3Length(&v);
    const bool bInside = length > distance;
    *pPosition = m_SegmentStart + Normalized(v) * (bInside ? distance : length);
    if (m_bFollowSurface && m_pSurface != nullptr)
        m_pSurface->AdjustToSurface(pPosition->x, pPosition->y, pPosition);
    m_Position = *pPosition;
    return bInside;
}

// Writes only x and y itself: without surface following, z stays as the caller set it, so callers
// that need a height must fill it in beforehand.
bool CPath::GetArcPosition(float distance, D3DXVECTOR3* pPosition)
{
    const float a = distance / m_ArcRadius;
    // The negated comparison also rejects NaN, which distance 0 over a zero radius gives.
    if (!(m_ArcAngle > a))
        return false;
    const float angle = m_ArcTurn == Clockwise ? m_ArcStartAngle - a : m_ArcStartAngle + a;
    const float x = std::cos(angle) * m_ArcRadius + m_ArcCentre.x;
    const float y = std::sin(angle) * m_ArcRadius + m_ArcCentre.y;
    pPosition->x = x;
    pPosition->y = y;
    // Unlike on a segment, a failed surface adjustment fails the query, and m_Position and
    // m_Direction keep their previous values although x and y have already been written to the
    // output.
    if (m_bFollowSurface && m_pSurface != nullptr && !m_pSurface->AdjustToSurface(x, y, pPosition))
        return false;
    m_Position = *pPosition;
    // The tangent is the radius turned by a quarter. Clockwise at angle 0 the radius points along
    // +x, so the direction is (0, -1, 0); the other turn flips the sign.
    const float s = m_ArcTurn == Clockwise ? 1.0f : -1.0f;
    m_Direction = Normalized({(y - m_ArcCentre.y) * s, -(x - m_ArcCentre.x) * s, 0.0f});
    return true;
}

// Stores each point with the distance travelled up to it: (0,0,0), (3,4,0) and (3,4,12) get 0, 5
// and 17. GetLength and GetPolylinePosition rely on these values never decreasing.
void CPath::AppendPolyline(const D3DXVECTOR3& point)
{
    const float distance = m_Polyline.empty() ? 0.0f
                                              : m_Polyline.back().distance +
                                                    Distance(point, m_Polyline.back().position);
    m_Polyline.push_back({distance, point});
}

// The old path is dropped before the count is checked, so a failure leaves a path of kind None. A
// curve needs at least four points; with three the result is a polyline even when a curve is
// allowed.
bool CPath::BuildPoints(const std::vector<D3DXVECTOR3>& points, bool bCurveAllowed,
                        const char* pFunction)
{
    m_bLoop = false;
    Reset();
    if (points.size() < 2) {
        LogPrint(&g_Log, "Error at function CPath::%s not enough points, must be at least 2.\n",
                 pFunction);
        return false;
    }
    if (bCurveAllowed && points.size() >= 4) {
        m_Kind = Spline;
        for (const D3DXVECTOR3& point : points)
            m_Curve.AddPoint(point);
    } else {
        m_Kind = Polyline;
        for (const D3DXVECTOR3& point : points)
            AppendPolyline(point);
    }
    return true;
}

bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    return BuildPoints(points, true, "BuildCustomPath");
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    return BuildPoints(points, false, "BuildCustomPathPolyline");
}

bool CPath::BuildSegmentPath(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_SegmentStart = start;
    m_SegmentEnd = end;
    m_Kind = Segment;
    // With equal ends the build still succeeds and m_Direction keeps its earlier value.
    if (!(start == end))
        m_Direction = Normalized(end - start);
    return true;
}

// The angle is the sweep in radians and turn picks its sense. The kind is already Arc when a start
// equal to the centre makes this return false.
bool CPath::BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float angle)
{
    m_bLoop = false;
    m_Kind = Arc;
    m_ArcCentre = centre;
    m_SegmentStart = start;
    m_ArcAngle = angle;
    m_ArcTurn = turn;
    // The radius is one percent larger than the true distance, so a start 100 from the centre
    // gives 101 and the arc begins slightly outside the start point.
    m_ArcRadius = Distance(start, centre) * 1.01f;
    DirectionToYawPitch(Normalized(start - centre), &m_ArcStartAngle, nullptr);
    return m_ArcRadius > 0.0f;
}

// Makes an eleven-point curve around the pivot: the start, nine points turned about the z axis in
// steps of a tenth of the angle, and the end. The distance to the pivot changes evenly from the
// start's to the end's.
bool CPath::BuildSwingPath(const D3DXVECTOR3& start, const D3DXVECTOR3& pivot,
                           const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_Kind = Spline;
    m_Curve.Clear();
    D3DXVECTOR3 u = start - pivot;
    const float startRadius = D3DXVec3Length(&u);
    D3DXVECTOR3 w = end - pivot;
    const float endRadius = D3DXVec3Length(&w);
    u = Normalized(u);
    w = Normalized(w);
    const float angle = AngleBetweenVectors(u, w);
    // Turn the short way round: toward the side where the end lies.
    const D3DXVECTOR3 p(w.y, -w.x, 0.0f);
    // p is the end direction turned a quarter clockwise. If the start lies on that side, a
    // positive rotation leads to the end: start along +x and end along +y give p along +x and a
    // step of +9 degrees.
    const float step =
        AngleBetweenVectors(p, u) < 3.1415927f / 2.0f ? angle / 10.0f : -angle / 10.0f;
    m_Curve.AddPoint(start);
    float rotation = 0.0f;
    for (int i = 1; i <= 9; ++i) {
        rotation += step;
        D3DXMATRIX rotate;
        D3DXMatrixRotationZ(&rotate, rotation);
        D3DXVECTOR3 d;
        D3DXVec3TransformNormal(&d, &u, &rotate);
        const float blend = static_cast<float>(i) / 10.0f;
        // Going from radius 100 to 200, the fifth point has blend 0.5 and lies 150 from the pivot.
        m_Curve.AddPoint(pivot + d * ((1.0f - blend) * startRadius + blend * endRadius));
    }
    // The end is added as given rather than as a tenth rotation, so the curve finishes on it
    // whatever its height or the rounding.
    m_Curve.AddPoint(end);
    return true;
}

bool CPath::BuildSwingPathBetweenObjects(const D3DXVECTOR3& start, Object* pPivot, Object* pEnd)
{
    // Rejected before anything is built, so the current path survives.
    if (pPivot == nullptr || pEnd == nullptr || pPivot == pEnd)
        return false;
    const float* pivot = pPivot->GetPosition();
    const float* end = pEnd->GetPosition();
    return BuildSwingPath(start, {pivot[0], pivot[1], pivot[2]}, {end[0], end[1], end[2]});
}

// Reset runs before the checks, so a failure leaves no usable path. HasSurface comes first in the
// condition because the later terms dereference m_pSurface. DebugDraw reads the nodes in m_Route
// again, so they must outlive the route.
bool CPath::BuildPathBetweenNodes(NetNode* pFrom, NetNode* pTo)
{
    m_bLoop = false;
    Reset();
    if (!HasSurface() || pFrom == nullptr || pTo == nullptr || pFrom == pTo ||
        !m_pSurface->GetNet().FindPath(pFrom, pTo, m_Route, m_bSmoothRoute) || m_Route.size() < 2)
        return false;
    // Five or more nodes make a curve; two to four stay a polyline.
    if (m_Route.size() > 4) {
        m_Kind = Spline;
        for (const NetNode* pNode : m_Route)
            m_Curve.AddPoint(pNode->Position());
    } else {
        m_Kind = Polyline;
        for (const NetNode* pNode : m_Route)
            AppendPolyline(pNode->Position());
    }
    return true;
}

bool CPath::BuildPathToNode(const D3DXVECTOR3& start, NetNode* pGoal)
{
    m_bLoop = false;
    Reset();
    if (!HasSurface() || pGoal == nullptr ||
        !m_pSurface->GetNet().FindPathFromPosition(start, pGoal, m_Route, m_bSmoothRoute) ||
        m_Route.empty())
        return false;
    // The route's first node lies next to the start and its last is the goal: a long route's
    // curve leaves both out and starts at the start itself.
    if (m_Route.size() >= 6) {
        m_Kind = Spline;
        m_Curve.AddPoint(start);
        for (size_t i = 1; i + 1 < m_Route.size(); ++i)
            m_Curve.AddPoint(m_Route[i]->Position());
    } else {
        // The start goes in first, so even a route of one node yields the two points a polyline
        // query needs.
        m_Kind = Polyline;
        AppendPolyline(start);
        for (const NetNode* pNode : m_Route)
            AppendPolyline(pNode->Position());
    }
    return true;
}

// Extends the route to the node found near the goal up to the exact goal coordinates, at that
// node's height. When no node is found the current path is left alone; when the route fails it has
// already been reset.
bool CPath::BuildPath(const D3DXVECTOR3& start, float goalX, float goalY)
{
    NetNode* pGoal = HasSurface() ? m_pSurface->FindNodeNear(goalX, goalY) : nullptr;
    if (pGoal == nullptr || !BuildPathToNode(start, pGoal))
        return false;
    const D3DXVECTOR3 target(goalX, goalY, pGoal->z);
    if (m_Kind == Polyline) {
        // The target shares the goal node's height, so the distance across x and y is the whole
        // leg. A goal right on the node adds nothing, which avoids a repeated point.
        const float across = std::hypot(goalX - pGoal->x, goalY - pGoal->y);
        if (across > 0.0f)
            m_Polyline.push_back({m_Polyline.back().distance + across, target});
    } else {
        // The long-route curve left the goal node out, so the target takes its place as the last
        // point.
        m_Curve.AddPoint(target);
    }
    return true;
}

// Turns this path into a connection from its own position at distance to a point on pNewPath. The
// position and direction are read first because the rebuild discards the old shape. A curved
// connection sets distance to where it joins the new path.
bool CPath::BuildIntermediatePath(CPath* pNewPath, float& distance, float transition)
{
    if (pNewPath == nullptr) {
        LogPrint(&g_Log, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 a;
    if (!GetPosition(distance, &a)) {
        LogPrint(&g_Log, "Error at function CPath::BuildIntermediatePath, failed to get initial "
                         "position on this path.\n");
        return false;
    }
    const D3DXVECTOR3 direction = m_Direction;
    D3DXVECTOR3 b;
    float e = 0.0f;
    if (!pNewPath->FindNearestPosition(a, &b, &e)) {
        LogPrint(&g_Log, "Error at function CPath::BuildIntermediatePath, failed to get nearest "
                         "position on new path.\n");
        return false;
    }
    // Without a transition length, a straight segment leads to the nearest sampled point.
    if (transition == 0.0f)
        return BuildSegmentPath(a, b);
    m_bLoop = false;
    Reset();
    m_Kind = Spline;
    m_Curve.AddPoint(a);
    m_Curve.AddPoint(a + direction * transition / 3.0f);
    // The join lies further along the new path than its nearest point: nearest at 40 with a
    // transition of 30 joins at 70, and the two inner curve points sit 10 from either end along
    // the travel directions. On a looping path GetPosition may wrap e.
    e += transition;
    D3DXVECTOR3 c;
    if (!pNewPath->GetPosition(e, &c)) {
        LogPrint(&g_Log, "Error at function CPath::BuildIntermediatePath, failed to get "
                         "additional position on new path.\n");
        Reset();
        return false;
    }
    // GetDirection must follow the GetPosition call above, which sets the new path's direction at
    // the join; the search before it left the direction of a later sample.
    m_Curve.AddPoint(c - pNewPath->GetDirection() * transition / 3.0f);
    m_Curve.AddPoint(c);
    distance = e;
    return true;
}

bool CPath::BuildFromPath(CPath& source, int count)
{
    if (count <= 2)
        return false;
    // The samples include both ends, so there is one interval fewer than samples: 5 samples over
    // length 100 lie 25 apart.
    const float step = source.GetLength() / static_cast<float>(count - 1);
    std::vector<D3DXVECTOR3> samples;
    D3DXVECTOR3 sample;
    for (int i = 0; i < count; ++i) {
        float d = static_cast<float>(i) * step;
        source.GetPosition(d, &sample);
        samples.push_back(sample);
    }
    // Repeating the first sample closes the gap between the last sample and the start.
    if (source.IsLoop())
        samples.push_back(samples.front());
    const bool bBuilt = BuildCustomPath(samples);
    // Has to come after the build, which clears m_bLoop.
    m_bLoop = source.IsLoop();
    return bBuilt;
}

// Compares 31 evenly spaced samples, so the answer is only as fine as a thirtieth of the length:
// 10 units on a path of 300. Ties keep the earlier sample. When no sample has a position, the
// result is false and the outputs are untouched.
bool CPath::FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3* pPosition, float* pDistance)
{
    const float step = GetLength() / 30.0f;
    float best = FLT_MAX;
    for (int i = 0; i <= 30; ++i) {
        float d = static_cast<float>(i) * step;
        D3DXVECTOR3 sample;
        // Segments, arcs and polylines have no position exactly at their length.
        if (!GetPosition(d, &sample))
            continue;
        const float away = Distance(sample, point);
        if (away < best) {
            best = away;
            *pPosition = sample;
            *pDistance = d;
        }
    }
    return best != FLT_MAX;
}

// The predicate blocks nothing, so true comes only from a negative look-ahead or a failed position
// query. Looping is switched off meanwhile so that no distance can wrap back to the start.
bool CPath::ReachesEndWithin(float lookAhead, int count)
{
    const bool bLoop = m_bLoop;
    m_bLoop = false;
    const bool bEnds = AnySampleAhead(lookAhead, count, [](const D3DXVECTOR3&) { return false; });
    m_bLoop = bLoop;
    return bEnds;
}

// Without a manager no sample counts as occupied, yet a failed position query still answers true.
bool CPath::IsObstructed(const UnitManager* pManager, const CUnit* pUnit, float lookAhead,
                         int count)
{
    return AnySampleAhead(lookAhead, count, [&](const D3DXVECTOR3& sample) {
        return pManager != nullptr && pManager->IsPositionOccupied(sample, pUnit);
    });
}

// Samples are measured from the start of the path, which itself is not tested. Length 50,
// look-ahead 80 and count 5 test 10, 20, 30, 40 and 50.
bool CPath::AnySampleAhead(float lookAhead, int count,
                           const std::function<bool(const D3DXVECTOR3&)>& isBlocked)
{
    if (lookAhead < 0.0f)
        return true;
    // Also keeps the division below from a zero count.
    if (count < 1)
        return false;
    const float step = std::min(GetLength(), lookAhead) / static_cast<float>(count);
    for (int k = 1; k <= count; ++k) {
        float d = static_cast<float>(k) * step;
        D3DXVECTOR3 sample;
        if (!GetPosition(d, &sample) || isBlocked(sample))
            return true;
    }
    return false;
}

// Draws an upside-down pyramid standing on its tip at the point, with a cross on top whose arms
// are a quarter of the size.
void CPath::DrawMarker(CDebugInfo* pDrawer, const D3DXVECTOR3& point, float size,
                       const D3DXCOLOR& color)
{
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0, 0, size);
    const D3DXVECTOR3 dx(size / 4.0f, 0, 0), dy(0, size / 4.0f, 0);
    pDrawer->AddLine(point, top, color);
    pDrawer->AddLine(point, top + dx, color);
    pDrawer->AddLine(point, top - dx, color);
    pDrawer->AddLine(point, top + dy, color);
    pDrawer->AddLine(point, top - dy, color);
    pDrawer->AddLine(top - dx, top + dx, color);
    pDrawer->AddLine(top - dy, top + dy, color);
}

void CPath::DebugDraw(CDebugInfo* pDrawer)
{
    const bool bLoop = m_bLoop;
    // Keeps GetPosition from wrapping the sampled distances. The flag is restored on the last
    // line, so an early return added in between would lose it.
    m_bLoop = false;
    const float markerSize = m_pSurface != nullptr ? std::max(m_pSurface->GetNet().GetCellX(),
                                                              m_pSurface->GetNet().GetCellY())
                                                   : 100.0f;
    if (m_Kind == Spline && !m_Curve.GetControlPoints().empty()) {
        m_Curve.DebugDraw(kBlue);
        const float length = GetLength();
        // The second sample stays just short of the length, where the query still lies inside the
        // curve.
        for (const float at : {0.0f, length - 0.01f}) {
            float d = at;
            D3DXVECTOR3 point;
            GetPosition(d, &point);
            DrawMarker(pDrawer, point, markerSize, kRed);
        }
    } else if (m_Kind == Polyline && m_Polyline.size() >= 2) {
        DrawMarker(pDrawer, m_Polyline.front().position, markerSize, kBlue);
        for (size_t i = 1; i < m_Polyline.size(); ++i)
            pDrawer->AddLine(m_Polyline[i - 1].position, m_Polyline[i].position,
                             i % 2 == 1 ? kBlue : kRed);
        DrawMarker(pDrawer, m_Polyline.back().position, markerSize, kBlue);
    } else if (m_Kind == Segment) {
        pDrawer->AddLine(m_SegmentStart, m_SegmentEnd, kBlue);
    } else if (m_Kind == Arc) {
        const float length = GetLength();
        for (int i = 1; i <= 9; ++i) {
            float from = static_cast<float>(i - 1) * length / 10.0f;
            float to = static_cast<float>(i) * length / 10.0f;
            // Starting from m_SegmentStart supplies the height, which an arc query leaves alone
            // when it does not follow the surface.
            D3DXVECTOR3 a = m_SegmentStart, b = m_SegmentStart;
            if (GetPosition(from, &a) && GetPosition(to, &b))
                pDrawer->AddLine(a, b, kGreen);
        }
    }
    if (IsRouteSmoothingEnabled()) {
        for (const NetNode* pNode : m_Route) {
            if (pNode != nullptr)
                pDrawer->AddSphere(pNode->Position(), markerSize, D3DXCOLOR(1, 1, 1, 1));
        }
    }
    m_bLoop = bLoop;
}
