// The unit manager's units: making them from scene objects and the script class "Unit", cloning
// them with their hierarchy, deleting them, the per-frame step and the questions units ask about
// each other. The collision pass is in UnitCollisionPass.cpp, the script rows in
// UnitManagerScript.cpp.
#include "Units/UnitManager.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Units/Unit.h"
#include "Units/WalkSurface.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// Height is ignored, so units above one another count as being in the same place.
float GroundDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

UnitManager::UnitManager(lua_State* L)
    : m_pLuaState(LuaMainState(L)), m_timer(1.0f, 0.0f, GetGlobalTimer())
{
    // Without a script state the manager still works, but only for units made by CreateNativeUnit.
    if (L == nullptr)
        return;
    const LuaScriptState::HostCall call(L);
    RunHostEntry(L, [&] {
        lua_getglobal(L, "coroutine");
        // Indexing something that is not a table could raise a Lua error, so nil takes the place
        // of the function. Either way two values are on the stack for the removal that follows.
        if (lua_istable(L, -1))
            lua_getfield(L, -1, "resume");
        else
            lua_pushnil(L);
        lua_remove(L, -2);
        // Keeps coroutine.resume as it is now, even if a script later replaces the global. For nil
        // luaL_ref returns LUA_REFNIL, which is -1, the value the destructor tests for.
        m_resumeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    });
}

UnitManager::~UnitManager()
{
    // Records hold plain pointers; they go first so that no unit's removal has to search them.
    m_collisions.clear();
    // Every unit goes: none needs to forget the others, which would take the square of them.
    for (CUnit* pUnit : std::exchange(m_units, {})) {
        pUnit->SetUnitManager(nullptr);
        Destroy(pUnit);
    }
    // The script state must still be open at this point, as the manager gives back its registry
    // references here.
    if (m_pLuaState != nullptr) {
        lua_State* L = m_pLuaState;
        const LuaScriptState::HostCall call(L);
        RunHostEntry(L, [&] {
            // Scripts may hold these objects longer than the manager lives, so each one is cut off
            // from it before its reference is released.
            for (const int reference : m_scriptObjectRefs) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
                // The object stops pointing here first; the rest may meet the memory cap.
                if (auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, -1)))
                    box->object = nullptr;
                DisarmLuaUserdata(L, -1);
                lua_pop(L, 1);
                luaL_unref(L, LUA_REGISTRYINDEX, reference);
            }
            if (m_resumeRef != -1)
                luaL_unref(L, LUA_REGISTRYINDEX, m_resumeRef);
        });
    }
    LogPrint(&g_Log, "Unit manager deleted. \n");
}

// Leaves one value on the stack of the manager's own state, or nothing at all if there is no
// state. Each call makes a new script object and notes its reference, through which the destructor
// later finds it.
void UnitManager::PushScriptObject()
{
    if (m_pLuaState == nullptr)
        return;
    lua_State* L = m_pLuaState;
    // If the entry below fails before it has a reference, this value remains and the lookup at the
    // end pushes nil.
    int reference = LUA_NOREF;
    RunHostEntry(L, [&] {
        LuaClass<UnitManager>::PushUnowned(L, this);
        reference = luaL_ref(L, LUA_REGISTRYINDEX);
        m_scriptObjectRefs.push_back(reference);
    });
    // nil when the state had no room for it.
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
}

// ---- Making units ------------------------------------------------------------------------------

CUnit* UnitManager::CreateUnit(const std::string& dummyName, const std::string& meshName,
                               const std::string& unitName, const std::string& aiFunction,
                               lua_State* L)
{
    // Names are checked before any script runs, so a refused request never calls the script class.
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!FindUnitObjects(dummyName, meshName, unitName, &pDummy, &pMesh))
        return nullptr;
    // The manager's own state releases the unit's script object when the unit goes.
    if (L == nullptr || m_pLuaState == nullptr) {
        LogPrint(&g_Log, "LUA: no script state\n");
        return nullptr;
    }
    const LuaScriptState::HostCall call(L);
    // Stays null unless the entry runs as far as the adoption, so every failure inside it ends in
    // the one check after it.
    CUnit* pUnit = nullptr;
    RunHostEntry(L, [&] {
        lua_getglobal(L, "Unit");
        const bool bCalled = lua_pcall(L, 0, 1, 0) == 0;
        // A failed call leaves an error value on the stack, a successful one may leave something
        // that is no unit. Both are logged and give up.
        if (!bCalled || !IsLuaObjectOf(L, -1, CUnit::className)) {
            const char* pError = bCalled ? nullptr : lua_tostring(L, -1);
            LogPrint(&g_Log, "LUA: %s\n", pError != nullptr ? pError : "\"Unit\" made no unit");
            return;
        }
        // Two copies are needed: luaL_ref pops one for the registry, and lua_setglobal pops the
        // other.
        lua_pushvalue(L, -1);
        const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
        // Scripts reach the unit as a global under its own name; a global that already has this
        // name is overwritten.
        lua_setglobal(L, unitName.c_str());
        // The manager owns the unit from here on; its script object only points at it.
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        pUnit = static_cast<CUnit*>(AdoptLuaObject(L, -1));
        pUnit->SetScriptObjectRef(reference);
    });
    if (pUnit == nullptr)
        return nullptr;
    // The unit gets its objects, name, id and manager before its coroutine is created.
    Adopt(pUnit, pDummy, pMesh, unitName);
    pUnit->CreateCoroutine(L, aiFunction);
    return pUnit;
}

CUnit* UnitManager::CreateNativeUnit(const std::string& dummyName, const std::string& meshName,
                                     const std::string& unitName)
{
    Object* pDummy = nullptr;
    GeomObject* pMesh = nullptr;
    if (!FindUnitObjects(dummyName, meshName, unitName, &pDummy, &pMesh))
        return nullptr;
    // Held by a smart pointer until Adopt has put the unit in the list. From then on the manager
    // owns it, and the caller gets a pointer it must not delete.
    auto pUnit = std::make_unique<CUnit>();
    Adopt(pUnit.get(), pDummy, pMesh, unitName);
    return pUnit.release();
}

// Both output pointers are written in every case, null when nothing is found. Without a scene the
// lookup fails as well and is logged as a wrong dummy name. Unit names must be unique, as FindUnit
// returns the first match.
bool UnitManager::FindUnitObjects(const std::string& dummyName, const std::string& meshName,
                                  const std::string& unitName, Object** ppDummy,
                                  GeomObject** ppMesh) const
{
    *ppDummy = m_pScene != nullptr ? m_pScene->FindObject(dummyName, kObjectPlain) : nullptr;
    *ppMesh = m_pScene != nullptr ? m_pScene->FindGeomObject(meshName) : nullptr;
    if (*ppDummy == nullptr) {
        LogPrint(&g_Log, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n",
                 dummyName.c_str());
        return false;
    }
    if (*ppMesh == nullptr) {
        LogPrint(&g_Log, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n",
                 meshName.c_str());
        return false;
    }
    if (FindUnit(unitName) != nullptr) {
        LogPrint(&g_Log, "Error while adding unit. Unit with name \"%s\" already exist.\n",
                 unitName.c_str());
        return false;
    }
    return true;
}

void UnitManager::Adopt(CUnit* pUnit, Object* pDummy, GeomObject* pMesh,
                        const std::string& unitName)
{
    pUnit->SetObject(pDummy);
    pUnit->SetGeomObject(pMesh);
    pUnit->SetName(unitName);
    // The scene and the walk surface are passed on only if the manager has them at this moment.
    if (m_pScene != nullptr)
        pUnit->SetScene(m_pScene);
    if (m_pWalkSurface != nullptr)
        pUnit->SetWalkSurface(m_pWalkSurface);
    // The counter only goes up, so the id of a deleted unit is not given out again.
    pUnit->SetId(m_nextUnitId++);
    pUnit->SetUnitManager(this);
    // The list stays in id order: ids only grow.
    m_units.push_back(pUnit);
}

// ---- Finding and deleting ----------------------------------------------------------------------

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    const auto found = std::find_if(m_units.begin(), m_units.end(),
                                    [&](const CUnit* pUnit) { return pUnit->GetName() == name; });
    return found != m_units.end() ? *found : nullptr;
}

// Units are numbered by their place in the list, so the index of a later unit drops by one when an
// earlier one is removed. An index out of range gives null.
CUnit* UnitManager::GetUnitAt(int index) const
{
    return index >= 0 && index < GetUnitCount() ? m_units[static_cast<size_t>(index)] : nullptr;
}

void UnitManager::DeleteUnit(const std::string& name)
{
    CUnit* pUnit = FindUnit(name);
    if (pUnit == nullptr) {
        LogPrint(&g_Log, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    // Outside the step no unit's code is running from Update, so the unit can be destroyed at
    // once.
    if (!m_bUpdating) {
        Destroy(pUnit);
        return;
    }
    // Its own coroutine may be running: it leaves the crowd now and is deleted after the step.
    RemoveUnit(pUnit);
    // The unit is already out of the list, so FindUnit no longer sees it: a second request for the
    // same name is logged as an error and cannot queue it twice, and its name is free again at
    // once.
    m_deferredDeletes.push_back(pUnit);
}

// The script side is released first because that call still needs the living unit.
void UnitManager::Destroy(CUnit* pUnit)
{
    if (m_pLuaState != nullptr)
        pUnit->ReleaseScript(m_pLuaState);
    delete pUnit;  // its destructor calls RemoveUnit
}

// Takes the unit out of everything the manager holds without deleting it. DeleteUnit uses it to
// separate this from the deletion, which may have to wait for the end of the step.
void UnitManager::RemoveUnit(CUnit* pUnit)
{
    // Erased before the loop below, so the unit is not asked to forget itself. Erasing one that is
    // not in the list changes nothing.
    std::erase(m_units, pUnit);
    // Nobody keeps a pointer to a unit that is gone.
    m_collisions.remove_if(
        [&](const std::shared_ptr<SimpleCollision>& pRecord) { return pRecord->Involves(pUnit); });
    for (CUnit* pOther : m_units)
        pOther->ForgetUnit(pUnit);
    // Ends the link from the other side as well, so a unit waiting for its deletion no longer
    // reaches the manager.
    pUnit->SetUnitManager(nullptr);
}

// ---- Cloning -----------------------------------------------------------------------------------

CUnit* UnitManager::CloneUnit(const std::string& name, const std::string& postfix,
                              const std::string& aiFunction, lua_State* L)
{
    // Copies the scene objects first, then makes a unit on the copies, which are found by name: a
    // dummy "root" with the postfix "_2" is looked up as "root_2". The settings are copied last,
    // over what creation has set.
    const CUnit* pSource = CheckCloneRequest(name, postfix, &aiFunction, "Clone");
    if (pSource == nullptr || !CloneUnitHierarchy(name, postfix))
        return nullptr;
    CUnit* pClone =
        CreateUnit(pSource->GetObject()->GetName() + postfix,
                   pSource->GetGeomObject()->GetName() + postfix, name + postfix, aiFunction, L);
    if (pClone != nullptr)
        pClone->CopySettings(*pSource);
    return pClone;
}

CUnit* UnitManager::CloneUnit(const std::string& name, const std::string& postfix)
{
    // A unit without a script has no AI function, so null is passed to skip that check.
    const CUnit* pSource = CheckCloneRequest(name, postfix, nullptr, "Clone");
    if (pSource == nullptr || !CloneUnitHierarchy(name, postfix))
        return nullptr;
    CUnit* pClone = CreateNativeUnit(pSource->GetObject()->GetName() + postfix,
                                     pSource->GetGeomObject()->GetName() + postfix, name + postfix);
    if (pClone != nullptr)
        pClone->CopySettings(*pSource);
    return pClone;
}

bool UnitManager::CloneUnitHierarchy(const std::string& name, const std::string& postfix)
{
    // Checked here too because this can be called on its own; inside CloneUnit the same request is
    // simply checked twice.
    const CUnit* pSource = CheckCloneRequest(name, postfix, nullptr, "CloneUnitHierarchy");
    if (pSource == nullptr)
        return false;
    CloneHierarchy(pSource->GetObject(), postfix);
    // True means the request was accepted, not that each object got its copy, since CloneHierarchy
    // may leave some out.
    return true;
}

// Returns the source unit if it can be cloned, otherwise null. The function name serves only the
// log lines, and a null AI function pointer skips the test for an empty one.
const CUnit* UnitManager::CheckCloneRequest(const std::string& name, const std::string& postfix,
                                            const std::string* pAiFunction,
                                            const char* pFunction) const
{
    const CUnit* pSource = FindUnit(name);
    if (pSource == nullptr) {
        LogPrint(&g_Log, "Error at function UnitManager::%s no unit with name %s.\n", pFunction,
                 name.c_str());
        return nullptr;
    }
    if (postfix.empty()) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::%s bad clone name postfix (postfix is empty "
                 "string).\n",
                 pFunction);
        return nullptr;
    }
    if (pAiFunction != nullptr && pAiFunction->empty()) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::%s bad AI function name (AI function "
                 "name is empty string).\n",
                 pFunction);
        return nullptr;
    }
    // The postfix makes the new name, so "guard" with "_2" is refused if a unit "guard_2" exists.
    if (FindUnit(name + postfix) != nullptr) {
        LogPrint(&g_Log,
                 "Error at function UnitManager::%s bad clone name postfix (unit with name %s "
                 "already exist).\n",
                 pFunction, (name + postfix).c_str());
        return nullptr;
    }
    // A unit without objects has nothing to clone.
    return pSource->GetObject() != nullptr && pSource->GetGeomObject() != nullptr ? pSource
                                                                                  : nullptr;
}

void UnitManager::CloneHierarchy(Object* pRoot, const std::string& postfix)
{
    if (pRoot == nullptr || m_pScene == nullptr)
        return;
    // The subtree breadth first, each source with its clone (none for lights and cameras).
    struct Entry {
        Object* pSource;
        Object* pClone;
    };
    // A root R with children A and B, and C below A, is listed as R, A, B, C. The clone of each
    // entry is filled in later.
    std::vector<Entry> entries{{pRoot, nullptr}};
    // Walked by index because the list grows inside the loop, which would invalidate iterators.
    for (size_t i = 0; i < entries.size(); ++i)
        for (Object* pChild : entries[i].pSource->GetChildren())
            entries.push_back({pChild, nullptr});

    std::vector<GeomObject*> geometryClones;
    // Cloning starts only when the list is complete, so new objects hung into the scene are not
    // taken for sources. The list no longer grows here, which keeps the reference to the entry
    // valid.
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& entry = entries[i];
        const std::string name = entry.pSource->GetName() + postfix;
        std::unique_ptr<Object> pClone;
        if (entry.pSource->GetObjectType() == kObjectGeometry)
            pClone = std::make_unique<GeomObject>(*static_cast<GeomObject*>(entry.pSource), name,
                                                  m_cloneUnitMeshes);
        else if (entry.pSource->GetObjectType() == kObjectPlain)
            pClone = Object::ObjectFromCopy(*entry.pSource, name);
        if (!pClone)
            continue;
        // If the copy already hangs under a parent it is detached, as its place in the new tree is
        // worked out below.
        if (pClone->GetParent() != nullptr)
            pClone->GetParent()->RemoveChild(pClone.get());
        Object* pSourceParent = entry.pSource->GetParent();
        // Breadth-first order puts a parent before its children, so searching the entries before
        // this one is enough.
        const auto parentEntry =
            std::find_if(entries.begin(), entries.begin() + i,
                         [&](const Entry& e) { return e.pSource == pSourceParent; });
        // Only the root has its parent outside the list, so its clone is hung beside the source.
        // If the parent is in the list but got no clone, the result is null and this object is
        // left out too.
        Object* pNewParent =
            parentEntry != entries.begin() + i ? parentEntry->pClone : pSourceParent;
        // A clone whose name is taken would belong to nobody: it is dropped, and so is the part
        // of the copy below it.
        if (m_pScene->FindObject(name, kObjectPlain) != nullptr) {
            LogPrint(&g_Log, "[Clone] ERROR: Scene already contains object with name %s\n",
                     name.c_str());
            continue;
        }
        if (pNewParent == nullptr)
            continue;
        // Hung into the tree and noted in the entry while the smart pointer still owns the object;
        // ownership goes to the scene last.
        pNewParent->AddChild(pClone.get());
        entry.pClone = pClone.get();
        if (pClone->GetObjectType() == kObjectGeometry)
            geometryClones.push_back(static_cast<GeomObject*>(pClone.get()));
        m_pScene->AddObject(pClone.release());
    }
    // Done once all the clones exist: the copied meshes get bone names with the postfix, which are
    // the names of the cloned objects.
    for (GeomObject* pClone : geometryClones)
        for (size_t m = 0; m < pClone->GetMeshCount(); ++m)
            pClone->GetMesh(m)->AppendBoneNameSuffix(postfix);
}

// ---- Per frame and settings --------------------------------------------------------------------

void UnitManager::Update(lua_State* L)
{
    const CLogRepeatLimit repeats(kLuaHostEntryRepeatedLines);
    // The frame's coroutine steps share one budget; what it has no room left for waits a frame.
    const LuaScriptState::HostCall frame(L);
    const int top = L != nullptr ? lua_gettop(L) : 0;
    // Collisions are settled before the units move, so a hold, slowdown or side step is already in
    // force in this frame's step.
    if (IsSimpleCollisionEnabled()) {
        DetectCollisions();
        UpdateCollisions();
    }
    // A unit's coroutine may delete units: the list is walked by index, against its current size.
    m_bUpdating = true;
    // A unit created by a coroutine during the walk is added at the end and so gets its first
    // update in the same frame.
    for (size_t i = 0; i < m_units.size(); ++i)
        m_units[i]->Update(L);
    // Cleared before the waiting units are destroyed, so a deletion requested from here on is
    // carried out directly and does not add to the list being walked.
    m_bUpdating = false;
    for (CUnit* pUnit : m_deferredDeletes)
        Destroy(pUnit);
    m_deferredDeletes.clear();
    // The stack height is only compared and logged; nothing is popped to restore it.
    if (L != nullptr && lua_gettop(L) != top) {
        LogPrint(&g_Log, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrint(&g_Log, "       Stack size before %d after %d\n", top, lua_gettop(L));
    }
    if (m_debugInfo)
        DrawCustomPaths();
}

// Reaches the units present now. Adopt does not hand this setting to units made later.
void UnitManager::SetUsageFrustumCulling(bool bUse)
{
    for (CUnit* pUnit : m_units)
        pUnit->SetUsageFrustumCulling(bUse);
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    for (CUnit* pUnit : m_units)
        pUnit->SetBoundingBoxScale(scale);
}

void UnitManager::OutputDebugInfo(bool bOutput)
{
    // Also kept in the manager itself, where Update uses it to decide whether to draw the custom
    // paths.
    m_debugInfo = bOutput;
    for (CUnit* pUnit : m_units)
        pUnit->SetOutputDebugInfo(bOutput);
}

// ---- Questions ---------------------------------------------------------------------------------

bool UnitManager::IsOverlapping(const CUnit* pUnit) const
{
    return IsPositionOccupied(pUnit->GetPosition(), pUnit);
}

// The unit may be null, which tests a bare point with radius 0 against all units; otherwise the
// unit itself is left out. With radii of 0.5 and 1, a distance of exactly 1.5 still counts as
// free.
bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* pUnit) const
{
    const float radius = pUnit != nullptr ? pUnit->GetRadius() : 0.0f;
    return std::any_of(m_units.begin(), m_units.end(), [&](const CUnit* pOther) {
        return pOther != pUnit &&
               GroundDistance(position, pOther->GetPosition()) < radius + pOther->GetRadius();
    });
}

// Measures in all three dimensions, unlike IsPositionOccupied. On equal distances the unit earlier
// in the list wins, and null is returned when there is no other unit.
CUnit* UnitManager::FindNearestUnit(const CUnit* pUnit) const
{
    CUnit* pNearest = nullptr;
    float nearest = FLT_MAX;
    for (CUnit* pOther : m_units) {
        if (pOther == pUnit)
            continue;
        const D3DXVECTOR3 v = pOther->GetPosition() - pUnit->GetPosition();
        const float distance = D3DXVec3Length(&v);
        if (distance < nearest) {
            nearest = distance;
            pNearest = pOther;
        }
    }
    return pNearest;
}

// Without a walk surface, a collection of that name or a node in it, the result is the origin,
// which a caller cannot tell from a node that lies there.
D3DXVECTOR3 UnitManager::GetRandomNodePosition(const std::string& collection) const
{
    NodeCollection* pCollection = m_pWalkSurface != nullptr
                                      ? m_pWalkSurface->GetNet().FindNodeCollection(collection)
                                      : nullptr;
    const NetNode* pNode = pCollection != nullptr ? pCollection->GetRandomNode() : nullptr;
    return pNode != nullptr ? pNode->Position() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}
