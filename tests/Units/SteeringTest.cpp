// Units stepping in a crowd: head-on avoidance, pushing, holding while resolving, the resolve
// timeout, arrival without a step, the crowd factor of a unit left alone and unchanged
// destinations. Units are stepped in list order, one frame of 1/30 s at a time.
#include "CrowdTestSupport.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Height is left out, so the result compares directly with the sum of two radii on the ground.
float GroundDistance(const CUnit& a, const CUnit& b)
{
    return std::hypot(a.GetPosition().x - b.GetPosition().x, a.GetPosition().y - b.GetPosition().y);
}

class SteeringTest : public CCrowdTest {};

}  // namespace

TEST_F(SteeringTest, HeadOnUnitsAvoidOnTheSideOfTheHigherIdForAtMostThreeSeconds)
{
    CUnit* pA = AddUnit("A", {20, 50, 0}, {1, 0, 0});
    CUnit* pB = AddUnit("B", {40, 50, 0}, {-1, 0, 0});
    for (CUnit* pUnit : {pA, pB})
        pUnit->SetAllowAvoidingCollisions(true);
    float avoidingA = 0.0f;
    float avoidingB = 0.0f;
    float highestA = 50.0f;
    float lowestB = 50.0f;
    bool bSidesMatched = false;
    // 120 frames are 4 seconds, longer than the limit of 3, so a unit that avoided without end
    // would be caught.
    for (int frame = 0; frame < 120; ++frame) {
        pA->FollowPath({60, 50, 0});
        pB->FollowPath({0, 50, 0});
        // Compared once, in the first frame where both avoid. The side is relative to each unit's
        // own heading, so facing units with equal sides turn away from each other.
        if (pA->GetState() == CUnit::Avoid && pB->GetState() == CUnit::Avoid && !bSidesMatched) {
            bSidesMatched = true;
            EXPECT_EQ(pA->GetSide(), pB->GetSide());
        }
        avoidingA += pA->GetState() == CUnit::Avoid ? kFrame : 0.0f;
        avoidingB += pB->GetState() == CUnit::Avoid ? kFrame : 0.0f;
        // Time is added in whole frames, so the sum may pass the limit by one frame.
        EXPECT_LE(avoidingA, 3.0f + kFrame);
        EXPECT_LE(avoidingB, 3.0f + kFrame);
        // The extremes are kept, as a unit may be back near its line by the last frame.
        highestA = std::max(highestA, pA->GetPosition().y);
        lowestB = std::min(lowestB, pB->GetPosition().y);
        Advance(kFrame);
    }
    EXPECT_TRUE(bSidesMatched);
    EXPECT_GT(avoidingA, 0.0f);
    EXPECT_GT(avoidingB, 0.0f);
    // Each turned to its own left, away from the other: A went up, B down.
    EXPECT_GT(highestA, 50.5f);
    EXPECT_LT(lowestB, 49.5f);
}

TEST_F(SteeringTest, APushMovesTheLowerPriorityUnitToJustBeyondTouching)
{
    // The standing unit is 0.5 off the pusher's line, which gives the push a definite sideways
    // direction, toward higher y.
    CUnit* pStanding = AddUnit("Standing", {30, 50.5f, 0});
    CUnit* pPusher = AddUnit("Pusher", {20, 50, 0});
    pPusher->SetPushLowerPriorityFromPath(true);
    const D3DXVECTOR3 standingAt = pStanding->GetPosition();
    bool bPushed = false;
    for (int frame = 0; frame < 60 && !bPushed; ++frame) {
        pPusher->FollowPath({40, 50, 0});
        bPushed = pStanding->GetPosition() != standingAt;
        // The clock is not advanced once the push is seen, so the distance and the remaining wait
        // are read at the very moment of the push.
        if (!bPushed)
            Advance(kFrame);
    }
    ASSERT_TRUE(bPushed);
    // The units touch at a distance of 2, so the pushed one is set at 1.01 * 2 = 2.02 from the
    // pusher.
    EXPECT_NEAR(GroundDistance(*pStanding, *pPusher), 1.01f * 2.0f, 1e-3f);
    EXPECT_GT(pStanding->GetPosition().y, 50.5f);
    EXPECT_EQ(pStanding->GetState(), CUnit::Moving);
    // FLT_MAX in x means that the unit has no destination: whatever it was heading for is dropped
    // by the push.
    EXPECT_EQ(pStanding->GetDestination().x, FLT_MAX);
    EXPECT_EQ(pPusher->GetState(), CUnit::Moving);

    // The pushed unit waits half a second before it takes a step of its own.
    const D3DXVECTOR3 pushedTo = pStanding->GetPosition();
    const float waitUntil = pStanding->GetWaitUntilTime();
    EXPECT_NEAR(waitUntil - pStanding->GetClock().GetTime(), 0.5f, 1e-5f);
    // The condition looks one frame ahead, so the loop stops before the frame in which the wait
    // ends and a step becomes possible. Until then, even a new destination must not move the unit.
    while (pStanding->GetClock().GetTime() + kFrame < waitUntil) {
        Advance(kFrame);
        pStanding->FollowPath({30, 80, 0});
        EXPECT_EQ(pStanding->GetPosition(), pushedTo);
    }
}

TEST_F(SteeringTest, TheLowerIdHoldsWhileResolvingAndStaysBlockedWhenItsArcOverlaps)
{
    CUnit* pLow = AddUnit("Low", {30, 50, 0});
    // At 1.5 apart the two overlap from the start, since they touch at 2, and High stands right in
    // Low's way.
    CUnit* pHigh = AddUnit("High", {31.5f, 50, 0});
    pLow->SetAllowPriorityWhileResolving(true);
    pLow->FollowPath({60, 50, 0});
    Advance(kFrame);
    // Taken after the first call, so the checks below compare with the place where Low began to
    // hold.
    const D3DXVECTOR3 start = pLow->GetPosition();
    pLow->FollowPath({60, 50, 0});
    EXPECT_EQ(pLow->GetState(), CUnit::Resolve);
    EXPECT_TRUE(pLow->IsBlocked());
    EXPECT_NEAR(pLow->GetWaitUntilTime() - pLow->GetClock().GetTime(), 0.3f, 1e-5f);
    // Eight frames are about 0.27 seconds, inside the wait of 0.3, so Low must not have moved in
    // any of them.
    for (int frame = 0; frame < 8; ++frame) {
        Advance(kFrame);
        pLow->FollowPath({60, 50, 0});
        EXPECT_EQ(pLow->GetPosition(), start);
        EXPECT_TRUE(pLow->IsBlocked());
    }
    EXPECT_EQ(pHigh->GetPosition(), D3DXVECTOR3(31.5f, 50, 0));
}

TEST_F(SteeringTest, AResolveTimeoutRebuildsThePathOrForgetsTheDestination)
{
    struct Case {
        bool bReachable;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        CUnit* pMover = AddUnit(c.bReachable ? "Mover" : "Stranded", {20, 30, 0});
        CUnit* pBlock = AddUnit(c.bReachable ? "Block" : "Wall", {23, 30, 0});
        pMover->FollowPath({60, 30, 0});
        int frames = 0;
        // The frame count keeps the loop from running forever: if the unit never starts to
        // resolve, the assertion below fails. The second loop carries on with the same count up to
        // 200.
        while (pMover->GetState() != CUnit::Resolve && frames++ < 60) {
            Advance(kFrame);
            pMover->FollowPath({60, 30, 0});
        }
        ASSERT_EQ(pMover->GetState(), CUnit::Resolve);
        // Without its surface the path leads nowhere.
        if (!c.bReachable)
            pMover->GetPath().SetSurface(nullptr);
        while (pMover->GetState() == CUnit::Resolve && frames++ < 200) {
            Advance(kFrame);
            pMover->FollowPath({60, 30, 0});
        }
        EXPECT_EQ(pMover->GetState(), CUnit::Moving);
        // With a surface the rebuilt path keeps its goal at x = 60; without one the destination
        // goes back to FLT_MAX, meaning none.
        EXPECT_EQ(pMover->GetDestination().x, c.bReachable ? 60.0f : FLT_MAX);
        // Both cases share one crowd and the same places, so the units must be gone before the
        // next pair is added.
        m_pManager->DeleteUnit(pMover->GetName());
        m_pManager->DeleteUnit(pBlock->GetName());
    }
}

TEST_F(SteeringTest, MoveToTheCurrentPlaceArrivesWithoutTurning)
{
    CUnit* pUnit = AddUnit("Still", {20, 30, 0}, {0, 1, 0});
    const float heading = pUnit->GetHeadingAngle();
    // The target differs from the unit's place in height alone, which does not count. A step of
    // zero length has no direction to turn to, so the old heading must stay, and the unit's own
    // height too.
    pUnit->MoveTo({20, 30, 7});
    EXPECT_TRUE(pUnit->IsOnPosition());
    EXPECT_EQ(pUnit->GetPosition(), D3DXVECTOR3(20, 30, 0));
    EXPECT_EQ(pUnit->GetDirection(), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(pUnit->GetHeadingAngle(), heading);
}

TEST_F(SteeringTest, ALoneUnitsCrowdFactorClimbsBackAndItIsNeverSlowed)
{
    CUnit* pUnit = AddUnit("Lone", {10, 50, 0});
    // The neighbour stands 2.5 from the unit's line, beyond the touching distance of 2 but near
    // enough to lower the crowd factor.
    CUnit* pNeighbour = AddUnit("Neighbour", {20, 52.5f, 0});
    for (int frame = 0; frame < 30; ++frame) {
        pUnit->FollowPath({40, 50, 0});
        Advance(kFrame);
    }
    // An assertion, because the climb back to 1 checked below means nothing unless the factor had
    // dropped first.
    ASSERT_LT(pUnit->GetCrowdFactor(), 1.0f);
    // The neighbour goes while the unit still counts it as near.
    m_pManager->DeleteUnit(pNeighbour->GetName());
    for (int frame = 0; frame < 240; ++frame) {
        pUnit->FollowPath({20, 90, 0});
        EXPECT_FALSE(pUnit->WasCollisionDetected());
        EXPECT_FALSE(pUnit->IsExternallyControlled());
        Advance(kFrame);
    }
    // Exact equality holds because the climb stops at 1 and does not drift past it; 240 frames
    // give it 8 seconds.
    EXPECT_EQ(pUnit->GetCrowdFactor(), 1.0f);
    EXPECT_EQ(pUnit->GetSpeed(), 10.0f);

    // A unit of no manager steps as if it were alone.
    CUnit stray;
    // The stray gets its surface by hand, as no manager provides one, and needs it to find a path.
    stray.SetWalkSurface(&m_Surface);
    stray.ForceSetPosition({10, 10, 0});
    for (int frame = 0; frame < 10; ++frame) {
        stray.FollowPath({30, 10, 0});
        Advance(kFrame);
    }
    EXPECT_GT(stray.GetPosition().x, 10.0f);
    EXPECT_EQ(stray.GetCrowdFactor(), 1.0f);
}

TEST_F(SteeringTest, ADestinationMovedByLessThanEpsilonKeepsThePath)
{
    CUnit* pUnit = AddUnit("Walker", {20, 50, 0});
    pUnit->FollowPath({60, 50, 0});
    for (int frame = 0; frame < 5; ++frame) {
        Advance(kFrame);
        pUnit->FollowPath({60, 50, 0});
    }
    const float travelled = pUnit->GetDistanceOnPath();
    ASSERT_GT(travelled, 0.0f);
    Advance(kFrame);
    // The height of 9 must not count as a change of destination either, so the stored one keeps
    // its z of 0.
    pUnit->FollowPath({60.0f + FLT_EPSILON / 2.0f, 50, 9});
    // A rebuilt path would start measuring again from its beginning, so a distance that keeps
    // growing shows that the old path is still in use.
    EXPECT_GT(pUnit->GetDistanceOnPath(), travelled);
    EXPECT_EQ(pUnit->GetDestination(), D3DXVECTOR3(60, 50, 0));
}
