// The animation controller: name lookup, skinning modifiers attached once, the frame ranges and
// markers it hands to the objects, lengths, freezing, refused blends and progress.
#include "RiderTestSupport.h"

#include "Scene/Mesh.h"
#include "Scene/SkeletalAnimationModifier.h"

#include <cmath>
#include <limits>

namespace {

using Controller = AnimationController;

// Most of what these tests check is seen from outside the controller. The modifier count on the
// mesh shows whether adding a skeletal clip attached skinning to the object, and the clock moves
// only when a test sets it, so every time below is exact.
class AnimationControllerTest : public CRiderTest {
protected:
    int ModifierCount() { return m_pMesh->GetModifierCount(); }
};

TEST_F(AnimationControllerTest, FirstEntryOfANameIsFound)
{
    Controller controller;
    controller.AddMatrixAnimation("Walk", m_pRider, 0, 30);
    controller.AddMatrixAnimation("Walk", m_pBone1, 30, 60);
    // Asserted rather than expected, because the next two lines dereference the result and a
    // missing entry would crash the run instead of failing the test.
    ASSERT_NE(controller.FindAnimation("Walk"), nullptr);
    EXPECT_EQ(controller.FindAnimation("Walk")->pObject, m_pRider);
    EXPECT_EQ(controller.FindAnimation("Walk")->From, 0);
    EXPECT_EQ(controller.FindAnimation("Run"), nullptr);
}

// Two clips name the same rider and mesh. The inner scope matters: the controller has to be
// destroyed before the last two checks, which look at what its destructor leaves on the mesh.
TEST_F(AnimationControllerTest, SkeletalAnimationsShareOneModifierPerGeometryObject)
{
    {
        Controller controller;
        AddClips(controller);
        EXPECT_NE(controller.FindAnimation("Ride"), nullptr);
        EXPECT_NE(controller.FindAnimation("Look1"), nullptr);
        EXPECT_EQ(controller.FindAnimation("Look1")->pObject, m_pRider);
        // Both Ride and Look1 are found, yet there is one binding and one modifier. A second
        // modifier on the same mesh would skin it twice.
        EXPECT_EQ(controller.GetSkinBindingCount(), 1u);
        EXPECT_EQ(ModifierCount(), 1);
        EXPECT_TRUE(m_pMesh->IsVisible());
        // The skinned triangle leaves its bind-pose box: no frustum test may hide it.
        EXPECT_FALSE(m_pMesh->GetMesh(0)->GetVisibilityTest());
    }
    // The controller takes its modifier off the object when it goes.
    EXPECT_EQ(ModifierCount(), 0);
    // The visibility test is switched back on once the controller is gone, so switching it off
    // lasts only as long as the skinning does.
    EXPECT_TRUE(m_pMesh->GetMesh(0)->GetVisibilityTest());
}

TEST_F(AnimationControllerTest, MeshesSkinnedOnTheHardwareGetNoModifier)
{
    // Set before the clips are added, since adding them is the step that would attach a modifier.
    // The animations themselves must still be registered, as the last check shows.
    m_pMesh->GetMesh(0)->SetHardwareSkinning(true);
    Controller controller;
    AddClips(controller);
    EXPECT_EQ(controller.GetSkinBindingCount(), 0u);
    EXPECT_EQ(ModifierCount(), 0);
    EXPECT_NE(controller.FindAnimation("Ride"), nullptr);
}

TEST_F(AnimationControllerTest, MissingObjectsAddNothing)
{
    // Taken before the two failing calls so that the lines searched for below are ones those calls
    // wrote.
    const CLogMark log;
    Controller controller;
    controller.AddSkeletalAnimation("A", 0, 30, &m_Scene, "Rider", "NoMesh");
    controller.AddSkeletalAnimation("B", 0, 30, &m_Scene, "NoRoot", "RiderMesh");
    EXPECT_TRUE(log.Contains("Error while adding animation no GeomObject with name \"NoMesh\"\n"));
    EXPECT_TRUE(log.Contains("Error while adding animation no object with name \"NoRoot\"\n"));
    EXPECT_EQ(controller.FindAnimation("A"), nullptr);
    EXPECT_EQ(controller.FindAnimation("B"), nullptr);
    // The mesh was found for B, so it is skinned even without a root.
    EXPECT_EQ(controller.GetSkinBindingCount(), 1u);
}

TEST_F(AnimationControllerTest, RangesBecomeTheObjectsPlayback)
{
    // The pack's animation window of this object: 500 to 1500 ms.
    ScenePack::ObjectProperties properties = PackObject("Window", {0, 1000, 2000}, 1500);
    // With keys at 0, 1000 and 2000 ms, a window of 500 to 1500 differs from the full key range at
    // both ends, so markers that wrongly used all the keys would show up in the first case.
    properties.set_animtimestart(500);
    Object window(properties);
    struct Case {
        int from, to;
        float offset;
        float msAtStart, progressAtHalfSecond;
    };
    // Frames count at 30 to the second here: frame 30 is 1000 ms and frame 60 is 2000 ms. The
    // offset is in seconds, so 0 to 60 with 0.5 starts at 500 ms, and half a second later stands
    // at 1000 of 2000, progress 0.5. The range 0 to 15 lasts 500 ms and is complete by then.
    const Case cases[] = {
        {Controller::kAnimStartMarker, Controller::kAnimEndMarker, 0.0f, 500.0f, 0.5f},
        {0, 30, 0.0f, 0.0f, 0.5f},
        {30, 60, 0.0f, 1000.0f, 0.5f},
        {0, 60, 0.5f, 500.0f, 0.5f},
        {0, 15, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // The previous case left the clock at 0.5. It goes back to 0 before the new controller is
        // made and started, or the progress half a second on would be measured from the wrong
        // moment.
        SetClock(0.0);
        Controller controller;
        controller.AddMatrixAnimation("A", &window, c.from, c.to);
        ASSERT_TRUE(controller.Start("A", c.offset, 1, false, false));
        EXPECT_NEAR(window.GetAnimationTimeMs(), c.msAtStart, 1e-2f) << c.from << " " << c.to;
        SetClock(0.5);
        EXPECT_NEAR(controller.GetAnimationProgress("A"), c.progressAtHalfSecond, 1e-5f)
            << c.from << " " << c.to;
    }
}

TEST_F(AnimationControllerTest, StartTimesAndLengths)
{
    // The controller's clock starts at 0 when it is made.
    Controller controller;
    SetClock(10.0);
    controller.AddMatrixAnimation("A", m_pRider, 0, 30);
    ASSERT_TRUE(controller.Start("A", 2.0f, 1, true, false));
    // The start time is the clock less the offset: 10 - 2 = 8, as if the animation had already
    // been running for two seconds.
    EXPECT_FLOAT_EQ(controller.GetCurrentStartTime(), 8.0f);
    EXPECT_FLOAT_EQ(controller.GetCurrentDuration(), 1.0f);
    ASSERT_TRUE(controller.StartBlended("A", 0.5f, 2.0f, 1, true, false));
    // A blended start records the clock itself, 10, although it is given the same 2.0; the offset
    // is not taken off here.
    EXPECT_FLOAT_EQ(controller.GetCurrentStartTime(), 10.0f);

    struct Case {
        int from, to;
        float speed;
        float seconds;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The length is frames / 30 / speed: 30 frames at speed 2 last 0.5 s, and 30 to 60 at 0.5 last
    // 2 s. An empty range and a speed of zero or below answer 0 rather than an infinite or
    // negative length. The NaN case keeps the entry's speed of 1, hence 1 s.
    const Case cases[] = {
        {0, 30, 1.0f, 1.0f}, {0, 30, 2.0f, 0.5f},  {30, 60, 0.5f, 2.0f}, {0, 0, 1.0f, 0.0f},
        {0, 30, 0.0f, 0.0f}, {0, 30, -1.0f, 0.0f}, {0, 30, nan, 1.0f},
    };
    for (const Case& c : cases) {
        Controller lengths;
        lengths.AddMatrixAnimation("A", m_pRider, c.from, c.to);
        const CLogMark log;
        lengths.SetAnimationSpeed("A", c.speed);
        EXPECT_FLOAT_EQ(lengths.GetAnimationLength("A"), c.seconds) << c.speed;
        // A speed that is no number is refused and the entry keeps its own.
        EXPECT_EQ(log.Contains("not a number"), std::isnan(c.speed));
    }

    // Frames count in the object's own period, and an object made in code has none.
    Object plain("Plain");
    Controller own;
    own.AddMatrixAnimation("A", &plain, 0, 30);
    EXPECT_EQ(own.GetAnimationLength("A"), 0.0f);
}

// At 0.5 s the rider stands at x = 5, and another second on the clock leaves it there. Stopping
// keeps the entry current and reported as playing, so these queries cannot tell a frozen animation
// from a moving one.
TEST_F(AnimationControllerTest, StopFreezesWithoutEnding)
{
    Controller controller;
    controller.AddMatrixAnimation("A", m_pRider, 0, 60);
    EXPECT_FALSE(controller.IsAnimationStarted("A"));
    ASSERT_TRUE(controller.Start("A", 0.0f, 1, true, false));
    EvaluateAt(*m_pRider, 0.5);
    controller.Stop("A");
    EvaluateAt(*m_pRider, 1.5);
    EXPECT_NEAR(X(*m_pRider), 5.0f, 1e-3f);
    EXPECT_TRUE(controller.IsAnimationStarted("A"));
    EXPECT_TRUE(controller.IsAnyAnimationPlaying());
    EXPECT_EQ(controller.GetCurrent(), controller.FindAnimation("A"));
}

TEST_F(AnimationControllerTest, MeshAnimationsCannotBlend)
{
    // Two keys 2 s apart give the mesh track a range for the markers to resolve to; the length and
    // progress at the end of the test depend on it.
    m_pMesh->GetMeshTrack().AddKeyTime(0.0f);
    m_pMesh->GetMeshTrack().AddKeyTime(2.0f);
    Controller controller;
    controller.AddMatrixAnimation("Ride", m_pRider, 0, 30);
    controller.AddMeshAnimation("Morph", m_pMesh, Controller::kAnimStartMarker,
                                Controller::kAnimEndMarker);
    // Something has to be playing first, so that the refused blend can be shown to leave the
    // current animation alone.
    ASSERT_TRUE(controller.Start("Ride", 0.0f, 1, true, false));
    const CLogMark log;
    EXPECT_FALSE(controller.StartBlended("Morph", 0.5f, 0.0f, 1, true, false));
    EXPECT_TRUE(log.Contains("Error at function AnimationController::StartBlended impossible to "
                             "start mesh animation with blending.\n"));
    EXPECT_EQ(controller.GetCurrent(), controller.FindAnimation("Ride"));
    AnimationParameters blended;
    blended.Name = "Morph";
    // The parameter form must refuse as well: a blend time in the structure counts as a request to
    // blend, even through Start.
    blended.BlendTime = 0.5f;
    EXPECT_FALSE(controller.Start(blended));

    // Unblended, the markers play the whole key range: 2 s.
    ASSERT_TRUE(controller.Start("Morph", 0.0f, 1, true, false));
    EXPECT_FLOAT_EQ(controller.GetAnimationLength("Morph"), 2.0f);
    EXPECT_TRUE(m_pMesh->GetMeshTrack().IsPlaying());
    SetClock(0.5);
    // Half a second of the 2 s range: 0.5 / 2 = 0.25.
    EXPECT_NEAR(controller.GetAnimationProgress("Morph"), 0.25f, 1e-5f);
}

TEST_F(AnimationControllerTest, ProgressStaysWithinZeroAndOne)
{
    Controller controller;
    controller.AddMatrixAnimation("A", m_pRider, 0, 30);
    EXPECT_EQ(controller.GetAnimationProgress("A"), 0.0f);  // nothing current yet
    ASSERT_TRUE(controller.Start("A", 0.0f, 1, true, false));
    struct Case {
        double clock;
        float progress;
    };
    // Past the end the track holds its last frame until the walk notices it has ended.
    const Case cases[] = {{0.0, 0.0f}, {0.25, 0.25f}, {0.75, 0.75f}, {3.0, 1.0f}};
    for (const Case& c : cases) {
        SetClock(c.clock);
        EXPECT_NEAR(controller.GetAnimationProgress("A"), c.progress, 1e-5f) << c.clock;
    }
    // Setting the clock alone left progress at 1. Evaluating the rider is what ends the animation;
    // after that nothing is current and progress falls back to 0, so code waiting for progress to
    // reach 1 can miss it.
    EvaluateAt(*m_pRider, 3.0);
    EXPECT_EQ(controller.GetAnimationProgress("A"), 0.0f);
    EXPECT_FALSE(controller.IsAnimationStarted("A"));
}

TEST_F(AnimationControllerTest, UnknownNamesLogAndAnswerNeutrally)
{
    Controller controller;
    const CLogMark log;
    EXPECT_FALSE(controller.Start("X", 0.0f, 1, true, false));
    EXPECT_FALSE(controller.StartBlended("X", 1.0f, 0.0f, 1, true, false));
    controller.Stop("X");
    controller.SetAnimationSpeed("X", 2.0f);
    EXPECT_EQ(controller.GetAnimationLength("X"), 0.0f);
    EXPECT_FALSE(controller.IsAnimationStarted("X"));
    // Parameters left at their defaults are refused with a line of their own, not with the
    // unknown-name line.
    AnimationParameters empty;
    EXPECT_FALSE(controller.Start(empty));
    // All the calls share one log mark, so this checks that each line was written but not in which
    // order.
    for (const char* pLine :
         {"AnimationController::Start no animation with given name \"X\".\n",
          "AnimationController::StartBlended no animation with given name \"X\".\n",
          "AnimationController::Stop no animation with given name \"X\".\n",
          "AnimationController::SetAnimationSpeed no animation with given name \"X\".\n",
          "AnimationController::GetAnimationLength no animation with name \"X\".\n",
          "AnimationController::IsAnimationStarted trying to get status of unknown animation "
          "\"X\".\n",
          "AnimationController::Start wrong animation parameters.\n"})
        EXPECT_TRUE(log.Contains(pLine)) << pLine;
    // None of the refused starts may leave a current animation behind.
    EXPECT_EQ(controller.GetCurrent(), nullptr);
}

}  // namespace
