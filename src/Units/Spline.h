// Curves that paths are made of: a Catmull-Rom spline through points that answers the position
// after a travelled distance (through a per-segment table from length to curve parameter), a
// chain of cubic Bezier segments that resamples itself into such a spline, and a standalone
// Hermite piece with its own length table.
// The number rules (chord counts, single-precision steps, the table's forced last entry) decide
// where travellers fly; keep them as they are.
// Does not: fit curves to data, or guard against NaN in points given to it.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <memory>
#include <vector>

// One Catmull-Rom piece, running from its second control point (parameter 0) to its third (1).
class CCatmullRomSegment {
public:
    void Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
             const D3DXVECTOR3& p3);
    void Build();
    // The point at that fraction of the piece's length; updates the direction.
    D3DXVECTOR3 GetPoint(float fraction);
    float GetLength() const { return m_Length; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // Index 0 to 3; any other index gives p0.
    const D3DXVECTOR3& GetControlPoint(int index) const;
    const std::vector<float>& GetTable() const { return m_Table; }
    void SetSteps(int steps) { m_Steps = steps; }
    // `count` lines between the points at fractions i / count, drawn at once on the device.
    void DebugDraw(const D3DXCOLOR& color, int count);

private:
    D3DXVECTOR3 At(float s) const;

    int m_Steps = 10;
    D3DXVECTOR3 m_P0, m_P1, m_P2, m_P3;
    float m_Length = 0.0f;
    std::vector<float> m_Table;
    D3DXVECTOR3 m_Direction;
};

class CSpline {
public:
    struct TSplinePoint {
        float distance = 0.0f;
        D3DXVECTOR3 position;
    };
    struct TSplineSegment {
        float start = 0.0f;
        float end = 0.0f;
        CCatmullRomSegment segment;
    };

    void AddPoint(const D3DXVECTOR3& position);
    void RemovePoint(int index);
    int GetPointCount() const { return static_cast<int>(m_Points.size()); }
    const TSplinePoint& GetPoint(int index) const
    {
        return m_Points.at(static_cast<size_t>(index));
    }
    // Removes points and segments; a pending rebuild stays pending.
    void Clear();
    void Build();
    // False, with position and direction unchanged, when no segment holds the distance.
    bool GetPosition(float distance, D3DXVECTOR3* pPosition);
    float GetLength();
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // The point further along whose straight-line distance from the point at `distance` is
    // `chord`; the last point when the spline ends first.
    void GetPositionAtChord(float distance, float chord, D3DXVECTOR3* pPosition);
    const std::vector<std::shared_ptr<TSplineSegment>>& GetSegments() const { return m_Segments; }
    bool IsDirty() const { return m_bDirty; }

    // Lines along the curve and markers at the points, through the debug overlay.
    void DebugDraw(const D3DXCOLOR& color);
    // One line along the direction at `distance`, drawn at once on the device.
    void DrawDirection(float distance, float length, const D3DXCOLOR& color);

private:
    void AddSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                    const D3DXVECTOR3& p3, size_t endPoint);

    std::vector<TSplinePoint> m_Points;
    D3DXVECTOR3 m_Direction;
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bDirty = true;
};

class CHermiteSegment {
public:
    CHermiteSegment(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startTangent,
                    const D3DXVECTOR3& endPoint, const D3DXVECTOR3& endTangent, float step);
    // Stores the vectors without measuring the piece again.
    void SetVectors(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startTangent,
                    const D3DXVECTOR3& endPoint, const D3DXVECTOR3& endTangent);
    D3DXVECTOR3 GetPoint(float fraction);
    const D3DXVECTOR3& GetStartPoint() const { return m_StartPoint; }
    const D3DXVECTOR3& GetStartTangent() const { return m_StartTangent; }
    const D3DXVECTOR3& GetEndPoint() const { return m_EndPoint; }
    const D3DXVECTOR3& GetEndTangent() const { return m_EndTangent; }
    float GetLength() const { return m_Length; }
    unsigned GetIntervalCount() const { return m_N; }
    const std::vector<float>& GetTable() const { return m_Table; }
    D3DXVECTOR3 GetDirection() const;

private:
    void Build();
    D3DXVECTOR3 At(float s) const;

    D3DXVECTOR3 m_StartPoint, m_StartTangent, m_EndPoint, m_EndTangent;
    std::vector<float> m_Table;
    int m_Hint = 0;
    unsigned m_N = 0;
    float m_Step;
    float m_Length = 0.0f;
    D3DXVECTOR3 m_Direction;
};

// A chain of cubic Bezier segments: it starts at the first control point, ends at the last and
// passes near, not through, the others. Positions by travelled distance come from its
// resampling into a CSpline.
class CBezierSpline {
public:
    struct TBezierSegment {
        float start = 0.0f;
        float end = 0.0f;
        D3DXVECTOR3 P0, P1, P2, P3;
    };

    void AddPoint(const D3DXVECTOR3& position);
    void Clear();
    void Resample();
    void SetSamplesPerSegment(int count);
    // Direct evaluation: the parameter is linear in d, not in travelled length.
    bool GetPositionAtParameter(float d, D3DXVECTOR3* pPosition);
    bool GetPosition(float distance, D3DXVECTOR3* pPosition);
    float GetLength();
    float GetBezierLength() const { return m_Length; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const std::vector<D3DXVECTOR3>& GetControlPoints() const { return m_ControlPoints; }
    const std::vector<TBezierSegment>& GetBezierSegments() const { return m_BezierSegments; }
    CSpline& GetSpline() { return m_Spline; }
    bool IsBuilt() const { return m_bBuilt; }
    void DebugDraw(const D3DXCOLOR& color);

private:
    float SegmentLength(const TBezierSegment& segment) const;

    std::vector<D3DXVECTOR3> m_ControlPoints;
    std::vector<TBezierSegment> m_BezierSegments;
    float m_Length = 0.0f;
    int m_LengthSteps = 20;
    CSpline m_Spline;
    bool m_bBuilt = false;
    int m_SamplesPerSegment = 3;
    D3DXVECTOR3 m_Direction;
};

// The cubic Bezier point at t, computed in double precision.
D3DXVECTOR3 BezierPoint(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                        const D3DXVECTOR3& p3, double t);
