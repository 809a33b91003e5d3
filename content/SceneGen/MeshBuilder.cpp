/*
 * Collects the vertices and triangles of one material, serialises them into a protobuf mesh
 * message, and generates solid shapes on top of that. The shape functions keep no state: they
 * compute positions and feed them through AddVertex, which enforces the index limit, and
 * AddTriangle. Boxes and roof slopes go by way of AddQuad, which derives a flat normal; the other
 * surfaces supply their own normals. Triangles stay counter-clockwise in memory and are turned
 * only in WriteTo, so shapes can be appended in any order. A bone list changes the vertex layout,
 * so SetBones must run before WriteTo.
 */
#include "MeshBuilder.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace SceneGen {

namespace {

void AppendFloats(std::string& out, std::initializer_list<float> values)
{
    for (float value : values) {
        char bytes[sizeof(float)];
        // Copies the float's bytes in the host's order, unlike the indices in WriteTo, which are
        // split by shifting.
        std::memcpy(bytes, &value, sizeof(float));
        out.append(bytes, sizeof(float));
    }
}

Vertex MakeVertex(const Matrix& frame, Vec3 position, Vec3 normal, float u, float v)
{
    Vertex vertex;
    vertex.position = frame.TransformPoint(position);
    // Uses the frame's rotation part directly and renormalises, which is right for rigid frames
    // but not for uneven scaling.
    vertex.normal = frame.TransformNormal(normal);
    vertex.u0 = vertex.u1 = u;
    vertex.v0 = vertex.v1 = v;
    return vertex;
}

void AddFrameQuad(CMeshBuilder& mesh, const Matrix& frame, Vec3 a, Vec3 b, Vec3 c, Vec3 d,
                  UvRect uv)
{
    // The corners are placed first, so the normal AddQuad derives from them is already in the
    // target space.
    mesh.AddQuad(frame.TransformPoint(a), frame.TransformPoint(b), frame.TransformPoint(c),
                 frame.TransformPoint(d), uv);
}

}  // namespace

CMeshBuilder::CMeshBuilder(std::string materialName, int texCoordSets)
    : m_MaterialName(std::move(materialName)), m_TexCoordSets(texCoordSets)
{
    if (texCoordSets != 1 && texCoordSets != 2)
        throw std::invalid_argument("one or two texture-coordinate sets");
}

uint16_t CMeshBuilder::AddVertex(const Vertex& vertex)
{
    // Tested before the push, so a refused vertex leaves the mesh unchanged. The highest index
    // handed out is 65534.
    if (m_Vertices.size() >= kMaxMeshVertices)
        throw std::length_error("mesh exceeds 16-bit indices: " + m_MaterialName);
    m_Vertices.push_back(vertex);
    return static_cast<uint16_t>(m_Vertices.size() - 1);
}

void CMeshBuilder::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    // The only place indices are added, always three at once, which WriteTo relies on when it
    // steps by triangles. The values are not checked; pass what AddVertex returned.
    m_Indices.insert(m_Indices.end(), {a, b, c});
}

void CMeshBuilder::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, UvRect uv)
{
    // With a at the origin, b at (1, 0, 0) and d at (0, 0, 1) this gives (0, -1, 0), a face
    // towards -y. Corner c takes no part, so the four must lie in one plane. If a, b and d are in
    // line, Normalize falls back to +z.
    const Vec3 normal = Normalize(Cross(b - a, d - a));
    // a is the bottom-left corner of the texture region, going round counter-clockwise.
    const float u0 = uv.u, u1 = uv.u + uv.width, vTop = uv.v, vBottom = uv.v + uv.height;
    const Vec3 corners[4] = {a, b, c, d};
    const float us[4] = {u0, u1, u1, u0};
    // v grows downwards in the texture, so the lower corners a and b take the larger value: with
    // the default rect a gets (0, 1) and c gets (1, 0).
    const float vs[4] = {vBottom, vBottom, vTop, vTop};
    uint16_t index[4];
    // Each quad gets four vertices of its own, so adjoining faces keep separate normals and a hard
    // edge.
    for (int i = 0; i < 4; ++i) {
        Vertex vertex;
        vertex.position = corners[i];
        vertex.normal = normal;
        vertex.u0 = vertex.u1 = us[i];
        vertex.v0 = vertex.v1 = vs[i];
        index[i] = AddVertex(vertex);
    }
    // Split along the diagonal a-c; both halves keep the quad's counter-clockwise turn.
    AddTriangle(index[0], index[1], index[2]);
    AddTriangle(index[0], index[2], index[3]);
}

void CMeshBuilder::SetBones(std::vector<std::string> bones)
{
    if (m_TexCoordSets != 1)
        throw std::invalid_argument("a skinned mesh has one texture-coordinate set");
    // An empty list is refused because WriteTo takes an empty m_Bones to mean an unskinned mesh.
    if (bones.empty() || bones.size() > kMaxBones)
        throw std::length_error("a skinned mesh names 1 to 254 bones: " + m_MaterialName);
    m_Bones = std::move(bones);
}

void CMeshBuilder::WriteTo(ScenePack::Mesh& mesh) const
{
    const bool skinned = !m_Bones.empty();
    mesh.set_materialname(m_MaterialName);
    mesh.set_vertexformat(skinned               ? kFvfSkinned
                          : m_TexCoordSets == 2 ? kFvfTwoTexCoords
                                                : kFvfOneTexCoord);
    mesh.set_numvertices(static_cast<int>(m_Vertices.size()));
    std::string vertices;
    // 48 bytes is the largest vertex: skinned takes 12 + 12 + 4 + 12 + 8. One coordinate set takes
    // 32 and two take 40.
    vertices.reserve(m_Vertices.size() * 48);
    for (const Vertex& v : m_Vertices) {
        AppendFloats(vertices, {v.position.x, v.position.y, v.position.z});
        if (skinned) {
            AppendFloats(vertices, {v.weights[0], v.weights[1], v.weights[2]});
            // Bone indices go out as four raw bytes, which together fill the place of one float
            // and keep the fields after them aligned.
            vertices.append(reinterpret_cast<const char*>(v.bones.data()), 4);
        }
        // The order position, blend data, normal, texture coordinates is fixed by the Direct3D
        // vertex format set above; the two must change together.
        AppendFloats(vertices, {v.normal.x, v.normal.y, v.normal.z, v.u0, v.v0});
        if (m_TexCoordSets == 2)
            AppendFloats(vertices, {v.u1, v.v1});
    }
    // A bone's place in the list is the number the vertices' bone bytes refer to. add_bone
    // appends, so the message should arrive without bones.
    for (size_t i = 0; i < m_Bones.size(); ++i) {
        ScenePack::Bone* bone = mesh.add_bone();
        bone->set_name(m_Bones[i]);
        bone->set_index(static_cast<int>(i));
    }
    mesh.set_vertices(std::move(vertices));
    mesh.set_numindices(static_cast<int>(m_Indices.size()));
    // Each triangle turned round: given counter-clockwise, written clockwise (see the header).
    std::string indices;
    indices.reserve(m_Indices.size() * 2);
    // Swapping the last two corners reverses the turn and keeps the first: a quad's 0 1 2, 0 2 3
    // is written as 0 2 1, 0 3 2.
    for (size_t t = 0; t + 2 < m_Indices.size(); t += 3)
        for (uint16_t index : {m_Indices[t], m_Indices[t + 2], m_Indices[t + 1]}) {
            indices.push_back(static_cast<char>(index & 0xFF));
            indices.push_back(static_cast<char>(index >> 8));
        }
    mesh.set_indices(std::move(indices));
}

void AddBox(CMeshBuilder& mesh, const Matrix& frame, Vec3 min, Vec3 max, UvRect uv)
{
    // The three digits stand for x, y and z: 0 takes the coordinate from min, 1 from max.
    const Vec3 p000{min.x, min.y, min.z}, p100{max.x, min.y, min.z}, p110{max.x, max.y, min.z},
        p010{min.x, max.y, min.z};
    const Vec3 p001{min.x, min.y, max.z}, p101{max.x, min.y, max.z}, p111{max.x, max.y, max.z},
        p011{min.x, max.y, max.z};
    // Side faces list their two lower corners first, so the bottom of the texture sits at min.z.
    // min must be below max on each axis, or faces turn inwards. The box adds 20 vertices and 30
    // indices.
    AddFrameQuad(mesh, frame, p000, p100, p101, p001, uv);  // -y
    AddFrameQuad(mesh, frame, p100, p110, p111, p101, uv);  // +x
    AddFrameQuad(mesh, frame, p110, p010, p011, p111, uv);  // +y
    AddFrameQuad(mesh, frame, p010, p000, p001, p011, uv);  // -x
    AddFrameQuad(mesh, frame, p001, p101, p111, p011, uv);  // top
}

void AddGableRoof(CMeshBuilder& mesh, const Matrix& frame, float halfX, float halfY, float base,
                  float rise, float overhang, UvRect slopeUv, UvRect gableUv)
{
    // The overhang widens the slopes sideways and lengthens them past the gables. With halfX 4,
    // rise 2 and overhang 1, the eave lies at x = 5, half a unit below base. halfX must not be
    // zero, as the drop is divided by it.
    const float x = halfX + overhang;
    const float y = halfY + overhang;
    // The eaves drop with the overhang so the slope stays straight.
    const float eave = base - rise * overhang / halfX;
    const float top = base + rise;
    // Each slope has its own pair of ridge vertices, so the ridge stays a sharp crease.
    AddFrameQuad(mesh, frame, {x, -y, eave}, {x, y, eave}, {0, y, top}, {0, -y, top}, slopeUv);
    AddFrameQuad(mesh, frame, {-x, y, eave}, {-x, -y, eave}, {0, -y, top}, {0, y, top}, slopeUv);
    // Gable triangles at both ends, on the wall planes.
    for (float side : {-1.0f, 1.0f}) {
        const Vec3 normal{0.0f, side, 0.0f};
        const Vec3 left{-side * halfX, side * halfY, base};
        const Vec3 right{side * halfX, side * halfY, base};
        const Vec3 apex{0.0f, side * halfY, top};
        const uint16_t a =
            mesh.AddVertex(MakeVertex(frame, left, normal, gableUv.u, gableUv.v + gableUv.height));
        const uint16_t b = mesh.AddVertex(MakeVertex(
            frame, right, normal, gableUv.u + gableUv.width, gableUv.v + gableUv.height));
        const uint16_t c = mesh.AddVertex(
            MakeVertex(frame, apex, normal, gableUv.u + gableUv.width * 0.5f, gableUv.v));
        // Seen from outside, the corner named left is on the viewer's right, so a, c, b is the
        // counter-clockwise order. For side = -1, a is at +halfX and b at -halfX, and the face
        // points to -y.
        mesh.AddTriangle(a, c, b);
    }
}

void AddCone(CMeshBuilder& mesh, const Matrix& frame, float radius, float base, float height,
             int segments, UvRect uv)
{
    // Tilts the normals to stand square on the slope. With radius 1 and height 2, the normal runs
    // along (1, 0, 0.5) and the line from rim to tip along (-1, 0, 2); their dot product is 0.
    // height must not be zero.
    const float slope = radius / height;
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
        const float am = 0.5f * (a0 + a1);
        auto rim = [&](float a) { return Vec3{radius * std::cos(a), radius * std::sin(a), base}; };
        auto normal = [&](float a) { return Normalize({std::cos(a), std::sin(a), slope}); };
        const float uA = uv.u + uv.width * static_cast<float>(i) / static_cast<float>(segments);
        const float uB = uv.u + uv.width * static_cast<float>(i + 1) / static_cast<float>(segments);
        const uint16_t p0 =
            mesh.AddVertex(MakeVertex(frame, rim(a0), normal(a0), uA, uv.v + uv.height));
        const uint16_t p1 =
            mesh.AddVertex(MakeVertex(frame, rim(a1), normal(a1), uB, uv.v + uv.height));
        // Each segment has its own tip vertex with the normal of its middle angle, since no single
        // direction at the tip would suit all sides.
        const uint16_t tip = mesh.AddVertex(
            MakeVertex(frame, {0, 0, base + height}, normal(am), 0.5f * (uA + uB), uv.v));
        mesh.AddTriangle(p0, p1, tip);
    }
}

void AddCylinder(CMeshBuilder& mesh, const Matrix& frame, float radius, float base, float height,
                 int segments, UvRect uv)
{
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
        const float uA = uv.u + uv.width * static_cast<float>(i) / static_cast<float>(segments);
        const float uB = uv.u + uv.width * static_cast<float>(i + 1) / static_cast<float>(segments);
        // Normals are purely radial, and neighbouring segments compute the same one on their
        // common edge, so the side shades as round although no vertices are shared. Each segment
        // adds four vertices and six indices.
        const Vec3 n0{std::cos(a0), std::sin(a0), 0}, n1{std::cos(a1), std::sin(a1), 0};
        const uint16_t b0 = mesh.AddVertex(
            MakeVertex(frame, n0 * radius + Vec3{0, 0, base}, n0, uA, uv.v + uv.height));
        const uint16_t b1 = mesh.AddVertex(
            MakeVertex(frame, n1 * radius + Vec3{0, 0, base}, n1, uB, uv.v + uv.height));
        const uint16_t t1 = mesh.AddVertex(
            MakeVertex(frame, n1 * radius + Vec3{0, 0, base + height}, n1, uB, uv.v));
        const uint16_t t0 = mesh.AddVertex(
            MakeVertex(frame, n0 * radius + Vec3{0, 0, base + height}, n0, uA, uv.v));
        mesh.AddTriangle(b0, b1, t1);
        mesh.AddTriangle(b0, t1, t0);
    }
}

void AddTube(CMeshBuilder& mesh, const std::vector<Vec3>& path, const std::vector<float>& radii,
             int sides, UvRect uv)
{
    const size_t count = path.size();
    if (count < 2 || radii.size() != count || sides < 3)
        throw std::invalid_argument("a tube needs two or more points, a radius each, 3+ sides");
    // Parallel transport: each ring's side axis is the previous one with the tangent's turn
    // taken out, so the tube does not twist.
    std::vector<Vec3> tangents(count);
    // Inner points take the direction between their two neighbours, which smooths the bends; the
    // clamped indices leave the end points with their single adjoining span.
    for (size_t i = 0; i < count; ++i)
        tangents[i] = Normalize(path[std::min(i + 1, count - 1)] - path[i == 0 ? 0 : i - 1]);
    // The starting axis needs a helper direction not parallel to the path. Near vertical, where
    // the cross product with z would shrink towards zero, x is used instead.
    Vec3 side = Cross(tangents[0], std::abs(tangents[0].z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0});
    std::vector<uint16_t> rings;
    for (size_t i = 0; i < count; ++i) {
        // Removes the part of the previous axis that lies along the new tangent, then restores
        // unit length.
        side = Normalize(side - tangents[i] * Dot(side, tangents[i]));
        // side, up and the tangent form a right-handed set, so each ring runs counter-clockwise
        // when seen from ahead on the path.
        const Vec3 up = Cross(tangents[i], side);
        // v advances evenly per path point, not by distance, so unevenly spaced points stretch the
        // texture.
        const float v = uv.v + uv.height * static_cast<float>(i) / static_cast<float>(count - 1);
        // One vertex more than sides: the last repeats the first position but carries the far edge
        // of the u range, so the texture closes without running backwards.
        for (int k = 0; k <= sides; ++k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
            const Vec3 normal = side * std::cos(a) + up * std::sin(a);
            Vertex vertex;
            vertex.position = path[i] + normal * radii[i];
            vertex.normal = normal;
            vertex.u0 = vertex.u1 =
                uv.u + uv.width * static_cast<float>(k) / static_cast<float>(sides);
            vertex.v0 = vertex.v1 = v;
            rings.push_back(mesh.AddVertex(vertex));
        }
    }
    // Vertices per ring, counting the repeated one. With 8 sides the stride is 9, and vertex 3 of
    // ring 2 is rings[21].
    const size_t stride = static_cast<size_t>(sides) + 1;
    for (size_t i = 0; i + 1 < count; ++i)
        for (size_t k = 0; k < static_cast<size_t>(sides); ++k) {
            // a and b lie on this ring, c and d on the next, in counter-clockwise order seen from
            // outside the tube.
            const uint16_t a = rings[i * stride + k], b = rings[i * stride + k + 1];
            const uint16_t c = rings[(i + 1) * stride + k + 1], d = rings[(i + 1) * stride + k];
            mesh.AddTriangle(a, b, c);
            mesh.AddTriangle(a, c, d);
        }
    // Caps: a centre vertex facing along the path, fanned to its ring.
    for (int end = 0; end < 2; ++end) {
        const size_t i = end == 0 ? 0 : count - 1;
        Vertex centre;
        centre.position = path[i];
        centre.normal = tangents[i] * (end == 0 ? -1.0f : 1.0f);
        centre.u0 = centre.u1 = uv.u + 0.5f * uv.width;
        centre.v0 = centre.v1 = end == 0 ? uv.v : uv.v + uv.height;
        const uint16_t hub = mesh.AddVertex(centre);
        for (size_t k = 0; k < static_cast<size_t>(sides); ++k) {
            const uint16_t a = rings[i * stride + k], b = rings[i * stride + k + 1];
            // The start cap is seen looking along the path, where the ring appears clockwise, so
            // its corners are swapped to face outwards.
            if (end == 0)
                mesh.AddTriangle(hub, b, a);
            else
                mesh.AddTriangle(hub, a, b);
        }
    }
}

}  // namespace SceneGen
