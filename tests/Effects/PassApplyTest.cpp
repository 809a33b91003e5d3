// Applying a pass on the recording device: stage disabling, shader choice by selector, shader
// constants by type, the required streams, and what the state cache filters.
#include "EffectsTestSupport.h"

namespace {

using PassApplyTest = CEffectsTest;

// Returns copies in the order they were recorded, so the result stays usable after ClearCalls.
std::vector<RecordedCall> CallsOf(const CCallRecorder& recorder, std::string_view method)
{
    std::vector<RecordedCall> calls;
    for (const RecordedCall& call : recorder.GetCalls())
        if (call.Method == method)
            calls.push_back(call);
    return calls;
}

// Each row fills a pass and names the stage that Apply must switch off, which is one above the
// highest stage touched by a texture, a sampler state or a stage state. With state on stage 0 and
// a texture on 1, that is stage 2.
TEST_F(PassApplyTest, TheStageAfterTheHighestUsedIsDisabled)
{
    struct Row {
        const char* name;
        std::function<void(Pass&)> fill;
        int disabledStage;  // -1: none
    };
    // A pass that touches no stage disables stage 0. Stage 7 is the last of the eight, so nothing
    // follows it to disable.
    const Row rows[] = {
        {"no stage command", [](Pass&) {}, 0},
        {"sampler 2 alone",
         [](Pass& pass) { pass.AddSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP); }, 3},
        {"texture 1 after state 0",
         [](Pass& pass) {
             pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             pass.AddTexture(1);
         },
         2},
        {"stage 7", [](Pass& pass) { pass.AddTextureStageState(7, D3DTSS_COLOROP, 4); }, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Paired with PopStates at the end of the loop body, so that the stage states of one row
        // do not carry over into the next.
        m_pManager->PushStates();
        Pass pass;
        row.fill(pass);
        Recorder().ClearCalls();
        pass.Apply();
        bool disabledColor = false;
        bool disabledAlpha = false;
        // The arguments are stage, state and value. Calls with another value, such as the MODULATE
        // on stage 0, are the pass's own commands and are skipped.
        for (const RecordedCall& call : CallsOf(Recorder(), "SetTextureStageState")) {
            if (call.Args[2] != D3DTOP_DISABLE)
                continue;
            EXPECT_EQ(static_cast<int>(call.Args[0]), row.disabledStage);
            disabledColor |= call.Args[1] == D3DTSS_COLOROP;
            disabledAlpha |= call.Args[1] == D3DTSS_ALPHAOP;
        }
        if (row.disabledStage >= 0) {
            // Asks the manager rather than the recorder, since a state that already had this value
            // need not reach the device again. The two flags therefore matter only for the row
            // that disables nothing.
            EXPECT_EQ(m_pManager->GetTextureStageState(row.disabledStage, D3DTSS_COLOROP),
                      DWORD(D3DTOP_DISABLE));
            EXPECT_EQ(m_pManager->GetTextureStageState(row.disabledStage, D3DTSS_ALPHAOP),
                      DWORD(D3DTOP_DISABLE));
            // The unbinding has to be the last SetTexture, after any texture the pass itself sets.
            const RecordedCall* pUnbind = Recorder().FindLastCall("SetTexture");
            ASSERT_NE(pUnbind, nullptr);
            EXPECT_EQ(static_cast<int>(pUnbind->Args[0]), row.disabledStage);
            EXPECT_EQ(pUnbind->Object, nullptr);
        } else {
            EXPECT_FALSE(disabledColor || disabledAlpha);
        }
        m_pManager->PopStates();
    }
}

// Shaders are tried in the order they were added. One with a selector matches when the variable
// equals its number, and one with a null selector matches regardless, so a fallback belongs at the
// end. With the selector at 1 the guarded shader, which wants 2, is passed over.
TEST_F(PassApplyTest, TheFirstMatchingShaderIsChosen)
{
    ComPtr<IDirect3DPixelShader9> pGuarded = PixelShader();
    ComPtr<IDirect3DPixelShader9> pFallback = PixelShader("ps_2_0\nmov oC0, c1\n");
    auto selector = std::make_shared<EffectVariable>("SpecularPow", "E");
    selector->SetDWORD(1);
    Pass pass;
    pass.AddPixelShader(pGuarded.Get(), 2, selector);
    pass.AddPixelShader(pFallback.Get(), 0, nullptr);
    pass.Apply();
    EXPECT_EQ(Recorder().FindLastCall("SetPixelShader")->Object, pFallback.Get());
    // Now both shaders match and the earlier one wins.
    selector->SetDWORD(2);
    pass.Apply();
    EXPECT_EQ(Recorder().FindLastCall("SetPixelShader")->Object, pGuarded.Get());

    // No pixel shader at all: the pass draws without one.
    Pass none;
    // The guarded shader is still bound from the last Apply, so the null shader is a real change
    // and reaches the recorder. The constant is dropped because there is no shader to read it.
    none.AddPixelShaderConstant(0, Float4, 0, selector);
    Recorder().ClearCalls();
    none.Apply();
    EXPECT_EQ(Recorder().FindLastCall("SetPixelShader")->Object, nullptr);
    EXPECT_EQ(Recorder().CountCalls("SetPixelShaderConstantF"), 0u);
}

// The matrix constant is added before any vertex shader and stays unsent; once a shader joins the
// same pass, the next Apply sends it.
TEST_F(PassApplyTest, WithoutAVertexShaderNothingOfTheVertexStageIsSet)
{
    auto matrix = std::make_shared<EffectVariable>("WorldViewProjectionMatrix", "E");
    Pass pass;
    pass.AddVertexShaderConstant(0, Matrix, 1, matrix);
    pass.Apply();
    EXPECT_EQ(Recorder().CountCalls("SetVertexShaderConstantF"), 0u);
    EXPECT_EQ(Recorder().CountCalls("SetVertexShader"), 0u);
    EXPECT_EQ(Recorder().CountCalls("SetVertexDeclaration"), 0u);

    ComPtr<IDirect3DVertexShader9> pShader = VertexShader();
    ComPtr<IDirect3DVertexDeclaration9> pDeclaration = Declaration();
    pass.AddVertexShader(pShader.Get(), pDeclaration.Get(), 0, nullptr);
    // Puts a wrong index on stage 3 so that the reset shows: with a vertex shader, Apply gives the
    // stage its own number as coordinate index and turns texture transforms off.
    m_pManager->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    Recorder().ClearCalls();
    pass.Apply();
    EXPECT_EQ(Recorder().CountCalls("SetVertexShaderConstantF"), 1u);
    EXPECT_EQ(Recorder().FindLastCall("SetVertexShader")->Object, pShader.Get());
    EXPECT_EQ(Recorder().FindLastCall("SetVertexDeclaration")->Object, pDeclaration.Get());
    EXPECT_EQ(m_pManager->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(m_pManager->GetTextureStageState(5, D3DTSS_TEXTURETRANSFORMFLAGS),
              DWORD(D3DTTFF_DISABLE));
}

// Checks start register and register count for each type. The count follows what the variable
// holds, not the 3 declared with the constant.
TEST_F(PassApplyTest, ConstantsSetTheRegistersOfTheirType)
{
    const D3DXMATRIX matrices[3] = {D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                                    D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1),
                                    D3DXMATRIX(3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 7, 8, 9, 1)};
    const D3DXVECTOR4 rows[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    auto bones = std::make_shared<EffectVariable>("Bones", "E");
    bones->SetArrayCapacity(3);
    bones->SetMatrixArray(nullptr, 0);
    // Both array slots hold something: each type must read its own.
    auto vectors = std::make_shared<EffectVariable>("Rows", "E");
    vectors->SetArrayCapacity(3);
    vectors->SetMatrixArray(matrices, 3);
    vectors->SetVectorArray(rows, 2);
    auto vector = std::make_shared<EffectVariable>("Eye", "E");
    vector->SetVector({9, 8, 7, 6});

    Pass pass;
    // A vertex shader is required here, as without one the pass would send none of the constants.
    pass.AddVertexShader(VertexShader().Get(), Declaration().Get(), 0, nullptr);
    pass.AddVertexShaderConstant(10, MatrixArray, 3, bones);
    pass.AddVertexShaderConstant(20, Float4Array, 3, vectors);
    pass.AddVertexShaderConstant(30, MatrixArray4x3, 3, vectors);
    pass.AddVertexShaderConstant(40, Float4, 0, vector);
    pass.Apply();
    // An empty matrix array sets nothing.
    std::vector<RecordedCall> calls = CallsOf(Recorder(), "SetVertexShaderConstantF");
    ASSERT_EQ(calls.size(), 3u);
    // Calls come in the order the constants were added. Float4Array and MatrixArray4x3 both send
    // two registers, matching the two vectors in the variable and not its three matrices.
    EXPECT_EQ(calls[0].Args, (std::vector<DWORD>{20, 2}));
    EXPECT_EQ(calls[1].Args, (std::vector<DWORD>{30, 2}));
    EXPECT_EQ(calls[2].Args, (std::vector<DWORD>{40, 1}));
    // Register 21 holds the second vector, {5, 6, 7, 8}, whose last component is 8.
    EXPECT_EQ(m_pRecording->GetVertexShaderConstantF(21)[3], 8.0f);
    EXPECT_EQ(m_pRecording->GetVertexShaderConstantF(40)[0], 9.0f);

    bones->SetMatrixArray(matrices, 3);
    Recorder().ClearCalls();
    pass.Apply();
    calls = CallsOf(Recorder(), "SetVertexShaderConstantF");
    // The three other constants are sent again although their values did not change.
    ASSERT_EQ(calls.size(), 4u);
    // Three matrices of four registers fill 10 to 21. The Float4Array call then writes 20 and 21
    // again, so the check below reads 18, which only the matrices set.
    EXPECT_EQ(calls[0].Args, (std::vector<DWORD>{10, 12}));
    // The third matrix starts at register 10 + 2 * 4.
    EXPECT_EQ(m_pRecording->GetVertexShaderConstantF(18)[0], 3.0f);
}

// Names are matched with their case: "TexCoord" gives bit 2, but "Texcoord" falls back to bit 0,
// the bit of Position, as does the unlisted "BLENDWEIGHT".
TEST_F(PassApplyTest, SemanticNamesSetStreamBitsExactly)
{
    struct Row {
        const char* name;
        int bit;
    };
    for (const Row& row :
         {Row{"Position", 0}, Row{"Normal", 1}, Row{"TexCoord", 2}, Row{"Texcoord", 0},
          Row{"Tangent", 3}, Row{"Binormal", 4}, Row{"BLENDWEIGHT", 0}}) {
        SCOPED_TRACE(row.name);
        Pass pass;
        pass.SetRequiredStreams({row.name});
        EXPECT_EQ(pass.GetStreamMask(), std::bitset<5>(1u << row.bit));
        EXPECT_EQ(pass.NeedsTangents(), row.bit == 3);
    }
    // A second call adds to the mask instead of replacing it: bit 3 for Tangent and bit 1 for
    // Normal give 0b01010.
    Pass pass;
    pass.SetRequiredStreams({"Tangent"});
    pass.SetRequiredStreams({"Normal"});
    EXPECT_EQ(pass.GetStreamMask(), std::bitset<5>(0b01010));
}

// Apply reads the variable each time, so going from 40 to 50 needs no change to the pass. The
// state manager then holds back whatever equals the value already set, which leaves one call after
// the change and none on the repeat.
TEST_F(PassApplyTest, ChangedVariablesAreSentAndUnchangedOnesCostNothing)
{
    auto reference = std::make_shared<EffectVariable>("AlphaRef", "E");
    reference->SetDWORD(40);
    Pass pass;
    pass.AddRenderState(D3DRS_ALPHAREF, 0, reference);
    pass.AddTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pass.Apply();
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ALPHAREF), 40u);
    reference->SetDWORD(50);
    Recorder().ClearCalls();
    pass.Apply();
    EXPECT_EQ(CallsOf(Recorder(), "SetRenderState").size(), 1u);
    EXPECT_EQ(Recorder().FindLastCall("SetRenderState")->Args,
              (std::vector<DWORD>{D3DRS_ALPHAREF, 50}));
    Recorder().ClearCalls();
    pass.Apply();
    EXPECT_EQ(Recorder().CountCalls("SetRenderState"), 0u);
    EXPECT_EQ(Recorder().CountCalls("SetTextureStageState"), 0u);
}

TEST_F(PassApplyTest, CopiesHoldTheirOwnShaderReferences)
{
    ComPtr<IDirect3DPixelShader9> pShader = PixelShader();
    // Release returns the count that remains, so an AddRef followed by Release reads it without
    // changing it. The checks compare with this starting value because the fixture may hold
    // references of its own.
    pShader->AddRef();
    const ULONG before = pShader->Release();
    {
        Pass pass;
        pass.AddPixelShader(pShader.Get(), 0, nullptr);
        Pass copy = pass;
        pShader->AddRef();
        // One reference for the pass and one for its copy. Clear gives back only the pass's own,
        // and the copy's goes at the end of the block.
        EXPECT_EQ(pShader->Release(), before + 2);
        pass.Clear();
        pShader->AddRef();
        EXPECT_EQ(pShader->Release(), before + 1);
    }
    pShader->AddRef();
    EXPECT_EQ(pShader->Release(), before);
}

}  // namespace
