// The render-state manager: filtered setters and save levels, the fresh-device table after a
// reset, device objects across a reset, lights, transforms, names and the self-test.
#include "Graphics/DeviceObject.h"
#include "Graphics/RenderStateNames.h"
#include "GraphicsTestSupport.h"
#include "Platform/System/Random.h"

#include <bit>

namespace {

using RenderStateManagerTest = CRecordingDeviceTest;

// Asks the device itself and not the manager's cache, so a test can tell a cache that has drifted
// from one that is right. The result code is dropped: where the device writes nothing, the answer
// is the 0 set here.
DWORD DeviceRenderState(IDirect3DDevice9* pDevice, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    pDevice->GetRenderState(state, &value);
    return value;
}

TEST_F(RenderStateManagerTest, FilteredSettersSkipCachedValuesAndPopRestoresFirstValue)
{
    // Cached already (the fresh-device table): no call.
    m_pManager->SetRenderState(D3DRS_ZENABLE, 1);
    m_pManager->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_TRUE(Recorder().GetCalls().empty());

    m_pManager->PushStates();
    // The cull mode goes from the default D3DCULL_CCW to NONE and then to CW within one level. The
    // level must keep CCW, the value before the first change; keeping the latest one would bring
    // back NONE at the pop.
    m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_pManager->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_pManager->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Changed, then set back by the caller: its replay at the pop makes no call.
    m_pManager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Two cull-mode sets and two fog sets, each differing from the value before it. The stage and
    // sampler sets are recorded under other method names and do not count here.
    EXPECT_EQ(Recorder().CountCalls("SetRenderState"), 4u);
    Recorder().ClearCalls();

    m_pManager->PopStates();
    const auto& calls = Recorder().GetCalls();
    // Four states were touched but three calls arrive: fog is already FALSE in the cache, so the
    // filter swallows its replay. The checks by index also fix the order of the replay: render
    // state, texture stage, sampler.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Method, "SetRenderState");
    EXPECT_EQ(calls[0].Args, (std::vector<DWORD>{D3DRS_CULLMODE, D3DCULL_CCW}));
    EXPECT_EQ(calls[1].Args, (std::vector<DWORD>{2, D3DTSS_COLOROP, D3DTOP_DISABLE}));
    EXPECT_EQ(calls[2].Args, (std::vector<DWORD>{3, D3DSAMP_MAGFILTER, D3DTEXF_POINT}));
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(DeviceRenderState(m_pDevice.Get(), D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

TEST_F(RenderStateManagerTest, NestedLevelsRestoreInTurn)
{
    m_pManager->PushStates();
    m_pManager->SetRenderState(D3DRS_ALPHAREF, 10);
    m_pManager->PushStates();
    m_pManager->SetRenderState(D3DRS_ALPHAREF, 20);
    m_pManager->PopStates();
    // The inner pop goes back to 10, the value at the inner push, and not to the device's default
    // of 0, which belongs to the outer level.
    EXPECT_EQ(DeviceRenderState(m_pDevice.Get(), D3DRS_ALPHAREF), 10u);
    m_pManager->PopStates();
    EXPECT_EQ(DeviceRenderState(m_pDevice.Get(), D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
}

TEST_F(RenderStateManagerTest, SaveLevelsGuardAgainstOverflowAndUnderflow)
{
    CLogMark mark;
    m_pManager->PopStates();
    EXPECT_NE(mark.Text().find("PopStates without PushStates"), std::string::npos);
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);

    // Twelve nested levels: the two beyond the last share it, and every pop stays balanced.
    for (int i = 0; i < 12; ++i) {
        // The reference value runs from 1 to 12, one higher at each push, so a level that restored
        // the wrong save would leave a value other than 0 at the end.
        m_pManager->PushStates();
        m_pManager->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(i + 1));
    }
    EXPECT_EQ(m_pManager->GetSaveLevel(), kMaxStateSaveLevels);
    EXPECT_NE(mark.Text().find("more than 10 nested PushStates"), std::string::npos);
    // There are as many pops as pushes, not as many as there are levels: callers past the limit
    // still pop once for each push, and the level must end at 0 without their knowing of the
    // overflow.
    for (int i = 0; i < 12; ++i)
        m_pManager->PopStates();
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
    EXPECT_EQ(DeviceRenderState(m_pDevice.Get(), D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ALPHAREF), 0u);
}

// Every cached render and texture-stage state against what the device reports (the device
// interface has no getter of sampler states).
void ExpectCachesMatchDevice(RenderStateManager& manager, IDirect3DDevice9* pDevice)
{
    // Runs over each index of the cache, numbers that name no render state included, so the cache
    // must agree with the device there too. EXPECT lets one run list all the mismatches.
    for (DWORD state = 0; state < kCachedRenderStates; ++state) {
        const auto type = static_cast<D3DRENDERSTATETYPE>(state);
        EXPECT_EQ(manager.GetRenderState(type), DeviceRenderState(pDevice, type))
            << "render state " << state;
    }
    for (DWORD stage = 0; stage < kCachedTextureStages; ++stage)
        for (DWORD type = 1; type < kD3DTextureStageStateCount; ++type) {
            const auto tss = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
            DWORD value = 0;
            pDevice->GetTextureStageState(stage, tss, &value);
            EXPECT_EQ(manager.GetTextureStageState(stage, tss), value)
                << "stage " << stage << " state " << type;
        }
}

TEST_F(RenderStateManagerTest, CachesHoldWhatTheDeviceHoldsAfterSetDeviceAndReset)
{
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_FOGSTART), std::bit_cast<DWORD>(0.0f));
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
    // This default differs by stage: each stage starts with the texture coordinate set of its own
    // number, so one constant for all stages would be wrong.
    EXPECT_EQ(m_pManager->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(m_pManager->GetSamplerState(7, D3DSAMP_MAXANISOTROPY), 1u);
    ExpectCachesMatchDevice(*m_pManager, m_pDevice.Get());

    // A reset puts the device back to its defaults: the caches follow, states outside the
    // name table included.
    m_pManager->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(3.0f));
    m_pManager->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX);
    m_pManager->SetSamplerState(2, D3DSAMP_MAXANISOTROPY, 8);
    // Reset takes its parameters by a pointer it may write through, so it gets a copy and the
    // fixture's own stay as they were.
    D3DPRESENT_PARAMETERS pp = m_Parameters;
    ASSERT_TRUE(m_pManager->ResetDevice(&pp));
    ExpectCachesMatchDevice(*m_pManager, m_pDevice.Get());
}

TEST_F(RenderStateManagerTest, FogStartOfOneReachesTheDevice)
{
    // A fresh device starts fog at 0.0: a set to 1.0 must not be taken for a repeat.
    m_pManager->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(1.0f));
    EXPECT_EQ(Recorder().CountCalls("SetRenderState"), 1u);
    EXPECT_EQ(DeviceRenderState(m_pDevice.Get(), D3DRS_FOGSTART), std::bit_cast<DWORD>(1.0f));
}

// Writes its id into a shared list when told of a device loss, which shows who was told and in
// what order. The test never registers it by hand: constructing the object is enough for the
// manager to reach it, and destroying it ends that.
class CCountingObject : public CDeviceObject {
public:
    explicit CCountingObject(std::vector<int>* pOrder, int id) : m_pOrder(pOrder), m_Id(id) {}
    void OnLostDevice() override { m_pOrder->push_back(m_Id); }

private:
    // Not owned. The list must outlive the objects that point to it, so the test declares it
    // before them.
    std::vector<int>* m_pOrder;
    int m_Id;
};

TEST_F(RenderStateManagerTest, ResetTellsDeviceObjectsThenRestoresTheTable)
{
    std::vector<int> order;
    CCountingObject first(&order, 1);
    auto pGone = std::make_unique<CCountingObject>(&order, 2);
    CCountingObject third(&order, 3);
    // Destroyed between two living neighbours: its id must not turn up in the list, and the order
    // of the other two must hold.
    pGone.reset();

    m_pManager->SetRenderState(D3DRS_ZENABLE, 0);
    m_pManager->SetRenderState(D3DRS_BLENDOPALPHA, 5);  // outside the name table
    m_pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);

    Recorder().FailCall("Reset", D3DERR_DEVICELOST);
    CLogMark mark;
    D3DPRESENT_PARAMETERS pp = m_Parameters;
    EXPECT_FALSE(m_pManager->ResetDevice(&pp));
    EXPECT_NE(mark.Text().find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos);
    // After a failed reset the cache keeps the 0 set above; the defaults come back only once a
    // reset succeeds.
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZENABLE), 0u);

    Recorder().ClearCalls();
    pp = m_Parameters;
    EXPECT_TRUE(m_pManager->ResetDevice(&pp));
    // Told again on the second attempt, in construction order, before the Reset.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 1, 3}));
    // Reset is the only call: the caches are refilled without setting a single state on the
    // device.
    ASSERT_EQ(Recorder().GetCalls().size(), 1u);
    EXPECT_EQ(Recorder().GetCalls()[0].Method, "Reset");
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(m_pManager->GetTextureStageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_BLENDOPALPHA), DWORD(D3DBLENDOP_ADD));
}

TEST_F(RenderStateManagerTest, LightsCountEnabledSlotsOnce)
{
    EXPECT_EQ(m_pManager->LightEnable(3, TRUE), S_OK);
    // The slot is already on, so this succeeds without a device call and without raising the
    // count.
    EXPECT_EQ(m_pManager->LightEnable(3, TRUE), S_OK);
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 1);
    EXPECT_EQ(Recorder().CountCalls("LightEnable"), 1u);

    Recorder().FailCall("LightEnable", D3DERR_INVALIDCALL);
    EXPECT_EQ(m_pManager->LightEnable(4, TRUE), D3DERR_INVALIDCALL);
    // The manager's record follows the device's answer: a refused enable leaves the slot off and
    // the count at 1.
    EXPECT_FALSE(m_pManager->IsLightEnabled(4));
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 1);

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Range = 5.0f;
    ASSERT_EQ(m_pManager->SetLight(3, &light), S_OK);
    D3DLIGHT9 out = {};
    EXPECT_EQ(m_pManager->GetLight(3, &out), S_OK);
    EXPECT_EQ(out.Range, 5.0f);
    EXPECT_EQ(m_pManager->GetLight(2, &out), E_FAIL);
    // The failed read still writes its output: the type was D3DLIGHT_DIRECTIONAL from the read of
    // slot 3 and is now a point light.
    EXPECT_EQ(out.Type, D3DLIGHT_POINT);
    EXPECT_EQ(m_pManager->LightEnable(9, TRUE), E_INVALIDARG);
}

TEST_F(RenderStateManagerTest, TransformsShareTheSpareSlotAndPushTheNearPlane)
{
    EXPECT_EQ(m_pManager->GetTransformSlot(D3DTS_WORLD2), m_pManager->GetTransform(D3DTS_WORLD2));
    EXPECT_NE(m_pManager->GetTransformSlot(D3DTS_WORLD2),
              m_pManager->GetTransformSlot(D3DTS_WORLD));
    // Neither 300 nor 5 has a slot of its own, so both get the same spare one, and a matrix
    // written through one is seen through the other.
    EXPECT_EQ(m_pManager->GetTransformSlot(D3DTRANSFORMSTATETYPE(300)),
              m_pManager->GetTransformSlot(D3DTRANSFORMSTATETYPE(5)));

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.5f, 1.0f, 100.0f);
    m_pManager->SetTransformCached(D3DTS_PROJECTION, &projection);
    // Changing the scale sends the projection to the device again without a new
    // SetTransformCached. The near plane moves from 1 to 2 with the far plane still at 100, so _33
    // goes from 100/99 = 1.0101 to 100/98 = 1.0204, a step ten times the tolerance below.
    m_pManager->SetNearPlaneScale(1.0f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 1.0f, 1.5f, 2.0f, 100.0f);
    D3DMATRIX onDevice = {};
    m_pDevice->GetTransform(D3DTS_PROJECTION, &onDevice);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&onDevice._11)[i], (&expected._11)[i], 1e-3f) << i;
    // The slot keeps the caller's matrix.
    EXPECT_EQ(m_pManager->GetTransformSlot(D3DTS_PROJECTION)->_33, projection._33);
    // The manager is shared by the whole process, so the scale is put back to 0 for the tests that
    // follow.
    m_pManager->SetNearPlaneScale(0.0f);
}

TEST(RenderStateNamesTest, NamesComeFromTheDefaultTables)
{
    EXPECT_EQ(GetRenderStateName(1), "");
    EXPECT_EQ(GetRenderStateName(7), "ZEnable");
    EXPECT_EQ(GetRenderStateName(161), "MultiSampleAntialias");
    EXPECT_EQ(GetTextureStageStateName(22), "BumpEnvLScale");
    // The sizes are fixed here, so adding or removing a table row means changing these numbers
    // too.
    EXPECT_EQ(GetRenderStateTable().size(), 69u);
    EXPECT_EQ(GetTextureStageStateTable().size(), 17u);
}

TEST_F(RenderStateManagerTest, SelfTestFindsNoMismatchAndReportsADivergedDevice)
{
    // A fixed seed makes the platform generator give the same sequence on each run.
    Platform::srand(7);
    CLogMark mark;
    m_pManager->ValidateDeviceStates(30, 200);
    EXPECT_EQ(mark.Text().find("Error:"), std::string::npos) << mark.Text();
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);

    // A device whose states changed behind the manager's back is reported by name.
    for (const RenderStateInfo& row : GetRenderStateTable())
        m_pDevice->SetRenderState(row.State, 0x12345678);
    // A new mark, so that only the log of the second run is searched; the first must hold no error
    // and this one must.
    CLogMark divergedMark;
    m_pManager->ValidateDeviceStates(1, 200);
    EXPECT_NE(divergedMark.Text().find("Error: RenderState values not equal(State: "),
              std::string::npos);
}

}  // namespace
