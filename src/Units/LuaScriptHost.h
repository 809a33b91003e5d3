// The scene script's host object, the global "Proxy": the script defines Proxy.Init,
// Proxy.Render and optionally Proxy.CameraChanged, and reaches the main and further named
// scenes, its clock, live tuning values and the native message listeners through its methods.
// Every call into the script is a coroutine run as one host call of the restricted state: a
// failure or a runaway script is a log line, never a hang or an error in native code.
// Does not: drive itself (whoever owns the state calls Render, OnCameraChanged and
// UpdateCtrlValues), or own the scenes or the tuning control.
#pragma once

#include "Units/LuaBinding.h"
#include "Utils/Timer.h"

#include <memory>
#include <string>
#include <vector>

class Scene;
class TuningControl;
class lua_Scene;

class LuaMessageListener {
public:
    virtual void OnMessage(const std::string& text) = 0;

protected:
    ~LuaMessageListener() = default;
};

// One tuning value bound to a script global, optionally running a script function on change.
class LuaCtrlValue {
public:
    LuaCtrlValue(std::string name, std::string tuningPath, std::string functionName,
                 bool runFunction, TuningControl* pTuningControl);
    void Update(lua_State* L);

private:
    // Sets the global to the tuning value and runs the function with it, unprotected.
    void PublishAndRun(lua_State* L);

    std::string m_name;
    std::string m_tuningPath;
    std::string m_functionName;
    bool m_runFunction;
    TuningControl* m_pTuningControl;
};

class lua_Proxy {
public:
    static constexpr char className[] = "lua_Proxy";
    static const LuaMethodEntry<lua_Proxy> methods[];
    static constexpr std::size_t kMaxChangedValues = 100;

    explicit lua_Proxy(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    void SetScene(Scene* pScene) { m_pMainScene = pScene; }
    void SetTuningControl(TuningControl* pTuningControl) { m_pTuningControl = pTuningControl; }
    void AddScene(Scene* pScene, const std::string& name);
    // Before the scene goes: its entries leave the list, and the wrappers made for it and for
    // its objects are deleted, so a script's handle to them reads nil for every method.
    void RemoveScene(Scene* pScene);
    void AddChangedValue(const std::string& name);
    bool IsValueChanged(const std::string& name) const;
    void ClearChangedValues() { m_changedValues.clear(); }
    void AddListener(LuaMessageListener* pListener);
    void RemoveListener(LuaMessageListener* pListener);
    void NotifyListeners(const std::string& text);
    void UpdateCtrlValues(lua_State* L);
    // Runs Proxy.Render afresh as a coroutine (once per frame).
    void Render(lua_State* L);
    void OnCameraChanged(lua_State* L);
    // Deletes the main scene's wrapper and the object wrappers it made.
    void DeleteScene();

    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

private:
    struct LuaSceneEntry {
        Scene* pScene = nullptr;
        lua_Scene* pWrapper = nullptr;
        int userdataRef = LUA_NOREF;  // keeps the wrapper's userdata for as long as we use it
        std::string name;
    };
    // Makes a lua_Scene for the scene as the global of that name, left pushed.
    lua_Scene* MakeSceneWrapper(lua_State* L, Scene* pScene, const std::string& globalName,
                                int* pUserdataRef);

    Scene* m_pMainScene = nullptr;
    std::string m_mainSceneName = "MainScene";
    bool m_sceneWrapped = false;
    std::vector<std::unique_ptr<LuaCtrlValue>> m_ctrlValues;
    TuningControl* m_pTuningControl = nullptr;
    lua_Scene* m_pSceneWrapper = nullptr;
    int m_sceneWrapperRef = LUA_NOREF;
    lua_State* m_pLuaState;
    CLocalTimer m_timer;
    int m_lastStackTop;
    std::vector<std::string> m_changedValues;
    std::vector<LuaSceneEntry> m_scenes;
    std::vector<LuaMessageListener*> m_listeners;
};

// Registers the script classes and makes the global "Proxy"; null when that fails.
lua_Proxy* RegisterLuaClasses(lua_State* L);
// Runs Proxy.Init as a coroutine; false when it fails.
bool StartProxyScript(lua_State* L);
