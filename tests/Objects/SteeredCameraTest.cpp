// The user-steered cameras on scripted input and a fake clock: how the free camera starts, its
// steering step by step, the ten saved states and their file, the follow and orbit cameras, the
// keys each consumes, and the 20 ms ticks of the message loop.
#include "../Graphics/GraphicsTestSupport.h"
#include "Objects/ControlledCamera.h"
#include "Objects/ControlledCameraMouse.h"
#include "Objects/GeometryTests.h"
#include "Platform/System/Clock.h"
#include "Platform/Window/ScriptedInput.h"
#include "Platform/Window/Window.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/StateFolder.h"
#include "Utils/Timer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Row 3 of the rotation is the image of local +Z, because Direct3D multiplies row vectors from the
// left.
D3DXVECTOR3 Forward(const CControlledCamera& camera)
{
    const D3DXMATRIX& r = camera.GetRotation();
    return {r._31, r._32, r._33};
}

// Zero means straight up and pi straight down, in the camera's own axes where y is up. Dividing by
// the length keeps a slightly stretched rotation from skewing the angle.
float AngleFromUp(const CControlledCamera& camera)
{
    const D3DXVECTOR3 f = Forward(camera);
    return std::acos(f.y / D3DXVec3Length(&f));
}

// A tolerance of 0 asks for exact equality.
void ExpectVectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A file that cannot be opened reads as an empty string, so a missing file shows up in the size
// check of the caller.
std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Copies the bytes out instead of casting, since the buffer promises no alignment for a float. The
// caller must keep offset + 4 within the string.
float FloatAt(const std::string& bytes, size_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// A state file whose slot 1 holds a free-camera state turned by `yaw`.
std::string StatesWithSlot1(float yaw, const D3DXVECTOR3& eye, float fov)
{
    // Ten records of 128 bytes, so slot 1 starts at 128. Inside a record the eye lies at 0, the
    // rotation at 36, the valid byte at 108 and the field of view at 120; the rest stays zero, the
    // planes at 112 and 116 included.
    std::string bytes(1280, '\0');
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&rotation, yaw);
    char* record = bytes.data() + 128;
    std::memcpy(record, &eye.x, 12);
    std::memcpy(record + 36, &rotation.m[0][0], 64);
    record[108] = 1;
    std::memcpy(record + 120, &fov, 4);
    return bytes;
}

// Gives each test its own state folder, clock and scripted input, so a camera steers only when the
// test advances time. The cameras are shared instances created on first use: a state file or a
// scene must be in place before the first call that asks for one.
class SteeredCameraTest : public CRecordingDeviceTest {
protected:
    // With both variables gone no real display can be reached, and the script is the only source
    // of input.
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        // Removes messages left in the thread's queue by earlier tests, so they cannot tick a
        // camera of this one.
        DrainMessages();
        m_Script.emplace();
        // Comes after the script is in place, because the mouse device is created from whatever
        // input source exists at its first use.
        ResetDirectInputForTesting();
        // As the shell does once the Direct3D device exists.
        Platform::IDirectInputDevice8A* pDevice = GetDirectInputMouse()->GetDevice();
        ASSERT_NE(pDevice, nullptr);
        pDevice->SetDataFormat(&Platform::c_dfDIMouse);
        ASSERT_EQ(pDevice->Acquire(), Platform::DI_OK);
    }
    void TearDown() override
    {
        // The cameras write their states while the test's state folder is still in place.
        CControlledCamera::SetInstance(nullptr);
        AirplaneRoundControlledCamera::SetInstance(nullptr);
        CRoundControlledCamera::SetInstance(nullptr);
        ResetDirectInputForTesting();
        CRecordingDeviceTest::TearDown();
    }
    // A null window takes the messages of every window of this thread as well as those posted to
    // the thread itself, timer messages included.
    static void DrainMessages()
    {
        MSG msg;
        while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            Platform::DispatchMessageA(&msg);
    }
    // Lets simulated time pass in frames of `frameMs`, dispatching what the loop has after each.
    void Run(int milliseconds, int frameMs = 20)
    {
        // Whole frames only, so the time is rounded up: 1000 ms in frames of 35 runs 29 frames, or
        // 1015 ms.
        for (int elapsed = 0; elapsed < milliseconds; elapsed += frameMs) {
            // The clock counts nanoseconds, hence the million per millisecond.
            m_Clock.Advance(static_cast<std::uint64_t>(frameMs) * 1000000u);
            DrainMessages();
        }
    }
    void Hold(int virtualKey, bool down = true) { m_Script->SetKeyDown(virtualKey, down); }
    std::string StatePath() const { return GetStateFilePath(kCameraStatesFileName).value_or(""); }
    CControlledCamera& FreeCamera(Camera* pCurrent = nullptr)
    {
        return *CControlledCamera::GetInstance(pCurrent);
    }

    // The order of these members matters: the environment entry is built from the folder's path,
    // so the folder comes before it and is destroyed after it. The script is optional so that a
    // test can take it away.
    Platform::FakeClock m_Clock{1000000000u};
    CTempFolder m_Folder;
    CScopedEnv m_StateHome{"XDG_STATE_HOME", m_Folder.Path().string()};
    std::optional<Platform::CScriptedInput> m_Script;
};

// ---- Start paths --------------------------------------------------------------------------------

TEST_F(SteeredCameraTest, StartsFromSlotOneOfTheStateFile)
{
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // camera is created and reads it.
    std::ofstream(StatePath(), std::ios::binary) << StatesWithSlot1(0.5f, {1, 2, 3}, 0.9f);
    CControlledCamera& camera = FreeCamera();
    EXPECT_TRUE(camera.IsStateRestored());
    ExpectVectorNear(camera.GetEye(), {1, 2, 3}, 0.0f);
    ExpectVectorNear(Forward(camera), {std::sin(0.5f), 0.0f, std::cos(0.5f)}, 1e-6f);
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.9f);
    // The record's planes are zero, so this value comes from the start path and not from the slot.
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 70000.0f);
    EXPECT_FLOAT_EQ(camera.GetMoveSpeed(), 175.0f);
}

TEST_F(SteeredCameraTest, TakesOverTheSceneCameraWithoutAStateFile)
{
    Scene scene(m_pDevice.Get());
    auto* pSceneCamera = new Camera("Camera01");
    scene.AddObject(pSceneCamera);
    scene.SetCamera(pSceneCamera);
    pSceneCamera->SetNearPlane(5.0f);
    pSceneCamera->SetFarPlane(4000.0f);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 10.0f, 20.0f, 30.0f);
    pSceneCamera->SetLocalMatrix(world);
    // Brings the world matrix up to date with the local one just set, before the free camera takes
    // over the position.
    scene.GetRoot()->UpdateHierarchy();

    scene.UseControlledCamera();
    CControlledCamera& camera = FreeCamera();
    EXPECT_EQ(scene.GetCamera(), &camera);
    EXPECT_FALSE(camera.IsStateRestored());
    // The camera keeps its eye with y up while the world has z up, so world (10, 20, 30) becomes
    // (10, 30, 20).
    ExpectVectorNear(camera.GetEye(), {10, 30, 20}, 0.0f);
    EXPECT_TRUE(camera.GetProjectionMatrix() == pSceneCamera->GetProjectionMatrix());
    EXPECT_NEAR(camera.GetNearPlane(), 5.0f, 1e-3f);
    EXPECT_NEAR(camera.GetFarPlane(), 4000.0f, 0.5f);
    EXPECT_NEAR(camera.GetMoveSpeed(), 20.0f, 0.01f);
    EXPECT_TRUE(camera.GetRotation() == IdentityMatrix());
}

// With neither a state file nor a scene camera the defaults apply. The speed of 40 seen here is
// the step the steering tests below count on.
TEST_F(SteeredCameraTest, StartsWithWidePlanesFromNothing)
{
    CControlledCamera& camera = FreeCamera();
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 100.0f);
    EXPECT_FLOAT_EQ(camera.GetFarPlane(), 260000.0f);
    EXPECT_FLOAT_EQ(camera.GetMoveSpeed(), 40.0f);
    EXPECT_EQ(CControlledCamera::GetInstance(nullptr), &camera) << "one free camera";
}

// ---- Steering -----------------------------------------------------------------------------------

TEST_F(SteeredCameraTest, DigitKeysSaveRestoreAndClearStates)
{
    CControlledCamera& camera = FreeCamera();
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.3f);
    camera.SetRotation(turned);
    camera.SetPosition({5, 6, 7});
    camera.SetFov(0.7f);
    // Control with a digit saves into that slot, the digit alone restores it, and Shift with the
    // digit clears it.
    Hold(VK_CONTROL);
    Hold('3');
    Run(20);
    Hold(VK_CONTROL, false);
    Hold('3', false);
    ASSERT_EQ(camera.GetState(3).m_Valid, 1);

    // Changes everything that was saved, so each value read back below can only come from the
    // slot.
    camera.SetRotation(IdentityMatrix());
    camera.SetPosition({0, 0, 0});
    camera.SetFov(1.2f);
    camera.SetNearPlane(50.0f);
    Hold('3');
    Run(20);
    Hold('3', false);
    EXPECT_TRUE(camera.GetRotation() == turned);
    ExpectVectorNear(camera.GetEye(), {5, 6, 7}, 0.0f);
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.7f);
    EXPECT_FLOAT_EQ(camera.GetNearPlane(), 50.0f) << "the planes are not restored";

    Hold(VK_SHIFT);
    Hold('3');
    Run(20);
    EXPECT_EQ(camera.GetState(3).m_Valid, 0);
}

// One run of 20 ms is one tick, and one tick is one step: 40 units normally, 40 × 0.2 = 8 with
// Caps Lock.
TEST_F(SteeredCameraTest, EveryMoveIsFiveTimesSlowerWithCapsLock)
{
    struct Case {
        const char* What;
        int Key;
        D3DXVECTOR3 Direction;  // of one step of speed 1, identity rotation
    };
    const Case cases[] = {{"forward", VK_UP, {0, 0, 1}}, {"back", VK_DOWN, {0, 0, -1}},
                          {"left", VK_LEFT, {-1, 0, 0}}, {"right", VK_RIGHT, {1, 0, 0}},
                          {"up", VK_END, {0, 1, 0}},     {"down", VK_INSERT, {0, -1, 0}}};
    CControlledCamera& camera = FreeCamera();
    for (const bool capsLock : {false, true}) {
        m_Script->SetToggled(VK_CAPITAL, capsLock);
        const float step = capsLock ? 40.0f * 0.2f : 40.0f;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (capsLock ? " with Caps Lock" : ""));
            // Every case starts again from the origin, so the eye afterwards is the single step
            // itself.
            camera.SetPosition({0, 0, 0});
            Hold(c.Key);
            Run(20);
            Hold(c.Key, false);
            ExpectVectorNear(camera.GetEye(), c.Direction * step, 1e-4f);
        }
    }
}

// While the button is held each tick reads the motion and then warps the cursor back to where the
// look began, so looking is not stopped by the screen edge.
TEST_F(SteeredCameraTest, LookingWithTheLeftButtonPinsTheCursorAndPutsItBackOnce)
{
    CControlledCamera& camera = FreeCamera();
    m_Script->SetCursor(300, 200);
    Hold(VK_LBUTTON);
    Run(20);
    m_Script->MoveMouse(50, 0);
    Run(20);
    // With no pitch, atan2 of x and z is the yaw: 50 pixels at 0.002 give 0.1 radians.
    EXPECT_NEAR(std::atan2(Forward(camera).x, Forward(camera).z), 50 * 0.002f, 1e-5f);
    ASSERT_EQ(m_Script->GetWarps().size(), 2u) << "one warp to the anchor per tick";
    EXPECT_EQ(m_Script->GetCursor().x, 300);
    Hold(VK_LBUTTON, false);
    // The mouse moves again before the release is noticed. The final warp still goes to the
    // anchor, and the remaining ticks leave the cursor alone.
    m_Script->MoveMouse(30, 30);
    Run(100);
    ASSERT_EQ(m_Script->GetWarps().size(), 3u) << "one more warp on release, then none";
    EXPECT_EQ(m_Script->GetWarps().back().x, 300);
    EXPECT_EQ(m_Script->GetWarps().back().y, 200);
}

TEST_F(SteeredCameraTest, PitchStopsShortOfVerticalUnderAFloodOfMotion)
{
    CControlledCamera& camera = FreeCamera();
    Hold(VK_LBUTTON);
    // Sent as 200 ticks of 30 pixels up and then 200 of 40 pixels down, far more than it takes to
    // reach either limit.
    for (const int dy : {-3000, 4000}) {
        SCOPED_TRACE(dy < 0 ? "up" : "down");
        for (int i = 0; i < 200; ++i) {
            m_Script->MoveMouse(0, dy / 100);
            Run(20);
        }
        const float angle = AngleFromUp(camera);
        EXPECT_GE(angle, 0.01f - 1e-4f);
        EXPECT_LE(angle, kPi - 0.01f + 1e-4f);
        // Without this the limits above would also hold for a camera that never pitched.
        EXPECT_LT(dy < 0 ? angle : kPi - angle, 0.1f) << "it did come close";
    }
}

TEST_F(SteeredCameraTest, AWheelStepMovesForwardEvenWhileBackIsHeld)
{
    CControlledCamera& camera = FreeCamera();
    Hold(VK_DOWN);
    m_Script->TurnWheel(2);
    Run(20);
    // Two wheel steps count 240, so the move is 40 × 240 × 0.05 = 480 forward. The held key would
    // take 40 off that; the exact result shows it has no part in this tick.
    ExpectVectorNear(camera.GetEye(), {0, 0, 40.0f * 240 * 0.05f}, 1e-3f);
}

TEST_F(SteeredCameraTest, MotionMadeOutsideTheWindowIsDropped)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Platform::DefWindowProcA;
    windowClass.lpszClassName = "SteeredCameraTest";
    Platform::RegisterClassA(&windowClass);
    // The window covers 100 to 740 across and 50 to 530 down, so a cursor at (20, 20) is outside
    // and one at (300, 300) inside.
    HWND window = Platform::CreateWindowExA(0, "SteeredCameraTest", "", WS_POPUP, 100, 50, 640, 480,
                                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CControlledCamera& camera = FreeCamera();
    camera.SetWindow(window);
    Hold(VK_LBUTTON);
    m_Script->SetCursor(20, 20);
    m_Script->MoveMouse(40, 0);
    Run(20);
    EXPECT_TRUE(camera.IsCursorOutside());
    m_Script->SetCursor(300, 300);
    // The first tick back inside must throw away the 40 pixels made outside; otherwise the view
    // would jump by 0.08 radians.
    Run(20);
    EXPECT_FALSE(camera.IsCursorOutside());
    EXPECT_TRUE(camera.GetRotation() == IdentityMatrix()) << "no jump on coming back";
    // Motion counts again from here on, and only the new 10 pixels show in the angle.
    m_Script->MoveMouse(10, 0);
    Run(20);
    EXPECT_NEAR(std::atan2(Forward(camera).x, Forward(camera).z), 10 * 0.002f, 1e-5f);
    Platform::DestroyWindow(window);
}

TEST_F(SteeredCameraTest, FiftyTicksASimulatedSecondWhateverTheFrameRate)
{
    CControlledCamera& camera = FreeCamera();
    Hold(VK_UP);
    for (const int frameMs : {5, 20, 35}) {
        SCOPED_TRACE(frameMs);
        camera.SetPosition({0, 0, 0});
        Run(1000, frameMs);
        // A frame longer than a tick gives one tick, as a late timer message does.
        const int ticks = frameMs <= 20 ? 50 : 1000 / frameMs + 1;
        // Allows one tick either way, because a run may begin or end between two ticks; the extra
        // hundredth covers float rounding.
        EXPECT_NEAR(camera.GetEye().z, 40.0f * static_cast<float>(ticks), 40.0f * 1.01f);
    }
}

TEST_F(SteeredCameraTest, ApplySetsTheSteeredViewOnTheDevice)
{
    CControlledCamera& camera = FreeCamera();
    camera.SetPosition({10, 20, 30});  // world (10, 30, 20)
    camera.Apply();
    const D3DXMATRIX& view = camera.GetViewMatrix();
    D3DXVECTOR3 eyeInView;
    const D3DXVECTOR3 world(10, 30, 20);
    D3DXVec3TransformCoord(&eyeInView, &world, &view);
    ExpectVectorNear(eyeInView, {0, 0, 0}, 1e-3f);
    // Lies 100 units along world y, which is the camera's forward z, so it must land at depth 100
    // on the view axis.
    const D3DXVECTOR3 ahead(10, 130, 20);  // identity rotation: along world +y
    D3DXVec3TransformCoord(&eyeInView, &ahead, &view);
    ExpectVectorNear(eyeInView, {0, 0, 100}, 1e-3f);
    ASSERT_FALSE(Recorder().GetCalls().empty());
    EXPECT_EQ(Recorder().GetCalls()[0].Args[0], DWORD(D3DTS_VIEW));
    // For the free camera the object position keeps the eye's own axis order: the second value is
    // 20, not the world's 30.
    ExpectVectorNear({camera.GetPosition()[0], camera.GetPosition()[1], 0}, {10, 20, 0}, 0.0f);
}

// ---- Keys ---------------------------------------------------------------------------------------

TEST_F(SteeredCameraTest, EachCameraConsumesItsOwnKeys)
{
    // The position of a key in this list is its column in the strings below, so adding or moving a
    // key means editing every string.
    const int keys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_SHIFT, VK_CONTROL, VK_CAPITAL,
                        '0',        '9',        255,        'A',      'D',        'F',
                        'R',        'S',        'W',        VK_END,   VK_LEFT,    VK_DOWN,
                        VK_INSERT,  VK_NEXT,    VK_DELETE,  'Q',      VK_F1,      VK_ESCAPE};
    // Per camera and key map: the keys of `keys` consumed, as a string of 0 and 1.
    struct Case {
        const char* What;
        CControlledCamera* Camera;
        bool Wasd;
        const char* Consumed;
    };
    CControlledCamera free;
    AirplaneRoundControlledCamera follow;
    CRoundControlledCamera orbit(false);
    // These cameras live on the stack and would each write a state file when the test ends.
    for (CControlledCamera* camera :
         {&free, static_cast<CControlledCamera*>(&follow), static_cast<CControlledCamera*>(&orbit)})
        camera->SetSaveStatesOnDestruction(false);
    // Columns 10 to 15 are the letters and the next four are End, Left, Down and Insert. With WASD
    // on, the free camera takes both groups while the follow and orbit cameras swap the second for
    // the letters. Only the orbit camera takes Page Down and Delete, and only without WASD.
    const Case cases[] = {
        {"free", &free, false, "111111111000000111100000"},
        {"free, WASD", &free, true, "111111111111111111100000"},
        {"follow", &follow, false, "100011111000000111100000"},
        {"follow, WASD", &follow, true, "100011111111111000000000"},
        {"orbit", &orbit, false, "100011111000000111111000"},
        {"orbit, WASD", &orbit, true, "100011111111111000000000"},
    };
    for (const Case& c : cases) {
        c.Camera->SetWasdKeys(c.Wasd);
        std::string consumed;
        for (int key : keys)
            consumed += c.Camera->IsControlKey(key) ? '1' : '0';
        EXPECT_EQ(consumed, c.Consumed) << c.What;
    }
}

// ---- Follow and orbit cameras -------------------------------------------------------------------

TEST_F(SteeredCameraTest, TheFollowCameraSitsBehindItsTargetAlongTheView)
{
    Object root("root");
    Object target("PathDummy");
    root.AddChild(&target);
    D3DXMATRIX placed;
    D3DXMatrixTranslation(&placed, 100, 200, 50);
    target.SetLocalMatrix(placed);
    // The camera follows the target's world position, which is current only after this walk.
    root.UpdateHierarchy();
    AirplaneRoundControlledCamera& camera = *AirplaneRoundControlledCamera::GetInstance();
    camera.SetTarget(&target);
    camera.SetDistance(30.0f);
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.4f);
    camera.SetRotation(turned);  // the view of this build gives the direction of the next
    camera.UpdateView();
    const D3DXMATRIX& view = camera.GetViewMatrix();
    // The third column of a view matrix is the camera's forward direction in world space.
    const D3DXVECTOR3 d = Normalized(D3DXVECTOR3(view._13, view._23, view._33));
    const D3DXVECTOR3 expected = D3DXVECTOR3(100, 200, 50) - d * 30.0f;
    const float* position = camera.GetPosition();
    ExpectVectorNear({position[0], position[1], position[2]}, expected, 1e-3f);
    // The same point twice: the object position in world order, the eye with y and z exchanged.
    ExpectVectorNear(camera.GetEye(), {expected.x, expected.z, expected.y}, 1e-3f);
    camera.SetEnabled(false);
    Hold(VK_LBUTTON);
    m_Script->MoveMouse(100, 0);
    Run(20);
    EXPECT_TRUE(camera.GetRotation() == turned) << "a disabled follow camera ignores input";
}

TEST_F(SteeredCameraTest, TheOrbitCameraRecentresTheCursorLimitsItsAxisAndRolls)
{
    CRoundControlledCamera& camera = *CRoundControlledCamera::GetInstance(false);
    m_Script->SetCursor(390, 100);
    Run(20);  // the first tick takes the previous cursor
    Hold(VK_LBUTTON);
    m_Script->MoveMouse(20, 0);  // to 410: beyond 400
    // A copy, not a reference, since the next tick changes the axis.
    const D3DXVECTOR3 axisBefore = camera.GetUpAxis();
    Run(20);
    // Only x went past the limit, so only x returns to 200 while y stays at 100.
    EXPECT_EQ(m_Script->GetCursor().x, 200) << "re-centred";
    EXPECT_EQ(m_Script->GetCursor().y, 100);
    // The turn is the 20 pixels moved, not the jump to the centre: the axis turned about
    // the direction to the eye by 20 × −0.002.
    const D3DXVECTOR3 d = Normalized(camera.GetEye() - camera.GetCentre());
    const D3DXVECTOR3 axis = camera.GetUpAxis();
    // 20 pixels at 0.002 turn the axis by 0.04 radians. Had the jump from 390 to 200 been counted,
    // the turn would be 0.38.
    EXPECT_NEAR(D3DXVec3Dot(&axis, &axisBefore), std::cos(20 * 0.002f), 1e-5f);
    EXPECT_NEAR(D3DXVec3Dot(&axis, &d), 0.0f, 1e-5f);
    Hold(VK_LBUTTON, false);
    Run(20);
    // The cursor returns to 410, the place it had reached, and not to the 200 it was re-centred
    // to.
    EXPECT_EQ(m_Script->GetCursor().x, 410) << "shown again where it was hidden";

    camera.SetOptions(true, true, true, true);
    Hold(VK_LBUTTON);
    m_Script->SetCursor(200, 200);
    Run(20);
    // The drag goes on long after a limit is reached, and the angle is asserted on every tick, so
    // one overshoot that is corrected later still fails.
    for (int i = 0; i < 300; ++i) {
        m_Script->MoveMouse(0, 150);
        Run(20);
        const D3DXVECTOR3 towardsCentre = -Normalized(camera.GetEye() - camera.GetCentre());
        const D3DXVECTOR3 up = Normalized(camera.GetUpAxis());
        const float angle = std::acos(D3DXVec3Dot(&towardsCentre, &up));
        // The bounds are 30 and 120 degrees between the up axis and the direction to the centre.
        ASSERT_GE(angle, 0.5235988f - 1e-4f) << "tick " << i;
        ASSERT_LE(angle, 2.0943952f + 1e-4f) << "tick " << i;
    }
    Hold(VK_LBUTTON, false);

    struct Case {
        int Key;
        float Roll;
    };
    // The roll adds up across the cases, so their order matters: three ticks of Delete give -0.03,
    // then three of Page Down bring it back to 0.
    for (const Case& c : {Case{VK_DELETE, -0.03f}, Case{VK_NEXT, 0.0f}}) {
        Hold(c.Key);
        Run(60);
        Hold(c.Key, false);
        EXPECT_NEAR(camera.GetRoll(), c.Roll, 1e-5f);
    }
}

// ---- The state file -----------------------------------------------------------------------------

TEST_F(SteeredCameraTest, StateFileBytesLieAtTheirOffsetsAndRoundTrip)
{
    CControlledCamera& camera = FreeCamera();
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.25f);
    camera.SetRotation(turned);
    camera.SetPosition({1.5f, -2.5f, 3.5f});
    camera.SetFov(0.75f);
    camera.SaveState(4);
    CRoundControlledCamera orbit(false);
    orbit.SetSaveStatesOnDestruction(false);

    const std::string path = m_Folder / "states.bin";
    ASSERT_TRUE(camera.SaveStates(path));
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1280u);
    // Slot 4 starts at byte 512.
    const size_t at = 4 * 128;
    EXPECT_EQ(FloatAt(bytes, at + 0), 1.5f);
    EXPECT_EQ(FloatAt(bytes, at + 4), -2.5f);
    EXPECT_EQ(FloatAt(bytes, at + 8), 3.5f);
    EXPECT_EQ(FloatAt(bytes, at + 36), turned._11);
    EXPECT_EQ(FloatAt(bytes, at + 36 + 8), turned._13);
    // The last of the sixteen rotation floats, at 15 × 4 = 60 bytes into the matrix, which is 1
    // for a pure rotation.
    EXPECT_EQ(FloatAt(bytes, at + 36 + 60), 1.0f);
    EXPECT_EQ(bytes[at + 108], 1);
    EXPECT_EQ(FloatAt(bytes, at + 112), 260000.0f);
    EXPECT_EQ(FloatAt(bytes, at + 116), 100.0f);
    EXPECT_EQ(FloatAt(bytes, at + 120), 0.75f);
    // The slots after the saved one are written as zeros, not left out.
    EXPECT_EQ(bytes.find_first_not_of('\0', 5 * 128), std::string::npos);
    EXPECT_FALSE(std::ifstream(path + ".tmp").good()) << "the temporary file was renamed";

    orbit.LoadStates(path);
    EXPECT_EQ(std::memcmp(&orbit.GetState(4), &camera.GetState(4), 128), 0);
    orbit.RestoreState(4);  // the orbit camera's own fields of the slot
    ExpectVectorNear(orbit.GetEye(), {1.5f, -2.5f, 3.5f}, 0.0f);
    // The orbit camera does take the far plane from the slot, unlike the free camera, which keeps
    // its own planes.
    EXPECT_EQ(orbit.GetFarPlane(), 260000.0f);
}

TEST_F(SteeredCameraTest, DamagedStateFilesGiveEmptySlotsAndOneLineEach)
{
    const std::string good = StatesWithSlot1(0.5f, {1, 2, 3}, 0.9f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    std::string notFinite = good;
    // Byte 132 is the y of slot 1's eye; the two cases after it hit that slot's field of view and
    // its valid byte.
    std::memcpy(notFinite.data() + 128 + 4, &nan, 4);
    std::string infiniteFov = good;
    std::memcpy(infiniteFov.data() + 128 + 120, &infinity, 4);
    std::string badValid = good;
    badValid[128 + 108] = 2;
    struct Case {
        const char* What;
        std::optional<std::string> Bytes;
        bool Slot1Valid;
        int LogLines;
    };
    // Records are judged one at a time. At 200 bytes only slot 0 is whole and slot 1 is lost; at
    // 300 both are whole and slot 1 survives. Garbage costs one line for each of the ten records,
    // a wrong length costs one in all, and a missing file is normal and logs nothing.
    const Case cases[] = {
        {"missing", std::nullopt, false, 0},
        {"sound", good, true, 0},
        {"a NaN eye", notFinite, false, 1},
        {"an infinite field of view", infiniteFov, false, 1},
        {"valid byte 2", badValid, false, 1},
        {"short: one whole record", good.substr(0, 200), false, 1},
        {"short: two whole records", good.substr(0, 300), true, 1},
        {"long", good + std::string(77, 'x'), true, 1},
        {"garbage", std::string(1280, '\xff'), false, 10},
        {"empty", std::string(), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = m_Folder / "states.bin";
        // All cases share one path, so the file of the case before has to go, above all for cases
        // that expect no file.
        std::remove(path.c_str());
        if (c.Bytes)
            std::ofstream(path, std::ios::binary) << *c.Bytes;
        CControlledCamera camera;
        camera.SetSaveStatesOnDestruction(false);
        // Placed after the camera is built, so only lines logged by the load are counted.
        const CLogMark mark;
        camera.LoadStates(path);
        EXPECT_EQ(camera.GetState(1).m_Valid, c.Slot1Valid ? 1 : 0);
        EXPECT_EQ(mark.Lines(), static_cast<size_t>(c.LogLines)) << mark.Text();
        for (int slot = 0; slot < kCameraStateSlots; ++slot) {
            const CameraStateRecord& record = camera.GetState(slot);
            // Holds for rejected slots too: a NaN or an infinity must not stay behind in a record
            // marked empty.
            EXPECT_TRUE(std::isfinite(record.m_Eye[1]) && std::isfinite(record.m_Fov)) << slot;
        }
    }
}

TEST_F(SteeredCameraTest, AFailedWriteLogsOneLineAndLeavesTheOldFile)
{
    CControlledCamera camera;
    camera.SetSaveStatesOnDestruction(false);
    const CLogMark mark;
    EXPECT_FALSE(camera.SaveStates(m_Folder / "no-such-folder/states.bin"));
    EXPECT_EQ(mark.Lines(), 1u);
    EXPECT_TRUE(mark.Contains("cannot write the camera states"));

    const std::string folder = m_Folder / "read-only";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/states.bin";
    std::ofstream(path, std::ios::binary) << "old";
    // Without write permission on the folder no temporary file can be created in it, so the old
    // file is never touched.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Root may write in spite of the permission bits, so the check would fail there for no reason.
    if (::geteuid() != 0) {
        EXPECT_FALSE(camera.SaveStates(path));
        EXPECT_EQ(ReadBytes(path), "old");
    }
    ::chmod(folder.c_str(), 0755);
}

TEST_F(SteeredCameraTest, TheCameraWritesItsStatesToTheStateFolderOnDestruction)
{
    CControlledCamera& camera = FreeCamera();
    camera.SaveState(7);
    // Dropping the shared instance destroys the camera, and its destructor writes the file. The
    // reference `camera` must not be used after this.
    CControlledCamera::SetInstance(nullptr);
    const std::string bytes = ReadBytes(StatePath());
    ASSERT_EQ(bytes.size(), 1280u);
    EXPECT_EQ(bytes[7 * 128 + 108], 1);
}

TEST_F(SteeredCameraTest, WithoutAStateFolderTheCurrentFolderIsNeitherReadNorWritten)
{
    const std::string states = StatesWithSlot1(0.5f, {1, 2, 3}, 0.9f);
    // A decoy with a valid slot 1: had the camera read it, its state would count as restored.
    m_Folder.Write("current/ControlledCameraStates.bin", states);
    // A plain file stands where the state folder's parent should be, so the folder cannot be
    // created under it.
    const std::string blocker = m_Folder.Write("blocker", "a file where a folder would go");
    const CScopedEnv stateHome("XDG_STATE_HOME", blocker);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_Folder.Path() / "current");
    CControlledCamera& camera = FreeCamera();
    EXPECT_FALSE(camera.IsStateRestored());
    camera.SaveState(5);
    // The camera is destroyed while the decoy's folder is still current, since its destructor is
    // where a stray write would happen.
    CControlledCamera::SetInstance(nullptr);
    std::filesystem::current_path(previous);
    EXPECT_EQ(ReadBytes(m_Folder / "current/ControlledCameraStates.bin"), states);
}

TEST_F(SteeredCameraTest, WithoutADisplayOrScriptTheMouseIsMissingAndKeysStillSteer)
{
    // SetUp already made a device from the script, so both must go before the next call finds no
    // source of input.
    m_Script.reset();
    ResetDirectInputForTesting();
    const CLogMark mark;
    EXPECT_EQ(GetDirectInputMouse()->GetDevice(), nullptr);
    EXPECT_TRUE(mark.Contains("Failed to create DirectInput8\n"));
    const std::int32_t* motion = GetDirectInputMouse()->Poll();
    // The three values combined with OR are zero only when each of them is.
    EXPECT_EQ(motion[0] | motion[1] | motion[2], 0);
    CControlledCamera& camera = FreeCamera();
    camera.Update();  // no cursor, no keys: nothing moves, nothing fails
    ExpectVectorNear(camera.GetEye(), {0, 0, 0}, 0.0f);
}

}  // namespace
