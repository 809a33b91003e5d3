// Key-frame tracks: reading pack times onto the frame grid (and the tracks that cannot be read),
// playback with loops, events, blends, reversal and stops.
#include "SceneObjectTestSupport.h"

#include <cmath>

namespace {

using ObjectAnimationTest = CSceneClockTest;

TEST_F(ObjectAnimationTest, PackTimesBecomeAFrameTableKeyTimesAndAFrameLength)
{
    struct Case {
        const char* What;
        std::vector<int> Times;
        int EndMs;
        float FrameLength;
        std::vector<int32_t> Table;
        std::vector<float> KeyTimes;
    };
    const Case cases[] = {
        {"keys every 40 ms", {0, 40, 80, 120}, 120, 40.0f, {0, 1, 2, 3}, {0, 0.04f, 0.08f, 0.12f}},
        {"a gap of two grid steps", {0, 40, 120}, 120, 40.0f, {0, 1, 1, 2}, {0, 0.04f, 0.12f}},
        // Smallest step exactly 33: the 30-fps grid and frame length, times to whole ms.
        {"0/33/67/100", {0, 33, 67, 100}, 100, 33.333332f, {0, 1, 2, 3}, {0, 0.033f, 0.067f, 0.1f}},
        // 34 then 33: the smallest step is 33 again, so the frame length is the grid's.
        {"0/34/67", {0, 34, 67}, 67, 33.333332f, {0, 1, 2}, {0, 0.033f, 0.067f}},
        // Smallest step 34: the 30-fps grid, but the frame length comes from the end time.
        {"0/34/68 ending at 67", {0, 34, 68}, 67, 33.5f, {0, 1, 2}, {0, 0.034f, 0.067f}},
        {"one key", {0}, 500, 0.0f, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Object object(PackObject("o", c.Times, c.EndMs));
        EXPECT_FLOAT_EQ(object.GetFrameLength(), c.FrameLength);
        EXPECT_EQ(object.GetFrameTable(), c.Table);
        ASSERT_EQ(object.GetKeyTimes().size(), c.KeyTimes.size());
        for (size_t i = 0; i < c.KeyTimes.size(); ++i)
            EXPECT_FLOAT_EQ(object.GetKeyTimes()[i], c.KeyTimes[i]) << "key " << i;
        for (size_t i = 0; i < c.Times.size(); ++i)
            EXPECT_EQ(object.GetKeyMatrices()[i]._41, 10.0f * static_cast<float>(i));
        EXPECT_EQ(object.GetLocalMatrix()._41, 0.0f);
    }
}

TEST_F(ObjectAnimationTest, TracksThatCannotBeReadKeepTheFirstKeyAsAPoseWithOneLogLine)
{
    struct Case {
        const char* What;
        std::vector<int> Times;
    };
    const Case cases[] = {
        {"a repeated time", {0, 40, 40, 80}},
        {"a time going back", {0, 40, 20}},
        {"times too far apart for the frame table", {0, 1, 2000000000}},
        // Under the table's cap, but a megabyte of table from three keys.
        {"more frames than three keys may make", {0, 1, 3072}},
        {"the widest int32 steps", {-2147483647 - 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const CLogMark mark;
        Object object(PackObject("o", c.Times, 100));
        EXPECT_EQ(mark.Lines(), 1u);
        EXPECT_EQ(object.GetKeyCount(), 1);
        EXPECT_EQ(object.GetFrameTable(), std::vector<int32_t>{0});
        EXPECT_EQ(object.GetFrameLength(), 0.0f);
        object.PlayAnimation(0, 100, 0.0f, 1.0f, -1, false, false);
        EXPECT_FALSE(object.IsAnimationPlaying(false));
    }
    // Exactly as many frames as three keys may make are read.
    const Object widest(PackObject("o", {0, 1, 3071}, 3071));
    EXPECT_EQ(widest.GetFrameTable().size(), 3u * kMaxTrackFramesPerKey);
    EXPECT_EQ(widest.GetKeyCount(), 3);
    // No keys at all: the identity pose.
    const Object empty(PackObject("o", {}, 100));
    EXPECT_EQ(empty.GetKeyCount(), 0);
    EXPECT_TRUE(empty.GetLocalMatrix() == IdentityMatrix());
}

TEST_F(ObjectAnimationTest, KeysBeyond65535AreAllFilled)
{
    std::vector<int> times(70000);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = static_cast<int>(i) * 40;
    const Object object(PackObject("long", times, times.back()));
    ASSERT_EQ(object.GetKeyCount(), 70000);
    EXPECT_EQ(object.GetKeyMatrices().back()._41, 699990.0f);
    EXPECT_EQ(object.GetKeyMatrices().back()._44, 1.0f);
    EXPECT_EQ(object.GetFrameTable().back(), 69999);
    EXPECT_NEAR(object.GetKeyTimes().back(), 2799.96f, 1e-3f);
}

TEST_F(ObjectAnimationTest, AnEndTimeBeyondTheLastKeyClampsTheFrameAndSaysSo)
{
    const CLogMark mark;
    Object object(PackObject("o", {0, 33, 67, 100}, 200));
    EXPECT_EQ(mark.Lines(), 1u);
    object.PlayAnimation(0, 200, 0.0f, 1.0f, -1, false, false);
    EvaluateAt(object, 0.15);  // frame 4 of a four-frame table
    EXPECT_EQ(X(object), 30.0f);
}

TEST_F(ObjectAnimationTest, LoopsEndOnTheRangeEndOrReturnToTheStart)
{
    for (bool returnToStart : {false, true}) {
        SCOPED_TRACE(returnToStart);
        SetClock(0.0);
        Object object(PackObject("o", {0, 40, 80, 120}, 120));
        object.PlayAnimation(0, 120, 0.0f, 1.0f, 1, false, returnToStart);
        EvaluateAt(object, 0.06);
        EXPECT_NEAR(X(object), 15.0f, 1e-3f);
        EXPECT_NEAR(object.GetAnimationProgress(), 0.5f, 1e-4f);
        EvaluateAt(object, 0.2);
        EXPECT_FALSE(object.IsAnimationPlaying(false));
        EXPECT_EQ(X(object), returnToStart ? 0.0f : 30.0f);
        EvaluateAt(object, 0.1);  // a finished track keeps its pose
        EXPECT_EQ(X(object), returnToStart ? 0.0f : 30.0f);
    }
    // Endless: the position wraps into the range.
    SetClock(0.0);
    Object object(PackObject("o", {0, 40, 80, 120}, 120));
    object.PlayAnimation(0, 120, 0.0f, 1.0f, -1, false, false);
    EvaluateAt(object, 0.18);
    EXPECT_TRUE(object.IsAnimationPlaying(false));
    EXPECT_NEAR(X(object), 15.0f, 1e-3f);
    EXPECT_NEAR(object.GetAnimationTimeMs(), 60.0f, 1e-2f);
}

TEST_F(ObjectAnimationTest, PlayingNeedsTwoKeysAndARangeButChildrenStillStart)
{
    Object single(PackObject("single", {0}, 100));
    Object child(PackObject("child", {0, 40}, 40));
    Object stay(PackObject("stay", {0, 40}, 40));
    single.AddChild(&child);
    single.AddChild(&stay);
    stay.SetStartAnimationFromParent(false, false);
    single.SetStatic(true);
    single.PlayAnimation(0, 40, 0.0f, 1.0f, -1, true, false);
    EXPECT_FALSE(single.IsAnimationPlaying(false));
    EXPECT_TRUE(single.IsAnimationPlaying(true));
    EXPECT_TRUE(child.IsAnimationPlaying(false));
    EXPECT_FALSE(stay.IsAnimationPlaying(false));
    EXPECT_FALSE(single.IsStatic());

    child.StopAnimation(false, false);
    child.PlayAnimation(20, 20, 0.0f, 1.0f, -1, false, false);  // an empty range
    EXPECT_FALSE(child.IsAnimationPlaying(false));

    // A range before the track's end that wraps past its last key has no length: refused.
    const CLogMark mark;
    child.PlayAnimation(100, 20, 0.0f, 1.0f, -1, false, false);
    EXPECT_FALSE(child.IsAnimationPlaying(false));
    EXPECT_EQ(mark.Lines(), 1u);
}

TEST_F(ObjectAnimationTest, EventsFireAtTheRangeStartAndAfterEveryWrap)
{
    Object object(PackObject("o", {0, 40, 80, 120}, 120));
    std::vector<std::pair<float, float>> fired;  // event time, position
    int user = 0;
    for (float time : {0.0f, 0.05f, 0.5f}) {  // the last lies outside the range
        ASSERT_TRUE(object.AddAnimationEvent(
            time,
            [&fired, time, &user](void* pUser, Object*, float position) {
                EXPECT_EQ(pUser, &user);
                fired.emplace_back(time, position);
            },
            &user));
    }
    object.PlayAnimation(0, 120, 0.0f, 1.0f, -1, false, false);
    EvaluateAt(object, 0.01);
    EXPECT_TRUE(fired.empty());
    EvaluateAt(object, 0.06);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 0.05f);
    fired.clear();
    EvaluateAt(object, 0.13);  // wrapped to 0.01: the start's event fires
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 0.0f);
    EXPECT_NEAR(fired[0].second, 0.01f, 1e-4f);
    fired.clear();

    // A restart lands exactly on the range start.
    object.PlayAnimation(0, 120, 0.0f, 1.0f, -1, false, false);
    EvaluateAt(object, 0.13);  // clock time 0 again, but not the last evaluated one
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 0.0f);

    const CLogMark mark;
    EXPECT_FALSE(object.AddAnimationEvent(0.0f, nullptr, nullptr));
    EXPECT_EQ(mark.Lines(), 1u);
    EvaluateAt(object, 0.2);  // the refused event never runs
}

TEST_F(ObjectAnimationTest, BlendsBelowFiveMillisecondsArePlainStarts)
{
    for (float blend : {0.004f, 0.005f}) {
        SCOPED_TRACE(blend);
        SetClock(0.0);
        Object object(PackObject("o", {0, 40, 80, 120}, 120));
        object.SetLocalMatrix(Translated(100.0f, 0, 0));
        object.PlayAnimationBlended(0, 120, 0.0f, 1.0f, blend, -1, false, false);
        EvaluateAt(object, 0.0025);
        if (blend < 0.005f) {
            EXPECT_NEAR(X(object), 0.625f, 1e-3f);  // on the track at 2.5 ms
        } else {
            // Halfway from the old pose towards key 1 (the key after the range start's key).
            EXPECT_NEAR(X(object), 55.0f, 1e-3f);
            // After the blend the clock is set back by its length: the range starts over.
            EvaluateAt(object, 0.025);
            EXPECT_NEAR(X(object), 5.0f, 1e-3f);
            // A blended start of an empty range changes nothing, not even the running play.
            object.PlayAnimationBlended(40, 40, 0.0f, 1.0f, 0.5f, -1, false, false);
            EvaluateAt(object, 0.045);
            EXPECT_NEAR(X(object), 10.0f, 1e-3f);
        }
    }
}

TEST_F(ObjectAnimationTest, ReversalMirrorsKeyOrderAndTimes)
{
    Object object(PackObject("o", {0, 40, 120}, 120));
    object.SetReversed(true);
    EXPECT_TRUE(object.IsReversed());
    EXPECT_EQ(object.GetKeyMatrices()[0]._41, 20.0f);
    EXPECT_EQ(object.GetKeyMatrices()[2]._41, 0.0f);
    ASSERT_EQ(object.GetKeyTimes().size(), 3u);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[0], 0.0f);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[1], 0.08f);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[2], 0.12f);
    object.SetReversed(true);  // unchanged flag: nothing
    EXPECT_EQ(object.GetKeyMatrices()[0]._41, 20.0f);
    object.SetReversed(false);
    EXPECT_EQ(object.GetKeyMatrices()[0]._41, 0.0f);
    EXPECT_FLOAT_EQ(object.GetKeyTimes()[1], 0.04f);
}

int g_KeyCallbackCalls = 0;

TEST_F(ObjectAnimationTest, StopResetsToTheFirstKeyAndKeyCallbacksRunOnTheirKey)
{
    Object parent(PackObject("parent", {0, 40, 80}, 80));
    Object child(PackObject("child", {0, 40, 80}, 80));
    parent.AddChild(&child);
    child.AddKeyCallback(1, [] { ++g_KeyCallbackCalls; });
    parent.PlayAnimation(0, 80, 0.0f, 1.0f, -1, true, false);
    parent.SetAnimationSpeed(2.0f);
    EXPECT_EQ(child.GetAnimationSpeed(), 2.0f);
    SetClock(0.01);
    parent.UpdateHierarchy();  // the child only: a walk updates below its root
    EvaluateAt(child, 0.025);  // 0.05 s into the track: key 1
    EXPECT_NEAR(X(child), 12.5f, 1e-3f);
    EXPECT_EQ(g_KeyCallbackCalls, 1);

    child.SetStatic(true);
    parent.StopAnimation(true, true);
    EXPECT_FALSE(parent.IsAnimationPlaying(true));
    EXPECT_EQ(X(child), 0.0f);
    EXPECT_FALSE(child.IsStatic());
}

}  // namespace
