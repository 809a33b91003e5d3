// The unit manager in a real LuaJIT state: units made through the script class "Unit", repeated
// "AddUnit" requests, clones and their name collisions, ids after a delete, the nearest unit, the
// look-ahead along a path, and script objects that outlive their units.
#include "CrowdTestSupport.h"

#include "Support/HangGuard.h"
#include "Support/LogMark.h"
#include "Support/LuaChunk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives the unit manager from Lua chunks and by direct C++ calls, then compares its units, the
// scene's objects and the log. A scripted test adds scene objects first, because a unit request
// names a dummy and a mesh that must already be there, and then runs a chunk; an empty answer from
// Run means no Lua error. Scripts reach m_pScripted as Units, while m_pManager serves the tests
// that place units straight from C++. The state L and the scene come from the base fixture, whose
// SetUp has to run before anything here.
class UnitManagerTest : public CScriptedCrowdTest {
protected:
    void SetUp() override
    {
        CScriptedCrowdTest::SetUp();
        // Yields on each pass, so a unit given Think keeps a live coroutine that neither ends nor
        // uses up a frame's budget.
        ASSERT_EQ(Run("function Unit.Think(self) while true do coroutine.yield() end end"), "");
    }
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }
    std::string Text(const char* global) { return LuaGlobalText(L, global); }
};

bool Logged(const CLogMark& mark, const std::string& line)
{
    // A substring search, because a log line carries more than its message, such as a time stamp.
    return mark.Text().find(line) != std::string::npos;
}

}  // namespace

TEST_F(UnitManagerTest, RepeatedRequestsCloneBothHierarchies)
{
    AddObjects("Rider", 1.0f);
    // The first request takes the scene's own objects and the name Knight. The next two copy dummy
    // and mesh with the suffixes _01 and _02, and their units are named after the mesh, not after
    // Knight. The chunk also proves that the unit is a script global of that name.
    ASSERT_EQ(Run("u1 = Units:AddUnit('Rider', 'RiderMesh', 'Knight', 'Think')\n"
                  "u2 = Units:AddUnit('Rider', 'RiderMesh', 'Knight', 'Think')\n"
                  "u3 = Units:AddUnit('Rider', 'RiderMesh', 'Knight', 'Think')\n"
                  "same = tostring(u3 == _RiderMesh_02 and u1 == Units:GetUnit('Knight'))"),
              "");
    EXPECT_EQ(Text("same"), "true");
    CUnit* pThird = m_pScripted->FindUnit("_RiderMesh_02");
    ASSERT_NE(pThird, nullptr);
    ASSERT_NE(m_pScripted->FindUnit("_RiderMesh_01"), nullptr);
    Object* pDummy = m_Scene.FindObject("Rider_02", kObjectPlain);
    GeomObject* pMesh = m_Scene.FindGeomObject("RiderMesh_02");
    ASSERT_NE(pDummy, nullptr);
    ASSERT_NE(pMesh, nullptr);
    EXPECT_EQ(pThird->GetObject(), pDummy);
    EXPECT_EQ(pThird->GetGeomObject(), pMesh);
    EXPECT_EQ(pMesh->GetParent(), pDummy);
    // The copied dummy hangs under the scene root like the original, with the copied mesh under it
    // rather than under the first Rider.
    EXPECT_EQ(pDummy->GetParent(), m_Scene.GetRoot());
    EXPECT_EQ(pThird->GetId(), 3);
    EXPECT_EQ(pThird->GetCoroutines().size(), 1u);

    // Marked after the set-up, so only what Update itself logs is searched.
    const CLogMark mark;
    m_pScripted->Update(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(mark.Text().find("Error"), std::string::npos) << mark.Text();
}

TEST_F(UnitManagerTest, EachManagerCountsTheRequestsMadeToIt)
{
    AddObjects("Rider", 1.0f);
    ASSERT_EQ(Run("Units:AddUnit('Rider', 'RiderMesh', 'Herald', 'Think')"), "");
    UnitManager other(L);
    // Both managers share one scene, so a copy made by either would show up in m_Scene.
    other.SetScene(&m_Scene);
    other.PushScriptObject();
    lua_setglobal(L, "Others");
    // The first request to this manager: no copy, the name as asked.
    ASSERT_EQ(Run("Others:AddUnit('Rider', 'RiderMesh', 'Herald', 'Think')"), "");
    EXPECT_NE(other.FindUnit("Herald"), nullptr);
    // A request count shared between managers would have made this the second request and left a
    // Rider_01 behind.
    EXPECT_EQ(m_Scene.FindObject("Rider_01", kObjectPlain), nullptr);
}

// One budget per frame for all coroutine steps: a runaway spends it and ends with one line, and
// the steps it left no room for run in a later frame.
TEST_F(UnitManagerTest, AFramesCoroutineStepsShareOneBudget)
{
    ASSERT_EQ(Run("ticks = 0\n"
                  "function Unit.Spin(self) while true do end end\n"
                  "function Unit.Tick(self) while true do ticks = ticks + 1 coroutine.yield() end "
                  "end"),
              "");
    // The order matters: the three endless loops are added before the unit whose ticks show
    // whether any budget was left.
    for (const char* name : {"Spinner1", "Spinner2", "Spinner3", "Ticker"}) {
        AddObjects(name, 1.0f);
        const std::string unit = name;
        const char* function = unit == "Ticker" ? "Tick" : "Spin";
        ASSERT_EQ(Run("Units:AddUnit('" + unit + "', '" + unit + "Mesh', '" + unit + "', '" +
                      function + "')"),
                  "");
    }
    const CLogMark log;
    // Made before Update, which would not return if the budget failed to stop a loop.
    const CHangGuard guard("runaway unit coroutines");
    m_pScripted->Update(L);
    // One spinner uses up the first frame and is ended with its line; the other two and the ticker
    // get no step, so ticks is still 0.
    EXPECT_EQ(log.Count("ran too long"), 1) << log.Text();
    EXPECT_EQ(LuaGlobalNumber(L, "ticks"), 0.0);
    for (int frame = 0; frame < 3; ++frame)
        m_pScripted->Update(L);
    // Frames two and three end one spinner each, which makes three lines. Only in frame four is
    // there room for the ticker, so ticks is 1 after four updates.
    EXPECT_EQ(log.Count("ran too long"), 3) << log.Text();
    EXPECT_EQ(LuaGlobalNumber(L, "ticks"), 1.0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(UnitManagerTest, BadRequestsGiveNilOrFalse)
{
    AddObjects("Page", 1.0f);
    struct Row {
        const char* code;
        const char* result;
        const char* line;
    };
    // select('#', ...) tells a returned nil from no result: an unknown dummy gives one value, a
    // table in place of the function name gives none. A nil global reads back as "(nil)", whereas
    // tostring inside the chunk yields plain "false".
    const Row rows[] = {
        {"r = select('#', Units:AddUnit('Nobody', 'PageMesh', 'Ghost1', 'Think'))", "1",
         "Error while adding unit. Unit dummy name \"Nobody\" is incorrect\n"},
        {"r = Units:AddUnit('Nobody', 'PageMesh', 'Ghost2', 'Think')", "(nil)",
         "Error while adding unit. Unit dummy name \"Nobody\" is incorrect\n"},
        {"r = select('#', Units:AddUnit('Page', 'PageMesh', 'Ghost3', {}))", "0",
         "Units Error: bad parameters at function UnitManager::AddUnit\n"},
        {"r = Units:AddUnit('Page', 'Nothing', 'Ghost4', 'Think')", "(nil)",
         "Error while adding unit. Unit mesh name \"Nothing\" is incorrect\n"},
        {"r = tostring(Units:Clone('Squire', '', 'Think'))", "false",
         "Error at function UnitManager::Clone bad clone name postfix (postfix is empty "
         "string).\n"},
        {"r = tostring(Units:Clone('Squire', '_b', ''))", "false",
         "Error at function UnitManager::Clone bad AI function name (AI function name is empty "
         "string).\n"},
        {"r = tostring(Units:Clone('Squire', '_a', 'Think'))", "false",
         "Error at function UnitManager::Clone bad clone name postfix (unit with name Squire_a "
         "already exist).\n"},
        {"r = tostring(Units:Clone('Squire', '_c', {}))", "false",
         "Error at function UnitManager::Clone() bad parameter 3 string expected.\n"},
        {"r = Units:GetUnit('Nobody')", "(nil)",
         "Error at function UnitManager::GetUnit no unit with name Nobody.\n"},
        {"Units:DeleteUnit('Nobody') r = 0", "0",
         "Error while deleting unit. No unit with name. \"Nobody\"\n"},
        {"Units:SetBoundingBoxScale('big') r = 0", "0",
         "Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number "
         "expected.\n"},
    };
    ASSERT_EQ(Run("Units:AddUnit('Page', 'PageMesh', 'Squire', 'Think')"), "");
    // The row that asks for '_a' again needs this clone to exist, so it is made before the table
    // runs.
    ASSERT_EQ(Run("made = tostring(Units:Clone('Squire', '_a', 'Think'))"), "");
    EXPECT_EQ(Text("made"), "true");
    const CUnit* pClone = m_pScripted->FindUnit("Squire_a");
    ASSERT_NE(pClone, nullptr);
    // Clone puts the postfix on all three names: Squire_a, Page_a and PageMesh_a.
    EXPECT_EQ(pClone->GetObject()->GetName(), "Page_a");
    EXPECT_EQ(pClone->GetGeomObject()->GetName(), "PageMesh_a");
    for (const Row& row : rows) {
        // A fresh mark for each row, so a line logged by an earlier row cannot satisfy a later
        // one.
        const CLogMark mark;
        ASSERT_EQ(Run(row.code), "") << row.code;
        EXPECT_EQ(Text("r"), row.result) << row.code;
        EXPECT_TRUE(Logged(mark, row.line)) << row.code << "\n" << mark.Text();
    }

    // A constructor that fails or makes something else gives no unit.
    const struct {
        const char* constructor;
        const char* unitName;
    } constructors[] = {{"Unit = function() error('no units today') end", "Ghost5"},
                        {"Unit = function() return 5 end", "Ghost6"}};
    for (const auto& c : constructors) {
        // Replaces the global Unit for the rest of the state's life, so these cases come after all
        // requests that need the real constructor.
        ASSERT_EQ(Run(c.constructor), "");
        const CLogMark mark;
        ASSERT_EQ(Run(std::string("r = Units:AddUnit('Page', 'PageMesh', '") + c.unitName +
                      "', 'Think')"),
                  "");
        EXPECT_EQ(Text("r"), "(nil)");
        EXPECT_TRUE(Logged(mark, "LUA: ")) << mark.Text();
        // The failed request must leave no unit registered under the name it asked for.
        EXPECT_EQ(m_pScripted->FindUnit(c.unitName), nullptr);
    }
}

TEST_F(UnitManagerTest, ADeletedUnitsScriptObjectIsInert)
{
    AddObjects("Groom", 1.0f);
    ASSERT_EQ(Run("u = Units:AddUnit('Groom', 'GroomMesh', 'Temp', 'Think')"), "");
    ASSERT_NE(m_pScripted->FindUnit("Temp"), nullptr);
    ASSERT_EQ(Run("Units:DeleteUnit('Temp')"), "");
    EXPECT_EQ(m_pScripted->FindUnit("Temp"), nullptr);
    // The global u keeps the script object alive through the collection, so what is examined is an
    // object whose unit is already gone. The unit's own globals, Temp and Temp_coroutine, are
    // cleared by the delete.
    ASSERT_EQ(Run("gone = tostring(u.Think == nil and Temp == nil and Temp_coroutine == nil)\n"
                  "collectgarbage('collect')"),
              "");
    EXPECT_EQ(Text("gone"), "true");
    // The method is now nil, so the call is an ordinary Lua error and Run answers its message.
    EXPECT_NE(Run("u:Think()"), "");

    // Objects a script makes for itself belong to it.
    ASSERT_EQ(Run("local unit = Unit() local manager = UnitManager() unit, manager = nil, nil\n"
                  "collectgarbage('collect')"),
              "");
    // A unit deleted by its own coroutine goes after the step.
    ASSERT_EQ(Run("function Unit.Leave(self) Units:DeleteUnit('Leaver') coroutine.yield() end\n"
                  "Units:AddUnit('Groom', 'GroomMesh', 'Leaver', 'Leave')"),
              "");
    const CLogMark mark;
    m_pScripted->Update(L);
    EXPECT_EQ(m_pScripted->FindUnit("Leaver"), nullptr) << mark.Text();
}

TEST_F(UnitManagerTest, IdsAreNeverReusedAndNearestTiesGoToTheEarlierUnit)
{
    CUnit* pFirst = AddUnit("First", {50, 50, 0});
    // The unit itself does not count, so a lone unit has no nearest one.
    EXPECT_EQ(m_pManager->FindNearestUnit(pFirst), nullptr);
    AddUnit("Second", {40, 50, 0});
    CUnit* pThird = AddUnit("Third", {60, 50, 0});
    // Second and Third are both 10 away from First; the tie goes to the one added earlier.
    EXPECT_EQ(m_pManager->FindNearestUnit(pFirst)->GetName(), "Second");
    m_pManager->DeleteUnit("Second");
    AddUnit("Fourth", {50, 60, 0});
    std::vector<int> ids;
    for (const CUnit* pUnit : m_pManager->GetUnits())
        ids.push_back(pUnit->GetId());
    // Fourth gets id 4 although the delete freed 2.
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4}));
    // Third and Fourth are both 10 away, so the earlier one wins again.
    EXPECT_EQ(m_pManager->FindNearestUnit(pFirst), pThird);
    // GetUnitAt takes an index, not an id: with three units left, 3 is one past the end and gives
    // null, though a unit with id 3 exists.
    EXPECT_EQ(m_pManager->GetUnitAt(3), nullptr);
    EXPECT_EQ(m_pManager->GetUnitAt(-1), nullptr);
}

TEST_F(UnitManagerTest, ClonesWhoseNamesAreTakenAreDroppedWithALine)
{
    AddObjects("Sled", 1.0f);
    // A plain object takes the name the mesh's copy would need, while Sled_x for the dummy is
    // still free.
    m_Scene.AddObject(new Object("SledMesh_x"));
    const CLogMark mark;
    m_pManager->CloneHierarchy(m_Scene.FindObject("Sled", kObjectPlain), "_x");
    EXPECT_TRUE(Logged(mark, "[Clone] ERROR: Scene already contains object with name "
                             "SledMesh_x\n"));
    Object* pClone = m_Scene.FindObject("Sled_x", kObjectPlain);
    ASSERT_NE(pClone, nullptr);
    // The parent's copy survives without the child that was dropped.
    EXPECT_TRUE(pClone->GetChildren().empty());
    // The name still belongs to the plain object, so the copy did not replace it.
    EXPECT_EQ(m_Scene.FindObject("SledMesh_x", kObjectPlain)->GetObjectType(), kObjectPlain);
}

TEST_F(UnitManagerTest, APathIsObstructedByItsEndOrAnotherUnit)
{
    CUnit* pWalker = AddUnit("Walker", {10, 50, 0});
    CUnit* pBlocker = AddUnit("Blocker", {30, 50, 0});
    CPath& path = pWalker->GetPath();
    ASSERT_TRUE(path.BuildSegmentPath({10, 50, 0}, {60, 50, 0}));
    struct Case {
        float lookAhead;
        int count;
        bool bObstructed;
    };
    // The path is 50 long and the blocker stands 20 along it. A look-ahead of 15 stops short of
    // it, 25 passes it, and 100 runs beyond the end, which also counts as obstructed. With a count
    // of 0 nothing is found, even though 40 reaches past the blocker.
    const Case cases[] = {
        {-1, 10, true}, {40, 0, false}, {15, 10, false}, {25, 10, true}, {100, 10, true}};
    for (const Case& c : cases)
        EXPECT_EQ(path.IsObstructed(m_pManager.get(), pWalker, c.lookAhead, c.count), c.bObstructed)
            << c.lookAhead;
    // Moved 30 to the side, the blocker no longer matters, and 40 ahead is still short of the
    // path's end.
    pBlocker->PlaceAt({30, 80, 0});
    EXPECT_FALSE(path.IsObstructed(m_pManager.get(), pWalker, 40, 10));
}
