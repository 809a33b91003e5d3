// packtool dump <pack>: prints what a scene pack holds (images, materials with their maps, the
// object hierarchy with kinds, key ranges and meshes with their bone lists, lights, cameras and the
// environment), so anyone can see what a pack contains. The pack goes through the engine's checking
// parse; a pack that fails it is still dumped as far as it was read, and the exit code is 1.
#include "Objects/ScenePack.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Node {
    std::string kind;
    std::string detail;
    const ScenePack::ObjectProperties* object = nullptr;
    std::vector<const ScenePack::Mesh*> meshes;
    int meshFrames = 0;
};

std::string ColorText(const ScenePack::Color& color)
{
    const PackColor c = ColorFromPack(color);
    char text[96];
    std::snprintf(text, sizeof(text), "(%.3g, %.3g, %.3g, %.3g)", c.r, c.g, c.b, c.a);
    return text;
}

std::string KeyText(const ScenePack::ObjectProperties& object)
{
    char text[160];
    float matrix[kPackMatrixValueCount] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (object.matrixframe_size() > 0)
        MatrixFromPack(object.matrixframe(0).matrix(), matrix);
    std::snprintf(text, sizeof(text), "keys %d (%d..%d ms) at (%.1f, %.1f, %.1f)",
                  object.matrixframe_size(), object.animtimestart(), object.animtimeend(),
                  matrix[12], matrix[13], matrix[14]);
    return text;
}

const char* LightTypeName(const ScenePack::Light& light)
{
    if (!light.has_type())
        return "unset";
    switch (light.type()) {
    case ScenePack::Light::POINT:
        return "point";
    case ScenePack::Light::SPOT:
        return "spot";
    case ScenePack::Light::DIRECTIONAL:
        return "directional";
    }
    return "unknown";
}

void PrintMaterials(const ScenePack::Scene& scene)
{
    std::printf("Materials: %d\n", scene.material_size());
    for (const ScenePack::Material& m : scene.material()) {
        std::printf("  %s  two-sided %s  power %g  alpha ref %d\n", m.name().c_str(),
                    m.twosided() ? "yes" : "no", m.power(), m.alpharef());
        std::printf("    diffuse %s  ambient %s  specular %s  emissive %s\n",
                    ColorText(m.diffuse()).c_str(), ColorText(m.ambient()).c_str(),
                    ColorText(m.specular()).c_str(), ColorText(m.emissive()).c_str());
        for (const ScenePack::TextureMap& map : m.texturemap()) {
            std::string textures;
            for (const std::string& texture : map.texture())
                textures += " " + texture;
            std::printf("    map %s  channel %d  %dx%d  address modes %d ->%s\n",
                        map.typename_().c_str(), map.texcoordchannel(), map.width(), map.height(),
                        map.addressmodes(), textures.c_str());
        }
    }
}

void PrintNode(const std::map<std::string, std::vector<const Node*>>& children, const Node& node,
               int depth)
{
    const ScenePack::ObjectProperties& object = *node.object;
    std::printf("%*s%s  [%s%s]  %s\n", depth * 2, "", object.name().c_str(), node.kind.c_str(),
                node.detail.c_str(), KeyText(object).c_str());
    for (const ScenePack::Mesh* mesh : node.meshes) {
        std::printf("%*s  mesh %s  format 0x%X  vertices %d  indices %d  bones %d\n", depth * 2, "",
                    mesh->materialname().c_str(), mesh->vertexformat(), mesh->numvertices(),
                    mesh->numindices(), mesh->bone_size());
        if (mesh->bone_size() == 0)
            continue;
        // A skinned mesh's bone list, as index and name, so its numbering can be checked.
        std::printf("%*s    bone list:", depth * 2, "");
        for (const ScenePack::Bone& bone : mesh->bone())
            std::printf(" %d \"%s\"", bone.index(), bone.name().c_str());
        std::printf("\n");
    }
    const auto it = children.find(object.name());
    if (it == children.end())
        return;
    for (const Node* child : it->second)
        PrintNode(children, *child, depth + 1);
}

void PrintObjects(const ScenePack::Scene& scene)
{
    std::vector<Node> nodes;
    for (const ScenePack::GeomObject& geom : scene.geomobject()) {
        Node node;
        node.object = &geom.object();
        node.meshFrames = geom.meshframe_size();
        for (const ScenePack::MeshFrame& frame : geom.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh())
                node.meshes.push_back(&mesh);
        node.kind = node.meshes.empty() ? "helper" : "geometry";
        if (node.meshFrames > 1)
            node.detail = ", " + std::to_string(node.meshFrames) + " mesh frames";
        nodes.push_back(node);
    }
    for (const ScenePack::Light& light : scene.light()) {
        Node node;
        node.object = &light.object();
        node.kind = std::string("light ") + LightTypeName(light);
        char range[48];
        std::snprintf(range, sizeof(range), ", range %g", light.range());
        node.detail = ", diffuse " + ColorText(light.diffuse()) + range;
        nodes.push_back(node);
    }
    for (const ScenePack::Camera& camera : scene.camera()) {
        Node node;
        node.object = &camera.object();
        node.kind = "camera";
        nodes.push_back(node);
    }
    std::map<std::string, const Node*> byName;
    for (const Node& node : nodes)
        byName.emplace(node.object->name(), &node);
    // Objects whose parent is not in the pack hang below that parent's name at the top.
    std::map<std::string, std::vector<const Node*>> children;
    std::vector<std::string> roots;
    for (const Node& node : nodes) {
        const std::string& parent = node.object->parentname();
        if (!byName.count(parent) && !children.count(parent))
            roots.push_back(parent);
        children[parent].push_back(&node);
    }
    std::printf("Objects: %d geometry, %d lights, %d cameras\n", scene.geomobject_size(),
                scene.light_size(), scene.camera_size());
    for (const std::string& root : roots) {
        std::printf("  %s\n", root.empty() ? "(no parent)" : root.c_str());
        for (const Node* node : children[root])
            PrintNode(children, *node, 2);
    }
}

int Dump(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "packtool: cannot open %s\n", path);
        return 2;
    }
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    ScenePack::Scene scene;
    const bool parsed = ParseScenePack(scene, bytes.data(), bytes.size());
    std::printf("Pack %s: %zu bytes, %s\n", path, bytes.size(),
                parsed ? "parsed" : "FAILED the checking parse (dumped as read)");
    std::printf("Texture images: %d\n", scene.textureimage_size());
    for (const ScenePack::TextureImage& image : scene.textureimage())
        std::printf("  %s  %zu bytes\n", image.name().c_str(), image.data().size());
    PrintMaterials(scene);
    PrintObjects(scene);
    if (scene.has_environment()) {
        std::printf("Environment: ambient %s\n",
                    scene.environment().has_ambient()
                        ? ColorText(scene.environment().ambient()).c_str()
                        : "absent");
        for (const std::string& name : scene.environment().ambientexcludedobject())
            std::printf("  excluded from ambient: %s\n", name.c_str());
    } else {
        std::printf("Environment: absent\n");
    }
    return parsed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "dump") {
        std::fprintf(stderr, "usage: packtool dump <pack>\n");
        return 2;
    }
    return Dump(argv[2]);
}
