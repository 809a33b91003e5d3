/*
 * Links the host to the script's global Proxy: registers the script classes, runs Proxy:Init once,
 * and then runs Proxy:Render and the registered tuning functions as coroutines. RegisterLuaClasses
 * has to come before StartProxyScript, because it sets the global in which Init is looked up.
 * Calls into the script run inside RunHostEntry under a LuaScriptState::HostCall, and failures end
 * as log lines. Scene wrappers are made on first request, published as script globals and held by
 * registry references. Changed value names collect until the end of Render, so they must be added
 * before it.
 */
#include "Units/LuaScriptHost.h"

#include "Units/LuaScene.h"
#include "Units/LuaSceneObject.h"
#include "Units/Unit.h"
#include "Units/UnitManager.h"
#include "Utils/LuaScriptState.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <climits>

namespace {

// Host memory a registration keeps, beyond its texts.
constexpr std::size_t kCtrlValueCost = 256;

// lua_tostring gives null for a value that is neither string nor number, such as a table passed to
// error(). The returned text belongs to the Lua value, so it must be used before that value leaves
// the stack.
const char* ErrorText(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}

// Leaves the error value on the stack; removing it is the caller's task.
void LogLuaError(lua_State* L)
{
    LogPrint(&g_Log, "LUA: %s\n", ErrorText(L, -1));
}

// Pushes table[field] of the global table, or nil when the global is no table.
void PushGlobalField(lua_State* L, const char* table, const char* field)
{
    lua_getglobal(L, table);
    // Userdata is accepted besides tables because the global Proxy is one and its fields are found
    // through its metatable.
    if (lua_istable(L, -1) || lua_isuserdata(L, -1))
        lua_getfield(L, -1, field);
    else
        lua_pushnil(L);
    // Removes the global from under the field, so the stack grows by exactly one value on either
    // path.
    lua_remove(L, -2);
}

// coroutine.create over the function on top (replaced by the coroutine), protected; false after
// "LUA: %s" with the error value on top instead.
bool CreateCoroutine(lua_State* L)
{
    // The stack goes from [function] to [function, create], then [create, function], and the call
    // leaves one value: the coroutine or the error. The height is thus the same on success and
    // failure. A nil function makes coroutine.create raise an error, which lua_pcall catches.
    PushGlobalField(L, "coroutine", "create");
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) == 0)
        return true;
    LogLuaError(L);
    return false;
}

// kCallFailed means that coroutine.resume itself raised an error, for example because the global
// holds no coroutine. kCoroutineFailed means that the code inside the coroutine did. Either way
// the error value is on top. A coroutine that yields counts as kDone.
enum class ResumeResult { kDone, kCallFailed, kCoroutineFailed };

// coroutine.resume of the global coroutine with the arguments on top (popped), protected; the
// results stay on the stack above the height before the arguments.
ResumeResult ResumeCoroutine(lua_State* L, const char* coroutineGlobal, int argumentCount)
{
    // Height below the arguments. With base 3 and one argument, index 4 holds the argument, 5
    // resume, 6 the coroutine and 7 the argument's copy; removing index 4 leaves resume,
    // coroutine, argument in the order lua_pcall needs.
    const int base = lua_gettop(L) - argumentCount;
    PushGlobalField(L, "coroutine", "resume");
    lua_getglobal(L, coroutineGlobal);
    for (int i = 0; i < argumentCount; ++i)
        lua_pushvalue(L, base + 1 + i);
    // Each removal shifts the rest down by one, so the next original is again at base + 1.
    for (int i = 0; i < argumentCount; ++i)
        lua_remove(L, base + 1);
    // One more than argumentCount, since the coroutine is itself the first argument of resume.
    if (lua_pcall(L, argumentCount + 1, LUA_MULTRET, 0) != 0)
        return ResumeResult::kCallFailed;
    // coroutine.resume reports a failure as exactly two values, false and the error; a success
    // starts with true.
    if (lua_gettop(L) - base == 2 && lua_isboolean(L, base + 1) && !lua_toboolean(L, base + 1))
        return ResumeResult::kCoroutineFailed;
    return ResumeResult::kDone;
}

// Keeps a copy of the value on top alive until released; the reference.
int HoldTop(lua_State* L)
{
    // luaL_ref pops the value it stores, so a copy is pushed first and the original stays on top
    // for the caller.
    lua_pushvalue(L, -1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Deletes a scene wrapper held by its userdata reference and disarms the userdata; nothing when
// the userdata's finaliser deleted it already (the state is closing).
void DeleteHeldSceneWrapper(lua_State* L, lua_Scene* pWrapper, int userdataRef)
{
    RunHostEntry(L, [&] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, userdataRef);
        auto* box = static_cast<LuaUserdataBox*>(lua_touserdata(L, -1));
        // The box is compared before the wrapper is used: if the finaliser has already run,
        // pWrapper points to a deleted object and must not be dereferenced.
        if (box && box->object == pWrapper) {
            pWrapper->DeleteLuaObjects(L);
            // The wrapper's objects go first, while it still exists. The box is emptied before the
            // delete, so the userdata does not hold a pointer to a deleted wrapper.
            box->object = nullptr;
            delete pWrapper;
        }
        DisarmLuaUserdata(L, -1);
        lua_pop(L, 1);
        // Released last: until here the reference keeps the userdata from being collected.
        luaL_unref(L, LUA_REGISTRYINDEX, userdataRef);
    });
}

}  // namespace

// ---- LuaCtrlValue
// --------------------------------------------------------------------------------

LuaCtrlValue::LuaCtrlValue(std::string name, std::string tuningPath, std::string functionName,
                           bool runFunction, TuningControl* pTuningControl)
    : m_name(std::move(name)), m_tuningPath(std::move(tuningPath)),
      m_functionName(std::move(functionName)), m_runFunction(runFunction),
      m_pTuningControl(pTuningControl)
{
}

// Also called from RegisterInCtrl while a script is running, so the stack need not be empty: the
// height on entry is what the check expects afterwards.
void LuaCtrlValue::Update(lua_State* L)
{
    const LuaScriptState::HostCall call(L);
    const int top = lua_gettop(L);
    RunHostEntry(L, [&] { PublishAndRun(L); });
    CheckLuaStack(L, "LuaCtrlValue::Update", top);
}

void LuaCtrlValue::PublishAndRun(lua_State* L)
{
    const int top = lua_gettop(L);
    // No tuning control, no leaf or no value in it all lead to 0, so the script's global is set in
    // any case.
    TuningControl::CLeaf* leaf =
        m_pTuningControl ? m_pTuningControl->GetLeaf(m_tuningPath, false) : nullptr;
    const TuningControl::CValue* first = leaf ? leaf->GetFirstValue() : nullptr;
    const float value = first ? first->GetValue() : 0.0f;
    lua_pushnumber(L, value);
    lua_setglobal(L, m_name.c_str());
    if (m_runFunction) {
        lua_getglobal(L, m_functionName.c_str());
        if (!CreateCoroutine(L)) {
            lua_settop(L, top);
            return;
        }
        // The coroutine is stored in a global named after the function: "OnSpeed" gives
        // "OnSpeed_coroutine". It is made anew on each update, so a function that yielded starts
        // again from its beginning and does not continue.
        const std::string coroutineName = m_functionName + "_coroutine";
        lua_setglobal(L, coroutineName.c_str());
        // The function gets the new value as its single argument, besides finding it in the
        // global.
        lua_pushnumber(L, value);
        switch (ResumeCoroutine(L, coroutineName.c_str(), 1)) {
        case ResumeResult::kCallFailed:
            LogLuaError(L);
            break;
        case ResumeResult::kCoroutineFailed:
            LogPrint(&g_Log, "Error while updating ctrl values (coroutine %s).\n",
                     coroutineName.c_str());
            LogLuaError(L);
            break;
        case ResumeResult::kDone:
            break;
        }
        // A function that spent the budget would spend it again every frame: it runs no more.
        if (LuaScriptState::IsBudgetSpent(L))
            m_runFunction = false;
        // Drops whatever the function returned, or the error just logged.
        lua_settop(L, top);
    }
}

// ---- lua_Proxy
// -----------------------------------------------------------------------------------

const LuaMethodEntry<lua_Proxy> lua_Proxy::methods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

// L may belong to a coroutine that ends long before the proxy does, so the main state is stored.
// INT_MAX marks that no stack height has been recorded yet.
lua_Proxy::lua_Proxy(lua_State* L)
    : m_pLuaState(LuaMainState(L)), m_timer(1.0f, 0.0f, GetGlobalTimer()), m_lastStackTop(INT_MAX)
{
}

// The Lua state must still be open here. The main scene's wrapper is deleted by DeleteScene; for
// the named scenes only the references are released, which leaves their wrappers to the userdata's
// finaliser.
lua_Proxy::~lua_Proxy()
{
    DeleteScene();
    RunHostEntry(m_pLuaState, [this] {
        for (const LuaSceneEntry& entry : m_scenes) {
            if (entry.pWrapper)
                luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, entry.userdataRef);
        }
    });
    m_ctrlValues.clear();
    LogPrint(&g_Log, "Lua proxy deleted.\n");
}

void lua_Proxy::AddScene(Scene* pScene, const std::string& name)
{
    // No wrapper is made yet: GetSceneByName does that on first request. The scene pointer stays
    // in the list until RemoveScene.
    m_scenes.push_back({pScene, nullptr, LUA_NOREF, name});
}

void lua_Proxy::RemoveScene(Scene* pScene)
{
    // Wrappers are deleted before the entries are erased, since an entry holds the pointer and
    // reference the deletion needs. A scene added under several names loses all its entries.
    for (const LuaSceneEntry& entry : m_scenes) {
        if (entry.pScene == pScene && entry.pWrapper)
            DeleteHeldSceneWrapper(m_pLuaState, entry.pWrapper, entry.userdataRef);
    }
    std::erase_if(m_scenes,
                  [pScene](const LuaSceneEntry& entry) { return entry.pScene == pScene; });
}

void lua_Proxy::AddChangedValue(const std::string& name)
{
    // Names beyond kMaxChangedValues are dropped, so ValueChanged gives false for them in that
    // frame. Duplicates take up room too.
    if (m_changedValues.size() < kMaxChangedValues)
        m_changedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const
{
    return std::find(m_changedValues.begin(), m_changedValues.end(), name) != m_changedValues.end();
}

void lua_Proxy::AddListener(LuaMessageListener* pListener)
{
    m_listeners.push_back(pListener);
}

void lua_Proxy::RemoveListener(LuaMessageListener* pListener)
{
    // Removes one occurrence: a listener added twice has to be removed twice. An unknown listener
    // is ignored.
    const auto found = std::find(m_listeners.begin(), m_listeners.end(), pListener);
    if (found != m_listeners.end())
        m_listeners.erase(found);
}

void lua_Proxy::NotifyListeners(const std::string& text)
{
    // OnMessage must not add or remove listeners, as that would invalidate the iterators of this
    // loop.
    for (LuaMessageListener* listener : m_listeners)
        listener->OnMessage(text);
}

void lua_Proxy::UpdateCtrlValues(lua_State* L)
{
    // The frame's tuning functions share one budget; those it has no room left for wait a frame.
    // A value's function may register more (updated as they register): the list may grow
    // meanwhile.
    const LuaScriptState::HostCall frame(L);
    // The count is taken once and the list is indexed, so values registered during the loop wait
    // for the next call and a growing vector does no harm. The records are held by unique_ptr and
    // stay in place while one of them is updating.
    const size_t count = m_ctrlValues.size();
    for (size_t i = 0; i < count; ++i) {
        if (LuaScriptState::IsBudgetSpent(L))
            return;
        m_ctrlValues[i]->Update(L);
    }
}

void lua_Proxy::Render(lua_State* L)
{
    if (m_pSceneWrapper)
        m_pSceneWrapper->DrawDebugInfo();
    const int top = lua_gettop(L);
    // Compares the height with the previous frame's, so values left behind on the stack show up in
    // the log. The first frame has nothing to compare with.
    if (m_lastStackTop != INT_MAX && top != m_lastStackTop)
        LogPrint(&g_Log, "ERROR stack size is changing.");
    m_lastStackTop = top;

    const LuaScriptState::HostCall call(L);
    RunHostEntry(L, [L] {
        PushGlobalField(L, "Proxy", "Render");
        // If no coroutine can be made, the error value is stored in the global instead. Resuming
        // it then fails and is logged as well, and the stack stays balanced.
        CreateCoroutine(L);
        lua_setglobal(L, "Proxy_Coroutine");
        // Passed as the function's self, which makes the call equal to Proxy:Render().
        lua_getglobal(L, "Proxy");
        switch (ResumeCoroutine(L, "Proxy_Coroutine", 1)) {
        case ResumeResult::kCallFailed:
            LogLuaError(L);
            break;
        case ResumeResult::kCoroutineFailed:
            LogPrint(&g_Log, "Proxy:Render() failed : %s\n", ErrorText(L, -1));
            break;
        case ResumeResult::kDone:
            break;
        }
    });
    // Cleared only after the script has run, so that Render can still ask ValueChanged about this
    // frame's changes.
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int top = lua_gettop(L);
    const LuaScriptState::HostCall call(L);
    RunHostEntry(L, [L] {
        PushGlobalField(L, "Proxy", "CameraChanged");
        // CameraChanged is optional: a script without it is left alone and nothing is logged.
        if (lua_isnil(L, -1))
            return;
        CreateCoroutine(L);
        lua_setglobal(L, "Proxy_Coroutine");
        lua_getglobal(L, "Proxy");
        if (ResumeCoroutine(L, "Proxy_Coroutine", 1) != ResumeResult::kDone)
            LogLuaError(L);
    });
    CheckLuaStack(L, "lua_Proxy::OnCameraChanged", top);
}

// Resets the fields along with deleting the wrapper, so a second call does nothing and a later
// GetScene makes a new wrapper.
void lua_Proxy::DeleteScene()
{
    if (!m_pSceneWrapper)
        return;
    lua_State* L = m_pLuaState;
    const int top = lua_gettop(L);
    DeleteHeldSceneWrapper(L, m_pSceneWrapper, m_sceneWrapperRef);
    m_pSceneWrapper = nullptr;
    m_sceneWrapperRef = LUA_NOREF;
    m_sceneWrapped = false;
    CheckLuaStack(L, "lua_Proxy::DeleteScene", top);
}

// Leaves exactly one value on the stack, the wrapper's userdata or nil, which the calling methods
// return to the script as it is.
lua_Scene* lua_Proxy::MakeSceneWrapper(lua_State* L, Scene* pScene, const std::string& globalName,
                                       int* pUserdataRef)
{
    // Creates the wrapper by calling the class's global, the way a script would, and then fetches
    // the C++ pointer from the new userdata.
    lua_getglobal(L, lua_Scene::className);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        LogLuaError(L);
        lua_pop(L, 1);
        lua_pushnil(L);
        return nullptr;
    }
    lua_Scene* wrapper = LuaClass<lua_Scene>::Check(L, lua_gettop(L));
    *pUserdataRef = HoldTop(L);
    // The global is how scripts and later calls reach the wrapper. The registry reference taken
    // above keeps it alive even if a script overwrites that global.
    lua_setglobal(L, globalName.c_str());
    lua_getglobal(L, globalName.c_str());
    wrapper->SetScene(pScene);
    return wrapper;
}

int lua_Proxy::GetScene(lua_State* L)
{
    if (m_sceneWrapped) {
        lua_getglobal(L, m_mainSceneName.c_str());
        return 1;
    }
    m_pSceneWrapper = MakeSceneWrapper(L, m_pMainScene, m_mainSceneName, &m_sceneWrapperRef);
    // Set only on success, so after a failure the next call tries again. Later calls return
    // whatever the global holds at that time.
    m_sceneWrapped = m_pSceneWrapper != nullptr;
    return 1;
}

// The script passes (name, controlName, runFunction, functionName); they are popped from the last
// to the first, and the log lines use the script's numbering.
int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    std::string functionName;
    bool runFunction = false;
    std::string controlName;
    std::string name;
    if (!PopString(L, -1, functionName)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!PopBoolean(L, runFunction)) {
        LogPrint(
            &g_Log,
            "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!PopString(L, -1, controlName)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    // Each registration keeps a record and a tuning leaf: a flood of them is the chunk's memory.
    LuaScriptState::ChargeMemory(L, kCtrlValueCost + name.size() + controlName.size() +
                                        functionName.size());
    // The control is looked up below a fixed prefix: "speed" becomes "LuaVariables.speed".
    m_ctrlValues.push_back(std::make_unique<LuaCtrlValue>(
        name, "LuaVariables." + controlName, functionName, runFunction, m_pTuningControl));
    CheckLuaStack(L, "lua_Proxy::RegisterInCtrl", 0);
    // Updated at once, so the global has its value before the script's next statement. The
    // function may register more values meanwhile; this record stays valid because the vector
    // holds only pointers to the records.
    m_ctrlValues.back()->Update(L);
    return 0;
}

int lua_Proxy::GetTime(lua_State* L)
{
    lua_pushnumber(L, m_timer.GetTime());
    CheckLuaStack(L, "lua_Proxy::GetTime", 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    lua_pushnumber(L, m_timer.GetElapsedTime());
    CheckLuaStack(L, "lua_Proxy::GetElapsedTime", 1);
    return 1;
}

// A bad argument or a missing tuning control gives nil, a leaf without a value gives 0, so the
// script can tell them apart.
int lua_Proxy::GetCtrlValue(lua_State* L)
{
    std::string path;
    if (!PopString(L, -1, path)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuningControl) {
        LogPrint(&g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    // A missing leaf is made: host memory the chunk pays for.
    if (!m_pTuningControl->HasLeaf(path))
        LuaScriptState::ChargeMemory(L, kCtrlValueCost + path.size());
    // The path is used as given: a control registered as "speed" is read here as
    // "LuaVariables.speed".
    const TuningControl::CValue* value = m_pTuningControl->GetLeaf(path, false)->GetFirstValue();
    lua_pushnumber(L, value ? value->GetValue() : 0.0f);
    CheckLuaStack(L, "lua_Proxy::GetCtrlValue", 1);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuningControl) {
        LogPrint(&g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    // Compares whole names with those passed to AddChangedValue since the last Render ended. The
    // nil on the error paths counts as false in a script's condition.
    lua_pushboolean(L, IsValueChanged(name));
    CheckLuaStack(L, "lua_Proxy::ValueChanged", 1);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    std::string name;
    if (!PopString(L, -1, name)) {
        LogPrint(
            &g_Log,
            "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // With two scenes of the same name, the one added first is found.
    const auto entry = std::find_if(m_scenes.begin(), m_scenes.end(),
                                    [&](const LuaSceneEntry& scene) { return scene.name == name; });
    // Each of the three branches pushes one value. A failed creation stores a null wrapper again,
    // so the next request retries it.
    if (entry == m_scenes.end())
        lua_pushnil(L);
    else if (entry->pWrapper)
        lua_getglobal(L, entry->name.c_str());
    else
        entry->pWrapper = MakeSceneWrapper(L, entry->pScene, entry->name, &entry->userdataRef);
    CheckLuaStack(L, "lua_Proxy::GetSceneByName", 1);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    std::string text;
    if (!PopString(L, -1, text)) {
        LogPrint(&g_Log,
                 "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    CheckLuaStack(L, "lua_Proxy::SendMessage", 0);
    // Listeners run before SendMessage returns to the script, so their work delays it.
    NotifyListeners(text);
    return 0;
}

// ---- The state's classes and the start ---------------------------------------------------------

namespace {

// Makes the proxy by calling its class's global and publishes it as Proxy, the name the other
// functions look it up by. The caller gets the bare pointer, while the global keeps the userdata
// referenced.
lua_Proxy* RegisterClasses(lua_State* L)
{
    LuaClass<lua_Proxy>::Register(L);
    lua_getglobal(L, lua_Proxy::className);
    if (lua_pcall(L, 0, 1, 0) != 0 || lua_type(L, -1) != LUA_TUSERDATA) {
        LogLuaError(L);
        lua_pop(L, 1);
        return nullptr;
    }
    lua_Proxy* proxy = LuaClass<lua_Proxy>::Check(L, lua_gettop(L));
    lua_setglobal(L, "Proxy");
    LuaClass<lua_Scene>::Register(L);
    LuaClass<lua_Object>::Register(L);
    LuaClass<lua_GeomObject>::Register(L);
    LuaClass<CUnit>::Register(L);
    LuaClass<UnitManager>::Register(L);
    return proxy;
}

bool RunProxyInit(lua_State* L)
{
    PushGlobalField(L, "Proxy", "Init");
    if (!CreateCoroutine(L))
        return false;
    lua_setglobal(L, "Proxy_Coroutine");
    // Taken after the coroutine has been moved to its global, so settop below drops just what Init
    // returned.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Proxy");
    // An Init that yields counts as started. Its coroutine is not continued, because Render puts a
    // new one into the same global.
    if (ResumeCoroutine(L, "Proxy_Coroutine", 1) != ResumeResult::kDone) {
        LogLuaError(L);
        return false;
    }
    lua_settop(L, top);
    return true;
}

}  // namespace

lua_Proxy* RegisterLuaClasses(lua_State* L)
{
    const LuaScriptState::HostCall call(L);
    // Assigned only when RegisterClasses returns, so an error raised by any of the registrations
    // leaves the result null.
    lua_Proxy* proxy = nullptr;
    RunHostEntry(L, [&] { proxy = RegisterClasses(L); });
    return proxy;
}

bool StartProxyScript(lua_State* L)
{
    const LuaScriptState::HostCall call(L);
    // Stays false unless RunProxyInit runs to its end and reports success.
    bool bStarted = false;
    RunHostEntry(L, [&] { bStarted = RunProxyInit(L); });
    return bStarted;
}
