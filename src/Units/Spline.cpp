#include "Units/Spline.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Units/VectorHelpers.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Line lists from user memory, drawn at once in the colour of the texture factor, inside a
// state level of their own.
void DrawLinesNow(const std::vector<D3DXVECTOR3>& points, const D3DXCOLOR& color)
{
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager != nullptr ? pManager->GetDevice() : nullptr;
    if (pDevice == nullptr || points.size() < 2)
        return;
    pManager->PushStates();
    pManager->SetRenderState(D3DRS_TEXTUREFACTOR,
                             FloatsToD3DColor(color.r, color.g, color.b, color.a));
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pDevice->SetTexture(0, nullptr);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    pManager->SetTransformCached(D3DTS_WORLD, &identity);
    pDevice->SetFVF(D3DFVF_XYZ);
    pDevice->SetVertexShader(nullptr);
    pDevice->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(points.size() / 2), points.data(),
                             sizeof(D3DXVECTOR3));
    pManager->PopStates();
}

// Rounding can carry a sine of a right angle just past 1, where asin has no answer.
float ClampedAsin(float sine)
{
    return std::asin(std::clamp(sine, -1.0f, 1.0f));
}

// The table intervals for a length over a wanted step: none when the quotient is not a positive
// finite number (a negative or zero step), and a bounded table for a tiny step.
unsigned IntervalCount(float quotient)
{
    constexpr float kMaxIntervals = 100000.0f;
    if (!(quotient >= 1.0f))
        return 0;
    if (quotient > kMaxIntervals) {
        LogPrint(&g_Log, "Warning: Hermite piece step too small, table cut to %.0f intervals.\n",
                 static_cast<double>(kMaxIntervals));
        return static_cast<unsigned>(kMaxIntervals);
    }
    return static_cast<unsigned>(quotient);
}

}  // namespace

// ---- CCatmullRomSegment -------------------------------------------------------------------------

void CCatmullRomSegment::Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                             const D3DXVECTOR3& p3)
{
    m_P0 = p0;
    m_P1 = p1;
    m_P2 = p2;
    m_P3 = p3;
    Build();
}

D3DXVECTOR3 CCatmullRomSegment::At(float s) const
{
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &m_P0, &m_P1, &m_P2, &m_P3, s);
    return out;
}

void CCatmullRomSegment::Build()
{
    m_Table.reserve(static_cast<size_t>(m_Steps) + 1);
    // The length is measured with 19 chords, the table with `m_Steps`: interior entries run a
    // little below the true fraction, and the last entry is forced to 1.
    m_Length = 0.0f;
    D3DXVECTOR3 previous = m_P1;
    for (float s = 0.1f; s < 1.000001f; s += 0.05f) {
        const D3DXVECTOR3 point = At(s);
        m_Length += Distance(point, previous);
        previous = point;
    }
    m_Table.clear();
    // A piece of no length (all four points equal) would divide 0 by 0: it gets a zero table
    // and answers its start point.
    if (m_Length == 0.0f) {
        m_Table.assign(static_cast<size_t>(m_Steps) + 1, 0.0f);
        return;
    }
    previous = m_P1;
    float sum = 0.0f;
    for (int i = 0; i <= m_Steps; ++i) {
        const D3DXVECTOR3 point = At(static_cast<float>(i) / static_cast<float>(m_Steps));
        sum += Distance(point, previous);
        previous = point;
        m_Table.push_back(i == m_Steps ? 1.0f : sum / m_Length);
    }
}

D3DXVECTOR3 CCatmullRomSegment::GetPoint(float fraction)
{
    if (m_Length == 0.0f)
        return m_P1;
    for (int i = 1; i <= m_Steps && i < static_cast<int>(m_Table.size()); ++i) {
        if (m_Table[static_cast<size_t>(i)] < fraction)
            continue;
        const float below = m_Table[static_cast<size_t>(i - 1)];
        const float s = ((fraction - below) / (m_Table[static_cast<size_t>(i)] - below) +
                         static_cast<float>(i - 1)) /
                        static_cast<float>(m_Steps);
        const D3DXVECTOR3 point = At(s);
        m_Direction = Normalized(point - At(s - 0.01f));
        return point;
    }
    LogPrint(&g_Log, "Error! %f\n", static_cast<double>(fraction));
    return m_P2;
}

const D3DXVECTOR3& CCatmullRomSegment::GetControlPoint(int index) const
{
    switch (index) {
    case 1:
        return m_P1;
    case 2:
        return m_P2;
    case 3:
        return m_P3;
    default:
        return m_P0;
    }
}

void CCatmullRomSegment::DebugDraw(const D3DXCOLOR& color, int count)
{
    std::vector<D3DXVECTOR3> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(GetPoint(static_cast<float>(i) / static_cast<float>(count)));
        lines.push_back(GetPoint(static_cast<float>(i + 1) / static_cast<float>(count)));
    }
    DrawLinesNow(lines, color);
}

// ---- CSpline ------------------------------------------------------------------------------------

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    m_Points.push_back({0.0f, position});
    m_bDirty = true;
}

void CSpline::RemovePoint(int index)
{
    if (index < 0 || index >= GetPointCount())
        return;
    m_Points.erase(m_Points.begin() + index);
    m_bDirty = true;
}

void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
}

void CSpline::AddSegment(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3, size_t endPoint)
{
    auto segment = std::make_shared<TSplineSegment>();
    segment->start = m_Segments.empty() ? 0.0f : m_Segments.back()->end;
    segment->segment.SetSteps(10);
    segment->segment.Set(p0, p1, p2, p3);
    segment->end = segment->start + segment->segment.GetLength();
    m_Points[endPoint].distance = segment->end;
    m_Segments.push_back(std::move(segment));
}

void CSpline::Build()
{
    m_Segments.clear();
    if (m_Points.size() < 2) {
        // The flag stays set: every later query tries again.
        LogPrint(&g_Log, "Error: spline must have more than one point!");
        return;
    }
    const size_t n = m_Points.size();
    m_Segments.reserve(n - 1);
    m_bDirty = false;
    auto p = [this](size_t i) -> const D3DXVECTOR3& { return m_Points[i].position; };
    // The end points repeat as the outer control points.
    AddSegment(p(0), p(0), p(1), n == 2 ? p(1) : p(2), 1);
    for (size_t i = 1; i + 2 < n; ++i)
        AddSegment(p(i - 1), p(i), p(i + 1), p(i + 2), i + 1);
    if (n >= 3)
        AddSegment(p(n - 3), p(n - 2), p(n - 1), p(n - 1), n - 1);
}

bool CSpline::GetPosition(float distance, D3DXVECTOR3* pPosition)
{
    if (m_bDirty)
        Build();
    for (const std::shared_ptr<TSplineSegment>& segment : m_Segments) {
        if (segment->start <= distance && distance <= segment->end) {
            *pPosition = segment->segment.GetPoint((distance - segment->start) /
                                                   (segment->end - segment->start));
            m_Direction = segment->segment.GetDirection();
            return true;
        }
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_bDirty)
        Build();
    return m_Points.empty() ? 0.0f : m_Points.back().distance;
}

void CSpline::GetPositionAtChord(float distance, float chord, D3DXVECTOR3* pPosition)
{
    D3DXVECTOR3 p;
    GetPosition(distance, &p);
    const float step = chord * 0.05f;
    float e = distance + chord - step;
    D3DXVECTOR3 q = p;
    GetPosition(e, &q);
    float l = Distance(q, p);
    for (;;) {
        e += step;
        D3DXVECTOR3 r;
        if (!GetPosition(e, &r))
            break;
        const float m = Distance(r, p);
        if (l <= chord && chord <= m) {
            // The point on the line QR at distance `chord` from P, by the law of sines.
            const D3DXVECTOR3 v = Normalized(r - q);
            if (l < FLT_EPSILON) {
                *pPosition = q + v * chord;
                return;
            }
            D3DXVECTOR3 crossR, crossQ;
            const D3DXVECTOR3 toR = (p - r) / m;
            const D3DXVECTOR3 toQ = (p - q) / l;
            D3DXVec3Cross(&crossR, &v, &toR);
            D3DXVec3Cross(&crossQ, &v, &toQ);
            const float sinR = D3DXVec3Length(&crossR);
            const float sinQ = D3DXVec3Length(&crossQ);
            const float k =
                chord * std::cos(ClampedAsin(m * sinR / chord)) - l * std::cos(ClampedAsin(sinQ));
            *pPosition = q + v * k;
            return;
        }
        l = m;
        q = r;
    }
    if (!m_Points.empty())
        *pPosition = m_Points.back().position;
}

void CSpline::DebugDraw(const D3DXCOLOR& color)
{
    if (m_Points.empty())
        return;
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const float length = m_Points.back().distance;
    D3DXVECTOR3 previous = m_Points.front().position;
    for (int i = 0; i < 1000; ++i) {
        D3DXVECTOR3 point;
        if (GetPosition(static_cast<float>(i) * 0.001f * length, &point)) {
            pDebug->AddLine(previous, point, color);
            previous = point;
        }
    }
    for (const TSplinePoint& point : m_Points)
        pDebug->AddMarker(point.position, 5.0f, color);
}

void CSpline::DrawDirection(float distance, float length, const D3DXCOLOR& color)
{
    D3DXVECTOR3 point;
    if (!GetPosition(distance, &point))
        return;
    DrawLinesNow({point, point + Normalized(m_Direction) * length}, color);
}

// ---- CHermiteSegment ----------------------------------------------------------------------------

CHermiteSegment::CHermiteSegment(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startTangent,
                                 const D3DXVECTOR3& endPoint, const D3DXVECTOR3& endTangent,
                                 float step)
    : m_StartPoint(startPoint), m_StartTangent(startTangent), m_EndPoint(endPoint),
      m_EndTangent(endTangent), m_Step(step)
{
    Build();
}

void CHermiteSegment::SetVectors(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startTangent,
                                 const D3DXVECTOR3& endPoint, const D3DXVECTOR3& endTangent)
{
    m_StartPoint = startPoint;
    m_StartTangent = startTangent;
    m_EndPoint = endPoint;
    m_EndTangent = endTangent;
}

D3DXVECTOR3 CHermiteSegment::At(float s) const
{
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &m_StartPoint, &m_StartTangent, &m_EndPoint, &m_EndTangent, s);
    return out;
}

void CHermiteSegment::Build()
{
    D3DXVECTOR3 previous = At(0.0f);
    for (float s = 0.01f; s <= 1.0f; s += 0.01f) {
        const D3DXVECTOR3 point = At(s);
        m_Length += Distance(point, previous);
        previous = point;
    }
    m_N = IntervalCount(m_Length / m_Step);
    const float dt = 1.0f / static_cast<float>(m_N);
    previous = At(0.0f);
    float t = 0.0f;
    float sum = 0.0f;
    for (unsigned i = 0; i <= m_N; ++i) {
        const D3DXVECTOR3 point = At(t);
        sum += Distance(point, previous);
        previous = point;
        t += dt;
        m_Table.push_back(sum / m_Length);
    }
}

D3DXVECTOR3 CHermiteSegment::GetPoint(float fraction)
{
    if (m_N == 0 || m_Table.size() <= m_N)
        return m_StartPoint;
    const float u = std::min(m_Table[m_N], fraction);
    const int n = static_cast<int>(m_N);
    int i = m_Hint < n ? m_Hint : 0;
    for (int tried = 0; tried < n; ++tried, i = (i + 1) % n) {
        const float low = m_Table[static_cast<size_t>(i)];
        const float high = m_Table[static_cast<size_t>(i) + 1];
        if (low <= u && u <= high) {
            const float s =
                ((u - low) / (high - low) + static_cast<float>(i)) / static_cast<float>(m_N);
            const D3DXVECTOR3 point = At(s);
            m_Hint = i;
            m_Direction = At(s + 0.001f) - point;
            return point;
        }
    }
    return m_StartPoint;
}

D3DXVECTOR3 CHermiteSegment::GetDirection() const
{
    return Normalized(m_Direction);
}

// ---- CBezierSpline ------------------------------------------------------------------------------

D3DXVECTOR3 BezierPoint(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                        const D3DXVECTOR3& p3, double t)
{
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * t * u * u, c = 3.0 * t * t * u, d = t * t * t;
    return {static_cast<float>(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
            static_cast<float>(a * p0.y + b * p1.y + c * p2.y + d * p3.y),
            static_cast<float>(a * p0.z + b * p1.z + c * p2.z + d * p3.z)};
}

float CBezierSpline::SegmentLength(const TBezierSegment& segment) const
{
    const float dt = 1.0f / static_cast<float>(m_LengthSteps);
    D3DXVECTOR3 previous = segment.P0;
    float sum = 0.0f;
    for (float t = dt; t < 1.0f; t += dt) {
        const D3DXVECTOR3 point = BezierPoint(segment.P0, segment.P1, segment.P2, segment.P3, t);
        sum += Distance(point, previous);
        previous = point;
    }
    return sum + Distance(segment.P3, previous);
}

void CBezierSpline::AddPoint(const D3DXVECTOR3& position)
{
    m_bBuilt = false;
    m_ControlPoints.push_back(position);
    const size_t n = m_ControlPoints.size();
    if (n < 4)
        return;
    if (n == 4) {
        TBezierSegment segment{0.0f,
                               0.0f,
                               m_ControlPoints[0],
                               m_ControlPoints[1],
                               m_ControlPoints[2],
                               m_ControlPoints[3]};
        segment.end = SegmentLength(segment);
        m_Length = segment.end;
        m_BezierSegments.push_back(segment);
        return;
    }
    // The new segment takes over from the middle of the last one (split there by de Casteljau),
    // with the same tangent; lookups search from the newest segment backwards.
    const TBezierSegment last = m_BezierSegments.back();
    const D3DXVECTOR3& c = m_ControlPoints[n - 3];
    const D3DXVECTOR3& d = m_ControlPoints[n - 2];
    auto mid = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a + (b - a) * 0.5f; };
    const D3DXVECTOR3 m1 = mid(last.P0, last.P1), m2 = mid(last.P1, c), m3 = mid(c, d);
    const D3DXVECTOR3 m12 = mid(m1, m2), m23 = mid(m2, m3);
    TBezierSegment segment{0.0f, 0.0f, mid(m12, m23), m23, d, position};
    segment.start = last.end - (last.end - last.start) * 0.5f;
    segment.end = segment.start + SegmentLength(segment);
    m_Length = segment.end;
    m_BezierSegments.push_back(segment);
}

void CBezierSpline::Clear()
{
    m_ControlPoints.clear();
    m_BezierSegments.clear();
    m_Spline.Clear();
    m_bBuilt = false;
}

bool CBezierSpline::GetPositionAtParameter(float d, D3DXVECTOR3* pPosition)
{
    if (m_ControlPoints.size() < 4 || d < 0.0f || d > m_Length)
        return false;
    for (auto it = m_BezierSegments.rbegin(); it != m_BezierSegments.rend(); ++it) {
        if (it->start <= d && d <= it->end) {
            const float t = (d - it->start) / (it->end - it->start);
            *pPosition = BezierPoint(it->P0, it->P1, it->P2, it->P3, t);
            const D3DXVECTOR3 ahead =
                BezierPoint(it->P0, it->P1, it->P2, it->P3, static_cast<double>(t) + 0.01);
            m_Direction = Normalized(ahead - *pPosition);
            return true;
        }
    }
    return false;
}

void CBezierSpline::Resample()
{
    m_Spline.Clear();
    const float step = m_Length / (static_cast<float>(m_BezierSegments.size()) *
                                   static_cast<float>(m_SamplesPerSegment));
    // Without segments the step is not a number and only the last control point is kept.
    if (m_Length > step) {
        float d = 0.0f;
        D3DXVECTOR3 sample = m_ControlPoints.front();
        do {
            GetPositionAtParameter(d, &sample);
            m_Spline.AddPoint(sample);
            d += step;
        } while (m_Length - d > step);
    }
    if (!m_ControlPoints.empty())
        m_Spline.AddPoint(m_ControlPoints.back());
    m_bBuilt = true;
}

void CBezierSpline::SetSamplesPerSegment(int count)
{
    m_SamplesPerSegment = count;
    Resample();
}

bool CBezierSpline::GetPosition(float distance, D3DXVECTOR3* pPosition)
{
    if (!m_bBuilt)
        Resample();
    if (!m_Spline.GetPosition(distance, pPosition))
        return false;
    m_Direction = m_Spline.GetDirection();
    return true;
}

float CBezierSpline::GetLength()
{
    if (!m_bBuilt)
        Resample();
    return m_Spline.GetLength();
}

void CBezierSpline::DebugDraw(const D3DXCOLOR& color)
{
    if (!m_bBuilt)
        Resample();
    m_Spline.DebugDraw(color);
}
