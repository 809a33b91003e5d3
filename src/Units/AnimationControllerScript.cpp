// The controller's entries for script wrappers.
#include "Units/AnimationController.h"

#include "Units/LuaBinding.h"
#include "Units/LuaSceneObject.h"

namespace {

// The controller's own two stack lines, with the expected and the actual height.
void CheckControllerStack(lua_State* L, const char* function, int expectedTop)
{
    // A mismatch is only reported; the stack is left as it is.
    const int top = lua_gettop(L);
    if (top == expectedTop)
        return;
    LogPrint(&g_Log, "ERROR: Function AnimationController:%s stack size error. \n", function);
    LogPrint(&g_Log, "       Stack size before %d after %d\n", expectedTop, top);
}

}  // namespace

void AnimationController::AddAnimation(lua_State* L, Object* pObject)
{
    // Taken before anything is popped: with 7 values on the stack, 4 must remain once the three
    // arguments are gone.
    const int expected = lua_gettop(L) - 3;
    // A float holds whole numbers exactly up to 16777216, so the frame markers -10000000 and
    // -10000001 come through it intact.
    float to = 0.0f;
    float from = 0.0f;
    std::string name;
    // The pops stop at the first failure, and a failed one removes nothing: the arguments below it
    // stay on the stack.
    if (!PopNumber(L, to) || !PopNumber(L, from) || !PopString(L, -1, name)) {
        LogPrint(&g_Log,
                 "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return;
    }
    AddMatrixAnimation(name, pObject, TruncateLuaNumber(from), TruncateLuaNumber(to));
    CheckControllerStack(L, "AddAnimation", expected);
}

void AnimationController::Start(lua_State* L)
{
    const int expected = lua_gettop(L) - 4;
    bool resetOnEnd = false;
    bool startChildren = false;
    float loops = 0.0f;
    std::string name;
    if (!PopBoolean(L, resetOnEnd) || !PopBoolean(L, startChildren) || !PopNumber(L, loops) ||
        !PopString(L, -1, name)) {
        LogPrint(&g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return;
    }
    // The string argument selects the overload that starts by name. Its result can be dropped, as
    // it logs an unknown name itself, and the stack check still runs.
    Start(name, 0.0f, TruncateLuaNumber(loops), startChildren, resetOnEnd);
    CheckControllerStack(L, "Start", expected);
}

void AnimationController::Stop(lua_State* L)
{
    const int expected = lua_gettop(L) - 2;
    bool flag = false;
    std::string name;
    // The flag lies above the name, so it has to be popped first, and it must be a boolean for the
    // call to go on.
    if (!PopBoolean(L, flag) || !PopString(L, -1, name)) {
        LogPrint(&g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return;
    }
    Stop(name);
    CheckControllerStack(L, "Stop", expected);
}
