// The driver's clip queue, his ho-ho and the reindeer's run, over a driver and reindeer built in
// code with key tracks long enough for every clip, on the fixed-step frame clock.
#include "Title/NivorSani.h"

#include "Objects/Object.h"
#include "Platform/System/Random.h"
#include "Scene.pb.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Support/LogMark.h"
#include "Units/AnimationController.h"
#include "Units/Unit.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds a small scene of keyframed objects and lets the flight manager find its driver, face
// bones and reindeer there by name. A test adds its objects first, then calls CreateCharacter or
// AddDeerAnimation, and checks the outcome in the rider's clip queue, the animation controllers
// and the log. The queue tests call QueueRiderAnimations by hand, as a frame would, and either
// empty the queue to judge its pattern or count its entries. The random generator and the frame
// timer are global, so SetUp puts both in a known state before each test.
constexpr float kFrame = 1.0f / 30.0f;

// An object with a track of `seconds`, added to the scene under the parent.
template <class T>
T* AddTracked(Scene& scene, const std::string& name, float seconds)
{
    auto* pObject = new T(name);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    pObject->AddKeyFrame(0, identity);
    // Key times are whole milliseconds: 15.0f puts the last key at 15000. With 0.0f both keys fall
    // on time 0, which gives the meshes a track without length.
    pObject->AddKeyFrame(static_cast<uint32_t>(seconds * 1000.0f), identity);
    scene.AddObject(pObject);
    return pObject;
}

class RiderAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed seed makes each test's random draws repeatable, whichever tests ran before it.
        Platform::srand(11);
        SetDebugTimerMode();
        GetGlobalTimer()->SetSpeed(kFrame);
        AddTracked<Object>(m_Scene, "Nivor_Bip01", 15.0f);
        AddTracked<GeomObject>(m_Scene, "Nivor01", 0.0f);
        m_Flight.SetNumAnimationsMax(7.0f);
        m_Flight.SetNumAnimationsMin(4.0f);
    }
    // The timer outlives the fixture, so without this the fixed step would carry over into later
    // tests.
    void TearDown() override { ResetGlobalTimersForTesting(); }

    // `missing` holds bone numbers from 1 to 4, not indices: {2} leaves out Nivor_facebone02.
    void AddFaceBones(const std::set<int>& missing = {})
    {
        for (int i = 1; i <= 4; ++i)
            if (!missing.contains(i))
                AddTracked<Object>(m_Scene, "Nivor_facebone0" + std::to_string(i), 2.0f);
    }

    // The queued clips, front first; the queue is emptied.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> names;
        CUnit& rider = *m_Flight.GetRider();
        // The current clip is read first, and each NextSetAnimation drops it and gives the one
        // behind it; an empty name marks the end. The emptied queue is below the top-up limit, so
        // the next QueueRiderAnimations fills it again.
        for (std::string name = rider.GetCurrentSetAnimation(); !name.empty();
             name = rider.NextSetAnimation())
            names.push_back(name);
        return names;
    }

    // Splits the clips into groups ("Ride", "Ride", ..., "Ride"), each named by its look.
    struct Group {
        // Stays empty when the group has neither of the two expected shapes, which the pattern
        // checks then report.
        std::string Look;
        std::vector<std::string> Clips;
    };
    // Only the exact name "Ride" closes a group; transitions such as "RideLook1" and "Look1Ride"
    // do not. For Ride, Ride, RideLook1, four times Look1, Look1Ride, Ride the search starts at
    // index 2 and stops at 8: a group of nine clips, with the next one starting at 9.
    static std::vector<Group> Groups(const std::vector<std::string>& clips)
    {
        std::vector<Group> groups;
        for (size_t i = 0; i < clips.size();) {
            Group group;
            size_t end = i + 2;
            while (end < clips.size() && clips[end] != "Ride")
                ++end;
            // If no closing "Ride" is found, `end` is the list's size or beyond, and the cut at
            // clips.size() keeps the range inside the list.
            group.Clips.assign(clips.begin() + static_cast<long>(i),
                               clips.begin() + static_cast<long>(std::min(end + 1, clips.size())));
            // "Ride", "Ride", the clip, "Ride"; or "Ride", "Ride", "Ride" + look, ..., "Ride".
            if (group.Clips.size() == 4)
                group.Look = group.Clips[2];
            else if (group.Clips.size() > 4 && group.Clips[2].starts_with("Ride"))
                group.Look = group.Clips[2].substr(4);
            groups.push_back(group);
            i = end + 1;
        }
        return groups;
    }

    // Declared before the manager and so destroyed after it: the objects the manager points to
    // outlive it.
    Scene m_Scene{nullptr};
    NivorSaniManager m_Flight;
};

TEST_F(RiderAnimationTest, GroupsRideThenLookThenRideAndNeverRepeatALook)
{
    m_Flight.CreateCharacter(&m_Scene, "Nivor01", "Nivor_Bip01");
    ASSERT_NE(m_Flight.GetRider(), nullptr);
    std::map<std::string, int> uses;
    std::string previous;
    for (int topUp = 0; topUp < 40; ++topUp) {
        m_Flight.QueueRiderAnimations(0.0f);
        const std::vector<Group> groups = Groups(Drain());
        ASSERT_EQ(groups.size(), 5u) << "five groups per top-up";
        for (const Group& g : groups) {
            const std::vector<std::string>& c = g.Clips;
            ASSERT_GE(c.size(), 4u);
            EXPECT_EQ(c[0], "Ride");
            EXPECT_EQ(c[1], "Ride");
            EXPECT_EQ(c.back(), "Ride");
            if (g.Look == "Look5" || g.Look == "Beerd") {
                EXPECT_EQ(c.size(), 4u) << g.Look << " alone";
            } else {
                ASSERT_TRUE(g.Look.starts_with("Look")) << g.Look;
                EXPECT_EQ(c[2], "Ride" + g.Look);
                EXPECT_EQ(c[c.size() - 2], g.Look + "Ride");
                // Five clips are not looks: the two opening rides, the transitions in and out, and
                // the closing ride. The 4 to 7 left are the limits set in SetUp.
                const size_t looks = c.size() - 5;
                EXPECT_GE(looks, 4u);
                EXPECT_LE(looks, 7u);
                for (size_t i = 3; i < c.size() - 2; ++i)
                    EXPECT_EQ(c[i], g.Look);
            }
            // `previous` is kept across top-ups, so the last look of one is also compared with the
            // first look of the next.
            EXPECT_NE(g.Look, previous) << "never one look twice in a row";
            previous = g.Look;
            ++uses[g.Look];
        }
    }
    // 40 top-ups of five groups make 200 looks. Over six kinds the integer division gives 33, so
    // each must come up 31 to 35 times, a tighter spread than independent draws would reliably
    // keep.
    ASSERT_EQ(uses.size(), 6u);
    for (const auto& [look, count] : uses) {
        EXPECT_GE(count, 200 / 6 - 2) << look;
        EXPECT_LE(count, 200 / 6 + 2) << look;
    }
}

TEST_F(RiderAnimationTest, AMaximumBelowTheMinimumLeavesOnlyTheTransitions)
{
    m_Flight.SetNumAnimationsMax(2.0f);
    m_Flight.SetNumAnimationsMin(5.0f);
    m_Flight.CreateCharacter(&m_Scene, "Nivor01", "Nivor_Bip01");
    m_Flight.QueueRiderAnimations(0.0f);
    for (const Group& g : Groups(Drain()))
        if (g.Look != "Look5" && g.Look != "Beerd") {
            // No looks remain between the transitions: Ride, Ride, RideLook1, Look1Ride, Ride.
            ASSERT_EQ(g.Clips.size(), 5u);
            EXPECT_EQ(g.Clips[2], "Ride" + g.Look);
            EXPECT_EQ(g.Clips[3], g.Look + "Ride");
        }

    CLogMark mark;
    m_Flight.SetNumAnimationsMax(1e9f);
    EXPECT_EQ(m_Flight.GetNumAnimationsMax(), 100);
    EXPECT_EQ(mark.Lines(), 1u) << "capped with one line";
}

TEST_F(RiderAnimationTest, TheQueueIsToppedUpOnlyBelowTenEntries)
{
    m_Flight.CreateCharacter(&m_Scene, "Nivor01", "Nivor_Bip01");
    GetGlobalTimer()->SetSpeed(0.0f);
    CUnit& rider = *m_Flight.GetRider();
    m_Flight.QueueRiderAnimations(0.0f);
    const size_t full = rider.GetNumAnimationsInSet();
    // Five groups of at least four clips each.
    EXPECT_GE(full, 20u);
    while (rider.GetNumAnimationsInSet() > 10)
        rider.NextSetAnimation();
    m_Flight.QueueRiderAnimations(0.0f);
    EXPECT_EQ(rider.GetNumAnimationsInSet(), 10u) << "nothing while 10 are queued";
    rider.NextSetAnimation();
    m_Flight.QueueRiderAnimations(0.0f);
    // The nine entries left stay queued and the new groups go behind them, so at least 29.
    EXPECT_GE(rider.GetNumAnimationsInSet(), 9u + 20u) << "five more groups";
}

TEST_F(RiderAnimationTest, TheHoHoWaitsWhileHeRidesThenDrawsItsNextCountdown)
{
    AddFaceBones();
    m_Flight.CreateCharacter(&m_Scene, "Nivor01", "Nivor_Bip01");
    ASSERT_EQ(m_Flight.GetFaceBones().size(), 4u);
    m_Flight.SetHoHoMaxInterval(4.0f);
    m_Flight.SetHoHoMinInterval(2.0f);
    CUnit& rider = *m_Flight.GetRider();
    const auto hoHoStarted = [this] {
        return m_Flight.GetFaceBones()[0].pController->GetCurrent() != nullptr;
    };
    int starts = 0;
    bool bWaited = false;
    for (int frame = 0; frame < 30 * 120; ++frame) {
        // The clock moves by the same kFrame that is passed to the countdown, so clips and
        // countdown run on one time.
        GetGlobalTimer()->Update();
        const float before = m_Flight.GetHoHoCountdown();
        m_Flight.QueueRiderAnimations(kFrame);
        const bool bRiding = rider.GetCurrentSetAnimation() == "Ride";
        const float after = m_Flight.GetHoHoCountdown();
        // Between starts the countdown never grows, so a higher value after the call means that a
        // new one was drawn.
        if (after > before) {
            // A start: never during "Ride", the next countdown within the interval.
            ++starts;
            EXPECT_FALSE(bRiding) << "frame " << frame;
            EXPECT_GE(after, 2.0f);
            EXPECT_LE(after, 4.0f);
            EXPECT_TRUE(hoHoStarted());
            for (const NivorSani::FaceBone& bone : m_Flight.GetFaceBones())
                EXPECT_NE(bone.pController->GetCurrent(), nullptr);
        } else if (before - kFrame < 0.0f) {
            // Run out: it only waits while he rides.
            EXPECT_TRUE(bRiding) << "frame " << frame;
            bWaited = true;
        }
    }
    // Intervals of at most 4 s would give about 30 starts in 120 s; asking for 10 leaves room for
    // the waits during rides.
    EXPECT_GE(starts, 10) << "two minutes at 2-4 s";
    EXPECT_TRUE(bWaited) << "some countdowns ran out during a ride";
}

TEST_F(RiderAnimationTest, AMissingFaceBoneLeavesTheOtherThree)
{
    AddFaceBones({2});
    m_Flight.CreateCharacter(&m_Scene, "Nivor01", "Nivor_Bip01");
    const std::vector<NivorSani::FaceBone>& bones = m_Flight.GetFaceBones();
    ASSERT_EQ(bones.size(), 4u);
    // The missing bone keeps its slot, so index i still stands for bone i + 1.
    EXPECT_EQ(bones[1].pObject, nullptr);
    CLogMark mark;
    m_Flight.StartHoHo();
    // The one line comes from the empty slot; the other three bones must start all the same.
    EXPECT_EQ(mark.Count("no animation with given name \"Ho\""), 1);
    for (size_t i : {0u, 2u, 3u})
        EXPECT_NE(bones[i].pController->GetCurrent(), nullptr) << i;
}

TEST_F(RiderAnimationTest, EachReindeerRunsAtItsOwnSpeedWithinTheRange)
{
    m_Flight.SetDeerSpeedRange(1.7f, 2.0f);
    for (int deer = 1; deer <= 8; ++deer) {
        const std::string name = "Deer0" + std::to_string(deer);
        AddTracked<Object>(m_Scene, name + "Pelvis", 1.0f);
        AddTracked<GeomObject>(m_Scene, name + "mesh01", 0.0f);
    }
    // The numbers have a gap at 02, and both beards must still be found.
    AddTracked<GeomObject>(m_Scene, "Deer01boroda01", 0.0f);
    AddTracked<GeomObject>(m_Scene, "Deer01boroda03", 0.0f);
    // Without its mesh a reindeer is left out silently.
    AddTracked<Object>(m_Scene, "Deer09Pelvis", 1.0f);
    CLogMark mark;
    for (int deer = 1; deer <= 9; ++deer)
        m_Flight.AddDeerAnimation(&m_Scene, "Deer0" + std::to_string(deer));
    EXPECT_EQ(mark.Text(), "");
    ASSERT_EQ(m_Flight.GetDeerAnimationCount(), 8u);
    EXPECT_EQ(m_Flight.GetDeerAnimation(8), nullptr);
    std::set<float> speeds;
    for (size_t i = 0; i < 8; ++i) {
        AnimationController& controller = *m_Flight.GetDeerAnimation(i)->pController;
        const AnimationController::Entry* pRun = controller.FindAnimation("Run");
        ASSERT_NE(pRun, nullptr);
        EXPECT_GE(pRun->Speed, 1.7f);
        EXPECT_LE(pRun->Speed, 2.0f);
        EXPECT_EQ(controller.GetCurrent(), pRun) << "running";
        speeds.insert(pRun->Speed);
    }
    // One speed drawn for the whole team would leave a single entry in the set.
    EXPECT_EQ(speeds.size(), 8u) << "independent draws";
    EXPECT_EQ(m_Flight.GetDeerAnimation(0)->BeardControllers.size(), 2u);
    EXPECT_TRUE(m_Flight.GetDeerAnimation(1)->BeardControllers.empty());
}

TEST_F(RiderAnimationTest, TheReindeerStartAtTheirOwnPointsOfTheStride)
{
    m_Flight.SetDeerSpeedRange(1.7f, 2.0f);
    std::vector<Object*> pelvises;
    for (int deer = 1; deer <= 8; ++deer) {
        const std::string name = "Deer0" + std::to_string(deer);
        // Made as a pack makes its objects, with the pack's frame period, so that the run plays.
        ScenePack::ObjectProperties properties;
        properties.set_name(name + "Pelvis");
        auto* pPelvis = new Object(properties);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        pPelvis->AddKeyFrame(0, identity);
        pPelvis->AddKeyFrame(1000, identity);
        m_Scene.AddObject(pPelvis);
        pelvises.push_back(pPelvis);
        AddTracked<GeomObject>(m_Scene, name + "mesh01", 0.0f);
        m_Flight.AddDeerAnimation(&m_Scene, name);
    }
    // The clock is not advanced in this test, so differences in progress come from the starting
    // points alone.
    std::vector<float> progress;
    for (Object* pPelvis : pelvises) {
        ASSERT_TRUE(pPelvis->IsAnimationPlaying(false));
        progress.push_back(pPelvis->GetAnimationProgress());
    }
    // Started together they would all stand at 0; spread at random, they cover the stride.
    const auto [least, most] = std::minmax_element(progress.begin(), progress.end());
    // Eight random points can miss the first or last quarter (about one time in ten for either),
    // so these bounds rely on the fixed seed.
    EXPECT_LT(*least, 0.25f);
    EXPECT_GT(*most, 0.75f);
    EXPECT_EQ(std::set<float>(progress.begin(), progress.end()).size(), 8u);
}

}  // namespace
