// The script host driven as a player would drive it, under the debug-timer clock, with scripts
// that define their own "Vector" class.
#include "Objects/Object.h"
#include "Scene/Scene.h"
#include "Support/HangGuard.h"
#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/LuaScene.h"
#include "Units/LuaScriptHost.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lua chunks define functions on Proxy or register tuning callbacks, and the tests then make the
// host call them through StartProxyScript, Render, OnCameraChanged and UpdateCtrlValues. Results
// come back through Lua globals, the log and the height of the Lua stack. Every test has its own
// Lua state and proxy, and the calls within a test share them, so a script that fails or never
// ends must leave both fit for the next call.
constexpr char kVectorClass[] = R"(
Vector = {}
Vector.__index = Vector
function Vector.Length(v) return math.sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3]) end
)";

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The timers are global, so without the reset one test's clock would carry over into the
        // next.
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        ASSERT_NE(L, nullptr);
        m_pProxy = RegisterLuaClasses(L);
        ASSERT_NE(m_pProxy, nullptr);
        m_Scene.AddObject(new Object("Box"));
        m_pProxy->SetScene(&m_Scene);
        m_pProxy->SetTuningControl(&m_Tuning);
        m_pProxy->AddScene(&m_Sky, "Sky");
        ASSERT_EQ(Run(kVectorClass), "");
    }
    // The state is closed while the scenes and the tuning control given to the proxy still exist,
    // as members are destroyed only after TearDown.
    void TearDown() override { CloseLuaState(L); }
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }
    double Number(const char* global) { return LuaGlobalNumber(L, global); }

    Scene m_Scene{nullptr};
    Scene m_Sky{nullptr};
    TuningControl m_Tuning;
    lua_State* L = InitLuaState();
    lua_Proxy* m_pProxy = nullptr;
};

TEST_F(ScriptHostTest, TheScriptStartsRendersAndReachesItsScenes)
{
    // The box at (3, 4, 0) gives a length of 5, and the call works only if GetPosition returns a
    // value of the script's own Vector class. rawequal checks that both GetScene calls return the
    // very same Lua value, not just equal ones.
    ASSERT_EQ(Run(R"(
        frames = 0
        function Proxy:Init()
            scene = self:GetScene()
            same = rawequal(scene, self:GetScene())
            sky = self:GetSceneByName('Sky')
            none = self:GetSceneByName('Nothing')
            box = scene:GetObject('Box')
            box:SetPosition(3, 4, 0)
            length = box:GetPosition():Length()
        end
        function Proxy:Render()
            frames = frames + 1
            coroutine.yield()
            frames = frames + 100
        end
    )"),
              "");
    EXPECT_TRUE(StartProxyScript(L));
    ASSERT_EQ(Run("assert(same and sky ~= nil and none == nil and getmetatable(sky) == lua_Scene)"),
              "");
    EXPECT_EQ(Number("length"), 5.0);
    const int top = lua_gettop(L);
    const CLogMark log;
    for (int frame = 0; frame < 3; ++frame)
        m_pProxy->Render(L);
    // Each frame runs Render from its start; the yielded rest never runs.
    EXPECT_EQ(Number("frames"), 3.0);
    // This script defines no CameraChanged; the call must still log nothing and leave the stack as
    // it was.
    m_pProxy->OnCameraChanged(L);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ScriptHostTest, FailingAndRunawayScriptsAreLoggedAndTheNextCallRuns)
{
    // The first Render raises an error, the second loops forever, and the third catches errors
    // with pcall inside its loop, so stopping the inner function alone would not end it. The
    // fourth returns normally, which shows that the host still works after the others.
    ASSERT_EQ(Run(R"(
        function Proxy:Init() error('no start') end
        calls = 0
        function Proxy:Render()
            calls = calls + 1
            if calls == 1 then error('first frame') end
            if calls == 2 then while true do end end
            if calls == 3 then while true do pcall(function() while true do end end) end end
        end
        function Proxy:CameraChanged() while true do end end
    )"),
              "");
    const CLogMark log;
    EXPECT_FALSE(StartProxyScript(L));
    EXPECT_TRUE(log.Contains("LUA: ")) << log.Text();
    EXPECT_TRUE(log.Contains("no start")) << log.Text();
    // Clears whatever the failed start left, so that the final check for an empty stack concerns
    // only the calls below.
    lua_settop(L, 0);
    {
        const CHangGuard guard("runaway scene scripts");
        for (int frame = 0; frame < 4; ++frame)
            m_pProxy->Render(L);
        m_pProxy->OnCameraChanged(L);
    }
    EXPECT_EQ(Number("calls"), 4.0);
    EXPECT_TRUE(log.Contains("Proxy:Render() failed : ")) << log.Text();
    EXPECT_TRUE(log.Contains("first frame")) << log.Text();
    // Three calls are cut off: the second and third Render and CameraChanged.
    EXPECT_EQ(log.Count("ran too long"), 3) << log.Text();
    EXPECT_EQ(lua_gettop(L), 0);
}

// The tuning functions of a frame share one budget: the one that spends it ends with one line
// and runs no more, and those it left no room for run in the next frame.
TEST_F(ScriptHostTest, AFramesTuningFunctionsShareOneBudget)
{
    ASSERT_EQ(Run(R"(
        counted = 0
        function Spin(value) if value > 0 then while true do end end end
        function Count(value) counted = counted + 1 end
        Proxy:RegisterInCtrl('A', 'A', true, 'Spin')
        Proxy:RegisterInCtrl('B', 'B', true, 'Spin')
        Proxy:RegisterInCtrl('C', 'C', true, 'Count')
    )"),
              "");
    // Registering calls the function once straight away. Spin returns from that call because its
    // value is not yet above zero.
    EXPECT_EQ(Number("counted"), 1.0);
    for (const char* path : {"LuaVariables.A", "LuaVariables.B"})
        m_Tuning.GetLeaf(path, false)->GetFirstValue()->Set(1.0f);
    const CLogMark log;
    const CHangGuard guard("runaway tuning functions");
    m_pProxy->UpdateCtrlValues(L);
    EXPECT_EQ(log.Count("ran too long"), 1) << log.Text();
    EXPECT_EQ(Number("counted"), 1.0);
    // Spin for A used up the first frame. In the next one Spin for B does the same, which makes
    // the second log line, and Count again gets no turn. Count then runs in the last two frames,
    // taking counted from 1 to 3.
    for (int frame = 0; frame < 3; ++frame)
        m_pProxy->UpdateCtrlValues(L);
    EXPECT_EQ(log.Count("ran too long"), 2) << log.Text();
    EXPECT_EQ(Number("counted"), 3.0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptHostTest, ALeakedValueIsReportedByTheNextFrame)
{
    ASSERT_EQ(Run("function Proxy:Render() end"), "");
    // This frame runs before the log is marked, so the check starts from a settled stack: an
    // unchanged height must stay quiet, and one extra number must be reported.
    m_pProxy->Render(L);
    const CLogMark log;
    m_pProxy->Render(L);
    EXPECT_FALSE(log.Contains("ERROR stack size is changing."));
    lua_pushnumber(L, 1);
    m_pProxy->Render(L);
    EXPECT_TRUE(log.Contains("ERROR stack size is changing."));
    lua_settop(L, 0);
}

TEST_F(ScriptHostTest, ChangedNamesAndTuningValuesReachTheScript)
{
    // Only the first 100 names are kept, value0 to value99; the 101st, value100, is dropped.
    for (int i = 0; i < 101; ++i)
        m_pProxy->AddChangedValue("value" + std::to_string(i));
    EXPECT_TRUE(m_pProxy->IsValueChanged("value99"));
    EXPECT_FALSE(m_pProxy->IsValueChanged("value100"));

    // The value is set before the script registers it, so registration must take up the existing
    // 0.75, store it in the global Snow and pass it to OnSnow at once.
    m_Tuning.GetLeaf("LuaVariables.Snow", false)->GetFirstValue()->Set(0.75f);
    ASSERT_EQ(Run(R"(
        seen = nil
        function OnSnow(value) seen = value end
        Proxy:RegisterInCtrl('Snow', 'Snow', true, 'OnSnow')
        changed = Proxy:ValueChanged('value99')
        direct = Proxy:GetCtrlValue('LuaVariables.Snow')
    )"),
              "");
    EXPECT_EQ(Number("Snow"), 0.75);
    EXPECT_EQ(Number("seen"), 0.75);
    EXPECT_EQ(Number("direct"), 0.75);
    lua_getglobal(L, "changed");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);

    m_Tuning.GetLeaf("LuaVariables.Snow", false)->GetFirstValue()->Set(0.5f);
    m_pProxy->UpdateCtrlValues(L);
    EXPECT_EQ(Number("seen"), 0.5);
    // Render ends the frame's changes.
    m_pProxy->Render(L);
    EXPECT_FALSE(m_pProxy->IsValueChanged("value99"));

    const CLogMark log;
    // The number 1 counts as true in Lua, yet it is rejected because a real boolean is required.
    // The mistake is logged and raises no Lua error, so the chunk still succeeds.
    ASSERT_EQ(Run("Proxy:RegisterInCtrl('Snow', 'Snow', 1, 'OnSnow')"), "");
    EXPECT_TRUE(log.Contains(
        "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n"));
}

}  // namespace
