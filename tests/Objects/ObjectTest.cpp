// Scene objects: pack reading (names, billboard flags, metadata), the hierarchy and its walk,
// static objects, modifiers and the switch, clones sharing keys, and the maths helpers.
#include "Objects/GeometryTests.h"
#include "SceneObjectTestSupport.h"
#include "Utils/ObjectModifier.h"

#include <cmath>
#include <numbers>
#include <regex>

namespace {

using ObjectTest = CSceneClockTest;

// Runs each name through the pack constructor, then builds an object from a bare name to contrast
// the defaults: a frame period of 1/30 s against 0, and position facing on against off.
TEST_F(ObjectTest, PackNamesChooseTheBillboardModeAndConstructionSetsTheDefaults)
{
    // FacesUp is the expected answer both for IsBillboard and for the camera-up flag, since the
    // name prefix sets the two together.
    struct Case {
        const char* Name;
        bool FacesUp;
    };
    // Exactly the first three characters: "bb" is too short, "xbb3" starts elsewhere.
    for (const Case& c : {Case{"bb3", true}, Case{"bb3Tree", true}, Case{"bb", false},
                          Case{"b", false}, Case{"bb_Tree", false}, Case{"xbb3", false}}) {
        SCOPED_TRACE(c.Name);
        const Object object(PackObject(c.Name, {0}, 0, "Parent"));
        EXPECT_EQ(object.GetName(), c.Name);
        EXPECT_EQ(object.GetParentName(), "Parent");
        // The pack gives only the parent's name; the pointer stays null until something calls
        // AddChild.
        EXPECT_EQ(object.GetParent(), nullptr);
        EXPECT_EQ(object.IsBillboard(), c.FacesUp);
        EXPECT_EQ(object.GetBillboardFacesCameraUp(), c.FacesUp);
        EXPECT_TRUE(object.GetBillboardFacesCameraPosition());
        EXPECT_FLOAT_EQ(object.GetFramePeriod(), 1.0f / 30.0f);
        EXPECT_TRUE(object.GetMetadata().is_null());
    }
    Object plain("plain");
    EXPECT_FALSE(plain.GetBillboardFacesCameraPosition());
    EXPECT_EQ(plain.GetFramePeriod(), 0.0f);
    EXPECT_EQ(plain.GetObjectType(), kObjectPlain);
    EXPECT_TRUE(plain.GetLocalMatrix() == IdentityMatrix());
    EXPECT_TRUE(plain.GetWorldMatrix() == IdentityMatrix());
    EXPECT_EQ(plain.GetKeyCount(), 0);
    // With no keys at all, the first key frame still reads as an identity matrix.
    EXPECT_TRUE(plain.GetFirstKeyFrame().Matrix == IdentityMatrix());
}

TEST_F(ObjectTest, MetadataParsesAndBrokenMetadataIsDroppedWithOneLogLine)
{
    ScenePack::ObjectProperties properties = PackObject("Tree");
    properties.set_metadata(R"({"sway": 0.5, "tags": ["a"]})");
    const Object good(properties);
    EXPECT_EQ(good.GetMetadata()["sway"].get<double>(), 0.5);

    // Garbage and comments (not allowed) both lose only the metadata, never the object.
    for (const char* text : {"{\"sway\": ", "/* note */ {}", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        // The message is reused, so each round overwrites the previous text while the object's
        // name stays "Tree".
        properties.set_metadata(text);
        // Taken just before construction, so the count below covers only what the constructor
        // logs.
        const CLogMark mark;
        const Object broken(properties);
        EXPECT_TRUE(broken.GetMetadata().is_null());
        EXPECT_EQ(broken.GetName(), "Tree");
        EXPECT_EQ(mark.Lines(), 1u);
        EXPECT_NE(mark.Text().find("Tree"), std::string::npos);
    }
}

TEST_F(ObjectTest, AddChildMovesAndReordersAndRemoveChildLeavesTheParentName)
{
    Object root("root"), other("other"), a("a"), b("b");
    root.AddChild(&a);
    root.AddChild(&b);
    root.AddChild(&a);  // twice: once, at the end
    EXPECT_EQ(root.GetChildren(), (std::vector<Object*>{&b, &a}));
    EXPECT_EQ(a.GetParentName(), "root");

    other.AddChild(&a);  // taken from its old parent first
    EXPECT_EQ(root.GetChildren(), (std::vector<Object*>{&b}));
    EXPECT_EQ(a.GetParent(), &other);
    EXPECT_EQ(a.GetParentName(), "other");

    root.RemoveChild(&b);
    EXPECT_FALSE(root.HasChildren());
    // Removal only takes the child out of the list. The child keeps its parent pointer and parent
    // name, so a non-null GetParent() does not prove that the parent still lists it.
    EXPECT_EQ(b.GetParent(), &root);
    EXPECT_EQ(b.GetParentName(), "root");
    root.RemoveChild(&b);  // absent: nothing
    EXPECT_TRUE(root.GetChildren().empty());
}

// Builds a chain of four, moves the top of it and checks which world positions follow. Each
// position is read after a walk, because the walk is what carries a parent's move down to its
// descendants.
TEST_F(ObjectTest, WalkComposesWorldMatricesAndStaticObjectsKeepTheirsUntilMadeDynamic)
{
    Object root("root"), parent("parent"), child("child"), grandchild("grandchild");
    root.AddChild(&parent);
    parent.AddChild(&child);
    child.AddChild(&grandchild);
    child.SetLocalPosition(0.0f, 5.0f, 0.0f);
    grandchild.SetLocalPosition(0.0f, 0.0f, 1.0f);
    parent.SetLocalPosition(1.0f, 0.0f, 0.0f);
    root.UpdateHierarchy();
    // Each level contributes one axis: parent x = 1, child y = 5, grandchild z = 1. A level left
    // out of the product would show up as a zero in its own axis.
    EXPECT_EQ(D3DXVECTOR3(grandchild.GetPosition()[0], grandchild.GetPosition()[1],
                          grandchild.GetPosition()[2]),
              D3DXVECTOR3(1.0f, 5.0f, 1.0f));

    child.SetStatic(true);
    grandchild.SetStatic(true);
    // The parent jumps from x = 1 to x = 100, yet the walk leaves both static objects at x = 1.
    parent.SetLocalPosition(100.0f, 0.0f, 0.0f);
    root.UpdateHierarchy();
    EXPECT_EQ(child.GetPosition()[0], 1.0f);
    EXPECT_EQ(grandchild.GetPosition()[0], 1.0f);

    child.MakeDynamic();  // the whole subtree
    EXPECT_FALSE(grandchild.IsStatic());
    root.UpdateHierarchy();
    EXPECT_EQ(grandchild.GetPosition()[0], 100.0f);

    child.SetStatic(true);
    // Setting the local matrix clears the static flag by itself, without MakeDynamic. The next
    // walk then moves y from 5 to 7, as the parent adds nothing on that axis.
    child.SetLocalMatrix(Translated(0.0f, 7.0f, 0.0f));
    EXPECT_FALSE(child.IsStatic());
    root.UpdateHierarchy();
    EXPECT_EQ(child.GetPosition()[1], 7.0f);
}

// Test double that counts its calls and remembers the last object it was applied to. It can also
// queue another modifier from inside Apply, which is the case where a list could change while it
// is being run through.
class CCountingModifier : public ObjectModifier {
public:
    // Without addPendingTo the modifier only counts. With it, Pending must be set before the first
    // walk, or Apply would queue a null pointer.
    CCountingModifier(std::string type, Object* addPendingTo = nullptr)
        : m_Type(std::move(type)), m_pAddPendingTo(addPendingTo)
    {
    }
    void Apply(Object* object) override
    {
        ++Calls;
        if (m_pAddPendingTo) {
            m_pAddPendingTo->AddPendingModifier(Pending);
            // Cleared after the first use, so later walks do not queue the same modifier again.
            m_pAddPendingTo = nullptr;
        }
        Seen = object;
    }
    // FindModifier is tested against this string, so several instances may share one type name.
    std::string GetTypeName() override { return m_Type; }

    int Calls = 0;
    Object* Seen = nullptr;
    ObjectModifier* Pending = nullptr;

private:
    std::string m_Type;
    Object* m_pAddPendingTo;
};

TEST_F(ObjectTest, PendingModifiersJoinOnTheNextWalkAndTheSwitchStopsBoth)
{
    Object object("object");
    CCountingModifier late("Late");
    CCountingModifier first("Noise", &object);
    first.Pending = &late;
    object.AddModifier(&first);

    object.UpdateHierarchy();  // adds `late` to the pending list while it runs
    EXPECT_EQ(first.Calls, 1);
    EXPECT_EQ(first.Seen, &object);
    // `late` was queued during this walk and is not applied in it. It has already left the pending
    // list when the walk returns, which is why the count below is 2; its first call comes with the
    // second walk.
    EXPECT_EQ(late.Calls, 0);
    EXPECT_EQ(object.GetModifierCount(), 2);
    object.UpdateHierarchy();
    EXPECT_EQ(late.Calls, 1);

    CCountingModifier parked("Parked");
    object.AddPendingModifier(&parked);
    // The switch is global rather than per object; the fixture's TearDown turns it on again for
    // the next test.
    SetModifiersEnabled(false);
    object.UpdateHierarchy();
    // Still 2, one call from each of the first two walks. The disabled walk also leaves `parked`
    // waiting, and the modifier count does not include pending ones.
    EXPECT_EQ(first.Calls, 2);
    EXPECT_EQ(object.GetModifierCount(), 2);
    SetModifiersEnabled(true);
    object.UpdateHierarchy();
    // The third call comes only now, and `parked` joins in the same walk: it was held back while
    // the switch was off, not lost.
    EXPECT_EQ(first.Calls, 3);
    EXPECT_EQ(object.GetModifierCount(), 3);

    object.RemoveModifier(&late);
    EXPECT_EQ(object.GetModifierCount(), 2);
}

// The index counts only modifiers of the requested type, from zero and in the order they were
// added. "Noise" 1 is therefore the third modifier on the list, and an index past the last match
// gives null.
TEST_F(ObjectTest, FindModifierAnswersTheNthMatch)
{
    Object object("object");
    CCountingModifier noise0("Noise"), skin("Skin"), noise1("Noise");
    for (ObjectModifier* modifier :
         {static_cast<ObjectModifier*>(&noise0), static_cast<ObjectModifier*>(&skin),
          static_cast<ObjectModifier*>(&noise1)})
        object.AddModifier(modifier);
    EXPECT_EQ(object.FindModifier("Noise", 0), &noise0);
    EXPECT_EQ(object.FindModifier("Noise", 1), &noise1);
    EXPECT_EQ(object.FindModifier("Noise", 2), nullptr);
    EXPECT_EQ(object.FindModifier("Skin", 0), &skin);
    EXPECT_EQ(object.FindModifier("Bones", 0), nullptr);
}

// The clone takes the source's parent and shares its keys, but gets neither its children nor its
// modifiers. MakeKeysUnique then cuts the sharing, which later additions to the source make
// visible.
TEST_F(ObjectTest, ClonesShareKeysUntilMadeUniqueAndAParentlessSourceIsRefused)
{
    Object root("root");
    Object source(PackObject("Sleigh", {0, 40, 80}, 80));
    Object child("runner");
    CCountingModifier modifier("Noise");
    root.AddChild(&source);
    source.AddChild(&child);
    source.AddModifier(&modifier);

    // The caller owns the clone, while the parent's list holds only a plain pointer to it.
    std::unique_ptr<Object> clone = Object::ObjectFromCopy(source, "Sleigh2");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetName(), "Sleigh2");
    EXPECT_EQ(clone->GetParent(), &root);
    EXPECT_EQ(root.GetChildren(), (std::vector<Object*>{&source, clone.get()}));
    EXPECT_TRUE(clone->GetChildren().empty());
    EXPECT_FALSE(clone->HasChildren());
    EXPECT_EQ(clone->GetModifierCount(), 0);
    EXPECT_EQ(source.GetChildren(), (std::vector<Object*>{&child}));

    // The source goes from three keys to four and the clone sees the fourth as well. Times go in
    // as milliseconds and come out as seconds, so 120 reads back as 0.12.
    source.AddKeyFrame(120, Translated(99.0f, 0, 0));
    EXPECT_EQ(clone->GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(clone->GetKeyTimes().back(), 0.12f);
    clone->MakeKeysUnique();
    // After the split only the source grows: five keys there, still four in the clone.
    source.AddKeyFrame(160, Translated(99.0f, 0, 0));
    EXPECT_EQ(clone->GetKeyCount(), 4);
    EXPECT_EQ(source.GetKeyCount(), 5);

    const CLogMark mark;
    // The root has no parent for a clone to join, so the result is null with one log line.
    EXPECT_EQ(Object::ObjectFromCopy(root, "root2"), nullptr);
    EXPECT_EQ(mark.Lines(), 1u);
}

// Checks two different orders over the same tree: the visitor and the collector go level by level,
// while the printout goes down each branch before the next one.
TEST_F(ObjectTest, ForEachDescendantAndCollectObjectTreeVisitChildrenBeforeGrandchildren)
{
    Object root("root"), a("a"), b("b"), a1("a1"), b1("b1");
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    b.AddChild(&b1);
    std::string order;
    // The starting object itself is not visited; CollectObjectTree below does include it, hence 5
    // objects against 4 names here.
    root.ForEachDescendant([&](Object* object) { order += object->GetName() + " "; });
    EXPECT_EQ(order, "a b a1 b1 ");

    std::vector<Object*> objects;
    EXPECT_EQ(CollectObjectTree(&root, objects), 5u);
    std::vector<std::string> names;
    for (Object* object : objects)
        names.push_back(object->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "a", "b", "a1", "b1"}));

    const CLogMark mark;
    root.PrintHierarchy("");
    // Without each line's time stamp.
    EXPECT_EQ(std::regex_replace(mark.Text(), std::regex("[0-9:]+ - "), ""),
              "root\n\ta\n\t\ta1\n\tb\n\t\tb1\n");
}

TEST(SceneMathsTest, FastSqrtFollowsTheSquareRootAndDecomposeSplitsAMatrix)
{
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    for (float x : {1.0f, 2.0f, 3.0f, 0.25f, 0.5f, 10.0f, 12345.678f, 1e-6f, 3e20f}) {
        SCOPED_TRACE(x);
        // The tolerance is relative, as the inputs span 1e-6 to 3e20: for 1e-6 it allows 1e-7
        // around 0.001.
        EXPECT_NEAR(FastSqrt(x), std::sqrt(x), std::sqrt(x) * 1e-4f);
    }
    Object object("o");
    object.SetLocalPosition(3.0f, 4.0f, 0.0f);
    EXPECT_NEAR(object.GetLocalDistanceTo(D3DXVECTOR3(0, 0, 0)), 5.0f, 1e-3f);

    D3DXMATRIX scale, rotation, translation;
    D3DXMatrixScaling(&scale, 2.0f, 3.0f, 4.0f);
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, 0.2f, 0.1f);
    D3DXMatrixTranslation(&translation, 5.0f, 6.0f, 7.0f);
    // Multiplying by the scale on the right stretches the columns of the rotation to lengths 2, 3
    // and 4. With scale * rotation the rows would have those lengths instead, and a split by
    // column lengths would not give back 2, 3, 4.
    const D3DXMATRIX m = rotation * scale * translation;  // the columns carry the scale
    D3DXMATRIX t, s, r;
    DecomposeMatrix(m, &t, &s, &r);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(t.m[i][j], translation.m[i][j], 1e-5f);
            // The expected diagonal is 2, 3, 4 and then 1 in the corner, with zeros elsewhere.
            EXPECT_NEAR(s.m[i][j], (i == j ? (i < 3 ? 2.0f + static_cast<float>(i) : 1.0f) : 0.0f),
                        1e-5f);
        }
    // R × S rebuilds the upper 3×3: the columns were divided by their lengths.
    const D3DXMATRIX rebuilt = r * s;
    // Only the 3×3 part is compared, because r * s lacks the translation 5, 6, 7 in the fourth row
    // of m.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(rebuilt.m[i][j], m.m[i][j], 1e-5f);

    const D3DXMATRIX half = LerpMatrix(IdentityMatrix(), Translated(10.0f, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(half._41, 5.0f);
    EXPECT_FLOAT_EQ(half._11, 1.0f);
}

// Yaw is measured in the xy plane from +x towards +y, and pitch is negative for directions above
// that plane, so straight up gives -π/2.
TEST(SceneMathsTest, DirectionToYawPitchGivesThePolarAngleAndTheNegatedElevation)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    struct Case {
        D3DXVECTOR3 Direction;
        float Yaw;
        float Pitch;
    };
    // The expected yaws run from -π/2 up past π, rather than from -π to π. For (-1, -1, 0) the
    // slope gives π/4, and π is added for the negative x, making 1.25π; atan2 would answer -0.75π.
    for (const Case& c : {Case{{0, 0, 1}, 0.0f, -kPi / 2}, Case{{-1, 0, 0}, kPi, 0.0f},
                          Case{{0, -1, 0}, -kPi / 2, 0.0f}, Case{{1, 0, 0}, 0.0f, 0.0f},
                          Case{{0, 1, 0}, kPi / 2, 0.0f}, Case{{-1, -1, 0}, 1.25f * kPi, 0.0f}}) {
        SCOPED_TRACE(testing::Message()
                     << c.Direction.x << "," << c.Direction.y << "," << c.Direction.z);
        // No case expects -9, so an output that is never written fails the comparison.
        float yaw = -9.0f, pitch = -9.0f;
        D3DXVECTOR3 direction;
        // (-1, -1, 0) has length √2, so the table entries are brought to unit length before the
        // call.
        D3DXVec3Normalize(&direction, &c.Direction);
        DirectionToYawPitch(direction, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.Yaw, 1e-5f);
        EXPECT_NEAR(pitch, c.Pitch, 1e-5f);
    }
    float yaw = 7.0f;
    DirectionToYawPitch(D3DXVECTOR3(0, 1, 0), &yaw, nullptr);  // outputs are optional
    EXPECT_NEAR(yaw, kPi / 2, 1e-6f);
}

}  // namespace
