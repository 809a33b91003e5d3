// Traces of units stepping in a crowd, seen from above, in build/tests/Units/steering.png for a
// person to look at: above, two units passing head-on (A orange from the left, B blue from the
// right); below, a unit (green) that walks into a standing one of lower priority (white) and
// pushes it aside. Crosses mark every third of a second, circles the units' size at the start.
#include "CrowdTestSupport.h"
#include "TopDownPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace {

class SteeringPictureTest : public CCrowdTest {
protected:
    // Steps every unit toward its goal in list order for the given frames, as a script does
    // until the unit reports arrival, tracing each.
    void Run(const std::vector<std::pair<CUnit*, D3DXVECTOR3>>& goals, int frames,
             const std::vector<CUnit*>& standing = {})
    {
        for (int frame = 0; frame < frames; ++frame) {
            for (const auto& [pUnit, goal] : goals) {
                if (frame == 0 || !pUnit->IsOnPosition())
                    pUnit->FollowPath(goal);
                m_Traces[pUnit].push_back(pUnit->GetPosition());
            }
            for (CUnit* pUnit : standing)
                m_Traces[pUnit].push_back(pUnit->GetPosition());
            Advance(kFrame);
        }
    }
    void Draw(CTopDownPicture& picture, CUnit* pUnit, D3DCOLOR color)
    {
        const std::vector<D3DXVECTOR3>& trace = m_Traces[pUnit];
        for (size_t i = 0; i < trace.size(); ++i) {
            if (i > 0)
                picture.Line(trace[i - 1], trace[i], color);
            if (i % 10 == 0)
                picture.Cross(trace[i], color, 0.25f);
        }
        const D3DXVECTOR3 start = trace.front();
        for (int k = 0; k < 24; ++k) {
            const float a = static_cast<float>(k) * 6.2831855f / 24.0f;
            const float b = static_cast<float>(k + 1) * 6.2831855f / 24.0f;
            const float r = pUnit->GetRadius();
            picture.Line(start + D3DXVECTOR3(r * std::cos(a), r * std::sin(a), 0),
                         start + D3DXVECTOR3(r * std::cos(b), r * std::sin(b), 0), color);
        }
    }

    std::map<CUnit*, std::vector<D3DXVECTOR3>> m_Traces;
};

}  // namespace

TEST_F(SteeringPictureTest, DrawsAHeadOnPassAndAPush)
{
    CUnit* pA = AddUnit("A", {15, 50, 0}, {1, 0, 0});
    CUnit* pB = AddUnit("B", {45, 50, 0}, {-1, 0, 0});
    pA->SetAllowAvoidingCollisions(true);
    pB->SetAllowAvoidingCollisions(true);
    Run({{pA, {60, 50, 0}}, {pB, {0, 50, 0}}}, 150);

    CUnit* pStanding = AddUnit("Standing", {30, 30.5f, 0});
    CUnit* pPusher = AddUnit("Pusher", {15, 30, 0});
    pPusher->SetPushLowerPriorityFromPath(true);
    Run({{pPusher, {50, 30, 0}}}, 120, {pStanding});

    // The pair passed without touching, and the pushed unit left the pusher's line.
    const std::vector<D3DXVECTOR3>& a = m_Traces[pA];
    const std::vector<D3DXVECTOR3>& b = m_Traces[pB];
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_GE(std::hypot(a[i].x - b[i].x, a[i].y - b[i].y), 2.0f * 0.99f) << i;
    EXPECT_GT(pPusher->GetPosition().x, 45.0f);
    EXPECT_GT(pStanding->GetPosition().y, 31.5f);

    CTopDownPicture picture(840, 480, 12.0f, -5.0f, 20.0f);
    picture.Line({-5, 40, 0}, {70, 40, 0}, 0xFF505868u);
    Draw(picture, pA, 0xFFFF9030u);
    Draw(picture, pB, 0xFF40A0FFu);
    Draw(picture, pPusher, 0xFF50E070u);
    Draw(picture, pStanding, 0xFFF0F0F0u);
    EXPECT_TRUE(picture.Write(ND_TEST_OUTPUT_DIR "/steering.png"));
}
