// Organic forms as signed distance fields: capsules (tapered) and ellipsoids joined by smooth
// unions in the order they are added, polygonised by marching cubes into a closed mesh with
// welded vertices and gradient normals, and skin weights from each vertex's distance to the
// flesh of the bones that own the shapes. Negative inside.
// Does not: decimate (Simplify.h does), or choose texture coordinates (the caller does).
#pragma once

#include "Math.h"
#include "MeshBuilder.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace SceneGen {

// min(a, b) rounded over a blend width k (k <= 0: the plain minimum).
float SmoothMin(float a, float b, float k);

struct SdfShape {
    enum class EKind { Capsule, Ellipsoid };
    EKind kind = EKind::Capsule;
    Vec3 a, b;  // capsule ends; an ellipsoid's centre is a
    float radiusA = 0.0f, radiusB = 0.0f;
    Matrix axes;  // ellipsoid: its half-axes along these rows
    Vec3 radii;
    float blend = 0.0f;    // smooth-union width with the shapes before it
    int bone = 0;          // index into the skinned mesh's bone list
    float falloff = 0.1f;  // how far past the nearest flesh this bone still weighs

    float Distance(Vec3 p) const;
};

struct SurfaceMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;      // unit, outwards
    std::vector<uint32_t> indices;  // counter-clockwise seen from outside
};

class CSdfModel {
public:
    void AddCapsule(Vec3 a, Vec3 b, float radiusA, float radiusB, float blend, int bone,
                    float falloff);
    void AddEllipsoid(Vec3 centre, const Matrix& axes, Vec3 radii, float blend, int bone,
                      float falloff);

    float Distance(Vec3 p) const;
    Vec3 Gradient(Vec3 p, float step) const;
    const std::vector<SdfShape>& GetShapes() const { return m_Shapes; }

    // Up to four bones for a point: w_b = (1 - (d_b - d_min) / falloff_b)^2 with d_b the
    // distance to bone b's flesh; influences under 0.02 dropped, the rest summing to one.
    void AssignWeights(Vertex& vertex) const;

    // Marching cubes over the shapes' bounds at the given cell size: vertices keyed by grid
    // edge (welded), pulled onto the surface by Newton steps; ambiguous faces split by the
    // asymptotic decider so that neighbouring cells agree and the surface stays closed.
    SurfaceMesh Polygonise(float cell) const;

private:
    std::vector<SdfShape> m_Shapes;
};

// Appends a surface's vertices and triangles to a mesh: `texture` sets each vertex's
// coordinates; with a field, each vertex also gets its skin weights from it (the mesh must
// then have its bone list).
void AppendSurface(CMeshBuilder& mesh, const SurfaceMesh& surface,
                   const std::function<void(Vertex&)>& texture, const CSdfModel* skin = nullptr);

}  // namespace SceneGen
