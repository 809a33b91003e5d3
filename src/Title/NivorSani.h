// The sleigh team's flight: a handful of "PathMoveDummy" objects of the sleigh scene, everything
// attached to them following through the hierarchy, carried along an endless path of stretches
// that each circle one control position of the landscape (a town or a free point) clockwise and
// leave it towards the midpoint to the next. Height is a base altitude plus slow noise, pulled
// down in a half-cosine dip near the towns; each carried object turns to its heading, pitches by
// its mean climb and rolls into turns. The same object plays the driver's queue of riding and
// looking clips with the occasional ho-ho, and each reindeer's endless run.
// NivorSaniManager adds the control positions and the plan of positions ahead.
// Main thread only. Randomness comes from Platform::rand, so a seeded run repeats.
// Does not: own the scene objects (the scenes outlive it), read tuning keys (the title does),
// or move anything before its set-up found the five dummies and the driver.
#pragma once

#include "Particles/SleighFlightView.h"
#include "Units/Path.h"
#include "Utils/RandomHelpers.h"

#include "Platform/D3DX/D3DX9.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class AnimationController;
class CUnit;
class GeomObject;
class NivorSaniManager;
class Object;
class Scene;

class NivorSani : public CSleighFlightView {
public:
    // One carried object; the flight creates and owns it.
    struct PathObject {
        bool bRotate = true;  // pitched (and rolled, with bRoll) besides turned to its heading
        bool bRoll = true;
        Object* pObject = nullptr;
        float Lag = 0.0f;  // 3D distance behind the lead at set-up
        D3DXVECTOR3 PreviousPosition{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 PathPosition{0.0f, 0.0f, 0.0f};  // z unused for the object
        D3DXVECTOR3 Direction{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 PreviousDirection{0.0f, 0.0f, 0.0f};
        D3DXVECTOR3 VelocityDirection{0.0f, 0.0f, 0.0f};
        float Distance = 0.0f;       // along the path it follows now
        float TotalDistance = 0.0f;  // never reset by a change of path; drives the height noise
        float AltitudeOffset = 0.0f;
        CPath* pPath = nullptr;  // the flight's current or next path
        NivorSani* pOwner = nullptr;
        float RollAngle = 0.0f;
        std::deque<double> PitchHistory;  // newest climb angles, at most 20
        std::deque<float> RollHistory;    // newest roll targets, at most 10
    };

    // A town that pulls the flight down within its radius, to its height at the centre.
    struct AltitudeTarget {
        Object* pObject = nullptr;
        float Height = 0.0f;
        float Radius = 0.0f;
    };

    // One reindeer: its controller plays "Run"; the beards' controllers only bind the beard
    // skins to its skeleton and live as long as the record.
    struct DeerAnimation {
        DeerAnimation();
        ~DeerAnimation();
        std::unique_ptr<AnimationController> pController;
        GeomObject* pMesh = nullptr;
        Object* pPelvis = nullptr;
        std::vector<std::unique_ptr<AnimationController>> BeardControllers;
    };

    struct FaceBone {
        Object* pObject = nullptr;  // null when the scene lacks it
        std::unique_ptr<AnimationController> pController;
    };

    // A clip group between rides; the default is what an empty chooser yields.
    struct LookChoice {
        std::string Name = "Look1";
        bool bHasRideTransitions = true;
    };

    explicit NivorSani(NivorSaniManager* pOwner);
    ~NivorSani() override;
    NivorSani(const NivorSani&) = delete;
    NivorSani& operator=(const NivorSani&) = delete;

    // ---- Set-up ----
    // Missing names log and add nothing.
    void AddPathObject(Scene* pScene, const std::string& name);
    void AddPathObject(Object* pObject);
    void AddPathObjectNoRot(Scene* pScene, const std::string& name);
    void AddPathObjectNoRot(Object* pObject);
    void AddPathObjectNoRoll(Scene* pScene, const std::string& name);
    void AddPathObjectNoRoll(Object* pObject);
    // The object of the fifth dummy, whose hierarchy is updated after the transforms.
    void SetHierarchyObject(PathObject* pPathObject) { m_pHierarchyObject = pPathObject; }
    // Lags from the lead, sorted ascending, distances 2 x Lmax - lag on the current path.
    void InitPathObjects();
    // A missing name is skipped silently.
    void AddAltitudeTarget(Scene* pScene, const std::string& name);
    // With everything found the flight moves; otherwise one log line says what is missing and
    // every sub-step does nothing.
    bool CheckComplete();
    bool IsComplete() const { return m_bComplete; }

    // ---- Per frame ----
    // One frame of e seconds: the altitude ramp (rampSeconds <= 0: full at once), n sub-steps
    // (numUpdates truncated, at least 1, capped), then the driver's queue.
    void UpdateFrame(float e, float rampSeconds, float amplitude, float numUpdates);
    // One sub-step of t seconds; below 0.0001 s nothing happens.
    void Update(float t);
    void MovePathObject(PathObject& o, float t);
    void UpdateRoll(PathObject& o, float t);
    void UpdatePathObjectTransform(PathObject& o);
    // The process-wide accumulator of the altitude ramp back to 0 (a new run, or a test).
    static void ResetAltitudeRamp();

    // ---- Path stretches (FlightPath.cpp) ----
    void BuildPath(CPath* pOut);
    // pNext in: the next control position; out: its new random shift.
    void BuildManeuverPath(CPath* pOut, const D3DXVECTOR3& lead, const D3DXVECTOR3& previous,
                           const D3DXVECTOR3& midpoint, D3DXVECTOR3& next);
    // start, count - 1 points evenly between, end (count 0 or 1: start and end only).
    static void AddLinePoints(std::vector<D3DXVECTOR3>& points, const D3DXVECTOR3& start,
                              const D3DXVECTOR3& end, unsigned count);

    // ---- Driver and reindeer (RiderAnimation.cpp) ----
    // Nothing without the mesh or the skeleton root.
    void CreateCharacter(Scene* pScene, const std::string& meshName, const std::string& rootName);
    void QueueRiderAnimations(float e);
    void StartHoHo();
    // One reindeer: "Run" endless at a random speed within the deer speed range; its beards
    // skinned to its skeleton. Nothing without d + "Pelvis" or d + "mesh01".
    void AddDeerAnimation(Scene* pScene, const std::string& deerName);
    // The driver's unit and every controller go before the sleigh scene does (their skinning
    // is attached to its meshes); the flight stands still from then on.
    void ReleaseAnimations();

    // ---- Tuned values; a rejected value keeps the field ----
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetBaseAltitude(float altitude) { m_BaseAltitude = altitude; }
    void SetAltitudeAmplitude(float amplitude) { m_AltitudeAmplitude = amplitude; }
    void SetAltitudeFrequency(float frequency) { m_AltitudeFrequency = frequency; }
    void SetRollFactor(float factor) { m_RollFactor = factor; }
    // Degrees per second and degrees, of either sign.
    void SetRollRateLimitDegrees(float degrees);
    void SetRollLimitDegrees(float degrees);
    void SetRollLookAhead(float distance) { m_RollLookAhead = distance; }
    void SetHeadingBackOff(float distance) { m_HeadingBackOff = distance; }
    void SetSmoothPathSubdivision(float value);   // above 10
    void SetManeuverAngleDegrees(float degrees);  // above 1
    void SetStartLinePoints(float value);         // 1 or more
    void SetFinishLinePoints(float value);        // 1 or more
    void SetPolylinePath(float value) { m_bPolylinePath = value > 0.5f; }
    void SetDeerSpeedRange(float minimum, float maximum);
    // Each draws the ho-ho countdown again.
    void SetHoHoMaxInterval(float seconds);
    void SetHoHoMinInterval(float seconds);
    void SetNumAnimationsMax(float value);
    void SetNumAnimationsMin(float value);
    void SetAltitudeTarget(size_t index, float height, float radius);

    // ---- What others read ----
    float GetSpeed() const override { return m_Speed; }
    float GetBaseAltitude() const override { return m_BaseAltitude; }
    D3DXVECTOR3 GetMoveDirection() const override;
    CPath* GetCurrentPath() const override;
    float GetPathDistance() const override;
    PathObject* GetLeadObject() const { return m_pLeadObject; }
    PathObject* GetTrailingObject() const { return m_pTrailingObject; }
    PathObject* GetHierarchyObject() const { return m_pHierarchyObject; }
    const D3DXVECTOR3& GetLeadPosition() const { return m_LeadPosition; }
    // The lead's unit heading.
    D3DXVECTOR3 GetLeadDirection() const;
    size_t GetPathObjectCount() const { return m_PathObjects.size(); }
    PathObject* GetPathObject(size_t index) const;
    // Null with fewer than three.
    PathObject* GetThirdPathObject() const { return GetPathObject(2); }
    CPath& GetNextPath() { return m_NextPath; }
    CPath& GetFlownPath() { return m_CurrentPath; }
    float GetTurnRadius() const { return m_TurnRadius; }
    float GetOffsetRange() const { return m_OffsetRange; }
    int GetControlIndex() const { return m_ControlIndex; }
    Object* GetCurrentControlPosition() const { return m_pCurrentControlPosition; }
    const D3DXVECTOR3& GetCurrentOffset() const { return m_CurrentOffset; }
    float GetAltitudeAmplitude() const { return m_AltitudeAmplitude; }
    float GetRollFactor() const { return m_RollFactor; }
    float GetRollRateLimit() const { return m_RollRateLimit; }
    float GetRollLimit() const { return m_RollLimit; }
    float GetRollLookAhead() const { return m_RollLookAhead; }
    int GetSmoothPathSubdivision() const { return m_SmoothPathSubdivision; }
    float GetManeuverAngle() const { return m_ManeuverAngle; }
    int GetStartLinePoints() const { return m_StartLinePoints; }
    int GetFinishLinePoints() const { return m_FinishLinePoints; }
    bool IsPolylinePath() const { return m_bPolylinePath; }
    size_t GetAltitudeTargetCount() const { return m_AltitudeTargets.size(); }
    const AltitudeTarget* GetAltitudeTarget(size_t index) const;
    size_t GetDeerAnimationCount() const { return m_DeerAnimations.size(); }
    DeerAnimation* GetDeerAnimation(size_t index) const;
    CUnit* GetRider() const { return m_pRider.get(); }
    const std::vector<FaceBone>& GetFaceBones() const { return m_FaceBones; }
    float GetHoHoCountdown() const { return m_HoHoCountdown; }
    float GetDeerSpeedMin() const { return m_DeerSpeedMin; }
    float GetDeerSpeedMax() const { return m_DeerSpeedMax; }
    int GetNumAnimationsMax() const { return m_NumAnimationsMax; }
    int GetNumAnimationsMin() const { return m_NumAnimationsMin; }

protected:
    void AddPathObject(Object* pObject, bool bRotate, bool bRoll);
    // Appends one group of the driver's clips.
    void QueueRiderGroup();
    void DrawHoHoCountdown();
    void SetRiderSkinning(bool bActive);

    std::vector<std::unique_ptr<PathObject>> m_PathObjects;
    PathObject* m_pHierarchyObject = nullptr;
    PathObject* m_pTrailingObject = nullptr;
    PathObject* m_pLeadObject = nullptr;
    NivorSaniManager* m_pOwner;
    float m_Speed = 50.0f;
    CPath m_NextPath;
    CPath m_CurrentPath;
    int m_SmoothPathSubdivision = 100;
    float m_ManeuverAngle;  // radians, pi / 5 at construction
    int m_StartLinePoints = 5;
    int m_FinishLinePoints = 7;
    bool m_bPolylinePath = false;
    float m_HeadingBackOff = 10.0f;
    D3DXVECTOR3 m_LeadPosition{0.0f, 0.0f, 0.0f};
    Object* m_pCurrentControlPosition = nullptr;
    int m_ControlIndex = 0;
    D3DXVECTOR3 m_CurrentOffset{0.0f, 0.0f, 0.0f};
    float m_TurnRadius = 700.0f;
    float m_OffsetRange = 200.0f;
    float m_BaseAltitude = 300.0f;
    float m_AltitudeAmplitude = 200.0f;
    float m_AltitudeFrequency = 0.001f;
    float m_Step = 0.0f;
    float m_RollFactor = 0.0f;
    float m_RollRateLimit = 0.0f;
    float m_RollLimit = 0.0f;
    float m_RollLookAhead = 0.0f;

    // The driver and the reindeer.
    float m_DeerSpeedMin = 1.1f;
    float m_DeerSpeedMax = 1.3f;
    std::vector<std::unique_ptr<DeerAnimation>> m_DeerAnimations;
    std::unique_ptr<CUnit> m_pRider;
    BalancedRandomChooser<LookChoice> m_LookChooser;
    int m_NumAnimationsMax = 1;
    int m_NumAnimationsMin = 1;
    std::vector<FaceBone> m_FaceBones;
    float m_HoHoCountdown = 0.0f;
    float m_HoHoMaxInterval = 0.0f;
    float m_HoHoMinInterval = 0.0f;

    std::vector<AltitudeTarget> m_AltitudeTargets;
    bool m_bComplete = false;
    // The over-large "Nivor.NumUpdates" is logged once until the value changes.
    bool m_bNumUpdatesCapped = false;
};

class NivorSaniManager : public NivorSani {
public:
    struct PlannedPosition {
        Object* pObject = nullptr;
        unsigned Sequence = 0;
    };

    NivorSaniManager();

    // Missing names log and add nothing.
    void AddMainControlPosition(Scene* pScene, const std::string& name);
    void AddSecondaryControlPosition(Scene* pScene, const std::string& name);
    void AddMainControlPosition(Object* pObject) { m_MainControlPositions.push_back(pObject); }
    void AddSecondaryControlPosition(Object* pObject)
    {
        m_SecondaryControlPositions.push_back(pObject);
    }

    // The planned position of sequence number index; advances index.
    Object* GetControlPosition(int& index);
    void PlanControlPositions(unsigned count);
    // A random entry farther than 4 x the turn radius from previous (any entry without one);
    // null when none qualifies.
    Object* PickControlPosition(const std::vector<Object*>& list, Object* previous);
    // A random entry other than previous, without the distance rule.
    static Object* PickOtherThan(const std::vector<Object*>& list, Object* previous);
    // Collects the candidates of the distance rule.
    void CollectCandidates(const std::vector<Object*>& list, Object* previous,
                           std::vector<Object*>& candidates) const;

    const std::vector<Object*>& GetMainControlPositions() const { return m_MainControlPositions; }
    const std::vector<Object*>& GetSecondaryControlPositions() const
    {
        return m_SecondaryControlPositions;
    }
    const std::deque<PlannedPosition>& GetPlan() const { return m_Plan; }

private:
    std::vector<Object*> m_MainControlPositions;
    std::vector<Object*> m_SecondaryControlPositions;
    std::deque<PlannedPosition> m_Plan;
};
