// Shared helpers of the world checks: the generated packs, parsed once, and mesh access.
#pragma once

#include "Objects/ScenePack.h"
#include "PerspectiveView.h"

#include <array>
#include <string>
#include <vector>

namespace WorldCheck {

// The checking parse of a generated pack; empty when it is missing or fails.
const ScenePack::Scene& LoadPack(const std::string& name, bool* pParsed = nullptr);
std::string ReadBytes(const std::string& path);

using WorldView::KeyPosition;
using WorldView::ReadIndices;
using WorldView::VertexSize;

struct MeshVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
};
// A mesh's vertices where they stand in the world: moved with the object that holds the mesh.
std::vector<MeshVertex> ReadVertices(const ScenePack::GeomObject& object,
                                     const ScenePack::Mesh& mesh);

// Writes a top-down picture of the square of the landscape around a centre; returns false when
// it cannot be written.
bool WriteTopDownPicture(const ScenePack::Scene& land, const std::string& path, float centreX,
                         float centreY, float halfExtent);

}  // namespace WorldCheck
