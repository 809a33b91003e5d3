// The unit manager's script rows: arguments are taken from the top down (the last first), a wrong
// one is a log line and a neutral result.
#include "Units/UnitManager.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/Unit.h"
#include "Utils/Log.h"

#include <cstdio>

namespace {

// What a unit a script asks for keeps: the unit and its name.
std::size_t UnitCost(const std::string& unitName)
{
    // Counts the fixed size of the unit object and the characters of its name. The copied scene
    // hierarchy isn't part of this sum; it is charged separately through ObjectCopyCost.
    return sizeof(CUnit) + unitName.size();
}

// What a name the manager counts keeps: the table entry and the name.
constexpr std::size_t kRequestCountCost = 64;

}  // namespace

// Several of these names are overloaded with a plain C++ version. The entry's member pointer type
// picks the one that takes a lua_State. The null pair marks the end and has to stay last.
const LuaMethodEntry<UnitManager> UnitManager::methods[] = {
    {"AddUnit", &UnitManager::AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::SetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::OutputDebugInfo},
    {"Clone", &UnitManager::Clone},
    {"GetUnit", &UnitManager::GetUnit},
    {"AddCustomPathPoint", &UnitManager::AddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::RebuildCustomPath},
    {"SetPathLoop", &UnitManager::SetPathLoop},
    {"GetCustomPathLength", &UnitManager::GetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::ReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::DeleteUnit},
    {nullptr, nullptr},
};

// Scripts pass dummy name, mesh name, unit name and AI function; popping from the top meets them
// in reverse. The result is the unit's script object, or nil when no unit could be created.
int UnitManager::AddUnit(lua_State* L)
{
    std::string aiFunction, unitName, meshName, dummyName;
    if (!PopString(L, -1, aiFunction) || !PopString(L, -1, unitName) ||
        !PopString(L, -1, meshName) || !PopString(L, -1, dummyName)) {
        LogPrint(&g_Log, "Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    // This test has to come before the operator[] below, which inserts the name. Asked afterwards,
    // it would find every name present and charge nothing.
    if (!m_requestCounts.contains(unitName))
        m_requestCountMemory.Charge(L, kRequestCountCost + unitName.size());
    // The value before the increment is used: 0 for the first request, 1 for the second. The count
    // also goes up when the creation further down fails.
    const int repetition = m_requestCounts[unitName]++;
    if (repetition >= 1 && m_pScene != nullptr) {
        // A repeated request gets a copy of the dummy's and the mesh's hierarchies.
        char postfix[16];
        // Repetition 1 gives "_01", 12 gives "_12" and 100 gives "_100". The buffer holds the
        // underscore, the digits of a full int and the end mark.
        std::snprintf(postfix, sizeof(postfix), "_%02i", repetition);
        if (Object* pDummy = m_pScene->FindObject(dummyName, kObjectPlain))
            CloneHierarchy(L, pDummy, postfix);
        // The original mesh has to be looked up before the postfix is added to meshName. The
        // second lookup runs after the dummy was copied, so a postfixed mesh that exists by then
        // isn't copied again.
        GeomObject* pMesh = m_pScene->FindGeomObject(meshName);
        meshName += postfix;
        if (m_pScene->FindGeomObject(meshName) == nullptr)
            CloneHierarchy(L, pMesh, postfix);
        dummyName += postfix;
        // A repeated unit is named after its mesh, not after the requested name: mesh "Guard" on
        // the second request gives "_Guard_01". The request count stays under the name the script
        // gave.
        unitName.assign(1, '_');
        unitName += meshName;
    }
    // Charged before the unit exists and handed over once it does. When the creation fails, the
    // charge stays in this local and ends with the call.
    LuaHostMemory unitMemory;
    unitMemory.Charge(L, UnitCost(unitName));
    CUnit* pUnit = CreateUnit(dummyName, meshName, unitName, aiFunction, L);
    if (pUnit == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    pUnit->KeepUnitMemory(std::move(unitMemory));
    lua_rawgeti(L, LUA_REGISTRYINDEX, pUnit->GetScriptObjectRef());
    return 1;
}

// A null root is accepted, so AddUnit can pass on a failed lookup. The cost is charged before the
// copy is made, by the overload without the Lua state.
void UnitManager::CloneHierarchy(lua_State* L, Object* pRoot, const std::string& postfix)
{
    if (pRoot == nullptr)
        return;
    LuaHostMemory copy;
    copy.Charge(L, ObjectCopyCost(*pRoot, true, m_cloneUnitMeshes));
    CloneHierarchy(pRoot, postfix);
    // The scene keeps it.
    copy.KeepForStateLife();
}

int UnitManager::SetUsageFrustumCulling(lua_State* L)
{
    bool bUse = false;
    if (!PopBoolean(L, bUse)) {
        LogPrint(&g_Log, "Error at function UnitManager::SetUsageFrustumCulling() bad parameter "
                         "1, boolean expected.\n");
        return 0;
    }
    // The bool argument selects the overload that stores the setting, not this script method
    // again.
    SetUsageFrustumCulling(bUse);
    CheckLuaStack(L, "UnitManager::SetUsageFrustumCulling", 0);
    return 0;
}

int UnitManager::SetBoundingBoxScale(lua_State* L)
{
    float scale = 1.0f;
    if (!PopNumber(L, scale)) {
        LogPrint(&g_Log, "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 "
                         "number expected.\n");
        return 0;
    }
    SetBoundingBoxScale(scale);
    CheckLuaStack(L, "UnitManager::SetBoundingBoxScale", 0);
    return 0;
}

int UnitManager::OutputDebugInfo(lua_State* L)
{
    bool bOutput = false;
    if (!PopBoolean(L, bOutput)) {
        LogPrint(&g_Log, "Error at function UnitManager::OutputDebugInfo() bad parameter 1 "
                         "boolean expected.\n");
        return 0;
    }
    OutputDebugInfo(bOutput);
    CheckLuaStack(L, "UnitManager::OutputDebugInfo", 0);
    return 0;
}

// Scripts pass unit name, postfix and AI function. The answer is a boolean that tells whether a
// clone was made, not the clone itself.
int UnitManager::Clone(lua_State* L)
{
    // Height before the arguments are taken. Three pops and one pushed result should leave entry -
    // 2, so a call with three arguments ends at height 1.
    const int entry = lua_gettop(L);
    std::string aiFunction, postfix, unitName;
    const char* pError = nullptr;
    if (!PopString(L, -1, aiFunction))
        pError = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!PopString(L, -1, postfix))
        pError = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!PopString(L, -1, unitName))
        pError = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    if (pError != nullptr) {
        LogPrint(&g_Log, "%s", pError);
        lua_pushboolean(L, 0);
        return 1;
    }
    // The scene keeps the copy of the unit's hierarchy, also when no unit is made of it.
    const CUnit* pSource = FindUnit(unitName);
    Object* pSourceRoot = pSource != nullptr ? pSource->GetObject() : nullptr;
    LuaHostMemory copy;
    LuaHostMemory unitMemory;
    // Starting as true makes the test after CloneUnit stop early when there is no source root or
    // no scene, which keeps it from using either null pointer.
    bool bCopiedBefore = true;
    if (pSourceRoot != nullptr && m_pScene != nullptr) {
        copy.Charge(L, ObjectCopyCost(*pSourceRoot, true, m_cloneUnitMeshes));
        unitMemory.Charge(L, UnitCost(unitName + postfix));
        // Compared with the same lookup after CloneUnit: the charge is kept for the state's life
        // just when this call brought the copy into the scene.
        bCopiedBefore =
            m_pScene->FindObject(pSourceRoot->GetName() + postfix, kObjectPlain) != nullptr;
    }
    CUnit* pClone = CloneUnit(unitName, postfix, aiFunction, L);
    if (!bCopiedBefore &&
        m_pScene->FindObject(pSourceRoot->GetName() + postfix, kObjectPlain) != nullptr)
        copy.KeepForStateLife();
    if (pClone != nullptr)
        pClone->KeepUnitMemory(std::move(unitMemory));
    lua_pushboolean(L, pClone != nullptr ? 1 : 0);
    CheckLuaStack(L, "UnitManager::Clone", entry - 2);
    return 1;
}

// The unit list decides whether the name is known; the value handed to the script is the Lua
// global of that name.
int UnitManager::GetUnit(lua_State* L)
{
    std::string unitName;
    if (!PopString(L, -1, unitName)) {
        LogPrint(&g_Log, "Error at function UnitManager::GetUnit bad parameter 1 expected "
                         "string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (FindUnit(unitName) == nullptr) {
        LogPrint(&g_Log, "Error at function UnitManager::GetUnit no unit with name %s.\n",
                 unitName.c_str());
        lua_pushnil(L);
        return 1;
    }
    lua_getglobal(L, unitName.c_str());
    CheckLuaStack(L, "UnitManager::GetUnit", 1);
    return 1;
}

int UnitManager::SetCloneUnitMeshes(lua_State* L)
{
    bool bClone = true;
    if (!PopBoolean(L, bClone)) {
        LogPrint(&g_Log, "Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, "
                         "boolean expected. \n");
        return 0;
    }
    SetCloneUnitMeshes(bClone);
    return 0;
}

// Reads stack slot 1 instead of the top, and passes over a wrong argument without a log line.
int UnitManager::DeleteUnit(lua_State* L)
{
    std::string unitName;
    if (PopString(L, 1, unitName))
        DeleteUnit(unitName);
    return 0;
}
