// The script class "Unit": every method is one row of data (its arguments with their error texts,
// whether the unit-name line follows an error, what an error pushes, how the stack is checked) and
// a small effect, run through one set of argument readers. A row reads its arguments from the top
// down, the last first; a missing or wrong one is its log line and a neutral result, and the ones
// already taken stay taken.
#include "Units/UnitScriptMethods.h"

#include "Objects/Object.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/LuaBinding.h"
#include "Units/LuaSceneObject.h"
#include "Units/Unit.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"

#include <array>
#include <utility>

// What a row's effect works with: the unit, the state and the arguments by script position.
class UnitScriptCall {
public:
    // Keeps references to the unit and the arguments, so it must not outlive the row run that
    // builds it.
    UnitScriptCall(CUnit& target, lua_State* pState, UnitScriptArgs& args)
        : unit(target), L(pState), m_Args(args)
    {
    }

    // Positions count from 1, as scripts count them, and index the argument arrays directly.
    // Asking for a kind the row didn't declare at that position reads a value no reader has
    // filled.
    float Num(int position) const { return m_Args.number[position]; }
    int Int(int position) const { return TruncateLuaNumber(m_Args.number[position]); }
    const std::string& Str(int position) const { return m_Args.text[position]; }
    bool Flag(int position) const { return m_Args.flag[position]; }
    // False for an optional argument that was skipped. Effects of such rows should ask here before
    // they use the value.
    bool Has(int position) const { return m_Args.bTaken[position]; }
    // Reads three numbers in a row, so Vec(4) takes positions 4, 5 and 6. The row has to declare
    // all three as numbers.
    D3DXVECTOR3 Vec(int first) const { return {Num(first), Num(first + 1), Num(first + 2)}; }
    CUnit* Unit(int position) const { return m_Args.unit[position]; }
    // The scene object of a "lua_Object" argument; null when its wrapper or object is gone.
    Object* SceneObject(int position) const
    {
        const lua_Object* pWrapper = m_Args.object[position];
        return pWrapper != nullptr ? pWrapper->GetObject() : nullptr;
    }
    lua_Object* Wrapper(int position) const { return m_Args.object[position]; }

    // The Push overloads return the number of Lua results, so an effect can return the call
    // directly. Pass text as std::string: a plain character pointer would convert to bool and push
    // true or false.
    int Push(bool value) const
    {
        lua_pushboolean(L, value ? 1 : 0);
        return 1;
    }
    int Push(float value) const
    {
        lua_pushnumber(L, value);
        return 1;
    }
    // Goes through a C string, so text with a zero character inside reaches the script cut off at
    // that character.
    int Push(const std::string& value) const
    {
        lua_pushstring(L, value.c_str());
        return 1;
    }
    int Push(const D3DXVECTOR3& value) const
    {
        PushLuaVector(L, value);
        return 1;
    }
    // Nil is a result of its own and counts as 1. An effect that gives the script nothing returns
    // 0 instead.
    int PushNil() const
    {
        lua_pushnil(L);
        return 1;
    }
    // A line of the method's own followed by the unit-name line.
    void Fail(const char* line) const
    {
        // Printed through "%s", so a percent sign in the line isn't taken as a format.
        LogPrint(&g_Log, "%s", line);
        LogPrint(&g_Log, "\tUnit name: \"%s\"\n", unit.GetName().c_str());
    }

    CUnit& unit;
    lua_State* L;

private:
    UnitScriptArgs& m_Args;
};

namespace {

// Turns the stored rotation speed back into the degrees scripts use, undoing
// CUnit::kDegreesToRadians in the SetRotationSpeed row. A value of 1.5708 comes back as about 90.
constexpr float kRadiansToDegrees = 57.295776f;

// Reads three floats through the pointer without a null test. The effects that call it check the
// object first.
D3DXVECTOR3 WorldPosition(Object* pObject)
{
    const float* p = pObject->GetPosition();
    return {p[0], p[1], p[2]};
}

// Measures in three dimensions, so a height difference counts: from (0, 0, 0) to (3, 4, 12) it is
// 13, not 5.
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 v = a - b;
    return D3DXVec3Length(&v);
}

// Starts the unblocked animation the request names, blended or not; when it started it is the
// one to return to.
void StartUnblocked(const UnitScriptCall& c, const AnimationParameters& request, bool bBlended)
{
    AnimationController* pController = c.unit.GetAnimationController();
    // The request's blend time is passed on in the blended case alone; a plain start has no
    // parameter for it.
    const bool bStarted =
        bBlended
            ? pController->StartBlended(request.Name, request.BlendTime, 0.0f, request.LoopCount,
                                        request.bStartChildren, request.bResetOnEnd)
            : pController->Start(request.Name, 0.0f, request.LoopCount, request.bStartChildren,
                                 request.bResetOnEnd);
    // Remembered after a successful start and not before. A name the controller can't start leaves
    // the earlier animation as the one to return to.
    if (bStarted)
        c.unit.SetLastUnblockedAnimation(request);
    else
        LogPrint(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n",
                 request.Name.c_str(), c.unit.GetName().c_str());
}

// The request of (name, loop count, blend time, start children, reset on end).
AnimationParameters BlendedRequest(const UnitScriptCall& c)
{
    // Relies on the row declaring string, number, number, boolean, boolean in this order.
    // StartUnblockedAnimationBlending and SetCollisionExternalAnimation both do, and a change to
    // either list has to be matched here.
    AnimationParameters request;
    request.Name = c.Str(1);
    request.LoopCount = c.Int(2);
    request.BlendTime = c.Num(3);
    request.bStartChildren = c.Flag(4);
    request.bResetOnEnd = c.Flag(5);
    return request;
}

// Hangs the given object below the unit's root object. It tells a missing wrapper from a wrapper
// whose object is gone, so the log shows which of the two the script passed.
int Link(const UnitScriptCall& c)
{
    if (c.Wrapper(1) == nullptr) {
        c.Fail("CUnit::Link wrong argument passed\n");
        return 0;
    }
    Object* pOther = c.SceneObject(1);
    if (pOther == nullptr) {
        c.Fail("CUnit::Link lua_Object does not have attached Object\n");
        return 0;
    }
    // A unit without a root object has nothing to link to, and the call ends without a log line.
    Object* pRoot = c.unit.GetObject();
    if (pRoot == nullptr)
        return 0;
    // A hierarchy with a loop would never end an update.
    if (IsInSubtree(pRoot, pOther)) {
        // The test asks whether the unit's root lies in the subtree of the other object. If A
        // holds the unit's root B, linking A below B would make each an ancestor of the other.
        c.Fail("CUnit::Link cannot link an object above the unit below it\n");
        return 0;
    }
    lua_Object::Reparent(pOther, pRoot, pRoot->GetWorldMatrix());
    return 0;
}

// The object isn't left without a parent: it moves directly below the scene root. Nothing here
// requires it to have been linked to this unit before.
int Unlink(const UnitScriptCall& c)
{
    if (c.Wrapper(1) == nullptr) {
        c.Fail("CUnit::Unlink wrong argument passed\n");
        return 0;
    }
    Object* pOther = c.SceneObject(1);
    if (pOther == nullptr) {
        c.Fail("CUnit::Unlink lua_Object does not have attached Object\n");
        return 0;
    }
    // The scene is used without a null test because the row is marked NeedsScene, which
    // RunUnitScriptRow checks before this effect can run. Dropping that mark would need a test
    // here.
    GeomObject* pSceneRoot = c.unit.GetScene()->GetRoot();
    // Asks whether the scene root lies in the object's subtree, which holds for the root itself.
    // Moving it would place the root below itself.
    if (IsInSubtree(pSceneRoot, pOther)) {
        c.Fail("CUnit::Unlink cannot unlink the scene root\n");
        return 0;
    }
    lua_Object::Reparent(pOther, pSceneRoot, pSceneRoot->GetLocalMatrix());
    return 0;
}

// Does nothing unless the unit has both a root and a geometry object of the geometry type. The
// flag then goes to the root and its direct children, and the unit's mesh serves as the condition.
int SetVisible(const UnitScriptCall& c)
{
    GeomObject* pMesh = c.unit.GetGeomObject();
    Object* pRoot = c.unit.GetObject();
    if (pMesh == nullptr || pRoot == nullptr || pMesh->GetObjectType() != kObjectGeometry)
        return 0;
    // Only a geometry object carries a visible flag.
    if (pRoot->GetObjectType() == kObjectGeometry)
        static_cast<GeomObject*>(pRoot)->SetVisible(c.Flag(1));
    // The type test makes the static_cast valid; children of other types are passed over. The
    // second argument is given for the children but not for the root above.
    for (Object* pChild : pRoot->GetChildren())
        if (pChild->GetObjectType() == kObjectGeometry)
            static_cast<GeomObject*>(pChild)->SetVisible(c.Flag(1), true);
    return 0;
}

// The script receives the Lua global that carries the nearest unit's name, or nil when there is no
// such unit or the unit has no manager.
int GetNearestUnit(const UnitScriptCall& c)
{
    const CUnit* pNearest = c.unit.GetNearestUnit();
    if (pNearest == nullptr)
        return c.PushNil();
    lua_getglobal(c.L, pNearest->GetName().c_str());
    return 1;
}

// Without an object the name is an empty string, so the two rows that use this push a string in
// either case and not nil.
std::string ObjectName(const Object* pObject)
{
    return pObject != nullptr ? pObject->GetName() : std::string();
}

// Text shared by the rows whose arguments all fail with one line.
constexpr const char* kMoveToError =
    "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n";

using Row = UnitScriptRow;

// The rows in the order scripts see them; '#' in an error text stands for the argument's
// position.
constexpr Row kRows[] = {
    Row::Make("SetPosition", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::SetPosition\n",
              [](const UnitScriptCall& c) {
                  // The boolean of CUnit::SetPosition is dropped here. A script learns of a
                  // refused position from the log alone and has to read GetPosition to be sure.
                  c.unit.SetPosition(c.Vec(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("ForceSetPosition", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::ForceSetPosition\n",
              [](const UnitScriptCall& c) {
                  // Moves the unit even onto an occupied place, which SetPosition refuses.
                  c.unit.ForceSetPosition(c.Vec(1));
                  return 0;
              }),
    Row::Make(
        "SetRandomPosition", {kArgNumber, kArgNumber, kArgNumber, kArgNumber},
        "Units Error: bad parameter(#) at function Unit::SetRandomPosition expected number.\n",
        [](const UnitScriptCall& c) { return c.Push(c.unit.SetRandomPosition(c.Num(4), c.Vec(1))); })
        .Pushes(kPushFalse)
        .CheckedAs("Unit::SetRandomPosition"),
    Row::Make("GetPosition", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetPosition()); })
        .Unchecked(),
    Row::Make("GetDirection", {}, nullptr,
              [](const UnitScriptCall& c) {
                  // Normalises a local copy, so the direction stored in the unit isn't changed by
                  // reading it.
                  D3DXVECTOR3 direction = c.unit.GetDirection();
                  D3DXVec3Normalize(&direction, &direction);
                  return c.Push(direction);
              })
        .Unchecked(),
    Row::Make("GetName", {}, nullptr, [](const UnitScriptCall& c) { return c.Push(c.unit.GetName()); })
        .Unchecked(),
    Row::Make("AddSkeletalAnimation", {kArgString, kArgString, kArgString, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n",
              [](const UnitScriptCall& c) {
                  // The controller's order differs from the script's: script arguments 4 and 5
                  // follow the name, and 2 and 3 come after the scene. NeedsScene makes sure the
                  // scene handed over isn't null.
                  c.unit.GetAnimationController()->AddSkeletalAnimation(
                      c.Str(1), c.Int(4), c.Int(5), c.unit.GetScene(), c.Str(2), c.Str(3));
                  return 0;
              })
        .OwnCheck("ERROR: Function Unit:InitAnimation stack size error. \n")
        .NeedsScene(),
    Row::Make("AddMeshAnimation", {kArgString, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::AddMeshAnimation\n",
              [](const UnitScriptCall& c) {
                  // Works on the unit's geometry object. Without one the request is passed over
                  // with no log line, and the script gets no sign of it.
                  if (c.unit.GetGeomObject() != nullptr)
                      c.unit.GetAnimationController()->AddMeshAnimation(
                          c.Str(1), c.unit.GetGeomObject(), c.Int(2), c.Int(3));
                  return 0;
              })
        .OwnCheck("ERROR: Function Unit:AddMeshAnimation stack size error. \n"),
    Row::Make("AddMatrixAnimation", {kArgString, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::AddMatrixAnimation\n",
              [](const UnitScriptCall& c) {
                  // Works on the unit's root object, where AddMeshAnimation uses the geometry
                  // object. A unit without a root is passed over in the same silent way.
                  if (c.unit.GetObject() != nullptr)
                      c.unit.GetAnimationController()->AddMatrixAnimation(
                          c.Str(1), c.unit.GetObject(), c.Int(2), c.Int(3));
                  return 0;
              })
        .OwnCheck("ERROR: Function Unit:AddMatrixAnimation stack size error. \n"),
    Row::Make("StartUnblockedAnimation",
              {{kArgString, "Units Error: bad parameters (1: sAnimationName) at function "
                        "Unit::StartUnblockedAnimation\n"},
               {kArgNumber, "Units Error: bad parameters (2: fNumberOfCycles) at function "
                        "Unit::StartUnblockedAnimation\n"},
               {kArgBoolean, "Units Error: bad parameters (3: bStartChildAnimation) at function "
                         "Unit::StartUnblockedAnimation\n"},
               {kArgBoolean, "Units Error: bad parameters (4: bResetOnEnd) at function "
                         "Unit::StartUnblockedAnimation\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  // The script gives no blend time here, so that member keeps the value
                  // AnimationParameters starts with. The plain start doesn't use it, though it is
                  // stored with the request when the start succeeds.
                  AnimationParameters request;
                  request.Name = c.Str(1);
                  request.LoopCount = c.Int(2);
                  request.bStartChildren = c.Flag(3);
                  request.bResetOnEnd = c.Flag(4);
                  StartUnblocked(c, request, false);
                  return 0;
              })
        .OwnCheck("ERROR: Function Unit:StartUnblockedAnimation stack size error. \n"),
    Row::Make("StartUnblockedAnimationBlending", {kArgString, kArgNumber, kArgNumber, kArgBoolean, kArgBoolean},
              "Units Error: bad parameter # at function Unit::StartUnblockedAnimationBlending\n",
              [](const UnitScriptCall& c) {
                  // Passes true for the blended start, so the third script argument, the blend
                  // time, takes effect.
                  StartUnblocked(c, BlendedRequest(c), true);
                  return 0;
              }),
    Row::Make(
        "GetAnimationLength", {kArgString},
        "Units Error: bad parameters at function AnimationController::GetAnimationLength\n",
        [](const UnitScriptCall& c) {
            // A bad argument pushes 0 instead of false, so a script can go on calculating with the
            // result.
            return c.Push(c.unit.GetAnimationController()->GetAnimationLength(c.Str(1)));
        })
        .Pushes(kPushZero)
        .WithoutUnitName()
        .Unchecked(),
    Row::Make("StopAnimation", {kArgString, kArgBoolean},
              "Units Error: bad parameters at function Unit::StopAnimation\n",
              [](const UnitScriptCall& c) {
                  c.unit.GetAnimationController()->Stop(c.Str(1));
                  return 0;
              })
        .OwnCheck("ERROR: Function Unit:StopAnimation stack size error. \n"),
    Row::Make("IsAnimationStarted", {kArgOptionalString}, nullptr,
              [](const UnitScriptCall& c) {
                  // With a name it asks about that one animation, and without a name whether the
                  // controller is playing one at all. A value that PopString refuses counts as no
                  // name and isn't an error.
                  AnimationController* pController = c.unit.GetAnimationController();
                  return c.Push(c.Has(1) ? pController->IsAnimationStarted(c.Str(1))
                                         : pController->IsAnyAnimationPlaying());
              })
        .Unchecked(),
    Row::Make("BuildPath", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::BuildPath\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.BuildPath(c.Vec(1))); }),
    Row::Make("FollowPath", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n",
              [](const UnitScriptCall& c) {
                  c.unit.FollowPath(c.Vec(1));
                  return 0;
              }),
    Row::Make("FollowRoundPath",
              {{kArgObject, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected "
                        "lua_Object. \n"},
               {kArgObject, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected "
                        "lua_Object. \n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  c.unit.FollowRoundPath(c.SceneObject(1), c.SceneObject(2));
                  return 0;
              })
        .WithoutUnitName(),
    Row::Make("FollowRoundPathPos", {kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameter(#) at function Unit::FollowRoundPathPos expected "
              "number\n",
              [](const UnitScriptCall& c) {
                  // Script arguments 1 to 3 are the first point and 4 to 6 the second. With six
                  // numbers this is the longest argument list in the table.
                  c.unit.FollowRoundPath(c.Vec(1), c.Vec(4));
                  return 0;
              })
        .Unchecked(),
    Row::Make("MoveTo", {kArgNumber, kArgNumber, kArgNumber}, kMoveToError,
              [](const UnitScriptCall& c) {
                  c.unit.MoveTo(c.Vec(1));
                  return 0;
              }),
    Row::Make("Move", {}, nullptr,
              [](const UnitScriptCall& c) {
                  c.unit.Move();
                  return 0;
              })
        .Unchecked(),
    Row::Make("OnPosition", {}, nullptr, [](const UnitScriptCall& c) { return c.Push(c.unit.IsOnPosition()); })
        .Unchecked(),
    Row::Make("TurnToObject", {kArgObject},
              "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n",
              [](const UnitScriptCall& c) {
                  // One call makes one turning step, and true means the unit now faces the object.
                  // An object that is gone gives false as well, which a script can't tell from a
                  // turn still under way.
                  Object* pTarget = c.SceneObject(1);
                  return c.Push(pTarget != nullptr && c.unit.TurnTo(WorldPosition(pTarget)));
              })
        .Pushes(kPushFalse)
        .OwnCheck("ERROR: Function Unit:TurnTo stack size error. \n"),
    Row::Make("c_TurnToUnit", {kArgUnit},
              "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n",
              [](const UnitScriptCall& c) {
                  // Turns toward the position of the other unit's root object, while
                  // GetDistanceToUnit measures to the position the unit itself stores. A unit
                  // without a root object gives false.
                  const CUnit* pOther = c.Unit(1);
                  return c.Push(pOther != nullptr && pOther->GetObject() != nullptr &&
                                c.unit.TurnTo(WorldPosition(pOther->GetObject())));
              })
        .Pushes(kPushFalse)
        .OwnCheck("ERROR: Function Unit:TurnToUnit stack size error. \n"),
    Row::Make("TurnToPosition", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.TurnTo(c.Vec(1))); })
        .OwnCheck("ERROR: Function Unit:TurnToUnit stack size error. \n"),
    Row::Make("TurnToPositionAtOnce",
              {{kArgNumber, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) "
                        "expected number(X position.)\n"},
               {kArgNumber, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) "
                        "expected number(Y position.)\n"},
               {kArgNumber, "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) "
                        "expected number(Z position.)\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  // Unlike TurnToPosition this needs no repeated calls and pushes no result,
                  // because the heading is set in one go.
                  c.unit.TurnToPositionAtOnce(c.Vec(1));
                  return 0;
              })
        .WithoutUnitName(),
    Row::Make("TurnToPathDirection", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.TurnToPathDirection(c.Vec(1))); })
        .Pushes(kPushFalse),
    Row::Make("GetDistanceToUnit", {kArgUnit},
              "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n",
              [](const UnitScriptCall& c) {
                  // The script gets a number, or false when there is no unit to measure to. In Lua
                  // the number 0 counts as true, so a distance of 0 still differs from false in a
                  // plain condition.
                  const CUnit* pOther = c.Unit(1);
                  if (pOther == nullptr)
                      return c.Push(false);
                  return c.Push(Distance(c.unit.GetPosition(), pOther->GetPosition()));
              })
        .Pushes(kPushFalse)
        .OwnCheck("ERROR: Function Unit:GetDistanceToUnit stack size error. \n"),
    Row::Make("GetDistanceToObject", {kArgObject},
              "Units Error: bad parameters at function Unit::GetDistanceToObject()\n",
              [](const UnitScriptCall& c) {
                  // An object that is gone gives false, the same answer as a bad argument but
                  // without the log line.
                  Object* pObject = c.SceneObject(1);
                  if (pObject == nullptr)
                      return c.Push(false);
                  return c.Push(Distance(c.unit.GetPosition(), WorldPosition(pObject)));
              })
        .Pushes(kPushFalse),
    Row::Make("Link", {kArgObject}, "Units Error: bad parameters at function Unit::Link\n", Link)
        .Unchecked(),
    Row::Make("Unlink", {kArgObject}, "Units Error: bad parameters at function Unit::UnLink\n", Unlink)
        .Unchecked()
        .NeedsScene(),
    Row::Make("SetSpeed", {kArgNumber}, "Units Error: bad parameters at function Unit::SetSpeed \n",
              [](const UnitScriptCall& c) {
                  // The row checks that a number came and sets no limits of its own. The value
                  // read back by GetSpeed and by GetCurrentMoveSpeed comes from the same
                  // CUnit::GetSpeed.
                  c.unit.SetSpeed(c.Num(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("GetSpeed", {}, nullptr, [](const UnitScriptCall& c) { return c.Push(c.unit.GetSpeed()); })
        .Unchecked(),
    Row::Make("SetUseSmoothRotation", {kArgBoolean},
              "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUseSmoothRotation(c.Flag(1));
                  return 0;
              }),
    Row::Make("SetRotationSpeed", {kArgNumber},
              "Units Error: bad parameters at function Unit::SetRotationSpeed \n",
              [](const UnitScriptCall& c) {
                  // Scripts give degrees and the unit keeps radians: 180 is stored as about
                  // 3.1416. GetRotationSpeed converts back, so the two rows have to change
                  // together.
                  c.unit.SetRotationSpeed(c.Num(1) * CUnit::kDegreesToRadians);
                  return 0;
              })
        .Unchecked(),
    Row::Make("GetRotationSpeed", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetRotationSpeed() * kRadiansToDegrees); })
        .Unchecked(),
    Row::Make("SetZPosChangeSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n",
              [](const UnitScriptCall& c) {
                  // A negative speed is logged and the old one stays in force; 0 is accepted. The
                  // log line here isn't followed by the unit's name.
                  if (c.Num(1) < 0.0f)
                      LogPrint(&g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative "
                                       "value. \n");
                  else
                      c.unit.SetHeightChangeSpeed(c.Num(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("GetZPosChangeSpeed", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetHeightChangeSpeed()); })
        .Unchecked(),
    Row::Make("GetRadius", {}, nullptr, [](const UnitScriptCall& c) { return c.Push(c.unit.GetRadius()); })
        .Unchecked(),
    Row::Make("SetRadius", {kArgNumber}, "Units Error: bad parameters at function Unit::SetRadius \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetRadius(c.Num(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("SetGetPositionFromSurface", {kArgBoolean},
              "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetGetPositionFromSurface(c.Flag(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("SetAllowPriorityWhileResolving", {kArgBoolean},
              "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetAllowPriorityWhileResolving(c.Flag(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("SetAnimationSpeed",
              {{kArgString, "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. "
                        "expected string\n"},
               {kArgNumber, "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. "
                        "expected number\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  c.unit.GetAnimationController()->SetAnimationSpeed(c.Str(1), c.Num(2));
                  return 0;
              })
        .Unchecked(),
    Row::Make("OutputDebugInfo", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetOutputDebugInfo(c.Flag(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("AddDebugString", {kArgString},
              "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  c.unit.StoreDebugString(c.L, c.Str(1));
                  return 0;
              }),
    Row::Make("AllowAvoidingCollisions", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected "
              "boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetAllowAvoidingCollisions(c.Flag(1));
                  return 0;
              })
        .Unchecked(),
    Row::Make("SetVisible", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
              SetVisible)
        .Unchecked(),
    Row::Make("SetMaxSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
              [](const UnitScriptCall& c) {
                  // The number is handed over as it comes, without comparing it with the minimum
                  // speed. The same holds for SetMinSpeed, so this table doesn't enforce that the
                  // two are in order.
                  c.unit.SetMaxSpeed(c.Num(1));
                  return 0;
              }),
    Row::Make("SetMinSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetMinSpeed(c.Num(1));
                  return 0;
              }),
    Row::Make("SetAccelerationDist", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetAccelerationDist(c.Num(1));
                  return 0;
              }),
    Row::Make("SetDecelerationDist", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetDecelerationDist(c.Num(1));
                  return 0;
              }),
    Row::Make("SetUseAcceleration", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected "
              "boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUseAcceleration(c.Flag(1));
                  return 0;
              }),
    Row::Make("SetAccelerationType", {kArgString},
              "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected "
              "string. \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetAccelerationType(c.Str(1));
                  return 0;
              }),
    Row::Make("SetDestSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetDestSpeed(c.Num(1));
                  return 0;
              }),
    Row::Make("SetMaxRotSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
              [](const UnitScriptCall& c) {
                  // The number reaches the unit unconverted, while SetRotationSpeed turns degrees
                  // into radians first.
                  c.unit.SetMaxRotSpeed(c.Num(1));
                  return 0;
              }),
    Row::Make("SetMinRotSpeed", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetMinRotSpeed(c.Num(1));
                  return 0;
              }),
    Row::Make("SetRotAccelerationDist", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetRotAccelerationDist(c.Num(1));
                  return 0;
              }),
    Row::Make("SetRotDecelerationDist", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetRotDecelerationDist(c.Num(1));
                  return 0;
              }),
    Row::Make("SetUseRotAcceleration", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected "
              "boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUseRotAcceleration(c.Flag(1));
                  return 0;
              }),
    Row::Make("IsValidSurfacePosition", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameter(#) at function Unit::IsValidSurfacePosition\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.IsValidSurfacePosition(c.Num(1), c.Num(2))); })
        .Pushes(kPushFalse),
    Row::Make("PushLowerPriorityFromPath", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected "
              "boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetPushLowerPriorityFromPath(c.Flag(1));
                  return 0;
              }),
    Row::Make("SetUsageFrustumCulling", {kArgBoolean},
              "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected "
              "boolean \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUsageFrustumCulling(c.Flag(1));
                  return 0;
              }),
    Row::Make("LyingInFrustum", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.IsLyingInFrustum()); }),
    Row::Make("SetBoundingBoxScale", {kArgNumber},
              "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetBoundingBoxScale(c.Num(1));
                  return 0;
              }),
    Row::Make("GetRandomSurfacePosition", {kArgOptionalNumber},
              "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected "
              "number \n",
              [](const UnitScriptCall& c) {
                  // Uses the variant that reports failure, so the script gets nil when no free
                  // place was found. GetRandomSurfacePosition of the unit would give the origin,
                  // which looks like a real place.
                  D3DXVECTOR3 position;
                  if (!c.unit.GetRandomFreeSurfacePosition(&position))
                      return c.PushNil();
                  return c.Push(position);
              })
        .Unchecked(),
    Row::Make("GetRandomSurfacePositionEx", {kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameter(#) at function Unit::GetRandomSurfacePositionEx "
              "expected number \n",
              [](const UnitScriptCall& c) {
                  // Arguments 1 to 3 are the centre, 4 the smallest and 5 the largest distance.
                  // The result is a vector in all cases, also when the search had to leave the
                  // ring.
                  return c.Push(c.unit.GetRandomSurfacePositionEx(c.Vec(1), c.Num(4), c.Num(5)));
              }),
    Row::Make("GetPathLength", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetPathLength()); }),
    Row::Make("GetPositionOnPath", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetDistanceOnPath()); }),
    Row::Make("SetPositionOnPath", {kArgNumber},
              "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.SetPositionOnPath(c.Num(1))); }),
    Row::Make("SetCustomPath", {kArgString},
              "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  // A name the manager doesn't know is logged by the unit and leaves its present
                  // path in use. The script gets no result that would tell it.
                  c.unit.SetCustomPath(c.Str(1));
                  return 0;
              }),
    Row::Make("SetPathLoop", {kArgBoolean},
              "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetPathLoop(c.Flag(1));
                  return 0;
              }),
    Row::Make("BuildIntermediatePath",
              {{kArgString,
                "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected "
                "string.\n"},
               {kArgNumber,
                "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected "
                "number.\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  // The script gets the distance on success and nil on failure, so a distance of 0
                  // can't be mistaken for a failed build.
                  float distance = 0.0f;
                  if (!c.unit.BuildIntermediatePath(c.Str(1), c.Num(2), &distance))
                      return c.PushNil();
                  return c.Push(distance);
              }),
    // The texts name the positions the other way round.
    Row::Make("AddSpeedDependentAnimation",
              {{kArgString, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, "
                        "expected string.\n"},
               {kArgNumber, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, "
                        "expected number.\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  // The script passes the string first, while the unit's method takes the number
                  // first; the positions are swapped here on purpose and both belong to the
                  // script's order.
                  c.unit.AddSpeedDependentAnimation(c.Num(2), c.Str(1));
                  return 0;
              }),
    Row::Make("GetNearestUnit", {}, nullptr, GetNearestUnit),
    Row::Make("IsInFOV", {kArgUnit}, "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n",
              [](const UnitScriptCall& c) { return c.Push(c.unit.IsInFOV(c.Unit(1))); })
        .Pushes(kPushFalse)
        .CheckedAs("CUnit::IsInfront"),
    Row::Make("SetFOV", {kArgNumber}, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
              [](const UnitScriptCall& c) {
                  // Passed on unconverted. IsInFOV compares half of it with the result of
                  // AngleBetweenVectors, so the script has to use the unit of measure of that
                  // function.
                  c.unit.SetFOV(c.Num(1));
                  return 0;
              }),
    Row::Make("GetGeomObjectName", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(ObjectName(c.unit.GetGeomObject())); }),
    Row::Make("GetRootDummyName", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(ObjectName(c.unit.GetObject())); }),
    Row::Make("SetVariable",
              {{kArgString, "Error at function CUnit::SetVariable bad parameter 1, expected string.\n"},
               {kArgString, "Error at function CUnit::SetVariable bad parameter 2, expected string.\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  // Name and value are both taken as text, so GetVariable gives a string back even
                  // where the script thinks of the value as a number.
                  c.unit.StoreVariable(c.L, c.Str(1), c.Str(2));
                  return 0;
              }),
    Row::Make("GetVariable", {kArgString},
              "Error at function CUnit::GetVariable bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  // Nil tells the script that the name has no value. A bad argument pushes nil
                  // too, and the two cases differ by the log line.
                  std::string value;
                  if (!c.unit.GetVariable(c.Str(1), value))
                      return c.PushNil();
                  return c.Push(value);
              })
        .Pushes(kPushNil),
    Row::Make("SetCollisionExternalAnimation", {kArgString, kArgNumber, kArgNumber, kArgBoolean, kArgBoolean},
              "Units Error: bad parameter # at function Unit::SetCollisionExternalAnimation\n",
              [](const UnitScriptCall& c) {
                  // Takes the same five arguments as StartUnblockedAnimationBlending, but hands
                  // the request to the unit instead of starting it from this table.
                  c.unit.SetCollisionExternalAnimation(BlendedRequest(c));
                  return 0;
              }),
    Row::Make("EnableCollisionExtarnalAnimation", {kArgBoolean},
              "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, "
              "expected boolean.\n",
              [](const UnitScriptCall& c) {
                  // The spelling of this row's name is what scripts call. Changing the letters in
                  // the table would leave such scripts calling a method that doesn't exist.
                  c.unit.EnableCollisionExtarnalAnimation(c.Flag(1));
                  return 0;
              }),
    Row::Make("GetRandomSurfacePositionCollection", {kArgString},
              "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, "
              "expected string.\n",
              [](const UnitScriptCall& c) {
                  // The node collections belong to the manager, so a unit without one gets the
                  // origin. The result is a vector either way and not nil.
                  const UnitManager* pManager = c.unit.GetUnitManager();
                  return c.Push(pManager != nullptr ? pManager->GetRandomNodePosition(c.Str(1))
                                                    : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
              }),
    Row::Make("SetUseSmoothPath", {kArgBoolean},
              "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUseSmoothPath(c.Flag(1));
                  return 0;
              }),
    Row::Make("SetScale", {kArgNumber},
              "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetScale(c.Num(1));
                  return 0;
              }),
    Row::Make("GetScale", {}, nullptr, [](const UnitScriptCall& c) { return c.Push(c.unit.GetScale()); })
        .Unchecked(),
    Row::Make("SetUseAnimationSet", {kArgBoolean},
              "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUseAnimationSet(c.Flag(1));
                  return 0;
              }),
    Row::Make("AddAnimationToSet", {kArgString},
              "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  c.unit.AddAnimationToSet(c.Str(1));
                  return 0;
              }),
    Row::Make("ClearAnimationSet", {}, nullptr,
              [](const UnitScriptCall& c) {
                  c.unit.ClearAnimationSet();
                  return 0;
              })
        .Unchecked(),
    Row::Make("AddSetAnimationParameters",
              {{kArgString, "Error at function CUnit::AddSetAnimationParameters bad parameter 1, "
                        "expected string.\n"},
               {kArgNumber, "Error at function CUnit::AddSetAnimationParameters bad parameter 2, "
                        "expected number.\n"},
               {kArgNumber, "Error at function CUnit::AddSetAnimationParameters bad parameter 3, "
                        "expected number.\n"}},
              nullptr,
              [](const UnitScriptCall& c) {
                  c.unit.AddSetAnimationParameters(c.Str(1), c.Num(2), c.Num(3));
                  return 0;
              }),
    Row::Make("GetAnimationSpeed", {kArgString},
              "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  // An animation the controller doesn't have gives 0 instead of nil, so the script
                  // can't tell it from one whose speed is 0.
                  const AnimationController::Entry* pEntry =
                      c.unit.GetAnimationController()->FindAnimation(c.Str(1));
                  return c.Push(pEntry != nullptr ? pEntry->Speed : 0.0f);
              }),
    Row::Make("SetAnimationSetLoop", {kArgBoolean},
              "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetAnimationSetLoop(c.Flag(1));
                  return 0;
              }),
    Row::Make("GetNumAnimationsInSet", {}, nullptr,
              [](const UnitScriptCall& c) {
                  // The cast is needed: a whole number converts to bool and to float equally well,
                  // and the call to Push would be ambiguous.
                  return c.Push(static_cast<float>(c.unit.GetNumAnimationsInSet()));
              }),
    Row::Make("GetNumAnimationsInSetName", {kArgString},
              "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected "
              "string.\n",
              [](const UnitScriptCall& c) {
                  return c.Push(static_cast<float>(c.unit.GetNumAnimationsInSetName(c.Str(1))));
              }),
    Row::Make("GetCurrentSetAnimation", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetCurrentSetAnimation()); }),
    Row::Make("AddCoroutine", {kArgString},
              "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n",
              [](const UnitScriptCall& c) {
                  c.unit.StoreCoroutine(c.L, c.Str(1));
                  return 0;
              }),
    Row::Make("GetUnitState", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(CUnit::GetStateName(c.unit.GetState())); }),
    Row::Make("WasCollisionDetected", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.WasCollisionDetected()); })
        .CheckedAs("CUnit::WasCollisiontDetected"),
    Row::Make("SetUserAngles", {kArgNumber, kArgNumber, kArgNumber},
              "Units Error: bad parameters at function Unit::SetUserAngles\n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUserAngles(c.Num(1), c.Num(2), c.Num(3));
                  return 0;
              }),
    Row::Make("SetUserAngleX", {kArgNumber},
              "Units Error: bad parameters at function Unit::SetUserAngleX \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUserAngleX(c.Num(1));
                  return 0;
              }),
    Row::Make("SetUserAngleY", {kArgNumber},
              "Units Error: bad parameters at function Unit::SetUserAngleY \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUserAngleY(c.Num(1));
                  return 0;
              }),
    Row::Make("SetUserAngleZ", {kArgNumber},
              "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
              [](const UnitScriptCall& c) {
                  c.unit.SetUserAngleZ(c.Num(1));
                  return 0;
              }),
    Row::Make("GetCurrentMoveSpeed", {}, nullptr,
              [](const UnitScriptCall& c) { return c.Push(c.unit.GetSpeed()); })
        .Unchecked(),
    Row::Make("TurnByAngle", {kArgNumber},
              "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
              [](const UnitScriptCall& c) {
                  // Scripts give radians here, since the unit passes the value straight to
                  // D3DXMatrixRotationZ; about 1.5708 is a quarter turn. SetRotationSpeed, by
                  // contrast, takes degrees.
                  c.unit.TurnByAngle(c.Num(1));
                  return 0;
              }),
    Row::Make("SetPositionFromObject", {kArgCheckedObject}, nullptr,
              [](const UnitScriptCall& c) {
                  // A wrapper whose object is gone changes nothing. Otherwise the position comes
                  // from the world matrix and the yaw from its second Euler angle, which the unit
                  // then shifts by a quarter turn.
                  if (Object* pObject = c.SceneObject(1))
                      c.unit.SetPositionFromObject(
                          pObject->GetWorldMatrix(),
                          lua_Object::EulerAngles(pObject->GetWorldMatrix()).y);
                  return 0;
              })
        .CheckedAs("lua_Object::SetPositionFromObject"),
};

// Takes the argument of the position from the top; Skipped leaves an optional one in place.
enum class Read { Taken, Skipped, Failed };

// Reads the value on top of the stack into the array of its kind, at the script position. The
// caller has to go from the last argument to the first, or the values would land at the wrong
// positions.
Read ReadArgument(lua_State* L, UnitScriptArgKind kind, int position, UnitScriptArgs& args)
{
    const auto taken = [](bool bTaken) { return bTaken ? Read::Taken : Read::Failed; };
    switch (kind) {
    case kArgNumber:
        return taken(PopNumber(L, args.number[position]));
    case kArgString:
        return taken(PopString(L, -1, args.text[position]));
    case kArgBoolean:
        return taken(PopBoolean(L, args.flag[position]));
    case kArgUnit:
        return taken(PopUnit(L, &args.unit[position]));
    case kArgObject:
        return taken(PopLuaObject(L, &args.object[position]));
    case kArgCheckedObject:
        // Anything but a "lua_Object" is the class check's Lua error.
        args.object[position] =
            LuaClass<lua_Object>::Check(L, lua_gettop(L) > 0 ? lua_gettop(L) : 1);
        lua_pop(L, 1);
        return Read::Taken;
    case kArgOptionalNumber:
        // One argument may stand there: a number is taken, nil stays, anything else fails.
        if (lua_gettop(L) != 1 || lua_isnil(L, -1))
            return Read::Skipped;
        // Reached with exactly one value on the stack that isn't nil. With no value or with two,
        // the argument counts as skipped and the stack is left alone.
        return taken(PopNumber(L, args.number[position]));
    case kArgOptionalString:
        // Can't fail: a value that isn't accepted stays on the stack, and the effect finds Has
        // false. This is why a row with this kind may go without an error text.
        return PopString(L, -1, args.text[position]) ? Read::Taken : Read::Skipped;
    }
    // A kind without a case above counts as a failed argument, so a new kind has to be added to
    // the switch before rows can use it.
    return Read::Failed;
}

// Works on a copy, because the text is a constant in the table. The position becomes a single
// digit, 4 turning into '4', which holds for positions 1 to 9.
void LogArgumentError(const std::string& text, int position)
{
    std::string line = text;
    for (char& character : line)
        if (character == '#')
            character = static_cast<char>('0' + position);
    LogPrint(&g_Log, "%s", line.c_str());
}

// Pushes the neutral result a row promises on failure. The returned count must match what was
// pushed, since Lua takes that many values from the top as the results.
int PushFailure(lua_State* L, UnitScriptFailure failure)
{
    switch (failure) {
    case kPushNothing:
        return 0;
    case kPushFalse:
        lua_pushboolean(L, 0);
        return 1;
    case kPushNil:
        lua_pushnil(L);
        return 1;
    case kPushZero:
        lua_pushnumber(L, 0.0);
        return 1;
    }
    return 0;
}

// Compares the stack height after the effect with the height the row should leave. It reports a
// difference and doesn't correct the stack in the branch shown here.
void CheckStack(lua_State* L, const Row& row, int entry, int expected)
{
    switch (row.check) {
    case kNoStackCheck:
        return;
    case kStandardStackCheck:
        CheckLuaStack(L, row.CheckName().c_str(), expected);
        return;
    case kOwnStackCheck:
        if (lua_gettop(L) != expected) {
            // This kind of check prints the row's own text, so a row that asks for it has to
            // supply one. The second line gives the height before the arguments were read and the
            // height now.
            LogPrint(&g_Log, "%s", row.checkText);
            LogPrint(&g_Log, "       Stack size before %d after %d\n", entry, lua_gettop(L));
        }
        return;
    }
}

// Makes one entry per row. Each entry points to its own instance of ScriptMethod, because a member
// pointer can't carry a row number along. The extra element is the null pair that ends the list.
template <size_t... I>
constexpr std::array<LuaMethodEntry<CUnit>, sizeof...(I) + 1> MakeMethods(std::index_sequence<I...>)
{
    return {{{kRows[I].name, &CUnit::ScriptMethod<I>}..., {nullptr, nullptr}}};
}

// Both the count and the method list come from kRows when compiling, so a new row needs no second
// entry elsewhere. Names and effects can't get out of step.
constexpr size_t kRowCount = std::size(kRows);
constexpr auto kMethods = MakeMethods(std::make_index_sequence<kRowCount>());

}  // namespace

// The text has two uses: for the standard check it replaces the name in the report, and for a
// row's own check it is the whole log line. Without it, the row "MoveTo" is reported as
// "CUnit::MoveTo".
std::string UnitScriptRow::CheckName() const
{
    return checkText != nullptr ? std::string(checkText) : std::string("CUnit::") + name;
}

// Runs one script call from start to end: scene test, arguments from last to first, effect, stack
// check. The effect runs only after all arguments have been read, so a bad one can't leave the
// unit half changed.
int RunUnitScriptRow(CUnit& unit, lua_State* L, const UnitScriptRow& row)
{
    if (row.bNeedsScene && unit.GetScene() == nullptr) {
        LogPrint(&g_Log, "Unit:%s: the unit \"%s\" is in no scene\n", row.name,
                 unit.GetName().c_str());
        // The arguments haven't been read at this point. Clearing them leaves the failure result,
        // if the row has one, alone on the stack.
        lua_settop(L, 0);
        return PushFailure(L, row.onFailure);
    }
    // Has to be read before the first argument is popped, since the expected height at the end is
    // calculated from it.
    const int entry = lua_gettop(L);
    UnitScriptArgs args;
    int taken = 0;
    for (int position = row.argCount; position >= 1; --position) {
        // The row's list counts from 0 and the argument arrays by script position, hence the
        // subtraction here and not in the lines below.
        const UnitScriptArgSpec& argument = row.args[position - 1];
        const Read read = ReadArgument(L, argument.kind, position, args);
        if (read == Read::Failed) {
            // An argument's own text goes before the row's shared one. A row may leave out both
            // only if its argument kinds can't fail, as with the optional string and the checked
            // object; a null text can't become a string.
            LogArgumentError(argument.error != nullptr ? argument.error : row.error, position);
            if (row.bUnitNameLine)
                LogPrint(&g_Log, "\tUnit name: \"%s\"\n", unit.GetName().c_str());
            // Ends the call at the first bad argument, counted from the last. Those in front of it
            // aren't read, and no stack check follows because the height isn't the normal one.
            return PushFailure(L, row.onFailure);
        }
        // Lets the effect tell a skipped optional argument from one that was given, through Has.
        args.bTaken[position] = read == Read::Taken;
        taken += read == Read::Taken ? 1 : 0;
    }
    // The call object is a temporary that refers to args, which lives until this function ends.
    // Strings the effect reads through Str are valid for the whole effect.
    const int results = row.effect(UnitScriptCall(unit, L, args));
    // Taken arguments are gone, skipped ones remain and the results come on top. MoveTo with three
    // numbers gives 3 - 3 + 0 = 0, SetRandomPosition with four gives 4 - 4 + 1 = 1.
    CheckStack(L, row, entry, entry - taken + results);
    return results;
}

// The span refers to the constant table itself, so it stays valid for the whole run of the program
// and its order is the one scripts see.
std::span<const UnitScriptRow> GetUnitScriptRows()
{
    return kRows;
}

// Binds a row number to a member function at compile time. It has to be defined in this source
// file, because kRows can't be seen from outside it.
template <size_t Index>
int CUnit::ScriptMethod(lua_State* L)
{
    return RunUnitScriptRow(*this, L, kRows[Index]);
}

// Points into the constant array and carries no count. A reader finds the end by the null pair
// that MakeMethods puts last.
const LuaMethodEntry<CUnit>* const CUnit::methods = kMethods.data();
