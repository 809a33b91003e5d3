// UnitManager: owns the units (CUnit) of one scene. It makes them from a dummy and a mesh object
// of the scene, binds each to a script object of the class "Unit", clones units with their object
// hierarchy, deletes them, steps them every frame and answers what units ask about each other
// (overlaps, occupied positions, the nearest unit). Behind the simple-collision switch it also
// runs its own collision pass over the crowd (UnitCollisionPass.cpp).
//
// Scripts: the code that owns a script state makes the manager on that state, after
// RegisterLuaClasses, and hands it to the scripts as a global:
//     UnitManager manager(L);
//     manager.SetScene(pScene);
//     manager.SetWalkSurface(pSurface);
//     manager.PushScriptObject();   // a "UnitManager" object that never deletes the manager
//     lua_setglobal(L, "Units");
// and destroys the manager before it closes the state. The manager's units belong to it: their
// "Unit" objects never delete them, and deleting a unit disarms its object and releases its
// global and references. A manager a script constructs itself (UnitManager()) belongs to that
// object and goes with it.
// Does not: own the scene, its objects or the walk surface; lock (the state's thread only).
#pragma once

#include "Units/LuaBinding.h"
#include "Units/LuaHostMemory.h"
#include "Utils/Timer.h"

#include "Platform/D3DX/D3DX9.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPath;
class CUnit;
class GeomObject;
class Object;
class Scene;
class WalkSurface;
struct lua_State;

// The switch between the units' own collision handling (false, in every run) and the manager's
// collision pass. Tests force it on to exercise the pass.
bool IsSimpleCollisionEnabled();
void SetSimpleCollisionEnabledForTesting(bool bEnabled);

// A pair of units the collision pass predicted to meet.
struct SimpleCollision {
    enum EState { New = 0, Handled = 1, Waiting = 2 };

    SimpleCollision(CUnit* pA, CUnit* pB, const D3DXVECTOR3& point)
        : pFirst(pA), pSecond(pB), meetingPoint(point)
    {
    }
    bool Involves(const CUnit* pUnit) const { return pUnit == pFirst || pUnit == pSecond; }

    CUnit* pFirst;  // lies before the second in the manager's list when the record is made
    CUnit* pSecond;
    D3DXVECTOR3 meetingPoint;
    int state = New;
    float startTime = 0.0f;  // on the manager's clock, when handled
    float duration = 0.0f;   // the later of the two times to the meeting point
};

// The points of a closed loop around the rectangle with p0-p1 as its centre line, with half
// circles of the radius around both ends: 2 (count / 2) + 3 count + 5 points, clockwise seen from
// above, the first one again at the end.
std::vector<D3DXVECTOR3> MakeFilletRectPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                              float radius, int count);

class UnitManager {
public:
    static constexpr char className[] = "UnitManager";
    static const LuaMethodEntry<UnitManager> methods[];

    // With a state, keeps a reference to coroutine.resume for the units' coroutines.
    explicit UnitManager(lua_State* L);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetWalkSurface(WalkSurface* pSurface) { m_pWalkSurface = pSurface; }
    WalkSurface* GetWalkSurface() const { return m_pWalkSurface; }
    int GetResumeRef() const { return m_resumeRef; }
    // Pushes a script object for this manager on its state (nothing without one); the manager
    // disarms it when it goes.
    void PushScriptObject();

    // ---- Units ----
    // A unit made through the script class "Unit", with its coroutine over aiFunction; null
    // with a log line on a missing object, a taken name or a failing constructor.
    CUnit* CreateUnit(const std::string& dummyName, const std::string& meshName,
                      const std::string& unitName, const std::string& aiFunction, lua_State* L);
    // The same without a script object or coroutine.
    CUnit* CreateNativeUnit(const std::string& dummyName, const std::string& meshName,
                            const std::string& unitName);
    CUnit* FindUnit(const std::string& name) const;
    int GetUnitCount() const { return static_cast<int>(m_units.size()); }
    CUnit* GetUnitAt(int index) const;
    const std::vector<CUnit*>& GetUnits() const { return m_units; }
    void DeleteUnit(const std::string& name);
    // Forgets the unit without deleting it (its destructor does the same).
    void RemoveUnit(CUnit* pUnit);
    CUnit* CloneUnit(const std::string& name, const std::string& postfix,
                     const std::string& aiFunction, lua_State* L);
    CUnit* CloneUnit(const std::string& name, const std::string& postfix);
    bool CloneUnitHierarchy(const std::string& name, const std::string& postfix);
    void CloneHierarchy(Object* pRoot, const std::string& postfix);

    // ---- Per frame ----
    void Update(lua_State* L);

    // ---- Settings for every unit ----
    void SetUsageFrustumCulling(bool bUse);
    void SetBoundingBoxScale(float scale);
    void OutputDebugInfo(bool bOutput);
    void SetCloneUnitMeshes(bool bClone) { m_cloneUnitMeshes = bClone; }

    // ---- What units ask about each other (ground-plane distances against summed radii) ----
    bool IsOverlapping(const CUnit* pUnit) const;
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const;
    // The nearest other unit in 3-D; the earlier one on a tie; null when alone.
    CUnit* FindNearestUnit(const CUnit* pUnit) const;

    // ---- Custom paths (UnitManagerPaths.cpp): scripts add points, then build a named path of
    // one of the types "Points", "Polyline", "PointsSurface" or "FilletRect" from them ----
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_pathPoints.push_back(point); }
    void ReversePathPoints();
    const std::vector<D3DXVECTOR3>& GetPathPoints() const { return m_pathPoints; }
    // A new path; a name in use, an empty name or no points are refused.
    void BuildCustomPath(const std::string& name, const std::string& type);
    // The same, rebuilding the path of that name in place when there is one.
    void RebuildCustomPath(const std::string& name, const std::string& type);
    void BuildCustomPathPoints(const std::string& name, bool bReuse);
    void BuildCustomPathPolyline(const std::string& name, bool bReuse);
    // A route over the walk surface's net through every point in turn.
    void BuildCustomPathPointsSurface(const std::string& name, bool bReuse);
    // A closed round-ended loop around the first two points; the third carries the half width
    // (x) and the number of arc points (y).
    void BuildCustomPathFilletRect(const std::string& name, bool bReuse);
    void SetPathLoop(const std::string& name, bool bLoop);
    CPath* GetCustomPath(const std::string& name) const;
    // 0 with a log line for a missing path.
    float GetCustomPathLength(const std::string& name) const;
    void ClearCustomPaths();
    void DrawCustomPaths();
    // A random node of the walk surface's collection of that name; (0, 0, 0) when the collection
    // is missing or empty.
    D3DXVECTOR3 GetRandomNodePosition(const std::string& collection) const;

    // ---- The collision pass (only while the simple-collision switch is set) ----
    bool PredictCollision(CUnit* pA, CUnit* pB, D3DXVECTOR3* pMeetingPoint, bool bNormalSpeeds);
    bool PredictCollision(CUnit* pA, CUnit* pB) { return PredictCollision(pA, pB, nullptr, true); }
    bool HasCollision(const CUnit* pA, const CUnit* pB) const;
    void DetectCollisions();
    // True when the record is finished.
    bool ResolveCollision(SimpleCollision& record);
    void UpdateCollisions();
    void DrawCollisions() const;
    const std::list<std::shared_ptr<SimpleCollision>>& GetCollisions() const
    {
        return m_collisions;
    }

    // ---- Script methods ----
    int AddUnit(lua_State* L);
    int SetUsageFrustumCulling(lua_State* L);
    int SetBoundingBoxScale(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int Clone(lua_State* L);
    int GetUnit(lua_State* L);
    int AddCustomPathPoint(lua_State* L);
    int BuildCustomPath(lua_State* L);
    int RebuildCustomPath(lua_State* L);
    int SetPathLoop(lua_State* L);
    int GetCustomPathLength(lua_State* L);
    int AddNodesToCollectionByPosition(lua_State* L);
    int AddNodesToCollectionByBoundingBox(lua_State* L);
    int ReversePathPoints(lua_State* L);
    int SetCloneUnitMeshes(lua_State* L);
    int DeleteUnit(lua_State* L);

private:
    bool FindUnitObjects(const std::string& dummyName, const std::string& meshName,
                         const std::string& unitName, Object** ppDummy, GeomObject** ppMesh) const;
    // The source of a clone, or null after the log line of the first check that fails; the AI
    // function is checked when given.
    const CUnit* CheckCloneRequest(const std::string& name, const std::string& postfix,
                                   const std::string* pAiFunction, const char* pFunction) const;
    // The copy a script asks for: it counts against the state's memory cap first.
    void CloneHierarchy(lua_State* L, Object* pRoot, const std::string& postfix);
    // Appends the unit and keeps the list in id order.
    void Adopt(CUnit* pUnit, Object* pDummy, GeomObject* pMesh, const std::string& unitName);
    // Releases the unit's script side, drops its records and deletes it.
    void Destroy(CUnit* pUnit);
    // The side step of the pass: right when walkable, else left when walkable (or as a last
    // resort without a test); false when it did not step.
    bool SideStepToAFreeSide(CUnit* pUnit, bool bLastResort) const;
    bool IsCellComplete(const D3DXVECTOR3& point) const;
    // The name and type checks of both builds, then the builder of the type.
    void DispatchCustomPath(const std::string& name, const std::string& type, bool bReuse,
                            const char* pFunction);
    // The path a builder fills: the stored one of the name when reusing (it leaves the table
    // until the build succeeds), else a new one on the manager's surface.
    std::unique_ptr<CPath> TakeCustomPath(const std::string& name, bool bReuse);
    // Stores a built path, or logs the failure line; the point list is emptied either way.
    void FinishCustomPath(const std::string& name, std::unique_ptr<CPath> pPath, bool bBuilt,
                          const char* pFailure);
    // The script's charge for the point list follows the list when a build empties it.
    void ReleaseUsedPathPoints();
    // What the stored path of the name counts against the script state's memory (0 for none).
    size_t GetStoredPathCost(const std::string& name) const;
    // After a script's build: the path of the name counts instead of the one it replaced; a path
    // past the state's memory cap is dropped with the Lua error.
    void ChargeStoredPath(lua_State* L, const std::string& name, size_t previousCost);

    std::vector<CUnit*> m_units;
    Scene* m_pScene = nullptr;
    WalkSurface* m_pWalkSurface = nullptr;
    int m_nextUnitId = 1;
    lua_State* m_pLuaState = nullptr;
    int m_resumeRef = -1;
    bool m_debugInfo = false;
    bool m_cloneUnitMeshes = true;
    std::list<std::shared_ptr<SimpleCollision>> m_collisions;
    CLocalTimer m_timer;
    std::vector<int> m_scriptObjectRefs;
    std::map<std::string, std::unique_ptr<CPath>> m_customPaths;
    LuaHostMemory m_customPathMemory;  // the paths scripts built
    std::vector<D3DXVECTOR3> m_pathPoints;
    LuaHostMemory m_pathPointMemory;  // the points scripts added
    // How often "AddUnit" was asked for each unit name.
    std::map<std::string, int> m_requestCounts;
    LuaHostMemory m_requestCountMemory;
    // Units deleted while the units are stepped go at the end of the step.
    bool m_bUpdating = false;
    std::vector<CUnit*> m_deferredDeletes;
};
