/*
 * Carries out script calls on scene objects: a method pops its arguments from the Lua stack, last
 * one first, works on m_pObject, its scene or its animation controller, and returns the number of
 * results it pushed. The two method tables tie script names to methods, and the geometry wrapper
 * reuses many base methods while putting its own Clone in place of the base one. Both m_pObject
 * and m_pScene must be set before script methods run, because they are used without a null test.
 * Moves go through the local matrix: Link and Unlink share Reparent, the rotations and SetScale
 * share TransformLocal.
 */
#include "Units/LuaSceneObject.h"

#include "Effects/Material.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Units/AnimationController.h"
#include "Units/LuaHostMemory.h"
#include "Units/Unit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Pi / 180, so 90 degrees becomes 1.5707964 radians, the unit the D3DX rotation functions take.
constexpr float kRadiansPerDegree = 0.017453294f;

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// Returns a reference either to the parent's matrix or to the identity passed in. Callers pass a
// temporary Identity(), which lives until the end of the full expression, so the result has to be
// used in that same expression and not stored.
const D3DXMATRIX& ParentWorld(const Object* object, const D3DXMATRIX& identity)
{
    return object->GetParent() ? object->GetParent()->GetWorldMatrix() : identity;
}

// Pops a method's (text, number) arguments, the number on top: the error line of the first that
// is missing or of the wrong type, or nullptr when both are there.
const char* PopStringAndNumber(lua_State* L, std::string& text, float& number, const char* badText,
                               const char* badNumber)
{
    // The number lies on top, so it is popped and reported first: when both arguments are wrong,
    // the caller logs just the number's error.
    if (!PopNumber(L, number))
        return badNumber;
    if (!PopString(L, -1, text))
        return badText;
    return nullptr;
}

}  // namespace

// AddObject's outcome is judged by looking the name up again: if the scene finds this very
// pointer, it has taken the clone and the unique_ptr lets go. If the name belongs to another
// object, the lookup gives that one or nothing, and the clone is deleted on return.
Object* AddCloneToScene(Scene* pScene, std::unique_ptr<Object> pClone)
{
    Object* clone = pClone.get();
    pScene->AddObject(clone);
    if (pScene->FindObject(clone->GetName(), kObjectPlain) == clone)
        return pClone.release();
    // The parent has to forget the clone before the unique_ptr deletes it, or its child list would
    // keep a dangling pointer.
    if (clone->GetParent())
        clone->GetParent()->RemoveChild(clone);
    return nullptr;
}

// Casting a float outside the int range, or NaN, is undefined in C++, so those cases are settled
// before the cast. Examples: 3.9 gives 3, -3.9 gives -3, 1e20 gives INT_MAX.
int TruncateLuaNumber(float value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value))
        return 0;
    // INT_MAX has no exact float and rounds up to 2147483648, hence >= and not >: that value
    // itself would already overflow the cast. The next smaller float, 2147483520, fits.
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// ---- lua_Object
// ----------------------------------------------------------------------------------

const LuaMethodEntry<lua_Object> lua_Object::methods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

// Climbs the parent chain from candidate, so the cost is its depth and not the size of the tree.
// An object counts as part of its own subtree, and a null candidate gives false. The climb ends
// only if the chain has no loop, which Link's check preserves.
bool IsInSubtree(const Object* candidate, const Object* object)
{
    for (; candidate; candidate = candidate->GetParent()) {
        if (candidate == object)
            return true;
    }
    return false;
}

lua_Object::lua_Object() : lua_Object(1) {}

// The type number tells the wrapper kinds apart: 1 for a plain lua_Object, 2 when lua_GeomObject
// constructs its base. The destructor's log line depends on it.
lua_Object::lua_Object(int type)
    : m_pAnimationController(std::make_unique<AnimationController>()), m_type(type)
{
}

// For a geometry wrapper the derived destructor has already written its own line, so this one
// follows it, indented by two tabs. With debug info on, the scene object's name is read here, so
// the object must outlive its wrapper.
lua_Object::~lua_Object()
{
    if (m_debugInfo && m_pObject) {
        LogPrint(&g_Log,
                 m_type == 1 ? "\tLuaObject \"%s\" deleted.\n" : "\t\tLuaObject \"%s\" deleted.\n",
                 m_pObject->GetName().c_str());
    }
}

void lua_Object::LogObjectName() const
{
    LogPrint(&g_Log, "\tObject name: \"%s\"\n", m_pObject->GetName().c_str());
}

int lua_Object::GetPosition(lua_State* L)
{
    const float* position = m_pObject->GetPosition();
    PushLuaVector(L, D3DXVECTOR3(position[0], position[1], position[2]));
    return 1;
}

// Replaces the whole local matrix by a translation: a rotation or scale the object had is dropped,
// so a script that wants both sets the position first and turns afterwards. The coordinates are
// relative to the parent.
int lua_Object::SetPosition(lua_State* L)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The last argument is on top, hence z, y, x. The object is touched only after all three have
    // been read.
    if (!PopNumber(L, z) || !PopNumber(L, y) || !PopNumber(L, x)) {
        LogPrint(&g_Log, "Object Error: bad parameters at function Object::SetPosition\n");
        LogObjectName();
        return 0;
    }
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, x, y, z);
    m_pObject->SetLocalMatrix(translation);
    // Update is called at once with the parent's world matrix, or the identity for an object
    // without parent. TransformLocal and the SetMatrixFromObject methods set the local matrix
    // without this step.
    m_pObject->Update(ParentWorld(m_pObject, Identity()));
    return 0;
}

// The controller reads the script's arguments from the stack itself; the wrapper only adds the
// object to be animated.
int lua_Object::AddAnimation(lua_State* L)
{
    m_pAnimationController->AddAnimation(L, m_pObject);
    return 0;
}

// Both script names StartAnimation and StartUnblockedAnimation lead here, so a change affects the
// two alike.
int lua_Object::StartAnimation(lua_State* L)
{
    m_pAnimationController->Start(L);
    return 0;
}

int lua_Object::StopAnimation(lua_State* L)
{
    m_pAnimationController->Stop(L);
    return 0;
}

// Shared by the methods that take another wrapper as their argument. The argument is popped only
// on success; after a failure it stays on the stack and the callers return 0 results.
Object* lua_Object::PopOtherObject(lua_State* L, const char* method)
{
    // An empty stack is caught first, since index 0 is no valid stack position to hand to Check.
    lua_Object* other = lua_gettop(L) > 0 ? LuaClass<lua_Object>::Check(L, lua_gettop(L)) : nullptr;
    if (!other) {
        LogPrint(&g_Log, "%s wrong argument passed\n", method);
        return nullptr;
    }
    if (!other->m_pObject) {
        LogPrint(&g_Log, "%s lua_Object does not have attached Object\n", method);
        return nullptr;
    }
    lua_pop(L, 1);
    // The wrapper does not own its scene object, so the pointer does not depend on the userdata
    // that was just popped.
    return other->m_pObject;
}

// The new local matrix is old local × old parent's world × inverse of the new parent's world.
// Example with translations along x: local 5 below a parent at 10 is world 15; below a new parent
// at 12 the local becomes 15 - 12 = 3. The new parent's world matrix must be invertible, which one
// scaled to 0 is not.
void lua_Object::Reparent(Object* object, Object* newParent, const D3DXMATRIX& newParentWorld)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &newParentWorld);
    D3DXMATRIX local;
    // The old parent's matrix has to be read before AddChild gives the object a new parent.
    D3DXMatrixMultiply(&local, &object->GetLocalMatrix(), &ParentWorld(object, Identity()));
    // D3DX allows the output matrix to be one of the inputs, so local can be multiplied in place.
    D3DXMatrixMultiply(&local, &local, &inverse);
    object->SetLocalMatrix(local);
    newParent->AddChild(object);
}

// The argument's object becomes a child of this wrapper's object, not the other way round.
int lua_Object::Link(lua_State* L)
{
    Object* other = PopOtherObject(L, "lua_Object::Link");
    if (!other)
        return 0;
    // A hierarchy with a loop would never end an update.
    if (IsInSubtree(m_pObject, other)) {
        LogPrint(&g_Log, "lua_Object::Link cannot link \"%s\" below itself\n",
                 other->GetName().c_str());
        return 0;
    }
    // Because the world matrix is used here, the linked object keeps its place in the world and
    // does not jump to a place relative to its new parent.
    Reparent(other, m_pObject, m_pObject->GetWorldMatrix());
    return 0;
}

// Hands the argument's object from this wrapper's object to the scene root.
int lua_Object::Unlink(lua_State* L)
{
    Object* other = PopOtherObject(L, "lua_Object::Unlink");
    if (!other)
        return 0;
    GeomObject* root = m_pScene->GetRoot();
    // True when other is the root itself or lies above it; moving it below the root would close a
    // loop in the hierarchy.
    if (IsInSubtree(root, other)) {
        LogPrint(&g_Log, "lua_Object::Unlink cannot unlink the scene root\n");
        return 0;
    }
    m_pObject->RemoveChild(other);
    // The root's local matrix is passed as its world matrix; the two are equal for an object with
    // no parent above it.
    Reparent(other, root, root->GetLocalMatrix());
    return 0;
}

// The clone's name is the object's own name plus the suffix: "Wheel" with "_2" gives "Wheel_2".
// Nothing is returned to the script, not even when the name is taken.
int lua_Object::Clone(lua_State* L)
{
    std::string suffix;
    if (!PopString(L, -1, suffix)) {
        LogPrint(&g_Log, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogObjectName();
        return 0;
    }
    LuaHostMemory copy;
    // The copy's cost is charged before the copy is made. KeepForStateLife is reached only once
    // the scene has accepted the clone; a failed copy or a refused name skips it.
    copy.Charge(L, ObjectCopyCost(*m_pObject, false, false));
    if (std::unique_ptr<Object> clone =
            Object::ObjectFromCopy(*m_pObject, m_pObject->GetName() + suffix);
        clone && AddCloneToScene(m_pScene, std::move(clone)))
        copy.KeepForStateLife();
    return 0;
}

int lua_Object::GetName(lua_State* L)
{
    // Lua makes its own copy of a pushed string, so the script's value does not depend on the
    // object's name staying in memory.
    lua_pushstring(L, m_pObject->GetName().c_str());
    return 1;
}

int lua_Object::GetParentName(lua_State* L)
{
    lua_pushstring(L, m_pObject->GetParentName().c_str());
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log, "Object Error: bad parameter(1) at function "
                         "lua_Object::IsAnimationStarted. expected string\n");
        LogObjectName();
        // A bad argument still gives the script a boolean, so its condition works the same on both
        // paths.
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* L)
{
    // The popped value goes straight into m_debugInfo, which switches DrawDebugInfo and the
    // destructors' log lines.
    if (!PopBoolean(L, m_debugInfo)) {
        LogPrint(&g_Log, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogObjectName();
        return 0;
    }
    // The last argument is the stack height expected at this point: 0 after the arguments are
    // popped, 1 in methods that have pushed a result.
    CheckLuaStack(L, "lua_Object::OutputDebugInfo", 0);
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* L)
{
    // Edge length of the debug cube in world units; DrawDebugInfo takes half of it to each side of
    // the object's position.
    if (!PopNumber(L, m_boxSize)) {
        LogPrint(&g_Log,
                 "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogObjectName();
        return 0;
    }
    CheckLuaStack(L, "lua_Object::SetBoundingBoxSize", 0);
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* L)
{
    bool recursive = false;
    bool start = false;
    // The script passes (start, recursive), so recursive is popped first. The number in each pair
    // is the argument's position as the script counts it and appears only in the log line.
    for (auto [value, number] : {std::pair{&recursive, 2}, std::pair{&start, 1}}) {
        if (!PopBoolean(L, *value)) {
            LogPrint(&g_Log,
                     "Error at function lua_Object::SetStartAnimationFromParent bad parameter %d "
                     "expected boolean.\n",
                     number);
            LogObjectName();
            return 0;
        }
    }
    m_pObject->SetStartAnimationFromParent(start, recursive);
    CheckLuaStack(L, "lua_Object::SetStartAnimationFromParent", 0);
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* L)
{
    CUnit* unit = nullptr;
    // PopUnit can succeed and still leave unit null, so both are tested. The script then gets 0,
    // which it cannot tell from a real distance of 0.
    if (!PopUnit(L, &unit) || !unit) {
        LogPrint(
            &g_Log,
            "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogObjectName();
        lua_pushnumber(L, 0);
        return 1;
    }
    const float* position = m_pObject->GetPosition();
    // Straight-line distance between the two positions: an offset of (3, 4, 0) gives 5.
    const D3DXVECTOR3 offset =
        unit->GetPosition() - D3DXVECTOR3(position[0], position[1], position[2]);
    lua_pushnumber(L, D3DXVec3Length(&offset));
    CheckLuaStack(L, "lua_Object::GetDistanceToUnit", 1);
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* L)
{
    Camera* camera = m_pScene->GetCamera();
    // A scene may have no camera; the script then gets 0 and no line is logged.
    if (!camera) {
        lua_pushnumber(L, 0);
        return 1;
    }
    const float* cameraPosition = camera->GetPosition();
    const float* position = m_pObject->GetPosition();
    const D3DXVECTOR3 offset(cameraPosition[0] - position[0], cameraPosition[1] - position[1],
                             cameraPosition[2] - position[2]);
    lua_pushnumber(L, D3DXVec3Length(&offset));
    return 1;
}

// The script passes (name, speed); the controller is called only when both were read.
int lua_Object::SetAnimationSpeed(lua_State* L)
{
    float speed = 0.0f;
    std::string name;
    if (const char* error =
            PopStringAndNumber(L, name, speed,
                               "Error: bad parameter(1) at function "
                               "lua_Object::SetAnimationSpeeed. expected string\n",
                               "Error: bad parameter(2) at function "
                               "lua_Object::SetAnimationSpeeed. expected number\n")) {
        LogPrint(&g_Log, "%s", error);
        LogObjectName();
        return 0;
    }
    m_pAnimationController->SetAnimationSpeed(name, speed);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State*)
{
    LogPrint(&g_Log, "Hierarchy.\n");
    // Pre-order with an explicit stack: children follow their parent in child-list order.
    std::vector<std::pair<Object*, int>> pending{{m_pObject, 0}};
    while (!pending.empty()) {
        // Taken as a copy, not a reference: pop_back and the emplace_back calls below would
        // invalidate a reference into the vector.
        const auto [object, depth] = pending.back();
        pending.pop_back();
        LogPrint(&g_Log, "%s\"%s\"\n", std::string(static_cast<std::size_t>(depth), '-').c_str(),
                 object->GetName().c_str());
        const std::vector<Object*>& children = object->GetChildren();
        // Pushed in reverse so that the first child is popped first. With children A and B, and C
        // below A, the log shows the object, -"A", --"C", -"B".
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* L)
{
    if (Object* other = PopOtherObject(L, "lua_Object::SetMatrixFromObject")) {
        // Copies the matrix relative to the parent: two objects below different parents get the
        // same offset from their parents, not the same place in the world.
        m_pObject->SetLocalMatrix(other->GetLocalMatrix());
        CheckLuaStack(L, "lua_Object::SetMatrixFromObject", 0);
    }
    return 0;
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* L)
{
    if (Object* other = PopOtherObject(L, "lua_Object::SetMatrixFromObjectAbs")) {
        // The other's world matrix becomes this object's local one, so this object's own parent
        // still acts on it: with the other at world x = 5 and a parent at x = 10, the result is x
        // = 15. The two coincide when the parent's world matrix is the identity.
        m_pObject->SetLocalMatrix(other->GetWorldMatrix());
        CheckLuaStack(L, "lua_Object::SetMatrixFromObjectAbs", 0);
    }
    return 0;
}

// D3DX multiplies row vectors, so left acts first, in the object's own axes, and right acts last,
// in the parent's. Callers pass the identity for the side they do not use.
void lua_Object::TransformLocal(const D3DXMATRIX& left, const D3DXMATRIX& right)
{
    D3DXMATRIX local;
    D3DXMatrixMultiply(&local, &left, &m_pObject->GetLocalMatrix());
    D3DXMatrixMultiply(&local, &local, &right);
    m_pObject->SetLocalMatrix(local);
}

// Takes degrees from the script and radians go to the D3DX function. The turn adds to the present
// orientation, so two calls with 45 equal one with 90.
int lua_Object::Rotate(lua_State* L, const char* method,
                       D3DXMATRIX* (*rotation)(D3DXMATRIX* pOut, float angle), bool aboutParent)
{
    float degrees = 0.0f;
    if (!PopNumber(L, degrees)) {
        LogPrint(&g_Log, "Object Error: bad parameter (1) at function %s expected number\n",
                 method);
        LogObjectName();
        return 0;
    }
    D3DXMATRIX turn;
    rotation(&turn, degrees * kRadiansPerDegree);
    // Applied on the right, the turn also moves the translation, so the object swings round the
    // parent's origin: at local (10, 0, 0), RotateParentZ(90) takes it to (0, 10, 0). On the left,
    // the object turns in place.
    if (aboutParent)
        TransformLocal(Identity(), turn);
    else
        TransformLocal(turn, Identity());
    CheckLuaStack(L, method, 0);
    return 0;
}

int lua_Object::RotateX(lua_State* L)
{
    return Rotate(L, "lua_Object::RotateX", D3DXMatrixRotationX, false);
}

int lua_Object::RotateY(lua_State* L)
{
    return Rotate(L, "lua_Object::RotateY", D3DXMatrixRotationY, false);
}

int lua_Object::RotateZ(lua_State* L)
{
    return Rotate(L, "lua_Object::RotateZ", D3DXMatrixRotationZ, false);
}

int lua_Object::RotateParentZ(lua_State* L)
{
    return Rotate(L, "lua_Object::RotateParentZ", D3DXMatrixRotationZ, true);
}

// Multiplies the present scale and does not replace it: SetScale(2) twice makes the object four
// times as large. The scaling acts on the left, so the object's position stays. A factor of 0
// wipes out the rotation and scale, and no later factor brings them back.
int lua_Object::SetScale(lua_State* L)
{
    float scale = 0.0f;
    if (!PopNumber(L, scale)) {
        LogPrint(
            &g_Log,
            "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n");
        LogObjectName();
        return 0;
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    TransformLocal(scaling, Identity());
    CheckLuaStack(L, "lua_Object::SetScale", 0);
    return 0;
}

// Works in radians, unlike the rotation methods, which take degrees. A pure 30 degree turn about z
// has _21 = -0.5 and _22 = 0.866, so b is -0.5236 before the sign change and the result is (0,
// 0.5236, 0).
D3DXVECTOR3 lua_Object::EulerAngles(const D3DXMATRIX& world)
{
    // Rounding can push a matrix element slightly beyond 1, where asin would give NaN; the clamp
    // prevents that.
    const float a = std::asin(std::clamp(world._13, -1.0f, 1.0f));
    float b = std::atan2(world._21, world._22);
    // The sign is flipped except at the limit, where _13 is 1 or more and a is exactly 1.5707964.
    if (a < 1.5707964f)
        b = -b;
    return {a, b, 0.0f};
}

int lua_Object::GetEulerAngles(lua_State* L)
{
    PushLuaVector(L, EulerAngles(m_pObject->GetWorldMatrix()));
    CheckLuaStack(L, "lua_Object::GetEulerAngles", 1);
    return 1;
}

// Draws two independent things: the name as screen text, which needs a device, a viewport and a
// position in view, and the cube as world-space lines, which are added regardless. Does nothing
// while the debug flag is off or no object is set.
void lua_Object::DrawDebugInfo()
{
    if (!m_debugInfo || !m_pObject)
        return;
    CDebugInfo* debugInfo = CDebugInfo::GetInstance();
    RenderStateManager* manager = GetRenderStateManager();
    const float* position = m_pObject->GetPosition();
    const D3DXVECTOR3 p(position[0], position[1], position[2]);
    const D3DXCOLOR colour(255.0f, 255.0f, 255.0f, 255.0f);
    IDirect3DDevice9* device = manager ? manager->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport{};
    // A non-null device implies a non-null manager, which is why the manager is used in this block
    // without another test.
    if (device && device->GetViewport(&viewport) == D3D_OK) {
        const D3DXMATRIX viewMatrix(*manager->GetTransform(D3DTS_VIEW));
        const D3DXMATRIX projection(*manager->GetTransform(D3DTS_PROJECTION));
        D3DXVECTOR3 view;
        D3DXVECTOR3 clip;
        // Projected in two steps because the view-space z is needed on its own for the test below.
        // D3DXVec3TransformCoord divides by w, so a visible point ends up with x and y between -1
        // and 1.
        D3DXVec3TransformCoord(&view, &p, &viewMatrix);
        D3DXVec3TransformCoord(&clip, &view, &projection);
        // The z test is needed because a point behind the camera, divided by a negative w, can
        // also land within -1 to 1 and would be labelled mirrored.
        if (clip.x > -1 && clip.x < 1 && clip.y > -1 && clip.y < 1 && view.z > 0) {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            const auto x = static_cast<UINT>((width * 0.5f + viewport.X) * (clip.x + 1));
            // Screen y grows downwards while clip y grows upwards, hence the subtraction. In an
            // 800 × 600 viewport at the origin, clip (0, 0.5) gives x = 400 and y = 600 - 300 ×
            // 1.5 = 150.
            const auto y = static_cast<UINT>(height - (height * 0.5f + viewport.Y) * (clip.y + 1));
            debugInfo->AddText(x, y, m_pObject->GetName().c_str(), colour, 1.0f, false);
        }
    }
    const float h = m_boxSize * 0.5f;
    // The bits of a corner's index choose its signs: bit 0 for x, bit 1 for z, bit 2 for y. Corner
    // 5 (binary 101) is at +h, +h, -h, which is ±25 for the default size 50. The cube follows the
    // position only, not the object's rotation or scale.
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = p + D3DXVECTOR3(i & 1 ? h : -h, i & 4 ? h : -h, i & 2 ? h : -h);
    // Bottom square, top square, then the verticals.
    const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                              {7, 6}, {6, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
    // An edge joins two corners whose indices differ in a single bit; a change to the corner
    // numbering must change the edge table with it.
    for (const auto& [from, to] : edges)
        debugInfo->AddLine(corners[from], corners[to], colour);
}

// ---- lua_GeomObject
// ------------------------------------------------------------------------------

const LuaMethodEntry<lua_GeomObject> lua_GeomObject::methods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr},
};

lua_GeomObject::lua_GeomObject() : lua_Object(2) {}

lua_GeomObject::~lua_GeomObject()
{
    if (m_debugInfo && m_pObject)
        LogPrint(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n", m_pObject->GetName().c_str());
}

// The cast is unchecked: whoever calls SetObject on a geometry wrapper must pass a GeomObject.
GeomObject* lua_GeomObject::Geom() const
{
    return static_cast<GeomObject*>(m_pObject);
}

void lua_GeomObject::LogGeomName() const
{
    LogPrint(&g_Log, "\tlua_GeomObject name: \"%s\"\n", m_pObject->GetName().c_str());
}

// The script passes (suffix, parentName), so the parent's name is popped first.
int lua_GeomObject::Clone(lua_State* L)
{
    std::string parentName;
    std::string suffix;
    if (!PopString(L, -1, parentName) || !PopString(L, -1, suffix)) {
        LogPrint(&g_Log, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogObjectName();
        return 0;
    }
    const std::string cloneName = m_pObject->GetName() + suffix;
    // The scene would refuse the copy and leave it hanging in the hierarchy.
    if (m_pScene->FindObject(cloneName, kObjectPlain)) {
        LogPrint(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", cloneName.c_str());
        return 0;
    }
    // A parent name the scene does not know is no error: the clone then goes below the original's
    // own parent.
    Object* parent = m_pScene->FindObject(parentName, kObjectPlain);
    LuaHostMemory copy;
    copy.Charge(L, ObjectCopyCost(*m_pObject, true, true));
    if (Geom()->Clone(suffix, m_pScene, parent ? parent : m_pObject->GetParent(), true, true, true))
        copy.KeepForStateLife();
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* L)
{
    lua_pushboolean(L, m_pObject->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* L)
{
    bool visible = false;
    if (!PopBoolean(L, visible)) {
        LogPrint(&g_Log, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogObjectName();
        return 0;
    }
    Geom()->SetVisible(visible);
    // Passes the change on to direct children only; going deeper is left to the child's
    // SetVisible. The type is tested before the cast, because the list may hold objects that are
    // not geometry.
    for (Object* child : m_pObject->GetChildren()) {
        if (child->GetObjectType() == kObjectGeometry)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* L)
{
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string name;
    if (!PopNumber(L, endFrame) || !PopNumber(L, startFrame) || !PopString(L, -1, name)) {
        LogPrint(&g_Log, "lua_GeomObject Error: bad parameters at function "
                         "lua_GeomObject::AddMeshAnimation\n");
        LogGeomName();
        return 0;
    }
    // Frames arrive as Lua numbers and lose their fraction: 12.9 becomes frame 12.
    m_pAnimationController->AddMeshAnimation(name, Geom(), TruncateLuaNumber(startFrame),
                                             TruncateLuaNumber(endFrame));
    CheckLuaStack(L, "lua_GeomObject::AddMeshAnimation", 0);
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* L)
{
    float endFrame = 0.0f;
    float startFrame = 0.0f;
    std::string rootName;
    std::string name;
    // Popped in reverse of the script's order (name, rootName, startFrame, endFrame).
    if (!PopNumber(L, endFrame) || !PopNumber(L, startFrame) || !PopString(L, -1, rootName) ||
        !PopString(L, -1, name)) {
        LogPrint(&g_Log, "lua_GeomObject Error: bad parameters at function "
                         "lua_GeomObject::AddSkeletalAnimation\n");
        LogGeomName();
        return 0;
    }
    // The controller is given the scene and two object names here, whereas AddMeshAnimation passes
    // the geometry object itself.
    m_pAnimationController->AddSkeletalAnimation(name, TruncateLuaNumber(startFrame),
                                                 TruncateLuaNumber(endFrame), m_pScene, rootName,
                                                 m_pObject->GetName());
    CheckLuaStack(L, "lua_GeomObject::AddSkeletalAnimation", 0);
    return 0;
}

// Going through unsigned lets one comparison reject both ends: -1 becomes 4294967295 and fails
// like an index that is too large. With 3 meshes, 2.7 gives 2, while 3 logs the range [0, 2]. NaN
// and -0.5 count as 0, and without meshes no index passes.
int lua_GeomObject::CheckMeshIndex(float index, const char* method) const
{
    const auto count = static_cast<unsigned>(Geom()->GetMeshCount());
    const auto mesh = static_cast<unsigned>(TruncateLuaNumber(index));
    if (mesh < count)
        return static_cast<int>(mesh);
    LogPrint(&g_Log, "Error at function %s, mesh number must be in range [%d, %d].\n", method, 0,
             static_cast<int>(count) - 1);
    LogGeomName();
    return -1;
}

int lua_GeomObject::SetMaterial(lua_State* L)
{
    float index = 0.0f;
    std::string materialName;
    if (const char* error = PopStringAndNumber(L, materialName, index,
                                               "lua_GeomObject Error: bad parameter 1 at function "
                                               "lua_GeomObject::SetMaterial expected string.\n",
                                               "lua_GeomObject Error: bad parameter 2 at function "
                                               "lua_GeomObject::SetMaterial expected number.\n")) {
        LogPrint(&g_Log, "%s", error);
        LogGeomName();
        return 0;
    }
    // The material is looked up before the index is checked, so an unknown name is the error
    // reported when both are wrong. The mesh is changed only once both hold.
    Material* material = m_pScene->FindMaterial(materialName);
    if (!material) {
        LogPrint(&g_Log,
                 "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n",
                 materialName.c_str());
        LogGeomName();
        return 0;
    }
    const int mesh = CheckMeshIndex(index, "lua_GeomObject::SetMaterial");
    if (mesh < 0)
        return 0;
    Geom()->GetMesh(static_cast<std::size_t>(mesh))->SetMaterial(material);
    CheckLuaStack(L, "lua_GeomObject::SetMaterial", 0);
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* L)
{
    float index = 0.0f;
    if (!PopNumber(L, index)) {
        LogPrint(&g_Log, "lua_GeomObject Error: bad parameter 1 at function "
                         "lua_GeomObject::GetMaterialName expected number.\n");
        LogGeomName();
        return 0;
    }
    const int mesh = CheckMeshIndex(index, "lua_GeomObject::GetMaterialName");
    // The index is tested before GetMesh is reached. A mesh out of range and a mesh without
    // material both give the script an empty string, while an argument that is no number gives it
    // no result.
    const Material* material =
        mesh < 0 ? nullptr : Geom()->GetMesh(static_cast<std::size_t>(mesh))->GetMaterial();
    lua_pushstring(L, material ? material->GetName().c_str() : "");
    CheckLuaStack(L, "lua_GeomObject::GetMaterialName", 1);
    return 1;
}
