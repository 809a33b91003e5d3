// The script class "Unit" in a real LuaJIT state: every method called with good arguments (its
// effect on the unit) and with a bad argument in each position (its line, the unit-name line or
// none, what stays on the stack and what is pushed), the three ways methods check the stack they
// leave, and the cases scripts rely on.
#include "CrowdTestSupport.h"

#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/LuaScene.h"
#include "Units/LuaSceneObject.h"
#include "Units/UnitScriptMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Puts the rows of the unit's script method table through one harness. Invoke calls a method by
// row index and returns the whole stack, Shown turns those values into text, and a Check from
// GoodCalls judges them together with the unit and the log. CUnit::methods, GetUnitScriptRows and
// GoodCalls are matched by index, so all three must keep one order. The good calls share one
// walker, and later ones rely on what earlier ones set. This pointer, set in SetUp, gives
// LeaveAStrayValue its Lua state.
lua_State* g_pState = nullptr;

// The row's own effect replaced by one that leaves a stray value behind.
int LeaveAStrayValue(const UnitScriptCall&)
{
    // The effect answers 0 results but leaves a nil, so the stack is one higher than the method
    // claims; that mismatch is what the stack checks are tested with.
    lua_pushnil(g_pState);
    return 0;
}

// invoke(row, ...) runs the unit's method of that row on the arguments and answers everything the
// stack then holds: the arguments left behind and the results.
int Invoke(lua_State* L)
{
    // SetUp binds two upvalues to the closure: the walker as light userdata, and whether the row's
    // effect is to be swapped for the stray one.
    auto* pUnit = static_cast<CUnit*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto row = static_cast<size_t>(lua_tointeger(L, 1));
    // The row number has to go before the call, or the method would find it below its own
    // arguments and a stack check would count it.
    lua_remove(L, 1);
    if (lua_toboolean(L, lua_upvalueindex(2))) {
        // A copy, so the shared table keeps its real effect. The argument handling and the stack
        // check of the row stay as they are.
        UnitScriptRow stray = GetUnitScriptRows()[row];
        stray.effect = LeaveAStrayValue;
        RunUnitScriptRow(*pUnit, L, stray);
    } else {
        (pUnit->*(CUnit::methods[row].function))(L);
    }
    // The method's own result count is ignored. Returning the full height hands the script the
    // arguments that were not taken as well as the results, which is what the tests compare.
    return lua_gettop(L);
}

std::string Show(const D3DXVECTOR3& v)
{
    char text[96];
    // The same %g that show() uses in Lua, so a vector printed here and one returned to a script
    // compare equal as text.
    std::snprintf(text, sizeof(text), "{%g,%g,%g}", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return text;
}

D3DXVECTOR3 Ground(const D3DXVECTOR3& v)
{
    // The height is cleared before normalising, so the result has unit length in the ground plane
    // however steep v is.
    D3DXVECTOR3 ground(v.x, v.y, 0.0f);
    D3DXVec3Normalize(&ground, &ground);
    return ground;
}

// Whether the log holds the lines in this order (each log line carries a time stamp).
bool HasLines(const std::string& log, const std::string& lines)
{
    // The search resumes after each match, so the lines must come in this order, though others may
    // stand between them. An empty list of lines counts as found.
    size_t from = 0;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        // Each piece keeps its newline, so the logged line has to end there too. A last piece
        // without one matches any line that contains it.
        const std::string line =
            lines.substr(start, end == std::string::npos ? end : end - start + 1);
        from = log.find(line, from);
        if (from == std::string::npos)
            return false;
        from += line.size();
        start = end == std::string::npos ? lines.size() : end + 1;
    }
    return true;
}

bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f)
{
    const D3DXVECTOR3 d = a - b;
    // The length of the difference is compared, so the tolerance is a distance and not a limit on
    // each component.
    return D3DXVec3Length(&d) <= tolerance;
}

class UnitScriptTest : public CScriptedCrowdTest {
protected:
    void SetUp() override
    {
        CScriptedCrowdTest::SetUp();
        // Only valid after the base SetUp, which provides L.
        g_pState = L;

        // The walker's dummy carries a track for its matrix animations.
        auto* pDummy = new Object(PackObject("Walker", {0, 1000, 2000}, 2000));
        m_Scene.AddObject(pDummy);
        m_Scene.GetRoot()->AddChild(pDummy);
        // The scene takes a plain pointer, so the smart pointer has to let go of the mesh here.
        GeomObject* pMesh = MakeGeom("WalkerMesh", {Box(1.0f)}).release();
        m_Scene.AddObject(pMesh);
        pDummy->AddChild(pMesh);
        AddObjects("Other", 1.0f);
        // Box lies 20 from the walker's start along x and Pivot 20 along y, so a turn toward the
        // wrong one gives a clearly different direction.
        for (const auto& [name, at] : {std::pair{"Box", D3DXVECTOR3(70, 50, 0)},
                                       std::pair{"Pivot", D3DXVECTOR3(50, 70, 0)}}) {
            auto* pObject = new Object(name);
            D3DXMATRIX local;
            D3DXMatrixTranslation(&local, at.x, at.y, at.z);
            pObject->SetLocalMatrix(local);
            m_Scene.AddObject(pObject);
            m_Scene.GetRoot()->AddChild(pObject);
        }
        m_Scene.GetRoot()->UpdateHierarchy();

        // Think has to exist before CreateUnit names it, and MainScene has to exist before its
        // wrapper is fetched below.
        ASSERT_EQ(Run("function Unit.Think(self) while true do coroutine.yield() end end\n"
                      "MainScene = lua_Scene()"),
                  "");
        // Each unit also becomes a script global of its own name, which is how the chunks can
        // write Walker and Other.
        for (const char* name : {"Walker", "Other"})
            m_pScripted->CreateUnit(name, std::string(name) + "Mesh", name, "Think", L);
        m_pWalker = m_pScripted->FindUnit("Walker");
        m_pOther = m_pScripted->FindUnit("Other");
        ASSERT_NE(m_pWalker, nullptr);
        ASSERT_NE(m_pOther, nullptr);
        m_pWalker->ForceSetPosition({50, 50, 0});
        m_pOther->ForceSetPosition({60, 50, 0});
        // The units were moved after the first update, so the hierarchy is brought up to date once
        // more before a test reads it.
        m_Scene.GetRoot()->UpdateHierarchy();
        lua_getglobal(L, "MainScene");
        // The pointer outlives the pop because the global MainScene still holds the wrapper.
        m_pSceneWrapper = LuaClass<lua_Scene>::Check(L, -1);
        lua_pop(L, 1);
        // The wrapper starts without a scene here, and the next chunk asks it for Box and Pivot,
        // so the scene must be set first.
        m_pSceneWrapper->SetScene(&m_Scene);
        // show() turns each value into text, so a nil becomes the string "nil" and keeps its place
        // in the result. select('#', ...) is used because the length operator could miss nils at
        // the end. A table is printed from its array part, so a position reads {50,50,0}, as Show
        // writes it.
        ASSERT_EQ(Run("Box = MainScene:GetObject('Box') Pivot = MainScene:GetObject('Pivot')\n"
                      "function show(...)\n"
                      "  local t, out = {...}, {}\n"
                      "  for i = 1, select('#', ...) do\n"
                      "    local v = t[i]\n"
                      "    if type(v) == 'table' then\n"
                      "      local parts = {}\n"
                      "      for j = 1, #v do parts[j] = string.format('%g', v[j]) end\n"
                      "      out[i] = '{' .. table.concat(parts, ',') .. '}'\n"
                      "    else out[i] = tostring(v) end\n"
                      "  end\n"
                      "  return out\n"
                      "end"),
                  "");
        // Makes invoke and invoke_stray, which differ only in the second upvalue. The light
        // userdata does not keep the walker alive, so neither may be called once the unit is
        // deleted.
        for (const bool bStray : {false, true}) {
            lua_pushlightuserdata(L, m_pWalker);
            lua_pushboolean(L, bStray ? 1 : 0);
            lua_pushcclosure(L, Invoke, 2);
            lua_setglobal(L, bStray ? "invoke_stray" : "invoke");
        }
        ASSERT_EQ(lua_gettop(L), 0);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp early, and the wrapper may then still
        // be null. Its objects need L, so they go before the base class tears down.
        if (m_pSceneWrapper != nullptr)
            m_pSceneWrapper->DeleteLuaObjects(L);
        g_pState = nullptr;
        CScriptedCrowdTest::TearDown();
    }
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }

public:
    static size_t RowOf(const std::string& name)
    {
        // The table ends with an entry whose name is null.
        for (size_t i = 0; CUnit::methods[i].name != nullptr; ++i)
            if (name == CUnit::methods[i].name)
                return i;
        // An unknown name fails the test but still answers a valid row, so the caller does not
        // index past the table.
        ADD_FAILURE() << "no method " << name;
        return 0;
    }
    static std::string Join(const std::vector<std::string>& args)
    {
        // Each argument gets a leading comma so the text can follow the row number: {"1", "2"}
        // gives ", 1, 2". Callers that start an argument list with it cut off the first two
        // characters.
        std::string text;
        for (const std::string& arg : args)
            text += ", " + arg;
        return text;
    }
    // What show() makes of the values.
    std::vector<std::string> Shown(const std::string& values)
    {
        // A chunk that fails is reported with the values it was meant to show, and the reading
        // goes on.
        EXPECT_EQ(Run("shown = show(" + values + ")"), "") << values;
        std::vector<std::string> out;
        lua_getglobal(L, "shown");
        // Each element is popped before the next test, because the condition expects the table on
        // top of the stack again. A global that is no table gives an empty answer.
        for (int i = 1; lua_istable(L, -1) && i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }
    // The values the method's call leaves on the stack, shown.
    std::vector<std::string> Call(const std::string& function, size_t row,
                                  const std::vector<std::string>& args)
    {
        // For row 0 with 40, 50, 0 the chunk is shown = show(invoke(0, 40, 50, 0)). A method that
        // leaves nothing gives an empty vector, whereas one that leaves a nil gives "nil".
        return Shown(function + "(" + std::to_string(row) + Join(args) + ")");
    }

    lua_Scene* m_pSceneWrapper = nullptr;
    CUnit* m_pWalker = nullptr;
    CUnit* m_pOther = nullptr;
};

// What a good call did: the values it left and what the unit looked like before it.
struct Outcome {
    // Copied out as text, so a check may run further chunks without changing them.
    std::vector<std::string> values;
    std::string log;
    // Taken before the call, because a turn is judged from where the unit stood and faced then.
    D3DXVECTOR3 positionBefore;
    D3DXVECTOR3 directionBefore;
};
using Check = std::function<void(const Outcome&, CUnit&, UnitScriptTest&)>;

struct GoodCall {
    const char* method;
    // Pieces of Lua source, not values: "'Walk'" is a string, "Box" a global and "2.7" a number.
    std::vector<std::string> args;
    Check check;
};

// Checks the values a call left; "" skips one.
Check Values(std::vector<std::string> expected, const Check& more = nullptr)
{
    // Captured by copy, since the returned check outlives the parameters of this function.
    return [=](const Outcome& o, CUnit& u, UnitScriptTest& t) {
        // The count must match exactly, so Values({}) demands that the call left nothing on the
        // stack. A mismatch ends this check before it can index past either list, and the further
        // check is then skipped.
        ASSERT_EQ(o.values.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!expected[i].empty()) {
                EXPECT_EQ(o.values[i], expected[i]);
            }
        }
        if (more)
            more(o, u, t);
    };
}
Check State(const std::function<bool(CUnit&)>& predicate)
{
    // Besides the predicate, this demands an empty stack: a setter must take all its arguments and
    // return nothing.
    return Values({},
                  [=](const Outcome&, CUnit& u, UnitScriptTest&) { EXPECT_TRUE(predicate(u)); });
}
Check Number(const std::function<float(CUnit&)>& expected)
{
    return [=](const Outcome& o, CUnit& u, UnitScriptTest&) {
        ASSERT_EQ(o.values.size(), 1u);
        // The value went through tostring and back, and the unit stores floats, so it is compared
        // with a tolerance. The expected value is worked out after the call, from the unit as the
        // method left it.
        EXPECT_NEAR(std::stod(o.values[0]), expected(u), 1e-4);
    };
}
Check Flag(const std::function<bool(CUnit&)>& expected)
{
    return [=](const Outcome& o, CUnit& u, UnitScriptTest&) {
        ASSERT_EQ(o.values.size(), 1u);
        // The unit's own answer is asked for again after the call, so the query must not change
        // what it reports.
        EXPECT_EQ(o.values[0], expected(u) ? "true" : "false");
    };
}
Check Logged(const std::string& line)
{
    return [=](const Outcome& o, CUnit&, UnitScriptTest&) {
        // Looks only at the log; the values left behind are not judged, so pair it with Values
        // where they matter.
        EXPECT_NE(o.log.find(line), std::string::npos) << o.log;
    };
}
Check Both(const Check& a, const Check& b)
{
    return [=](const Outcome& o, CUnit& u, UnitScriptTest& t) {
        // A failed assertion in the first check leaves only that check, so the second still runs
        // and reports.
        a(o, u, t);
        b(o, u, t);
    };
}
// Only booleans, or a vector: answers the test did not fix in advance.
Check OneFlag()
{
    return [](const Outcome& o, CUnit&, UnitScriptTest&) {
        ASSERT_EQ(o.values.size(), 1u);
        EXPECT_TRUE(o.values[0] == "true" || o.values[0] == "false") << o.values[0];
    };
}

AnimationController& Animations(CUnit& u)
{
    return *u.GetAnimationController();
}

constexpr float kPi = 3.1415927f;

// Every method in table order, each with arguments that work on the fixture as the calls before
// it left it, and what the call must have done.
std::vector<GoodCall> GoodCalls(CUnit& other, Scene& scene)
{
    // These repeat where SetUp puts the two objects. Linking and unlinking Box comes after the
    // rows that measure against it.
    const D3DXVECTOR3 box(70, 50, 0), pivot(50, 70, 0);
    Object* pBox = scene.FindObject("Box", kObjectPlain);
    auto turnedToward = [](const D3DXVECTOR3& target) {
        // The single "" asks for exactly one result but leaves its value open. The direction is
        // compared with the one from the old position to the target, both flattened to the ground.
        return Values({""}, [=](const Outcome& o, CUnit& u, UnitScriptTest&) {
            EXPECT_TRUE(Near(u.GetDirection(), Ground(target - o.positionBefore)));
        });
    };
    return {
        {"SetPosition", {"40", "50", "0"}, State([](CUnit& u) {
             return Near(u.GetPosition(), {40, 50, 0});
         })},
        {"ForceSetPosition", {"50", "50", "0"}, State([](CUnit& u) {
             return Near(u.GetPosition(), {50, 50, 0});
         })},
        {"SetRandomPosition",
         {"50", "50", "0", "5"},
         Values({"true"},
                [](const Outcome&, CUnit& u, UnitScriptTest&) {
                    const D3DXVECTOR3 d = u.GetPosition() - D3DXVECTOR3(50, 50, 0);
                    // The last argument is a distance and not an upper limit: the new position is
                    // 5 from the given point, to within a thousandth.
                    EXPECT_NEAR(D3DXVec3Length(&d), 5.0f, 1e-3f);
                })},
        {"GetPosition",
         {},
         [](const Outcome& o, CUnit& u, UnitScriptTest&) {
             // Compared as text, which works because Show and show() format numbers alike.
             EXPECT_EQ(o.values, std::vector<std::string>{Show(u.GetPosition())});
         }},
        {"GetDirection",
         {},
         [](const Outcome& o, CUnit& u, UnitScriptTest&) {
             // The script gets the direction flattened and normalised, not the vector as the unit
             // keeps it.
             EXPECT_EQ(o.values, std::vector<std::string>{Show(Ground(u.GetDirection()))});
         }},
        {"GetName", {}, Values({"Walker"})},
        {"AddSkeletalAnimation",
         {"'Skel'", "'Walker'", "'WalkerMesh'", "0", "30"},
         State([](CUnit& u) { return Animations(u).FindAnimation("Skel") != nullptr; })},
        {"AddMeshAnimation", {"'Flap'", "0", "10"}, State([](CUnit& u) {
             // A mesh animation is bound to the unit's mesh, while the matrix animation of the
             // next row is bound to its dummy.
             const auto* pEntry = Animations(u).FindAnimation("Flap");
             return pEntry != nullptr && pEntry->Kind == AnimationController::kMesh &&
                    pEntry->pObject == u.GetGeomObject();
         })},
        {"AddMatrixAnimation", {"'Walk'", "0", "60"}, State([](CUnit& u) {
             const auto* pEntry = Animations(u).FindAnimation("Walk");
             return pEntry != nullptr && pEntry->Kind == AnimationController::kMatrix &&
                    pEntry->pObject == u.GetObject() && pEntry->To == 60;
         })},
        {"StartUnblockedAnimation", {"'Walk'", "2.7", "true", "false"}, State([](CUnit& u) {
             // The loop count 2.7 is cut to 2, not rounded to 3. This form has no blend argument,
             // so the stored blend time must be 0.
             const AnimationParameters& last = u.GetLastUnblockedAnimation();
             return Animations(u).GetCurrent() != nullptr &&
                    Animations(u).GetCurrent()->Name == "Walk" && last.Name == "Walk" &&
                    last.LoopCount == 2 && last.BlendTime == 0.0f && last.bStartChildren &&
                    !last.bResetOnEnd;
         })},
        {"StartUnblockedAnimationBlending",
         {"'Walk'", "1", "0.5", "false", "true"},
         State([](CUnit& u) {
             // Both flags are the reverse of the previous row's, so leftovers from that call
             // cannot pass here.
             const AnimationParameters& last = u.GetLastUnblockedAnimation();
             return last.LoopCount == 1 && last.BlendTime == 0.5f && !last.bStartChildren &&
                    last.bResetOnEnd;
         })},
        {"GetAnimationLength", {"'Walk'"}, Number([](CUnit& u) {
             return Animations(u).GetAnimationLength("Walk");
         })},
        {"StopAnimation",
         {"'Walk'", "true"},
         Values({},
                [](const Outcome& o, CUnit&, UnitScriptTest&) {
                    // Only a log without errors is asked for. The IsAnimationStarted row that
                    // follows still expects true for 'Walk' after this stop.
                    EXPECT_EQ(o.log.find("Error"), std::string::npos) << o.log;
                })},
        {"IsAnimationStarted", {"'Walk'"}, Values({"true"})},
        {"BuildPath",
         {"70", "70", "0"},
         Values({"true"}, [](const Outcome&, CUnit& u,
                             UnitScriptTest&) { EXPECT_GT(u.GetPathLength(), 0.0f); })},
        {"FollowPath", {"70", "70", "0"}, State([](CUnit& u) {
             // The destination is read right after the call and no update runs in between, so the
             // unit has not travelled yet.
             return Near(u.GetDestination(), {70, 70, 0});
         })},
        {"FollowRoundPath", {"Box", "Pivot"}, Values({})},
        {"FollowRoundPathPos", {"50", "70", "0", "70", "50", "0"}, Values({})},
        {"MoveTo", {"55", "50", "0"}, State([](CUnit& u) {
             return Near(u.GetDestination(), {55, 50, 0});
         })},
        {"Move", {}, Values({})},
        {"OnPosition", {}, Flag([](CUnit& u) { return u.IsOnPosition(); })},
        {"TurnToObject", {"Box"}, turnedToward(box)},
        {"c_TurnToUnit", {"Other"}, turnedToward(other.GetPosition())},
        {"TurnToPosition", {"50", "90", "0"}, turnedToward({50, 90, 0})},
        {"TurnToPositionAtOnce", {"90", "50", "0"}, State([](CUnit& u) {
             // Turning at once needs no frames, and the call leaves no value on the stack, unlike
             // the TurnToPosition row before it, which leaves one.
             return Near(u.GetDirection(), Ground(D3DXVECTOR3(90, 50, 0) - u.GetPosition()));
         })},
        {"TurnToPathDirection", {"20", "20", "0"}, OneFlag()},
        {"GetDistanceToUnit", {"Other"}, Number([&other](CUnit& u) {
             // Measured from the walker's position at check time, so the row does not depend on
             // where earlier rows left it.
             const D3DXVECTOR3 d = other.GetPosition() - u.GetPosition();
             return D3DXVec3Length(&d);
         })},
        {"GetDistanceToObject", {"Box"}, Number([box](CUnit& u) {
             const D3DXVECTOR3 d = box - u.GetPosition();
             return D3DXVec3Length(&d);
         })},
        {"Link", {"Box"}, State([pBox](CUnit& u) { return pBox->GetParent() == u.GetObject(); })},
        {"Unlink", {"Box"}, State([pBox, &scene](CUnit&) {
             // Unlinking puts the object back under the scene root and not merely off the unit.
             // The scene is captured by reference, so it has to outlive the list.
             return pBox->GetParent() == scene.GetRoot();
         })},
        {"SetSpeed", {"4"}, State([](CUnit& u) { return u.GetSpeed() == 4.0f; })},
        {"GetSpeed", {}, Values({"4"})},
        {"SetUseSmoothRotation", {"false"}, State([](CUnit& u) {
             return !u.GetUseSmoothRotation();
         })},
        {"SetRotationSpeed", {"90"}, State([](CUnit& u) {
             // Scripts speak degrees while the unit keeps radians: 90 is stored as about 1.5708.
             // The getter in the next row converts it back to 90.
             return std::fabs(u.GetRotationSpeed() - kPi / 2) < 1e-5f;
         })},
        {"GetRotationSpeed", {}, Number([](CUnit&) { return 90.0f; })},
        {"SetZPosChangeSpeed", {"3"}, State([](CUnit& u) {
             return u.GetHeightChangeSpeed() == 3.0f;
         })},
        {"GetZPosChangeSpeed", {}, Values({"3"})},
        {"GetRadius", {}, Number([](CUnit& u) { return u.GetRadius(); })},
        {"SetRadius", {"1.5"}, State([](CUnit& u) { return u.GetRadius() == 1.5f; })},
        {"SetGetPositionFromSurface", {"false"}, State([](CUnit& u) {
             return !u.GetPath().GetFollowSurface();
         })},
        {"SetAllowPriorityWhileResolving", {"true"}, State([](CUnit& u) {
             return u.GetAllowPriorityWhileResolving();
         })},
        {"SetAnimationSpeed", {"'Walk'", "2"}, State([](CUnit& u) {
             // This speed of 2 is what the GetAnimationSpeed row much further down expects.
             return Animations(u).FindAnimation("Walk")->Speed == 2.0f;
         })},
        {"OutputDebugInfo", {"true"}, State([](CUnit& u) { return u.GetOutputDebugInfo(); })},
        {"AddDebugString", {"'hello'"}, State([](CUnit& u) {
             // Only the newest string is compared, so strings added earlier do not matter.
             return u.GetDebugStrings().back() == "hello";
         })},
        {"AllowAvoidingCollisions", {"true"}, State([](CUnit& u) {
             return u.GetAllowAvoidingCollisions();
         })},
        {"SetVisible", {"false"}, State([](CUnit& u) { return !u.GetGeomObject()->IsVisible(); })},
        {"SetMaxSpeed", {"12"}, State([](CUnit& u) { return u.GetMaxSpeed() == 12.0f; })},
        {"SetMinSpeed", {"2"}, State([](CUnit& u) { return u.GetMinSpeed() == 2.0f; })},
        {"SetAccelerationDist", {"0.05"}, State([](CUnit& u) {
             // Too small a distance is raised to a floor: 0.05 becomes 0.1. The deceleration row
             // uses 7, which is kept as given.
             return u.GetAccelerationDist() == 0.1f;
         })},
        {"SetDecelerationDist", {"7"}, State([](CUnit& u) {
             return u.GetDecelerationDist() == 7.0f;
         })},
        {"SetUseAcceleration", {"true"}, State([](CUnit& u) { return u.GetUseAcceleration(); })},
        {"SetAccelerationType", {"'Manual'"}, State([](CUnit& u) {
             return u.GetAccelerationType() == CUnit::Manual;
         })},
        {"SetDestSpeed", {"6"}, State([](CUnit& u) { return u.GetDestSpeed() == 6.0f; })},
        {"SetMaxRotSpeed", {"3"}, State([](CUnit& u) { return u.GetMaxRotSpeed() == 3.0f; })},
        {"SetMinRotSpeed", {"0.5"}, State([](CUnit& u) { return u.GetMinRotSpeed() == 0.5f; })},
        {"SetRotAccelerationDist", {"0.25"}, State([](CUnit& u) {
             return u.GetRotAccelerationDist() == 0.25f;
         })},
        {"SetRotDecelerationDist", {"0.75"}, State([](CUnit& u) {
             return u.GetRotDecelerationDist() == 0.75f;
         })},
        {"SetUseRotAcceleration", {"true"}, State([](CUnit& u) {
             return u.GetUseRotAcceleration();
         })},
        {"IsValidSurfacePosition", {"10", "10", "-99"}, Values({"true"})},
        {"PushLowerPriorityFromPath", {"true"}, State([](CUnit& u) {
             return u.GetPushLowerPriorityFromPath();
         })},
        {"SetUsageFrustumCulling", {"true"}, State([](CUnit& u) {
             return u.GetUsageFrustumCulling();
         })},
        {"LyingInFrustum", {}, OneFlag()},
        {"SetBoundingBoxScale", {"2"}, State([](CUnit& u) {
             return u.GetBoundingBoxScale() == 2.0f;
         })},
        {"GetRandomSurfacePosition",
         {},
         [](const Outcome& o, CUnit&, UnitScriptTest&) {
             // A single value that prints with an opening brace is a vector table; the position
             // itself is random, so no more is fixed.
             ASSERT_EQ(o.values.size(), 1u);
             EXPECT_EQ(o.values[0].front(), '{') << o.values[0];
         }},
        {"GetRandomSurfacePositionEx",
         {"50", "50", "0", "5", "10"},
         [](const Outcome& o, CUnit&, UnitScriptTest&) {
             ASSERT_EQ(o.values.size(), 1u);
             float x = 0, y = 0, z = 0;
             // The vector comes back as text of about six significant digits, hence the small
             // allowance at both ends of the 5 to 10 range. Only x and y are measured, because the
             // height follows the surface.
             ASSERT_EQ(std::sscanf(o.values[0].c_str(), "{%g,%g,%g}", &x, &y, &z), 3);
             const float d = std::hypot(x - 50.0f, y - 50.0f);
             EXPECT_GE(d, 5.0f - 1e-3f);
             EXPECT_LE(d, 10.0f + 1e-3f);
         }},
        {"GetPathLength", {}, Number([](CUnit& u) { return u.GetPathLength(); })},
        {"GetPositionOnPath", {}, Number([](CUnit& u) { return u.GetDistanceOnPath(); })},
        {"SetPositionOnPath", {"0"}, OneFlag()},
        {"SetCustomPath",
         {"'Nowhere'"},
         Logged("Failed to set custom path 'Nowhere' (doesn't exist)\n")},
        {"SetPathLoop", {"true"}, State([](CUnit& u) { return u.GetPath().IsLoop(); })},
        {"BuildIntermediatePath",
         {"'Nowhere'", "5"},
         Both(Values({"nil"}),
              Logged(
                  "Error at function CUnit::BuildIntermediatePath, no path with name Nowhere.\n"))},
        {"AddSpeedDependentAnimation",
         {"'Walk'", "3"},
         Values({},
                [](const Outcome& o, CUnit&, UnitScriptTest&) {
                    EXPECT_EQ(o.log.find("Error"), std::string::npos) << o.log;
                })},
        {"GetNearestUnit",
         {},
         [](const Outcome& o, CUnit&, UnitScriptTest& t) {
             // Both sides go through show(), so they are compared in one text form.
             EXPECT_EQ(o.values, t.Shown("Other"));
         }},
        {"IsInFOV", {"Other"}, Flag([&other](CUnit& u) { return u.IsInFOV(&other); })},
        {"SetFOV", {"1"}, State([](CUnit& u) { return u.GetFOV() == 1.0f; })},
        {"GetGeomObjectName", {}, Values({"WalkerMesh"})},
        {"GetRootDummyName", {}, Values({"Walker"})},
        {"SetVariable", {"'k'", "'v'"}, State([](CUnit& u) {
             // The next row reads this variable back, so the two must stay together and in this
             // order.
             std::string value;
             return u.GetVariable("k", value) && value == "v";
         })},
        {"GetVariable", {"'k'"}, Values({"v"})},
        {"SetCollisionExternalAnimation",
         {"'Walk'", "3.9", "0.25", "true", "true"},
         State([](CUnit& u) {
             // As with the unblocked animation, the loop count is cut and not rounded: 3.9 gives
             // 3.
             const AnimationParameters& p = u.GetCollisionExternalAnimation();
             return p.Name == "Walk" && p.LoopCount == 3 && p.BlendTime == 0.25f &&
                    p.bStartChildren && p.bResetOnEnd;
         })},
        {"EnableCollisionExtarnalAnimation", {"true"}, State([](CUnit& u) {
             return u.IsCollisionExternalAnimationEnabled();
         })},
        {"GetRandomSurfacePositionCollection", {"'Nowhere'"}, Values({"{0,0,0}"})},
        {"SetUseSmoothPath", {"false"}, State([](CUnit& u) {
             return !u.GetPath().GetSmoothRoute();
         })},
        {"SetScale", {"2"}, State([](CUnit& u) { return u.GetScale() == 2.0f; })},
        {"GetScale", {}, Values({"2"})},
        {"SetUseAnimationSet", {"true"}, State([](CUnit& u) { return u.GetUseAnimationSet(); })},
        {"AddAnimationToSet", {"'Walk'"}, State([](CUnit& u) {
             return u.GetNumAnimationsInSet() == 1;
         })},
        {"ClearAnimationSet", {}, State([](CUnit& u) { return u.GetNumAnimationsInSet() == 0; })},
        {"AddSetAnimationParameters", {"'Walk'", "1", "3"}, State([](CUnit& u) {
             return u.GetSetAnimationSpeeds("Walk") == std::pair{1.0f, 3.0f};
         })},
        {"GetAnimationSpeed", {"'Walk'"}, Values({"2"})},
        {"SetAnimationSetLoop", {"true"}, State([](CUnit& u) { return u.GetAnimationSetLoop(); })},
        {"GetNumAnimationsInSet", {}, Values({"0"})},
        {"GetNumAnimationsInSetName", {"'Walk'"}, Values({"0"})},
        {"GetCurrentSetAnimation",
         {},
         [](const Outcome& o, CUnit& u, UnitScriptTest&) {
             EXPECT_EQ(o.values, std::vector<std::string>{u.GetCurrentSetAnimation()});
         }},
        {"AddCoroutine", {"'Think'"}, State([](CUnit& u) {
             // One coroutine was started when SetUp made the unit, and this call adds a second one
             // running the same function.
             return u.GetCoroutines().size() == 2;
         })},
        {"GetUnitState",
         {},
         [](const Outcome& o, CUnit& u, UnitScriptTest&) {
             // The state's name is compared rather than a fixed word, since the earlier rows
             // decide which state the unit is in.
             EXPECT_EQ(o.values, std::vector<std::string>{CUnit::GetStateName(u.GetState())});
         }},
        {"WasCollisionDetected", {}, Flag([](CUnit& u) { return u.WasCollisionDetected(); })},
        {"SetUserAngles", {"90", "-45", "180"}, State([](CUnit& u) {
             // Degrees in, radians stored: 90, -45 and 180 become half, minus a quarter and one
             // pi.
             return Near(u.GetUserAngles(), {kPi / 2, -kPi / 4, kPi});
         })},
        {"SetUserAngleX", {"30"}, State([](CUnit& u) {
             return std::fabs(u.GetUserAngles().x - kPi / 6) < 1e-5f;
         })},
        {"SetUserAngleY", {"60"}, State([](CUnit& u) {
             return std::fabs(u.GetUserAngles().y - kPi / 3) < 1e-5f;
         })},
        {"SetUserAngleZ", {"-90"}, State([](CUnit& u) {
             // The sum is close to zero when the stored angle is minus half pi, so the sign
             // survives the conversion.
             return std::fabs(u.GetUserAngles().z + kPi / 2) < 1e-5f;
         })},
        {"GetCurrentMoveSpeed", {}, Number([](CUnit& u) { return u.GetSpeed(); })},
        {"TurnByAngle",
         {"1.5707964"},
         Values({},
                [](const Outcome& o, CUnit& u, UnitScriptTest&) {
                    // Unlike the user angles, this argument is in radians: 1.5707964 is a quarter
                    // turn. The turn is counterclockwise seen from above, so (x, y) becomes (-y,
                    // x) and a unit facing (1, 0) then faces (0, 1).
                    const D3DXVECTOR3 d = o.directionBefore;
                    EXPECT_TRUE(Near(u.GetDirection(), Ground(D3DXVECTOR3(-d.y, d.x, 0)), 1e-3f));
                })},
        {"SetPositionFromObject", {"Pivot"}, State([pivot](CUnit& u) {
             return Near(u.GetPosition(), pivot);
         })},
    };
}

TEST_F(UnitScriptTest, EveryMethodWorksWithGoodArgumentsAndChecksNoStackOnTheWay)
{
    const std::vector<GoodCall> calls = GoodCalls(*m_pOther, m_Scene);
    // A method added to the table needs a good call here, in the same place, and this count
    // raised.
    ASSERT_EQ(calls.size(), 104u);
    for (size_t row = 0; row < calls.size(); ++row) {
        const GoodCall& call = calls[row];
        // Stops the test at the first mismatch, because from there on each row would run its
        // arguments on the wrong method.
        ASSERT_STREQ(CUnit::methods[row].name, call.method) << row;
        Outcome outcome;
        // Position, direction and log mark are all taken just before the call, so the check sees
        // this method's effect and not an earlier one's.
        outcome.positionBefore = m_pWalker->GetPosition();
        outcome.directionBefore = m_pWalker->GetDirection();
        const CLogMark mark;
        outcome.values = Call("invoke", row, call.args);
        outcome.log = mark.Text();
        SCOPED_TRACE(call.method);
        call.check(outcome, *m_pWalker, *this);
        // Without its first letter the text matches both "Stack size" and "stack size", the two
        // spellings the checks log.
        EXPECT_EQ(outcome.log.find("tack size"), std::string::npos) << outcome.log;
        EXPECT_EQ(outcome.log.find("bad parameter"), std::string::npos) << outcome.log;
        // Fatal, since a leftover value would raise the stack for all later rows.
        ASSERT_EQ(lua_gettop(L), 0);
    }
    // The table's end mark must follow the last good call directly, so no method can be left out
    // unnoticed.
    EXPECT_EQ(CUnit::methods[calls.size()].name, nullptr);
}

TEST_F(UnitScriptTest, ABadArgumentInEachPositionLogsItsLineAndLeavesWhatWasNotTaken)
{
    const std::vector<GoodCall> calls = GoodCalls(*m_pOther, m_Scene);
    const auto rows = GetUnitScriptRows();
    // The good arguments are looked up by the row's index, so both lists must be equally long.
    ASSERT_EQ(rows.size(), calls.size());
    int cases = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        const UnitScriptRow& row = rows[r];
        for (int position = 1; position <= row.argCount; ++position) {
            const UnitScriptArgKind kind = row.args[position - 1].kind;
            if (kind == kArgOptionalString)
                continue;  // anything that is no string simply stays
            SCOPED_TRACE(std::string(row.name) + " argument " + std::to_string(position));
            std::vector<std::string> args = calls[r].args;
            // A good call may leave out optional arguments. They are filled with nil up to the
            // tested position: with no arguments and position 2, the call becomes (nil, {}).
            args.resize(std::max(args.size(), static_cast<size_t>(position)), "nil");
            // An empty table is neither number, string nor boolean, and it shows as "{}", so it is
            // easy to find among the values left.
            args[static_cast<size_t>(position) - 1] = "{}";
            if (kind == kArgCheckedObject) {
                // The class check raises the Lua error.
                EXPECT_NE(Run("invoke(" + std::to_string(r) + Join(args) + ")").find("lua_Object"),
                          std::string::npos);
                // The error cut the call short, so there are no values to compare; the stack is
                // only cleared for the next case.
                lua_settop(L, 0);
                continue;
            }
            const CLogMark mark;
            const std::vector<std::string> values = Call("invoke", r, args);
            const std::string log = mark.Text();
            // Counts only the cases that reach the log and stack comparisons, not the skipped
            // kinds or the raised errors.
            ++cases;

            // An argument's own error line takes precedence over the one of its row.
            std::string line =
                row.args[position - 1].error != nullptr ? row.args[position - 1].error : row.error;
            // A '#' in the text stands for the argument's position, so for position 2
            // "parameter(#)" becomes "parameter(2)". One character holds one digit, so this works
            // up to position 9.
            for (char& c : line)
                if (c == '#')
                    c = static_cast<char>('0' + position);
            const std::string nameLine = "\tUnit name: \"Walker\"\n";
            // Where the row asks for it, the unit-name line has to follow the error line. The next
            // check also makes sure it is absent for rows that do not ask.
            EXPECT_TRUE(HasLines(log, row.bUnitNameLine ? line + nameLine : line)) << log;
            EXPECT_EQ(log.find(nameLine) != std::string::npos, row.bUnitNameLine) << log;
            EXPECT_EQ(log.find("tack size"), std::string::npos) << log;

            // The arguments before the bad one and the bad one stay, then the failure value.
            std::vector<std::string> expected = Shown(Join(args).substr(args.empty() ? 0 : 2));
            expected.resize(static_cast<size_t>(position));
            // Indexed by the row's onFailure, so the order must match its values. The null entry
            // means that nothing is pushed on failure.
            const char* failure[] = {nullptr, "false", "nil", "0"};
            if (failure[row.onFailure] != nullptr)
                expected.emplace_back(failure[row.onFailure]);
            EXPECT_EQ(values, expected);
            ASSERT_EQ(lua_gettop(L), 0);
        }
    }
    // Keeps the loop from passing emptily, for instance if the rows lost their argument counts.
    EXPECT_GT(cases, 100);

    // Texts as scripts have always seen them, typos and odd numbering included.
    const struct {
        const char* call;
        const char* line;
    } texts[] = {
        {"Walker:SetAnimationSpeed('Walk', 'fast')",
         "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n"},
        {"Walker:IsInFOV(5)",
         "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n"},
        {"Walker:AddSpeedDependentAnimation('Walk', {})",
         "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n"},
        {"Walker:FollowRoundPathPos(1, 2, 3, 4, 5, nil)",
         "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n"},
        {"Walker:StartUnblockedAnimationBlending('Walk', 1, 0.5, true, 0)",
         "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending\n"},
        {"Walker:TurnToPositionAtOnce(1, 2)",
         "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected "
         "number(X position.)\n"},
        {"Walker:GetRandomSurfacePosition('near')",
         "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected "
         "number \n"},
    };
    for (const auto& text : texts) {
        const CLogMark mark;
        // A refused argument is a log line and not a Lua error, so the chunk itself must run to
        // its end.
        EXPECT_EQ(Run(text.call), "") << text.call;
        EXPECT_NE(mark.Text().find(text.line), std::string::npos) << text.call << "\n"
                                                                  << mark.Text();
    }
}

TEST_F(UnitScriptTest, MethodsCheckTheStackTheyLeaveInOneOfThreeWays)
{
    // Methods that log nothing about the stack even when a value is left on it. A method that
    // gains a check has to leave this list and be counted among the others.
    const std::set<std::string> unchecked = {"SetPosition",
                                             "GetPosition",
                                             "GetDirection",
                                             "GetName",
                                             "GetAnimationLength",
                                             "IsAnimationStarted",
                                             "FollowRoundPathPos",
                                             "Move",
                                             "OnPosition",
                                             "Link",
                                             "Unlink",
                                             "SetSpeed",
                                             "GetSpeed",
                                             "SetRotationSpeed",
                                             "GetRotationSpeed",
                                             "SetZPosChangeSpeed",
                                             "GetZPosChangeSpeed",
                                             "GetRadius",
                                             "SetRadius",
                                             "SetGetPositionFromSurface",
                                             "SetAllowPriorityWhileResolving",
                                             "SetAnimationSpeed",
                                             "OutputDebugInfo",
                                             "AllowAvoidingCollisions",
                                             "SetVisible",
                                             "GetRandomSurfacePosition",
                                             "GetScale",
                                             "ClearAnimationSet",
                                             "GetCurrentMoveSpeed"};
    // Methods with a check text of their own. Some texts name another function, as TurnToPosition
    // does with TurnToUnit, so they are kept word for word instead of being built from the
    // method's name.
    const std::map<std::string, std::string> own = {
        {"AddSkeletalAnimation", "ERROR: Function Unit:InitAnimation stack size error. \n"},
        {"AddMeshAnimation", "ERROR: Function Unit:AddMeshAnimation stack size error. \n"},
        {"AddMatrixAnimation", "ERROR: Function Unit:AddMatrixAnimation stack size error. \n"},
        {"StartUnblockedAnimation",
         "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n"},
        {"StopAnimation", "ERROR: Function Unit:StopAnimation stack size error. \n"},
        {"TurnToObject", "ERROR: Function Unit:TurnTo stack size error. \n"},
        {"c_TurnToUnit", "ERROR: Function Unit:TurnToUnit stack size error. \n"},
        {"TurnToPosition", "ERROR: Function Unit:TurnToUnit stack size error. \n"},
        {"GetDistanceToUnit", "ERROR: Function Unit:GetDistanceToUnit stack size error. \n"}};
    // The standard text normally names "CUnit::" and the method; these four use a different name.
    const std::map<std::string, std::string> renamed = {
        {"SetRandomPosition", "Unit::SetRandomPosition"},
        {"IsInFOV", "CUnit::IsInfront"},
        {"WasCollisionDetected", "CUnit::WasCollisiontDetected"},
        {"SetPositionFromObject", "lua_Object::SetPositionFromObject"}};
    const std::vector<GoodCall> calls = GoodCalls(*m_pOther, m_Scene);
    int standard = 0;
    for (size_t r = 0; r < calls.size(); ++r) {
        const std::string name = calls[r].method;
        SCOPED_TRACE(name);
        // One argument below the method's own ones: it stays, and the check counts it.
        std::vector<std::string> args = calls[r].args;
        // For MoveTo the call becomes ('below', 55, 50, 0). The three numbers are taken, 'below'
        // stays and the stray nil goes on top, so the stack holds 2 where 1 is correct.
        args.insert(args.begin(), "'below'");
        const CLogMark mark;
        // The stray effect replaces the real one, so no row changes the walker, and their order
        // does not matter here.
        const std::vector<std::string> values = Call("invoke_stray", r, args);
        const std::string log = mark.Text();
        // The height left behind: 'below' and the stray nil.
        const int after = 2;
        // Only the missing line is checked for these; the values they leave are not compared.
        if (unchecked.count(name) != 0) {
            EXPECT_EQ(log.find("tack size"), std::string::npos) << log;
            ASSERT_EQ(lua_gettop(L), 0);
            continue;
        }
        EXPECT_EQ(values, (std::vector<std::string>{"below", "nil"}));
        if (own.count(name) != 0) {
            // These texts report the whole height before the call, with 'below' counted.
            // StopAnimation has two arguments, so it logs before 3 after 2, while the standard
            // text gives the expected size instead.
            const std::string heights = "       Stack size before " + std::to_string(args.size()) +
                                        " after " + std::to_string(after) + "\n";
            EXPECT_TRUE(HasLines(log, own.at(name) + heights)) << log;
        } else {
            ++standard;
            const std::string qualified = renamed.count(name) ? renamed.at(name) : "CUnit::" + name;
            EXPECT_TRUE(HasLines(log, "Error: Stack size error at function \"" + qualified +
                                          "\".\n       Correct stack size: 1, current size: 2.\n"))
                << log;
        }
        ASSERT_EQ(lua_gettop(L), 0);
    }
    // With the 29 unchecked methods and the 9 with their own text this makes 104, so each row
    // falls into exactly one of the three groups.
    EXPECT_EQ(standard, 66);
    EXPECT_EQ(unchecked.size(), 29u);
    EXPECT_EQ(own.size(), 9u);
}

TEST_F(UnitScriptTest, TheCasesScriptsRelyOn)
{
    // MoveTo(1, 2): 2 is taken as z and 1 as y, then x is missing.
    const size_t moveTo = RowOf("MoveTo");
    {
        const CLogMark mark;
        const D3DXVECTOR3 before = m_pWalker->GetPosition();
        // Both numbers were taken before x was found missing, and this method pushes no failure
        // value, so nothing is left.
        EXPECT_EQ(Call("invoke", moveTo, {"1", "2"}), std::vector<std::string>{});
        EXPECT_TRUE(HasLines(mark.Text(), "Units Error: bad parameters at function Unit::MoveTo "
                                          "(GoTo)\n\tUnit name: \"Walker\"\n"));
        // The refusal comes before the effect, so the numbers already read must not move the unit.
        EXPECT_TRUE(Near(m_pWalker->GetPosition(), before));
    }
    // A stray string among numbers: bad parameter(4), false.
    {
        // The string is the last argument and so is looked at first. Nothing has been taken by
        // then: all four arguments stay and false is added.
        const CLogMark mark;
        EXPECT_EQ(Call("invoke", RowOf("SetRandomPosition"), {"0", "0", "0", "'a'"}),
                  (std::vector<std::string>{"0", "0", "0", "a", "false"}));
        EXPECT_NE(mark.Text().find("Units Error: bad parameter(4) at function "
                                   "Unit::SetRandomPosition expected number.\n"),
                  std::string::npos);
    }
    // IsAnimationStarted without a name is false while nothing is current.
    ASSERT_EQ(Run("r = tostring(Walker:IsAnimationStarted())"), "");
    // The fixture is new for this test, so no animation has been started yet.
    EXPECT_EQ(LuaGlobalText(L, "r"), "false");

    // StopAnimation needs its flag.
    ASSERT_EQ(Run("Walker:AddMatrixAnimation('Run', 0, 60) Walker:StartUnblockedAnimation('Run', "
                  "-1, true, false)"),
              "");
    // The matrix animation runs on the unit's dummy, so the dummy's animation speed tells whether
    // it is playing: not 0 while it runs, 0 once stopped.
    Object* pRoot = m_pWalker->GetObject();
    ASSERT_NE(pRoot->GetAnimationSpeed(), 0.0f);
    {
        const CLogMark mark;
        ASSERT_EQ(Run("Walker:StopAnimation('Run')"), "");
        EXPECT_NE(mark.Text().find("Units Error: bad parameters at function Unit::StopAnimation\n"),
                  std::string::npos);
        // Without the flag the call is refused as a whole, and the animation keeps running.
        EXPECT_NE(pRoot->GetAnimationSpeed(), 0.0f);
    }
    // The same call with the flag is accepted; false is as good as true here, since only its
    // presence is required.
    ASSERT_EQ(Run("Walker:StopAnimation('Run', false)"), "");
    EXPECT_EQ(pRoot->GetAnimationSpeed(), 0.0f);

    // Degrees in and out.
    ASSERT_EQ(Run("Walker:SetRotationSpeed(90) r = Walker:GetRotationSpeed()"), "");
    // The unit holds radians, so 90 arrives as about 1.5708. The value read back in the script has
    // been converted twice, which is why it gets the wider tolerance.
    EXPECT_NEAR(m_pWalker->GetRotationSpeed(), kPi / 2, 1e-6);
    EXPECT_NEAR(LuaGlobalNumber(L, "r"), 90.0, 1e-4);

    // A negative height-change speed is refused without the unit-name line.
    m_pWalker->SetHeightChangeSpeed(2.0f);
    {
        const CLogMark mark;
        ASSERT_EQ(Run("Walker:SetZPosChangeSpeed(-1)"), "");
        EXPECT_NE(mark.Text().find("Units Error: Unable to set ZPosChangeSpeed as negative "
                                   "value. \n"),
                  std::string::npos);
        EXPECT_EQ(mark.Text().find("Unit name"), std::string::npos);
        // Still the 2 set just before, so the negative value was neither stored nor turned into 0.
        EXPECT_EQ(m_pWalker->GetHeightChangeSpeed(), 2.0f);
    }

    // Variables.
    ASSERT_EQ(Run("missing = tostring(Walker:GetVariable('missing'))\n"
                  "Walker:SetVariable('k', 'v') k = Walker:GetVariable('k')"),
              "");
    // The chunk applied tostring itself, so a variable that was never set reads "nil".
    EXPECT_EQ(LuaGlobalText(L, "missing"), "nil");
    EXPECT_EQ(LuaGlobalText(L, "k"), "v");

    // Vectors come with the global Vector as metatable.
    ASSERT_EQ(Run("Vector = {} t = Walker:GetPosition()\n"
                  "same = tostring(getmetatable(t) == Vector) x, y, z = t[1], t[2], t[3]"),
              "");
    // The global Vector is set before the call, and the returned table carries that very table as
    // its metatable.
    EXPECT_EQ(LuaGlobalText(L, "same"), "true");
    const D3DXVECTOR3 position = m_pWalker->GetPosition();
    // Exact comparison is right here, because a Lua number is a double and holds each float
    // unchanged.
    EXPECT_EQ(LuaGlobalNumber(L, "x"), position.x);
    EXPECT_EQ(LuaGlobalNumber(L, "y"), position.y);
    EXPECT_EQ(LuaGlobalNumber(L, "z"), position.z);

    // A unit or object argument of another class is the class check's error.
    EXPECT_NE(Run("Walker:GetDistanceToUnit(Box)"), "");
    EXPECT_NE(Run("Walker:TurnToObject(Walker)"), "");
    // Clears whatever the raised errors left, so the fixture ends with an empty stack.
    lua_settop(L, 0);
}

TEST_F(UnitScriptTest, AUnitAScriptMadeItselfRefusesTheMethodsThatNeedAScene)
{
    ASSERT_EQ(Run("Bare = Unit()"), "");
    // Only these two methods may refuse for want of a scene; the comparison below holds for all
    // the others as well.
    const std::set<std::string> needScene = {"AddSkeletalAnimation", "Unlink"};
    for (const GoodCall& call : GoodCalls(*m_pOther, m_Scene)) {
        SCOPED_TRACE(call.method);
        const std::string args = Join(call.args);
        const CLogMark mark;
        // No good call may raise a Lua error on such a unit, including the ones that cannot do
        // their work there. The first two characters of the joined text are its leading comma and
        // space.
        EXPECT_EQ(
            Run("Bare:" + std::string(call.method) + "(" + args.substr(args.empty() ? 0 : 2) + ")"),
            "");
        // The name between the quotes is empty, because a unit made by Unit() in a script was
        // never given one.
        const std::string refusal =
            "Unit:" + std::string(call.method) + ": the unit \"\" is in no scene\n";
        // Tests both directions: the two listed methods must log the refusal, and the others must
        // not.
        EXPECT_EQ(mark.Contains(refusal), needScene.count(call.method) != 0) << mark.Text();
        lua_settop(L, 0);
    }
}

}  // namespace
