// The unit manager's own collision pass, with the simple-collision switch forced on: prediction,
// side steps, slowdowns, holding while the other unit resolves, and records of deleted units.
// With the switch off (its value in every run) the pass stays idle.
#include "CrowdTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

class CollisionPassTest : public CCrowdTest {
protected:
    void SetUp() override
    {
        CCrowdTest::SetUp();
        SetSimpleCollisionEnabledForTesting(true);
    }
    void TearDown() override
    {
        SetSimpleCollisionEnabledForTesting(false);
        CCrowdTest::TearDown();
    }
    // One frame: the pass, then every unit's step toward its goal, in list order.
    void Step(const std::vector<std::pair<CUnit*, D3DXVECTOR3>>& goals)
    {
        m_pManager->Update(nullptr);
        for (const auto& [pUnit, goal] : goals)
            pUnit->FollowPath(goal);
        Advance(kFrame);
    }
};

}  // namespace

TEST_F(CollisionPassTest, TheSwitchOffLeavesThePassIdle)
{
    SetSimpleCollisionEnabledForTesting(false);
    EXPECT_FALSE(IsSimpleCollisionEnabled());
    CUnit* pA = AddUnit("A", {40, 50, 0}, {1, 0, 0});
    CUnit* pB = AddUnit("B", {44, 50, 0}, {-1, 0, 0});
    bool bResolved = false;
    for (int frame = 0; frame < 30; ++frame) {
        Step({{pA, {80, 50, 0}}, {pB, {20, 50, 0}}});
        EXPECT_TRUE(m_pManager->GetCollisions().empty());
        bResolved = bResolved || pA->GetState() == CUnit::Resolve;
    }
    // The units kept themselves apart.
    EXPECT_TRUE(bResolved);
}

TEST_F(CollisionPassTest, UnitsFarApartAreNeverPredicted)
{
    CUnit* pA = AddUnit("A", {0, 50, 0}, {1, 0, 0}, 2.0f);
    CUnit* pB = AddUnit("B", {100, 50, 0}, {-1, 0, 0}, 3.0f);
    ASSERT_TRUE(pA->GetPath().BuildSegmentPath({0, 50, 0}, {100, 50, 0}));
    ASSERT_TRUE(pB->GetPath().BuildSegmentPath({100, 50, 0}, {0, 50, 0}));
    pA->SetSpeed(40.0f);
    pB->SetSpeed(40.0f);
    EXPECT_FALSE(m_pManager->PredictCollision(pA, pB, nullptr, false));
    // Closer than 20 times the summed radii the same paths meet.
    pB->PlaceAt({99, 50, 0});
    EXPECT_TRUE(m_pManager->PredictCollision(pA, pB, nullptr, false));
    // A unit whose path has no position meets no one.
    pB->GetPath().Reset();
    EXPECT_FALSE(m_pManager->PredictCollision(pA, pB));
}

TEST_F(CollisionPassTest, HeadOnTheFirstUnitStepsAsideToAWalkableSide)
{
    // With the surface the first unit steps to its right (-y as it heads along +x); without one
    // no side counts as walkable, so the second steps to its left (also -y, heading along -x).
    struct Case {
        bool bSurface;
        const char* pFirst;
        const char* pSecond;
        bool bFirstSteps;
    };
    const Case cases[] = {{true, "A", "B", true}, {false, "C", "D", false}};
    for (const Case& c : cases) {
        m_pManager->SetWalkSurface(&m_Surface);
        CUnit* pA = AddUnit(c.pFirst, {40, 50, 0}, {1, 0, 0});
        CUnit* pB = AddUnit(c.pSecond, {60, 50, 0}, {-1, 0, 0});
        pA->FollowPath({80, 50, 0});
        pB->FollowPath({20, 50, 0});
        if (!c.bSurface)
            m_pManager->SetWalkSurface(nullptr);
        m_pManager->Update(nullptr);
        ASSERT_EQ(m_pManager->GetCollisions().size(), 1u) << c.pFirst;
        const SimpleCollision& record = *m_pManager->GetCollisions().front();
        EXPECT_EQ(record.pFirst, pA);
        EXPECT_EQ(record.state, SimpleCollision::Handled);
        EXPECT_NEAR(record.meetingPoint.x, 50.0f, 1.0f);
        CUnit* pStepper = c.bFirstSteps ? pA : pB;
        CUnit* pOther = c.bFirstSteps ? pB : pA;
        EXPECT_TRUE(pStepper->IsSideStepping()) << c.pFirst;
        EXPECT_EQ(pStepper->GetState(), CUnit::Resolve);
        EXPECT_FALSE(pOther->IsSideStepping());
        for (int frame = 0; frame < 5; ++frame)
            Step({{pA, {80, 50, 0}}, {pB, {20, 50, 0}}});
        EXPECT_LT(pStepper->GetPosition().y, 49.9f) << c.pFirst;

        // The records of a unit that goes go with it.
        m_pManager->DeleteUnit(c.pFirst);
        EXPECT_TRUE(m_pManager->GetCollisions().empty());
        m_pManager->Update(nullptr);
        m_pManager->DeleteUnit(c.pSecond);
    }
}

TEST_F(CollisionPassTest, CrossingPathsSlowTheLaterUnitUntilTheRecordGoes)
{
    CUnit* pA = AddUnit("A", {40, 50, 0}, {1, 0, 0});
    CUnit* pB = AddUnit("B", {50, 38, 0}, {0, 1, 0});
    const std::vector<std::pair<CUnit*, D3DXVECTOR3>> goals = {{pA, {90, 50, 0}},
                                                               {pB, {50, 95, 0}}};
    pA->FollowPath(goals[0].second);
    pB->FollowPath(goals[1].second);
    m_pManager->Update(nullptr);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_EQ(pB->GetSpeed(), 5.0f);
    EXPECT_EQ(pB->GetNormalSpeed(), 10.0f);
    EXPECT_EQ(pA->GetSpeed(), 10.0f);
    int frames = 0;
    while (!m_pManager->GetCollisions().empty() && frames++ < 150) {
        EXPECT_EQ(pB->GetSpeed(), 5.0f);
        Step(goals);
    }
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    EXPECT_GT(frames, 30);  // at least its first second
    EXPECT_EQ(pB->GetSpeed(), 10.0f);
    EXPECT_FALSE(pB->IsExternallyControlled());
}

TEST_F(CollisionPassTest, AResolvingUnitHoldsTheOther)
{
    CUnit* pA = AddUnit("A", {50, 50, 0}, {1, 0, 0});
    CUnit* pB = AddUnit("B", {53.5f, 50, 0}, {-1, 0, 0});
    const std::vector<std::pair<CUnit*, D3DXVECTOR3>> goals = {{pA, {50, 90, 0}},
                                                               {pB, {20, 50, 0}}};
    pA->FollowPath(goals[0].second);
    pB->FollowPath(goals[1].second);
    pA->SideStep({0, 0.01f, 0});
    ASSERT_EQ(pA->GetState(), CUnit::Resolve);
    m_pManager->Update(nullptr);
    ASSERT_EQ(m_pManager->GetCollisions().size(), 1u);
    EXPECT_EQ(m_pManager->GetCollisions().front()->state, SimpleCollision::Waiting);
    EXPECT_EQ(pB->GetSpeed(), 0.0f);
    EXPECT_EQ(pB->GetNormalSpeed(), 10.0f);
    EXPECT_EQ(pA->GetSpeed(), 10.0f);
    const D3DXVECTOR3 heldAt = pB->GetPosition();
    int frames = 0;
    while (pA->GetState() == CUnit::Resolve && frames++ < 300) {
        Step(goals);
        EXPECT_EQ(pB->GetPosition(), heldAt);
    }
    // Once A no longer resolves, the pair is handled again or both go free.
    EXPECT_NE(pA->GetState(), CUnit::Resolve);
    while (!m_pManager->GetCollisions().empty() && frames++ < 600)
        Step(goals);
    EXPECT_TRUE(m_pManager->GetCollisions().empty());
    EXPECT_EQ(pB->GetNormalSpeed(), 10.0f);
    EXPECT_FALSE(pB->IsExternallyControlled());
}
