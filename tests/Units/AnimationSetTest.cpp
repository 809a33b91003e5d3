// The unit's animation set: queue and ring, the overshoot carried into the next entry, counting
// entries of a name, speed-dependent animations, speed pairs, and the rider's endless set over a
// minute of frames as the title drives it.
#include "RiderTestSupport.h"

#include <cmath>
#include <limits>

namespace {

class AnimationSetTest : public CRiderTest {
protected:
    void SetUp() override
    {
        CRiderTest::SetUp();
        // Made after the fixture has set up the frame clock the unit's clock runs on.
        m_pUnit = std::make_unique<CUnit>();
        m_pUnit->SetName("Rider");
        m_pUnit->SetObject(m_pRider);
        m_pUnit->SetGeomObject(m_pMesh);
        m_pUnit->SetUsageFrustumCulling(false);
        AddClips(Controller());
        m_pUnit->SetUseAnimationSet(true);
    }
    AnimationController& Controller() { return *m_pUnit->GetAnimationController(); }
    void Append(std::initializer_list<const char*> names)
    {
        for (const char* pName : names)
            m_pUnit->AddAnimationToSet(pName);
    }
    // One frame as the title runs it: the unit's step, then the scene's walk. Returns the name
    // of an entry the step started, or an empty string.
    std::string Frame(float seconds)
    {
        Advance(seconds);
        const float startedBefore = m_pUnit->GetSetAnimation().StartTime;
        const std::string before = m_pUnit->GetSetAnimation().Name;
        m_pUnit->Update(nullptr);
        Walk();
        const AnimationParameters& now = m_pUnit->GetSetAnimation();
        return now.StartTime != startedBefore || now.Name != before ? now.Name : "";
    }

    std::unique_ptr<CUnit> m_pUnit;
};

TEST_F(AnimationSetTest, QueueEmptiesAndRingCycles)
{
    for (const bool bLoop : {false, true}) {
        CUnit& unit = *m_pUnit;
        unit.ClearAnimationSet();
        Append({"Ride", "Look1", "Ride"});
        unit.SetAnimationSetLoop(bLoop);
        std::vector<std::string> started;
        for (int frame = 0; frame < 36; ++frame)  // 3.6 s of 1 s clips
            if (const std::string name = Frame(0.1f); !name.empty())
                started.push_back(name);
        if (bLoop) {
            EXPECT_EQ(started, (std::vector<std::string>{"Ride", "Look1", "Ride", "Ride"}));
            EXPECT_EQ(unit.GetNumAnimationsInSet(), 3u);
            EXPECT_EQ(unit.GetCurrentSetAnimation(), "Ride");
        } else {
            EXPECT_EQ(started, (std::vector<std::string>{"Ride", "Look1", "Ride"}));
            EXPECT_EQ(unit.GetNumAnimationsInSet(), 0u);
            EXPECT_EQ(unit.GetCurrentSetAnimation(), "");
            EXPECT_FALSE(m_pRider->IsAnimationPlaying(false));
        }
    }
}

TEST_F(AnimationSetTest, OvershootStartsTheNextEntryAtItsSpeed)
{
    Controller().SetAnimationSpeed("Look1", 2.0f);
    Append({"Ride", "Look1"});
    m_pUnit->Update(nullptr);  // Ride starts at 0 s
    ASSERT_EQ(m_pUnit->GetSetAnimation().Name, "Ride");
    // 0.1 s of Ride are left when a frame of 0.25 s ends.
    GetGlobalTimer()->SetSpeed(0.25f);
    SetClock(0.9);
    m_pUnit->Update(nullptr);
    EXPECT_EQ(m_pUnit->GetSetAnimation().Name, "Look1");
    EXPECT_NEAR(m_pUnit->GetSetAnimation().StartOffset, 0.15f * 2.0f, 1e-5f);
    EXPECT_TRUE(Controller().IsAnimationStarted("Look1"));
}

TEST_F(AnimationSetTest, CountsEntriesOfANameFromTheCurrentOne)
{
    Append({"Ride", "Ride", "Look1", "Ride"});
    const std::pair<const char*, size_t> first[] = {{"Ride", 2}, {"Look1", 0}, {"Jump", 0}};
    for (const auto& [pName, count] : first)
        EXPECT_EQ(m_pUnit->GetNumAnimationsInSetName(pName), count) << pName;
    m_pUnit->NextSetAnimation();
    m_pUnit->NextSetAnimation();
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSetName("Look1"), 1u);
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSet(), 2u);

    const CLogMark log;
    m_pUnit->AddAnimationToSet("Jump");
    EXPECT_TRUE(log.Contains("Error at CUnit::AddAnimationToSet failed to add animation Jump to "
                             "set,\n"));
    EXPECT_TRUE(log.Contains(" animation with given name was not added to controller\n"));
    EXPECT_EQ(m_pUnit->GetNumAnimationsInSet(), 2u);
}

TEST_F(AnimationSetTest, SpeedDependentAnimations)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float reference, unitSpeed, scale;
        const char* pName;
        float animationSpeed;  // 1: refused, the entry keeps its own
        const char* pLog;
    };
    const Case cases[] = {
        {0.0f, 4.0f, 1.0f, "Ride", 1.0f, "unit speed must be > 0."},
        {-1.0f, 4.0f, 1.0f, "Ride", 1.0f, "unit speed must be > 0."},
        {nan, 4.0f, 1.0f, "Ride", 1.0f, "unit speed must be > 0."},
        {0.0005f, 0.002f, 1.0f, "Ride", 2.0f, ""},  // raised to 0.001
        {2.0f, 4.0f, 2.0f, "Ride", 1.0f, ""},       // divided by the scale
        {2.0f, 3.0f, 1.0f, "Ride", 1.5f, ""},
        {2.0f, 4.0f, 1.0f, "Jump", 1.0f, "no animation with name Jump at unit Rider."},
    };
    for (const Case& c : cases) {
        CUnit unit;
        unit.SetName("Rider");
        AddClips(*unit.GetAnimationController());
        const CLogMark log;
        unit.AddSpeedDependentAnimation(c.reference, c.pName);
        unit.SetSpeed(c.unitSpeed);
        unit.SetScale(c.scale);
        unit.UpdateSpeedDependentAnimations();
        EXPECT_FLOAT_EQ(unit.GetAnimationController()->FindAnimation("Ride")->Speed,
                        c.animationSpeed)
            << c.reference;
        EXPECT_TRUE(log.Contains(c.pLog)) << c.reference;
    }
}

TEST_F(AnimationSetTest, SpeedFollowsThePairsOrStops)
{
    Append({"Ride", "Look1"});
    for (int frame = 0; frame < 5; ++frame) {
        Frame(0.1f);
        EXPECT_EQ(m_pUnit->GetSpeed(), 0.0f) << frame;
    }
    m_pUnit->AddSetAnimationParameters("Ride", 2.0f, 4.0f);
    SetClock(0.6);  // Ride started with the first frame, at 0.1 s: half of it has played
    m_pUnit->Update(nullptr);
    EXPECT_NEAR(m_pUnit->GetSpeed(), 3.0f, 1e-4f);
    // A pair whose lerp is not positive stops the unit.
    m_pUnit->AddSetAnimationParameters("Ride", -2.0f, -1.0f);
    m_pUnit->Update(nullptr);
    EXPECT_EQ(m_pUnit->GetSpeed(), 0.0f);
}

TEST_F(AnimationSetTest, TheRidersSetPlaysBackToBackForAMinute)
{
    // Look1 at 1.5 times its pace: its ends fall between frames, so every handover carries.
    Controller().SetAnimationSpeed("Look1", 1.5f);
    m_pUnit->AddSetAnimationParameters("Ride", 2.0f, 4.0f);
    m_pUnit->AddSetAnimationParameters("Look1", 0.0f, 1.0f);
    std::vector<std::string> appended;
    std::vector<std::string> started;
    float playedBefore = 0.0f;  // seconds of the entries that have ended
    const float frameTime = 1.0f / 30.0f;
    const int frames = 60 * 30;
    for (int frame = 0; frame < frames; ++frame) {
        while (m_pUnit->GetNumAnimationsInSet() < 10)
            for (int group = 0; group < 5; ++group)
                for (const char* pName : {"Ride", "Ride", "Look1", "Ride"}) {
                    m_pUnit->AddAnimationToSet(pName);
                    appended.emplace_back(pName);
                }
        const std::string previous = m_pUnit->GetSetAnimation().Name;
        if (const std::string name = Frame(frameTime); !name.empty()) {
            if (!started.empty())
                playedBefore += Controller().GetAnimationLength(previous);
            started.push_back(name);
        }
        ASSERT_TRUE(m_pRider->IsAnimationPlaying(false)) << "a gap at frame " << frame;
        const std::string current = m_pUnit->GetCurrentSetAnimation();
        const float speed = m_pUnit->GetSpeed();
        if (current == "Ride")
            ASSERT_TRUE(speed >= 2.0f && speed <= 4.0f) << frame << " " << speed;
        else
            ASSERT_TRUE(speed >= 0.0f && speed <= 1.0f) << frame << " " << speed;
    }
    // Entries start in the order they were appended, and no time is lost between them: the
    // played seconds add up to the minute less the first frame, before which nothing played,
    // plus one frame per handover, as each entry starts where the coming frame will end.
    ASSERT_LE(started.size(), appended.size());
    EXPECT_TRUE(std::equal(started.begin(), started.end(), appended.begin()));
    const std::string current = m_pUnit->GetCurrentSetAnimation();
    const float played = playedBefore + Controller().GetAnimationProgress(current) *
                                            Controller().GetAnimationLength(current);
    const auto handovers = static_cast<float>(started.size() - 1);
    EXPECT_NEAR(played, 60.0f - frameTime + handovers * frameTime, 0.01f);
    EXPECT_GT(started.size(), 60u);
}

}  // namespace
