// The scene and scene-object script classes over a small scene: Box, Pivot and Lamp (plain),
// Lampshade (geometry), and the dummy D with the geometry children M and D_Bip01.
#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/LuaScene.h"
#include "Units/LuaSceneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Each test gets a fresh fixture, so a fresh scene and Lua state. Scripts run through Run and
// leave their results in Lua globals, which Number and Text read back; the C++ side checks the
// same objects directly through m_Scene. A test may therefore change or clone objects without
// touching its neighbours.
class LuaWrappersTest : public ::testing::Test {
protected:
    // The order matters: the scene is filled, then the script classes are registered, and after
    // that a script creates MainScene. That script object starts without a scene, so the last line
    // binds it to m_Scene from C++.
    void SetUp() override
    {
        // L is filled by its member initialiser before SetUp runs. A fatal failure here keeps the
        // test body from running on a null state.
        ASSERT_NE(L, nullptr);
        for (const char* name : {"Box", "Pivot", "Lamp"})
            m_Scene.AddObject(new Object(name));
        m_Scene.AddObject(new GeomObject("Lampshade"));
        auto* dummy = new Object("D");
        m_Scene.AddObject(dummy);
        for (const char* name : {"M", "D_Bip01"}) {
            auto* part = new GeomObject(name);
            // Each part is hung below D and also entered in the scene, so it can be looked up by
            // name while its parent is D. CloneUnitObjectPutsTheSuffixBeforeTheBoneEnding depends
            // on both.
            dummy->AddChild(part);
            m_Scene.AddObject(part);
        }
        // The SetMaterial rows need a material that exists: with "Paint" found, the call gets past
        // the name check and reaches the mesh number check.
        m_Scene.AddMaterial("Paint", std::make_unique<Material>("Paint"));
        // Registration has to come before the script below, which calls lua_Scene() as a global
        // constructor.
        LuaClass<lua_Scene>::Register(L);
        LuaClass<lua_Object>::Register(L);
        LuaClass<lua_GeomObject>::Register(L);
        ASSERT_EQ(Run("MainScene = lua_Scene()"), "");
        lua_getglobal(L, "MainScene");
        // Takes the C++ wrapper out of the userdata on top of the stack. The global MainScene
        // still refers to that userdata after the pop, so the collector cannot take it while
        // m_pSceneWrapper is in use.
        m_pSceneWrapper = LuaClass<lua_Scene>::Check(L, -1);
        lua_pop(L, 1);
        m_pSceneWrapper->SetScene(&m_Scene);
    }
    void TearDown() override
    {
        // The wrappers are deleted while the Lua state they are registered in still exists, so
        // this must stay ahead of CloseLuaState. m_Scene is a member and is destroyed after
        // TearDown, so the scene objects outlive their wrappers.
        m_pSceneWrapper->DeleteLuaObjects(L);
        CloseLuaState(L);
    }
    // Returns the error text of the chunk, or an empty string when it ran through. Comparing with
    // "" therefore asks for success, and EXPECT_NE with "" asks for a Lua error.
    std::string Run(const std::string& code) { return RunLuaChunk(L, code); }
    // Reads a global, so a script must not declare its result as local if a test wants to see it.
    double Number(const char* global) { return LuaGlobalNumber(L, global); }
    std::string Text(const char* global) { return LuaGlobalText(L, global); }
    // Recomputes the world transforms from the root down. Tests call it after a script has moved
    // something and before they read a world matrix or the Euler angles.
    void UpdateWorld() { m_Scene.GetRoot()->UpdateHierarchy(); }

    Scene m_Scene{nullptr};
    lua_State* L = InitLuaState();
    lua_Scene* m_pSceneWrapper = nullptr;
};

// Wrong arguments are expected to be logged and otherwise ignored, without a Lua error. Every row
// runs against the same Box and Shade, so a call that did change something could also disturb the
// rows after it.
TEST_F(LuaWrappersTest, WrongArgumentsLogTheirLineAndChangeNothing)
{
    // Box and Shade stay behind as globals because the rows below are separate chunks and could
    // not see locals of this one.
    ASSERT_EQ(Run("Box = MainScene:GetObject('Box') Shade = MainScene:GetGeomObject('Lampshade')"),
              "");
    // The mesh range reads [0, -1] because Lampshade is created without meshes: the upper bound is
    // the mesh count minus one, so even mesh 0 is refused. The rows with -1 and 0 cover both sides
    // of that empty range.
    const struct {
        const char* code;
        // May hold several log lines joined by newlines, as in the first row. Two rows have no
        // closing newline and so match just the beginning or middle of a longer log line.
        const char* line;
    } rows[] = {
        {"Box:SetPosition(1, 2)", "Object Error: bad parameters at function Object::SetPosition\n"
                                  "\tObject name: \"Box\"\n"},
        {"Box:AddAnimation('walk', 1)",
         "Units Error: bad parameters at function AnimationController::AddAnimation\n"},
        {"Box:StartAnimation('walk')",
         "Units Error: bad parameters at function AnimationController::Start\n"},
        {"Box:StopAnimation('walk')",
         "Units Error: bad parameters at function AnimationController::Stop\n"},
        {"Box:Link()", "lua_Object::Link wrong argument passed\n"},
        {"Box:Unlink(lua_Object())",
         "lua_Object::Unlink lua_Object does not have attached Object\n"},
        {"Box:Clone()", "Object Error: bad parameters at function lua_Object::Clone\n"},
        {"Box:IsAnimationStarted()", "Object Error: bad parameter(1) at function "
                                     "lua_Object::IsAnimationStarted. expected string\n"},
        {"Box:OutputDebugInfo(1)",
         "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n"},
        {"Box:SetBoundingBoxSize('x')",
         "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n"},
        {"Box:SetStartAnimationFromParent(true, 1)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected "
         "boolean.\n"},
        {"Box:SetStartAnimationFromParent(1, true)",
         "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected "
         "boolean.\n"},
        {"Box:GetDistanceToUnit(5)",
         "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n"},
        {"Box:SetAnimationSpeed('walk')",
         "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n"},
        {"Box:SetAnimationSpeed(nil, 2)",
         "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n"},
        {"Box:RotateX('a')",
         "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n"},
        {"Box:RotateParentZ()",
         "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n"},
        {"Box:SetScale({})",
         "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n"},
        {"Shade:Clone('x')", "Object Error: bad parameters at function lua_GeomObject::Clone\n"},
        {"Shade:SetVisible(1)",
         "Object Error: bad parameters at function lua_GeomObject::SetVisible\n"},
        {"Shade:AddMeshAnimation('a', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n"
         "\tlua_GeomObject name: \"Lampshade\"\n"},
        {"Shade:AddSkeletalAnimation('a', 'b', 1)",
         "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n"},
        {"Shade:SetMaterial('Paint')", "lua_GeomObject Error: bad parameter 2 at function "
                                       "lua_GeomObject::SetMaterial expected number.\n"},
        {"Shade:SetMaterial(nil, 0)", "lua_GeomObject Error: bad parameter 1 at function "
                                      "lua_GeomObject::SetMaterial expected string.\n"},
        {"Shade:SetMaterial('Nothing', 0)",
         "Error at function lua_GeomObject::SetMaterial, no material with name Nothing.\n"},
        {"Shade:SetMaterial('Paint', -1)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, -1].\n"},
        {"Shade:SetMaterial('Paint', 0)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, -1].\n"},
        {"Shade:GetMaterialName('x')", "lua_GeomObject Error: bad parameter 1 at function "
                                       "lua_GeomObject::GetMaterialName expected number.\n"},
        {"MainScene:GetObject()", "Error in function Scene:GetObject bad parameters\n"},
        {"MainScene:GetObject('Nothing')",
         "Error in function Scene:GetObject() no object with name \"Nothing\"\n"},
        {"MainScene:HasObject({})", "Error in function Scene:GetObject bad parameters\n"},
        {"MainScene:FillTableWithObjectNames({})",
         "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n"},
        {"MainScene:FillTableWithGeomObjectNames({}, '.*', 1)",
         "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"},
        {"MainScene:FillTableWithObjectNames({}, '(')",
         "Script name pattern \"(\" is not a valid expression"},
        {"MainScene:CloneUnitObject()",
         "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n"},
        {"MainScene:CloneUnitObject({}, '_2')",
         "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n"},
        {"MainScene:CloneUnitObject('Box', '_2')",
         "Error at function Scene::CloneUnitObject. Failed to find unit object Box in scene.\n"},
        {"lua_Object():GetName()", "lua_Object:GetName: the object is bound to nothing"},
    };
    // Taken before the rows run, so that a refused Clone or CloneUnitObject which still added an
    // object shows up in the count afterwards.
    const std::size_t objects = m_Scene.GetObjectCount();
    for (const auto& [code, line] : rows) {
        // A new mark for every row keeps a message logged by an earlier row from satisfying this
        // one.
        const CLogMark log;
        // Wrapping the call in select('#', ...) accepts any number of return values, including
        // none, so one form fits methods that return something and methods that do not. The first
        // row becomes results = select('#', Box:SetPosition(1, 2)).
        const std::string result = std::string("results = select('#', ") + code + ")";
        EXPECT_EQ(Run(result), "") << code;
        // Each line of the expected text (the log puts its time before each).
        for (std::string rest = line; !rest.empty();) {
            const std::size_t newline = rest.find('\n');
            // The piece includes its newline, so the match also proves that the logged line ends
            // there. Without a newline the whole rest is taken. Either way at least one character
            // is erased below, so the loop ends.
            const std::size_t end = newline == std::string::npos ? rest.size() : newline + 1;
            EXPECT_TRUE(log.Contains(rest.substr(0, end))) << code << "\n" << log.Text();
            rest.erase(0, end);
        }
    }
    EXPECT_EQ(m_Scene.GetObjectCount(), objects);
    // A self of another class, or a geometry wrapper where a plain one is required, is the
    // library's error.
    EXPECT_NE(Run("Box.GetName(5)"), "");
    // Unlike the rows above, these two must fail as Lua errors, so Run has to return some text.
    // Which text is left open, since it belongs to the library.
    EXPECT_NE(Run("Box:Link(Shade)"), "");
    // Looking up a method the geometry wrapper lacks gives nil and no error. tostring turns that
    // nil into text that can be read back as a global.
    EXPECT_EQ(Run("rx = tostring(Shade.RotateX)"), "");
    EXPECT_EQ(Text("rx"), "nil");
}

// Follows script calls into the matrices of the C++ objects: angles first, then scale and
// position, then linking and unlinking with the world transform held fixed.
TEST_F(LuaWrappersTest, RotationsScaleAndLinksMoveTheObject)
{
    ASSERT_EQ(Run("Box = MainScene:GetObject('Box') Pivot = MainScene:GetObject('Pivot')\n"
                  "Box:RotateZ(30)"),
              "");
    UpdateWorld();
    ASSERT_EQ(Run("e = Box:GetEulerAngles() a, b, c = e[1], e[2], e[3]"), "");
    EXPECT_NEAR(Number("a"), 0.0, 1e-6);
    // The script angle is in degrees and the result in radians: 30 degrees is pi / 6 = 0.5235988.
    // A turn about Z appears in the second entry, and the turn about Y further down appears in the
    // first with its sign reversed.
    EXPECT_NEAR(Number("b"), 0.5235988, 1e-6);
    EXPECT_EQ(Number("c"), 0.0);
    // SetPosition also clears the earlier turn about Z. Without that the second angle would not
    // come back to zero after RotateY.
    ASSERT_EQ(Run("Box:SetPosition(0, 0, 0) Box:RotateY(30)"), "");
    UpdateWorld();
    ASSERT_EQ(Run("e = Box:GetEulerAngles() a, b = e[1], e[2]"), "");
    EXPECT_NEAR(Number("a"), -0.5235988, 1e-6);
    EXPECT_NEAR(Number("b"), 0.0, 1e-6);

    // Scaling accumulates: 2 * 2 gives 4 in _11. The value is exactly 4 because SetPosition has
    // dropped the 30 degree turn first; with the turn still in place _11 would be about 3.46. The
    // translation in _41 is not scaled and stays 1.
    ASSERT_EQ(Run("Box:SetPosition(1, 2, 3) Box:SetScale(2) Box:SetScale(2)"), "");
    Object* box = m_Scene.FindObject("Box", kObjectPlain);
    EXPECT_FLOAT_EQ(box->GetLocalMatrix()._11, 4.0f);
    EXPECT_FLOAT_EQ(box->GetLocalMatrix()._41, 1.0f);

    // Pivot gets an offset, a turn and a scale, so Box stays in place after linking only if its
    // local matrix is recomputed against all three. An untransformed parent would prove nothing.
    ASSERT_EQ(Run("Pivot:SetPosition(5, 0, 0) Pivot:RotateZ(90) Pivot:SetScale(3)"), "");
    UpdateWorld();
    // A copy, not a reference, because the matrix of Box is recomputed by the updates that follow.
    const D3DXMATRIX before = box->GetWorldMatrix();
    // The object before the colon becomes the parent and the argument the child.
    ASSERT_EQ(Run("Pivot:Link(Box)"), "");
    UpdateWorld();
    EXPECT_EQ(box->GetParentName(), "Pivot");
    // Runs over the 4 x 4 matrix with one index: i = 13 is row 3, column 1. The tolerance leaves
    // room for rounding in the change of parent.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(box->GetWorldMatrix().m[i / 4][i % 4], before.m[i / 4][i % 4], 1e-4) << i;
    // An unlinked object does not lose its parent altogether but goes back below the scene root,
    // again keeping its world transform.
    ASSERT_EQ(Run("Pivot:Unlink(Box) parent = Box:GetParentName()"), "");
    UpdateWorld();
    EXPECT_EQ(Text("parent"), "SceneRoot");
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(box->GetWorldMatrix().m[i / 4][i % 4], before.m[i / 4][i % 4], 1e-4) << i;
    // An object is never linked below itself.
    const CLogMark log;
    ASSERT_EQ(Run("Box:Link(Pivot) Pivot:Link(Pivot)"), "");
    // Linking an object to itself is refused with a log line and no Lua error, so the chunk
    // succeeds and the parent is still the root.
    EXPECT_EQ(Run("Box:Link(Box)"), "");
    EXPECT_EQ(box->GetParentName(), "SceneRoot");
    EXPECT_TRUE(log.Contains("cannot link \"Box\" below itself")) << log.Text();
}

TEST_F(LuaWrappersTest, TheSceneHandsOutOneWrapperPerName)
{
    const CLogMark log;
    // GetObject also stores the wrapper in a global named after the object: Box is never assigned
    // in this script, yet it must be the same userdata as a and b. rawequal compares identity and
    // bypasses any __eq. Asking for Lampshade first as a plain object and then as geometry makes
    // the global move on to the geometry wrapper.
    ASSERT_EQ(Run("a = MainScene:GetObject('Box') b = MainScene:GetObject('Box')\n"
                  "same = rawequal(a, b) and rawequal(a, Box)\n"
                  "lamp = tostring(MainScene:GetGeomObject('Lamp'))\n"
                  "plain = MainScene:GetObject('Lampshade')\n"
                  "geom = MainScene:GetGeomObject('Lampshade')\n"
                  "replaced = rawequal(Lampshade, geom) and not rawequal(plain, geom)\n"
                  "has, hasNot = MainScene:HasObject('M'), MainScene:HasObject('Nothing')"),
              "");
    for (const char* global : {"same", "replaced", "has"}) {
        lua_getglobal(L, global);
        // A global that was never set reads as nil and so as false, which makes a misspelt or
        // missing name fail here too.
        EXPECT_TRUE(lua_toboolean(L, -1)) << global;
        lua_pop(L, 1);
    }
    // Lamp exists but is a plain object, so the geometry lookup answers nil and logs that there is
    // no such name.
    EXPECT_EQ(Text("lamp"), "nil");
    EXPECT_TRUE(
        log.Contains("Error in function Scene:GetGeomObject() no object with name \"Lamp\"\n"));
    EXPECT_TRUE(
        log.Contains("Warning. There is object and GeomObject in scene with name \"Lampshade\"\n"));

    // Whole names only, in name order; the table keeps its higher keys.
    ASSERT_EQ(Run("t = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}\n"
                  "all = MainScene:FillTableWithObjectNames(t, '.*') eighth = t[8]\n"
                  "geoms = {} geomCount = MainScene:FillTableWithGeomObjectNames(geoms, '.*')\n"
                  "firstGeom = geoms[1]\n"
                  "lamps = {} lampCount = MainScene:FillTableWithObjectNames(lamps, 'Lamp')\n"
                  "part = MainScene:FillTableWithObjectNames({}, 'Lam')"),
              "");
    // The scene holds seven objects, so the fill overwrites t[1] to t[7] and the eighth entry
    // keeps its "x".
    EXPECT_EQ(Number("all"), static_cast<double>(m_Scene.GetObjectCount()));
    EXPECT_EQ(Text("eighth"), "x");
    EXPECT_EQ(Number("geomCount"), 3.0);
    // The three geometry objects sort as D_Bip01, Lampshade, M, although they were added in
    // another order.
    EXPECT_EQ(Text("firstGeom"), "D_Bip01");
    EXPECT_EQ(Number("lampCount"), 1.0);
    EXPECT_EQ(Number("part"), 0.0);
    // A first argument that is not a table is a Lua error, whereas a bad pattern in the table of
    // rows is merely logged.
    EXPECT_NE(Run("MainScene:FillTableWithObjectNames(5, '.*')"), "");
    // Empties the stack so that nothing left on it is carried into TearDown.
    lua_settop(L, 0);
}

TEST_F(LuaWrappersTest, CloneUnitObjectPutsTheSuffixBeforeTheBoneEnding)
{
    // Naming M also clones its geometry sibling D_Bip01. M_2 simply gains the suffix, while
    // D_Bip01 becomes D_2_Bip01, so the bone ending stays at the end of the name.
    ASSERT_EQ(Run("name = MainScene:CloneUnitObject('M', '_2')"), "");
    EXPECT_EQ(Text("name"), "M_2");
    for (const char* clone : {"M_2", "D_2_Bip01"}) {
        Object* object = m_Scene.FindObject(clone, kObjectGeometry);
        ASSERT_NE(object, nullptr) << clone;
        EXPECT_EQ(object->GetParentName(), "D") << clone;
    }
    // The dummy itself is not cloned; the copies hang below the original D.
    EXPECT_EQ(m_Scene.FindObject("D_2", kObjectPlain), nullptr);
    // Names in use: the scene refuses them and keeps no stray copy.
    const std::size_t objects = m_Scene.GetObjectCount();
    // The child count is checked besides the object count because a copy refused by the scene
    // could still be left hanging below D.
    const std::size_t children = m_Scene.FindObject("D", kObjectPlain)->GetChildren().size();
    ASSERT_EQ(Run("MainScene:CloneUnitObject('M', '', false)"), "");
    EXPECT_EQ(m_Scene.GetObjectCount(), objects);
    EXPECT_EQ(m_Scene.FindObject("D", kObjectPlain)->GetChildren().size(), children);
}

// Scripts may hold userdata longer than the C++ wrapper behind it exists. Such userdata must
// answer every lookup with nil instead of reaching for the deleted wrapper.
TEST_F(LuaWrappersTest, DeletedWrappersLeaveUserdataThatReadsNil)
{
    ASSERT_EQ(Run("held = MainScene:GetObject('Box') shade = MainScene:GetGeomObject('Lampshade')\n"
                  "plain = MainScene:GetObject('D')"),
              "");
    m_pSceneWrapper->DeleteLuaObjects(L);
    // A failed assert raises a Lua error carrying the method name, which Run returns. Clearing
    // both held and the global Box removes the references to that userdata, so collectgarbage can
    // take it after its wrapper is already gone.
    ASSERT_EQ(Run("for _, o in ipairs({held, shade, plain}) do\n"
                  "  for _, m in ipairs({'GetName', 'GetPosition', 'SetVisible'}) do\n"
                  "    assert(o[m] == nil, m)\n"
                  "  end\n"
                  "end\n"
                  "held = nil shade = nil plain = nil Box = nil collectgarbage()"),
              "");
    // The scene wrapper must have forgotten its old wrappers as well: the same name now yields a
    // new one that works.
    ASSERT_EQ(Run("again = MainScene:GetObject('Box'):GetName()"), "");
    EXPECT_EQ(Text("again"), "Box");
}

}  // namespace
