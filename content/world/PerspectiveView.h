// A software view of the generated packs through a camera: textured triangles lit at their
// corners, with their light maps and a night fog, in front of the sky cube. A rough likeness of
// what the engine draws, not a reference for it: the content checks draw their pictures with it,
// and the world generator the settings program's preview picture. Compiled into each program that
// uses it, against that program's own scene schema. Does not: animate, draw specular highlights,
// shadows or effects beyond the diffuse image and the light map.
#pragma once

#include "PackImages.h"
#include "Scene.pb.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WorldView {

// Vertex size of the flexible vertex formats the packs use; 0 for others.
size_t VertexSize(int vertexFormat);
std::vector<uint16_t> ReadIndices(const ScenePack::Mesh& mesh);
// The translation of an object's first key. The landscape's objects are moved, never turned: a
// mesh's points stand this far from where the pack holds them.
std::array<float, 3> KeyPosition(const ScenePack::ObjectProperties& object);

// The sky cube of a sky pack seen from its centre, as the views draw it behind the landscape: its
// images decoded once, then looked up along any number of directions.
class CSkyCube {
public:
    explicit CSkyCube(const ScenePack::Scene& sky);
    ~CSkyCube();
    CSkyCube(const CSkyCube&) = delete;
    CSkyCube& operator=(const CSkyCube&) = delete;

    // The colour along a direction (z up, any length); black where it meets no face.
    PackImages::Rgb Colour(const std::array<float, 3>& direction) const;

private:
    struct Faces;
    std::unique_ptr<const Faces> m_pFaces;
};

// A material's colours as the fixed-function lighting reads them.
struct MaterialColours {
    PackImages::Rgb diffuse{1, 1, 1}, ambient{1, 1, 1}, emissive{0, 0, 0};
    static MaterialColours Of(const ScenePack::Material& material);
};

// The light of a scene as the fixed-function pipeline lights a vertex: an ambient colour and point
// lights, without specular highlights. Lights of other kinds stand in as points where they are.
class CLighting {
public:
    CLighting() = default;
    // The pack's ambient colour and its lights where their first keys place them.
    explicit CLighting(const ScenePack::Scene& pack);
    void AddLight(const ScenePack::Light& light, const std::array<float, 3>& position);
    // Emissive, plus ambient, plus each light's diffuse within its range, attenuated; each
    // channel at most 1.
    PackImages::Rgb At(const std::array<float, 3>& position, const std::array<float, 3>& normal,
                       const MaterialColours& material) const;

private:
    struct PointLight {
        std::array<float, 3> position;
        PackImages::Rgb diffuse;
        float range, constant, linear, quadratic;
    };
    PackImages::Rgb m_Ambient{0, 0, 0};
    std::vector<PointLight> m_Lights;
};

// A mesh in the world lit at its vertices, as the engine lights the team: a pixel is the light
// interpolated from the corners times its diffuse image (a plain grey when absent) and its light
// map.
struct LitMesh {
    struct Vertex {
        std::array<float, 3> position;
        PackImages::Rgb light;
        float u, v;
    };
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const PackImages::Image* diffuse = nullptr;
    const PackImages::Image* lightMap = nullptr;
};

// The view of a camera (its world transform, looking along its local -z, and a projection whose
// x and y scales are used) over the landscape, lit by its own lights, and the lit meshes, with
// the sky behind: width x height pixels, rows top first.
std::vector<PackImages::Rgb> RenderPerspective(const ScenePack::Scene& land,
                                               const ScenePack::Scene& sky,
                                               const std::array<float, 16>& camera,
                                               const std::array<float, 16>& projection, int width,
                                               int height, const std::vector<LitMesh>& lit = {});

}  // namespace WorldView
