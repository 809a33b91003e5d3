// The free camera on a real X server (Xvfb) with input from xdotool: the mouse's relative motion
// turns it although the drag keeps the cursor pinned, the wheel moves it forward, and the cursor
// is back where the drag began after the button is released.
#include "Objects/ControlledCamera.h"
#include "Objects/ControlledCameraMouse.h"
#include "Support/TestDisplay.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace WindowTest;

namespace {

class SteeredCameraX11Test : public WindowKeepingTest {
protected:
    static void SetUpTestSuite() { StartServer(); }
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        RegisterRecordedClass();
        g_Received.clear();
    }
    void TearDown() override
    {
        ResetDirectInputForTesting();
        WindowKeepingTest::TearDown();
    }
    static POINT Cursor()
    {
        POINT point = {};
        EXPECT_TRUE(Platform::GetCursorPos(&point));
        return point;
    }
};

TEST_F(SteeredCameraX11Test, RelativeMotionTurnsThePinnedCameraAndTheWheelMovesItForward)
{
    Keep(CreateRecordedWindow(WS_POPUP | WS_VISIBLE, 100, 100, 600, 400));
    PumpPending();
    ASSERT_TRUE(Xdotool("mousemove 400 300"));
    PumpUntilTrue([] { return Cursor().x == 400 && Cursor().y == 300; });

    Platform::IDirectInputDevice8A* pMouse = GetDirectInputMouse()->GetDevice();
    ASSERT_NE(pMouse, nullptr) << "a display gives a mouse";
    Platform::DIMOUSESTATE state;
    EXPECT_EQ(pMouse->GetDeviceState(sizeof(state), &state), Platform::DIERR_NOTACQUIRED);
    pMouse->SetDataFormat(&Platform::c_dfDIMouse);
    ASSERT_EQ(pMouse->Acquire(), Platform::DI_OK);
    // Stepped here rather than by its timer, which would pin the cursor while the test waits for
    // xdotool's moves to arrive.
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);

    ASSERT_TRUE(Xdotool("mousedown 1"));
    PumpUntil([](const MSG& msg) { return msg.message == WM_LBUTTONDOWN; });
    camera.Update();  // the drag begins: the cursor is pinned here
    ASSERT_TRUE(Xdotool("mousemove_relative -- 100 -40"));
    PumpUntilTrue([] { return Cursor().x == 500; });
    camera.Update();
    const D3DXMATRIX& rotation = camera.GetRotation();
    const D3DXVECTOR3 forward(rotation._31, rotation._32, rotation._33);
    EXPECT_NEAR(std::atan2(forward.x, forward.z), 100 * 0.002f, 1e-4f) << "yaw by dx × 0.002";
    EXPECT_NEAR(std::asin(-forward.y), -40 * 0.002f, 1e-4f) << "pitch by dy × 0.002";
    EXPECT_EQ(Cursor().x, 400);
    EXPECT_EQ(Cursor().y, 300);

    // A second move while pinned counts from the anchor, not from where the first move ended.
    ASSERT_TRUE(Xdotool("mousemove_relative -- 50 0"));
    PumpUntilTrue([] { return Cursor().x == 450; });
    camera.Update();
    const D3DXMATRIX& turned = camera.GetRotation();
    EXPECT_NEAR(std::atan2(turned._31, turned._33), 150 * 0.002f, 2e-3f);

    ASSERT_TRUE(Xdotool("mouseup 1"));
    PumpUntil([](const MSG& msg) { return msg.message == WM_LBUTTONUP; });
    ASSERT_TRUE(Xdotool("mousemove_relative -- 30 30"));
    PumpUntilTrue([] { return Cursor().x == 430; });
    camera.Update();
    EXPECT_EQ(Cursor().x, 400) << "back at the anchor after the release";
    EXPECT_EQ(Cursor().y, 300);

    const D3DXVECTOR3 eye = camera.GetEye();
    const D3DXMATRIX& r = camera.GetRotation();
    D3DXVECTOR3 f(r._31, r._32, r._33);
    f /= D3DXVec3Length(&f);
    const std::int32_t wheelBefore = GetDirectInputMouse()->Poll()[2];
    ASSERT_TRUE(Xdotool("click --repeat 2 4"));
    PumpUntilTrue([&] { return GetDirectInputMouse()->Poll()[2] - wheelBefore >= 240; });
    camera.Update();
    const D3DXVECTOR3 moved = camera.GetEye() - eye;
    const float step = camera.GetMoveSpeed() * 240 * 0.05f;
    EXPECT_NEAR(moved.x, f.x * step, 1e-2f);
    EXPECT_NEAR(moved.y, f.y * step, 1e-2f);
    EXPECT_NEAR(moved.z, f.z * step, 1e-2f);
}

}  // namespace
