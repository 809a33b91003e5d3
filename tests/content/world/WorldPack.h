// Shared helpers of the world checks: the generated packs, parsed once, and mesh access.
#pragma once

#include "Objects/ScenePack.h"

#include <array>
#include <string>
#include <vector>

namespace WorldCheck {

// The checking parse of a generated pack; empty when it is missing or fails.
const ScenePack::Scene& LoadPack(const std::string& name, bool* pParsed = nullptr);
std::string ReadBytes(const std::string& path);

// Vertex size of the flexible vertex formats the packs use; 0 for others.
size_t VertexSize(int vertexFormat);

struct MeshVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
};
std::vector<MeshVertex> ReadVertices(const ScenePack::Mesh& mesh);
std::vector<uint16_t> ReadIndices(const ScenePack::Mesh& mesh);

// Translation of an object's first key.
std::array<float, 3> KeyPosition(const ScenePack::ObjectProperties& object);

// Writes a top-down picture of the square of the landscape around a centre; returns false when
// it cannot be written.
bool WriteTopDownPicture(const ScenePack::Scene& land, const std::string& path, float centreX,
                         float centreY, float halfExtent);

// Writes the view of a camera (its world transform, looking along its local -z, and its
// projection) over the landscape, with the sky behind.
bool WritePerspectivePicture(const ScenePack::Scene& land, const ScenePack::Scene& sky,
                             const std::array<float, 16>& camera,
                             const std::array<float, 16>& projection, const std::string& path);

}  // namespace WorldCheck
