// Effect variables (type rule, array clamps, copies, dump), techniques (variable map, deep
// copies, declared use, apply callback) and effects (naming, conditions, the device check).
#include "EffectsTestSupport.h"

#include <functional>

namespace {

// Checks effect data from the bottom up: single variables, then techniques that keep variables in
// a name map beside passes pointing at them, then effects that pick a technique the device
// accepts. The plain tests work on objects built in place, while the fixture tests apply passes
// and read the outcome from the render state manager and the recorded device calls. Log output is
// read through a mark made just before the call under test, so moving a mark changes what is
// counted. The constants here are shared sample values.
const D3DXVECTOR4 kVector(1.0f, 2.0f, 3.0f, 4.0f);
const D3DXMATRIX kMatrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
// The address is made up and is only stored and compared. This works only as long as
// EffectVariable keeps the pointer without calling through it.
IDirect3DBaseTexture9* const kTexture = reinterpret_cast<IDirect3DBaseTexture9*>(0x1000);

// Pairs a write with a check that the written value can be read back. The value must differ from
// what an untouched variable returns, or a dropped write would look like a stored one.
struct TypedWrite {
    const char* name;
    EffectVariableType type;
    std::function<void(EffectVariable&)> write;
    std::function<bool(const EffectVariable&)> stored;
};

// Each entry is combined with each other one and with itself, so four entries give 16 ordered
// pairs, and a new entry extends the test by itself.
std::vector<TypedWrite> TypedWrites()
{
    return {
        {"dword", TVDWORD, [](EffectVariable& v) { v.SetDWORD(7); },
         [](const EffectVariable& v) { return v.GetDWORD() == 7; }},
        {"vector", TVVector, [](EffectVariable& v) { v.SetVector(kVector); },
         [](const EffectVariable& v) { return v.GetVector() == kVector; }},
        {"matrix", TVMatrix, [](EffectVariable& v) { v.SetMatrix(kMatrix); },
         [](const EffectVariable& v) { return v.GetMatrix() == kMatrix; }},
        {"texture", TVTexture, [](EffectVariable& v) { v.SetTexture(kTexture); },
         [](const EffectVariable& v) { return v.GetTexture() == kTexture; }},
    };
}

// Runs each ordered pair on a fresh variable. For dword then vector, the type stays TVDWORD, 7 is
// still readable, and GetVector must not return kVector.
TEST(EffectVariableTest, FirstTypedWriteFixesTheTypeAndOtherKindsAreDropped)
{
    for (const TypedWrite& first : TypedWrites()) {
        for (const TypedWrite& second : TypedWrites()) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            EffectVariable variable("V", "E");
            ASSERT_EQ(variable.GetType(), TVUndefined);
            first.write(variable);
            second.write(variable);
            EXPECT_EQ(variable.GetType(), first.type);
            EXPECT_TRUE(first.stored(variable));
            // True only when both kinds are equal: a second write of the same kind is accepted,
            // any other leaves its own value unset.
            EXPECT_EQ(second.stored(variable), first.type == second.type);
        }
    }
    // An untouched variable reads as the identity matrix, which is why kMatrix is scaled and
    // translated.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(EffectVariable("V", "E").GetMatrix(), identity);
}

TEST(EffectVariableTest, ArraysAreCutToTheCapacityWithOneLine)
{
    // Five elements cover the largest count in the rows, so no row claims more than the memory
    // holds.
    const D3DXVECTOR4 vectors[5] = {};
    const D3DXMATRIX matrices[5] = {};
    struct Row {
        unsigned capacity;
        unsigned count;
        unsigned stored;
        bool logs;
    };
    // The rows are an exact fit, one too many, no capacity at all, and an empty array. Only a
    // count above the capacity is cut and logged: 5 into 4 stores 4, and 3 into 0 stores 0.
    for (const Row& row :
         {Row{4, 4, 4, false}, Row{4, 5, 4, true}, Row{0, 3, 0, true}, Row{4, 0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << row.capacity << " " << row.count);
        EffectVariable vector("Vs", "E");
        vector.SetArrayCapacity(row.capacity);
        CLogMark mark;
        vector.SetVectorArray(vectors, row.count);
        EXPECT_EQ(vector.GetType(), TVVectorArray);
        // The caller's pointer is kept even when the count is cut to 0, so readers must go by the
        // count and not by the pointer.
        EXPECT_EQ(vector.GetVectorArray(), vectors);
        EXPECT_EQ(vector.GetVectorArrayCount(), row.stored);
        const std::string expected = row.logs ? "Error: constant float4 vector array too big (" +
                                                    std::to_string(row.count) + " > " +
                                                    std::to_string(row.capacity) + ") [E: Vs]\n"
                                              : "";
        EXPECT_NE(mark.Text().find(expected), std::string::npos) << mark.Text();
        // Counting lines catches both a repeated message and an unexpected one in the rows that
        // should stay quiet.
        EXPECT_EQ(mark.Lines(), row.logs ? 1u : 0u);

        EffectVariable matrix("Ms", "E");
        matrix.SetArrayCapacity(row.capacity);
        CLogMark matrixMark;
        matrix.SetMatrixArray(matrices, row.count);
        EXPECT_EQ(matrix.GetType(), TVMatrixArray);
        EXPECT_EQ(matrix.GetMatrixArrayCount(), row.stored);
        EXPECT_EQ(matrixMark.Text().find("float4x4 matrix array too big") != std::string::npos,
                  row.logs);
    }
}

// Unlike the typed setters, an array setter replaces a type that is already fixed. The earlier
// vector value survives beside the array, and a copy carries both.
TEST(EffectVariableTest, ArraySetterRetypesAndCopiesBorrowTheSameMemory)
{
    EffectVariable variable("Lights", "Water");
    variable.SetVector(kVector);
    const D3DXVECTOR4 rows[2] = {};
    variable.SetArrayCapacity(2);
    variable.SetVectorArray(rows, 2);
    EXPECT_EQ(variable.GetType(), TVVectorArray);
    EXPECT_EQ(variable.GetVector(), kVector);

    EffectVariable copy("Other", "");
    // CopyValue also overwrites the names, so "Other" becomes "Lights" in effect "Water".
    copy.CopyValue(variable);
    EXPECT_EQ(copy.GetName(), "Lights");
    EXPECT_EQ(copy.GetEffectName(), "Water");
    // Only the pointer is copied, so rows must outlive both variables.
    EXPECT_EQ(copy.GetVectorArray(), rows);
    EXPECT_EQ(copy.GetVectorArrayCount(), 2u);
    EXPECT_EQ(copy.GetArrayCapacity(), 2u);
    EXPECT_EQ(copy.GetVector(), kVector);
}

TEST(EffectVariableTest, DumpWritesEachTypeWithoutAFinalLineBreak)
{
    // Each dump uses a fresh variable, because the first write fixes the type. The mark is made
    // after the write, so the text holds only what Dump logs.
    const auto dump = [](const std::function<void(EffectVariable&)>& write) {
        EffectVariable variable("V", "E");
        write(variable);
        CLogMark mark;
        variable.Dump();
        return mark.Text();
    };
    EXPECT_NE(dump([](EffectVariable&) {}).find("TVUndefined:?;"), std::string::npos);
    // The number is printed as signed, so -3 does not turn into a large positive value.
    EXPECT_NE(dump([](EffectVariable& v) { v.SetDWORD(-3); }).find("TVDWORD:-3"),
              std::string::npos);
    EXPECT_NE(dump([](EffectVariable& v) { v.SetTexture(nullptr); }).find("TVTexture:(-----)"),
              std::string::npos);
    const std::string vector = dump([](EffectVariable& v) { v.SetVector(kVector); });
    EXPECT_NE(vector.find("TVVector:(1.000000, 2.000000, 3.000000, 4.000000)"), std::string::npos);
    EXPECT_NE(vector.back(), '\n');
    const std::string matrix = dump([](EffectVariable& v) { v.SetMatrix(kMatrix); });
    EXPECT_NE(matrix.find("TVMatrix:(2.000000, 0.000000, 0.000000, 0.000000\n"), std::string::npos);
    EXPECT_NE(matrix.find("          1.000000, 2.000000, 3.000000, 1.000000)"), std::string::npos);
    // Four matrix rows have three breaks between them and none after the last. The later rows are
    // indented by ten spaces, the width of "TVMatrix:(".
    EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\n'), 3);
}

// GetVariable adds an entry when the name is new, while the setters only look names up and log an
// error when they find nothing.
TEST(TechniqueTest, GetVariableCreatesOnceAndSettersNeverCreate)
{
    Technique technique;
    technique.SetEffectName("Water");
    EffectVariablePtr first = technique.GetVariable("Fresh");
    EXPECT_EQ(technique.GetVariable("Fresh").get(), first.get());
    EXPECT_EQ(first->GetType(), TVUndefined);
    EXPECT_EQ(first->GetName(), "Fresh");
    EXPECT_EQ(first->GetEffectName(), "Water");

    CLogMark mark;
    technique.SetVector("Missing", kVector);
    technique.SetVector("Missing", kVector);
    // Both failed writes log, so a repeated error is not suppressed.
    EXPECT_EQ(mark.Lines(), 2u);
    EXPECT_NE(mark.Text().find("Error: Can't find variable \"Missing\" in effect \"Water\"\n"),
              std::string::npos);
    EXPECT_EQ(technique.GetVariables().size(), 1u);
    technique.SetDWORD("Fresh", 5);
    // The pointer taken earlier sees a write made by name, because the map and the caller share
    // one variable.
    EXPECT_EQ(first->GetDWORD(), 5);
}

// Declaring a name again adds its pass but leaves the parameter names alone: passes 0 and 2 are
// recorded, pass 1 is not, and "r", "g", "b", "a" stay.
TEST(TechniqueTest, DeclareVariableKeepsFirstNamesAndRecordsEveryPass)
{
    Technique technique;
    technique.DeclareVariable("Color", 0, "r", "g", "b", "a");
    technique.DeclareVariable("Color", 2, "x", "y", "z", "w");
    const TechniqueVariable& entry = technique.GetVariables().at("Color");
    EXPECT_EQ(entry.paramNames, (std::array<std::string, 4>{"r", "g", "b", "a"}));
    EXPECT_TRUE(technique.IsVariableDeclared("Color"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Color"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Color"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Color"));
    // Taken but not declared: known to the map, not to the declared use.
    technique.GetVariable("Fed");
    EXPECT_FALSE(technique.IsVariableDeclared("Fed"));
}

using TechniqueDeviceTest = CEffectsTest;

// A copied technique needs its own variables, and its passes must point at those and not at the
// source's. Otherwise setting a value on one would change what the other applies.
TEST_F(TechniqueDeviceTest, CopiesAreDeepAndRebindTheirPasses)
{
    Technique source;
    source.SetEffectName("Water");
    Pass pass;
    // The pass holds a pointer to the variable, so the 10 written after AddPass is still what gets
    // applied. The next state has no variable and applies its own 0x123.
    pass.AddRenderState(D3DRS_ALPHAREF, 0, source.GetVariable("Ref"));
    pass.AddRenderState(D3DRS_FOGCOLOR, 0x123, nullptr);
    pass.AddVertexShader(VertexShader().Get(), Declaration().Get(), 0, nullptr);
    pass.AddVertexShaderConstant(0, Float4Array, 2, source.GetVariable("Rows"));
    source.AddPass(pass);
    source.GetVariable("Ref")->SetDWORD(10);
    const D3DXVECTOR4 rows[2] = {kVector, kVector};
    source.GetVariable("Rows")->SetArrayCapacity(2);
    source.SetVectorArray("Rows", rows, 2);

    Technique copy = source;
    EXPECT_NE(copy.GetId(), source.GetId());
    EXPECT_NE(copy.GetVariable("Ref").get(), source.GetVariable("Ref").get());
    // The depth ends at the variables: array memory is still borrowed from the caller and shared
    // by both techniques.
    EXPECT_EQ(copy.GetVariable("Rows")->GetVectorArray(), rows);
    copy.SetDWORD("Ref", 20);
    EXPECT_EQ(source.GetVariable("Ref")->GetDWORD(), 10);

    // The copy applies its 20 and then the source its 10, which shows that each pass reads from
    // its own technique.
    copy.ApplyPass(0);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ALPHAREF), 20u);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_FOGCOLOR), 0x123u);
    source.ApplyPass(0);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ALPHAREF), 10u);

    Technique assigned;
    // Assignment is checked apart from copy construction. The variable inside the pass must be the
    // very object in the new technique's map, not just an equal one.
    assigned = copy;
    EXPECT_EQ(assigned.GetPass(0).GetRenderStates()[0].variable.get(),
              assigned.GetVariable("Ref").get());
    EXPECT_EQ(assigned.GetVariable("Ref")->GetDWORD(), 20);
}

// With one pass, -1 and 1 lie just outside the valid range. Neither may reach the device, yet the
// callback still runs, so a callback cannot assume that a pass was applied.
TEST_F(TechniqueDeviceTest, ApplyPassOutOfRangeStillCallsTheCallback)
{
    Technique technique;
    technique.AddPass(Pass());
    int calls = 0;
    technique.SetApplyCallback([&calls](Technique*) { ++calls; });
    for (int index : {-1, 1}) {
        Recorder().ClearCalls();
        technique.ApplyPass(index);
        EXPECT_TRUE(Recorder().GetCalls().empty());
    }
    EXPECT_EQ(calls, 2);
    technique.ApplyPass(0);
    EXPECT_EQ(calls, 3);
    // Even an empty pass sets the pixel shader. The calls were last cleared before index 1, which
    // recorded nothing, so this one belongs to pass 0.
    EXPECT_EQ(Recorder().CountCalls("SetPixelShader"), 1u);
}

// The effect stores its own copy and gives its name to that copy and the variables in it, while
// the caller's technique keeps "Other".
TEST(EffectTest, AddTechniqueNamesTheCopyAndConditionsMatchAsASet)
{
    Effect effect;
    effect.SetName("Water");
    Technique technique;
    technique.SetEffectName("Other");
    technique.GetVariable("Depth");
    effect.AddTechnique(technique);
    EXPECT_EQ(effect.GetTechnique(0).GetEffectName(), "Water");
    EXPECT_EQ(effect.GetTechnique(0).GetVariable("Depth")->GetEffectName(), "Water");
    EXPECT_EQ(technique.GetVariable("Depth")->GetEffectName(), "Other");

    effect.AddCondition("Diffuse", nullptr);
    effect.AddCondition("Bump", "Normal");
    EXPECT_EQ(effect.GetConditions()[0].second, "");
    std::vector<std::string> textures;
    effect.GetConditionTextures(textures);
    EXPECT_EQ(textures, (std::vector<std::string>{"Diffuse", "Bump"}));
    // Order does not matter, but the names must agree exactly: a missing name, an extra one, or a
    // replaced one with the same count fails. Only the first string of each condition takes part.
    EXPECT_TRUE(effect.MatchesCondition({"Bump", "Diffuse"}));
    EXPECT_FALSE(effect.MatchesCondition({"Bump"}));
    EXPECT_FALSE(effect.MatchesCondition({"Bump", "Diffuse", "Light"}));
    EXPECT_FALSE(effect.MatchesCondition({"Bump", "Light"}));
}

using FindValidTechniqueTest = CEffectsTest;

// The search has to validate each pass, not just the first, and has to undo the states it applied
// on the way, also after a failure.
TEST_F(FindValidTechniqueTest, AFailureInTheSecondPassMovesOnAndLeavesCachedStates)
{
    Effect effect;
    effect.SetName("Water");
    Technique technique;
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    pass.AddSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    technique.SetName("Demanding");
    technique.AddPass(pass);
    technique.AddPass(pass);
    effect.AddTechnique(technique);
    // The same local technique can be renamed and added again because the effect already holds a
    // copy.
    technique.SetName("Simple");
    effect.AddTechnique(technique);
    // The first technique's second pass fails to validate.
    int applied = 0;
    // The second application arms the failure, so the callback has to run before that pass is
    // validated.
    effect.GetTechnique(0).SetApplyCallback([this, &applied](Technique*) {
        if (++applied == 2)
            Recorder().FailCall("ValidateDevice", D3DERR_UNSUPPORTEDTEXTUREFILTER);
    });
    // These snapshots are compared after the search, which applies passes that set a render state
    // and a sampler state.
    const auto renders = m_pManager->m_RenderStates.m_Values;
    const auto stages = m_pManager->m_TextureStageStates.m_Values;
    const auto samplers = m_pManager->m_SamplerStates.m_Values;

    Technique* pValid = effect.FindValidTechnique();
    EXPECT_EQ(pValid, &effect.GetTechnique(1));
    // Two calls for "Demanding", the second failing, and two for "Simple" make four. The armed
    // failure is used up by one call.
    EXPECT_EQ(Recorder().CountCalls("ValidateDevice"), 4u);
    EXPECT_EQ(m_pManager->m_RenderStates.m_Values, renders);
    EXPECT_EQ(m_pManager->m_TextureStageStates.m_Values, stages);
    EXPECT_EQ(m_pManager->m_SamplerStates.m_Values, samplers);
    // Each saved level must be restored, including the one open when validation failed.
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
}

// When nothing fits, the result is a technique without passes and not null. Different effects get
// the same object, so a change made through the pointer would show in all of them.
TEST_F(FindValidTechniqueTest, NoValidTechniqueGivesTheSharedEmptyOne)
{
    Effect empty;
    empty.SetName("Nothing");
    CLogMark mark;
    Technique* pNone = empty.FindValidTechnique();
    EXPECT_EQ(pNone->GetPassCount(), 0);
    EXPECT_NE(mark.Text().find("Error: Can't find valid technique in effect Nothing\n"),
              std::string::npos);

    Effect failing;
    Technique technique;
    technique.AddPass(Pass());
    failing.AddTechnique(technique);
    Recorder().FailCall("ValidateDevice", E_FAIL);
    EXPECT_EQ(failing.FindValidTechnique(), pNone);
    // A technique without passes is valid as it stands.
    failing.AddTechnique(Technique());
    // The failure has to be armed again, since the previous search used it up. Technique 0 then
    // fails once more and the search moves on to 1.
    Recorder().FailCall("ValidateDevice", E_FAIL);
    EXPECT_EQ(failing.FindValidTechnique(), &failing.GetTechnique(1));
}

}  // namespace
