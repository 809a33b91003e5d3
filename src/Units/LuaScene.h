// The script class "lua_Scene": a scene script reaches the objects of a loaded scene through it.
// It hands out one "lua_Object" or "lua_GeomObject" per object name, stored as the global of
// that name, lists object names matching a regular expression, and clones a unit's hierarchy
// under a new name. At the end the host deletes the wrappers it made and disarms their userdata.
// Does not: own the scene or its objects.
#pragma once

#include "Units/LuaBinding.h"

#include <map>
#include <string>
#include <vector>

class Object;
class Scene;

class lua_Scene {
public:
    static constexpr char className[] = "lua_Scene";
    static const LuaMethodEntry<lua_Scene> methods[];

    lua_Scene() = default;
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* pScene) { m_pScene = pScene; }
    bool IsBound() const { return m_pScene != nullptr; }
    // Appends the wrapper unless listed; true when appended.
    bool AddLuaObject(lua_Object* pWrapper);
    bool HasLuaObject(const std::string& objectName) const;
    bool HasLuaObject(const Object* pObject) const;
    bool HasLuaObject(const lua_Object* pWrapper) const;
    // Deletes the wrapper and disarms the userdata in the global of its object's name.
    void DeleteLuaObject(lua_State* L, lua_Object* pWrapper);
    void DeleteLuaGeomObject(lua_State* L, lua_Object* pWrapper);
    // Deletes every listed wrapper and empties the list.
    void DeleteLuaObjects(lua_State* L);
    void DrawDebugInfo();

    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);

private:
    // Makes a wrapper of class T for the object, stores it as the global of the object's name,
    // binds and lists it, and leaves the global pushed.
    template <typename T>
    void MakeWrapper(lua_State* L, Object* pObject);
    void DeleteWrapper(lua_State* L, lua_Object* pWrapper, const char* checkName);
    // FillTableWith...Names: the names of the objects (geometry only when asked) whose whole name
    // matches the pattern, stored in the table from 1.
    int FillTableWithNames(lua_State* L, bool geometryOnly, const char* stackName,
                           const char* errorPrefix);

    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_luaObjects;            // not owned until DeleteLuaObjects
    std::map<const lua_Object*, int> m_userdataRefs;  // registry references of their userdata
};

// Clones the geometry objects of root's subtree breadth first, each below its parent's clone
// (or its own parent), named with the suffix (before a "_Dummy01" or "_Bip01" ending), and adds
// them to the scene; the clones' bone names take the suffix too.
void CloneUnitObjectHierarchy(Object* pRoot, const std::string& suffix, Scene* pScene,
                              bool bCopyMeshes);
