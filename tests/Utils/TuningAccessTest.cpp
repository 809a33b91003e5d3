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

}  // namespace
