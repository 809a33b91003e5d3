// Assembles one scene pack through the schema's message classes and writes it: embedded
// images, materials with their texture maps, static and key-framed objects, lights, cameras and
// the ambient colour, following the conventions the engine's readers expect (parent "Scene
// Root" for top-level objects, transform keys from time 0 every 40 ms for the world's tracks or
// at 30 frames per second for clips that name frames, colours in 0..1).
// Does not: check names for uniqueness across kinds, or read packs.
#pragma once

#include "Image.h"
#include "Math.h"
#include "MeshBuilder.h"

#include "Scene.pb.h"

#include <string>
#include <vector>

namespace SceneGen {

inline constexpr const char* kSceneRootName = "Scene Root";
inline constexpr int kKeyIntervalMs = 40;

// A number as the objects' names carry it, two digits at least: "07".
inline std::string TwoDigits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// How keys are spaced: the world's 40 ms, or clip frames at 30 per second, key i at
// round(i * 1000 / 30) ms, so that frame n of a clip is key n.
enum class EKeyRate { World, Frames30 };
int KeyTimeMs(size_t key, EKeyRate rate);

struct MaterialColors {
    Color diffuse{0.8f, 0.8f, 0.8f, 0.0f};
    Color ambient{0.8f, 0.8f, 0.8f, 0.0f};
    Color specular{0.0f, 0.0f, 0.0f, 0.0f};
    Color emissive{0.0f, 0.0f, 0.0f, 0.0f};
    float power = 10.0f;
};

// Texture-address bits of a map: U mode in bits 2-3 and V mode in bits 4-5, each minus one.
int AddressModes(int uMode, int vMode);
inline constexpr int kAddressWrap = 1;
inline constexpr int kAddressClamp = 3;

class CPackWriter {
public:
    ScenePack::Scene& GetScene() { return m_Scene; }

    // Embeds an image; the maps refer to it by this name.
    void AddImage(const std::string& name, std::string bytes);
    ScenePack::Material& AddMaterial(const std::string& name, const MaterialColors& colors,
                                     bool twoSided);
    static void AddMap(ScenePack::Material& material, const std::string& typeName,
                       int texCoordChannel, const std::string& imageName, int width, int height,
                       int addressModes = 0);

    // An object with one key at time 0; parent empty for a top-level object.
    ScenePack::GeomObject& AddObject(const std::string& name, const Matrix& transform,
                                     const std::string& parent = {});
    // An object whose transform follows the keys from time 0; animTimeEnd is the last key's time.
    ScenePack::GeomObject& AddKeyframedObject(const std::string& name,
                                              const std::vector<Matrix>& keys,
                                              const std::string& parent = {},
                                              EKeyRate rate = EKeyRate::World);
    static void AddMesh(ScenePack::GeomObject& object, const CMeshBuilder& mesh);

    ScenePack::Light& AddPointLight(const std::string& name, Vec3 position, Color diffuse,
                                    Color specular, float range);
    ScenePack::Camera& AddCamera(const std::string& name, const std::vector<Matrix>& keys,
                                 const Matrix& projection, const std::string& parent = {},
                                 EKeyRate rate = EKeyRate::World);
    void SetAmbient(Color ambient);

    // Serialises the pack; throws when a required field is missing or the file cannot be written.
    void Write(const std::string& path) const;

private:
    ScenePack::Scene m_Scene;
};

// Fills object properties: name, parent and the keys.
void SetObjectProperties(ScenePack::ObjectProperties& object, const std::string& name,
                         const std::vector<Matrix>& keys, const std::string& parent,
                         EKeyRate rate = EKeyRate::World);

}  // namespace SceneGen
