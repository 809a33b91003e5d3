// Scene scripts written to break their host: scripts that make the host's own reads and writes of
// script tables fail, fill the state before the unit manager goes, reach the scene from a unit of
// their own, keep a handle to a scene the host removed, or store without end through host calls.
// Each ends in one log line, the host goes on, and the state's next frame runs.
#include "CrowdTestSupport.h"

#include "Support/HangGuard.h"
#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/LuaScene.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace {

// What the host does after the script ran.
enum class HostStep {
    kRender,
    kUpdateCtrlValues,
    kUpdateUnits,
    kDeleteUnitManager,
    kRemoveSkyThenRender,
    kRenderTwiceAndCollect
};

struct HostileScript {
    const char* name;
    const char* script;
    HostStep step;
    const char* line;  // the one line the step logs, or null for none
};

// A flood of stores through host calls ends in one frame at the memory cap or at the frame's
// budget, whichever the machine's speed and the host's charges reach first; either is this line.
constexpr const char* kFloodStopped = "Proxy:Render() failed : ";

const HostileScript kScripts[] = {
    {"a coroutine table whose reads fail",
     "function Proxy:Render() end\n"
     "coroutine = setmetatable({}, {__index = function() error('no coroutines here') end})",
     HostStep::kRender, "no coroutines here"},
    {"globals whose writes fail, then a frame",
     "function Proxy:Render() end\n"
     "rawset(_G, 'Proxy_Coroutine', nil)\n"
     "setmetatable(_G, {__newindex = function(_, k) error('no new global ' .. k) end})",
     HostStep::kRender, "no new global Proxy_Coroutine"},
    {"globals whose writes fail, then a tuning update",
     "Proxy:RegisterInCtrl('Snow', 'Snow', false, '')\n"
     "rawset(_G, 'Snow', nil)\n"
     "setmetatable(_G, {__newindex = function(_, k) error('no new global ' .. k) end})",
     HostStep::kUpdateCtrlValues, "no new global Snow"},
    {"a host class whose method reads fail",
     "function Proxy:Render() end\n"
     "getmetatable(lua_Proxy).__index = function() error('no methods here') end",
     HostStep::kRender, "no methods here"},
    {"globals whose writes fail, then the unit manager goes",
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think')\n"
     "rawset(_G, 'Dasher_coroutine', nil)\n"
     "setmetatable(_G, {__newindex = function(_, k) error('no new global ' .. k) end})",
     HostStep::kDeleteUnitManager, "no new global Dasher_coroutine"},
    {"a state full to its last bytes, then the unit manager goes",
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think')\n"
     "big, n = {}, 0\n"
     "local function fill(size)\n"
     "  local text = string.rep('x', size)\n"
     "  while true do n = n + 1 big = {big, n .. text} end\n"
     "end\n"
     "for _, size in ipairs({2^20, 2^10, 1}) do pcall(fill, size) end",
     HostStep::kDeleteUnitManager, "Unit manager deleted. \n"},
    {"a unit of the script's own asked for a skeletal animation",
     "function Proxy:Render() Unit():AddSkeletalAnimation('a', 'b', 'c', 0, 1) end",
     HostStep::kRender, "Unit:AddSkeletalAnimation: the unit \"\" is in no scene\n"},
    {"a handle to a scene the host removed",
     "sky = Proxy:GetSceneByName('Sky') star = sky:GetObject('Star')\n"
     "function Proxy:Render() star:GetName() sky:HasObject('Star') end",
     HostStep::kRemoveSkyThenRender, "attempt to call method 'GetName' (a nil value)"},
    {"host objects a frame made for itself",
     "function Proxy:Render()\n"
     "  if made then return end\n"
     "  made = true\n"
     "  local proxy, units = lua_Proxy(), UnitManager()\n"
     "  proxy:GetScene()\n"
     "end",
     HostStep::kRenderTwiceAndCollect, "Lua proxy deleted.\n"},
    {"a tuning function that registers itself again",
     "function Again() Proxy:RegisterInCtrl('Snow', 'Snow', true, 'Again') end\n"
     "function Proxy:Render() Again() end",
     HostStep::kRender, "nested too deeply"},
    {"a tuning function that registers more while the values update",
     "function Noop() end\n"
     "function More() Proxy:RegisterInCtrl('Rain', 'Rain', true, 'Noop') end\n"
     "Proxy:RegisterInCtrl('Snow', 'Snow', true, 'More')",
     HostStep::kUpdateCtrlValues, nullptr},
    {"path points without end",
     "function Proxy:Render() while true do Units:AddCustomPathPoint(1, 2, 3) end end",
     HostStep::kRender, kFloodStopped},
    {"built paths without end",
     "function Proxy:Render()\n"
     "  for i = 1, 1e9 do\n"
     "    Units:AddCustomPathPoint(0, 0, 0) Units:AddCustomPathPoint(1, 0, 0)\n"
     "    Units:BuildCustomPath('p' .. i, 'Polyline')\n"
     "  end\n"
     "end",
     HostStep::kRender, kFloodStopped},
    {"node collections without end",
     "function Proxy:Render()\n"
     "  while true do Units:AddNodesToCollectionByPosition('all', 50, 50, 0, 1000) end\n"
     "end",
     HostStep::kRender, kFloodStopped},
    {"unit variables without end",
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think')\n"
     "function Proxy:Render()\n"
     "  local text = string.rep('x', 2^20)\n"
     "  for i = 1, 1e9 do Dasher:SetVariable('k' .. i, text) end\n"
     "end",
     HostStep::kRender, kFloodStopped},
    {"debug strings without end",
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think')\n"
     "function Proxy:Render()\n"
     "  local text = string.rep('x', 2^20)\n"
     "  while true do Dasher:AddDebugString(text) end\n"
     "end",
     HostStep::kRender, kFloodStopped},
    {"new units without end",
     "function Proxy:Render()\n"
     "  for i = 1, 1e9 do Units:AddUnit('Deer', 'DeerMesh', 'Dasher' .. i, 'Think') end\n"
     "end",
     HostStep::kRender, kFloodStopped},
    {"clones without end",
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think')\n"
     "function Proxy:Render() for i = 1, 1e9 do Units:Clone('Dasher', '_' .. i, 'Think') end end",
     HostStep::kRender, kFloodStopped},
    {"coroutines that add coroutines",
     "function Unit.Grow(self) while true do self:AddCoroutine('Grow') coroutine.yield() end end\n"
     "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Grow')",
     HostStep::kUpdateUnits, nullptr},
    {"a wrong call without end",
     "function Proxy:Render() while true do Units:SetBoundingBoxScale('big') end end",
     HostStep::kRender, "ran too long"},
};

class HostileSceneScriptTest : public CScriptedCrowdTest,
                               public ::testing::WithParamInterface<HostileScript> {
protected:
    void SetUp() override
    {
        CScriptedCrowdTest::SetUp();
        lua_getglobal(L, "Proxy");
        m_pProxy = LuaClass<lua_Proxy>::Check(L, -1);
        lua_pop(L, 1);
        m_pProxy->SetScene(&m_Scene);
        m_pProxy->SetTuningControl(&m_Tuning);
        m_pSky->AddObject(new Object("Star"));
        m_pProxy->AddScene(m_pSky.get(), "Sky");
        AddObjects("Deer", 1.0f);
        ASSERT_EQ(Run("function Unit.Think(self) while true do coroutine.yield() end end\n"
                      "kept_coroutine = coroutine"),
                  "");
    }
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }

    void Step(HostStep step)
    {
        switch (step) {
        case HostStep::kRender:
            m_pProxy->Render(L);
            break;
        case HostStep::kUpdateCtrlValues:
            m_pProxy->UpdateCtrlValues(L);
            break;
        case HostStep::kUpdateUnits:
            for (int frame = 0; frame < 3; ++frame)
                m_pScripted->Update(L);
            break;
        case HostStep::kDeleteUnitManager:
            m_pScripted.reset();
            break;
        case HostStep::kRenderTwiceAndCollect:
            // The second frame's coroutine replaces the first's, which the collection frees.
            m_pProxy->Render(L);
            m_pProxy->Render(L);
            lua_gc(L, LUA_GCCOLLECT, 0);
            break;
        case HostStep::kRemoveSkyThenRender:
            m_pProxy->RemoveScene(m_pSky.get());
            m_pSky.reset();
            m_pProxy->Render(L);
            break;
        }
    }
    // Undoes what the scripts did to the state, as a script could not once its globals refuse
    // writes or its memory is full.
    void Undo()
    {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_pushnil(L);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setglobal(L, "big");
        lua_gc(L, LUA_GCCOLLECT, 0);
        ASSERT_EQ(Run("coroutine = kept_coroutine getmetatable(lua_Proxy).__index = nil"), "");
    }

    lua_Proxy* m_pProxy = nullptr;
    TuningControl m_Tuning;
    std::unique_ptr<Scene> m_pSky = std::make_unique<Scene>(nullptr);
};

size_t LineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_P(HostileSceneScriptTest, EndsInOneLineAndTheNextFrameRuns)
{
    const HostileScript& hostile = GetParam();
    ASSERT_EQ(Run(hostile.script), "");
    const CLogMark log;
    {
        const CHangGuard guard(hostile.name);
        Step(hostile.step);
    }
    if (hostile.line != nullptr) {
        EXPECT_EQ(log.Count(hostile.line), 1) << log.Text();
    } else {
        EXPECT_EQ(log.Text(), "");
    }
    // A flood of lines is cut to a few of each kind and a count.
    EXPECT_LE(LineCount(log.Text()), 2 * kLuaHostEntryRepeatedLines + 4) << log.Text();
    EXPECT_EQ(lua_gettop(L), 0);

    Undo();
    ASSERT_EQ(Run("rendered = 0 function Proxy:Render() rendered = rendered + 1 end"), "");
    const CLogMark next;
    m_pProxy->Render(L);
    EXPECT_EQ(LuaGlobalNumber(L, "rendered"), 1.0) << next.Text();
    EXPECT_EQ(next.Text(), "");
}

// What a flood stored stays charged after its frame: frame after frame, the memory cap refuses it
// in the end, where each frame's budget alone would let the state grow for good.
TEST_F(HostileSceneScriptTest, StoresOfEarlierFramesCountAgainstTheMemoryCap)
{
    const struct {
        const char* name;
        const char* script;
    } floods[] = {
        {"path points",
         "function Proxy:Render() while true do Units:AddCustomPathPoint(1, 2, 3) end end"},
        {"unit variables", "Units:AddUnit('Deer', 'DeerMesh', 'Dasher', 'Think') n = 0\n"
                           "function Proxy:Render()\n"
                           "  local text = string.rep('x', 2^20)\n"
                           "  while true do n = n + 1 Dasher:SetVariable('k' .. n, text) end\n"
                           "end"},
    };
    for (const auto& flood : floods) {
        ASSERT_EQ(Run(flood.script), "") << flood.name;
        const CLogMark log;
        const CHangGuard guard(flood.name);
        // A bound on the frames, far above what the cap needs at any speed.
        for (int frame = 0; frame < 2000 && log.Count("not enough memory") == 0; ++frame)
            m_pProxy->Render(L);
        EXPECT_EQ(log.Count("not enough memory"), 1) << flood.name;
        // A new manager gives the stores back for the next flood.
        m_pScripted = std::make_unique<UnitManager>(L);
        m_pScripted->SetScene(&m_Scene);
        m_pScripted->PushScriptObject();
        lua_setglobal(L, "Units");
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostileSceneScriptTest, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<HostileScript>& script) {
                             std::string name = script.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

}  // namespace
