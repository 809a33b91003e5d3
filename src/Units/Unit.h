// CUnit: a steered actor of the scene. It writes its transform into one scene object (the root
// object, a dummy of the hierarchy) and carries one geometry object (the mesh object) whose bounds
// give its radius and culling box. Around these it keeps its own clock, an AnimationController
// with its named animations, a path, speed and turning dynamics with optional acceleration
// profiles, a walk-surface binding for the ground height, the fields collision handling in a
// crowd works on, an animation set, Lua coroutines, variables and debug strings.
// Does not: move by itself (Update plays animations and scripts only; the movement steps of a
// crowd move it), own the scene objects, the surface or the Lua state, or lock (main thread).
#pragma once

#include "Units/AnimationController.h"
#include "Units/LuaHostMemory.h"
#include "Units/Path.h"
#include "Utils/Timer.h"

#include "Platform/D3DX/D3DX9.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Object;
class Scene;
class UnitManager;
class WalkSurface;
template <typename T>
struct LuaMethodEntry;
struct NetNode;
struct lua_State;

// The speed profile over a path: vmin rising to vmax over the acceleration distance, falling back
// over the deceleration distance before the end.
struct SpeedProfileParameters {
    float MaxSpeed = 10.0f;
    float MinSpeed = 1.0f;
    float AccelerationDist = 10.0f;
    float DecelerationDist = 10.0f;
};
float SpeedProfile(const SpeedProfileParameters& profile, float distance, float length);

class CUnit {
public:
    // The script class "Unit"; its objects never delete a unit that a manager owns. Its rows
    // are data (UnitScriptMethods.cpp): each method is one row run through the same argument
    // readers, so `methods` points at a table built from them.
    static constexpr char className[] = "Unit";
    static const LuaMethodEntry<CUnit>* const methods;
    template <size_t Row>
    int ScriptMethod(lua_State* L);

    enum EState { Moving = 1, Resolve = 2, Avoid = 3 };
    enum EAccelerationType { Automatic = 1, Manual = 2 };

    CUnit();
    ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    // ---- Binding ----
    // Takes the object's world position as the unit's.
    void SetObject(Object* pObject);
    // The radius becomes the larger half extent (x or y) of the object's world bounds.
    void SetGeomObject(GeomObject* pObject);
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetUnitManager(UnitManager* pManager) { m_pUnitManager = pManager; }
    UnitManager* GetUnitManager() const { return m_pUnitManager; }
    // The path follows the same surface; the height may change by the mean grid spacing a second.
    void SetWalkSurface(WalkSurface* pSurface);
    void CopySettings(const CUnit& other);
    void SetName(std::string name) { m_Name = std::move(name); }
    const std::string& GetName() const { return m_Name; }

    // ---- Per frame: the animation set, coroutines (with a state), culling, the rigid-mesh
    // refresh and the animation speeds; it moves nothing ----
    void Update(lua_State* pState);

    // ---- Transform and dynamics ----
    // Places the position on the surface, turns towards the direction and writes the root
    // object's local matrix; the height changes from previousHeight at a limited rate.
    void ApplyTransform(float previousHeight);
    // Both return the new heading angle.
    float RotateTowards(float angle);
    float RotateTowardsAccelerated(float angle);
    // Clears the collision flag and, with acceleration on, updates the speed.
    void UpdateSpeed();

    // ---- Movement steps of a crowd (UnitSteering.cpp) ----
    // One step towards the destination over the walk surface, with the crowd's collision
    // handling and head-on avoidance.
    void FollowPath(const D3DXVECTOR3& destination);
    // One step on a straight line towards the destination.
    void MoveTo(const D3DXVECTOR3& destination);
    // One step on the swing path from the position about a to b.
    void FollowRoundPath(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
    void FollowRoundPath(Object* pA, Object* pB);
    // One step along whatever path the unit has; no collision handling.
    void Move();
    bool BuildPath(const D3DXVECTOR3& destination);
    bool DetectCollisions();
    void ResolveCollision(float step);
    int ComputeSide(const CUnit& other);
    bool BuildAvoidPath(const CUnit& other, int side, float step);
    CUnit* FindHeadOnUnit() const;
    bool IsHeadOn(const CUnit& other) const;
    bool CanPush(const CUnit& other) const;
    bool TryPushAside(CUnit& other);
    bool AcceptPushedPosition(const D3DXVECTOR3& position);
    void SteerLeft();
    void SteerRight();
    void TurnLeftBy(float angle);
    void TurnRightBy(float angle);
    CUnit* GetResolvingUnit() const;
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_CollidingUnits; }
    // Drops every reference to a unit that leaves the crowd.
    void ForgetUnit(const CUnit* pUnit);
    // Speed overrides, also used by the manager's collision pass.
    void SlowDown(float factor);
    void Hold();
    void Release();
    void SideStep(const D3DXVECTOR3& offset);
    void FollowSideStepPath(const std::vector<D3DXVECTOR3>& points);

    // ---- Placement, turning and queries (UnitPlacement.cpp) ----
    bool SetPosition(const D3DXVECTOR3& position);
    void ForceSetPosition(const D3DXVECTOR3& position);
    bool SetRandomPosition(float radius, const D3DXVECTOR3& centre);
    bool GetRandomFreeSurfacePosition(D3DXVECTOR3* pPosition);
    D3DXVECTOR3 GetRandomSurfacePosition();
    D3DXVECTOR3 GetRandomSurfacePositionEx(const D3DXVECTOR3& centre, float minDistance,
                                           float maxDistance);
    bool SnapToSurface(D3DXVECTOR3& position);
    bool SetPositionOnPath(float distance);
    float GetPathLength() { return m_Path.GetLength(); }
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePath(const std::string& name, float transition, float* pDistance);
    bool TurnTo(const D3DXVECTOR3& target);
    bool TurnToPathDirection(const D3DXVECTOR3& destination);
    void TurnToPositionAtOnce(const D3DXVECTOR3& target);
    bool IsInFOV(const CUnit* pOther) const;
    CUnit* GetNearestUnit() const;
    // Turns the direction about Z by the angle in radians.
    void TurnByAngle(float angle);
    // Stands at the world matrix's translation facing (1, 0, 0) turned about Z by yaw - pi/2;
    // the heading jumps there.
    void SetPositionFromObject(const D3DXMATRIX& world, float yaw);
    // Whether the walk surface has a height at exactly (x, y).
    bool IsValidSurfacePosition(float x, float y) const;

    // ---- Script side ----
    // Disarms the unit's script object, clears its globals and frees its references.
    void ReleaseScript(lua_State* pState);

    // ---- Culling and debug ----
    void SetUsageFrustumCulling(bool bUse);
    void SetBoundingBoxScale(float scale);
    void UpdateBoundingBox();
    bool IsInFrustum();
    bool IsLyingInFrustum();
    void UpdateFrustumCulling();
    void RefreshRigidMeshes();
    // With debug output set: the text block, heading, path, destination and box.
    void DrawDebugInfo();
    void DrawBoundingBox();
    void AddDebugString(const std::string& text) { m_DebugStrings.push_back(text); }
    const std::vector<std::string>& GetDebugStrings() const { return m_DebugStrings; }
    static std::string GetStateName(int state);
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_BoxCorners; }
    bool IsInView() const { return m_bInView; }

    // ---- Scripting ----
    void CreateCoroutine(lua_State* pState, const std::string& function);
    void AddCoroutine(lua_State* pState, const std::string& function);
    void UpdateCoroutines(lua_State* pState);
    const std::vector<std::pair<std::string, int>>& GetCoroutines() const { return m_Coroutines; }
    void SetVariable(const std::string& name, const std::string& value);
    bool GetVariable(const std::string& name, std::string& value) const;
    // A script's stores: what they keep counts against the state's memory cap first
    // (LuaHostMemory.h), and a store past it is the Lua error.
    void StoreVariable(lua_State* pState, const std::string& name, const std::string& value);
    void StoreCoroutine(lua_State* pState, const std::string& function);
    void StoreDebugString(lua_State* pState, const std::string& text);
    // The unit itself counts against its script state's memory cap while it lives.
    void KeepUnitMemory(LuaHostMemory memory) { m_UnitMemory = std::move(memory); }

    // ---- Animation set and animation speeds ----
    void SetUseAnimationSet(bool bUse);
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet() { m_AnimationSet.clear(); }
    void SetAnimationSetLoop(bool bLoop);
    size_t GetNumAnimationsInSet() const { return m_AnimationSet.size(); }
    size_t GetNumAnimationsInSetName(const std::string& name) const;
    std::string GetCurrentSetAnimation() const;
    std::string NextSetAnimation();
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    std::pair<float, float> GetSetAnimationSpeeds(const std::string& name);
    void UpdateAnimationSet();
    void AddSpeedDependentAnimation(float referenceSpeed, const std::string& name);
    void UpdateSpeedDependentAnimations();
    void SetCollisionExternalAnimation(const AnimationParameters& parameters);
    void EnableCollisionExtarnalAnimation(bool bEnable) { m_bCollisionExternalAnimation = bEnable; }
    void UpdateBlockedAnimations();
    const AnimationParameters& GetSetAnimation() const { return m_SetAnimation; }
    // The unblocked animation that plays again after a blocked one.
    void SetLastUnblockedAnimation(const AnimationParameters& parameters)
    {
        m_LastUnblockedAnimation = parameters;
    }
    const AnimationParameters& GetLastUnblockedAnimation() const
    {
        return m_LastUnblockedAnimation;
    }

    // ---- Accessors ----
    Object* GetObject() const { return m_pObject; }
    GeomObject* GetGeomObject() const { return m_pGeomObject; }
    AnimationController* GetAnimationController() { return &m_AnimationController; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetScaledRadius() const { return m_Radius * m_CrowdFactor; }
    D3DXVECTOR3 GetPosition() const { return m_Position; }
    void PlaceAt(const D3DXVECTOR3& position) { m_Position = position; }
    D3DXVECTOR3 GetDirection() const { return m_Direction; }
    void SetDirection(const D3DXVECTOR3& direction) { m_Direction = direction; }
    float GetDistanceOnPath() const { return m_DistanceOnPath; }
    void SetDistanceOnPath(float distance) { m_DistanceOnPath = distance; }
    CPath& GetPath() { return m_Path; }
    int GetId() const { return m_Id; }
    void SetId(int id) { m_Id = id; }
    int GetState() const { return m_State; }
    int GetSide() const { return m_Side; }
    void SetSide(int side) { m_Side = side; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = speed; }
    float GetScale() const { return m_Scale; }
    void SetScale(float scale);
    float GetNormalSpeed() const { return m_bSpeedOverridden ? m_SavedSpeed : m_Speed; }
    void SetMaxSpeed(float speed) { m_MaxSpeed = speed; }
    void SetMinSpeed(float speed) { m_MinSpeed = speed; }
    void SetAccelerationDist(float distance);
    void SetDecelerationDist(float distance);
    float GetAccelerationDist() const { return m_AccelerationDist; }
    float GetDecelerationDist() const { return m_DecelerationDist; }
    void SetUseAcceleration(bool bUse);
    void SetAccelerationType(int type) { m_AccelerationType = type; }
    // Exactly "Automatic" or "Manual"; another word keeps the type with a log line.
    void SetAccelerationType(const std::string& type);
    int GetAccelerationType() const { return m_AccelerationType; }
    void SetDestSpeed(float speed);
    void SetMaxRotSpeed(float speed) { m_MaxRotationSpeed = speed; }
    void SetMinRotSpeed(float speed) { m_MinRotationSpeed = speed; }
    void SetRotAccelerationDist(float angle) { m_RotationAccelerationDist = angle; }
    void SetRotDecelerationDist(float angle) { m_RotationDecelerationDist = angle; }
    void SetUseRotAcceleration(bool bUse);
    void SetRotationSpeed(float speed) { m_RotationSpeed = speed; }
    float GetRotationSpeed() const { return m_RotationSpeed; }
    void SetUseSmoothRotation(bool bSmooth) { m_bSmoothRotation = bSmooth; }
    float GetHeadingAngle() const { return m_HeadingAngle; }
    void SetTurnOrigin(const D3DXVECTOR3& origin) { m_TurnOrigin = origin; }
    void SetGetPositionFromSurface(bool bUse);
    void SetHeightChangeSpeed(float speed) { m_HeightChangeSpeed = speed; }
    float GetHeightChangeSpeed() const { return m_HeightChangeSpeed; }
    void SetAllowPriorityWhileResolving(bool bAllow) { m_bAllowPriorityWhileResolving = bAllow; }
    void SetPushLowerPriorityFromPath(bool bPush) { m_bPushLowerPriority = bPush; }
    bool GetAllowAvoidingCollisions() const { return m_bAllowAvoidingCollisions; }
    void SetAllowAvoidingCollisions(bool bAllow) { m_bAllowAvoidingCollisions = bAllow; }
    void SetOutputDebugInfo(bool bOutput) { m_bDebugOutput = bOutput; }
    void SetFOV(float fov) { m_FieldOfView = fov; }
    void SetPathLoop(bool bLoop) { m_Path.SetLoop(bLoop); }
    void SetUseSmoothPath(bool bSmooth) { m_Path.SetSmoothRoute(bSmooth); }
    // Degrees, stored as radians.
    void SetUserAngles(float x, float y, float z);
    void SetUserAngleX(float degrees) { m_UserAngles[0] = degrees * kDegreesToRadians; }
    void SetUserAngleY(float degrees) { m_UserAngles[1] = degrees * kDegreesToRadians; }
    void SetUserAngleZ(float degrees) { m_UserAngles[2] = degrees * kDegreesToRadians; }
    bool WasCollisionDetected() const { return m_bCollisionDetected; }
    bool IsExternallyControlled() const { return m_bSpeedOverridden; }
    int GetScriptObjectRef() const { return m_ScriptObjectRef; }
    void SetScriptObjectRef(int reference) { m_ScriptObjectRef = reference; }
    CLocalTimer& GetClock() { return m_Clock; }
    // The crowd's state, which its movement steps change.
    Scene* GetScene() const { return m_pScene; }
    const D3DXVECTOR3& GetDestination() const { return m_Destination; }
    float GetWaitUntilTime() const { return m_WaitUntilTime; }
    NetNode* GetNearestNode() const { return m_pNearestNode; }
    bool IsOnPosition() const { return m_bOnPosition; }
    bool IsNearAnotherUnit() const { return m_bNearAnotherUnit; }
    bool IsBlocked() const { return m_bBlocked; }
    float GetCrowdFactor() const { return m_CrowdFactor; }
    float GetLowFactorTime() const { return m_LowFactorTime; }
    float GetSlowdownEndTime() const { return m_SlowdownEndTime; }
    bool IsSideStepping() const { return m_bSideStepping; }
    float GetFOV() const { return m_FieldOfView; }
    // The settings scripts make, as they stand.
    bool GetUseSmoothRotation() const { return m_bSmoothRotation; }
    bool GetAllowPriorityWhileResolving() const { return m_bAllowPriorityWhileResolving; }
    bool GetPushLowerPriorityFromPath() const { return m_bPushLowerPriority; }
    bool GetOutputDebugInfo() const { return m_bDebugOutput; }
    float GetMaxSpeed() const { return m_MaxSpeed; }
    float GetMinSpeed() const { return m_MinSpeed; }
    bool GetUseAcceleration() const { return m_bUseAcceleration; }
    float GetDestSpeed() const { return m_DestinationSpeed; }
    float GetMaxRotSpeed() const { return m_MaxRotationSpeed; }
    float GetMinRotSpeed() const { return m_MinRotationSpeed; }
    float GetRotAccelerationDist() const { return m_RotationAccelerationDist; }
    float GetRotDecelerationDist() const { return m_RotationDecelerationDist; }
    bool GetUseRotAcceleration() const { return m_bUseRotationAcceleration; }
    bool GetUsageFrustumCulling() const { return m_bFrustumCulling; }
    float GetBoundingBoxScale() const { return m_BoundingBoxScale; }
    D3DXVECTOR3 GetUserAngles() const
    {
        return {m_UserAngles[0], m_UserAngles[1], m_UserAngles[2]};
    }
    bool GetUseAnimationSet() const { return m_bUseAnimationSet; }
    bool GetAnimationSetLoop() const { return m_bSetLoop; }
    const AnimationParameters& GetCollisionExternalAnimation() const
    {
        return m_CollisionExternalAnimation;
    }
    bool IsCollisionExternalAnimationEnabled() const { return m_bCollisionExternalAnimation; }

    static constexpr float kDegreesToRadians = 0.017453294f;
    static constexpr float kTwoPi = 6.2831855f;

private:
    // Creates a coroutine of the unit's script function and keeps it under the global name.
    void MakeCoroutine(lua_State* pState, const std::string& function,
                       const std::string& globalName, const char* pCaller);
    // One resume of the coroutine with the unit's script object, unprotected.
    void StepCoroutine(lua_State* pState, const std::string& name, int reference);
    // The script object stops pointing at the unit and loses its methods, fields and global.
    void DetachScriptObject(lua_State* pState);
    // The unit's speed from the set animation's progress and its speed pair.
    void UpdateSetSpeed(const std::string& name);
    // The set's column of debug text, one per unit.
    void DrawAnimationSetInfo(const std::string& name);
    float GetElapsed() { return static_cast<float>(m_Clock.GetElapsedTime()); }
    float GetNow() { return static_cast<float>(m_Clock.GetTime()); }
    // The units of the manager, or none for a unit without one (it steps as if alone).
    const std::vector<CUnit*>& Crowd() const;
    bool IsOccupiedForMe(const D3DXVECTOR3& position) const;
    // The advance of a step: distance += step, position and direction from the path.
    bool Advance(float step);
    // What an advance changes, kept to undo it.
    struct MotionSnapshot {
        float distance;
        D3DXVECTOR3 position, direction;
    };
    MotionSnapshot Save() const { return {m_DistanceOnPath, m_Position, m_Direction}; }
    void Restore(const MotionSnapshot& snapshot);
    // The collision rule after an advance: push, or undo the advance and resolve.
    void ApplyCollisionRule(const MotionSnapshot& before, float step);
    // A new destination: stored with its nearest node, not yet reached.
    void AcceptDestination(const D3DXVECTOR3& destination);
    void ForgetDestination();
    // The common start of MoveTo and FollowRoundPath; false while the unit waits.
    bool BeginDirectStep();
    // The same-destination steps by state; `end` is where passing the path's end puts the unit.
    void StepMoving(const D3DXVECTOR3& end, bool bCollisionRule, bool bHeadOnSearch);
    // `rebuild` makes the path to the target again, `forget` drops the target.
    void StepResolve(bool bOwnHandling, const std::function<bool()>& rebuild,
                     const std::function<void()>& forget);
    void StepAvoid();
    void UpdateCrowdFactor();
    // Turns the heading toward the direction; true once it faces it.
    bool TurnTowardsDirection();
    void DrawFailedPath();
    static float HeadingOf(const D3DXVECTOR3& direction);
    // Writes the root's local matrix with the heading angle and the unchanged position.
    void WriteHeadingMatrix();

    // Identity and links
    std::string m_Name;
    Object* m_pObject = nullptr;
    GeomObject* m_pGeomObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController m_AnimationController;
    UnitManager* m_pUnitManager = nullptr;
    WalkSurface* m_pWalkSurface = nullptr;
    int m_Id = 0;
    int m_ScriptObjectRef = -1;

    // Motion
    float m_Radius = 0.0f;
    CPath m_Path;
    float m_Speed = 10.0f;
    float m_DistanceOnPath = 0.0f;
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Destination;
    D3DXVECTOR3 m_Direction;
    CLocalTimer m_Clock;
    float m_WaitUntilTime = 0.0f;
    NetNode* m_pNearestNode = nullptr;
    bool m_bOnPosition = true;
    int m_State = Moving;
    int m_Side = 1;
    D3DXVECTOR3 m_RoundPathTargets[2];

    // Speed control
    bool m_bUseAcceleration = false;
    int m_AccelerationType = Automatic;
    float m_LastReachedSpeed = 10.0f;
    float m_DestinationSpeed = 10.0f;
    float m_MaxSpeed = 10.0f;
    float m_MinSpeed = 1.0f;
    float m_AccelerationDist = 10.0f;
    float m_DecelerationDist = 10.0f;

    // Turning
    bool m_bSmoothRotation = true;
    float m_HeadingAngle;
    float m_RotationSpeed = 1.5707964f;
    bool m_bUseRotationAcceleration = false;
    float m_MaxRotationSpeed = 1.5707964f;
    float m_MinRotationSpeed = 0.15707964f;
    float m_RotationAccelerationDist = 0.7853982f;
    float m_RotationDecelerationDist = 0.7853982f;
    D3DXVECTOR3 m_TurnOrigin;
    float m_UserAngles[3] = {0.0f, 0.0f, 0.0f};  // X pitch, Y yaw, Z roll
    float m_Scale = 1.0f;
    float m_FieldOfView = 1.5707964f;

    // Ground
    bool m_bSurfaceBinding = true;
    float m_HeightChangeSpeed = 0.0f;

    // Collision handling in a crowd
    std::vector<CUnit*> m_CollidingUnits;
    std::set<CUnit*> m_NearUnits;
    bool m_bNearAnotherUnit = false;
    bool m_bCollisionDetected = false;
    bool m_bPushLowerPriority = false;
    bool m_bAllowPriorityWhileResolving = false;
    bool m_bAllowAvoidingCollisions = false;
    float m_ResolveTimeLeft = 0.0f;
    float m_AvoidUntilTime = 0.0f;
    bool m_bBlocked = false;
    bool m_bUnblocked = false;
    float m_CrowdFactor = 1.0f;
    float m_LowFactorTime = 0.0f;
    float m_SlowdownEndTime = 0.0f;
    float m_SavedSpeed = 10.0f;
    bool m_bSpeedOverridden = false;
    bool m_bSideStepping = false;

    // Culling and debug
    bool m_bFrustumCulling = false;
    bool m_bInView = true;
    float m_BoundingBoxScale = 1.0f;
    std::vector<D3DXVECTOR3> m_BoxCorners;
    bool m_bDebugOutput = false;
    std::vector<std::string> m_DebugStrings;
    LuaHostMemory m_DebugStringMemory;  // the script's strings of this frame
    std::map<std::string, std::string> m_Variables;

    // Animation set and animation speeds
    std::vector<std::string> m_AnimationSet;
    size_t m_CurrentSetEntry = 0;
    bool m_bSetLoop = false;
    bool m_bUseAnimationSet = false;
    bool m_bSetAnimationStarted = false;
    std::map<std::string, std::pair<float, float>> m_SetSpeeds;
    AnimationParameters m_SetAnimation;
    std::vector<std::pair<AnimationController::Entry*, float>> m_SpeedDependentAnimations;
    AnimationParameters m_LastUnblockedAnimation;
    AnimationParameters m_CollisionExternalAnimation;
    bool m_bCollisionExternalAnimation = false;

    // Scripting: {global name, registry reference}
    std::vector<std::pair<std::string, int>> m_Coroutines;
    LuaHostMemory m_ScriptMemory;  // the script's variables and coroutines
    LuaHostMemory m_UnitMemory;    // the unit itself, for the script that asked for it
};
