#include "Driver.h"

#include "Sdf.h"
#include "Simplify.h"
#include "Sleigh.h"

#include <cmath>

namespace Team {

namespace {

constexpr float kDegree = kPi / 180.0f;
// The driver is modelled as he sits and then grown by this much about his seat: at his modelled
// size the sleigh dwarfed him, and in the wide shots his face sank behind its boards.
constexpr float kDriverScale = 1.3f;
// How far (units) simplifying the driver's surfaces may move them: tighter than the reindeer's,
// since close shots frame his face and beard.
constexpr float kSurfaceTolerance = 0.01f;
// The hat band's height over the head bone, clear of the brows (the hat starts above it, so
// its rounded end stays behind the band); the eyes' place from the head's centre.
constexpr float kHatBand = 0.215f;
constexpr float kEyeX = 0.034f, kEyeZ = 0.025f;
// The face's centre over the head bone, round which its texture wraps; the cheek bones' places
// on the head (the left one; the right mirrors it), the cheeks' and the nose's centres.
constexpr float kFaceCentreHeight = 0.12f;
constexpr Vec3 kCheekBone{0.065f, -0.10f, 0.11f};
constexpr Vec3 kCheekFromBone{0.0f, -0.01f, 0.0f};
constexpr Vec3 kNose{0.0f, -0.13f, -0.005f};  // from the face's centre

Matrix Yaw(float angle)
{
    return Matrix::RotationZ(angle);
}

Matrix Roll(float angle)  // about -y, the driver's forward axis
{
    return Matrix::Rotation({0, -1, 0}, angle);
}

struct Bones {
    int pelvis, spine, chest, neck, head;
    int face[4];
    int hat[5];
    int upperArm[2], forearm[2], hand[2];  // left, right
    int thigh[2], calf[2], foot[2];
};

Bones BuildSkeleton(CRig& rig)
{
    Bones b;
    const Vec3 pelvis{0, (kSeatFront + kSeatBack) * 0.5f + 0.05f, kSeatHeight + 0.13f};
    b.pelvis = rig.Add("Nivor_Bip01", -1, pelvis);
    b.spine = rig.Add("Nivor_Bip01 Spine", b.pelvis, {0, 0, 0.14f});
    b.chest = rig.Add("Nivor_Bip01 Spine1", b.spine, {0, 0.02f, 0.22f});
    b.neck = rig.Add("Nivor_Bip01 Neck", b.chest, {0, 0.02f, 0.26f});
    b.head = rig.Add("Nivor_Bip01 Head", b.neck, {0, 0, 0.08f});
    b.face[0] = rig.Add(kFaceBones[0], b.head, {0, -0.07f, 0.05f});
    b.face[1] = rig.Add(kFaceBones[1], b.head, kCheekBone);
    b.face[2] = rig.Add(kFaceBones[2], b.head, {-kCheekBone.x, kCheekBone.y, kCheekBone.z});
    b.face[3] = rig.Add(kFaceBones[3], b.head, {0, -0.105f, 0.18f});
    // The hat: five segments from the crown, bending back.
    int parent = b.head;
    Vec3 offset{0, 0.01f, 0.22f};
    for (int i = 0; i < 5; ++i) {
        b.hat[i] = rig.Add("Nivor_headbone0" + std::to_string(i + 1), parent, offset);
        parent = b.hat[i];
        const float bend = (25.0f + 14.0f * static_cast<float>(i)) * kDegree;
        offset = Vec3{0, std::sin(bend), std::cos(bend)} * 0.12f;
    }
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? 1.0f : -1.0f;
        const char* side = s == 0 ? "L" : "R";
        const std::string stem = std::string("Nivor_Bip01 ") + side + " ";
        // Hands on the reins, a quarter ahead at chest height.
        b.upperArm[s] = rig.Add(stem + "UpperArm", b.chest, {x * 0.24f, 0.0f, 0.19f});
        b.forearm[s] = rig.Add(stem + "Forearm", b.upperArm[s], {x * 0.03f, -0.08f, -0.25f});
        b.hand[s] = rig.Add(stem + "Hand", b.forearm[s], {-x * 0.07f, -0.24f, 0.05f});
        b.thigh[s] = rig.Add(stem + "Thigh", b.pelvis, {x * 0.12f, 0.0f, -0.04f});
        b.calf[s] = rig.Add(stem + "Calf", b.thigh[s], {x * 0.02f, -0.38f, 0.0f});
        b.foot[s] = rig.Add(stem + "Foot", b.calf[s], {0.0f, -0.04f, -0.40f});
    }
    return b;
}

// The pose the clips blend: angles of the spine, neck and head, and the right arm's gestures.
struct Pose {
    float yaw = 0, pitch = 0, headYaw = 0, headPitch = 0;
    float wave = 0;    // right arm raised, 0..1
    float waving = 0;  // the raised hand's swing, radians
    float stroke = 0;  // right hand at the beard, 0..1
    float strokeDown = 0;
};

Pose Mix(const Pose& a, const Pose& b, float t)
{
    return {Lerp(a.yaw, b.yaw, t),         Lerp(a.pitch, b.pitch, t),
            Lerp(a.headYaw, b.headYaw, t), Lerp(a.headPitch, b.headPitch, t),
            Lerp(a.wave, b.wave, t),       Lerp(a.waving, b.waving, t),
            Lerp(a.stroke, b.stroke, t),   Lerp(a.strokeDown, b.strokeDown, t)};
}

const Pose kLooks[4] = {
    {12 * kDegree, 8 * kDegree, 32 * kDegree, 18 * kDegree},    // left and down
    {-12 * kDegree, 8 * kDegree, -32 * kDegree, 18 * kDegree},  // right and down
    {40 * kDegree, 0, 60 * kDegree, 0},                         // back over the left shoulder
    {0, -5 * kDegree, 0, -25 * kDegree}};                       // up

float Ease(int frame, int first, int last)
{
    return SmoothStep(0.0f, 1.0f,
                      static_cast<float>(frame - first) / static_cast<float>(last - first));
}

// The clip pose at a frame of the track; every clip's ends sit exactly on its neighbours'.
Pose ClipPose(int f)
{
    const Pose ride;
    auto sway = [](int frame, int first, int last) {
        return std::sin(kPi * static_cast<float>(frame - first) / static_cast<float>(last - first));
    };
    if (f <= 40)
        return ride;
    const int look[4][4] = {
        {40, 65, 75, 110}, {110, 140, 175, 210}, {210, 225, 230, 260}, {260, 280, 285, 310}};
    for (int k = 0; k < 4; ++k) {
        const int* r = look[k];
        if (f <= r[1])
            return Mix(ride, kLooks[k], Ease(f, r[0], r[1]));
        if (f <= r[2]) {
            Pose held = kLooks[k];
            held.headYaw += 4.0f * kDegree * sway(f, r[1], r[2]);
            return held;
        }
        if (f <= r[3])
            return Mix(kLooks[k], ride, Ease(f, r[2], r[3]));
    }
    if (f <= 380) {  // Look5: a wave
        Pose wave;
        const float up = Ease(f, 310, 325) * (1.0f - Ease(f, 365, 380));
        wave.wave = up;
        wave.waving = up * 0.45f * std::sin(2.0f * kPi * static_cast<float>(f - 310) / 10.0f);
        wave.headYaw = up * 15.0f * kDegree;
        return wave;
    }
    Pose beard;  // Beerd: strokes the beard twice
    const float at = Ease(f, 380, 392) * (1.0f - Ease(f, 428, 440));
    beard.stroke = at;
    beard.strokeDown =
        at * (0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(f - 392) / 18.0f));
    beard.headPitch = -at * 6.0f * kDegree;
    return beard;
}

void Animate(CRig& rig, const Bones& b)
{
    for (int f = 0; f < kDriverFrames; ++f) {
        const Pose pose = ClipPose(f);
        // Ride's two bounces a loop with a counter-nod and the hands on the reins, on every
        // frame but zero at its ends, so every clip joins the others on the Ride pose.
        const float phase = 2.0f * kPi * static_cast<float>(f % 40) / 20.0f;
        const float ride = f <= 40 ? 1.0f : 0.0f;
        const float bounce = ride * 0.015f * (0.5f - 0.5f * std::cos(phase));
        const float nod = ride * 3.0f * kDegree * std::sin(phase);
        rig.SetRotation(b.pelvis, f, Matrix::Translation({0, 0, bounce}));
        rig.SetRotation(b.spine, f, Pitch(0.4f * pose.pitch) * Yaw(0.4f * pose.yaw));
        rig.SetRotation(b.chest, f, Pitch(0.6f * pose.pitch) * Yaw(0.6f * pose.yaw));
        rig.SetRotation(b.neck, f, Pitch(0.4f * pose.headPitch) * Yaw(0.4f * pose.headYaw));
        rig.SetRotation(b.head, f, Pitch(0.6f * pose.headPitch - nod) * Yaw(0.6f * pose.headYaw));
        const float reins = ride * 0.12f * std::sin(phase * 0.5f);
        rig.SetRotation(b.forearm[0], f, Pitch(reins));
        // The right arm waves (raised to the side, the forearm up) or strokes the beard.
        rig.SetRotation(b.upperArm[1], f, Roll(-pose.wave * 1.6f) * Pitch(-pose.stroke * 0.5f));
        rig.SetRotation(
            b.forearm[1], f,
            Pitch(-reins - pose.wave * 0.9f + pose.stroke * (-0.9f + 0.35f * pose.strokeDown)) *
                Roll(pose.waving + pose.stroke * 0.5f));
    }
}

// "Ho": the jaw and beard root open three times, the cheeks rise, the brows lift and squint.
void Laugh(CRig& laugh, const Bones& b)
{
    const int starts[3] = {4, 18, 32};
    const float strength[3] = {1.0f, 0.85f, 0.7f};
    for (int f = 0; f < kLaughFrames; ++f) {
        float open = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float t = static_cast<float>(f - starts[k]);
            const float shape = t < 0    ? 0
                                : t < 3  ? t / 3
                                : t < 7  ? 1
                                : t < 13 ? 1 - (t - 7) / 6
                                         : 0;
            open = std::max(open, shape * strength[k]);
        }
        laugh.SetRotation(b.face[0], f, Pitch(-18.0f * kDegree * open));
        const float cheeks = std::sin(kPi * Clamp01((static_cast<float>(f) - 3.0f) / 42.0f));
        for (int s = 0; s < 2; ++s)
            laugh.SetRotation(
                b.face[1 + s], f,
                Matrix::Translation({(s == 0 ? 1 : -1) * 0.015f * cheeks, 0, 0.02f * cheeks}));
        const float brows =
            0.015f * std::sin(kPi * Clamp01(static_cast<float>(f) / 20.0f)) -
            0.008f * std::sin(kPi * Clamp01((static_cast<float>(f) - 20.0f) / 30.0f));
        laugh.SetRotation(b.face[3], f, Matrix::Translation({0, 0, brows}));
    }
}

// Texture coordinates wrapped round a part's centre, `d` away from it: u by the angle round the
// vertical (0.5 straight ahead), v by the height.
void WrapUv(Vec3 d, float& u, float& v)
{
    u = 0.5f + std::atan2(d.x, -d.y) / (2.0f * kPi);
    v = Clamp01(0.5f - d.z);
}

void Fill(CMeshBuilder& mesh, const CSdfModel& field, float cell,
          const std::vector<std::string>& bones, Vec3 uvCentre)
{
    mesh.SetBones(bones);
    AppendSurface(
        mesh, SimplifySurface(field.Polygonise(cell), kSurfaceTolerance),
        [&](Vertex& v) {
            WrapUv(v.position - uvCentre, v.u0, v.v0);
            v.u1 = v.u0;
            v.v1 = v.v0;
        },
        &field);
}

// A ring of capsules round an axis: cuffs, the hat's band, the coat's hem.
void AddRing(CSdfModel& field, Vec3 centre, Vec3 axis, float radius, float thickness, int bone,
             float falloff)
{
    const Vec3 a = Normalize(Cross(axis, std::abs(axis.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0}));
    const Vec3 c = Cross(axis, a);
    for (int i = 0; i < 10; ++i) {
        const float t0 = 2.0f * kPi * static_cast<float>(i) / 10.0f, t1 = t0 + 2.0f * kPi / 10.0f;
        field.AddCapsule(centre + (a * std::cos(t0) + c * std::sin(t0)) * radius,
                         centre + (a * std::cos(t1) + c * std::sin(t1)) * radius, thickness,
                         thickness, 0.01f, bone, falloff);
    }
}

// Grows the whole driver by `factor` about `seat`: skeleton, clips, skins, and the rigid parts,
// which are modelled in their bones' frames.
void Grow(Driver& driver, float factor, Vec3 seat)
{
    driver.rig.Scale(factor, seat);
    driver.laugh.Scale(factor, seat);
    const auto grow = [factor](CMeshBuilder& mesh, Vec3 centre) {
        for (size_t i = 0; i < mesh.GetVertexCount(); ++i) {
            Vertex& v = mesh.GetVertex(i);
            v.position = centre + (v.position - centre) * factor;
        }
    };
    for (CMeshBuilder& mesh : driver.meshes)
        grow(mesh, seat);
    for (RigidPart& part : driver.parts)
        grow(part.mesh, {0, 0, 0});
}

}  // namespace

Driver BuildDriver(const DriverMaterials& materials)
{
    Driver driver;
    CRig& rig = driver.rig;
    const Bones b = BuildSkeleton(rig);
    BuildSkeleton(driver.laugh);
    Animate(rig, b);
    Laugh(driver.laugh, b);
    auto at = [&](int bone) { return rig.Position(bone, 0); };
    const std::vector<std::string> bones = rig.GetNames();
    const Vec3 head = at(b.head) + Vec3{0, 0, kFaceCentreHeight};

    // Coat and hat, one red surface.
    CSdfModel coat;
    coat.AddEllipsoid(at(b.pelvis) + Vec3{0, -0.02f, 0.05f}, Matrix::Identity(),
                      {0.25f, 0.24f, 0.18f}, 0.0f, b.pelvis, 0.1f);
    coat.AddEllipsoid(at(b.spine) + Vec3{0, -0.07f, 0.04f}, Matrix::Identity(),
                      {0.23f, 0.22f, 0.25f}, 0.1f, b.spine, 0.12f);
    coat.AddEllipsoid(at(b.chest) + Vec3{0, 0.0f, 0.04f}, Matrix::Identity(), {0.24f, 0.16f, 0.2f},
                      0.1f, b.chest, 0.12f);
    // A rounded back, bowed out between the shoulder blades.
    coat.AddEllipsoid(at(b.chest) + Vec3{0, 0.05f, 0.08f}, Matrix::Identity(), {0.2f, 0.13f, 0.17f},
                      0.1f, b.chest, 0.12f);
    coat.AddCapsule(at(b.chest), at(b.neck) + Vec3{0, 0, 0.05f}, 0.08f, 0.07f, 0.05f, b.neck,
                    0.06f);
    for (int s = 0; s < 2; ++s) {
        // The shoulders slope down from the collar to the arms, round rather than square.
        coat.AddCapsule(at(b.neck) + Vec3{(s == 0 ? 1.0f : -1.0f) * 0.05f, 0.01f, -0.03f},
                        at(b.upperArm[s]) + Vec3{0, 0, -0.03f}, 0.1f, 0.1f, 0.08f, b.chest, 0.1f);
        coat.AddEllipsoid(at(b.upperArm[s]) + Vec3{0, 0, -0.05f}, Matrix::Identity(),
                          {0.1f, 0.11f, 0.12f}, 0.06f, b.upperArm[s], 0.08f);
        coat.AddCapsule(at(b.upperArm[s]), at(b.forearm[s]), 0.085f, 0.075f, 0.04f, b.upperArm[s],
                        0.05f);
        coat.AddCapsule(at(b.forearm[s]), at(b.hand[s]), 0.075f, 0.065f, 0.03f, b.forearm[s],
                        0.05f);
        coat.AddCapsule(at(b.thigh[s]), at(b.calf[s]), 0.11f, 0.085f, 0.05f, b.thigh[s], 0.06f);
        coat.AddCapsule(at(b.calf[s]), at(b.foot[s]) + Vec3{0, 0, 0.12f}, 0.08f, 0.07f, 0.03f,
                        b.calf[s], 0.05f);
    }
    // The long hat over the five hat bones, tapering to the tip.
    Vec3 from = at(b.head) + Vec3{0, 0.01f, kHatBand + 0.05f};
    const float radii[6] = {0.12f, 0.10f, 0.08f, 0.06f, 0.045f, 0.03f};
    for (int i = 0; i < 5; ++i) {
        const Vec3 to = i < 4 ? at(b.hat[i + 1]) : at(b.hat[4]) + (at(b.hat[4]) - at(b.hat[3]));
        coat.AddCapsule(from, to, radii[i], radii[i + 1], 0.04f, b.hat[i], 0.12f);
        from = to;
    }
    driver.meshes.emplace_back(materials.coat, 1);
    Fill(driver.meshes.back(), coat, 0.045f, bones, at(b.chest));

    // White trim: cuffs, the hem, the hat's band and pompom.
    CSdfModel trim;
    AddRing(trim, at(b.head) + Vec3{0, 0.01f, kHatBand}, Normalize(at(b.hat[0]) - at(b.head)),
            0.12f, 0.032f, b.hat[0], 0.1f);
    trim.AddEllipsoid(from, Matrix::Identity(), {0.06f, 0.06f, 0.06f}, 0.0f, b.hat[4], 0.1f);
    for (int s = 0; s < 2; ++s)
        AddRing(trim, Lerp(at(b.forearm[s]), at(b.hand[s]), 0.8f),
                Normalize(at(b.hand[s]) - at(b.forearm[s])), 0.07f, 0.025f, b.forearm[s], 0.1f);
    AddRing(trim, at(b.pelvis) + Vec3{0, -0.02f, -0.04f}, {0, 0, 1}, 0.25f, 0.035f, b.pelvis, 0.1f);
    // The fur collar round the neck, under the beard in front.
    AddRing(trim, at(b.neck) + Vec3{0, 0.01f, 0.02f}, {0, -0.3f, 1}, 0.105f, 0.045f, b.neck, 0.1f);
    driver.meshes.emplace_back(materials.trim, 1);
    Fill(driver.meshes.back(), trim, 0.03f, bones, at(b.chest));

    // Face: the head, cheeks and a round nose.
    CSdfModel face;
    face.AddEllipsoid(head, Matrix::Identity(), {0.105f, 0.115f, 0.13f}, 0.0f, b.head, 0.05f);
    face.AddEllipsoid(at(b.face[1]) + kCheekFromBone, Matrix::Identity(), {0.04f, 0.03f, 0.035f},
                      0.03f, b.face[1], 0.03f);
    face.AddEllipsoid(at(b.face[2]) + kCheekFromBone, Matrix::Identity(), {0.04f, 0.03f, 0.035f},
                      0.03f, b.face[2], 0.03f);
    face.AddEllipsoid(head + kNose, Matrix::Identity(), {0.04f, 0.038f, 0.037f}, 0.02f, b.head,
                      0.03f);
    driver.meshes.emplace_back(materials.face, 1);
    Fill(driver.meshes.back(), face, 0.025f, bones, head);

    // The beard: wide at the chin, down to the belly; its top follows the jaw.
    CSdfModel beard;
    beard.AddEllipsoid(head + Vec3{0, -0.09f, -0.08f}, Matrix::Identity(), {0.13f, 0.07f, 0.09f},
                       0.0f, b.face[0], 0.08f);
    beard.AddEllipsoid(head + Vec3{0, -0.15f, -0.24f}, Matrix::Identity(), {0.15f, 0.075f, 0.13f},
                       0.08f, b.head, 0.08f);
    beard.AddEllipsoid(head + Vec3{0, -0.19f, -0.40f}, Matrix::Identity(), {0.10f, 0.06f, 0.09f},
                       0.06f, b.head, 0.06f);
    // White hair round the back of the head from under the hat's band to the collar, joining
    // the beard at the sides, so that from behind the beard's edges show as the hair's.
    beard.AddEllipsoid(head + Vec3{0, 0.03f, -0.02f}, Matrix::Identity(), {0.125f, 0.095f, 0.145f},
                       0.05f, b.head, 0.08f);
    driver.meshes.emplace_back(materials.beard, 1);
    Fill(driver.meshes.back(), beard, 0.03f, bones, head);
    // Bushy white brows over the eyes on the brow bone, finer than the beard's grid.
    CSdfModel brows;
    for (float x : {kEyeX, -kEyeX})
        brows.AddCapsule(head + Vec3{x * 0.45f, -0.112f, kEyeZ + 0.028f},
                         head + Vec3{x * 1.55f, -0.096f, kEyeZ + 0.02f}, 0.014f, 0.01f, 0.0f,
                         b.face[3], 0.05f);
    AppendSurface(
        driver.meshes.back(), SimplifySurface(brows.Polygonise(0.01f), 0.004f),
        [&](Vertex& v) {
            v.u0 = v.u1 = 0.5f;
            v.v0 = v.v1 = 0.5f;
        },
        &brows);

    // Mittens and boots.
    CSdfModel dark;
    for (int s = 0; s < 2; ++s) {
        const Vec3 wrist = at(b.hand[s]);
        dark.AddEllipsoid(wrist + Normalize(at(b.hand[s]) - at(b.forearm[s])) * 0.05f,
                          Matrix::Identity(), {0.05f, 0.06f, 0.05f}, 0.0f, b.hand[s], 0.05f);
        dark.AddCapsule(at(b.foot[s]) + Vec3{0, 0.02f, 0.12f},
                        at(b.foot[s]) + Vec3{0, -0.16f, 0.04f}, 0.075f, 0.06f, 0.04f, b.foot[s],
                        0.05f);
    }
    driver.meshes.emplace_back(materials.boots, 1);
    Fill(driver.meshes.back(), dark, 0.035f, bones, at(b.pelvis));
    // Eyes under the brows, on a finer grid of their own in the same glossy dark mesh.
    CSdfModel eyes;
    for (float x : {kEyeX, -kEyeX})
        eyes.AddEllipsoid(head + Vec3{x, -0.104f, kEyeZ}, Matrix::Identity(),
                          {0.018f, 0.013f, 0.016f}, 0.0f, b.head, 0.05f);
    AppendSurface(
        driver.meshes.back(), eyes.Polygonise(0.008f), [](Vertex&) {}, &eyes);

    // The moustache halves, swept out from under the nose, each on its cheek bone.
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? 1.0f : -1.0f;
        RigidPart part{"Nivor_mustache0" + std::to_string(s + 1), kFaceBones[1 + s],
                       Matrix::Identity(), CMeshBuilder(materials.beard, 1)};
        const Vec3 cheek = at(b.face[1 + s]);
        const Vec3 root = head + Vec3{x * 0.012f, -0.15f, -0.04f} - cheek;
        // Drooping along the jaw rather than out, so that from behind no tip shows beside the
        // head.
        AddTube(part.mesh,
                {root, root + Vec3{x * 0.04f, 0.005f, -0.01f},
                 root + Vec3{x * 0.07f, 0.025f, -0.03f}, root + Vec3{x * 0.08f, 0.05f, -0.065f}},
                {0.028f, 0.03f, 0.022f, 0.01f}, 6, {0, 0, 1, 1});
        driver.parts.push_back(std::move(part));
    }
    // Locks of hair curling out from under the back of the hat's band, lying on the hair down
    // to the collar, inside the head's outline from behind.
    for (int i = 0; i < 4; ++i) {
        const float x = -0.057f + 0.038f * static_cast<float>(i);
        RigidPart part{"S_tape0" + std::to_string(i + 1), "Nivor_headbone01", Matrix::Identity(),
                       CMeshBuilder(materials.beard, 1)};
        const Vec3 top{x, 0.1f, -0.03f};
        // Uneven lengths, so that the locks read as hair rather than a row of stripes.
        const float length = i % 2 ? 0.16f : 0.2f;
        AddTube(part.mesh,
                {top, top + Vec3{x * 0.1f, 0.025f, -0.3f * length},
                 top + Vec3{x * 0.15f, 0.02f, -0.68f * length}, top + Vec3{0, -0.01f, -length}},
                {0.022f, 0.026f, 0.022f, 0.01f}, 5, {0, 0, 1, 1});
        driver.parts.push_back(std::move(part));
    }
    Grow(driver, kDriverScale, {0, at(b.pelvis).y, kSeatHeight});
    return driver;
}

CImage PaintFace(const CNoise& noise, int size)
{
    // Darker than the beard and the hat's band on either side of it, so that in shots from
    // afar the face shows between them and does not merge with them into one pale shape.
    const Color skin{0.78f, 0.50f, 0.38f, 1}, rosy{0.84f, 0.38f, 0.33f, 1};
    // Where the cheeks and the nose fall in the face's wrapped coordinates, and how far round
    // and down each reaches.
    struct Spot {
        Vec3 centre;
        float width, height, strength;
    };
    const Vec3 cheek = kCheekBone + kCheekFromBone - Vec3{0, 0, kFaceCentreHeight};
    const Spot spots[3] = {{cheek, 0.05f, 0.04f, 0.7f},
                           {{-cheek.x, cheek.y, cheek.z}, 0.05f, 0.04f, 0.7f},
                           {kNose, 0.04f, 0.035f, 0.85f}};
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        Color c = skin;
        for (const Spot& spot : spots) {
            float su = 0.0f, sv = 0.0f;
            WrapUv(spot.centre, su, sv);
            const float r = std::hypot((u - su) / spot.width, (v - sv) / spot.height);
            c = MixColor(c, rosy, spot.strength * SmoothStep(1.0f, 0.3f, r));
        }
        const float grain = 1.0f + 0.04f * noise.Fbm2(u * 16.0f, v * 16.0f, 3);
        return Color{c.r * grain, c.g * grain, c.b * grain, 1.0f};
    });
    return image;
}

}  // namespace Team
