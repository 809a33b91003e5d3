// Lights from packs, their position and direction, and the scene light list's device calls:
// slots in list order, disabled lights skipped, at most eight, applying twice, failing calls.
#include "Objects/Light.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "SceneObjectTestSupport.h"

#include <memory>

namespace {

// Gives each test a recording device with an empty light cache, a root object and a scene light
// list. The cached slots and the enabled count are cleared because Apply's calls and the counts
// checked here depend on them.
class LightTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        for (RenderStateLight& slot : m_pManager->m_Lights)
            slot = RenderStateLight();
        m_pManager->m_EnabledLightCount = 0;
    }

    // n enabled point lights at x = 0, 1, 2, … below one root, walked once.
    void MakeLights(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_Lights.push_back(std::make_unique<Light>(
                PackLight("L" + std::to_string(i), ScenePack::Light::POINT)));
            Light& light = *m_Lights.back();
            // Enabled before the walk, because a disabled light does not take its world position.
            // The x coordinate then identifies the light in the recorded SetLight data.
            light.Enable();
            light.SetLocalPosition(static_cast<float>(i), 0.0f, 0.0f);
            m_Root.AddChild(&light);
            m_List.GetLights().push_back(&light);
        }
        m_Root.UpdateHierarchy();
    }

    // The calls of the log as "Method(arg0,arg1)" strings.
    std::vector<std::string> CallNames() const
    {
        std::vector<std::string> names;
        for (const RecordedCall& call : m_pRecording->Recorder().GetCalls()) {
            std::string text = call.Method + "(";
            for (size_t i = 0; i < call.Args.size(); ++i)
                text += (i ? "," : "") + std::to_string(call.Args[i]);
            names.push_back(text + ")");
        }
        return names;
    }

    // Members are destroyed in reverse order: first the list with its raw pointers, then the
    // lights that m_Lights owns, and last the root they are children of.
    Object m_Root{"root"};
    std::vector<std::unique_ptr<Light>> m_Lights;
    SceneLightList m_List;
};

TEST_F(LightTest, SpotLightsTakeTheConeAndPointLightsDoNot)
{
    Light spot(PackLight("Spot", ScenePack::Light::SPOT));
    const D3DLIGHT9& s = spot.GetLight();
    EXPECT_EQ(s.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(s.Falloff, 1.5f);
    EXPECT_EQ(s.Theta, 0.3f);
    EXPECT_EQ(s.Phi, 0.6f);
    EXPECT_EQ(s.Range, 50.0f);
    EXPECT_EQ(s.Attenuation1, 0.5f);
    EXPECT_EQ(s.Diffuse.g, 0.5f);
    EXPECT_EQ(s.Ambient.b, 0.1f);
    EXPECT_EQ(spot.GetRangeValue(), 50.0f);
    EXPECT_EQ(spot.GetSecondRangeValue(), 0.0f);
    EXPECT_EQ(spot.GetObjectType(), kObjectLight);
    EXPECT_FALSE(spot.IsEnabled());
    // Exclusion names are compared with regard to case.
    EXPECT_TRUE(spot.IsExcluded("Snow"));
    EXPECT_FALSE(spot.IsExcluded("snow"));

    const Light point(PackLight("Point", ScenePack::Light::POINT));
    const D3DLIGHT9& p = point.GetLight();
    EXPECT_EQ(p.Type, D3DLIGHT_POINT);
    // The cone fields stay zero for a point light, while range and attenuation are still taken
    // from the pack.
    EXPECT_EQ(p.Falloff, 0.0f);
    EXPECT_EQ(p.Theta, 0.0f);
    EXPECT_EQ(p.Phi, 0.0f);
    EXPECT_EQ(p.Range, 50.0f);
    EXPECT_EQ(p.Attenuation2, 0.25f);

    // Directional lights take only their colours; the rest of the record is zero.
    const Light sun(PackLight("Sun", ScenePack::Light::DIRECTIONAL));
    const D3DLIGHT9& d = sun.GetLight();
    EXPECT_EQ(d.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(d.Diffuse.r, 1.0f);
    EXPECT_EQ(d.Range, 0.0f);
    EXPECT_EQ(d.Attenuation0, 0.0f);
    EXPECT_EQ(d.Theta, 0.0f);
    EXPECT_EQ(sun.GetRangeValue(), 0.0f);
}

TEST_F(LightTest, AnEnabledLightTakesItsWorldPositionAndShinesAlongLocalMinusZ)
{
    Light light(PackLight("Lamp", ScenePack::Light::SPOT));
    m_Root.AddChild(&light);
    light.SetLocalPosition(1.0f, 2.0f, 3.0f);
    // The walk skips the position update while the light is off, so the device record and the
    // object's own position both stay at zero until a walk after Enable.
    m_Root.UpdateHierarchy();  // disabled: nothing moves
    EXPECT_EQ(light.GetLight().Position.x, 0.0f);
    EXPECT_EQ(light.GetPosition()[0], 0.0f);

    light.Enable();
    m_Root.UpdateHierarchy();
    const D3DVECTOR& position = light.GetLight().Position;
    EXPECT_EQ(D3DXVECTOR3(position.x, position.y, position.z), D3DXVECTOR3(1, 2, 3));
    const D3DVECTOR& direction = light.GetDirection();
    EXPECT_EQ(D3DXVECTOR3(direction.x, direction.y, direction.z), D3DXVECTOR3(0, 0, -1));
}

TEST_F(LightTest, TenLightsFillEightSlotsInListOrder)
{
    MakeLights(10);
    // Marks the two lights that should get no slot, so that a write to their index by Apply would
    // show.
    m_Lights[8]->SetIndex(-1);
    m_Lights[9]->SetIndex(-1);
    m_List.Apply();

    std::vector<std::string> expected;
    // Each light's record is sent before its slot is switched on. The calls therefore come in
    // pairs, and slot i's SetLight is call 2 · i.
    for (int i = 0; i < 8; ++i) {
        expected.push_back("SetLight(" + std::to_string(i) + ")");
        expected.push_back("LightEnable(" + std::to_string(i) + ",1)");
    }
    EXPECT_EQ(CallNames(), expected);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_Lights[i]->GetIndex(), i);
        const RecordedCall& setLight = m_pRecording->Recorder().GetCalls()[2 * i];
        EXPECT_EQ(setLight.DataAs<D3DLIGHT9>().Position.x, static_cast<float>(i));
        EXPECT_EQ(m_pManager->m_Lights[i].Light.Position.x, static_cast<float>(i));
    }
    EXPECT_EQ(m_Lights[8]->GetIndex(), -1);  // beyond the eighth: the old index stays
    EXPECT_EQ(m_Lights[9]->GetIndex(), -1);
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 8);
    EXPECT_EQ(m_List.GetAppliedLights().size(), 8u);
    EXPECT_EQ(m_pManager->GetActiveLights(), &m_List);
}

TEST_F(LightTest, DisabledLightsTakeNoSlotAndASecondApplySwitchesTheSlotsOffAndOnAgain)
{
    MakeLights(3);
    m_Lights[1]->Disable();
    m_List.Apply();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetLight(0)", "LightEnable(0,1)",
                                                     "SetLight(1)", "LightEnable(1,1)"}));
    EXPECT_EQ(m_Lights[0]->GetIndex(), 0);
    // Slots are numbered by enabled lights, not by list position: with the second light off, the
    // third takes slot 1, and x = 2 turns up in that slot's record.
    EXPECT_EQ(m_Lights[2]->GetIndex(), 1);
    EXPECT_EQ(m_pManager->m_Lights[1].Light.Position.x, 2.0f);

    m_pRecording->Recorder().ClearCalls();
    m_List.Apply();
    // Both slots used by the first Apply are switched off before the first new record is sent. The
    // count must end at 2, not 4, so the switch-offs have to be counted too.
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"LightEnable(0,0)", "LightEnable(1,0)", "SetLight(0)",
                                        "LightEnable(0,1)", "SetLight(1)", "LightEnable(1,1)"}));
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 2);
    EXPECT_EQ(m_List.GetAppliedLights(),
              (std::vector<Light*>{m_Lights[0].get(), m_Lights[2].get()}));
    EXPECT_TRUE(m_pRecording->IsLightEnabled(1));
}

TEST_F(LightTest, FailedDeviceCallsLeaveTheCacheAsItWas)
{
    MakeLights(2);
    // Each FailCall makes one coming call of that method fail, so slot 0 loses both of its calls
    // and slot 1 gets through. This also shows that LightEnable is still tried after a failed
    // SetLight; otherwise its failure would have hit slot 1.
    m_pRecording->Recorder().FailCall("SetLight", D3DERR_INVALIDCALL);
    m_pRecording->Recorder().FailCall("LightEnable", D3DERR_INVALIDCALL);
    m_List.Apply();
    // Slot 0: neither the record nor the enabled flag reached the cache; slot 1 did.
    EXPECT_EQ(m_pManager->m_Lights[0].Light.Diffuse.r, 0.0f);
    EXPECT_FALSE(m_pManager->m_Lights[0].bEnabled);
    EXPECT_TRUE(m_pManager->m_Lights[1].bEnabled);
    EXPECT_EQ(m_pManager->m_Lights[1].Light.Diffuse.r, 1.0f);
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 1);
    // The applied list records the lights that were given a slot, even where the device refused
    // the calls, so it can be longer than the enabled count.
    EXPECT_EQ(m_List.GetAppliedLights().size(), 2u);

    // A slot whose switch-off fails stays cached as on.
    m_pRecording->Recorder().FailCall("LightEnable", D3DERR_INVALIDCALL);
    m_List.Apply();
    EXPECT_EQ(m_pManager->GetEnabledLightCount(), 2);
}

// The light's index is its device slot. The manager's cached flag must follow the device call, and
// an index of −1 means there is no slot to switch.
TEST_F(LightTest, SetDeviceEnabledSwitchesTheLightsSlotThroughTheManager)
{
    MakeLights(1);
    m_List.Apply();
    m_pRecording->Recorder().ClearCalls();
    m_Lights[0]->SetDeviceEnabled(false);
    EXPECT_EQ(CallNames(), std::vector<std::string>{"LightEnable(0,0)"});
    EXPECT_FALSE(m_pManager->IsLightEnabled(0));
    m_Lights[0]->SetIndex(-1);
    m_Lights[0]->SetDeviceEnabled(true);  // no slot: nothing
    // The log was not cleared after the switch-off, so a size of 1 means that the call without a
    // slot added nothing.
    EXPECT_EQ(CallNames().size(), 1u);
}

}  // namespace
