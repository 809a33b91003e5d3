/*
 * Gives scripts access to a scene's objects by name and clones unit hierarchies for them. A lookup
 * wraps the found object in a userdata, stores it as the global of the object's name, and answers
 * later lookups of that name from the global. The wrapper list and the map of registry references
 * belong together: the first says which names are already wrapped, the second keeps the userdata
 * from being collected. DeleteLuaObjects takes both apart and needs a state that can still run
 * host entries.
 */
#include "Units/LuaScene.h"

#include "Platform/System/Regex.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Units/LuaHostMemory.h"
#include "Units/LuaSceneObject.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

namespace {

// "(.+)(_Dummy01|_Bip01)" as a whole: the suffix goes before the ending.
std::string CloneName(const std::string& name, const std::string& suffix)
{
    // "Tank_Bip01" with suffix "_2" becomes "Tank_2_Bip01", and "Tank" becomes "Tank_2". A name
    // that is nothing but the ending fails the size test and takes the suffix at its end.
    for (const std::string ending : {"_Dummy01", "_Bip01"}) {
        if (name.size() > ending.size() && name.ends_with(ending))
            return name.substr(0, name.size() - ending.size()) + suffix + ending;
    }
    return name + suffix;
}

}  // namespace

// Register hands Lua the address of each row, so the table must stay in place while a state uses
// it.
const LuaMethodEntry<lua_Scene> lua_Scene::methods[] = {
    {"GetObject", &lua_Scene::GetObject},
    {"GetGeomObject", &lua_Scene::GetGeomObject},
    {"FillTableWithObjectNames", &lua_Scene::FillTableWithObjectNames},
    {"FillTableWithGeomObjectNames", &lua_Scene::FillTableWithGeomObjectNames},
    {"CloneUnitObject", &lua_Scene::CloneUnitObject},
    {"HasObject", &lua_Scene::HasObject},
    {nullptr, nullptr},
};

bool lua_Scene::AddLuaObject(lua_Object* pWrapper)
{
    // A wrapper listed twice would be reached again by DeleteLuaObjects after its deletion.
    if (HasLuaObject(pWrapper))
        return false;
    m_luaObjects.push_back(pWrapper);
    return true;
}

bool lua_Scene::HasLuaObject(const std::string& objectName) const
{
    return std::any_of(m_luaObjects.begin(), m_luaObjects.end(), [&](const lua_Object* wrapper) {
        return wrapper->GetObject() && wrapper->GetObject()->GetName() == objectName;
    });
}

bool lua_Scene::HasLuaObject(const Object* pObject) const
{
    return std::any_of(m_luaObjects.begin(), m_luaObjects.end(),
                       [&](const lua_Object* wrapper) { return wrapper->GetObject() == pObject; });
}

bool lua_Scene::HasLuaObject(const lua_Object* pWrapper) const
{
    return std::find(m_luaObjects.begin(), m_luaObjects.end(), pWrapper) != m_luaObjects.end();
}

void lua_Scene::DeleteWrapper(lua_State* L, lua_Object* pWrapper, const char* checkName)
{
    const int top = lua_gettop(L);
    const auto made = m_userdataRefs.find(pWrapper);
    // A wrapper that MakeWrapper did not make has no reference here, and its userdata can be
    // reached only through the global of its object's name.
    if (made == m_userdataRefs.end()) {
        // Copied before the delete, because the global is looked up by this name afterwards.
        const std::string name = pWrapper->GetObject() ? pWrapper->GetObject()->GetName() : "";
        delete pWrapper;
        RunHostEntry(L, [&] { DisarmLuaGlobal(L, name.c_str()); });
    } else {
        const int userdataRef = made->second;
        // Erased before the protected work, so that no entry keyed by a deleted wrapper remains if
        // a Lua error ends that work early.
        m_userdataRefs.erase(made);
        RunHostEntry(L, [&] {
            // The wrapper's own userdata, also when the global now holds another object's. While
            // the state closes, its finaliser may have deleted the wrapper already.
            lua_rawgeti(L, LUA_REGISTRYINDEX, userdataRef);
            auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, -1));
            // Collect nulls the box's object when it deletes the wrapper, so a match means that
            // the wrapper still exists.
            if (box && box->object == pWrapper) {
                box->object = nullptr;
                delete pWrapper;
            }
            // Disarmed while the reference still holds the userdata; once that is dropped, the
            // collector may take it.
            DisarmLuaUserdata(L, -1);
            lua_pop(L, 1);
            luaL_unref(L, LUA_REGISTRYINDEX, userdataRef);
        });
    }
    CheckLuaStack(L, checkName, top);
}

void lua_Scene::DeleteLuaObject(lua_State* L, lua_Object* pWrapper)
{
    // The list entry is left alone here; DeleteLuaObjects empties the list before it calls this.
    DeleteWrapper(L, pWrapper, "lua_Scene::DeleteLuaObject");
}

void lua_Scene::DeleteLuaGeomObject(lua_State* L, lua_Object* pWrapper)
{
    DeleteWrapper(L, pWrapper, "lua_Scene::DeleteLuaGeomObject");
}

void lua_Scene::DeleteLuaObjects(lua_State* L)
{
    // The list is emptied before the first delete, so nothing that reads it meanwhile meets a
    // deleted wrapper. The clear is needed because a moved-from vector has no guaranteed content.
    const std::vector<lua_Object*> wrappers = std::move(m_luaObjects);
    m_luaObjects.clear();
    for (lua_Object* wrapper : wrappers)
        DeleteLuaObject(L, wrapper);
}

void lua_Scene::DrawDebugInfo()
{
    for (lua_Object* wrapper : m_luaObjects)
        wrapper->DrawDebugInfo();
}

template <typename T>
void lua_Scene::MakeWrapper(lua_State* L, Object* pObject)
{
    const std::string& name = pObject->GetName();
    // Calling the class table without arguments runs LuaClass<T>::New, which gives an owned
    // wrapper bound to no object yet. The call is protected, so a failure there becomes a log line
    // and a pushed nil.
    lua_getglobal(L, T::className);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogPrint(&g_Log, "LUA: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    T* wrapper = LuaClass<T>::Check(L, lua_gettop(L));
    // Held until DeleteLuaObjects: a lua_Object whose global a lua_GeomObject of the same name
    // replaced must not be collected (and its wrapper deleted) while it is listed.
    lua_pushvalue(L, -1);
    // luaL_ref pops the copy pushed above, which leaves the userdata itself for lua_setglobal to
    // take.
    m_userdataRefs[wrapper] = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setglobal(L, name.c_str());
    wrapper->SetObject(pObject);
    wrapper->SetScene(m_pScene);
    AddLuaObject(wrapper);
    // Leaves one value pushed, as the failure path does with its nil, so callers can return 1
    // either way.
    lua_getglobal(L, name.c_str());
}

int lua_Scene::GetObject(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    // The test goes by name alone, so a wrapper made by GetGeomObject also answers here, and no
    // second one is made.
    if (HasLuaObject(name)) {
        lua_getglobal(L, name.c_str());
        return 1;
    }
    Object* object = m_pScene->FindObject(name, kObjectPlain);
    if (!object) {
        LogPrint(&g_Log, "Error in function Scene:GetObject() no object with name \"%s\"\n",
                 name.c_str());
        lua_pushnil(L);
        return 1;
    }
    MakeWrapper<lua_Object>(L, object);
    return 1;
}

int lua_Scene::GetGeomObject(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushnil(L);
        return 1;
    }
    for (const lua_Object* wrapper : m_luaObjects) {
        if (!wrapper->GetObject() || wrapper->GetObject()->GetName() != name)
            continue;
        // A match of type 2 is reused. Any other match logs the warning and the search goes on; if
        // none of type 2 follows, a new geometry wrapper takes over the global while the older one
        // stays listed.
        if (wrapper->GetType() == 2) {
            lua_getglobal(L, name.c_str());
            return 1;
        }
        LogPrint(&g_Log, "Warning. There is object and GeomObject in scene with name \"%s\"\n",
                 name.c_str());
    }
    Object* object = m_pScene->FindObject(name, kObjectGeometry);
    if (!object) {
        LogPrint(&g_Log, "Error in function Scene:GetGeomObject() no object with name \"%s\"\n",
                 name.c_str());
        lua_pushnil(L);
        return 1;
    }
    MakeWrapper<lua_GeomObject>(L, object);
    return 1;
}

int lua_Scene::HasObject(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Error in function Scene:GetObject bad parameters\n");
        lua_pushboolean(L, 0);
        return 1;
    }
    // Asks the scene directly, so no wrapper is made and a missing object writes no log line.
    lua_pushboolean(L, m_pScene->FindObject(name, kObjectPlain) != nullptr);
    return 1;
}

int lua_Scene::FillTableWithNames(lua_State* L, bool geometryOnly, const char* stackName,
                                  const char* errorPrefix)
{
    std::string pattern;
    if (!PopString(L, -1, pattern)) {
        LogPrint(&g_Log, "Error at function %s bad parameter 1, expected string.\n", errorPrefix);
        return 0;
    }
    // With the pattern popped, the table must be the only value left, since lua_settable below
    // addresses it as index 1.
    if (lua_gettop(L) != 1) {
        lua_settop(L, 0);
        LogPrint(&g_Log, "Error at function %s invalid parameter count.\n", errorPrefix);
        return 0;
    }
    // A pattern the matcher refuses logs its line and selects nothing.
    const Platform::CRegex expression(pattern, "Script name pattern");
    int count = 0;
    // Every object, in name order; the script's expression decides.
    std::vector<Object*> selected;
    // Matches are gathered first because lua_settable can run a script's __newindex, which must
    // not happen in the middle of the scene walk.
    m_pScene->ForEachObject(".*", [&](Object* object) {
        if (object && (!geometryOnly || object->GetObjectType() == kObjectGeometry) &&
            expression.FullMatch(object->GetName()))
            selected.push_back(object);
    });
    for (Object* object : selected) {
        // Three matches fill keys 1 to 3 and return 3. Older entries above the count are not
        // cleared, so a script should go by the returned number.
        lua_pushnumber(L, ++count);
        lua_pushstring(L, object->GetName().c_str());
        lua_settable(L, 1);
    }
    lua_pop(L, 1);
    lua_pushnumber(L, count);
    CheckLuaStack(L, stackName, 1);
    return 1;
}

int lua_Scene::FillTableWithObjectNames(lua_State* L)
{
    return FillTableWithNames(L, false, "Scene::FillTableWithObjects",
                              "CUnit::FillTableWithObjects");
}

int lua_Scene::FillTableWithGeomObjectNames(lua_State* L)
{
    return FillTableWithNames(L, true, "Scene::FillTableWithGeomObjectNames",
                              "Scene::FillTableWithGeomObjectNames");
}

int lua_Scene::CloneUnitObject(lua_State* L)
{
    bool copyMeshes = true;
    // The last argument is optional: for ("Gun", "_2", false) the boolean is popped first, then
    // the suffix, then the name. Without a boolean on top the meshes are copied.
    if (lua_gettop(L) > 0 && lua_isboolean(L, -1))
        PopBoolean(L, copyMeshes);
    std::string suffix;
    std::string objectName;
    if (!PopString(L, -1, suffix)) {
        LogPrint(&g_Log,
                 "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n");
        return 0;
    }
    if (!PopString(L, -1, objectName)) {
        LogPrint(&g_Log,
                 "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n");
        return 0;
    }
    GeomObject* object = m_pScene->FindGeomObject(objectName);
    // Below the scene root the copy would be the whole scene.
    if (!object || !object->GetParent() || object->GetParent() == m_pScene->GetRoot()) {
        LogPrint(
            &g_Log,
            "Error at function Scene::CloneUnitObject. Failed to find unit object %s in scene.\n",
            objectName.c_str());
        return 0;
    }
    LuaHostMemory copy;
    // Charged before anything is cloned, so a refusal leaves the scene unchanged. The cost covers
    // the parent's whole subtree, because that is what gets cloned.
    copy.Charge(L, ObjectCopyCost(*object->GetParent(), true, copyMeshes));
    CloneUnitObjectHierarchy(object->GetParent(), suffix, m_pScene, copyMeshes);
    // Without this the destructor of the local would give the charge back on return, although the
    // scene keeps the clones.
    copy.KeepForStateLife();
    lua_pushstring(L, (objectName + suffix).c_str());
    return 1;
}

void CloneUnitObjectHierarchy(Object* pRoot, const std::string& suffix, Scene* pScene,
                              bool bCopyMeshes)
{
    // The list is completed before the first clone is made. A clone can be attached to an original
    // parent inside this subtree, and a walk still running would then clone the clone.
    std::vector<Object*> subtree{pRoot};
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        const std::vector<Object*>& children = subtree[i]->GetChildren();
        subtree.insert(subtree.end(), children.begin(), children.end());
    }
    std::map<const Object*, Object*> clones;
    std::vector<GeomObject*> made;
    for (Object* object : subtree) {
        if (object->GetObjectType() != kObjectGeometry)
            continue;
        // Parents come before their children in the list, so a cloned parent is already in the
        // map. The root's clone goes under the root's own parent, and so does any object whose
        // parent is not geometry or failed to clone go under its original parent.
        const auto parentClone = clones.find(object->GetParent());
        Object* newParent = parentClone != clones.end() ? parentClone->second : object->GetParent();
        GeomObject* clone = static_cast<GeomObject*>(object)->Clone(suffix, pScene, newParent,
                                                                    bCopyMeshes, false, false);
        if (!clone)
            continue;
        std::unique_ptr<Object> owned(clone);
        if (newParent)
            newParent->AddChild(clone);
        clone->SetName(CloneName(object->GetName(), suffix));
        // Ownership passes to the call. Only a clone that was accepted is recorded, so the
        // children of a refused one fall back to their original parent.
        if (AddCloneToScene(pScene, std::move(owned))) {
            clones[object] = clone;
            made.push_back(clone);
        }
    }
    // Visits accepted clones only, since a refused one may no longer exist.
    for (GeomObject* clone : made) {
        for (std::size_t i = 0; i < clone->GetMeshCount(); ++i)
            clone->GetMesh(i)->AppendBoneNameSuffix(suffix);
    }
}
