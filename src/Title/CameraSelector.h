// The title's shots: the sleigh scene's cameras grouped by the number in their names, a balanced
// choice of group and camera for each shot, from time to time a tracking shot (one camera placed
// behind the sleigh, looking past it at a nearby town), the shot clock, and the black fade at
// both ends of every shot, which the picture and the sounds follow.
// Main thread only.
// Does not: read the pack or the tuning tree (the application does), or make a camera current.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Utils/RandomHelpers.h"
#include "Utils/Timer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Camera;
class NivorSani;
class Object;
class Scene;

// One shot's camera.
struct CameraEntry {
    Camera* pCamera = nullptr;  // owned by the sleigh scene
    float Speed = 1.0f;         // of the camera's animation during the shot
    float Duration = 10.0f;     // seconds
    int Group = 1;              // from the name, counted from 1
    bool bRandomStart = false;  // the animation is entered at a random point
};

using CameraGroup = BalancedRandomChooser<CameraEntry>;

// A place a tracking shot can look at, while the team is within its distance.
struct SecondaryTrackingObject {
    Object* pObject = nullptr;
    float MaxDistance = 1000.0f;
};

// The highest group number a camera's name may give: the groups are a table indexed by it.
inline constexpr int kMaxCameraGroup = 100;

// The entry a pack camera's name describes, "Camera<G>_<D>" or "Camera<G>_<D>c<C>" plus anything:
// group G, shots of D seconds, the animation played whole over D seconds, or at the pace of C
// seconds from a random point. Another name logs "FAILED to match camera name: %s\n" and gives
// nothing. Numbers too large for an int come back as -1, which AddCamera refuses.
std::optional<CameraEntry> MakeCameraEntry(Camera& camera);

class CameraSelector {
public:
    CameraSelector();

    // The camera of the tracking shots; without it no tracking shot is tried.
    void SetTrackingCamera(Scene& scene, const std::string& name);
    // A tracking shot needs a town near the flight's lead and follows its third path object;
    // without a flight no tracking shot is tried.
    void SetSleighFlight(const NivorSani* pFlight) { m_pSleighFlight = pFlight; }
    void AddSecondaryTrackingObject(Object* pObject);
    std::vector<SecondaryTrackingObject>& GetSecondaryTrackingObjects() { return m_Secondary; }
    // A group number outside 1..kMaxCameraGroup, a duration that is not positive, or a speed
    // that is negative or not finite: "Bad camera %s.\n", nothing added. Groups up to the
    // entry's are created, empty ones included (they are never picked).
    void AddCamera(const CameraEntry& entry);
    size_t GetGroupCount() const { return m_OwnedGroups.size(); }
    CameraGroup& GetGroup(size_t index) { return *m_OwnedGroups.at(index); }

    // A tracking shot when one is due, allowed by chance and a town is near the lead; otherwise
    // a balanced pick of a group with cameras, then of a camera in it. An entry without camera
    // when no group has one.
    CameraEntry NextCamera();
    CameraEntry ChooseCamera(CameraGroup& group);
    // Every frame while the selector shows: starts the next shot when the current one is over
    // (freezing the old camera's animation) and returns the current shot's camera, or null.
    Camera* UpdateCameraSwitch();
    // Brightness of the shot on screen: 0 black at a cut, 1 full; 1 with a black time <= 0.
    float GetShotFadeFactor();
    // Places the tracking camera behind the tracked object, on the line from the town it looks
    // at; nothing without a tracked object.
    void UpdateTrackingCamera();

    void SetBlackTime(float seconds) { m_BlackTime = seconds; }
    void SetTrackingDirOffset(float distance) { m_TrackingDirOffset = distance; }
    void SetTrackingOffset(const D3DXVECTOR3& offset) { m_TrackingOffset = offset; }
    void SetTrackingProbability(float percent) { m_TrackingProbability = percent; }
    // Each redraws the normal shots until the next tracking shot, when maximum >= minimum.
    void SetTrackingIntervalMax(int shots);
    void SetTrackingIntervalMin(int shots);

    Object* GetTrackedObject() const { return m_pTrackedObject; }
    const CameraEntry& GetTrackingEntry() const { return m_TrackingEntry; }
    const CameraEntry& GetCurrentShot() const { return m_CurrentShot; }
    int GetShotsUntilTracking() const { return m_ShotsUntilTracking; }
    CLocalTimer& GetShotTimer() { return m_ShotTimer; }

private:
    void DrawShotsUntilTracking();
    // The tracking shot aimed at the town nearest the lead, or nothing when none is in reach.
    std::optional<CameraEntry> TryTrackingShot();

    BalancedRandomChooser<CameraGroup*> m_Groups;  // index = group number - 1
    std::vector<std::unique_ptr<CameraGroup>> m_OwnedGroups;
    CameraEntry m_TrackingEntry;
    std::vector<SecondaryTrackingObject> m_Secondary;
    Object* m_pTrackedObject = nullptr;
    const NivorSani* m_pSleighFlight = nullptr;
    float m_TrackingDirOffset = 100.0f;
    D3DXVECTOR3 m_TrackingOffset{0.0f, 0.0f, 0.0f};
    float m_TrackingProbability = 50.0f;  // percent
    int m_TrackingIntervalMin = 1;
    int m_TrackingIntervalMax = 1;
    int m_ShotsUntilTracking = 0;
    CameraEntry m_CurrentShot;
    CLocalTimer m_ShotTimer;
    // 0 starts the first shot on the first call.
    float m_ShotDuration = 0.0f;
    float m_BlackTime = 1.0f;
};
