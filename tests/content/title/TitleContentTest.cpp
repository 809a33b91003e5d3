// Every name the title looks up, in one table written from what the title's set-up steps ask
// for (not from the generators): embedded files, objects of a kind in a scene's packs, name
// patterns with the number of objects they must match, and the material prefixes that choose
// effects. The packs are read from the program's own resources through the checking parse.
// Effect names and tuning keys have checks of their own.
#include "Objects/ScenePack.h"
#include "Platform/System/Resources.h"
#include "Title/TitleMaterials.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// The title's scenes and the packs each one loads.
enum class EScene { Main, Sleigh, Sky512, Sky1024, Sky2048 };
const std::map<EScene, std::vector<const char*>> kScenePacks = {
    {EScene::Main, {"Land.SSS"}},
    {EScene::Sleigh, {"Sani.SSS", "Sbruya.SSS"}},
    {EScene::Sky512, {"Skybox512.sss"}},
    {EScene::Sky1024, {"Skybox1024.sss"}},
    {EScene::Sky2048, {"Skybox2048.sss"}}};

enum class EKind { Resource, Any, Geometry, Camera, MaterialPrefix };

struct Lookup {
    std::string name;  // an exact name, a whole-name regular expression or a material prefix
    EKind kind = EKind::Any;
    EScene scene = EScene::Main;
    bool pattern = false;
    int count = 1;  // objects a pattern matches: exactly, or at least with orMore
    bool orMore = false;
};

Lookup Resource(const std::string& name)
{
    return {name, EKind::Resource};
}
Lookup Object(EScene scene, const std::string& name, EKind kind = EKind::Any)
{
    return {name, kind, scene};
}
Lookup Pattern(EScene scene, const std::string& regex, EKind kind, int count, bool orMore = false)
{
    return {regex, kind, scene, true, count, orMore};
}
// The sleigh scene's materials whose names begin with the prefix: exactly, or at least, count.
Lookup MaterialPrefix(const std::string& prefix, int count, bool orMore = false)
{
    return {prefix, EKind::MaterialPrefix, EScene::Sleigh, true, count, orMore};
}

// Two digits, as the title's names number their objects ("%02i").
std::string Two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// The names prefix + Two(n) + suffix for n = first .. last.
void AddNumbered(std::vector<Lookup>& rows, EScene scene, const std::string& prefix, int first,
                 int last, const std::string& suffix = {}, EKind kind = EKind::Any)
{
    for (int n = first; n <= last; ++n)
        rows.push_back(Object(scene, prefix + Two(n) + suffix, kind));
}

std::vector<Lookup> TitleLookups()
{
    using enum EScene;
    std::vector<Lookup> rows = {
        // Packs, cube map, particle textures, sounds, the built-in music (#200), the
        // loading screen's emblem (#104) and the particles' vertex shader.
        Resource("Land.SSS"), Resource("Sani.SSS"), Resource("Sbruya.SSS"),
        Resource("Skybox512.sss"), Resource("Skybox1024.sss"), Resource("Skybox2048.sss"),
        Resource("Environment.dds"), Resource("DeerSpark.tga"), Resource("NivorSaniSpark.tga"),
        Resource("SnowParticle.tga"), Resource("CloudParticle.tga"), Resource("sleighbells01.ogg"),
        Resource("wind.ogg"), Resource("nivorhoho01.ogg"), Resource("horse_7_1.ogg"),
        Resource("#200"), Resource("#104"), Resource("particle.vsh"),
        // The landscape: sound scale, towns and free control points, river, moon light, the
        // illuminated towns and trees, and a camera to start from.
        Object(Main, "Dummy_meter01"), Object(Main, "Dummy_meter02"),
        Object(Main, "River01", EKind::Geometry), Object(Main, "Omni01"),
        Pattern(Main, "Towns01", EKind::Geometry, 1),
        Pattern(Main, "Christmas_Tree.*", EKind::Geometry, 1, true),
        // The far tiles: every terrain tile and forest has its coarse twin.
        Pattern(Main, "Terrain_[0-9]+_[0-9]+", EKind::Geometry, 64),
        Pattern(Main, "TerrainFar_[0-9]+_[0-9]+", EKind::Geometry, 64),
        Pattern(Main, "Christmas_Tree_ForestFar_[0-9]+_[0-9]+", EKind::Geometry, 1, true),
        Pattern(Main, ".*", EKind::Camera, 1, true),
        // Every skybox object becomes a far object.
        Pattern(Sky512, ".*", EKind::Geometry, 1, true),
        Pattern(Sky1024, ".*", EKind::Geometry, 1, true),
        Pattern(Sky2048, ".*", EKind::Geometry, 1, true),
        // Cameras: the tracking camera and the grouped shot cameras.
        Object(Sleigh, "tracking_camera01", EKind::Camera),
        Pattern(Sleigh, "Camera(\\d+)_(\\d+)(c(\\d+))?.*", EKind::Camera, 1, true),
        // Harness, physics and the sleigh's flight.
        Object(Sleigh, "Shape03", EKind::Geometry), Object(Sleigh, "Rein01", EKind::Geometry),
        Pattern(Sleigh, "Sbruya_box.*", EKind::Geometry, 4),
        Pattern(Sleigh, "GeoSphere.*", EKind::Geometry, 26),
        Pattern(Sleigh, "joint_.*", EKind::Any, 1, true), Object(Sleigh, "Sani01"),
        Object(Sleigh, "Nivor01", EKind::Geometry), Object(Sleigh, "Nivor_Bip01"),
        Object(Sleigh, "Nivor_Bip01 Head"), Object(Sleigh, "Dummy_sani_partikle01"),
        Object(Sleigh, "Dummy_sani_partikle02"),
        // Optional path objects: whatever matches joins the flight; none is needed.
        Pattern(Sleigh, "PathMoveDummyNoRot.*", EKind::Any, 0, true),
        Pattern(Sleigh, "PathMoveDummyNoRoll.*", EKind::Any, 0, true),
        // Reindeer meshes, beards, jaws, placement dummies and the parts that wobble.
        Pattern(Sleigh, "Deer(\\d+)mesh(\\d+)", EKind::Geometry, 16),
        Pattern(Sleigh, "Deer(\\d+)boroda(\\d+)", EKind::Geometry, 32),
        Pattern(Sleigh, "Deer..boroda..", EKind::Geometry, 32),
        Pattern(Sleigh, "Deer..Jaw", EKind::Any, 8),
        Pattern(Sleigh, "Deer\\d\\d_Dummy\\d\\d", EKind::Any, 8),
        Pattern(Sleigh, "Deer(\\d+)Tail(\\d+)", EKind::Any, 16),
        Pattern(Sleigh, "Deer(\\d+)LUxo(\\d+)", EKind::Any, 8),
        Pattern(Sleigh, "Deer(\\d+)RUxo(\\d+)", EKind::Any, 8),
        Pattern(Sleigh, "Deer(\\d+)Neck(\\d+)", EKind::Any, 32), Object(Sleigh, "Nivor_mustache01"),
        Object(Sleigh, "Nivor_mustache02"), Pattern(Sleigh, "S_tape(\\d+)", EKind::Any, 4)};
    AddNumbered(rows, Sleigh, "PathMoveDummy", 1, 5);
    AddNumbered(rows, Sleigh, "Nivor_facebone", 1, 4);
    AddNumbered(rows, Sleigh, "Nivor_headbone", 1, 5);
    AddNumbered(rows, Sleigh, "Deer", 1, 8, "Pelvis");
    AddNumbered(rows, Sleigh, "Deer", 1, 8, "mesh01", EKind::Geometry);
    for (const char* hoof : {"RearRLegHoof", "RearLLegHoof", "FrontLLegHoof", "FrontRLegHoof"})
        AddNumbered(rows, Sleigh, "Deer", 1, 8, hoof);
    for (int n = 1; n <= 8; ++n) {
        AddNumbered(rows, Sleigh, "Dummy_center_Deer" + Two(n) + "boroda", 1, 4);
        rows.push_back(Pattern(Sleigh, "Deer" + Two(n) + "Neck(\\d+)", EKind::Any, 4));
    }
    // The effects of the sleigh scene's materials are chosen by these name prefixes. The team
    // leaves the others out on purpose (their tuned colours or levels do not suit it: "Wood"
    // would turn purple, "S_fur_" pink, "S_boroda_" brown): no material may take them by
    // accident.
    for (const char* prefix : {"Metal", "Fabric", "Plastic", "D_horns_", "Metal2"})
        rows.push_back(MaterialPrefix(prefix, 1, true));
    for (const char* prefix : {"Wood", "S_eyes_", "S_glasses_", "S_metal_", "S_skin_", "D_fur_",
                               "S_Face_", "S_boroda_", "S_fur_", "S_fabric_"})
        rows.push_back(MaterialPrefix(prefix, 0));
    return rows;
}

struct PackObject {
    std::string name;
    EKind kind;  // Geometry or Camera; lights are found only by "any kind"
};

// Each scene's objects and materials, from the packs embedded in the program.
struct Scenes {
    std::map<EScene, std::vector<PackObject>> objects;
    std::map<EScene, std::vector<std::string>> materials;
    std::vector<std::string> unreadable;
};

const Scenes& LoadScenes()
{
    static const Scenes s_Scenes = [] {
        Scenes scenes;
        for (const auto& [scene, packs] : kScenePacks)
            for (const char* pack : packs) {
                const Platform::Resource* resource = Platform::FindResource(pack);
                ScenePack::Scene parsed;
                if (!resource || !ParseScenePack(parsed, resource->pData, resource->size)) {
                    scenes.unreadable.push_back(pack);
                    continue;
                }
                std::vector<PackObject>& objects = scenes.objects[scene];
                for (const ScenePack::GeomObject& object : parsed.geomobject())
                    objects.push_back({object.object().name(), EKind::Geometry});
                for (const ScenePack::Camera& camera : parsed.camera())
                    objects.push_back({camera.object().name(), EKind::Camera});
                for (const ScenePack::Light& light : parsed.light())
                    objects.push_back({light.object().name(), EKind::Any});
                for (const ScenePack::Material& material : parsed.material())
                    scenes.materials[scene].push_back(material.name());
            }
        return scenes;
    }();
    return s_Scenes;
}

std::string Describe(const Lookup& row, bool plural)
{
    static const std::map<EKind, std::string> kinds = {
        {EKind::Any, "object"}, {EKind::Geometry, "geometry object"}, {EKind::Camera, "camera"}};
    std::string packs;
    for (const char* pack : kScenePacks.at(row.scene))
        packs += (packs.empty() ? "" : " + ") + std::string(pack);
    return kinds.at(row.kind) + (plural ? "s in " : " in ") + packs;
}

// The rows that the program's content does not satisfy, each with what was looked for.
std::vector<std::string> FindMisses(const std::vector<Lookup>& rows)
{
    const Scenes& scenes = LoadScenes();
    std::vector<std::string> misses;
    for (const Lookup& row : rows) {
        const std::string quoted = "\"" + row.name + "\"";
        if (row.kind == EKind::Resource) {
            if (!Platform::FindResource(row.name.c_str()))
                misses.push_back(quoted + ": no such resource");
            continue;
        }
        const auto countMisses = [&](int matched, const std::string& what) {
            if (row.orMore ? matched < row.count : matched != row.count)
                misses.push_back(quoted + ": matches " + std::to_string(matched) + " " + what +
                                 ", wanted " + (row.orMore ? "at least " : "") +
                                 std::to_string(row.count));
        };
        if (row.kind == EKind::MaterialPrefix) {
            if (!IsTitleMaterialPrefix(row.name)) {
                misses.push_back(quoted + ": not a material prefix of the title");
                continue;
            }
            int matched = 0;
            if (const auto it = scenes.materials.find(row.scene); it != scenes.materials.end())
                for (const std::string& material : it->second)
                    matched += material.rfind(row.name, 0) == 0 ? 1 : 0;
            countMisses(matched, "material names of the sleigh packs as a prefix");
            continue;
        }
        const std::regex pattern(row.pattern ? row.name : std::string());
        int matched = 0;
        if (const auto it = scenes.objects.find(row.scene); it != scenes.objects.end())
            for (const PackObject& object : it->second)
                if ((row.kind == EKind::Any || row.kind == object.kind) &&
                    (row.pattern ? std::regex_match(object.name, pattern)
                                 : object.name == row.name))
                    ++matched;
        if (!row.pattern && matched == 0)
            misses.push_back(quoted + ": no " + Describe(row, false));
        else if (row.pattern)
            countMisses(matched, Describe(row, true));
    }
    return misses;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

TEST(TitleContent, EveryPackParsesFromTheProgramsResources)
{
    EXPECT_TRUE(LoadScenes().unreadable.empty()) << Lines(LoadScenes().unreadable);
}

TEST(TitleContent, EveryLookupOfTheTitleFindsItsTarget)
{
    const std::vector<std::string> misses = FindMisses(TitleLookups());
    EXPECT_TRUE(misses.empty()) << misses.size() << " lookups miss:" << Lines(misses);
}

// A misspelt row of each kind is reported, by its name, and alone.
TEST(TitleContent, AMisspeltRowIsReportedByName)
{
    using enum EScene;
    for (const Lookup& wrong : {Resource("DeerSprak.tga"), Object(Sleigh, "Dummy_sani_particle01"),
                                Object(Main, "River01", EKind::Camera),
                                Pattern(Sleigh, "GeoSphere0.*", EKind::Geometry, 26),
                                Pattern(Sleigh, "Deer..Jaws", EKind::Any, 8),
                                MaterialPrefix("S_Fur_", 1, true), MaterialPrefix("S_Skin", 0)}) {
        std::vector<Lookup> rows = TitleLookups();
        rows.push_back(wrong);
        const std::vector<std::string> misses = FindMisses(rows);
        ASSERT_EQ(misses.size(), 1u) << wrong.name << Lines(misses);
        EXPECT_EQ(misses[0].rfind("\"" + wrong.name + "\": ", 0), 0u) << misses[0];
    }
}

}  // namespace
