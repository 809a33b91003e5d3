// The user-steered cameras, each a process-wide singleton ticked every 20 ms by a window-less
// timer of the message loop (so 50 steering steps a second whatever the frame rate; the view is
// built on every frame):
// - CControlledCamera, the free camera: flies with the arrows (or W A S D), End and Insert, looks
//   with the left or middle button and the DirectInput mouse, orbits the selected object with
//   the middle button, pans with the right one, moves forward with the wheel, and keeps ten
//   numbered states (Ctrl+digit saves, digit restores, Shift+digit clears).
// - AirplaneRoundControlledCamera, the follow camera: steered like the free camera for its
//   orientation, always at a fixed distance behind its target.
// - CRoundControlledCamera, an orbit camera that turns with the cursor position.
// The cameras keep their eye in a frame with y up; the world has z up.
// The ten states live in "ControlledCameraStates.bin" in the state folder: ten 128-byte records,
// little-endian, read at the first GetInstance and written (to a temporary file renamed into
// place) when a camera that saves them is destroyed. A damaged record (a float that is not
// finite, a valid byte other than 0 and 1) is an empty slot, with a log line.
// With a null window (the free camera's in the player) input is taken wherever the cursor is.
// Does not: orbit anything but the origin (no object is selectable yet), draw, or kill timers.
#pragma once

#include "Objects/Camera.h"

#include <array>
#include <cstdint>
#include <string>

// One slot of the state file, exactly as stored.
struct CameraStateRecord {
    float m_Eye[3];        // y up
    float m_Centre[3];     // orbit camera
    float m_Axis[3];       // orbit camera
    float m_Rotation[16];  // free camera, row by row
    std::uint8_t m_Reserved0[8];
    std::uint8_t m_Valid;  // 1: the slot holds a state
    std::uint8_t m_Reserved1[3];
    float m_FarPlane;
    float m_NearPlane;
    float m_Fov;
    float m_Roll;  // orbit camera
};
static_assert(sizeof(CameraStateRecord) == 128, "a state record is 128 bytes in the file");

inline constexpr int kCameraStateSlots = 10;
inline constexpr const char* kCameraStatesFileName = "ControlledCameraStates.bin";

// A view matrix whose first three columns are the axes and whose fourth row is
// (−eye·right, −eye·up, −eye·forward, 1).
D3DXMATRIX BuildViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                           const D3DXVECTOR3& forward, const D3DXVECTOR3& eye);

class CControlledCamera : public Camera {
public:
    // The free camera, made on the first call: from slot 1 of the state file when valid, else
    // from the current camera (its position and projection), else with near 100 and far 260000.
    static CControlledCamera* GetInstance(Camera* pCurrentCamera);
    static CControlledCamera* GetExistingInstance();
    // Replaces the singleton (deleting the previous one); null leaves none.
    static void SetInstance(CControlledCamera* pCamera);

    CControlledCamera();
    ~CControlledCamera() override;

    const float* GetPosition() override;
    // eye := position, as given (no swizzle, no hierarchy walk).
    void SetPosition(const D3DXVECTOR3& position) override;
    void UpdateView() override;
    // One steering step. (Object's Update walks the hierarchy; it stays callable.)
    using Camera::Update;
    virtual void Update();
    virtual bool IsControlKey(int virtualKey);
    virtual void GetYawPitch(float* pYaw, float* pPitch);

    void SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw, float pitch,
                   float roll);
    float GetMoveSpeed() const { return m_MoveSpeeds[0]; }
    void SaveState(int slot);
    void RestoreState(int slot);
    void ClearState(int slot);
    const CameraStateRecord& GetState(int slot) const { return m_States.at(slot); }
    // Read or write the ten records; a missing file leaves the slots empty, a short one the
    // slots it lacks. Writing goes through a temporary file; false, with a log line, on failure.
    void LoadStates(const std::string& path);
    bool SaveStates(const std::string& path) const;
    void SetSaveStatesOnDestruction(bool save) { m_bSaveStatesOnDestruction = save; }

    // Also ends a running mouse drag.
    void SetLocked(bool locked);
    void SetWindow(HWND window) { m_hWnd = window; }
    void SetWasdKeys(bool wasd) { m_bWasdKeys = wasd; }
    void SetYawPitch(float yaw, float pitch);
    void SetRotation(const D3DXMATRIX& rotation);
    const D3DXMATRIX& GetRotation() const { return m_Rotation; }
    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    bool IsStateRestored() const { return m_bStateRestored; }
    bool IsCursorOutside() const { return m_bCursorOutside; }

protected:
    // The view from rotation, eye and the y/z exchange; the world matrix from the eye.
    void BuildSteeredView();
    // Whether a key is held (any of the bits 0xf000 of its state).
    static bool IsHeld(int virtualKey);
    // The virtual keys of the movement actions under the current key map.
    int StrafeLeftKey() const;
    int StrafeRightKey() const;
    int ForwardKey() const;
    int BackKey() const;
    int UpKey() const;
    int DownKey() const;
    bool IsSharedControlKey(int virtualKey) const;
    // The digit keys: save with Ctrl, clear with Shift, else restore (of this camera's kind).
    void HandleStateKeys();
    virtual void SaveSlot(CameraStateRecord& record);
    virtual void RestoreSlot(const CameraStateRecord& record);
    // Starts (or restarts, for a new singleton) the 20 ms timer that calls `tick`.
    static void StartTimer(std::uintptr_t* pTimerId,
                           void (*tick)(HWND, UINT, std::uintptr_t, DWORD));

    bool m_bSaveStatesOnDestruction = true;
    D3DXVECTOR3 m_Eye;
    D3DXMATRIX m_Rotation;
    float m_Yaw = 0.0f;
    float m_Pitch = 0.0f;
    float m_MoveSpeeds[3] = {40.0f, 40.0f, 40.0f};
    float m_RotationSpeeds[3] = {0.0001f, 0.0001f, 0.0001f};
    std::array<CameraStateRecord, kCameraStateSlots> m_States = {};
    bool m_bWasdKeys = false;
    std::int32_t m_LastMouseMotion[4] = {};
    bool m_bLocked = false;
    HWND m_hWnd = nullptr;
    bool m_bCursorOutside = false;
    bool m_bStateRestored = false;
};

class AirplaneRoundControlledCamera : public CControlledCamera {
public:
    static AirplaneRoundControlledCamera* GetInstance();
    static AirplaneRoundControlledCamera* GetExistingInstance();
    static void SetInstance(AirplaneRoundControlledCamera* pCamera);
    // Forgets the singleton without deleting it.
    static void ResetInstance();

    AirplaneRoundControlledCamera();

    // The world translation, as Camera's.
    const float* GetPosition() override;
    // The eye from the target, the distance and the last view's direction, then the view.
    void UpdateView() override;
    using CControlledCamera::Update;
    void Update() override;
    bool IsControlKey(int virtualKey) override;

    void SetDistance(float distance) { m_FollowDistance = distance; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    void SetTarget(Object* pTarget) { m_pFollowTarget = pTarget; }
    Object* GetFollowTarget() const { return m_pFollowTarget; }

private:
    float m_FollowDistance = 0.0f;
    bool m_bEnabled = true;
    Object* m_pFollowTarget = nullptr;
};

class CRoundControlledCamera : public CControlledCamera {
public:
    static CRoundControlledCamera* GetInstance(bool loadStates);
    static CRoundControlledCamera* GetExistingInstance();
    static void SetInstance(CRoundControlledCamera* pCamera);

    explicit CRoundControlledCamera(bool loadStates);

    void UpdateView() override;
    using CControlledCamera::Update;
    void Update() override;
    bool IsControlKey(int virtualKey) override;

    void SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool distanceKeys,
                    bool axisAngleLimit);
    void SetPitchLimits(float lowest, float highest);
    // Moves the eye along the line from the centre to this distance.
    void SetDistance(float distance);
    void SetEyeAndUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& axis);
    const D3DXVECTOR3& GetUpAxis() const { return m_Axis; }
    float GetRoll() const { return m_Roll; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }

private:
    void SaveSlot(CameraStateRecord& record) override;
    void RestoreSlot(const CameraStateRecord& record) override;
    // normalize(eye − centre) turned about the axis by the roll.
    D3DXVECTOR3 RolledDirection() const;
    void TurnWithMouse();
    void TurnWithKeys();

    D3DXVECTOR3 m_Centre;
    D3DXVECTOR3 m_Axis = {0.0f, 1.0f, 0.0f};
    float m_Roll = 0.0f;
    float m_LowestAxisAngle = 0.5235988f;
    float m_HighestAxisAngle = 2.0943952f;
    bool m_bMouseNeedsLeftButton = true;
    bool m_bRollKeys = true;
    bool m_bAxisAngleLimit = false;
    bool m_bDistanceKeys = true;
    // The cursor of the previous tick, and where it was when turning hid it.
    bool m_bPreviousCursorKnown = false;
    POINT m_PreviousCursor = {};
    bool m_bCursorShown = true;
    POINT m_HiddenCursor = {};
};
