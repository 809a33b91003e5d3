// Named animations of scene objects: each name stands for a frame range of one object's key
// track, played as a transform animation (the object and optionally its children), a mesh
// key-frame animation of a geometry object, or a skeletal animation (a bone hierarchy whose root
// is the object, deforming a geometry object on the CPU through a skinning modifier the
// controller attaches once per geometry object and owns). Starting hands the range, speed, loops
// and offset to the object, whose own clock plays it; the controller keeps only a clock of its
// own for start times.
// Does not: advance time, check names for duplicates (the first entry of a name wins), or
// remove entries before it is destroyed.
#pragma once

#include "Utils/Timer.h"

#include <memory>
#include <string>
#include <vector>

class GeomObject;
struct lua_State;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;

// A start request; the animation set and the script methods keep these.
struct AnimationParameters {
    std::string Name;
    int LoopCount = -1;        // -1 endless
    float BlendTime = 0.0f;    // seconds; 0 starts without blending
    float StartOffset = 0.0f;  // seconds into the animation
    bool bStartChildren = true;
    bool bResetOnEnd = false;  // when the loops run out, show the first frame again
    float StartTime = 0.0f;    // the controller's clock time of a successful start
};

class AnimationController {
public:
    enum Kind : int { kMatrix = 1, kMesh = 2, kSkeletal = 3 };

    // Frame markers for the object's own animation start and end time.
    static constexpr int kAnimStartMarker = -10000000;
    static constexpr int kAnimEndMarker = -10000001;

    struct Entry {
        std::string Name;
        Object* pObject = nullptr;  // for a mesh animation the geometry object
        int From = 0;
        int To = 0;
        float Speed = 1.0f;
        int Kind = kMatrix;
    };

    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddMatrixAnimation(const std::string& name, Object* pObject, int from, int to);
    void AddMeshAnimation(const std::string& name, GeomObject* pObject, int from, int to);
    // Attaches a skinning modifier to the geometry object the first time it is named, unless
    // every mesh of it skins on the graphics hardware; the entry plays the root's track.
    void AddSkeletalAnimation(const std::string& name, int from, int to, Scene* pScene,
                              const std::string& rootName, const std::string& geomName);

    bool Start(const std::string& name, float offset, int loops, bool bStartChildren,
               bool bResetOnEnd);
    // Blended when the record has a blend time; writes the start time on success.
    bool Start(AnimationParameters& parameters);
    // A mesh animation cannot blend: false with a log line, and current stays as it was.
    bool StartBlended(const std::string& name, float blend, float offset, int loops,
                      bool bStartChildren, bool bResetOnEnd);
    // Freezes the animation where it stands: it still counts as started.
    void Stop(const std::string& name);

    void SetAnimationSpeed(const std::string& name, float speed);
    void SetAnimationSpeed(Entry* pEntry, float speed);
    // Seconds at the entry's speed; 0 for an unknown name or a speed that is not positive.
    float GetAnimationLength(const std::string& name);
    float GetAnimationLength(const Entry* pEntry) const;
    bool IsAnimationStarted(const std::string& name);
    bool IsAnimationStarted(const Entry* pEntry, bool bRecursive);
    bool IsAnyAnimationPlaying();
    // In [0, 1]; 0 unless the entry plays.
    float GetAnimationProgress(const std::string& name);
    float GetAnimationProgress(const Entry* pEntry);

    // Script entries: each pops its arguments from the top, last first (LuaBinding.h), logs a
    // missing or wrong one and checks the stack it leaves.
    // (to, from, name) for the object: AddMatrixAnimation.
    void AddAnimation(lua_State* L, Object* pObject);
    // (resetOnEnd, startChildren, loops, name): Start without offset.
    void Start(lua_State* L);
    // (flag, name), the flag ignored: Stop.
    void Stop(lua_State* L);

    void SetSkinningActive(bool bActive);
    Entry* FindAnimation(const std::string& name);
    Entry* GetCurrent() const { return m_pCurrent; }
    size_t GetSkinBindingCount() const { return m_SkinBindings.size(); }
    float GetCurrentStartTime() const { return m_CurrentStartTime; }
    float GetCurrentDuration() const { return m_CurrentDuration; }
    CLocalTimer& GetClock() { return m_Clock; }

private:
    struct SkinBinding;

    // The entry's range in milliseconds with the markers resolved.
    static void GetRangeMs(const Entry& entry, uint32_t* pStartMs, uint32_t* pEndMs);
    // Makes the entry current and computes its start time and duration.
    void MakeCurrent(Entry* pEntry, float startTime);
    // Whether the entry's object plays its kind of animation; skeletal ones optionally through
    // the bones below the root.
    static bool IsPlaying(const Entry& entry, bool bRecursive);
    // Passes a new speed to the clock that plays the entry.
    static void ApplySpeed(const Entry& entry, float speed);

    Entry* m_pCurrent = nullptr;
    std::vector<std::unique_ptr<Entry>> m_Animations;
    std::vector<std::unique_ptr<SkinBinding>> m_SkinBindings;
    CLocalTimer m_Clock;
    float m_CurrentStartTime = 0.0f;
    float m_CurrentDuration = 0.0f;
};
