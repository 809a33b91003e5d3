// Placing and turning units: checked and forced placement, random placement round a centre, a
// place along the path, turning toward a point behind, and the field of view.
#include "CrowdTestSupport.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Units are put on the fixture's surface with AddUnit, moved or turned by one call, and then asked
// for their position, direction or view to see what came of it. Where a refusal should be logged,
// a CLogMark is made before the call so that only the text written after it is searched. Random
// numbers and time come from the tests themselves, through Platform::srand and Advance, so a run
// repeats exactly.
constexpr float kPi = 3.1415927f;

class PlacementTest : public CCrowdTest {};

}  // namespace

TEST_F(PlacementTest, AnOccupiedPlaceIsRefusedUnlessForced)
{
    CUnit* pOther = AddUnit("Other", {30, 30, 0}, {1, 0, 0}, 0.5f);
    CUnit* pUnit = AddUnit("Placed", {10, 10, 0}, {1, 0, 0}, 0.5f);
    const CLogMark mark;
    // The target is only 0.1 from Other, so the checked move must fail and leave the unit at its
    // old place.
    EXPECT_FALSE(pUnit->SetPosition({30.1f, 30, 0}));
    EXPECT_NE(mark.Text().find("Error in function Unit:SetPosition. Failed to set new position, "
                               "position already occupied.\n"),
              std::string::npos);
    EXPECT_NE(mark.Text().find("\tUnit name: \"Placed\"\n"), std::string::npos);
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(10, 10, 0));
    pUnit->ForceSetPosition({30.1f, 30, 0});
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(30.1f, 30, 0));
    EXPECT_TRUE(m_pManager->IsOverlapping(pOther));

    // Off the surface there is no height to stand on.
    const CLogMark offSurface;
    EXPECT_FALSE(pUnit->SetPosition({-300, 20, 0}));
    EXPECT_NE(offSurface.Text().find("Position must be on surface\n"), std::string::npos)
        << offSurface.Text();
    // The height passed in is not kept: z = 5 becomes 0, the surface's height there.
    EXPECT_TRUE(pUnit->SetPosition({12, 20, 5}));
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(12, 20, 0));
}

TEST_F(PlacementTest, ARandomPlaceRoundAnOccupiedCentreFailsAfterTenTries)
{
    AddUnit("Centre", {50, 50, 0});
    CUnit* pUnit = AddUnit("Seeker", {10, 10, 0});
    Platform::srand(9);
    // The search should draw one number a try, so after ten failed tries the next number drawn
    // must be the eleventh, expected[10].
    int expected[11];
    for (int& value : expected)
        value = Platform::rand();
    Platform::srand(9);
    // With a radius of zero every try lands on the occupied centre, whatever the angle.
    EXPECT_FALSE(pUnit->SetRandomPosition(0.0f, {50, 50, 0}));
    EXPECT_EQ(Platform::rand(), expected[10]);
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(10, 10, 0));

    EXPECT_TRUE(pUnit->SetRandomPosition(5.0f, {50, 50, 0}));
    const D3DXVECTOR3 placed = pUnit->GetPosition();
    EXPECT_NEAR(std::hypot(placed.x - 50.0f, placed.y - 50.0f), 5.0f, 1e-4f);
}

TEST_F(PlacementTest, ThePlaceAtThePathsLengthExistsOnASplineOnly)
{
    CUnit* pUnit = AddUnit("Traveller", {10, 10, 0});
    ASSERT_TRUE(
        pUnit->GetPath().BuildCustomPath({{10, 10, 0}, {20, 12, 0}, {30, 10, 0}, {40, 14, 0}}));
    ASSERT_EQ(pUnit->GetPath().GetKind(), CPath::Spline);
    // Four points give a spline, whose full length is still a valid place, here the last point at
    // x = 40. Three points give a polyline, which refuses the same request.
    EXPECT_TRUE(pUnit->SetPositionOnPath(pUnit->GetPathLength()));
    EXPECT_TRUE(pUnit->IsOnPosition());
    EXPECT_NEAR(pUnit->GetPosition().x, 40.0f, 1e-3f);

    ASSERT_TRUE(pUnit->GetPath().BuildCustomPath({{10, 10, 0}, {20, 12, 0}, {30, 10, 0}}));
    ASSERT_EQ(pUnit->GetPath().GetKind(), CPath::Polyline);
    const CLogMark mark;
    EXPECT_FALSE(pUnit->SetPositionOnPath(pUnit->GetPathLength()));
    EXPECT_NE(mark.Text().find("Warning unable to set new path position, failed to get position "
                               "from path.\n"),
              std::string::npos);
    EXPECT_NE(mark.Text().find("\tUnit name: \"Traveller\"\n"), std::string::npos);
}

TEST_F(PlacementTest, TurningToAPointBehindTakesSeveralSteps)
{
    CUnit* pUnit = AddUnit("Turner", {50, 50, 0}, {1, 0, 0});
    // The unit's own position gives no direction to turn to, so the turn counts as done at once.
    EXPECT_TRUE(pUnit->TurnTo(pUnit->GetPosition()));
    // Counts the calls to TurnTo, the finishing one included; the limit of 200 ends the loop if
    // the turn never finishes.
    int steps = 1;
    while (!pUnit->TurnTo({40, 50, 0}) && steps < 200) {
        ++steps;
        Advance(kFrame);
    }
    // Half a turn at a quarter turn a second.
    EXPECT_GT(steps, 50);
    EXPECT_LT(steps, 200);
    EXPECT_NEAR(pUnit->GetDirection().x, -1.0f, 1e-6f);
}

TEST_F(PlacementTest, TheDefaultFieldOfViewReachesFortyFiveDegreesEachWay)
{
    CUnit* pUnit = AddUnit("Viewer", {50, 50, 0}, {1, 0, 0});
    CUnit* pOther = AddUnit("Seen", {60, 50, 0});
    EXPECT_FALSE(pUnit->IsInFOV(nullptr));
    EXPECT_FALSE(pUnit->IsInFOV(pUnit));
    struct Case {
        float degrees;
        bool bSeen;
    };
    // The other unit is moved round a circle of radius 10, with 0 degrees straight ahead along x.
    // The pairs at 44.9 and 45.1 pin the edge on both sides.
    const Case cases[] = {{0, true},      {44.9f, true},   {-44.9f, true},
                          {45.1f, false}, {-45.1f, false}, {180, false}};
    for (const Case& c : cases) {
        const float a = c.degrees * kPi / 180.0f;
        pOther->PlaceAt({50 + 10 * std::cos(a), 50 + 10 * std::sin(a), 0});
        EXPECT_EQ(pUnit->IsInFOV(pOther), c.bSeen) << c.degrees;
    }
}
