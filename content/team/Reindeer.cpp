#include "Reindeer.h"

#include "Sdf.h"
#include "Simplify.h"

#include <algorithm>
#include <cmath>

namespace Team {

namespace {

constexpr float kDegree = kPi / 180.0f;
constexpr int kPeriod = 30;
// How far (units) simplifying the marching-cubes surfaces may move them: the body's flanks need
// only a fraction of the grid's triangles, and 0.02 stays within about three pixels when a
// reindeer fills a third of the screen (a software rasteriser pays for every triangle of the
// eight); the small mane locks keep closer to their shape.
constexpr float kBodyTolerance = 0.02f;
constexpr float kManeTolerance = 0.01f;
// The tail is a few pixels in most shots: its tufts may lose their tips.
constexpr float kTailTolerance = 0.015f;
// How far past the body's end (units along the projection) a surface facing straight back maps;
// short of the texture's far edge, where filtering would wrap round to the dark nose.
constexpr float kRumpReach = 0.3f;

// Texture coordinates of the fur's side projection at (y, z): u from the nose, v down.
void SetFurUv(Vertex& vertex, float y, float z)
{
    vertex.u0 = vertex.u1 = Clamp01(0.5f + y * 0.4f);
    vertex.v0 = vertex.v1 = Clamp01(1.0f - z * 0.5f);
}

float Wave(int frame, float peak)
{
    return std::cos(2.0f * kPi * (static_cast<float>(frame) - peak) / kPeriod);
}

// A leg as four bones: the upper two found by two-bone inverse kinematics, the cannon at a
// prescribed angle, and the hoof node at the sole, kept level.
struct Leg {
    std::string prefix;  // "FrontL", "RearR"
    bool fore;
    float side;  // +1 left (+x), -1 right
    int touchdown;
    int bones[4];
    float lengths[3];  // upper, lower, cannon to the sole
};

struct LegPose {
    Vec3 sole;
    float cannonAngle;
};

LegPose GallopPose(const Leg& leg, int frame)
{
    const int stance = leg.fore ? 9 : 10;
    const float slide = leg.fore ? 0.60f : 0.65f;
    const float lift = leg.fore ? 0.30f : 0.22f;
    const float fold = (leg.fore ? 95.0f : 50.0f) * kDegree;
    const float centre = leg.fore ? -0.40f : 0.50f;
    const int since = ((frame - leg.touchdown) % kPeriod + kPeriod) % kPeriod;
    LegPose pose;
    pose.sole.x = leg.side * (leg.fore ? 0.13f : 0.12f);
    if (since < stance) {
        // On the ground: sliding back while rising a hair, so touchdown is the lowest frame.
        const float u = static_cast<float>(since) / static_cast<float>(stance);
        pose.sole.y = centre - 0.5f * slide + slide * u;
        pose.sole.z = 0.01f * (static_cast<float>(since) / static_cast<float>(stance - 1));
        pose.cannonAngle = Lerp(-15.0f, 15.0f, u) * kDegree;
    } else {
        const float s = static_cast<float>(since - stance) / static_cast<float>(kPeriod - stance);
        const float eased = 0.5f - 0.5f * std::cos(kPi * s);
        pose.sole.y = centre + 0.5f * slide - slide * eased;
        pose.sole.z = 0.011f + lift * std::sin(kPi * s);
        pose.cannonAngle = Lerp(15.0f, -15.0f, s) * kDegree + fold * std::sin(kPi * s);
    }
    return pose;
}

// Sets the leg's rotations for one frame so that its sole meets the pose.
void PoseLeg(CRig& rig, const Leg& leg, int frame, const LegPose& pose)
{
    const int upper = leg.bones[0];
    const Matrix parent = rig.World(rig.GetParent(upper), frame);
    const float parentAngle = DownAngle(parent.TransformNormal({0, 0, -1}));
    const Vec3 root = rig.Position(upper, frame);
    const Vec3 wrist = pose.sole - DownDirection(pose.cannonAngle) * leg.lengths[2];
    const float l1 = leg.lengths[0], l2 = leg.lengths[1];
    Vec3 reach{0.0f, wrist.y - root.y, wrist.z - root.z};
    const float d = std::min(Length(reach), 0.97f * (l1 + l2));
    const float bend =
        std::acos(std::clamp((l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d), -1.0f, 1.0f));
    // Elbows bend back, stifles forward.
    const float upperAngle = DownAngle(reach) + (leg.fore ? bend : -bend);
    const Vec3 joint = root + DownDirection(upperAngle) * l1;
    const Vec3 lowerReach = root + Normalize(reach) * d - joint;
    const float lowerAngle = DownAngle(lowerReach);
    rig.SetRotation(upper, frame, Pitch(upperAngle - parentAngle));
    rig.SetRotation(leg.bones[1], frame, Pitch(lowerAngle - upperAngle));
    rig.SetRotation(leg.bones[2], frame, Pitch(pose.cannonAngle - lowerAngle));
    rig.SetRotation(leg.bones[3], frame, Pitch(-pose.cannonAngle));
}

struct Bones {
    int pelvis, ribcage, strand, neck[4], head, jaw, earL, earR, tail[2];
    std::vector<Leg> legs;
};

Bones BuildSkeleton(CRig& rig, const std::string& n)
{
    Bones b;
    const Vec3 pelvis{0, 0.42f, 0.80f}, ribcage{0, -0.22f, 0.82f};
    b.pelvis = rig.Add(n + "Pelvis", -1, pelvis);
    b.ribcage = rig.Add(n + "Ribcage", b.pelvis, ribcage - pelvis);
    b.strand = rig.Add(n + "Muscle Strand03", b.ribcage, Vec3{0, -0.32f, -0.10f});
    const Vec3 neck[5] = {{0, -0.50f, 0.92f},
                          {0, -0.62f, 0.99f},
                          {0, -0.74f, 1.06f},
                          {0, -0.85f, 1.12f},
                          {0, -0.95f, 1.17f}};
    int parent = b.ribcage;
    Vec3 from = ribcage;
    for (int i = 0; i < 4; ++i) {
        b.neck[i] = rig.Add(n + "Neck" + std::to_string(i + 1), parent, neck[i] - from);
        parent = b.neck[i];
        from = neck[i];
    }
    b.head = rig.Add(n + "Head", b.neck[3], neck[4] - neck[3]);
    b.jaw = rig.Add(n + "Jaw", b.head, Vec3{0, -0.12f, -0.10f});
    b.earL = rig.Add(n + "LUxo01", b.head, Vec3{0.07f, 0.01f, 0.05f});
    b.earR = rig.Add(n + "RUxo01", b.head, Vec3{-0.07f, 0.01f, 0.05f});
    b.tail[0] = rig.Add(n + "Tail1", b.pelvis, Vec3{0, 0.24f, 0.06f});
    b.tail[1] = rig.Add(n + "Tail2", b.tail[0], Vec3{0, 0.06f, 0.0f});
    struct LegSpec {
        const char* prefix;
        bool fore;
        float side;
        int touchdown;
    };
    const LegSpec specs[4] = {{"RearR", false, -1, 24},
                              {"RearL", false, 1, 16},
                              {"FrontL", true, 1, 25},
                              {"FrontR", true, -1, 3}};
    for (const LegSpec& s : specs) {
        Leg leg;
        leg.prefix = s.prefix;
        leg.fore = s.fore;
        leg.side = s.side;
        leg.touchdown = s.touchdown;
        if (s.fore) {
            leg.lengths[0] = 0.26f;
            leg.lengths[1] = 0.29f;
            leg.lengths[2] = 0.29f;
        } else {
            leg.lengths[0] = 0.32f;
            leg.lengths[1] = 0.34f;
            leg.lengths[2] = 0.34f;
        }
        const std::string stem = n + s.prefix + "Leg";
        const Vec3 top =
            s.fore ? Vec3{s.side * 0.13f, -0.38f, 0.62f} : Vec3{s.side * 0.12f, 0.46f, 0.74f};
        const int trunk = s.fore ? b.ribcage : b.pelvis;
        leg.bones[0] =
            rig.Add(stem + (s.fore ? "Upper" : "Thigh"), trunk, top - (s.fore ? ribcage : pelvis));
        leg.bones[1] =
            rig.Add(stem + (s.fore ? "Lower" : "Shin"), leg.bones[0], {0, 0, -leg.lengths[0]});
        leg.bones[2] = rig.Add(stem + "Cannon", leg.bones[1], {0, 0, -leg.lengths[1]});
        leg.bones[3] = rig.Add(stem + "Hoof", leg.bones[2], {0, 0, -leg.lengths[2]});
        b.legs.push_back(leg);
    }
    return b;
}

void Gallop(CRig& rig, const Bones& b)
{
    for (int f = 0; f < kGallopFrames; ++f) {
        const int frame = f % kPeriod;  // key 30 repeats key 0
        // Highest in the suspension, nose up in hind stance and down in fore stance.
        const float bob = 0.03f * Wave(frame, 14.0f);
        const float pitch = 5.0f * kDegree * Wave(frame, 5.0f);
        rig.SetRotation(b.pelvis, f, Pitch(pitch) * Matrix::Translation({0, 0, bob}));
        rig.SetRotation(b.ribcage, f, Pitch(4.0f * kDegree * Wave(frame, 2.0f)));
        const float neck = 7.0f * kDegree * Wave(frame, 5.0f);
        for (int i = 0; i < 4; ++i)
            rig.SetRotation(b.neck[i], f, Pitch(0.25f * neck));
        rig.SetRotation(b.head, f, Pitch(-0.4f * neck - pitch));
        // Ears laid back and tail raised, lagging the trunk by three frames.
        const float lag = Wave(frame, 8.0f);
        rig.SetRotation(b.earL, f, Pitch((25.0f + 6.0f * lag) * kDegree));
        rig.SetRotation(b.earR, f, Pitch((25.0f + 6.0f * lag) * kDegree));
        rig.SetRotation(b.tail[0], f, Pitch((-25.0f + 8.0f * lag) * kDegree));
        for (const Leg& leg : b.legs)
            PoseLeg(rig, leg, f, GallopPose(leg, frame));
    }
}

// Flesh round the frame-0 skeleton; shapes blend into what came before, trunk first.
CSdfModel BodyField(const CRig& rig, const Bones& b)
{
    auto at = [&](int bone) { return rig.Position(bone, 0); };
    auto frame = [&](int bone) { return rig.World(bone, 0); };
    CSdfModel body;
    const Matrix ribs = frame(b.ribcage), hips = frame(b.pelvis);
    body.AddEllipsoid(ribs.TransformPoint({0, -0.02f, -0.07f}), ribs, {0.21f, 0.38f, 0.27f}, 0.0f,
                      b.ribcage, 0.14f);
    body.AddEllipsoid(hips.TransformPoint({0, 0.06f, -0.03f}), hips, {0.20f, 0.30f, 0.23f}, 0.18f,
                      b.pelvis, 0.14f);
    const Matrix chest = frame(b.strand);
    body.AddEllipsoid(chest.TransformPoint({0, 0.02f, 0.0f}), chest, {0.17f, 0.15f, 0.21f}, 0.12f,
                      b.strand, 0.08f);
    // Neck: thick and low, tapering to the poll.
    const float neckRadius[5] = {0.19f, 0.17f, 0.15f, 0.13f, 0.12f};
    for (int i = 0; i < 4; ++i) {
        const int next = i < 3 ? b.neck[i + 1] : b.head;
        body.AddCapsule(at(b.neck[i]), at(next), neckRadius[i], neckRadius[i + 1], 0.11f, b.neck[i],
                        0.12f);
    }
    // Head: skull, a deep blunt muzzle, the lower jaw, ears.
    const Matrix head = frame(b.head);
    const Vec3 forward = head.TransformNormal(Normalize({0, -0.9f, -0.42f}));
    const Vec3 skull = at(b.head) + forward * 0.10f;
    const Vec3 up = Normalize(Cross(Cross(forward, Vec3{0, 0, 1}), forward) * -1.0f);
    body.AddEllipsoid(skull, Matrix::FromAxes({1, 0, 0}, forward * -1.0f, up, {0, 0, 0}),
                      {0.10f, 0.15f, 0.115f}, 0.06f, b.head, 0.05f);
    body.AddCapsule(skull + forward * 0.08f, at(b.head) + forward * 0.36f, 0.085f, 0.07f, 0.04f,
                    b.head, 0.05f);
    body.AddCapsule(at(b.jaw), at(b.head) + forward * 0.33f - up * 0.05f, 0.05f, 0.035f, 0.03f,
                    b.jaw, 0.03f);
    for (int ear : {b.earL, b.earR}) {
        const Matrix e = frame(ear);
        body.AddCapsule(e.TransformPoint({0, 0, 0}),
                        e.TransformPoint({0.05f * (ear == b.earL ? 1 : -1), 0.0f, 0.12f}), 0.035f,
                        0.028f, 0.025f, ear, 0.03f);
    }
    // Legs: thigh into the trunk, thinner below, big hooves.
    for (const Leg& leg : b.legs) {
        const float top = leg.fore ? 0.10f : 0.12f;
        body.AddCapsule(at(leg.bones[0]), at(leg.bones[1]), top, 0.07f, 0.06f, leg.bones[0], 0.06f);
        body.AddCapsule(at(leg.bones[1]), at(leg.bones[2]), 0.07f, 0.05f, 0.03f, leg.bones[1],
                        0.05f);
        const Vec3 sole = at(leg.bones[3]);
        const Vec3 fetlock = at(leg.bones[2]) + (sole - at(leg.bones[2])) * (0.2f / 0.29f);
        body.AddCapsule(at(leg.bones[2]), fetlock, 0.05f, 0.045f, 0.025f, leg.bones[2], 0.04f);
        body.AddEllipsoid(sole + Vec3{0, -0.01f, 0.05f}, Matrix::Identity(), {0.06f, 0.07f, 0.05f},
                          0.03f, leg.bones[3], 0.03f);
    }
    return body;
}

// The tail: a short flat stub from under the croup that ends in a broad, flat tuft of hair,
// blended into one shape so no crease between them darkens it; finer than the body's grid can
// carry, so it is a surface of its own. Its root sits inside the rump, so the lagging tail stays
// attached as it swings.
CSdfModel TailField(const CRig& rig, const Bones& b)
{
    const Matrix root = rig.World(b.tail[0], 0), tip = rig.World(b.tail[1], 0);
    CSdfModel tail;
    tail.AddEllipsoid(root.TransformPoint({0, 0.12f, -0.01f}), root, {0.06f, 0.08f, 0.035f}, 0.0f,
                      b.tail[0], 0.06f);
    tail.AddEllipsoid(tip.TransformPoint({0, 0.15f, -0.02f}), tip, {0.065f, 0.05f, 0.022f}, 0.04f,
                      b.tail[1], 0.05f);
    return tail;
}

// The side projection: u along the body, v down; the fur texture paints zones by (y, z).
// Surfaces of the haunches that face backwards (and those under the tail, down between the
// thighs) map past the body's far end, as far as they turn away, where the texture paints the
// rump patch: the patch then follows the curve of the buttocks and shades off into the flanks
// and the croup instead of lying on them as a disc.
void ProjectUv(Vertex& vertex)
{
    const float rear = Clamp01(vertex.normal.y - 0.6f * vertex.normal.z) *
                       SmoothStep(0.35f, 0.6f, vertex.position.y);
    SetFurUv(vertex, vertex.position.y + kRumpReach * rear, vertex.position.z);
}

// The mane's own texture covers only a square of the throat's side view (from ahead of the jaw
// back past the chest, from above the withers down), so its hanging strands get several texels
// each.
constexpr struct {
    float front, top, size;
} kManeArea{-1.3f, 1.3f, 1.2f};

void ProjectManeUv(Vertex& vertex)
{
    vertex.u0 = vertex.u1 = Clamp01((vertex.position.y - kManeArea.front) / kManeArea.size);
    vertex.v0 = vertex.v1 = Clamp01((kManeArea.top - vertex.position.z) / kManeArea.size);
}

// The tail is the rump patch's white all over, so from behind it reads as a tuft on the patch
// and not as a dark spot in it.
void ProjectTailUv(Vertex& vertex)
{
    SetFurUv(vertex, kRumpReach + 0.75f, 0.8f);
}

// Antlers in world space at frame 0, mirrored for the two sides: a beam up and back with an
// elbow and a back tine, tips forward; brow tines forward over the face (a flat shovel on the
// left, a spike on the right), a bez tine and two top points.
void BuildAntlers(CMeshBuilder& mesh, const CRig& rig, const Bones& b)
{
    const Matrix head = rig.World(b.head, 0);
    const Matrix toHead = head.RigidInverse();
    const Vec3 poll = rig.Position(b.head, 0);
    for (float side : {1.0f, -1.0f}) {
        auto p = [&](float x, float y, float z) { return poll + Vec3{side * x, y, z}; };
        const std::vector<Vec3> beam = {p(0.06f, 0.03f, 0.06f), p(0.10f, 0.10f, 0.30f),
                                        p(0.18f, 0.20f, 0.48f), p(0.26f, 0.14f, 0.62f),
                                        p(0.30f, 0.02f, 0.72f), p(0.30f, -0.10f, 0.78f)};
        std::vector<std::vector<Vec3>> tines = {
            {beam[2], beam[2] + Vec3{side * 0.02f, 0.15f, 0.10f}},   // back
            {beam[1], beam[1] + Vec3{side * 0.02f, -0.16f, 0.08f}},  // bez
            {beam[4], beam[4] + Vec3{side * 0.03f, -0.03f, 0.14f}},  // top
            {beam[5] - Vec3{0, -0.02f, 0.02f}, beam[5] + Vec3{side * -0.05f, -0.10f, 0.06f}}};
        // Brow tines converge a little over the face.
        const Vec3 brow = beam[0] + Vec3{0, -0.01f, 0.05f};
        tines.push_back({brow, brow + Vec3{-side * 0.03f, -0.16f, 0.04f},
                         brow + Vec3{-side * 0.05f, -0.25f, -0.01f}});
        if (side > 0.0f)  // the shovel: a second prong beside the first
            tines.push_back(
                {brow, brow + Vec3{side * 0.02f, -0.15f, 0.07f}, brow + Vec3{0.0f, -0.24f, 0.05f}});
        std::vector<float> radii = {0.045f, 0.04f, 0.035f, 0.03f, 0.026f, 0.022f};
        std::vector<Vec3> local;
        for (Vec3 q : beam)
            local.push_back(toHead.TransformPoint(q));
        AddTube(mesh, local, radii, 6, {0, 0, 1, 1});
        for (const auto& tine : tines) {
            std::vector<Vec3> points;
            std::vector<float> r;
            for (size_t i = 0; i < tine.size(); ++i) {
                points.push_back(toHead.TransformPoint(tine[i]));
                r.push_back(i + 1 == tine.size() ? 0.012f : 0.025f);
            }
            AddTube(mesh, points, r, 6, {0, 0, 1, 1});
        }
    }
}

}  // namespace

Reindeer BuildReindeer(const std::string& name, const ReindeerLook& look)
{
    Reindeer deer{name,
                  CRig(kGallopFrames),
                  CMeshBuilder(look.bodyMaterial, 1),
                  CMeshBuilder(look.antlerMaterial, 1),
                  {CMeshBuilder(look.maneMaterial, 1), CMeshBuilder(look.maneMaterial, 1),
                   CMeshBuilder(look.maneMaterial, 1), CMeshBuilder(look.maneMaterial, 1)},
                  {}};
    const Bones bones = BuildSkeleton(deer.rig, name);
    Gallop(deer.rig, bones);
    const std::vector<std::string> boneNames = deer.rig.GetNames();

    const CSdfModel body = BodyField(deer.rig, bones);
    deer.body.SetBones(boneNames);
    AppendSurface(deer.body, SimplifySurface(body.Polygonise(0.05f), kBodyTolerance), ProjectUv,
                  &body);
    const CSdfModel tail = TailField(deer.rig, bones);
    AppendSurface(deer.body, SimplifySurface(tail.Polygonise(0.02f), kTailTolerance), ProjectTailUv,
                  &tail);
    BuildAntlers(deer.antlers, deer.rig, bones);

    // The pale throat mane: four locks hanging under the neck, jaw to chest, each a flat pad
    // with pointed tufts hanging from it, so that its lower edge is ragged and not a smooth
    // round blob.
    const Matrix jawInverse = deer.rig.World(bones.jaw, 0).RigidInverse();
    const int owners[4] = {bones.jaw, bones.neck[3], bones.neck[2], bones.neck[1]};
    const Vec3 tops[5] = {deer.rig.Position(bones.jaw, 0), deer.rig.Position(bones.neck[3], 0),
                          deer.rig.Position(bones.neck[2], 0), deer.rig.Position(bones.neck[1], 0),
                          deer.rig.Position(bones.neck[0], 0)};
    for (int i = 0; i < 4; ++i) {
        // Each lock overlaps its neighbours, so together they hang as one fringe.
        const float step = static_cast<float>(i);
        const Vec3 along = tops[i + 1] - tops[i];
        const Vec3 drop{0, 0, 0.15f + 0.015f * step};
        const Vec3 centre = (tops[i] + tops[i + 1]) * 0.5f - drop;
        CSdfModel lock;
        lock.AddEllipsoid(centre, Matrix::Identity(),
                          {0.06f, 0.5f * Length(along) + 0.05f, 0.075f + 0.01f * step}, 0.0f,
                          owners[i], 0.1f);
        for (int k = 0; k < 3; ++k) {
            // The tufts hang a little back, as the gallop's wind combs them, of uneven lengths.
            constexpr float kLonger[3] = {0.05f, 0.0f, 0.025f};
            const Vec3 root = tops[i] + along * (0.2f + 0.3f * static_cast<float>(k)) - drop;
            const float length = 0.13f + 0.012f * step + kLonger[(i + k) % 3];
            lock.AddCapsule(root, root + Vec3{0, 0.06f, -length}, 0.05f, 0.016f, 0.03f, owners[i],
                            0.1f);
        }
        CMeshBuilder& mane = deer.mane[static_cast<size_t>(i)];
        mane.SetBones(boneNames);
        AppendSurface(mane, SimplifySurface(lock.Polygonise(0.038f), kManeTolerance), ProjectManeUv,
                      &lock);
        deer.maneCentres[static_cast<size_t>(i)] = jawInverse.TransformPoint(centre);
    }
    return deer;
}

}  // namespace Team
