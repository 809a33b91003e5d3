// Object: the base of every scene node (geometry objects, cameras, lights, plain helper nodes).
// It carries a name, a place in a parent/child hierarchy (children are not owned: the scene owns
// every object), a local and a world transform, a key-framed transform track with its clock,
// events and blended starts, per-frame modifiers, JSON metadata, a billboard mode and a debug
// overlay. The scene walks the hierarchy once per frame from its root with UpdateHierarchy.
// Also here: the process-wide modifier switch and scene camera, FastSqrt, DecomposeMatrix,
// LerpMatrix and PrintMatrix.
// Does not: own or delete children or modifiers, enforce unique names (the scene does), or draw.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Utils/Timer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Camera;
class CLog;
class ObjectModifier;
class Object;

namespace ScenePack {
class ObjectProperties;
}

// A time-stamped callback of an object's track: called when playback passes Time (seconds).
struct AnimationEvent {
    float Time = 0.0f;
    std::function<void(void* user, Object* object, float position)> Callback;
    void* User = nullptr;
};

// Called on every evaluation whose pose is taken from key Key.
struct KeyCallback {
    int32_t Key = 0;
    void (*Function)() = nullptr;
};

struct KeyFrame {
    float Time = 0.0f;  // seconds
    D3DXMATRIX Matrix;
};

// Kind codes of Object::GetObjectType.
enum ObjectType : int {
    kObjectGeometry = 0,
    kObjectLight = 1,
    kObjectCamera = 2,
    kObjectPlain = 3
};

// The longest frame table a track may need (about 9.7 hours at 30 frames a second), and the
// most frames a track may make per key it holds (34 seconds at 30 frames a second), so that a
// few bytes of keys cannot ask for megabytes of table; a track that needs more is read as its
// first key alone.
inline constexpr int64_t kMaxTrackFrames = int64_t{1} << 20;
inline constexpr int64_t kMaxTrackFramesPerKey = 1024;

// The grid step of tracks exported at 30 frames a second, in milliseconds.
inline constexpr float kThirtyFpsFrameMs = 33.333332f;

class alignas(16) Object {
public:
    explicit Object(std::string name = {});
    // From a scene pack: name, parent name, animation window, key track and metadata. Names that
    // begin with "bb3" turn towards the camera's up vector. Metadata that does not parse is
    // dropped with a log line; a track whose times do not increase is read as its first key.
    explicit Object(const ScenePack::ObjectProperties& properties);
    virtual ~Object() = default;
    Object(const Object&) = delete;

    // A clone under a new name, linked below the source's parent: it shares the source's key
    // track, has no children and no modifiers (pending ones are copied). Null, with a log line,
    // when the source has no parent.
    static std::unique_ptr<Object> ObjectFromCopy(Object& source, std::string name);
    // Member-wise copy of everything, parent, children, modifiers and metadata included; the
    // key track becomes shared with the other object.
    void Assign(const Object& other) { *this = other; }

    virtual int GetObjectType() { return kObjectPlain; }
    virtual bool IsDrawable() { return false; }
    virtual bool IsTransparent() { return false; }
    // Evaluates the track and recomputes the world matrix (local × parentWorld), then turns a
    // billboard towards the scene camera. A static object keeps its world matrix.
    virtual void Update(const D3DXMATRIX& parentWorld);
    virtual void PreUpdate() {}
    virtual bool IsVisible() { return true; }
    // Three floats: the world translation.
    virtual const float* GetPosition() { return &m_WorldMatrix._41; }
    virtual const float* GetLocalPosition() { return &m_LocalMatrix._41; }
    // Clears the static flag of this object and of every descendant.
    virtual void MakeDynamic();
    virtual bool SetShowInfo(bool show)
    {
        m_bShowInfo = show;
        return true;
    }
    virtual bool GetShowInfo() { return m_bShowInfo; }

    // ---- Hierarchy ----
    // Takes the child from its old parent first; a child already here moves to the end.
    void AddChild(Object* child);
    // Erases the child from the list; its own parent pointer and parent name stay.
    void RemoveChild(Object* child);
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    bool HasChildren() const { return m_bHasChildren; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }
    // The per-frame walk below this object: its overlay, its modifiers (when the switch is on),
    // then PreUpdate, Update and UpdateHierarchy of every child in order. The object's own
    // Update is its parent's business.
    void UpdateHierarchy();
    // Calls function for every child in order, then recurses into each child in order.
    void ForEachDescendant(const std::function<void(Object*)>& function);
    // The name, then every child's hierarchy one tab further in, as log lines.
    void PrintHierarchy(const std::string& indent);

    // ---- Names, flags, transforms ----
    const std::string& GetName() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    void SetStatic(bool bStatic) { m_bStatic = bStatic; }
    bool IsStatic() const { return m_bStatic; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    // For modifiers and physics, which move an object after its world matrix was computed.
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_WorldMatrix = matrix; }
    // Copies the matrix into the local matrix; a static object becomes dynamic.
    void SetLocalMatrix(const D3DXMATRIX& matrix);
    // Writes the local translation and clears the static flag.
    void SetLocalPosition(float x, float y, float z);
    // Places the object in the world at once, for objects that no walk updates (sound emitters
    // of the title); the next Update recomputes the world matrix.
    void SetPosition(float x, float y, float z)
    {
        m_WorldMatrix._41 = x;
        m_WorldMatrix._42 = y;
        m_WorldMatrix._43 = z;
    }
    float GetFramePeriod() const { return m_FramePeriod; }
    uint32_t GetAnimationTimeStart() const { return m_AnimTimeStart; }
    uint32_t GetAnimationTimeEnd() const { return m_AnimTimeEnd; }
    float GetWorldDistanceTo(const D3DXVECTOR3& point) const;
    float GetLocalDistanceTo(const D3DXVECTOR3& point) const;
    // Null when the pack gave no metadata or it did not parse.
    const nlohmann::json& GetMetadata() const { return m_Metadata; }

    // ---- Billboards: the scene sets the "bb_" and "bb2_" modes when it adds an object ----
    void SetBillboard(bool enabled) { m_bBillboard = enabled; }
    bool IsBillboard() const { return m_bBillboard; }
    // Set: turn about the local Z axis towards the camera position; clear: face the camera fully.
    void SetBillboardFacesCameraPosition(bool faces) { m_bBillboardFacesCameraPosition = faces; }
    void UseSphericalBillboard() { m_bBillboardFacesCameraPosition = false; }
    bool GetBillboardFacesCameraPosition() const { return m_bBillboardFacesCameraPosition; }
    bool GetBillboardFacesCameraUp() const { return m_bBillboardFacesCameraUp; }

    // ---- Modifiers ----
    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    // Joins the modifier list on the next walk, so a modifier may add one while it runs.
    void AddPendingModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    // The index-th modifier (0 = the first) whose type name matches, or null.
    ObjectModifier* FindModifier(const std::string& typeName, int index);

    // ---- Key-frame playback ----
    // Plays [startMs, endMs] of the track from offsetMs into it, loopCount times (-1 endless); at
    // the end the range start shows when returnToStart is set, else the range end. With
    // recursive, children that start with their parent start too.
    void PlayAnimation(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                       int32_t loopCount, bool recursive, bool returnToStart);
    // The same, moving first from the current pose to the track over blendSeconds (below 0.005
    // a plain start).
    void PlayAnimationBlended(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                              float blendSeconds, int32_t loopCount, bool recursive,
                              bool returnToStart);
    void StopAnimation(bool recursive, bool resetToFirstKey);
    // This object's clock speed and every descendant's.
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return m_AnimationClock.GetSpeed(); }
    bool IsAnimationPlaying(bool recursive);
    void SetStartAnimationFromParent(bool start, bool recursive);
    // Key 0, or time 0 and the identity without keys.
    KeyFrame GetFirstKeyFrame() const;
    // Refuses (false, a log line) an empty callback.
    bool AddAnimationEvent(float time, std::function<void(void*, Object*, float)> callback,
                           void* user);
    void ClearAnimationEvents() { m_AnimationEvents.clear(); }
    void AddKeyCallback(int32_t key, void (*function)())
    {
        m_KeyCallbacks.push_back({key, function});
    }
    // Brings the local matrix to the animation clock's time.
    void EvaluateAnimation();
    bool HasAnimation() const { return m_pKeyMatrices->size() >= 2; }
    int GetKeyCount() const { return static_cast<int>(m_pKeyMatrices->size()); }
    // Appends a key to the shared track (the frame table is not extended).
    void AddKeyFrame(uint32_t timeMs, const D3DXMATRIX& matrix);
    // Empties the key matrices (not the times) and clears the reversed flag.
    void ClearKeys();
    // Reverses the key order and mirrors the key times about the last one.
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_bReversed; }
    float GetAnimationTimeMs();
    float GetAnimationProgress();
    // Private copies of the shared key vectors, so later changes no longer reach the clones.
    void MakeKeysUnique();
    const std::vector<D3DXMATRIX>& GetKeyMatrices() const { return *m_pKeyMatrices; }
    const std::vector<float>& GetKeyTimes() const { return *m_pKeyTimes; }
    const std::vector<int32_t>& GetFrameTable() const { return m_FrameTable; }
    float GetFrameLength() const { return m_FrameLength; }
    CLocalTimer& GetAnimationClock() { return m_AnimationClock; }
    // The playback range of the running animation, in seconds.
    float GetPlaybackRangeStart() const { return m_RangeStart; }
    float GetPlaybackRangeLength() const { return m_RangeLength; }

protected:
    // The Object part of a clone (see ObjectFromCopy), not yet linked to a parent.
    Object(const Object& source, std::string name);
    Object& operator=(const Object&) = default;
    // After a copy of the source: the new name, no children, no modifiers (pending ones stay).
    void BecomeClone(std::string name);
    // Appends this object to the source's parent; false (nothing done) without one.
    bool LinkBesideSource(const Object& source);

    // Axis arrows, the name on screen (or pinned to its edge) and the key path.
    void DrawInfo();

    D3DXMATRIX m_LocalMatrix;
    D3DXMATRIX m_WorldMatrix;
    D3DXMATRIX m_BlendFromMatrix;
    bool m_bPlaying = false;
    int32_t m_LoopCount = 0;
    float m_RangeLength = 0.0f;
    float m_RangeStart = 0.0f;
    bool m_bHoldFirstAtEnd = false;
    float m_LastClockTime = 0.0f;
    CLocalTimer m_AnimationClock;
    bool m_bStartWithParent = true;
    bool m_bBlending = false;
    float m_BlendDuration = 0.0f;
    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    uint32_t m_AnimTimeStart = 0;
    uint32_t m_AnimTimeEnd = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pKeyMatrices;
    std::shared_ptr<std::vector<float>> m_pKeyTimes;
    float m_FrameLength = 0.0f;
    std::vector<int32_t> m_FrameTable;
    std::vector<KeyCallback> m_KeyCallbacks;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bBillboardFacesCameraPosition = false;
    bool m_bBillboardFacesCameraUp = false;
    float m_FramePeriod = 0.0f;
    float m_PreviousPosition = 0.0f;
    std::vector<AnimationEvent> m_AnimationEvents;
    bool m_bReversed = false;
    bool m_bShowInfo = false;
    nlohmann::json m_Metadata;

private:
    // Reads the key track of a pack object onto the frame grid.
    void ReadTrack(const ScenePack::ObjectProperties& properties);
    // Keeps only key 0 as a static pose.
    void KeepFirstKeyOnly();
    // Step one of a start: false (nothing changed) without two keys or a range.
    bool StartPlayback(uint32_t startMs, uint32_t endMs, float offsetMs, float speed,
                       int32_t loopCount, bool returnToStart);
    // Position in the track (seconds) for clock time t, and whether the loops are done.
    float PlaybackOffset(float t, bool& bFinished) const;
    void FireEvents(float position);
    void ApplyPose(float position);
    void ApplyBillboard();
};

// The process-wide switch that lets UpdateHierarchy apply modifiers (on at start). The title turns
// it off around one walk while it places its scene.
void SetModifiersEnabled(bool enabled);
bool GetModifiersEnabled();

// The camera billboards turn towards: the scene makes its camera current before its walk. Null:
// billboards keep their plain world matrix.
void SetSceneCamera(Camera* camera);
Camera* GetSceneCamera();

// A square root from a 65,536-entry mantissa table: 0 for 0.
float FastSqrt(float x);
// Fills FastSqrt's table; FastSqrt calls it itself on first use.
void BuildFastSqrtTables();
// T: the translation alone; S: the column lengths of the upper 3×3 on the diagonal; R: the upper
// 3×3 with each column divided by its length. Any output may be null.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* pTranslation, D3DXMATRIX* pScale,
                     D3DXMATRIX* pRotation);
// (1 − w) × a + w × b, element by element.
D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float w);
// The four rows as four log lines.
void PrintMatrix(CLog* log, const D3DXMATRIX& matrix);
// The identity as a value.
D3DXMATRIX IdentityMatrix();
// Appends root, then walks the list from its start appending each element's children, so the
// list ends with the whole tree, breadth first. Returns its size. The list is expected empty.
size_t CollectObjectTree(Object* root, std::vector<Object*>& objects);
