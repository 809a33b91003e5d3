// CPath: the route a traveller follows, asked many times per frame where the traveller stands
// after a travelled distance and which way it faces. A path has one shape at a time: a smooth
// Bezier chain (kind 1), a polyline with cumulative lengths (2), a straight segment (3) or a
// circular arc in the horizontal plane (4). Distances past the end answer false (the end of the
// path for callers); a looping path wraps them instead.
// Does not: own what it is built from, or change its shape on its own.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Units/Spline.h"

#include <functional>
#include <vector>

class CDebugInfo;
class CUnit;
class Object;
class UnitManager;
class WalkSurface;
struct NetNode;

class CPath {
public:
    enum EKind { None = 0, Spline = 1, Polyline = 2, Segment = 3, Arc = 4 };
    enum ETurn { Clockwise = 1, CounterClockwise = 2 };

    struct TPolylinePoint {
        float distance = 0.0f;
        D3DXVECTOR3 position;
    };

    // Copies share the curve's spline segments.
    void Assign(const CPath& other) { *this = other; }
    // No shape; the loop flag stays.
    void Reset();

    // The surface routes are searched on and positions of segments and arcs are dropped onto.
    void SetSurface(WalkSurface* pSurface) { m_pSurface = pSurface; }
    void SetLoop(bool bLoop) { m_bLoop = bLoop; }
    bool IsLoop() const { return m_bLoop; }
    void SetFollowSurface(bool bFollow) { m_bFollowSurface = bFollow; }
    bool GetFollowSurface() const { return m_bFollowSurface; }
    void SetSmoothRoute(bool bSmooth) { m_bSmoothRoute = bSmooth; }
    bool GetSmoothRoute() const { return m_bSmoothRoute; }

    // A looping path writes the wrapped distance back.
    bool GetPosition(float& distance, D3DXVECTOR3* pPosition);
    float GetLength();
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    float GetArcRadius() const { return m_Kind == Arc ? m_ArcRadius : 0.0f; }
    int GetKind() const { return m_Kind; }
    const std::vector<TPolylinePoint>& GetPolyline() const { return m_Polyline; }
    const std::vector<NetNode*>& GetRoute() const { return m_Route; }
    CBezierSpline& GetCurve() { return m_Curve; }

    // Two or three points make a polyline, four or more a Bezier chain.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    bool BuildSegmentPath(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    // Around `centre` from `start` through `angle` radians, turning as ETurn says.
    bool BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float angle);
    // A curve from start to end that swings about the pivot, its radius blending between the
    // start's and the end's distance from the pivot.
    bool BuildSwingPath(const D3DXVECTOR3& start, const D3DXVECTOR3& pivot, const D3DXVECTOR3& end);
    bool BuildSwingPathBetweenObjects(const D3DXVECTOR3& start, Object* pPivot, Object* pEnd);
    // Routes over the surface's net: long routes become Bezier chains, short ones polylines.
    bool BuildPathBetweenNodes(NetNode* pFrom, NetNode* pTo);
    bool BuildPathToNode(const D3DXVECTOR3& start, NetNode* pGoal);
    bool BuildPath(const D3DXVECTOR3& start, float goalX, float goalY);
    // A bridge from this path at `distance` onto pNewPath, `transition` units further along
    // it; `distance` then holds where the traveller continues on pNewPath.
    bool BuildIntermediatePath(CPath* pNewPath, float& distance, float transition);
    // `count` samples of the source as a custom path, with the source's loop flag.
    bool BuildFromPath(CPath& source, int count);
    // The nearest of 31 samples along the path.
    bool FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3* pPosition, float* pDistance);
    // Whether the path ends within `lookAhead` units (sampled `count` times).
    bool ReachesEndWithin(float lookAhead, int count);
    // Whether the path ends, or another unit of the manager stands, within `lookAhead` units.
    bool IsObstructed(const UnitManager* pManager, const CUnit* pUnit, float lookAhead, int count);

    void DebugDraw(CDebugInfo* pDrawer);
    static void DrawMarker(CDebugInfo* pDrawer, const D3DXVECTOR3& point, float size,
                           const D3DXCOLOR& color);

private:
    bool BuildPoints(const std::vector<D3DXVECTOR3>& points, bool bCurveAllowed,
                     const char* pFunction);
    void AppendPolyline(const D3DXVECTOR3& point);
    bool GetSplinePosition(float distance, D3DXVECTOR3* pPosition);
    bool GetPolylinePosition(float distance, D3DXVECTOR3* pPosition);
    bool GetSegmentPosition(float distance, D3DXVECTOR3* pPosition);
    bool GetArcPosition(float distance, D3DXVECTOR3* pPosition);
    bool HasSurface() const;
    // Samples k * min(length, lookAhead) / count for k = 1 to count: true at the first that has
    // no position or is blocked; a negative look-ahead is true, no samples false.
    bool AnySampleAhead(float lookAhead, int count,
                        const std::function<bool(const D3DXVECTOR3&)>& isBlocked);

    WalkSurface* m_pSurface = nullptr;
    std::vector<NetNode*> m_Route;
    CBezierSpline m_Curve;
    std::vector<TPolylinePoint> m_Polyline;
    D3DXVECTOR3 m_SegmentEnd, m_SegmentStart;
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Direction;
    int m_Kind = None;
    D3DXVECTOR3 m_ArcCentre;
    float m_ArcRadius = 0.0f;
    float m_ArcStartAngle = 0.0f;
    float m_ArcAngle = 0.0f;
    int m_ArcTurn = Clockwise;
    bool m_bFollowSurface = true;
    bool m_bLoop = false;
    bool m_bSmoothRoute = true;
};
