/*
 * Checks curve code against figures worked out here by other means: chord sums, closed Bezier
 * formulas and straight lines whose lengths are plain. CSpline takes points, turns them into
 * Catmull-Rom segments and answers positions by distance travelled, using a length table in each
 * segment. CBezierSpline keeps cubic segments and also samples them into an inner CSpline, so it
 * has one query by parameter and another by distance. Segments and splines remember the direction
 * of the last position they were asked for, so the order of queries matters. The drawing test
 * reads the calls recorded by a fake device instead of pixels.
 */
#include "Units/Spline.h"

#include "../Graphics/GraphicsTestSupport.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The cast makes each product and the sum double, so the reference figure carries less rounding
// than the float results it is compared with.
double Length(const D3DXVECTOR3& v)
{
    return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// The curve runs from p1 at s = 0 to p2 at s = 1; p0 and p3 only shape the tangents there.
D3DXVECTOR3 CatmullRom(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                       const D3DXVECTOR3& p3, float s)
{
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &p0, &p1, &p2, &p3, s);
    return out;
}

// The piece measured with `chords` equal chords from s = 1 - (chords - 1) / 20 ... in the
// length estimate's pattern: the first chord from p1 to s = 0.1, then steps of 0.05.
double ChordLength(const D3DXVECTOR3 (&p)[4], int chords, double first, double step)
{
    double sum = 0.0;
    D3DXVECTOR3 previous = p[1];
    // The parameters must make the last chord end at s = 1, or part of the piece goes unmeasured:
    // 19 chords from 0.1 by 0.05 end at 0.1 + 18 * 0.05 = 1, and 100 chords from 0.01 by 0.01 end
    // at 0.01 + 99 * 0.01 = 1.
    for (int i = 0; i < chords; ++i) {
        const D3DXVECTOR3 point =
            CatmullRom(p[0], p[1], p[2], p[3], static_cast<float>(first + i * step));
        sum += Length(point - previous);
        previous = point;
    }
    return sum;
}

// The tolerance holds for each axis on its own, so the points may lie up to about 1.73 times as
// far apart and still pass.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

const D3DXVECTOR3 kA(0, 0, 0), kB(10, 0, 0), kC(10, 10, 5), kD(0, 20, 0), kE(-10, 20, 3);

}  // namespace

TEST(SplineTest, TwoPointsMakeOneStraightSegmentEndingAtTheSecondPoint)
{
    CSpline spline;
    spline.AddPoint(kA);
    spline.AddPoint(kC);
    // C - A is (10, 10, 5), so the length is the root of 225, which is 15. Build is not called:
    // the length query comes first and the segments are there afterwards.
    EXPECT_FLOAT_EQ(spline.GetLength(), static_cast<float>(Length(kC - kA)));
    ASSERT_EQ(spline.GetSegments().size(), 1u);
    const CCatmullRomSegment& segment = spline.GetSegments()[0]->segment;
    // With no neighbours on either side, the end points are doubled, giving the control points A,
    // A, C, C.
    EXPECT_EQ(segment.GetControlPoint(0), kA);
    EXPECT_EQ(segment.GetControlPoint(1), kA);
    EXPECT_EQ(segment.GetControlPoint(2), kC);
    EXPECT_EQ(segment.GetControlPoint(3), kC);
    // An index past 3 answers A. Wrapping it modulo 4 would give index 3 and so C.
    EXPECT_EQ(segment.GetControlPoint(7), kA);
    EXPECT_EQ(spline.GetPoint(1).distance, spline.GetSegments()[0]->end);
    const std::vector<float>& table = segment.GetTable();
    // Eleven entries bound ten equal parts of the parameter, from 0 at the start to 1 at the end.
    ASSERT_EQ(table.size(), 11u);
    EXPECT_EQ(table.front(), 0.0f);
    EXPECT_EQ(table.back(), 1.0f);
}

TEST(SplineTest, CurvedSegmentsAreMeasuredWithNineteenChordsAndMeetAtThePoints)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : {kA, kB, kC, kD})
        spline.AddPoint(p);
    spline.Build();
    ASSERT_EQ(spline.GetSegments().size(), 3u);
    // The first segment has no point before A, so A stands in for its own predecessor.
    const D3DXVECTOR3 first[4] = {kA, kA, kB, kC};
    const double nineteen = ChordLength(first, 19, 0.1, 0.05);
    // Another chord count gives a clearly different figure, so the comparison means something.
    ASSERT_GT(std::fabs(ChordLength(first, 100, 0.01, 0.01) - nineteen), 1e-3);
    const auto& segments = spline.GetSegments();
    EXPECT_NEAR(segments[0]->end, nineteen, 1e-4);
    for (size_t i = 0; i < segments.size(); ++i) {
        // Compared exactly, because the point and the segment border must hold the same float; a
        // small gap between them would leave distances that belong to no segment.
        EXPECT_EQ(spline.GetPoint(static_cast<int>(i) + 1).distance, segments[i]->end);
        if (i > 0) {
            EXPECT_EQ(segments[i]->start, segments[i - 1]->end);
        }
        // Interior entries are normalised by the longer 19-chord figure, the last forced to 1.
        const std::vector<float>& table = segments[i]->segment.GetTable();
        EXPECT_EQ(table.back(), 1.0f);
        EXPECT_LT(table[9], 1.0f);
    }
    // Inner segments use their real neighbours: segment 1 is A, B, C, D. Segment 2 has nothing
    // after D, so D is repeated as its last control point.
    EXPECT_EQ(segments[1]->segment.GetControlPoint(0), kA);
    EXPECT_EQ(segments[2]->segment.GetControlPoint(3), kD);
    EXPECT_EQ(spline.GetLength(), segments[2]->end);
}

TEST(SplineTest, QueriesAnswerTheEndsTheBordersAndRefuseOutsideTheLength)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : {kA, kB, kC})
        spline.AddPoint(p);
    const float length = spline.GetLength();
    D3DXVECTOR3 position;
    // A border distance belongs to the earlier segment: only that one was asked.
    const auto& segments = spline.GetSegments();
    ASSERT_TRUE(spline.GetPosition(segments[0]->end, &position));
    ExpectNear(position, kB, 1e-4f);
    // A segment's direction is still zero until it has been asked for a point, which shows that
    // the second one was not touched. The spline then reports the direction of the segment that
    // did answer.
    EXPECT_EQ(segments[1]->segment.GetDirection(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(spline.GetDirection(), segments[0]->segment.GetDirection());

    ASSERT_TRUE(spline.GetPosition(0.0f, &position));
    ExpectNear(position, kA, 1e-5f);
    ASSERT_TRUE(spline.GetPosition(length, &position));
    ExpectNear(position, kC, 1e-4f);

    const D3DXVECTOR3 direction = spline.GetDirection();
    // The middle value is the very next float above the length, so there is no tolerance at the
    // end: even the smallest overrun is refused.
    for (const float outside : {-0.001f, std::nextafter(length, 1e9f), length + 5.0f}) {
        // A refusal must change neither the caller's vector nor the remembered direction, so
        // callers can keep using their last good values.
        D3DXVECTOR3 untouched(7, 7, 7);
        EXPECT_FALSE(spline.GetPosition(outside, &untouched)) << outside;
        EXPECT_EQ(untouched, D3DXVECTOR3(7, 7, 7));
        EXPECT_EQ(spline.GetDirection(), direction);
    }
}

TEST(SplineTest, ChordLongerThanTheRestAnswersTheLastPoint)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : {kA, kB, kC, kD})
        spline.AddPoint(p);
    D3DXVECTOR3 position;
    // Just 1 unit of curve is left, so no point ahead lies 50 away. The answer is the last point
    // itself, compared exactly.
    spline.GetPositionAtChord(spline.GetLength() - 1.0f, 50.0f, &position);
    EXPECT_EQ(position, kD);
    // Inside the spline the answer lies at the chord's straight distance.
    spline.GetPositionAtChord(1.0f, 6.0f, &position);
    D3DXVECTOR3 from;
    ASSERT_TRUE(spline.GetPosition(1.0f, &from));
    EXPECT_NEAR(Length(position - from), 6.0, 1e-3);
}

TEST(SplineTest, FewerThanTwoPointsLogEveryQueryAndAnswerFalse)
{
    CSpline spline;
    spline.AddPoint(kB);
    // Taken before the queries, so the text read below holds what they logged.
    const CLogMark mark;
    D3DXVECTOR3 position(1, 2, 3);
    EXPECT_FALSE(spline.GetPosition(0.0f, &position));
    EXPECT_FALSE(spline.GetPosition(0.0f, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    // The length query logs as well, so with the two position queries the line must appear three
    // times. Repeats are not suppressed.
    EXPECT_EQ(spline.GetLength(), 0.0f);
    const std::string text = mark.Text();
    size_t count = 0;
    const std::string line = "Error: spline must have more than one point!";
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST(SplineTest, EqualPointsNeverGiveNaN)
{
    // All four control points equal: a zero table, and the start point.
    CSpline still;
    still.AddPoint(kB);
    still.AddPoint(kB);
    EXPECT_EQ(still.GetLength(), 0.0f);
    D3DXVECTOR3 position;
    ASSERT_TRUE(still.GetPosition(0.0f, &position));
    EXPECT_EQ(position, kB);
    // In a segment with length the last entry is 1, but here it stays 0 too: dividing by a total
    // of zero would give NaN.
    for (const float entry : still.GetSegments()[0]->segment.GetTable())
        EXPECT_EQ(entry, 0.0f);

    // Two equal points between distinct neighbours make a small loop that is measured as it is.
    CSpline looped;
    for (const D3DXVECTOR3& p : {kA, kB, kB, kD})
        looped.AddPoint(p);
    const float length = looped.GetLength();
    EXPECT_TRUE(std::isfinite(length));
    // The middle segment has the control points A, B, B, D. Its ends coincide but its tangents,
    // (5, 0, 0) and (-5, 10, 0), do not vanish, so the curve leaves B and comes back with a length
    // above zero.
    EXPECT_GT(looped.GetSegments()[1]->end, looped.GetSegments()[1]->start);
    // The step is a fiftieth of the length, so the walk crosses all three segments, the loop
    // included. It ends only because the length is above zero.
    for (float d = 0.0f; d <= length; d += length / 50.0f) {
        ASSERT_TRUE(looped.GetPosition(d, &position));
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y)) << d;
    }
}

TEST(SplineTest, LookupAboveTheTableLogsAndAnswersTheEnd)
{
    CCatmullRomSegment segment;
    // Set with these four points, the segment runs from B to C, so its end is C and not D.
    segment.Set(kA, kB, kC, kD);
    const CLogMark mark;
    EXPECT_EQ(segment.GetPoint(1.5f), kC);
    EXPECT_NE(mark.Text().find("Error! 1.500000\n"), std::string::npos);
}

TEST(SplineTest, HermiteShorterThanItsStepHasNoIntervals)
{
    // The piece is 1 unit long and the step is 5, so no whole step fits. The table keeps its
    // single starting entry, and a lookup halfway answers the start point.
    const CHermiteSegment shortPiece(kA, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 0),
                                     D3DXVECTOR3(1, 0, 0), 5.0f);
    EXPECT_EQ(shortPiece.GetIntervalCount(), 0u);
    EXPECT_EQ(shortPiece.GetTable().size(), 1u);
    CHermiteSegment copy = shortPiece;
    EXPECT_EQ(copy.GetPoint(0.5f), kA);

    CHermiteSegment piece(kA, D3DXVECTOR3(10, 0, 0), kB, D3DXVECTOR3(10, 0, 0), 1.0f);
    EXPECT_EQ(piece.GetIntervalCount(), 9u);  // 9.99... units of straight line
    // Both tangents equal the displacement of 10, which reduces the Hermite curve to x = 10 s, so
    // half the way is x = 5. The wider tolerance leaves room for the length measured in coarse
    // steps.
    ExpectNear(piece.GetPoint(0.5f), D3DXVECTOR3(5, 0, 0), 0.05f);
    ExpectNear(piece.GetDirection(), D3DXVECTOR3(1, 0, 0), 1e-4f);
    // A parameter past 1 is answered with the end point.
    ExpectNear(piece.GetPoint(2.0f), kB, 1e-4f);
}

TEST(SplineTest, BezierChainStartsAtTheFirstPointAndContinuesFromTheMiddle)
{
    const D3DXVECTOR3 p[5] = {kA, kB, kC, kD, kE};
    CBezierSpline curve;
    for (int i = 0; i < 4; ++i)
        curve.AddPoint(p[i]);
    ASSERT_EQ(curve.GetBezierSegments().size(), 1u);
    const float cubicLength = curve.GetBezierLength();
    D3DXVECTOR3 position;
    // The argument is the curve parameter scaled by the cubic's length, not a distance travelled:
    // a quarter of the length gives exactly t = 0.25, however unevenly the curve moves.
    ASSERT_TRUE(curve.GetPositionAtParameter(cubicLength * 0.25f, &position));
    ExpectNear(position, BezierPoint(kA, kB, kC, kD, 0.25), 1e-4f);

    curve.AddPoint(kE);
    const auto& segments = curve.GetBezierSegments();
    ASSERT_EQ(segments.size(), 2u);
    // The new cubic takes over from the middle of the old one, so its range starts at half the old
    // length. Its first point is (A + 3B + 3C + D) / 8 = (7.5, 6.25, 1.875).
    EXPECT_FLOAT_EQ(segments[1].start, cubicLength * 0.5f);
    ExpectNear(segments[1].P0, BezierPoint(kA, kB, kC, kD, 0.5), 1e-4f);
    // The tangent there: B'(1/2) = 3/4 (P3 + P2 - P1 - P0).
    D3DXVECTOR3 expected = kD + kC - kB - kA, actual = segments[1].P1 - segments[1].P0;
    // Both are normalised because only the direction must agree for a smooth join; here it is that
    // of (0, 30, 5).
    D3DXVec3Normalize(&expected, &expected);
    D3DXVec3Normalize(&actual, &actual);
    ExpectNear(actual, expected, 1e-5f);
    EXPECT_EQ(segments[1].P2, kD);
    EXPECT_EQ(segments[1].P3, kE);
    EXPECT_EQ(curve.GetBezierLength(), segments[1].end);

    // These queries go by distance through the sampled spline, unlike GetPositionAtParameter
    // above, so they check that the samples reach both ends of the chain.
    ASSERT_TRUE(curve.GetPosition(0.0f, &position));
    ExpectNear(position, kA, 1e-5f);
    ASSERT_TRUE(curve.GetPosition(curve.GetLength(), &position));
    ExpectNear(position, kE, 1e-4f);
    EXPECT_FALSE(curve.GetPosition(curve.GetLength() + 0.01f, &position));
    // Three samples per segment, the last between one and two steps before the end, and then
    // the last control point.
    EXPECT_EQ(curve.GetSpline().GetPointCount(), 6);
}

TEST(SplineTest, BezierWithFewerThanFourPointsHasNoPositions)
{
    CBezierSpline curve;
    curve.AddPoint(kA);
    curve.AddPoint(kB);
    D3DXVECTOR3 position;
    EXPECT_FALSE(curve.GetPositionAtParameter(0.0f, &position));
    EXPECT_FALSE(curve.GetPosition(0.0f, &position));
    // With no cubic there is nothing to sample, which leaves one point, too few for the inner
    // spline to answer.
    EXPECT_EQ(curve.GetSpline().GetPointCount(), 1);
    curve.Clear();
    // Resampling a cleared curve must cope with having no last control point to append.
    curve.Resample();
    EXPECT_EQ(curve.GetSpline().GetPointCount(), 0);
}

namespace {

using SplineDrawingTest = CRecordingDeviceTest;

// The value of the last SetRenderState call for that state before the draw call.
DWORD StateAtDraw(const CCallRecorder& recorder, D3DRENDERSTATETYPE state)
{
    // Zero is also the answer when the state was not set before the draw.
    DWORD value = 0;
    for (const RecordedCall& call : recorder.GetCalls()) {
        // Stopping at the first draw keeps later calls that restore the old state from replacing
        // the value the draw really used.
        if (call.Method == "DrawPrimitiveUP")
            break;
        if (call.Method == "SetRenderState" && call.Args.at(0) == static_cast<DWORD>(state))
            value = call.Args.at(1);
    }
    return value;
}

}  // namespace

TEST_F(SplineDrawingTest, SegmentAndDirectionLinesAreDrawnAtOnceInTheTextureFactorColour)
{
    CCatmullRomSegment segment;
    segment.Set(kA, kA, kB, kB);
    segment.DebugDraw(D3DXCOLOR(1.0f, 0.5f, 0.0f, 2.0f), 4);
    const RecordedCall* pDraw = Recorder().FindLastCall("DrawPrimitiveUP");
    ASSERT_NE(pDraw, nullptr);
    EXPECT_EQ(pDraw->Args.at(0), static_cast<DWORD>(D3DPT_LINELIST));
    // Four line primitives of two vertices each make eight vertices, so index 7 below is the end
    // of the last line.
    EXPECT_EQ(pDraw->Args.at(1), 4u);
    EXPECT_EQ(pDraw->DataAs<D3DXVECTOR3>(0), kA);
    ExpectNear(pDraw->DataAs<D3DXVECTOR3>(7), kB, 1e-5f);
    // The alpha of 2 is clamped to FF, and the green of 0.5 becomes 80 in hexadecimal.
    EXPECT_EQ(StateAtDraw(Recorder(), D3DRS_TEXTUREFACTOR), 0xFFFF8000u);
    // The drawing must put back what it saved: no save level stays open and the texture factor no
    // longer holds the line's colour.
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
    EXPECT_NE(m_pManager->GetRenderState(D3DRS_TEXTUREFACTOR), 0xFFFF8000u);

    CSpline spline;
    spline.AddPoint(kA);
    spline.AddPoint(kB);
    Recorder().ClearCalls();
    // The line starts 5 units along the spline and runs 3 units in its direction there, from x = 5
    // to x = 8.
    spline.DrawDirection(5.0f, 3.0f, D3DXCOLOR(0, 0, 1, 1));
    pDraw = Recorder().FindLastCall("DrawPrimitiveUP");
    ASSERT_NE(pDraw, nullptr);
    EXPECT_EQ(pDraw->Args.at(1), 1u);
    ExpectNear(pDraw->DataAs<D3DXVECTOR3>(0), {5, 0, 0}, 1e-4f);
    ExpectNear(pDraw->DataAs<D3DXVECTOR3>(1), {8, 0, 0}, 1e-4f);
    // Nothing is drawn where the spline has no position.
    Recorder().ClearCalls();
    // The spline is 10 units long, so it has no position at 50.
    spline.DrawDirection(50.0f, 3.0f, D3DXCOLOR(0, 0, 1, 1));
    EXPECT_EQ(Recorder().CountCalls("DrawPrimitiveUP"), 0u);
}

TEST(SplineTest, HermiteTableCountStaysBoundedForAnyStep)
{
    struct Case {
        float step;
        unsigned intervals;
    };
    // 9.99... units of straight line.
    const Case cases[] = {
        {-1.0f, 0u},         {0.0f, 100000u},
        {std::nanf(""), 0u}, {-std::numeric_limits<float>::infinity(), 0u},
        {1e-30f, 100000u},
    };
    // The count is the length divided by the step, held between 0 and 100000. A zero or tiny step
    // would otherwise ask for a huge table, and a negative step or NaN gives no intervals.
    for (const Case& c : cases) {
        const CLogMark mark;
        CHermiteSegment piece(kA, D3DXVECTOR3(10, 0, 0), kB, D3DXVECTOR3(10, 0, 0), c.step);
        EXPECT_EQ(piece.GetIntervalCount(), c.intervals) << c.step;
        EXPECT_EQ(piece.GetTable().size(), c.intervals + 1u) << c.step;
        // In these cases a count above zero is one that was cut to the limit, so the warning must
        // appear for those and stay away for the rest.
        EXPECT_EQ(mark.Text().find("Warning: Hermite") != std::string::npos, c.intervals > 0)
            << c.step;
    }
}

TEST(SplineTest, ChordAtARightAngleHasAnAnswer)
{
    // Rounding carried the sine of these right angles just past 1.
    struct Case {
        std::vector<D3DXVECTOR3> points;
        float distance, chord;
    };
    const Case cases[] = {
        {{{2.5f, 0, 0}, {2.5f, 10, 0}, {7.5f, 7.5f, 0}, {0, 10, 0}, {0, 2.5f, 0}}, 17.76f, 6.5f},
        {{{7.5f, 5, 0}, {2.5f, 10, 0}, {10, 7.5f, 0}, {0, 2.5f, 0}, {10, 5, 0}}, 0.0f, 7.0f},
    };
    for (const Case& c : cases) {
        CSpline spline;
        for (const D3DXVECTOR3& p : c.points)
            spline.AddPoint(p);
        D3DXVECTOR3 from;
        ASSERT_TRUE(spline.GetPosition(c.distance, &from));
        D3DXVECTOR3 position;
        // An arcsine of a value above 1 is NaN and would spread into the position, so the result
        // is checked to be finite before its distance is measured.
        spline.GetPositionAtChord(c.distance, c.chord, &position);
        ASSERT_TRUE(std::isfinite(position.x) && std::isfinite(position.y)) << c.distance;
        EXPECT_NEAR(Length(position - from), c.chord, 1e-3) << c.distance;
    }
}
