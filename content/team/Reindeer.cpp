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
// only a fraction of the grid's triangles, and 0.028 stays within about three pixels when a
// reindeer fills a third of the screen (a software rasteriser pays for every triangle of the
// eight); the mane's locks and the tail are a few pixels in most shots.
constexpr float kBodyTolerance = 0.028f;
constexpr float kManeCell = 0.035f;
constexpr float kManeTolerance = 0.015f;
constexpr float kTailTolerance = 0.015f;
// The head carries the face's features (brows, muzzle, ears) on a finer grid than the body's, and
// keeps closer to them; the eyes, on a finer one still, need only keep round.
constexpr float kHeadCell = 0.03f;
constexpr float kHeadTolerance = 0.012f;
constexpr float kEyeCell = 0.015f;
constexpr float kEyeTolerance = 0.006f;
// How far past the body's end (units along the projection) a surface facing straight back maps;
// short of the texture's far edge, where filtering would wrap round to the dark nose.
constexpr float kRumpReach = 0.3f;

// The fur's side view of the unposed reindeer (see CFurProjection): u from y, nose first, v down
// from z, over this rectangle.
constexpr struct {
    float front, length, top, height;
} kFurArea{-1.5f, 3.0f, 1.8f, 2.15f};

// Where the tail samples the fur: inside the white rump patch.
constexpr float kRumpPatchY = 1.05f, kRumpPatchZ = 0.75f;

void SetFurUv(Vertex& vertex, float y, float z)
{
    vertex.u0 = vertex.u1 = Clamp01((y - kFurArea.front) / kFurArea.length);
    vertex.v0 = vertex.v1 = Clamp01((kFurArea.top - z) / kFurArea.height);
}

// Each leg's top joint (on the left side; the right mirrors it) and its three bones' lengths:
// the upper two, then the cannon down to the sole.
constexpr Vec3 kForeLegTop{0.13f, -0.38f, 0.62f}, kHindLegTop{0.12f, 0.46f, 0.74f};
constexpr float kForeLegLengths[3] = {0.26f, 0.29f, 0.29f};
constexpr float kHindLegLengths[3] = {0.32f, 0.34f, 0.34f};

// The head's own axes, from the poll: across (+x, its left), along the face towards the nose,
// and up from the face.
struct FaceFrame {
    Vec3 poll, across, along, up;

    Vec3 At(float x, float forward, float height) const
    {
        return poll + across * x + along * forward + up * height;
    }
    Matrix Axes() const { return Matrix::FromAxes(across, along, up, {0, 0, 0}); }
};

// The face points forward and down from the head bone, whose frame the neck pitches.
FaceFrame Face(const Matrix& head)
{
    const Vec3 along = head.TransformNormal(Normalize({0.0f, -0.9f, -0.42f}));
    const Vec3 across = head.TransformNormal({1.0f, 0.0f, 0.0f});
    return {head.GetTranslation(), across, along, Cross(along, across)};
}

// Each eye's centre in the face frame (the left one; the right mirrors it).
constexpr Vec3 kEye{0.072f, 0.135f, 0.006f};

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

// Each hoof slides back along the ground through its stance, then swings forward, folding at
// the knee or hock as it passes under the body and reaching out straight well before it lands:
// between strides the fores stretch forward and the hinds back, as a gallop reads.
LegPose GallopPose(const Leg& leg, int frame)
{
    const int stance = leg.fore ? 9 : 10;
    const float slide = leg.fore ? 0.80f : 0.85f;
    const float lift = leg.fore ? 0.22f : 0.16f;
    const float fold = (leg.fore ? 50.0f : 30.0f) * kDegree;
    const float centre = leg.fore ? -0.45f : 0.55f;
    // The part of the swing spent bringing the hoof forward; the rest it hangs reaching out.
    constexpr float kReachingSwing = 0.75f;
    const int since = ((frame - leg.touchdown) % kPeriod + kPeriod) % kPeriod;
    LegPose pose;
    pose.sole.x = leg.side * (leg.fore ? kForeLegTop.x : kHindLegTop.x);
    if (since < stance) {
        // On the ground: sliding back while rising a hair, so touchdown is the lowest frame.
        const float u = static_cast<float>(since) / static_cast<float>(stance);
        pose.sole.y = centre - 0.5f * slide + slide * u;
        pose.sole.z = 0.01f * (static_cast<float>(since) / static_cast<float>(stance - 1));
        pose.cannonAngle = Lerp(-15.0f, 15.0f, u) * kDegree;
    } else {
        const float s = static_cast<float>(since - stance) / static_cast<float>(kPeriod - stance);
        const float forward = std::min(1.0f, s / kReachingSwing);
        const float eased = 0.5f - 0.5f * std::cos(kPi * forward);
        pose.sole.y = centre + 0.5f * slide - slide * eased;
        pose.sole.z = 0.011f + lift * std::sin(kPi * s);
        pose.cannonAngle = Lerp(15.0f, -15.0f, forward) * kDegree + fold * std::sin(kPi * forward);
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
    // The neck rises steeply enough that the head shows over the back from behind.
    const Vec3 neck[5] = {{0, -0.50f, 0.92f},
                          {0, -0.60f, 0.995f},
                          {0, -0.70f, 1.07f},
                          {0, -0.80f, 1.145f},
                          {0, -0.90f, 1.22f}};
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
        std::copy_n(s.fore ? kForeLegLengths : kHindLegLengths, 3, leg.lengths);
        const std::string stem = n + s.prefix + "Leg";
        const Vec3 corner = s.fore ? kForeLegTop : kHindLegTop;
        const Vec3 top{s.side * corner.x, corner.y, corner.z};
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

// Flesh round the frame-0 skeleton, trunk first; each shape blends into what came before.
// A deep chest under a hump at the withers, a barrel that tucks up behind the ribs into
// slimmer loins, and a croup sloping to the tail over haunches that run down into the thighs:
// from the side the trunk narrows from front to back instead of running on as an even tube.
// The head is a surface of its own (HeadField), into which the neck runs.
CSdfModel BodyField(const CRig& rig, const Bones& b)
{
    auto at = [&](int bone) { return rig.Position(bone, 0); };
    auto frame = [&](int bone) { return rig.World(bone, 0); };
    CSdfModel body;
    const Matrix ribs = frame(b.ribcage), hips = frame(b.pelvis);
    body.AddEllipsoid(ribs.TransformPoint({0, -0.08f, -0.06f}), ribs, {0.21f, 0.34f, 0.27f}, 0.0f,
                      b.ribcage, 0.14f);
    body.AddEllipsoid(ribs.TransformPoint({0, 0.3f, 0.05f}), ribs, {0.18f, 0.32f, 0.15f}, 0.1f,
                      b.ribcage, 0.14f);
    body.AddEllipsoid(ribs.TransformPoint({0, -0.13f, 0.21f}), ribs, {0.1f, 0.19f, 0.14f}, 0.08f,
                      b.ribcage, 0.1f);
    body.AddEllipsoid(hips.TransformPoint({0, -0.02f, 0.02f}), hips, {0.15f, 0.28f, 0.16f}, 0.14f,
                      b.pelvis, 0.14f);
    for (float side : {1.0f, -1.0f})
        body.AddEllipsoid(hips.TransformPoint({side * 0.09f, 0.1f, -0.1f}), hips,
                          {0.09f, 0.14f, 0.19f}, 0.08f, b.pelvis, 0.1f);
    const Matrix chest = frame(b.strand);
    body.AddEllipsoid(chest.TransformPoint({0, -0.01f, -0.02f}), chest, {0.16f, 0.15f, 0.22f},
                      0.12f, b.strand, 0.08f);
    // Neck: thick where it leaves the chest, tapering to the throat, and carried low and
    // forward of its bones at the base, so that the withers' hump shows behind it.
    const float neckRadius[4] = {0.21f, 0.175f, 0.15f, 0.13f};
    const Vec3 neckShift[4] = {{0, -0.03f, -0.06f}, {0, -0.01f, -0.025f}, {0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        body.AddCapsule(at(b.neck[i]) + neckShift[i], at(b.neck[i + 1]) + neckShift[i + 1],
                        neckRadius[i], neckRadius[i + 1], 0.11f, b.neck[i], 0.12f);
    // Legs: muscled arms and thighs into the trunk, forearms and gaskins tapering to a knobbly
    // knee or hock, thin cannons, knobbly fetlocks, big hooves.
    for (const Leg& leg : b.legs) {
        const float top = leg.fore ? 0.11f : 0.13f, joint = leg.fore ? 0.08f : 0.085f;
        body.AddCapsule(at(leg.bones[0]), at(leg.bones[1]), top, joint, leg.fore ? 0.06f : 0.07f,
                        leg.bones[0], 0.06f);
        body.AddCapsule(at(leg.bones[1]), at(leg.bones[2]), joint, 0.048f, 0.03f, leg.bones[1],
                        0.05f);
        // The knee bulges to the front, the hock's point to the back.
        const Matrix cannon = frame(leg.bones[2]);
        body.AddEllipsoid(cannon.TransformPoint({0, leg.fore ? -0.005f : 0.03f, 0.0f}), cannon,
                          {0.055f, 0.06f, 0.06f}, 0.02f, leg.bones[2], 0.04f);
        const Vec3 sole = at(leg.bones[3]);
        const Vec3 fetlock = sole + Normalize(at(leg.bones[2]) - sole) * 0.1f;
        body.AddCapsule(at(leg.bones[2]), fetlock, 0.045f, 0.045f, 0.02f, leg.bones[2], 0.04f);
        body.AddEllipsoid(fetlock, Matrix::Identity(), {0.055f, 0.058f, 0.05f}, 0.02f, leg.bones[2],
                          0.04f);
        body.AddEllipsoid(sole + Vec3{0, -0.015f, 0.05f}, Matrix::Identity(),
                          {0.07f, 0.085f, 0.05f}, 0.03f, leg.bones[3], 0.03f);
    }
    return body;
}

// The head: the neck's end (inside the body's neck where they meet, so the two surfaces join
// without a step), a rounded skull with broad cheeks, a long face, a deep blunt muzzle with a
// rounded nose, the lower jaw, brows over the eyes, and short rounded ears.
CSdfModel HeadField(const CRig& rig, const Bones& b)
{
    const FaceFrame face = Face(rig.World(b.head, 0));
    const Matrix axes = face.Axes();
    CSdfModel head;
    head.AddCapsule(rig.Position(b.neck[3], 0), face.At(0, 0.03f, -0.03f), 0.122f, 0.10f, 0.0f,
                    b.neck[3], 0.12f);
    head.AddEllipsoid(face.At(0, 0.06f, 0.0f), axes, {0.085f, 0.12f, 0.09f}, 0.06f, b.head, 0.05f);
    for (float side : {1.0f, -1.0f}) {
        head.AddEllipsoid(face.At(side * 0.045f, 0.07f, -0.075f), axes, {0.045f, 0.075f, 0.055f},
                          0.05f, b.head, 0.05f);
        head.AddEllipsoid(face.At(side * 0.058f, kEye.y + 0.005f, kEye.z + 0.034f), axes,
                          {0.03f, 0.045f, 0.024f}, 0.03f, b.head, 0.05f);
    }
    head.AddCapsule(face.At(0, 0.10f, 0.03f), face.At(0, 0.33f, -0.005f), 0.066f, 0.058f, 0.05f,
                    b.head, 0.05f);
    head.AddEllipsoid(face.At(0, 0.35f, -0.05f), axes, {0.064f, 0.078f, 0.07f}, 0.05f, b.head,
                      0.05f);
    head.AddEllipsoid(face.At(0, 0.40f, -0.035f), axes, {0.058f, 0.035f, 0.052f}, 0.03f, b.head,
                      0.05f);
    head.AddCapsule(face.At(0, 0.10f, -0.115f), face.At(0, 0.36f, -0.105f), 0.045f, 0.034f, 0.03f,
                    b.jaw, 0.03f);
    // Ears: a leaf on a short stalk, out, back and up from their bones, the opening forwards.
    for (int ear : {b.earL, b.earR}) {
        const float side = ear == b.earL ? 1.0f : -1.0f;
        const Matrix e = rig.World(ear, 0);
        const Vec3 base = e.GetTranslation();
        const Vec3 length = e.TransformNormal({side * 0.8f, 0.2f, 0.56f});
        const Vec3 width = Normalize(Cross(length, face.along));
        head.AddCapsule(base, base + length * 0.05f, 0.03f, 0.033f, 0.02f, ear, 0.03f);
        head.AddEllipsoid(base + length * 0.095f,
                          Matrix::FromAxes(width, length, Cross(width, length), {0, 0, 0}),
                          {0.048f, 0.09f, 0.02f}, 0.02f, ear, 0.03f);
    }
    return head;
}

CSdfModel EyesField(const CRig& rig, const Bones& b)
{
    const FaceFrame face = Face(rig.World(b.head, 0));
    CSdfModel eyes;
    for (float side : {1.0f, -1.0f})
        eyes.AddEllipsoid(face.At(side * kEye.x, kEye.y, kEye.z), face.Axes(),
                          {0.02f, 0.026f, 0.02f}, 0.0f, b.head, 0.05f);
    return eyes;
}

// The tail: a short flat stub from under the croup that ends in a broad, flat tuft of hair,
// blended into one shape so no crease between them darkens it; finer than the body's grid can
// carry, so it is a surface of its own. Its root sits inside the rump, so the lagging tail stays
// attached as it swings.
CSdfModel TailField(const CRig& rig, const Bones& b)
{
    const Matrix root = rig.World(b.tail[0], 0), tip = rig.World(b.tail[1], 0);
    CSdfModel tail;
    tail.AddEllipsoid(root.TransformPoint({0, 0.07f, -0.01f}), root, {0.06f, 0.07f, 0.035f}, 0.0f,
                      b.tail[0], 0.06f);
    tail.AddEllipsoid(tip.TransformPoint({0, 0.07f, -0.02f}), tip, {0.06f, 0.045f, 0.025f}, 0.04f,
                      b.tail[1], 0.05f);
    return tail;
}

// The fur's texture coordinates: the side view of the reindeer unposed, every bone's rotation
// undone (legs hanging straight, the head level), so that a leg that frame 0 lifts or folds is
// painted as one standing, its hoof dark and its band white wherever it is. Surfaces of the
// haunches that face backwards (and those under the tail, down between the thighs) map past the
// body's far end, as far as they turn away, where the texture paints the rump patch: the patch
// then follows the curve of the buttocks and shades off into the flanks and the croup instead
// of lying on them as a disc.
class CFurProjection {
public:
    CFurProjection(const CRig& rig, const CSdfModel& field) : m_Field(field)
    {
        for (int bone = 0; bone < rig.GetCount(); ++bone)
            m_ToRest.push_back(rig.World(bone, 0).RigidInverse() * rig.Rest(bone));
    }

    void operator()(Vertex& vertex) const
    {
        Vertex weighted = vertex;
        m_Field.AssignWeights(weighted);
        Vec3 position{0, 0, 0}, normal{0, 0, 0};
        for (size_t k = 0; k < weighted.bones.size() && weighted.bones[k] != kNoBone; ++k) {
            const Matrix& toRest = m_ToRest[weighted.bones[k]];
            position = position + toRest.TransformPoint(vertex.position) * weighted.weights[k];
            normal = normal + toRest.TransformNormal(vertex.normal) * weighted.weights[k];
        }
        normal = Normalize(normal);
        const float rear =
            Clamp01(normal.y - 0.6f * normal.z) * SmoothStep(0.35f, 0.6f, position.y);
        SetFurUv(vertex, position.y + kRumpReach * rear, position.z);
    }

private:
    const CSdfModel& m_Field;
    std::vector<Matrix> m_ToRest;
};

// The mane's own texture covers only a square of the throat's side view (from ahead of the jaw
// back past the chest, from above the withers down), so its hanging strands get several texels
// each. Sideways (x) counts as along, so that the strands run down its front as down its sides.
constexpr struct {
    float front, top, size;
} kManeArea{-1.3f, 1.3f, 1.2f};

void ProjectManeUv(Vertex& vertex)
{
    const Vec3 p = vertex.position;
    vertex.u0 = vertex.u1 = Clamp01((p.y + p.x - kManeArea.front) / kManeArea.size);
    vertex.v0 = vertex.v1 = Clamp01((kManeArea.top - p.z) / kManeArea.size);
}

// The tail is the rump patch's white all over, so from behind it reads as a tuft on the patch
// and not as a dark spot in it.
void ProjectTailUv(Vertex& vertex)
{
    SetFurUv(vertex, kRumpPatchY, kRumpPatchZ);
}

// The girth: a red strap round the barrel just behind the elbows, lying on the fur, so that the
// traces pull at a harness rather than at the bare body. It is part of the fur, skinned with the
// flesh it lies on and red where the fur's texture paints its ring: a mesh of its own would cost
// each reindeer a draw. Under the fur's matt light the red is brighter than the sleigh's.
constexpr Vec3 kGirthCentre{0.0f, -0.06f, 0.72f};  // deep in the barrel, clear of the elbows
constexpr float kGirthRadius = 0.04f;              // the strap, about half sunk into the fur
constexpr float kGirthLift = 0.008f;               // its centre line over the fur's surface
constexpr Color kGirthRed{1.0f, 0.16f, 0.10f, 1.0f};

// Where a ray from `from` along `direction` leaves the field (its first point outside).
Vec3 SurfaceAlong(const CSdfModel& field, Vec3 from, Vec3 direction)
{
    constexpr float kStep = 0.004f, kReach = 1.0f;
    float t = 0.0f;
    while (t < kReach && field.Distance(from + direction * t) < 0.0f)
        t += kStep;
    return from + direction * t;
}

// The strap's centre line in the pose of the gallop's first key: points round the barrel from
// the top.
std::vector<Vec3> GirthLine(const CSdfModel& body)
{
    constexpr int kPoints = 20;
    std::vector<Vec3> line;
    for (int i = 0; i < kPoints; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kPoints);
        const Vec3 direction{std::sin(a), 0.0f, std::cos(a)};
        line.push_back(SurfaceAlong(body, kGirthCentre, direction) + direction * kGirthLift);
    }
    return line;
}

// Where the girth strap lies in the fur's side view: the mean y its centre line projects to.
float GirthInFurView()
{
    CRig rig(kGallopFrames);
    const Bones bones = BuildSkeleton(rig, "");
    Gallop(rig, bones);
    const CSdfModel body = BodyField(rig, bones);
    const CFurProjection project(rig, body);
    const std::vector<Vec3> line = GirthLine(body);
    float sum = 0.0f;
    for (const Vec3& point : line) {
        Vertex vertex;
        vertex.position = point;
        vertex.normal = Normalize(point - kGirthCentre);
        project(vertex);
        sum += kFurArea.front + vertex.u0 * kFurArea.length;
    }
    return sum / static_cast<float>(line.size());
}

// Adds the girth strap round the barrel to the fur, in the pose of the gallop's first key,
// painted and skinned as the fur under it.
void AppendGirth(CMeshBuilder& fur, const CRig& rig, const CSdfModel& body)
{
    std::vector<Vec3> ring = GirthLine(body);
    // Closed by running on past the start, so that the tube's capped ends lie inside itself.
    ring.push_back(ring[0]);
    ring.push_back(ring[1]);
    const size_t first = fur.GetVertexCount();
    AddTube(fur, ring, std::vector<float>(ring.size(), kGirthRadius), 5, {0, 0, 1, 1});
    const CFurProjection project(rig, body);
    for (size_t i = first; i < fur.GetVertexCount(); ++i) {
        Vertex& vertex = fur.GetVertex(i);
        project(vertex);
        body.AssignWeights(vertex);
    }
}

// A skinned surface of the fur, made from the field and simplified, painted by the projection.
void AppendFur(CMeshBuilder& mesh, const CRig& rig, const CSdfModel& field, float cell,
               float tolerance)
{
    AppendSurface(mesh, SimplifySurface(field.Polygonise(cell), tolerance),
                  CFurProjection(rig, field), &field);
}

// Antlers in world space at frame 0, mirrored for the two sides: a beam up and back with an
// elbow and a back tine, tips forward; brow tines forward over the face (a flat shovel on one
// side, a spike on the other), a bez tine and two top points. Each reindeer's pair is its own:
// taller or lower, wider or narrower, swept back more or less, the two sides a little unlike
// and the shovel on either side, so that the team reads as eight animals, not one eight times.
void BuildAntlers(CMeshBuilder& mesh, const CRig& rig, const Bones& b, uint32_t seed)
{
    const Matrix head = rig.World(b.head, 0);
    const Matrix toHead = head.RigidInverse();
    const Vec3 poll = rig.Position(b.head, 0);
    CRandom random(seed);
    const float height = random.Range(0.8f, 1.08f);
    const float spread = random.Range(0.75f, 1.3f);
    const float sweep = random.Range(0.75f, 1.25f);
    const float shovelSide = random.Next() < 0.5f ? 1.0f : -1.0f;
    for (float side : {1.0f, -1.0f}) {
        const Vec3 scale{side * spread * random.Range(0.9f, 1.1f), sweep,
                         height * random.Range(0.95f, 1.05f)};
        auto shaped = [&](Vec3 v) { return Vec3{v.x * scale.x, v.y * scale.y, v.z * scale.z}; };
        auto p = [&](float x, float y, float z) { return poll + shaped({x, y, z}); };
        const std::vector<Vec3> beam = {p(0.06f, 0.03f, 0.06f), p(0.10f, 0.10f, 0.30f),
                                        p(0.18f, 0.20f, 0.48f), p(0.26f, 0.14f, 0.62f),
                                        p(0.30f, 0.02f, 0.72f), p(0.30f, -0.10f, 0.78f)};
        std::vector<std::vector<Vec3>> tines = {
            {beam[2], beam[2] + shaped({0.02f, 0.15f, 0.10f})},   // back
            {beam[1], beam[1] + shaped({0.02f, -0.16f, 0.08f})},  // bez
            {beam[4], beam[4] + shaped({0.03f, -0.03f, 0.14f})},  // top
            {beam[5] - Vec3{0, -0.02f, 0.02f}, beam[5] + shaped({-0.05f, -0.10f, 0.06f})}};
        // Brow tines converge a little over the face.
        const Vec3 brow = beam[0] + Vec3{0, -0.01f, 0.05f};
        tines.push_back({brow, brow + Vec3{-side * 0.03f, -0.16f, 0.04f},
                         brow + Vec3{-side * 0.05f, -0.25f, -0.01f}});
        if (side == shovelSide)  // the shovel: a second prong beside the first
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

    deer.body.SetBones(boneNames);
    const CSdfModel body = BodyField(deer.rig, bones);
    AppendFur(deer.body, deer.rig, body, 0.05f, kBodyTolerance);
    AppendFur(deer.body, deer.rig, HeadField(deer.rig, bones), kHeadCell, kHeadTolerance);
    const CSdfModel tail = TailField(deer.rig, bones);
    AppendSurface(deer.body, SimplifySurface(tail.Polygonise(0.02f), kTailTolerance), ProjectTailUv,
                  &tail);
    // The eyes are fur too, where the face's painted patch makes them dark: a mesh of their own
    // would cost each reindeer a draw.
    AppendFur(deer.body, deer.rig, EyesField(deer.rig, bones), kEyeCell, kEyeTolerance);
    AppendGirth(deer.body, deer.rig, body);
    BuildAntlers(deer.antlers, deer.rig, bones, look.antlerSeed);

    // The pale throat mane: four locks of hair under the neck from behind the jaw to the
    // chest, each a pad with short rounded tresses combed back by the wind, overlapping so that
    // together they hang as one full ruff with a softly waved edge, not a fringe of strands.
    const Matrix jawInverse = deer.rig.World(bones.jaw, 0).RigidInverse();
    const int owners[4] = {bones.neck[3], bones.neck[2], bones.neck[1], bones.neck[0]};
    auto at = [&](int bone) { return deer.rig.Position(bone, 0); };
    const Vec3 tops[5] = {Lerp(at(bones.head), at(bones.neck[3]), 0.3f), at(bones.neck[3]),
                          at(bones.neck[2]), at(bones.neck[1]), at(bones.neck[0])};
    for (int i = 0; i < 4; ++i) {
        const float step = static_cast<float>(i);
        const Vec3 along = tops[i + 1] - tops[i];
        const Vec3 drop{0, 0, 0.14f + 0.02f * step};
        const Vec3 centre = (tops[i] + tops[i + 1]) * 0.5f - drop;
        CSdfModel lock;
        lock.AddEllipsoid(centre, Matrix::Identity(),
                          {0.075f, 0.5f * Length(along) + 0.04f, 0.08f + 0.01f * step}, 0.0f,
                          owners[i], 0.1f);
        for (int k = 0; k < 3; ++k) {
            // Of uneven lengths, and splayed a little to the sides so that from ahead too the
            // lower edge is waved.
            constexpr float kLonger[3] = {0.02f, 0.0f, 0.01f};
            constexpr float kSplay[3] = {0.03f, -0.03f, 0.0f};
            const Vec3 root = tops[i] + along * (0.15f + 0.35f * static_cast<float>(k)) - drop +
                              Vec3{kSplay[(i + k) % 3], 0, 0};
            const float length = 0.06f + 0.01f * step + kLonger[(i + k) % 3];
            lock.AddCapsule(root, root + Vec3{0, 0.07f, -length}, 0.05f, 0.032f, 0.04f, owners[i],
                            0.1f);
        }
        CMeshBuilder& mane = deer.mane[static_cast<size_t>(i)];
        mane.SetBones(boneNames);
        AppendSurface(mane, SimplifySurface(lock.Polygonise(kManeCell), kManeTolerance),
                      ProjectManeUv, &lock);
        deer.maneCentres[static_cast<size_t>(i)] = jawInverse.TransformPoint(centre);
    }
    return deer;
}

CImage PaintFur(const CNoise& noise, int size)
{
    // Where the features lie in the unposed side view the projection paints.
    CRig rig(1);
    const Bones bones = BuildSkeleton(rig, "");
    const FaceFrame face = Face(rig.Rest(bones.head));
    auto sole = [](float top, const float(&lengths)[3]) {
        return top - lengths[0] - lengths[1] - lengths[2];
    };
    const float foreSole = sole(kForeLegTop.z, kForeLegLengths);
    const float hindSole = sole(kHindLegTop.z, kHindLegLengths);
    const float girth = GirthInFurView();

    // Under the night's bluish light a coat reads about half as bright again as its albedo: the
    // brown stays brown below about 0.45, and the pale zones (neck, belly, rump) must not glare.
    const Color body{0.42f, 0.33f, 0.24f, 1}, back{0.33f, 0.26f, 0.19f, 1},
        flank{0.45f, 0.39f, 0.31f, 1}, belly{0.49f, 0.44f, 0.36f, 1}, neck{0.74f, 0.70f, 0.60f, 1},
        pale{0.88f, 0.86f, 0.80f, 1}, legs{0.25f, 0.19f, 0.14f, 1}, band{0.82f, 0.82f, 0.79f, 1},
        hoof{0.12f, 0.12f, 0.12f, 1}, faceColor{0.30f, 0.24f, 0.19f, 1},
        muzzle{0.58f, 0.55f, 0.50f, 1}, eyePatch{0.13f, 0.10f, 0.08f, 1};
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float y = kFurArea.front + u * kFurArea.length;
        const float z = kFurArea.top - v * kFurArea.height;
        // Broad soft-edged zones, later ones painted over earlier ones, so no edge is a line:
        // a darker back, a pale stripe low on the flank over a pale belly.
        Color c = body;
        const float trunk = SmoothStep(-0.6f, -0.4f, y) * SmoothStep(0.75f, 0.55f, y);
        c = MixColor(c, back, SmoothStep(0.8f, 0.98f, z) * trunk);
        const float underside = SmoothStep(-0.5f, -0.3f, y) * SmoothStep(0.55f, 0.35f, y);
        c = MixColor(c, flank, SmoothStep(0.64f, 0.57f, z) * underside);
        c = MixColor(c, belly, SmoothStep(0.54f, 0.48f, z) * underside);
        // The pale neck shades into the body in front of the shoulder, along a line slanting
        // forward to the chest, so that the withers' hump stays brown: seen from behind, the
        // dark head shows against the neck.
        c = MixColor(c, neck, SmoothStep(-0.46f, -0.82f, y - 0.4f * (z - 0.8f)));
        // The rump patch lies past the body's end, where the haunches' rear faces map. They
        // map onto a narrow strip, which would magnify the grain into blotches: the patch is
        // smooth.
        const float rump =
            SmoothStep(0.72f, 0.98f, y) * SmoothStep(0.4f, 0.52f, z) * SmoothStep(1.06f, 0.96f, z);
        c = MixColor(c, pale, rump);
        // Legs hang straight in this view: dark below the trunk, a white band over the hooves.
        c = MixColor(c, legs, SmoothStep(0.47f, 0.36f, z));
        const float ground = y < 0.0f ? foreSole : hindSole;
        c = MixColor(c, band,
                     SmoothStep(ground + 0.075f, ground + 0.095f, z) *
                         SmoothStep(ground + 0.165f, ground + 0.145f, z));
        c = MixColor(c, hoof, SmoothStep(ground + 0.085f, ground + 0.07f, z));
        // The head in its own axes: a dark face with a paler muzzle, a dark ring round each eye.
        const Vec3 q = Vec3{0.0f, y, z} - face.poll;
        const float along = Dot(q, face.along), height = Dot(q, face.up);
        const float head = SmoothStep(-0.15f, -0.07f, along) * SmoothStep(-0.2f, -0.12f, height);
        c = MixColor(c, faceColor, head);
        c = MixColor(c, muzzle, head * SmoothStep(0.31f, 0.37f, along));
        const float eye = std::hypot((along - kEye.y) / 0.05f, (height - kEye.z) / 0.034f);
        c = MixColor(c, eyePatch, head * SmoothStep(1.0f, 0.6f, eye));
        // The girth strap's ring, over the fur it lies on; only the strap shows of it.
        c = MixColor(c, kGirthRed,
                     SmoothStep(kGirthRadius + 0.01f, kGirthRadius, std::abs(y - girth)));
        const float grain = 1.0f + 0.1f * (1.0f - rump) * noise.Fbm2(u * 80.0f, v * 80.0f, 3);
        return Color{c.r * grain, c.g * grain, c.b * grain, 1.0f};
    });
    return image;
}

// Cream strands hanging down with slightly darker gaps between them, in a slow sideways wave, so
// that close up the mane reads as long hair.
CImage PaintMane(const CNoise& noise, int size)
{
    const Color cream{0.88f, 0.85f, 0.78f, 1.0f}, gap{0.70f, 0.66f, 0.58f, 1.0f};
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float across = u * 70.0f + 2.0f * noise.Fbm2(u * 4.0f, v * 4.0f, 2);
        const float strand = SmoothStep(-0.15f, 0.3f, noise.Fbm2(across, v * 4.0f, 3));
        return MixColor(gap, cream, 0.3f + 0.7f * strand);
    });
    return image;
}

}  // namespace Team
