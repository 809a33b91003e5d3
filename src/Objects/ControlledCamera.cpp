/*
 * Steers three kinds of camera from keyboard and mouse and turns the result into view matrices.
 * GetInstance makes a camera on the first call and starts its timer; each tick then runs Update,
 * which changes the eye and the orientation, and UpdateView later builds the matrices from those
 * members. The free and follow cameras share the rotation-matrix steering, while the orbit camera
 * replaces it with an eye, a centre and an axis. Numbered states sit in a table that LoadStates
 * fills from one file and the destructor writes back, so a state saved by key reaches the disk
 * when the camera is destroyed.
 */
#include "Objects/ControlledCamera.h"

#include "Objects/ControlledCameraMouse.h"
#include "Objects/GeometryTests.h"
#include "Platform/System/OutsideFile.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"
#include "Utils/StateFolder.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <unistd.h>

// LoadStates and SaveStates copy whole records between memory and file with no byte swapping.
static_assert(std::endian::native == std::endian::little,
              "the state file's records are stored as little-endian memory images");
// The sixteen rotation floats end at 36 + 64 = 100, eight reserved bytes follow, and the valid
// byte lands at 108. A field moved or resized here would misread files that already exist.
static_assert(offsetof(CameraStateRecord, m_Centre) == 12 &&
                  offsetof(CameraStateRecord, m_Axis) == 24 &&
                  offsetof(CameraStateRecord, m_Rotation) == 36 &&
                  offsetof(CameraStateRecord, m_Valid) == 108 &&
                  offsetof(CameraStateRecord, m_FarPlane) == 112 &&
                  offsetof(CameraStateRecord, m_NearPlane) == 116 &&
                  offsetof(CameraStateRecord, m_Fov) == 120 &&
                  offsetof(CameraStateRecord, m_Roll) == 124,
              "the record's fields lie at the file's offsets");

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Steering amounts are per tick, so changing this changes the speeds too: 40 units a step at 50
// steps a second is 2000 units a second.
constexpr UINT kTickMs = 20;
constexpr float kLookStep = 0.002f;
// The two limits keep the view direction 0.01 radians away from straight up and straight down. At
// either pole the horizontal side vector (f.z, 0, -f.x) shrinks to zero and has no direction to
// normalize.
constexpr float kClosestToVertical = 0.01f;
constexpr float kFurthestFromUp = 3.1315928f;
constexpr float kCapsLockSlowdown = 0.2f;
constexpr float kPanStep = 0.3f;
constexpr float kWheelStep = 0.05f;
constexpr int kDigitKey0 = '0';
constexpr int kAnyKeyCode = 255;

std::unique_ptr<CControlledCamera> g_pFreeCamera;
std::unique_ptr<AirplaneRoundControlledCamera> g_pFollowCamera;
std::unique_ptr<CRoundControlledCamera> g_pOrbitCamera;
// The timer ids live outside the cameras, so a singleton made after another was removed re-arms
// the same timer. Zero means not started yet.
std::uintptr_t g_FreeTimer = 0;
std::uintptr_t g_FollowTimer = 0;
std::uintptr_t g_OrbitTimer = 0;
// GetPosition hands out a pointer to this one buffer, so the next swizzled call, on whichever
// camera, overwrites it.
float g_SwizzledEye[3];

// The singletons go at process exit, while the log still exists (the handler is registered
// after it was made, so it runs before it is destroyed).
void DeleteSingletons()
{
    // Deleting a camera can write the state file. The free camera goes first, so where the orbit
    // camera saves as well, its table is the one left in the file.
    g_pFreeCamera.reset();
    g_pFollowCamera.reset();
    g_pOrbitCamera.reset();
}

void RegisterExitDeletion()
{
    // A function-local static is initialized once, so the handler is registered a single time
    // however many singletons are made or replaced.
    static const bool registered = std::atexit(DeleteSingletons) == 0;
    (void)registered;
}

// The state file in the state folder; "" (after GetStateFilePath's log line) when that folder
// cannot be made, as the file is never read from or written to the current folder.
std::string StatesFilePath()
{
    return GetStateFilePath(kCameraStatesFileName).value_or("");
}

// The matrix that exchanges y and z: the steering frame (y up) into the world (z up).
const D3DXMATRIX kExchangeYZ(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);

// Rotates a direction with the row-vector convention and keeps its length. A positive angle about
// y takes z towards x: (0, 0, 1) turned by pi/2 becomes (1, 0, 0).
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 result;
    D3DXVec3TransformNormal(&result, &v, &rotation);
    return result;
}

// With row vectors the third row is where the matrix sends (0, 0, 1), so for a rotation it is the
// forward direction.
D3DXVECTOR3 ThirdRow(const D3DXMATRIX& m)
{
    return {m._31, m._32, m._33};
}

// Whether the record can be used: every float finite, the valid byte 0 or 1.
bool IsSoundRecord(const CameraStateRecord& record)
{
    float floats[32];
    std::memcpy(floats, &record, sizeof(floats));
    for (int i = 0; i < 32; ++i) {
        // Words 25 and 26 are reserved bytes and word 27 holds the valid byte. Their bits are not
        // floats and could look like a NaN in a good record, so they are not tested.
        const bool reserved = i == 25 || i == 26 || i == 27;  // bytes 100 to 111
        if (!reserved && !std::isfinite(floats[i]))
            return false;
    }
    return record.m_Valid <= 1;
}

}  // namespace

// The three axes must be perpendicular unit vectors. The dot products in the last row send the eye
// to the origin: with the eye at (0, 0, 5) and forward (0, 0, 1), the world origin gets a view
// depth of -5.
D3DXMATRIX BuildViewMatrix(const D3DXVECTOR3& right, const D3DXVECTOR3& up,
                           const D3DXVECTOR3& forward, const D3DXVECTOR3& eye)
{
    return D3DXMATRIX(right.x, up.x, forward.x, 0.0f, right.y, up.y, forward.y, 0.0f, right.z, up.z,
                      forward.z, 0.0f, -D3DXVec3Dot(&eye, &right), -D3DXVec3Dot(&eye, &up),
                      -D3DXVec3Dot(&eye, &forward), 1.0f);
}

// ---- Free camera: construction, singleton, states -----------------------------------------------

CControlledCamera::CControlledCamera() : Camera("ControlledCamera"), m_Rotation(IdentityMatrix())
{
    // The field of view is pi/3, or 60 degrees. All three values must be set before the projection
    // is built from them.
    m_Fov = 1.0471976f;
    m_NearPlane = 2.0f;
    m_FarPlane = 70000.0f;
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    if (m_bSaveStatesOnDestruction) {
        if (const std::string path = StatesFilePath(); !path.empty())
            SaveStates(path);
    }
}

void CControlledCamera::StartTimer(std::uintptr_t* pTimerId,
                                   void (*tick)(HWND, UINT, std::uintptr_t, DWORD))
{
    // Asking for the same id again re-arms the timer from now instead of adding a second one.
    *pTimerId = Platform::SetTimer(nullptr, *pTimerId, kTickMs, tick);
}

// The argument matters on the first call alone; once the singleton exists it is returned
// unchanged.
CControlledCamera* CControlledCamera::GetInstance(Camera* pCurrentCamera)
{
    if (g_pFreeCamera)
        return g_pFreeCamera.get();
    RegisterExitDeletion();
    g_pFreeCamera = std::make_unique<CControlledCamera>();
    CControlledCamera& camera = *g_pFreeCamera;
    if (const std::string path = StatesFilePath(); !path.empty())
        camera.LoadStates(path);
    // Slot 1 is the start-up state, the one the digit key 1 saves.
    const CameraStateRecord& slot1 = camera.m_States[1];
    if (slot1.m_Valid) {
        std::memcpy(&camera.m_Rotation.m[0][0], slot1.m_Rotation, sizeof(slot1.m_Rotation));
        camera.UpdateView();
        camera.SetPosition({slot1.m_Eye[0], slot1.m_Eye[1], slot1.m_Eye[2]});
        // A stored field of view of zero keeps the default.
        if (slot1.m_Fov > 0.0f)
            camera.SetFov(slot1.m_Fov);
        // The far plane is still the constructor's 70000 here, since the slot's planes are not
        // applied, which gives 175 units a step.
        const float speed = camera.m_FarPlane * 0.0025f;
        camera.m_MoveSpeeds[0] = camera.m_MoveSpeeds[1] = camera.m_MoveSpeeds[2] = speed;
        camera.m_bStateRestored = true;
    } else if (pCurrentCamera) {
        // The other camera's matrices are brought up to date before they are read below.
        pCurrentCamera->UpdateView();
        camera.m_Projection = pCurrentCamera->GetProjectionMatrix();
        const D3DXMATRIX& world = pCurrentCamera->GetWorldMatrix();
        // The y and z components change places on the way into the y-up eye frame: a world
        // position of (10, 20, 5) becomes the eye (10, 5, 20).
        camera.SetPosition({world._41, world._43, world._42});
        float a = 0.0f, b = 0.0f, c = 0.0f;
        pCurrentCamera->GetRotationAngles(&a, &b, &c);
        camera.UpdateView();
        // These are the angles that GetYawPitch reports. The view is built from m_Rotation, which
        // this branch leaves at the identity.
        camera.m_Yaw = a + kPi / 2.0f;
        camera.m_Pitch = c;
        // The planes come from the projection as it is; it is not rebuilt from them.
        const D3DXMATRIX& p = camera.m_Projection;
        // For a projection with _33 = f/(f-n) and _43 = -n*f/(f-n) this recovers both planes. Near
        // 2 and far 10 give 1.25 and -2.5, so near is 2.5/1.25 = 2 and far is 1.25*2/0.25 = 10.
        // The near plane must come first, and _33 must not be 1.
        camera.m_NearPlane = -p._43 / p._33;
        camera.m_FarPlane = p._33 * camera.m_NearPlane / (p._33 - 1.0f);
        const float speed = camera.m_FarPlane * 0.005f;
        camera.m_MoveSpeeds[0] = camera.m_MoveSpeeds[1] = camera.m_MoveSpeeds[2] = speed;
    } else {
        camera.SetNearPlane(100.0f);
        camera.SetFarPlane(260000.0f);
    }
    // The callback looks the singleton up on each tick and holds no pointer of its own, so the
    // timer can keep running after the camera is replaced or removed.
    StartTimer(&g_FreeTimer, [](HWND, UINT, std::uintptr_t, DWORD) {
        if (g_pFreeCamera)
            g_pFreeCamera->Update();
    });
    return g_pFreeCamera.get();
}

CControlledCamera* CControlledCamera::GetExistingInstance()
{
    return g_pFreeCamera.get();
}

// Takes ownership, so pCamera must come from new and must not be the camera already held, which
// reset would delete. No timer is started here; a replacement is ticked by the one GetInstance
// started earlier.
void CControlledCamera::SetInstance(CControlledCamera* pCamera)
{
    RegisterExitDeletion();
    g_pFreeCamera.reset(pCamera);
}

void CControlledCamera::SetSpeeds(float forwardBack, float leftRight, float upDown, float yaw,
                                  float pitch, float roll)
{
    m_MoveSpeeds[0] = forwardBack;
    m_MoveSpeeds[1] = leftRight;
    m_MoveSpeeds[2] = upDown;
    m_RotationSpeeds[0] = yaw;
    m_RotationSpeeds[1] = pitch;
    m_RotationSpeeds[2] = roll;
}

// Slots out of range are ignored. SaveSlot is virtual, so each kind of camera fills in its own
// fields, and the valid byte is set here for all of them.
void CControlledCamera::SaveState(int slot)
{
    if (slot < 0 || slot >= kCameraStateSlots)
        return;
    SaveSlot(m_States[slot]);
    m_States[slot].m_Valid = 1;
}

void CControlledCamera::RestoreState(int slot)
{
    if (slot < 0 || slot >= kCameraStateSlots || !m_States[slot].m_Valid)
        return;
    RestoreSlot(m_States[slot]);
    m_bStateRestored = true;
}

// Clears just the valid byte; the old numbers stay in the record and are still written to the
// file.
void CControlledCamera::ClearState(int slot)
{
    if (slot >= 0 && slot < kCameraStateSlots)
        m_States[slot].m_Valid = 0;
}

// The centre, axis and roll are left as the slot had them, since this camera has no such values.
void CControlledCamera::SaveSlot(CameraStateRecord& record)
{
    std::memcpy(record.m_Rotation, &m_Rotation.m[0][0], sizeof(record.m_Rotation));
    record.m_NearPlane = m_NearPlane;
    record.m_FarPlane = m_FarPlane;
    record.m_Eye[0] = m_Eye.x;
    record.m_Eye[1] = m_Eye.y;
    record.m_Eye[2] = m_Eye.z;
    record.m_Fov = m_Fov;
}

// The saved near and far planes are not applied, so the current ones stay. The matrices follow at
// the next UpdateView.
void CControlledCamera::RestoreSlot(const CameraStateRecord& record)
{
    std::memcpy(&m_Rotation.m[0][0], record.m_Rotation, sizeof(record.m_Rotation));
    m_Eye = {record.m_Eye[0], record.m_Eye[1], record.m_Eye[2]};
    if (record.m_Fov > 0.0f)
        SetFov(record.m_Fov);
}

void CControlledCamera::LoadStates(const std::string& path)
{
    // Emptied first, so a file that cannot be opened leaves no states from an earlier load.
    m_States = {};
    Platform::COutsideFile file;
    if (Platform::OpenOutsideFile("ControlledCamera", path, Platform::kNoOutsideFileLimit, &file) !=
        Platform::OutsideFileStatus::kOpened)
        return;
    const std::uint64_t size = file.GetSize();
    std::FILE* stream = file.ReleaseToStream();
    if (!stream)
        return;
    // Counts whole records. Bytes past the tenth are not read and lead to the log line alone.
    const size_t records =
        std::fread(m_States.data(), sizeof(CameraStateRecord), kCameraStateSlots, stream);
    std::fclose(stream);
    if (size != sizeof(m_States)) {
        LogPrint(&g_Log,
                 "ControlledCamera: \"%s\" has %llu bytes instead of %zu; %zu whole records "
                 "read\n",
                 path.c_str(), static_cast<unsigned long long>(size), sizeof(m_States), records);
    }
    // A trailing partial record may have left bytes in its slot. A file of 300 bytes gives 2
    // records and 44 stray bytes in slot 2, which this loop wipes.
    for (size_t slot = records; slot < m_States.size(); ++slot)
        m_States[slot] = {};
    for (size_t slot = 0; slot < records; ++slot) {
        if (!IsSoundRecord(m_States[slot])) {
            LogPrint(&g_Log,
                     "ControlledCamera: slot %zu of \"%s\" is damaged (a value that is not "
                     "finite, or a valid byte other than 0 and 1); it is empty\n",
                     slot, path.c_str());
            m_States[slot] = {};
        }
    }
}

bool CControlledCamera::SaveStates(const std::string& path) const
{
    // Written aside and renamed, so an interrupted write never leaves half a file in place.
    const std::string temporary = path + ".tmp";
    std::FILE* stream = std::fopen(temporary.c_str(), "wb");
    bool written = stream != nullptr;
    if (stream) {
        // The flush moves the data from the stream to the system and fsync moves it to the disk.
        // Both come before the rename, so the final name does not end up on unwritten data after a
        // crash.
        written = std::fwrite(m_States.data(), sizeof(m_States), 1, stream) == 1 &&
                  std::fflush(stream) == 0 && ::fsync(::fileno(stream)) == 0;
        // fclose stands first in the condition so that the stream is closed even when the write
        // has already failed.
        written = std::fclose(stream) == 0 && written;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    LogPrint(&g_Log, "ControlledCamera: cannot write the camera states to \"%s\"\n", path.c_str());
    std::remove(temporary.c_str());
    return false;
}

// ---- Free camera: position and view -------------------------------------------------------------

const float* CControlledCamera::GetPosition()
{
    // Without the swizzle the caller gets a pointer to the live eye, which later steering changes
    // under it.
    if (!m_bSwizzleYZ)
        return &m_Eye.x;
    g_SwizzledEye[0] = m_Eye.x;
    g_SwizzledEye[1] = m_Eye.z;
    g_SwizzledEye[2] = m_Eye.y;
    return g_SwizzledEye;
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    m_Eye = position;
}

void CControlledCamera::UpdateView()
{
    AdvanceZoom();
    BuildSteeredView();
}

void CControlledCamera::BuildSteeredView()
{
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, m_Eye.x, m_Eye.y, m_Eye.z);
    // Camera space to world: rotate, move to the eye, then exchange y and z. The view is the
    // inverse. An eye of (1, 2, 3) therefore stands at (1, 3, 2) in the world, the same point the
    // world matrix gets below.
    const D3DXMATRIX frame = m_Rotation * translation * kExchangeYZ;
    D3DXMatrixInverse(&m_View, nullptr, &frame);
    // With row vectors the reflection acts on world points before the view, and the scale on the
    // result after it.
    if (m_bMirror)
        m_View = m_MirrorReflection * m_View * m_MirrorScale;
    // The first two columns of the view are the camera's right and up directions in the world.
    // They are read after the mirror step so that they match the view actually used.
    m_Up = {m_View._12, m_View._22, m_View._32};
    m_Right = {m_View._11, m_View._21, m_View._31};
    D3DXMatrixTranslation(&m_WorldMatrix, m_Eye.x, m_Eye.z, m_Eye.y);
}

void CControlledCamera::GetYawPitch(float* pYaw, float* pPitch)
{
    *pYaw = m_Yaw;
    *pPitch = m_Pitch;
}

void CControlledCamera::SetYawPitch(float yaw, float pitch)
{
    UpdateView();
    m_Yaw = yaw;
    m_Pitch = pitch;
}

void CControlledCamera::SetRotation(const D3DXMATRIX& rotation)
{
    m_Rotation = rotation;
    UpdateView();
}

void CControlledCamera::SetLocked(bool locked)
{
    m_bLocked = locked;
    m_bMouseDrag = false;
}

// ---- Free camera: steering ----------------------------------------------------------------------

bool CControlledCamera::IsHeld(int virtualKey)
{
    // The mask takes in the top bit, which is set while a key is down, and leaves out bit 0, the
    // toggle. Caps Lock switched on but not pressed does not count as held.
    return (Platform::GetKeyState(virtualKey) & 0xf000) != 0;
}

// Steering reads the movement keys through these functions. A key changed here must also change in
// IsSharedControlKey or the IsControlKey overrides, which list the codes separately.
int CControlledCamera::StrafeLeftKey() const
{
    return m_bWasdKeys ? 'A' : VK_LEFT;
}
int CControlledCamera::StrafeRightKey() const
{
    return m_bWasdKeys ? 'D' : VK_RIGHT;
}
int CControlledCamera::ForwardKey() const
{
    return m_bWasdKeys ? 'W' : VK_UP;
}
int CControlledCamera::BackKey() const
{
    return m_bWasdKeys ? 'S' : VK_DOWN;
}
int CControlledCamera::UpKey() const
{
    return m_bWasdKeys ? 'R' : VK_END;
}
int CControlledCamera::DownKey() const
{
    return m_bWasdKeys ? 'F' : VK_INSERT;
}

// Runs on every step while a digit is held, so a held Ctrl+digit keeps saving and a held digit
// keeps pulling the camera back. Ctrl is tested before Shift, so with both down the slot is saved.
void CControlledCamera::HandleStateKeys()
{
    for (int slot = 0; slot < kCameraStateSlots; ++slot) {
        if (!IsHeld(kDigitKey0 + slot))
            continue;
        if (IsHeld(VK_CONTROL))
            SaveState(slot);
        else if (IsHeld(VK_SHIFT))
            ClearState(slot);
        else
            RestoreState(slot);
    }
}

void CControlledCamera::Update()
{
    POINT cursor = {};
    const bool cursorKnown = Platform::GetCursorPos(&cursor) != FALSE;
    RECT rect = {};
    // Without a window (the player never sets one) input counts wherever the cursor is.
    if (m_hWnd && cursorKnown && Platform::GetWindowRect(m_hWnd, &rect) &&
        (cursor.x < rect.left || cursor.x > rect.right || cursor.y < rect.top ||
         cursor.y > rect.bottom)) {
        // The motion made outside is taken as seen, so coming back does not jump the view.
        m_bCursorOutside = true;
        std::memcpy(m_LastMouseMotion, GetDirectInputMouse()->Poll(), sizeof(m_LastMouseMotion));
        return;
    }
    m_bCursorOutside = false;
    // Bit 0 is the Caps Lock toggle, which cuts a speed of 40 to 8. The first move speed drives
    // movement in all directions.
    const float s = (Platform::GetKeyState(VK_CAPITAL) & 1) ? m_MoveSpeeds[0] * kCapsLockSlowdown
                                                            : m_MoveSpeeds[0];
    const std::int32_t* motion = GetDirectInputMouse()->Poll();
    // Poll gives running totals, so a step uses the difference from the last ones seen: 100 before
    // and 112 now is a motion of 12.
    const float dx = static_cast<float>(motion[0] - m_LastMouseMotion[0]);
    const float dy = static_cast<float>(motion[1] - m_LastMouseMotion[1]);
    const float dz = static_cast<float>(motion[2] - m_LastMouseMotion[2]);
    std::memcpy(m_LastMouseMotion, motion, sizeof(m_LastMouseMotion));
    // The totals were stored above, so motion made while locked is not released in one jump on
    // unlocking.
    if (m_bLocked)
        return;

    const bool left = IsHeld(VK_LBUTTON);
    const bool middle = IsHeld(VK_MBUTTON);
    if (left || middle) {
        const D3DXVECTOR3 f = Normalized(ThirdRow(m_Rotation));
        const float yawStep = dx * kLookStep;
        float pitchStep = dy * kLookStep;
        // The angle from straight up after the step. A level view has acos(0) = 1.5708, and 50
        // counts downwards make it 1.6708. A step that would cross a limit is dropped whole, while
        // the yaw still applies.
        const float fromUp = std::acos(f.y) + pitchStep;
        if (fromUp < kClosestToVertical || fromUp > kFurthestFromUp)
            pitchStep = 0.0f;
        // The horizontal vector to the right of the view, (1, 0, 0) for a view along z. Pitching
        // about an axis without a y part adds no roll.
        const D3DXVECTOR3 a = Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
        D3DXMATRIX pitch, yaw;
        D3DXMatrixRotationAxis(&pitch, &a, pitchStep);
        D3DXMatrixRotationY(&yaw, yawStep);
        // Pitch comes first because its axis belongs to the heading before the yaw. The product is
        // then applied on the right of m_Rotation, as both axes are given in the steering frame
        // and not in the camera's own.
        const D3DXMATRIX turn = pitch * yaw;
        m_Rotation = m_Rotation * turn;
        if (middle) {
            // Orbits the origin: no object can be selected for the object display yet.
            const D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
            D3DXVECTOR3 offset;
            const D3DXVECTOR3 fromCentre = m_Eye - centre;
            // The eye's offset goes through the same turn as the orientation, so the centre keeps
            // its place in the view.
            D3DXVec3TransformCoord(&offset, &fromCentre, &turn);
            m_Eye = centre + offset;
        }
        // The cursor stays where the drag began.
        if (!m_bMouseDrag) {
            m_bMouseDrag = true;
            m_DragAnchorX = cursor.x;
            m_DragAnchorY = cursor.y;
        }
        Platform::SetCursorPos(m_DragAnchorX, m_DragAnchorY);
    } else if (m_bMouseDrag) {
        m_bMouseDrag = false;
        Platform::SetCursorPos(m_DragAnchorX, m_DragAnchorY);
    }

    // Read again, because the drag above may have just turned the rotation.
    const D3DXVECTOR3 f = ThirdRow(m_Rotation);
    const D3DXVECTOR3 r = Normalized(D3DXVECTOR3(f.z, 0.0f, -f.x));
    if (IsHeld(VK_RBUTTON)) {
        // This vector points down for a level view, so moving the mouse down (positive dy) lowers
        // the eye. At speed 40, ten counts pan 40 * 10 * 0.3 = 120 units.
        const D3DXVECTOR3 u = Normalized(Cross(r, f));
        m_Eye += r * (s * dx * kPanStep) + u * (s * dy * kPanStep);
    }
    if (IsHeld(StrafeLeftKey()))
        m_Eye -= r * s;
    else if (IsHeld(StrafeRightKey()))
        m_Eye += r * s;
    const D3DXVECTOR3 forward = Normalized(f);
    // Wheel motion takes the place of the forward and back keys for this step. At speed 40 a dz of
    // 120 moves 240 units.
    if (dz != 0.0f)
        m_Eye += forward * (s * dz * kWheelStep);
    else if (IsHeld(ForwardKey()))
        m_Eye += forward * s;
    else if (IsHeld(BackKey()))
        m_Eye -= forward * s;
    // Goes along the vertical axis of the eye frame wherever the camera looks. Unlike the pairs
    // above, both keys held cancel out.
    if (IsHeld(UpKey()))
        m_Eye.y += s;
    if (IsHeld(DownKey()))
        m_Eye.y -= s;
    // Comes last, so a save records the eye after this step's movement and a restore overrides it.
    HandleStateKeys();
}

bool CControlledCamera::IsSharedControlKey(int virtualKey) const
{
    if (virtualKey == VK_LBUTTON || virtualKey == VK_CONTROL || virtualKey == VK_CAPITAL ||
        virtualKey == kAnyKeyCode || (virtualKey >= kDigitKey0 && virtualKey <= kDigitKey0 + 9))
        return true;
    if (m_bWasdKeys) {
        return virtualKey == 'A' || virtualKey == 'D' || virtualKey == 'F' || virtualKey == 'R' ||
               virtualKey == 'S' || virtualKey == 'W';
    }
    return false;
}

// The range from VK_LEFT to VK_DOWN covers the four arrow keys, whose codes are consecutive. They
// count here under either key map, while the derived cameras drop them when the letter keys are in
// use.
bool CControlledCamera::IsControlKey(int virtualKey)
{
    return IsSharedControlKey(virtualKey) || virtualKey == VK_RBUTTON || virtualKey == VK_MBUTTON ||
           virtualKey == VK_SHIFT || virtualKey == VK_END ||
           (virtualKey >= VK_LEFT && virtualKey <= VK_DOWN) || virtualKey == VK_INSERT;
}

// ---- Follow camera ------------------------------------------------------------------------------

AirplaneRoundControlledCamera::AirplaneRoundControlledCamera()
{
    // This camera does not load the file when it is made, so saving would replace the stored
    // states with its own empty table.
    m_bSaveStatesOnDestruction = false;
}

AirplaneRoundControlledCamera* AirplaneRoundControlledCamera::GetInstance()
{
    if (g_pFollowCamera)
        return g_pFollowCamera.get();
    RegisterExitDeletion();
    g_pFollowCamera = std::make_unique<AirplaneRoundControlledCamera>();
    StartTimer(&g_FollowTimer, [](HWND, UINT, std::uintptr_t, DWORD) {
        if (g_pFollowCamera)
            g_pFollowCamera->Update();
    });
    return g_pFollowCamera.get();
}

AirplaneRoundControlledCamera* AirplaneRoundControlledCamera::GetExistingInstance()
{
    return g_pFollowCamera.get();
}

void AirplaneRoundControlledCamera::SetInstance(AirplaneRoundControlledCamera* pCamera)
{
    RegisterExitDeletion();
    g_pFollowCamera.reset(pCamera);
}

// Ownership passes back to whoever holds the pointer, and no states are written. The timer finds
// no camera and does nothing until GetInstance makes another.
void AirplaneRoundControlledCamera::ResetInstance()
{
    (void)g_pFollowCamera.release();
}

const float* AirplaneRoundControlledCamera::GetPosition()
{
    return Camera::GetPosition();
}

void AirplaneRoundControlledCamera::UpdateView()
{
    // The target is a borrowed pointer, so it must outlive its use here or be cleared with
    // SetTarget(nullptr).
    if (m_pFollowTarget) {
        const float* target = m_pFollowTarget->GetPosition();
        // The third column of the last view is its forward direction in the world. With a target
        // at (0, 0, 100), direction (1, 0, 0) and distance 50, the camera stands at (-50, 0, 100)
        // and the eye is (-50, 100, 0). A turn thus reaches the position one view later than the
        // orientation.
        const D3DXVECTOR3 d = Normalized(D3DXVECTOR3(m_View._13, m_View._23, m_View._33));
        const D3DXVECTOR3 p = D3DXVECTOR3(target[0], target[1], target[2]) - d * m_FollowDistance;
        m_Eye = {p.x, p.z, p.y};
        // Calls the base version by name, because the override would store this z-up point in the
        // y-up eye.
        Camera::SetPosition(p);
    }
    CControlledCamera::UpdateView();
}

// While a target is set, UpdateView overwrites the eye, so the turning is what lasts of this
// steering.
void AirplaneRoundControlledCamera::Update()
{
    if (m_bEnabled)
        CControlledCamera::Update();
}

bool AirplaneRoundControlledCamera::IsControlKey(int virtualKey)
{
    if (IsSharedControlKey(virtualKey))
        return true;
    return !m_bWasdKeys && (virtualKey == VK_END || virtualKey == VK_INSERT ||
                            (virtualKey >= VK_LEFT && virtualKey <= VK_DOWN));
}

// ---- Orbit camera -------------------------------------------------------------------------------

CRoundControlledCamera::CRoundControlledCamera(bool loadStates)
{
    // Saving goes with loading: a camera that never read the file would write empty slots over it.
    m_bSaveStatesOnDestruction = loadStates;
    m_Eye = {0.0f, 0.0f, 20000.0f};
    if (loadStates) {
        if (const std::string path = StatesFilePath(); !path.empty())
            LoadStates(path);
        if (m_States[1].m_Valid) {
            // Inside the constructor this call reaches this class's own RestoreSlot, which needs
            // the base part already built.
            RestoreSlot(m_States[1]);
            m_bStateRestored = true;
        }
    }
    UpdateView();
}

// loadStates has an effect on the first call alone.
CRoundControlledCamera* CRoundControlledCamera::GetInstance(bool loadStates)
{
    if (g_pOrbitCamera)
        return g_pOrbitCamera.get();
    RegisterExitDeletion();
    g_pOrbitCamera = std::make_unique<CRoundControlledCamera>(loadStates);
    StartTimer(&g_OrbitTimer, [](HWND, UINT, std::uintptr_t, DWORD) {
        if (g_pOrbitCamera)
            g_pOrbitCamera->Update();
    });
    return g_pOrbitCamera.get();
}

CRoundControlledCamera* CRoundControlledCamera::GetExistingInstance()
{
    return g_pOrbitCamera.get();
}

void CRoundControlledCamera::SetInstance(CRoundControlledCamera* pCamera)
{
    RegisterExitDeletion();
    g_pOrbitCamera.reset(pCamera);
}

// The copies rely on x, y and z lying next to each other. The slot's rotation matrix is left
// untouched.
void CRoundControlledCamera::SaveSlot(CameraStateRecord& record)
{
    record.m_NearPlane = m_NearPlane;
    record.m_FarPlane = m_FarPlane;
    std::memcpy(record.m_Eye, &m_Eye.x, sizeof(record.m_Eye));
    std::memcpy(record.m_Axis, &m_Axis.x, sizeof(record.m_Axis));
    std::memcpy(record.m_Centre, &m_Centre.x, sizeof(record.m_Centre));
    record.m_Roll = m_Roll;
    record.m_Fov = m_Fov;
}

void CRoundControlledCamera::RestoreSlot(const CameraStateRecord& record)
{
    m_NearPlane = record.m_NearPlane;
    m_FarPlane = record.m_FarPlane;
    m_Eye = {record.m_Eye[0], record.m_Eye[1], record.m_Eye[2]};
    m_Axis = {record.m_Axis[0], record.m_Axis[1], record.m_Axis[2]};
    m_Centre = {record.m_Centre[0], record.m_Centre[1], record.m_Centre[2]};
    m_Roll = record.m_Roll;
    m_Fov = record.m_Fov;
    // The planes and the field of view were assigned directly, so the projection has to be rebuilt
    // from them.
    UpdateProjection();
}

D3DXVECTOR3 CRoundControlledCamera::RolledDirection() const
{
    return Turned(Normalized(m_Eye - m_Centre), m_Axis, m_Roll);
}

// m_Axis is the direction of view, and the line from the centre to the eye fixes which way is up.
// With the eye at (0, 0, 20000), the centre at the origin, axis (0, 1, 0) and no roll, right is
// (1, 0, 0) and up is (0, 0, 1). The axis must not be parallel to that line, or the cross product
// vanishes.
void CRoundControlledCamera::UpdateView()
{
    AdvanceZoom();
    const D3DXVECTOR3 d = RolledDirection();
    const D3DXVECTOR3 r = Normalized(Cross(m_Axis, d));
    const D3DXVECTOR3 v = Normalized(Cross(r, m_Axis));
    m_View = BuildViewMatrix(r, v, m_Axis, m_Eye);
    m_Up = v;
    m_Right = r;
    D3DXMatrixTranslation(&m_WorldMatrix, m_Eye.x, m_Eye.y, m_Eye.z);
}

void CRoundControlledCamera::TurnWithMouse()
{
    POINT cursor = {};
    Platform::GetCursorPos(&cursor);
    // The first step has no earlier cursor, so it starts from a motion of zero.
    if (!m_bPreviousCursorKnown) {
        m_bPreviousCursorKnown = true;
        m_PreviousCursor = cursor;
    }
    if (!m_bMouseNeedsLeftButton || IsHeld(VK_LBUTTON)) {
        // ShowCursor keeps a count, so the flag makes sure that one hide is matched by one show.
        if (m_bCursorShown) {
            Platform::ShowCursor(FALSE);
            m_bCursorShown = false;
            m_HiddenCursor = cursor;
        }
        // The cursor is kept away from the edges, so the turning never stops at one.
        auto recentre = [](LONG& coordinate, LONG& previous) {
            if (coordinate < 10 || coordinate > 400) {
                // The previous position shifts by the same amount, which preserves the motion. A
                // cursor at 405 with 398 before becomes 200 with 193 before, still 7 apart.
                previous += 200 - coordinate;
                coordinate = 200;
            }
        };
        recentre(cursor.x, m_PreviousCursor.x);
        recentre(cursor.y, m_PreviousCursor.y);
        Platform::SetCursorPos(cursor.x, cursor.y);
        const float dx = static_cast<float>(cursor.x - m_PreviousCursor.x);
        const float dy = static_cast<float>(cursor.y - m_PreviousCursor.y);
        if (dx != 0.0f || dy != 0.0f) {
            const D3DXVECTOR3 unrolled = Normalized(m_Eye - m_Centre);
            const D3DXVECTOR3 d = Turned(unrolled, m_Axis, m_Roll);
            // The mouse turns the direction of view and leaves the eye in place; 100 pixels
            // sideways are 0.2 radians.
            m_Axis = Turned(m_Axis, d, dx * -0.002f);
            const D3DXVECTOR3 beforeTilt = m_Axis;
            m_Axis = Turned(m_Axis, Cross(m_Axis, d), dy * -0.0003f);
            if (m_bAxisAngleLimit) {
                // Both vectors must have unit length for their dot product to be the cosine of the
                // angle.
                m_Axis = Normalized(m_Axis);
                const D3DXVECTOR3 towardsCentre = -unrolled;
                const float angle = std::acos(D3DXVec3Dot(&towardsCentre, &m_Axis));
                // Written as a negation so that a NaN, which acos returns if rounding pushes the
                // cosine past 1, also counts as outside. Just the tilt is undone; the sideways
                // turn stays.
                if (!(angle >= m_LowestAxisAngle && angle <= m_HighestAxisAngle))
                    m_Axis = beforeTilt;
            }
        }
    } else if (!m_bCursorShown) {
        Platform::SetCursorPos(m_HiddenCursor.x, m_HiddenCursor.y);
        Platform::ShowCursor(TRUE);
        m_bCursorShown = true;
    }
    m_PreviousCursor = cursor;
}

void CRoundControlledCamera::TurnWithKeys()
{
    const D3DXVECTOR3 d = RolledDirection();
    const D3DXVECTOR3 c = Cross(m_Axis, d);
    auto turnAbout = [this](const D3DXVECTOR3& pivot, float angle) {
        // A point 1000 units ahead is turned along with the eye, and the difference gives the
        // turned axis. It has to be computed before m_Eye changes.
        const D3DXVECTOR3 axisPoint = Turned(m_Eye + m_Axis * 1000.0f, pivot, angle);
        m_Eye = Turned(m_Eye, pivot, angle);
        m_Axis = Normalized(axisPoint - m_Eye);
    };
    // The part of the axis perpendicular to the eye direction. Both pivots are worked out before
    // the keys are read, so opposite keys held together cancel.
    const D3DXVECTOR3 sideways = Normalized(Cross(d, c));
    if (IsHeld(StrafeLeftKey()))
        turnAbout(sideways, -0.01f);
    if (IsHeld(StrafeRightKey()))
        turnAbout(sideways, 0.01f);
    const D3DXVECTOR3 across = Normalized(c);
    if (IsHeld(ForwardKey()))
        turnAbout(across, -0.01f);
    if (IsHeld(BackKey()))
        turnAbout(across, 0.01f);
}

void CRoundControlledCamera::Update()
{
    TurnWithMouse();
    TurnWithKeys();
    if (m_bDistanceKeys) {
        // Distance changes along the line through centre and eye, 100 units a step, so the
        // direction from the centre is kept.
        const D3DXVECTOR3 outwards = Normalized(m_Eye - m_Centre);
        if (IsHeld(UpKey()))
            m_Eye += outwards * 100.0f;
        if (IsHeld(DownKey()))
            m_Eye -= outwards * 100.0f;
    }
    if (m_bRollKeys) {
        if (IsHeld(VK_DELETE))
            m_Roll -= 0.01f;
        if (IsHeld(VK_NEXT))
            m_Roll += 0.01f;
    }
    HandleStateKeys();
}

bool CRoundControlledCamera::IsControlKey(int virtualKey)
{
    if (IsSharedControlKey(virtualKey))
        return true;
    return !m_bWasdKeys && (virtualKey == VK_NEXT || virtualKey == VK_END ||
                            (virtualKey >= VK_LEFT && virtualKey <= VK_DOWN) ||
                            virtualKey == VK_INSERT || virtualKey == VK_DELETE);
}

void CRoundControlledCamera::SetOptions(bool mouseNeedsLeftButton, bool rollKeys, bool distanceKeys,
                                        bool axisAngleLimit)
{
    m_bMouseNeedsLeftButton = mouseNeedsLeftButton;
    m_bRollKeys = rollKeys;
    m_bDistanceKeys = distanceKeys;
    // The limit is checked when the mouse tilts the axis; switching it on does not move an axis
    // that is already outside.
    m_bAxisAngleLimit = axisAngleLimit;
}

void CRoundControlledCamera::SetPitchLimits(float lowest, float highest)
{
    m_LowestAxisAngle = lowest;
    m_HighestAxisAngle = highest;
    const D3DXVECTOR3 d = Normalized(m_Eye - m_Centre);
    // Starts from the direction towards the centre and turns it by the middle of the limits, in
    // radians, so the axis begins inside the range. Limits of 0.2 and 1.0 put it 0.6 from that
    // direction.
    m_Axis = Turned(-d, Cross(d, m_Axis), (lowest + highest) / 2.0f);
}

void CRoundControlledCamera::SetDistance(float distance)
{
    // Needs an eye away from the centre, since the direction comes from their difference. The axis
    // is not changed.
    m_Eye = m_Centre + Normalized(m_Eye - m_Centre) * distance;
}

void CRoundControlledCamera::SetEyeAndUp(const D3DXVECTOR3& eye, const D3DXVECTOR3& axis)
{
    m_Eye = eye;
    m_Axis = axis;
    const D3DXVECTOR3 d = Normalized(m_Eye - m_Centre);
    // The given axis just chooses the side to turn to. With the default limits the angle is 1.309,
    // or 75 degrees: for a centre at the origin, eye (0, 0, 100) and axis (0, 1, 0) give about (0,
    // 0.966, -0.259). Limits must be set beforehand to count.
    m_Axis = Turned(-d, Cross(m_Axis, d), (m_LowestAxisAngle + m_HighestAxisAngle) / 2.0f);
}
