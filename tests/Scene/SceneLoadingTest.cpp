// Scene packs parsed and built into a scene: item counts and progress, linking, the environment,
// the loose-texture folder and refused names. Packs are written into a folder that the test makes
// the current one and mounts behind the resources.
#include "../Graphics/GraphicsTestSupport.h"
#include "../Objects/SceneObjectTestSupport.h"
#include "MeshTestSupport.h"
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scene/StorageFileInputStream.h"
#include "Support/HangGuard.h"
#include "Utils/DiskStorage.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

// Builds scene packs in memory, writes them to a temporary folder, loads them into scenes on the
// recording device and compares the resulting hierarchy, colours, counts and log lines with fixed
// expectations. The small builders append items to a pack message; WritePack serializes it into
// the folder that SetUp has made current and mounted, so Scene::Load finds it by its bare name.
// Log checks read what was written after a CLogMark was made. Two tests go without such a pack:
// one drives the input stream over memory, the other loads the landscape.
void AddMaterial(ScenePack::Scene& pack, const std::string& name)
{
    auto* pMaterial = pack.add_material();
    pMaterial->set_name(name);
    for (auto* pColor : {pMaterial->mutable_diffuse(), pMaterial->mutable_ambient(),
                         pMaterial->mutable_specular(), pMaterial->mutable_emissive()})
        SetColor(pColor, 1, 1, 1);
    pMaterial->set_power(1);
    pMaterial->set_twosided(false);
}

// The parent is stored as a name and not looked up here, so a pack can name a parent that comes
// later, sits in an earlier pack, or is the object itself.
void AddGeom(ScenePack::Scene& pack, const std::string& name, const std::string& parent)
{
    *pack.add_geomobject()->mutable_object() = PackObject(name, {0}, 0, parent);
}

void AddLight(ScenePack::Scene& pack, const std::string& name, const std::string& excluded = "")
{
    auto* pLight = pack.add_light();
    *pLight->mutable_object() = PackObject(name);
    pLight->set_type(ScenePack::Light::POINT);
    SetColor(pLight->mutable_diffuse(), 1, 1, 1);
    SetColor(pLight->mutable_specular(), 1, 1, 1);
    SetColor(pLight->mutable_ambient(), 0, 0, 0);
    // Without an excluded name the list stays empty, rather than holding one entry with an empty
    // name.
    if (!excluded.empty())
        pLight->add_excludedobject(excluded);
}

void AddCamera(ScenePack::Scene& pack, const std::string& name)
{
    auto* pCamera = pack.add_camera();
    *pCamera->mutable_object() = PackObject(name);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    WriteMatrix(pCamera->mutable_projectionmatrix(), projection);
}

// 2 texture images, 3 materials, 1 light, 4 geometry objects (B, and A below B), 1 camera.
ScenePack::Scene ElevenItemPack()
{
    ScenePack::Scene pack;
    for (const char* name : {"t1.dds", "t2.dds"}) {
        auto* pImage = pack.add_textureimage();
        pImage->set_name(name);
        pImage->set_data("x");
    }
    for (const char* name : {"M1", "M2", "M3"})
        AddMaterial(pack, name);
    AddLight(pack, "Lamp", "C");
    AddGeom(pack, "B", "Scene Root");
    AddGeom(pack, "A", "B");
    AddGeom(pack, "C", "Scene Root");
    AddGeom(pack, "D", "Scene Root");
    AddCamera(pack, "Eye");
    SetColor(pack.mutable_environment()->mutable_ambient(), 1.0f, 0.5f, 0.0f);
    // The environment is not an item: 2 images, 3 materials, 1 light, 4 geometry objects and 1
    // camera already make the eleven.
    pack.mutable_environment()->add_ambientexcludedobject("D");
    return pack;
}

// Keeps each progress call as an (index, total) pair and then runs OnReport, which lets a test
// look at state that exists only while the load is running. OnReport may stay unset; calling an
// empty std::function would throw, hence the check.
class RecordingHandler : public Scene::CLoadingProgressHandler {
public:
    std::function<void()> OnReport;
    std::vector<std::pair<int, int>> Reports;
    void OnLoadingProgress(int index, int total) override
    {
        Reports.emplace_back(index, total);
        if (OnReport)
            OnReport();
    }
};

// Gives each test its own folder as the current path and as a mounted storage. TearDown undoes
// this in reverse and leaves the base class, which was set up first, to the end.
class SceneLoadingTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder.Path());
        m_Disk.SetDirectory("");
        GetMainStorage()->AddStorage(&m_Disk, false);
    }
    void TearDown() override
    {
        // The storage list holds a pointer to a member of this fixture, so it must be taken out
        // before the fixture is destroyed or later lookups would go through a dangling pointer.
        GetMainStorage()->RemoveStorage(&m_Disk);
        // The current path belongs to the whole process; left alone, it would carry over into the
        // next test.
        std::filesystem::current_path(m_Previous);
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }
    void WritePack(const std::string& name, const ScenePack::Scene& pack)
    {
        // The partial form does not insist on required fields, so a pack that a builder filled
        // only in part is still written and reaches the loader.
        m_Folder.Write(name, pack.SerializePartialAsString());
    }
    size_t StorageCount() const { return GetMainStorage()->GetStorages().size(); }

    CTempFolder m_Folder;
    std::filesystem::path m_Previous;
    Storage::CDiskStorage m_Disk;
};

TEST_F(SceneLoadingTest, ElevenItemsAreCountedReportedAndBuiltWithTheirLinksAndEnvironment)
{
    WritePack("eleven.sss", ElevenItemPack());
    // The folder shares the pack's stem, which is how the load comes to mount it for loose
    // textures. It can stay empty, since only the number of storages is compared.
    std::filesystem::create_directory(m_Folder.Path() / "eleven.textures");
    Scene scene(m_pDevice.Get());
    EXPECT_EQ(scene.ParseSceneFile("eleven.sss"), 11);
    RecordingHandler handler;
    const size_t storagesBefore = StorageCount();
    size_t storagesDuring = 0;
    // Overwritten at each report, so it ends with the count seen at the last item; the folder must
    // still be mounted by then.
    handler.OnReport = [&] { storagesDuring = StorageCount(); };
    // Load hooks run round every item whose whole name matches: 1 before, 0 after; a later
    // hook of one pattern replaces the earlier one.
    std::vector<int> replaced, hooked;
    scene.AddLoadHook("A|Eye", [&](int begin) { replaced.push_back(begin); });
    scene.AddLoadHook("A|Eye", [&](int begin) { hooked.push_back(begin); });
    scene.Load("eleven.sss", &handler);
    EXPECT_TRUE(replaced.empty());
    // Two items match, A and Eye, and each adds 1 before it is built and 0 after.
    EXPECT_EQ(hooked, (std::vector<int>{1, 0, 1, 0}));
    ASSERT_EQ(handler.Reports.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(handler.Reports[i], std::make_pair(i, 11));
    EXPECT_EQ(storagesDuring, storagesBefore + 1);
    EXPECT_EQ(StorageCount(), storagesBefore);

    // Four geometry objects, the light and the camera. Images and materials are items for the
    // progress count but not objects, and the root is not counted either.
    EXPECT_EQ(scene.GetObjectCount(), 6u);
    GeomObject* pA = scene.FindGeomObject("A");
    GeomObject* pB = scene.FindGeomObject("B");
    ASSERT_TRUE(pA && pB);
    EXPECT_EQ(pA->GetParent(), pB);
    EXPECT_EQ(pB->GetParent(), scene.GetRoot());
    // Linked in name order, so the root holds its children in name order, not pack order.
    std::vector<std::string> rootChildren;
    for (Object* pChild : scene.GetRoot()->GetChildren())
        rootChildren.push_back(pChild->GetName());
    EXPECT_EQ(rootChildren, (std::vector<std::string>{"B", "C", "D", "Eye", "Lamp"}));

    // Red 1.0 gives FF, green 0.5 gives 127.5 and rounds up to 80 hex, blue 0 gives 00, and alpha
    // is full.
    EXPECT_EQ(scene.GetAmbient(), D3DCOLOR{0xFFFF8000});
    EXPECT_EQ(pA->GetAmbientColor(), D3DCOLOR{0xFFFF8000});
    EXPECT_FALSE(scene.FindGeomObject("D")->HasAmbientColor());
    // The pack lists the exclusion on the light, but after linking it is the object that holds the
    // light.
    EXPECT_EQ(scene.FindGeomObject("C")->GetExcludedLights(),
              std::vector<Light*>{scene.FindLight("Lamp")});
    EXPECT_TRUE(pB->GetExcludedLights().empty());
    EXPECT_EQ(scene.GetCamera(), scene.FindCamera("Eye"));
    EXPECT_EQ(scene.FindLight("Lamp")->GetIndex(), 0);
    EXPECT_EQ(scene.GetSceneName(), "eleven.sss");
}

TEST_F(SceneLoadingTest, FailedLoadsLogUnmountTheFolderAndLaterPacksKeepTheFirstCamera)
{
    // The folder exists although its pack does not, so a load that mounts it before failing to
    // open the pack has something to unmount.
    std::filesystem::create_directory(m_Folder.Path() / "gone.textures");
    Scene scene(m_pDevice.Get());
    const size_t storagesBefore = StorageCount();
    EXPECT_EQ(scene.ParseSceneFile("gone.sss"), 0);
    const CLogMark mark;
    scene.Load("gone.sss", nullptr);
    EXPECT_NE(mark.Text().find("FAILED to load scene file: gone.sss"), std::string::npos);
    EXPECT_EQ(StorageCount(), storagesBefore);
    EXPECT_EQ(scene.GetObjectCount(), 0u);

    // A garbled pack logs and builds what parsed; a second pack's camera does not replace the
    // first one and its names already taken are refused.
    WritePack("first.sss", ElevenItemPack());
    scene.Load("first.sss", nullptr);
    Camera* pFirstCamera = scene.GetCamera();
    ScenePack::Scene second;
    AddCamera(second, "Other");
    AddGeom(second, "A", "");
    // Lamp came with the first pack and is a light: a parent may be an object of another kind that
    // is already in the scene.
    AddGeom(second, "E", "Lamp");
    // Both added bytes have the continuation bit set, so they start a field tag that never ends.
    // Parsing fails there, after the camera and both objects have been read.
    std::string bytes = second.SerializePartialAsString() + "\xFF\xFF";
    m_Folder.Write("second.sss", bytes);
    const CLogMark secondMark;
    scene.Load("second.sss", nullptr);
    EXPECT_NE(secondMark.Text().find("FAILED to parse scene file: second.sss"), std::string::npos);
    EXPECT_NE(secondMark.Text().find("ERROR: object \"A\" already exists in the scene!"),
              std::string::npos);
    EXPECT_EQ(scene.GetCamera(), pFirstCamera);
    ASSERT_NE(scene.FindGeomObject("E"), nullptr);
    EXPECT_EQ(scene.FindGeomObject("E")->GetParent(), scene.FindLight("Lamp"));
    EXPECT_EQ(scene.FindGeomObject("A")->GetParent(), scene.FindGeomObject("B"));
}

// Joins are made one at a time in name order, and one that would make an object its own ancestor
// is refused in favour of the root. A cycle of two therefore loses one link and keeps the other.
TEST_F(SceneLoadingTest, CyclicParentsHangBelowTheRootWithOneLogLine)
{
    ScenePack::Scene pack;
    AddGeom(pack, "P", "Q");
    AddGeom(pack, "Q", "P");
    AddGeom(pack, "Self", "Self");
    WritePack("cycle.sss", pack);
    Scene scene(m_pDevice.Get());
    const CLogMark mark;
    scene.Load("cycle.sss", nullptr);
    // P joins first, below Q; Q would then be its own ancestor.
    EXPECT_EQ(scene.FindGeomObject("P")->GetParent(), scene.FindGeomObject("Q"));
    EXPECT_EQ(scene.FindGeomObject("Q")->GetParent(), scene.GetRoot());
    EXPECT_EQ(scene.FindGeomObject("Self")->GetParent(), scene.GetRoot());
    EXPECT_NE(mark.Text().find("object Q cannot hang below P"), std::string::npos);
    EXPECT_NE(mark.Text().find("object Self cannot hang below Self"), std::string::npos);
}

TEST_F(SceneLoadingTest, LongNamesMeetEveryNamePatternWithoutRecursion)
{
    // A matcher that used a stack frame for each character would need 100,000 of them for this
    // name.
    const std::string longName(100000, 'n');
    ScenePack::Scene pack;
    // The material and the object share one name; the check for taken names does not set them
    // against each other, so both are built.
    AddMaterial(pack, longName);
    AddGeom(pack, longName, "Scene Root");
    WritePack("long.sss", pack);
    {
        const CHangGuard guard("long names");
        Scene scene(m_pDevice.Get());
        int hooked = 0;
        scene.AddLoadHook(".*", [&](int) { ++hooked; });
        scene.AddNamePattern("n+");
        scene.Load("long.sss", nullptr);
        EXPECT_EQ(hooked, 4);  // before and after the material and the object
        int objects = 0;
        int materials = 0;
        scene.ForEachObject(".*", [&](Object*) { ++objects; });
        scene.ForEachMaterial("(n|m)*", [&](Material*) { ++materials; });
        // One object, although the pattern matches any name: the scene's own root is not visited.
        EXPECT_EQ(objects, 1);
        EXPECT_EQ(materials, 1);
        EXPECT_TRUE(scene.NameMatchesAnyPattern(longName));
    }
}

TEST_F(SceneLoadingTest, AnInvalidPatternLogsOnceAndMatchesNothing)
{
    WritePack("eleven.sss", ElevenItemPack());
    Scene scene(m_pDevice.Get());
    const CLogMark mark;
    int hooked = 0;
    // The group is never closed, so this cannot compile. The second pattern is well formed in
    // engines that know lookahead and would match most items, so a count of zero shows that it was
    // refused and not merely unmatched.
    scene.AddLoadHook("(A", [&](int) { ++hooked; });
    scene.AddLoadHook("(?!A).*", [&](int) { ++hooked; });  // lookahead: refused
    scene.Load("eleven.sss", nullptr);
    EXPECT_EQ(hooked, 0);
    // One line for each of the two patterns, however many items the load holds against them.
    EXPECT_EQ(mark.Count("Scene load hook pattern \""), 2) << mark.Text();
    int matched = 0;
    scene.ForEachObject("[", [&](Object*) { ++matched; });
    scene.ForEachMaterial("M\\1", [&](Material*) { ++matched; });  // a backreference: refused
    EXPECT_EQ(matched, 0);
    EXPECT_TRUE(mark.Contains("Scene object name pattern \"[\" is not a valid expression"));
    EXPECT_TRUE(mark.Contains("Scene material name pattern \"M\\1\" is not a valid expression"));
}

// Levels below the root of the object.
size_t DepthOf(const Object* pObject)
{
    size_t depth = 0;
    // Counting starts at the parent, so the root has depth 0 and its children 1. The loop ends
    // only if the parent chain does, which relies on the load having refused cycles.
    for (const Object* p = pObject->GetParent(); p; p = p->GetParent())
        ++depth;
    return depth;
}

// Packs that cost far more than their size or crashed the load: each loads with its log lines
// and leaves a scene that can be walked and drawn.
TEST_F(SceneLoadingTest, HostilePacksLoadWithTheirLinesIntoASafeScene)
{
    // What labels the trace and the hang guard, Make builds the pack when its turn comes, Lines is
    // the complete expected log of the load, and Check examines the loaded scene.
    struct Case {
        const char* What;
        std::function<ScenePack::Scene()> Make;
        std::vector<std::string> Lines;
        std::function<void(Scene&)> Check;
    };
    const auto chain = [] {
        ScenePack::Scene pack;
        char name[16];
        std::string parent;
        for (int i = 0; i < 100000; ++i) {
            // Zero padding makes name order equal to number order, so with linking in name order
            // each parent is placed before its child. Without it n10 would come before n2.
            std::snprintf(name, sizeof(name), "n%06d", i);
            AddGeom(pack, name, parent);
            parent = name;
        }
        return pack;
    };
    // Each of the 5,000 meshes names a different material that the pack lacks. They must all share
    // the default one, and the empty list of lines means that not one missing name is logged.
    const auto missingMaterials = [] {
        ScenePack::Scene pack;
        for (int i = 0; i < 5000; ++i) {
            const std::string name = "m" + std::to_string(i);
            *pack.add_geomobject() =
                PackGeom(name, {PackMesh(kStaticFormat, kQuad, {0, 1, 2}, name)});
        }
        return pack;
    };
    const auto wideMesh = [] {
        // One vertex more than 16-bit indices can address. The triangle uses index 65535, the
        // highest possible, so the vertex behind it can never be reached.
        std::vector<std::array<float, 3>> positions(65537, {0, 0, 0});
        positions[65535] = {1, 1, 0};
        ScenePack::Scene pack;
        *pack.add_geomobject() =
            PackGeom("Wide", {PackMesh(kStaticFormat, positions, {0, 1, 65535})});
        return pack;
    };
    const Case cases[] = {
        {"a parent chain 100,000 deep",
         chain,
         {"Scene hostile.sss: 390 objects would hang more than 256 levels deep; they hang below "
          "the root\n"},
         [](Scene& scene) {
             EXPECT_EQ(scene.GetObjectCount(), 100000u);
             EXPECT_EQ(scene.FindObject("n000255", kObjectPlain)->GetParent(),
                       scene.FindObject("n000254", kObjectPlain));
             // n000000 sits at depth 1 and n000255 at 256, so n000256 would be at 257 and starts
             // again below the root. This repeats at each multiple of 256 up to 99,840, which is
             // 390 times.
             EXPECT_EQ(scene.FindObject("n000256", kObjectPlain)->GetParent(), scene.GetRoot());
             // 99999 % 256 is 159, so the last object is the 160th level of its piece of the
             // chain.
             EXPECT_EQ(DepthOf(scene.FindObject("n099999", kObjectPlain)), 99999u % 256u + 1u);
             size_t deepest = 0;
             scene.ForEachObject(".*", [&](Object* p) { deepest = std::max(deepest, DepthOf(p)); });
             EXPECT_EQ(deepest, kMaxObjectDepth);
             scene.GetRoot()->UpdateHierarchy();
         }},
        {"5,000 meshes naming missing materials",
         missingMaterials,
         {},
         [](Scene& scene) {
             Material* pDefault = scene.GetDefaultMaterial();
             EXPECT_EQ(pDefault->GetName(), "Default");
             size_t meshes = 0;
             scene.ForEachObject(".*", [&](Object* p) {
                 // This pack holds nothing but geometry objects, so the cast needs no look at the
                 // type first.
                 const auto* pGeom = static_cast<GeomObject*>(p);
                 for (size_t i = 0; i < pGeom->GetMeshCount(); ++i, ++meshes)
                     EXPECT_EQ(pGeom->GetMesh(i)->GetMaterial(), pDefault);
             });
             EXPECT_EQ(meshes, 5000u);
         }},
        // Its 16-bit indices reach the first 65,536 vertices: it draws with its whole count.
        {"a mesh of 65,537 vertices",
         wideMesh,
         {"ERROR: Object Wide contain more than 65535 vertices\n"},
         [this](Scene& scene) {
             Mesh& mesh = *scene.FindGeomObject("Wide")->GetMesh(0);
             EXPECT_EQ(mesh.GetVertexCount(), 65537u);
             ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
             mesh.Render(m_pDevice.Get());  // the default material's own lines come first
             const CLogMark drawn;
             // Several frames, because a line logged at each draw would flood the log while a
             // single one might pass unnoticed.
             for (int frame = 0; frame < 3; ++frame)
                 mesh.Render(m_pDevice.Get());
             ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
             EXPECT_EQ(drawn.Lines(), 0u) << drawn.Text();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const CHangGuard guard(c.What);
        WritePack("hostile.sss", c.Make());
        Scene scene(m_pDevice.Get());
        const CLogMark mark;
        scene.Load("hostile.sss", nullptr);
        // The exact count together with the search for each line also rules out additional lines.
        EXPECT_EQ(mark.Lines(), c.Lines.size()) << mark.Text();
        for (const std::string& line : c.Lines)
            EXPECT_TRUE(mark.Contains(line)) << mark.Text();
        c.Check(scene);
    }
}

TEST_F(SceneLoadingTest, StreamSkipsToExactlyTheEndAndNoFurther)
{
    const std::string bytes(100, 'x');
    Storage::CMemoryFile file(reinterpret_cast<const BYTE*>(bytes.data()), 100);
    StorageFileInputStream stream(&file);
    const void* pData = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&pData, &size));
    EXPECT_EQ(size, 100);
    stream.BackUp(40);
    EXPECT_EQ(stream.ByteCount(), 60);
    // After the step back 40 bytes remain. Asking for 41 must fail without moving, so that the
    // next skip of 40 still lands exactly on the end.
    EXPECT_FALSE(stream.Skip(41));
    EXPECT_EQ(stream.ByteCount(), 60);
    EXPECT_TRUE(stream.Skip(40));
    EXPECT_EQ(stream.ByteCount(), 100);
    EXPECT_FALSE(stream.Next(&pData, &size));
}

TEST_F(SceneLoadingTest, TheLandscapeLoadsEveryItemMeshVertexAndTriangle)
{
    Scene scene(m_pDevice.Get());
    const int items = scene.ParseSceneFile("Land.SSS");
    // 11 texture images, 5 materials, 261 geometry objects (the far tiles' twins and the towns'
    // shadows among them), 1 light, 1 camera.
    EXPECT_EQ(items, 279);
    const CLogMark mark;
    scene.Load("Land.SSS", nullptr);
    EXPECT_EQ(mark.Text().find("ERROR"), std::string::npos) << mark.Text();
    EXPECT_EQ(mark.Text().find("skipped"), std::string::npos) << mark.Text();
    size_t meshes = 0;
    UINT vertices = 0;
    UINT triangles = 0;
    scene.ForEachObject(".*", [&](Object* pObject) {
        // The light and the camera leave here, so neither the totals nor the check for the root
        // below covers them.
        if (pObject->GetObjectType() != kObjectGeometry)
            return;
        const auto* pGeom = static_cast<GeomObject*>(pObject);
        meshes += pGeom->GetMeshCount();
        vertices += pGeom->GetVertexCount();
        triangles += pGeom->GetFaceCount();
        // Every object hangs in the hierarchy below the root.
        const Object* pTop = pObject;
        while (pTop->GetParent())
            pTop = pTop->GetParent();
        EXPECT_EQ(pTop, scene.GetRoot()) << pObject->GetName();
    });
    // The 261 geometry objects, the light and the camera; the 16 images and materials are not
    // objects. This and the totals below describe the content of Land.SSS and change with it.
    EXPECT_EQ(scene.GetObjectCount(), 263u);
    EXPECT_NE(scene.GetCamera(), nullptr);
    EXPECT_EQ(meshes, 287u);
    EXPECT_EQ(vertices, 359410u);
    EXPECT_EQ(triangles, 241536u);
}

}  // namespace
