// The script classes of scene objects: "lua_Object" moves, rotates, links, clones and animates
// one object of a loaded scene, "lua_GeomObject" adds visibility, materials and mesh and
// skeletal animations for a geometry object. Each wrapper owns an animation controller for the
// animations scripts add to its object; the scene wrapper (LuaScene.h) makes and binds them.
// Does not: own or delete the scene object, or take script arguments as Lua errors (a log line
// and a neutral result), except a self or object argument of another script class.
#pragma once

#include "Units/LuaBinding.h"

#include <memory>

class AnimationController;
class GeomObject;
class Object;
class Scene;

class lua_Object {
public:
    static constexpr char className[] = "lua_Object";
    static const LuaMethodEntry<lua_Object> methods[];

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // Draws the object's name and a cube around it into the debug overlay when enabled.
    virtual void DrawDebugInfo();

    void SetObject(Object* pObject) { m_pObject = pObject; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* pScene) { m_pScene = pScene; }
    void SetDebugInfo(bool debugInfo) { m_debugInfo = debugInfo; }
    int GetType() const { return m_type; }
    // A wrapper a script made itself has no object; its methods then do nothing.
    bool IsBound() const { return m_pObject && m_pScene; }

    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

    // Moves object below newParent, whose world matrix is newParentWorld, keeping its world
    // transform.
    static void Reparent(Object* object, Object* newParent, const D3DXMATRIX& newParentWorld);
    // The Euler angles scripts are given for a world matrix: (pitch, yaw, 0).
    static D3DXVECTOR3 EulerAngles(const D3DXMATRIX& world);

protected:
    explicit lua_Object(int type);
    void LogObjectName() const;
    // The other wrapper's object taken from the top, or null after the method's log line.
    Object* PopOtherObject(lua_State* L, const char* method);
    // local = left × local × right, for the rotations and the scale.
    void TransformLocal(const D3DXMATRIX& left, const D3DXMATRIX& right);
    // The rotation by the popped degrees about the object's own axis, or the parent's.
    int Rotate(lua_State* L, const char* method,
               D3DXMATRIX* (*rotation)(D3DXMATRIX* pOut, float angle), bool aboutParent);

    bool m_debugInfo = false;
    float m_boxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pAnimationController;
    int m_type;
};

class lua_GeomObject : public lua_Object {
public:
    static constexpr char className[] = "lua_GeomObject";
    static const LuaMethodEntry<lua_GeomObject> methods[];

    lua_GeomObject();
    ~lua_GeomObject() override;
    lua_GeomObject(const lua_GeomObject&) = delete;
    lua_GeomObject& operator=(const lua_GeomObject&) = delete;

    int Clone(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);

private:
    GeomObject* Geom() const;
    void LogGeomName() const;
    // The mesh index in range, or -1 after the method's range line.
    int CheckMeshIndex(float index, const char* method) const;
};

// Hands a clone to the scene; one the scene refuses (its name is in use) is unlinked from its
// parent and deleted (null).
Object* AddCloneToScene(Scene* pScene, std::unique_ptr<Object> pClone);

// Whether candidate is object or lies below it.
bool IsInSubtree(const Object* candidate, const Object* object);

// A script number as an integer, truncated and clamped to the int range (NaN gives 0).
int TruncateLuaNumber(float value);
