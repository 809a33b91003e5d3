#include "TuningTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct RecordingHandler : TuningControl::CChangeHandler {
    void OnTuningChanged(const std::string& key, const float& value) override
    {
        calls->push_back("object " + key + " " + std::to_string(static_cast<int>(value)));
    }
    std::vector<std::string>* calls;
};

std::vector<std::string> LeafPaths(TuningControl& tuning)
{
    tuning.GetRoot().SetExpanded(true);
    tuning.ExpandAll(true);
    std::vector<std::string> paths;
    for (int row = 0; row < tuning.GetRoot().GetRowCount(); ++row) {
        auto r = tuning.GetRoot().GetRow(row, "");
        if (r.node != nullptr && r.node->IsLeaf()) {
            paths.push_back(r.path);
        }
    }
    return paths;
}

TEST(TuningAccess, MissingKeysAreCreatedOnceWithTheirDefault)
{
    TuningControl tuning;
    EXPECT_FALSE(tuning.HasLeaf("A.B"));
    float* first = tuning.GetValuePtr("A.B", 5.0f);
    EXPECT_EQ(*first, 5.0f);
    EXPECT_TRUE(tuning.HasLeaf("A.B"));
    EXPECT_EQ(tuning.GetValuePtr("A.B", 7.0f), first);
    EXPECT_EQ(*first, 5.0f);
    EXPECT_FALSE(tuning.IsModified());  // a default is not an edit

    // Value pointers stay put however much the tree grows around them.
    for (int i = 0; i < 200; ++i) {
        tuning.GetValuePtrNoDefault("A.K" + std::to_string(i));
        tuning.GetValuePtrNoDefault("Z" + std::to_string(i) + ".K");
    }
    EXPECT_EQ(tuning.GetValuePtrNoDefault("A.B"), first);
    *first = 9.0f;
    EXPECT_EQ(tuning.GetValue("A.B", 0.0f)->GetValue(), 9.0f);

    // Empty segments are names too.
    tuning.GetValuePtrNoDefault("Odd..Key.");
    EXPECT_TRUE(tuning.HasLeaf("Odd..Key."));
    EXPECT_FALSE(tuning.HasLeaf("Odd.Key"));
}

TEST(TuningAccess, ReadingAFileKeyMarksItUsed)
{
    TuningControl tuning;
    ASSERT_TRUE(LoadText(tuning, "#Fog.Density 0.25\nFog.Mode 2\n"));
    EXPECT_TRUE(Leaf(tuning, "Fog.Density")->IsDisabled());
    EXPECT_EQ(*tuning.GetValuePtr("Fog.Density", 1.0f), 0.25f);
    EXPECT_FALSE(Leaf(tuning, "Fog.Density")->IsDisabled());
    std::string written;
    tuning.GetRoot().WriteValues(written, "");
    EXPECT_EQ(written, "Fog.Density 0.2500000000\n#Fog.Mode 2.0000000000\n");

    EXPECT_EQ(tuning.GetValues("Fog.List"), std::vector<float>{0.0f});
    EXPECT_TRUE(Leaf(tuning, "Fog.List")->IsArray());
}

TEST(TuningHandlers, MultiKeyRegistrationCreatesKeysLastFirstAndCallsOnce)
{
    TuningControl tuning;
    std::vector<std::array<float, 3>> calls;
    tuning.AddChangeHandler3("P.X", "P.Y", "P.Z", [&](float x, float y, float z) {
        calls.push_back({x, y, z});
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(LeafPaths(tuning), (std::vector<std::string>{"P.Z", "P.Y", "P.X"}));

    tuning.InvokeAllChangeHandlers();
    EXPECT_EQ(calls.size(), 4u);  // once for each of its three keys
}

TEST(TuningHandlers, NotifyCallsObjectThenOneKeyThenMultiKeyHandlers)
{
    TuningControl tuning;
    std::vector<std::string> calls;
    RecordingHandler object;
    object.calls = &calls;

    *tuning.GetValuePtr("C.R", 0.0f) = 3.0f;
    tuning.AddChangeHandler2("C.R", "C.G", [&](float r, float g) {
        calls.push_back("two " + std::to_string(int(r)) + " " + std::to_string(int(g)));
    });
    tuning.AddChangeHandler("C.R",
                            [&](float v) { calls.push_back("one " + std::to_string(int(v))); });
    tuning.AddChangeHandler("C.R",
                            [&](float v) { calls.push_back("one' " + std::to_string(int(v))); });
    calls.clear();

    tuning.NotifyValueChanged("C.R", 8.0f);  // no object yet: the handlers still run
    EXPECT_EQ(calls, (std::vector<std::string>{"one 8", "one' 8", "two 3 0"}));
    calls.clear();

    tuning.SetChangeHandler(&object);
    tuning.NotifyValueChanged("C.R", 8.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"object C.R 8", "one 8", "one' 8", "two 3 0"}));
    calls.clear();

    tuning.InvokeChangeHandlers("C.R");  // current values, and the object is not told
    EXPECT_EQ(calls, (std::vector<std::string>{"one 3", "one' 3", "two 3 0"}));
    calls.clear();

    *tuning.GetValuePtrNoDefault("C.R") = 4.0f;  // writing through the pointer tells nobody
    EXPECT_TRUE(calls.empty());

    tuning.RemoveChangeHandlers("C\\..*");
    tuning.InvokeAllChangeHandlers();
    EXPECT_TRUE(calls.empty());
}

TEST(TuningHandlers, EmptyFunctionsAreRefused)
{
    TuningControl tuning;
    CLogMark log;
    tuning.AddChangeHandler("K", std::function<void(float)>());
    tuning.AddChangeHandler2("K", "L", std::function<void(float, float)>());
    EXPECT_EQ(log.Count("empty change handler for 'K' ignored"), 2);
    EXPECT_NO_THROW(tuning.NotifyValueChanged("K", 1.0f));
    EXPECT_NO_THROW(tuning.InvokeAllChangeHandlers());
}

TEST(TuningHandlers, RewriteRulesMoveHandlersToTheNewKey)
{
    TuningControl tuning;
    std::vector<std::string> calls;
    *tuning.GetValuePtr("BumpMaterials.Deer.Shine", 0.0f) = 6.0f;
    for (const char* key :
         {"Land.Materials.Bump_Deer_01.Shine", "Sky.Materials.bump_Deer_2x.Shine"}) {
        tuning.AddChangeHandler(key, [&calls, key](float v) {
            calls.push_back(std::string(key) + " " + std::to_string(int(v)));
        });
    }
    tuning.AddChangeHandler("Other.Key", [&](float) { calls.push_back("other"); });
    calls.clear();

    tuning.AddKeyRewriteRule(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
    EXPECT_EQ(calls, (std::vector<std::string>{"Land.Materials.Bump_Deer_01.Shine 6",
                                               "Sky.Materials.bump_Deer_2x.Shine 6"}));
    EXPECT_TRUE(Leaf(tuning, "Land.Materials.Bump_Deer_01.Shine")->IsDisabled());
    EXPECT_TRUE(Leaf(tuning, "Sky.Materials.bump_Deer_2x.Shine")->IsDisabled());
    calls.clear();
    tuning.NotifyValueChanged("BumpMaterials.Deer.Shine", 1.0f);
    EXPECT_EQ(calls.size(), 2u);
    calls.clear();
    tuning.NotifyValueChanged("Land.Materials.Bump_Deer_01.Shine", 1.0f);
    EXPECT_TRUE(calls.empty());
}

TEST(TuningHandlers, RewriteKeyFormats)
{
    TuningControl tuning;
    EXPECT_EQ(tuning.RewriteKey("A.B"), "");
    tuning.AddKeyRewriteRule("(A)\\.(B)", "&-\\2\\1\\9\\&\\x");
    EXPECT_EQ(tuning.RewriteKey("A.B"), "A.B-BA&x");
    EXPECT_EQ(tuning.RewriteKey("A.BC"), "");  // the whole key must match
}

// Handlers of one to five keys registered for an owner go with it, and only with it.
TEST(TuningHandlers, AnOwnersHandlersOfAnyNumberOfKeysGoWithIt)
{
    TuningControl tuning;
    int owner = 0;
    int other = 0;
    int calls = 0;
    for (const void* key : {static_cast<const void*>(&owner), static_cast<const void*>(&other)}) {
        tuning.AddChangeHandler(
            "K1", [&calls](float) { ++calls; }, key);
        tuning.AddChangeHandler2(
            "K1", "K2", [&calls](float, float) { ++calls; }, key);
        tuning.AddChangeHandler3(
            "K1", "K2", "K3", [&calls](float, float, float) { ++calls; }, key);
        tuning.AddChangeHandler4(
            "K1", "K2", "K3", "K4", [&calls](float, float, float, float) { ++calls; }, key);
        tuning.AddChangeHandler5(
            "K1", "K2", "K3", "K4", "K5", [&calls](float, float, float, float, float) { ++calls; },
            key);
    }
    EXPECT_EQ(tuning.GetChangeHandlerCount(), 10u);
    tuning.RemoveChangeHandlersOf(&owner);
    EXPECT_EQ(tuning.GetChangeHandlerCount(), 5u);
    calls = 0;
    tuning.NotifyValueChanged("K1", 1.0f);
    EXPECT_EQ(calls, 5) << "the other owner's handlers stay";
    tuning.RemoveChangeHandlersOf(nullptr);
    EXPECT_EQ(tuning.GetChangeHandlerCount(), 5u) << "null names no owner";
}

// A handler may end the life of another handler's owner: the removed one is not called.
TEST(TuningHandlers, AHandlerRemovedByAnEarlierOneIsNotCalled)
{
    TuningControl tuning;
    const int victim = 0;
    bool removed = false;
    bool calledAfterRemoval = false;
    tuning.AddChangeHandler("K", [&](float) {
        tuning.RemoveChangeHandlersOf(&victim);
        removed = true;
    });
    const std::function<void()> addVictims[] = {
        [&] {
            tuning.AddChangeHandler(
                "K", [&](float) { calledAfterRemoval |= removed; }, &victim);
        },
        [&] {
            tuning.AddChangeHandler3(
                "K", "L", "M", [&](float, float, float) { calledAfterRemoval |= removed; },
                &victim);
        },
    };
    const std::function<void()> edits[] = {
        [&] { tuning.NotifyValueChanged("K", 2.0f); },
        [&] { tuning.InvokeChangeHandlers("K"); },
        [&] { tuning.InvokeAllChangeHandlers(); },
    };
    for (size_t v = 0; v < std::size(addVictims); ++v)
        for (size_t e = 0; e < std::size(edits); ++e) {
            SCOPED_TRACE(::testing::Message() << "victim " << v << ", edit " << e);
            removed = false;
            addVictims[v]();
            removed = false;
            calledAfterRemoval = false;
            edits[e]();
            EXPECT_TRUE(removed);
            EXPECT_FALSE(calledAfterRemoval);
        }
}

}  // namespace
