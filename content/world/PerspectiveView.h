// A software view of the generated packs through a camera: textured triangles with their light
// maps and a night fog in front of the sky cube. A rough likeness of what the engine draws, not a
// reference for it: the content checks draw their pictures with it, and the world generator the
// settings program's preview picture. Compiled into each program that uses it, against that
// program's own scene schema. Does not: animate, light dynamically or draw the sleigh.
#pragma once

#include "PackImages.h"
#include "Scene.pb.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The view of a camera (its world transform, looking along its local -z, and a projection whose
// x and y scales are used) over the landscape, with the sky behind: width x height pixels, rows
// top first.
std::vector<PackImages::Rgb> RenderPerspective(const ScenePack::Scene& land,
                                               const ScenePack::Scene& sky,
                                               const std::array<float, 16>& camera,
                                               const std::array<float, 16>& projection, int width,
                                               int height);

}  // namespace WorldView
