// Mesh key-frame playback under the debug-timer clock: the frame search, loops and their end,
// and which events a frame fires, including across the window's wrap.
#include "Scene/MeshAnimation.h"
#include "MovingGeometryTestSupport.h"
#include "Scene/SoftwareMesh.h"

namespace {

using MeshAnimationTest = CMovingGeometryTest;

struct Frame {
    int Index;
    float Fraction;
};

Frame FindAt(MeshAnimationTrack& track, double clock, float* pTrackTime = nullptr)
{
    GetGlobalTimer()->SetTime(static_cast<float>(clock));
    Frame frame{-1, -1.0f};
    track.FindFrame(&frame.Index, &frame.Fraction, pTrackTime);
    return frame;
}

void AddKeys(MeshAnimationTrack& track, const std::vector<float>& times)
{
    for (float time : times)
        track.AddKeyTime(time);
}

TEST_F(MeshAnimationTest, FindFrameWithinAndAroundTheKeys)
{
    struct Case {
        std::vector<float> Keys;
        float Start, End;
        double Clock;
        int Index;
        float Fraction;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0, 3, 1.5, 1, 0.5f},
        {{0, 1, 2, 3}, 0, 3, 3.0, 0, 0.0f},  // endless: the window starts again
        {{0, 1, 2, 3}, 0, 3, 2.25, 2, 0.25f},
        {{0, 0.5f, 2.5f, 3}, 0, 3, 2.0, 1, 0.75f},  // uneven keys: the walk finds them
        {{1, 2, 3, 4}, 0, 3, 0.5, 0, 0.0f},         // below the first key
        {{0, 1, 2, 3}, 1, 2, 0.5, 1, 0.5f},         // a window inside the keys
        {{1, 1, 1}, 0, 3, 0.5, 0, 0.0f},            // no spread at all
    };
    for (const Case& c : cases) {
        SetClock(0.0);
        MeshAnimationTrack track;
        AddKeys(track, c.Keys);
        track.Play(c.Start, c.End, 0.0f, 1.0f, -1, false);
        ASSERT_TRUE(track.IsPlaying());
        const Frame frame = FindAt(track, c.Clock);
        EXPECT_EQ(frame.Index, c.Index) << c.Clock << " " << c.Keys[1];
        EXPECT_FLOAT_EQ(frame.Fraction, c.Fraction) << c.Clock << " " << c.Keys[1];
    }
}

TEST_F(MeshAnimationTest, LoopsRunOutAndHoldTheEndOrTheStart)
{
    for (bool bRewind : {false, true}) {
        SetClock(0.0);
        MeshAnimationTrack track;
        AddKeys(track, {0, 1, 2, 3});
        track.Play(0, 3, 0, 1.0f, 2, bRewind);
        EXPECT_EQ(FindAt(track, 5.9).Index, 2);
        EXPECT_TRUE(track.IsPlaying());
        float trackTime = -1.0f;
        const Frame end = FindAt(track, 6.0, &trackTime);
        EXPECT_FALSE(track.IsPlaying());
        EXPECT_EQ(end.Index, bRewind ? 0 : 2);
        EXPECT_FLOAT_EQ(end.Fraction, bRewind ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(trackTime, bRewind ? 0.0f : 3.0f);
        // Stopped: only the index is written.
        const Frame after = FindAt(track, 7.0);
        EXPECT_EQ(after.Index, 0);
        EXPECT_EQ(after.Fraction, -1.0f);
    }
}

TEST_F(MeshAnimationTest, PlayNeedsTwoKeysAndAWindow)
{
    GeomObject single("Flag");
    single.GetMeshTrack().AddKeyTime(0.0f);
    single.PlayMeshAnimation(0, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(single.GetMeshTrack().IsPlaying());

    GeomObject morph("Morph");
    AddKeys(morph.GetMeshTrack(), {0, 1, 2});
    morph.SetStatic(true);
    morph.PlayMeshAnimation(1000, 1000, 0, 1.0f, -1, false);
    morph.PlayMeshAnimation(2000, 1000, 0, 1.0f, -1, false);
    EXPECT_FALSE(morph.GetMeshTrack().IsPlaying());
    EXPECT_TRUE(morph.IsStatic());

    morph.PlayMeshAnimation(0, 2000, 500, 2.0f, -1, false);
    EXPECT_TRUE(morph.GetMeshTrack().IsPlaying());
    EXPECT_FALSE(morph.IsStatic());
    SetClock(0.25);  // 0.5 s in at double speed: 1 s
    EXPECT_FLOAT_EQ(morph.GetMeshAnimationProgress(), 0.5f);
    EXPECT_EQ(morph.GetCurrentKeyTime(), 1);
}

TEST_F(MeshAnimationTest, EventsFireWhenPassedAndAcrossTheWrap)
{
    GeomObject morph("Morph");
    AddKeys(morph.GetMeshTrack(), {0, 1, 2, 3});
    std::vector<std::pair<int, float>> fired;
    for (auto [time, value] : {std::pair{0.05f, 5}, {1.0f, 10}, {2.95f, 295}, {3.5f, 350}})
        morph.AddAnimationEvent(
            time,
            [&fired, &morph](int v, GeomObject* pObject, float t) {
                EXPECT_EQ(pObject, &morph);
                fired.push_back({v, t});
            },
            value);
    morph.PlayMeshAnimation(0, 3000, 0, 1.0f, -1, false);

    const struct {
        double Clock;
        std::vector<int> Values;
    } frames[] = {
        {0.5, {5}},                    // passed 0.05
        {0.9, {}},       {1.0, {10}},  // exactly at 1.0
        {1.5, {}},       {2.9, {}},
        {3.1, {5, 295}},  // 2.9 wraps to 0.1: 2.95 and 0.05 fire, 1.0 does not
        {4.2, {10}},      // once per loop
    };
    for (const auto& frame : frames) {
        fired.clear();
        SetClock(frame.Clock);
        morph.PreUpdate();
        std::vector<int> values;
        for (const auto& [value, time] : fired)
            values.push_back(value);
        EXPECT_EQ(values, frame.Values) << frame.Clock;
    }
    // Events outside the window (3.5) never fire; a static object plays no events.
    morph.SetStatic(true);
    fired.clear();
    SetClock(4.9);
    morph.PreUpdate();
    EXPECT_TRUE(fired.empty());
}

TEST_F(MeshAnimationTest, PlaybackBlendsTheKeyFramesIntoTheDrawnVertices)
{
    // Three frames at 0, 1 and 2 s; frame f lifts the triangle by f * f, so the blend between
    // frames 1 and 2 (heights 1 and 4) differs from any other pair's.
    ScenePack::GeomObject message;
    *message.mutable_object() = PackObject("Morph");
    for (int f = 0; f < 3; ++f) {
        auto* pFrame = message.add_meshframe();
        pFrame->set_time(1000 * f);
        const auto y = static_cast<float>(f * f);
        *pFrame->add_mesh() =
            PackFloatMesh(D3DFVF_XYZ | D3DFVF_NORMAL,
                          {{0, y, 0, 0, 1, 0}, {1, y, 0, 0, 1, 0}, {0, y, 1, 0, 1, 0}});
    }
    GeomObject morph(message, nullptr);
    ASSERT_EQ(morph.GetKeyFrameCount(), 3);
    ASSERT_EQ(morph.GetMeshTrack().GetKeyTimeCount(), 3);
    EXPECT_FLOAT_EQ(morph.GetMeshTrack().GetKeyTime(2), 2.0f);
    EXPECT_EQ(morph.GetFirstKeyFrameMs(), 0);
    EXPECT_EQ(morph.GetLastKeyFrameMs(), 2000);
    EXPECT_EQ(morph.GetKeyFrame(1)->Meshes[0]->GetVertices()[0].Position.y, 1.0f);
    const Mesh& mesh = *morph.GetMesh(0);

    morph.PlayMeshAnimation(0, 2000, 0, 1.0f, -1, false);
    EXPECT_NE(mesh.GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, 0u);
    SetClock(1.5);
    morph.PreUpdate();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(BufferPosition(mesh, i).y, 2.5f) << i;
    EXPECT_FLOAT_EQ(BufferPosition(mesh, 1).x, 1.0f);

    // A stopped track leaves the vertices as last blended.
    morph.GetMeshTrack().Stop();
    SetClock(0.5);
    morph.PreUpdate();
    EXPECT_FLOAT_EQ(BufferPosition(mesh, 0).y, 2.5f);

    // A key frame added by hand holds its own references; the key times are left alone.
    SoftwareMesh* pShared = morph.GetKeyFrame(2)->Meshes[0];
    morph.AddMeshKeyFrame(3500, {pShared});
    EXPECT_EQ(pShared->GetRefCount(), 2);
    EXPECT_EQ(morph.GetLastKeyFrameMs(), 3500);
    EXPECT_EQ(morph.GetMeshTrack().GetKeyTimeCount(), 3);
}

}  // namespace
