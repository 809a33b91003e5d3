// A software preview of the team for a person to judge the look: every mesh of both packs,
// skinned with the packs' own weights and keys, lit by one light, in side, front and top
// views and through a camera of the pack, one row per gallop frame. Not a reference for what
// the engine draws.
#include "PackImages.h"
#include "TeamPack.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace TeamCheck {

namespace {

// Each frame takes two bands of kRowHeight: the side view over the top view in the 900 pixel
// column, the front view over the camera view in the 360 pixel column. A row is therefore 520
// pixels high and 1260 wide.
constexpr int kSideWidth = 900, kRowHeight = 260, kSquare = 360;
constexpr int kSheetWidth = kSideWidth + kSquare;

// The texture is borrowed from the CLooks that built the look. Without one, Triangle shades a flat
// 0.7 grey; in both cases diffuse multiplies the colour.
struct Look {
    const PackImages::Image* texture = nullptr;
    V3 diffuse{1, 1, 1};
    bool hidden = false;
};

// Owns the decoded images while the looks hold raw pointers into them, so it must live as long as
// anything draws with its looks.
class CLooks {
public:
    explicit CLooks(const CTeam& team)
    {
        for (const char* name : {"Sani.SSS", "Sbruya.SSS"}) {
            const ScenePack::Scene& scene = team.GetPack(name);
            // A pack's images go in before its materials are read, because a material finds its
            // texture by name in m_Images.
            for (auto& [image, decoded] : PackImages::DecodeImages(scene))
                m_Images[image] = std::move(decoded);
            for (const ScenePack::Material& material : scene.material()) {
                Look look;
                look.diffuse = {material.diffuse().r(), material.diffuse().g(),
                                material.diffuse().b()};
                // The loop does not stop at a match, so the last "Diffuse" map whose first texture
                // was decoded wins. A map naming an image that is not in m_Images leaves the look
                // untextured.
                for (const ScenePack::TextureMap& map : material.texturemap())
                    if (map.typename_() == "Diffuse" && map.texture_size() > 0 &&
                        m_Images.count(map.texture(0)))
                        look.texture = m_Images[map.texture(0)].get();
                m_Looks[material.name()] = look;
            }
        }
    }
    const Look& Get(const std::string& name) const
    {
        // Static, so the reference returned for an unknown material name stays valid. Such a mesh
        // is drawn in plain grey instead of being dropped.
        static const Look s_Plain;
        const auto it = m_Looks.find(name);
        return it == m_Looks.end() ? s_Plain : it->second;
    }

private:
    std::map<std::string, std::unique_ptr<PackImages::Image>> m_Images;
    std::map<std::string, Look> m_Looks;
};

// x and y are canvas pixels with y growing downwards; depth is in world units along the view.
struct ScreenPoint {
    float x, y, depth;  // depth grows away from the eye
    bool valid;
};
using Projector = std::function<ScreenPoint(V3)>;

// A colour and depth buffer shared by all tiles. Depth is filled once, at construction, and
// SetViewport repaints colours only, so each tile is meant to be set once and drawn straight
// after.
class CCanvas {
public:
    CCanvas(int width, int height)
        : m_Width(width), m_Height(height),
          m_Color(static_cast<size_t>(width * height), V3{0.05f, 0.07f, 0.12f}),
          m_Depth(static_cast<size_t>(width * height), 1e30f)
    {
    }

    // The tile must lie inside the canvas, as Index checks nothing. The bounds are half open, and
    // the first column and row are painted lighter as a dividing line.
    void SetViewport(int x, int y, int width, int height)
    {
        m_X0 = x;
        m_Y0 = y;
        m_X1 = x + width;
        m_Y1 = y + height;
        for (int py = y; py < m_Y1; ++py)
            for (int px = x; px < m_X1; ++px)
                m_Color[Index(px, py)] =
                    (px == x || py == y) ? V3{0.3f, 0.3f, 0.35f} : V3{0.05f, 0.07f, 0.12f};
    }

    // Fills the triangle by barycentric weights. For corners (0,0), (4,0), (0,4) the area term is
    // 16, and the pixel centre (1.5, 1.5) gets the weights 0.25, 0.375 and 0.375. Dividing by the
    // signed area makes inside weights positive for either winding, so both faces are drawn.
    void Triangle(const ScreenPoint p[3], const V3 n[3], const float u[3], const float v[3],
                  const Look& look)
    {
        // There is no clipping: one corner behind the eye drops the whole triangle. This must come
        // before the coordinates are used, since an invalid point may hold infinities.
        if (!p[0].valid || !p[1].valid || !p[2].valid)
            return;
        const float area =
            (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        // A triangle seen edge-on covers no pixels, and its area would be the divisor of the
        // weights.
        if (std::abs(area) < 1e-9f)
            return;
        // The bounding box is cut to the viewport, which keeps a mesh from spilling into the
        // neighbouring tile. A triangle wholly outside gives a start beyond the end, and the loops
        // do nothing.
        const int x0 =
            std::max(m_X0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 =
            std::min(m_X1 - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 =
            std::max(m_Y0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 =
            std::min(m_Y1 - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        // Points towards the light and is close to unit length (the squares add up to 0.995), so
        // the dot product below can serve as a cosine.
        const V3 light{0.45f, -0.55f, 0.70f};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                float w[3];
                for (int k = 0; k < 3; ++k) {
                    const ScreenPoint& a = p[(k + 1) % 3];
                    const ScreenPoint& b = p[(k + 2) % 3];
                    w[k] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
                }
                // Zero counts as inside, so a pixel centre on an edge shared by two triangles is
                // not left open.
                if (w[0] < 0 || w[1] < 0 || w[2] < 0)
                    continue;
                const float depth = w[0] * p[0].depth + w[1] * p[1].depth + w[2] * p[2].depth;
                const size_t index = Index(x, y);
                // On equal depth the surface drawn first stays.
                if (depth >= m_Depth[index])
                    continue;
                m_Depth[index] = depth;
                V3 normal = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
                const float length = Length(normal);
                // Opposite normals can cancel out; straight up then stands in and avoids a
                // division by zero.
                normal = length > 0 ? normal * (1.0f / length) : V3{0, 0, 1};
                const PackImages::Rgb albedo =
                    look.texture
                        ? look.texture->Sample(u[0] * w[0] + u[1] * w[1] + u[2] * w[2],
                                               v[0] * w[0] + v[1] * w[1] + v[2] * w[2], false)
                        : PackImages::Rgb{0.7f, 0.7f, 0.7f};
                // Faces turned away keep 0.35 of their colour, and one facing the light reaches
                // about 1.1.
                const float lit = 0.35f + 0.75f * std::max(0.0f, Dot(normal, light));
                m_Color[index] = {albedo[0] * look.diffuse.x * lit,
                                  albedo[1] * look.diffuse.y * lit,
                                  albedo[2] * look.diffuse.z * lit};
            }
    }

    bool Write(const std::string& path) const
    {
        // The index i runs over the pixels row by row, in the same layout as Index.
        return PackImages::WritePng(path, m_Width, m_Height, [&](size_t i) {
            return PackImages::Rgb{m_Color[i].x, m_Color[i].y, m_Color[i].z};
        });
    }

private:
    size_t Index(int x, int y) const
    {
        return static_cast<size_t>(y) * static_cast<size_t>(m_Width) + static_cast<size_t>(x);
    }
    int m_Width, m_Height;
    int m_X0 = 0, m_Y0 = 0, m_X1 = 0, m_Y1 = 0;
    std::vector<V3> m_Color;
    std::vector<float> m_Depth;
};

// Meshes of hidden physics shapes stay out of the picture, as the engine hides them.
bool Drawn(const std::string& name)
{
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return name.rfind("Box_attach_hide", 0) != 0 && name.rfind("GeoSphere", 0) != 0;
}

// Poses and draws the meshes of both packs for one tile; the viewport must already be set to the
// rectangle the projector was made for. Objects come in name order, and the depth test sorts out
// what covers what.
void DrawTeam(CCanvas& canvas, const CTeam& team, const CLooks& looks, int key,
              const Projector& project)
{
    for (const auto& [name, object] : team.GetObjects()) {
        // Lights and cameras have no geometry and are passed over here.
        if (!object.geometry || !Drawn(name))
            continue;
        for (const ScenePack::MeshFrame& frame : object.geometry->meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                std::vector<V3> normals;
                // Positions, normals and vertices run in parallel, one entry per mesh vertex, so
                // one index serves them all. The vertices are read again just for their texture
                // coordinates.
                const std::vector<V3> positions = PosedPositions(team, name, mesh, key, &normals);
                const std::vector<MeshVertex> vertices = ReadVertices(mesh);
                std::vector<ScreenPoint> screen;
                for (const V3& p : positions)
                    screen.push_back(project(p));
                const std::vector<uint16_t> indices = ReadIndices(mesh);
                const Look& look = looks.Get(mesh.materialname());
                // Written as t + 2 < size because size - 2 would wrap round on an empty list.
                // Left-over indices are ignored: seven of them give two triangles.
                for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                    ScreenPoint p[3];
                    V3 n[3];
                    float u[3], v[3];
                    for (int k = 0; k < 3; ++k) {
                        const uint16_t i = indices[t + static_cast<size_t>(k)];
                        p[k] = screen[i];
                        n[k] = normals[i];
                        u[k] = vertices[i].u;
                        v[k] = vertices[i].v;
                    }
                    canvas.Triangle(p, n, u, v, look);
                }
            }
    }
}

// An orthographic view along `forward` with `up`, centred on `centre`, `scale` pixels a unit.
Projector Orthographic(V3 forward, V3 up, V3 centre, float scale, int x, int y, int width,
                       int height)
{
    // The cross product forward x up, which needs the two perpendicular. The sheet's side view,
    // forward (-1,0,0) and up (0,0,1), gives (0,1,0): world y runs to the right.
    const V3 right{forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
                   forward.x * up.y - forward.y * up.x};
    // Captures by value, since the projector is called after this function's parameters are gone.
    // Each point is valid, as a parallel view has no eye to be behind; depth may be negative and
    // still sorts.
    return [=](V3 p) {
        const V3 d = p - centre;
        return ScreenPoint{
            static_cast<float>(x) + 0.5f * static_cast<float>(width) + Dot(d, right) * scale,
            static_cast<float>(y) + 0.5f * static_cast<float>(height) - Dot(d, up) * scale,
            Dot(d, forward), true};
    };
}

// A camera's view: world matrix looking along its local -z with local y up, and its projection.
Projector Perspective(const Mat& camera, const Mat& projection, int x, int y, int width, int height)
{
    // With row vectors the matrix rows are the camera's axes and position. Dot products with them
    // replace an inverse, which holds while the axes are of unit length.
    const V3 right{camera[0], camera[1], camera[2]}, up{camera[4], camera[5], camera[6]},
        back{camera[8], camera[9], camera[10]}, eye{camera[12], camera[13], camera[14]};
    return [=](V3 p) {
        const V3 d = p - eye;
        // Distance ahead of the eye: the camera looks along its negative z, so points in front
        // come out positive.
        const float z = -Dot(d, back);
        // The projection's vertical field of view over the tile's own shape.
        const float sx = Dot(d, right) / z * projection[5] * static_cast<float>(height) /
                         static_cast<float>(width);
        const float sy = Dot(d, up) / z * projection[5];
        // In the 360 by 260 tile the factor 260/360 in sx cancels the width, so both axes get 130
        // * projection[5] pixels per unit of slope and nothing is stretched. Points nearer than
        // 0.5 are marked invalid, which also covers the division by a z of zero.
        return ScreenPoint{static_cast<float>(x) + 0.5f * static_cast<float>(width) * (1.0f + sx),
                           static_cast<float>(y) + 0.5f * static_cast<float>(height) * (1.0f - sy),
                           z, z > 0.5f};
    };
}

}  // namespace

bool WriteTeamSheet(const CTeam& team, const std::vector<int>& frames, const std::string& camera,
                    const std::string& path)
{
    const CLooks looks(team);
    const int rowHeight = 2 * kRowHeight;
    CCanvas canvas(kSheetWidth, rowHeight * static_cast<int>(frames.size()));
    // The team's middle: between the lead dummy and the sleigh's.
    const V3 lead = Translation(team.World("PathMoveDummy01", 0));
    // Both dummies are taken at key 0 for all rows, so the framing stays fixed and movement
    // between the frames shows.
    const V3 sleigh = Translation(team.World("PathMoveDummy05", 0));
    const V3 centre = (lead + sleigh) * 0.5f + V3{0, 0, 1.0f};
    // Leaves 20 pixels at each side and four units beyond the dummies' distance: 16 units apart
    // gives 860 / 20 = 43 pixels a unit.
    const float scale = static_cast<float>(kSideWidth - 40) / (Length(sleigh - lead) + 4.0f);
    const Object* view = team.Find(camera);
    for (size_t row = 0; row < frames.size(); ++row) {
        const int y = static_cast<int>(row) * rowHeight;
        const int key = frames[row];
        canvas.SetViewport(0, y, kSideWidth, kRowHeight);
        DrawTeam(canvas, team, looks, key,
                 Orthographic({-1, 0, 0}, {0, 0, 1}, centre, scale, 0, y, kSideWidth, kRowHeight));
        canvas.SetViewport(0, y + kRowHeight, kSideWidth, kRowHeight);
        // Looking down with up along -x makes right (0,1,0), the same as in the side view above,
        // so the two bands line up column by column.
        DrawTeam(canvas, team, looks, key,
                 Orthographic({0, 0, -1}, {-1, 0, 0}, centre, scale, 0, y + kRowHeight, kSideWidth,
                              kRowHeight));
        canvas.SetViewport(kSideWidth, y, kSquare, kRowHeight);
        // Centred on the lead dummy with a fixed scale: 70 pixels a unit shows about 5.1 by 3.7
        // units.
        DrawTeam(canvas, team, looks, key,
                 Orthographic({0, 1, 0}, {0, 0, 1}, lead + V3{0, 0, 1.0f}, 70.0f, kSideWidth, y,
                              kSquare, kRowHeight));
        canvas.SetViewport(kSideWidth, y + kRowHeight, kSquare, kRowHeight);
        // An unknown name, or one that is not a camera, leaves this tile as empty background.
        if (view && view->camera) {
            Mat projection{};
            MatrixFromPack(view->camera->projectionmatrix(), projection.data());
            // The camera stays at its key 0 while the team is posed at the row's key.
            DrawTeam(canvas, team, looks, key,
                     Perspective(team.World(camera, 0), projection, kSideWidth, y + kRowHeight,
                                 kSquare, kRowHeight));
        }
    }
    return canvas.Write(path);
}

// Lays the frames out as columns, each with four square tiles from top to bottom, all at the same
// scale.
bool WriteCloseUp(const CTeam& team, const std::string& object, const std::vector<int>& frames,
                  float scale, const std::string& path)
{
    const CLooks looks(team);
    constexpr int kTile = 400;
    // From the side, from ahead on the right, from behind and above, as the shots that follow
    // the team see it, and from straight behind, as the close shot from behind does.
    const V3 eyes[3] = {{-4.0f, -5.0f, 1.5f}, {2.0f, 5.0f, 2.5f}, {0.0f, 6.0f, 1.5f}};
    CCanvas canvas(kTile * static_cast<int>(frames.size()), 4 * kTile);
    // Fixed at key 0 like the sheet's centre, so the object may shift within its tile from frame
    // to frame.
    const V3 centre = Translation(team.World(object, 0)) + V3{0, 0, 0.9f};
    for (size_t i = 0; i < frames.size(); ++i) {
        const int x = static_cast<int>(i) * kTile;
        canvas.SetViewport(x, 0, kTile, kTile);
        DrawTeam(canvas, team, looks, frames[i],
                 Orthographic({1, 0, 0}, {0, 0, 1}, centre, scale, x, 0, kTile, kTile));
        for (int row = 1; row <= 3; ++row) {
            // Turns the offset of an eye into a unit direction towards the object: (0, 6, 1.5)
            // becomes about (0, -0.97, -0.24). Its length has no effect on the picture, as the
            // view is parallel.
            const V3 forward = eyes[row - 1] * (-1.0f / Length(eyes[row - 1]));
            canvas.SetViewport(x, row * kTile, kTile, kTile);
            // Taking the part along forward out of the z axis keeps up perpendicular, as
            // Orthographic needs. A view straight down would leave a zero vector here.
            DrawTeam(canvas, team, looks, frames[i],
                     Orthographic(forward, V3{0, 0, 1} - forward * forward.z, centre, scale, x,
                                  row * kTile, kTile, kTile));
        }
    }
    return canvas.Write(path);
}

}  // namespace TeamCheck
