#include "Team.h"

#include "Cameras.h"
#include "Driver.h"
#include "Harness.h"
#include "Image.h"
#include "PackCheck.h"
#include "PackWriter.h"
#include "Random.h"
#include "Reindeer.h"
#include "Sleigh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Team {

namespace {

constexpr Color kAmbient{0.34f, 0.46f, 0.60f, 1.0f};
constexpr int kTextureSize = 256;
constexpr int kFurTextureSize = 512;
// Glossy near-black: the driver's boots, mittens and eyes.
constexpr const char* kDarkMaterial = "Plastic_dark";
// The sleigh's red and gold.
constexpr const char* kSleighRedMaterial = "Plastic_sleigh";
constexpr const char* kSleighGoldMaterial = "Metal2_sleigh_gold";
constexpr int kSmallTexture = 64;

// Reindeer placement: each pair's path dummy, and which reindeer stand left (+x).
struct Pair {
    int pathDummy;  // 1..4
    int left, right;
};
constexpr Pair kPairs[4] = {{1, 7, 8}, {2, 5, 6}, {3, 3, 4}, {4, 1, 2}};

std::string PathDummy(int n)
{
    return "PathMoveDummy" + TwoDigits(n);
}

CImage PlainTexture(int size, Color color, const CNoise& noise, float grain)
{
    CImage image(size, size);
    image.Fill([&](float u, float v) {
        const float g = 1.0f + grain * noise.Fbm2(u * 16.0f, v * 16.0f, 3);
        return Color{color.r * g, color.g * g, color.b * g, 1.0f};
    });
    return image;
}

// The light map of the side projection: darker under the belly and low between the legs.
CImage LightTexture()
{
    CImage image(kSmallTexture, kSmallTexture);
    image.Fill([](float, float v) {
        const float z = (1.0f - v) * 2.0f;
        const float light = Lerp(0.55f, 1.0f, SmoothStep(0.2f, 1.0f, z));
        return Color{light, light, light, 1.0f};
    });
    return image;
}

class CMaterials {
public:
    explicit CMaterials(CPackWriter& pack) : m_Pack(pack) {}

    void AddImage(const std::string& name, const CImage& image)
    {
        m_Pack.AddImage(name, EncodeJpeg(image, 90));
    }

    // A material drawn with a diffuse image and the shared light map; prefixed materials also
    // get the bump and environment-alpha maps their effect reads.
    void Add(const std::string& name, Color diffuse, const std::string& image, int size,
             float specular = 0.05f, float power = 10.0f)
    {
        MaterialColors colors;
        colors.diffuse = diffuse;
        colors.ambient = diffuse;
        colors.specular = {specular, specular, specular, 0.0f};
        colors.power = power;
        ScenePack::Material& material = m_Pack.AddMaterial(name, colors, false);
        CPackWriter::AddMap(material, "Diffuse", 0, image, size, size);
        CPackWriter::AddMap(material, "Light", 0, m_LightImage, kSmallTexture, kSmallTexture);
        if (name.rfind("D_fur_", 0) == 0 || IsPrefixed(name)) {
            CPackWriter::AddMap(material, "Bump", 0, m_BumpImage, kSmallTexture, kSmallTexture);
            if (name.rfind("D_fur_", 0) != 0)
                CPackWriter::AddMap(material, "EnvAlpha", 0, m_EnvAlphaImage, kSmallTexture,
                                    kSmallTexture);
        }
    }

    void AddShared(const std::string& stem)
    {
        m_LightImage = stem + "Light.jpg";
        m_BumpImage = stem + "Bump.jpg";
        m_EnvAlphaImage = stem + "EnvAlpha.jpg";
        AddImage(m_LightImage, LightTexture());
        CImage flat(kSmallTexture, kSmallTexture);
        flat.Fill([](float, float) { return Color{0.5f, 0.5f, 1.0f, 1.0f}; });
        AddImage(m_BumpImage, flat);
        CImage dark(kSmallTexture, kSmallTexture);
        dark.Fill([](float, float) { return Color{0.1f, 0.1f, 0.1f, 1.0f}; });
        AddImage(m_EnvAlphaImage, dark);
    }

private:
    static bool IsPrefixed(const std::string& name)
    {
        for (const char* prefix :
             {"Metal", "Fabric", "Wood", "Plastic", "S_eyes_", "S_glasses_", "S_Face_", "S_metal_",
              "S_boroda_", "S_fur_", "S_skin_", "S_fabric_", "D_horns_"})
            if (name.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    CPackWriter& m_Pack;
    std::string m_LightImage, m_BumpImage, m_EnvAlphaImage;
};

std::vector<Matrix> Repeat(const Matrix& matrix)
{
    return std::vector<Matrix>(kGallopFrames, matrix);
}

void AddReindeer(CPackWriter& pack, const Reindeer& deer, const std::string& dummy)
{
    const CRig& rig = deer.rig;
    for (int bone = 0; bone < rig.GetCount(); ++bone) {
        const int parent = rig.GetParent(bone);
        pack.AddKeyframedObject(rig.GetName(bone), rig.LocalKeys(bone),
                                parent < 0 ? dummy : rig.GetName(parent), EKeyRate::Frames30);
    }
    CPackWriter::AddMesh(pack.AddObject(deer.name + "mesh01", Matrix::Identity(), dummy),
                         deer.body);
    // The antlers ride the head whole: carried by it, not skinned.
    CPackWriter::AddMesh(pack.AddKeyframedObject(deer.name + "mesh02", Repeat(Matrix::Identity()),
                                                 deer.name + "Head", EKeyRate::Frames30),
                         deer.antlers);
    for (int m = 0; m < 4; ++m) {
        const std::string part = deer.name + "boroda" + TwoDigits(m + 1);
        CPackWriter::AddMesh(pack.AddObject(part, Matrix::Identity(), dummy),
                             deer.mane[static_cast<size_t>(m)]);
        pack.AddKeyframedObject(
            "Dummy_center_" + part,
            Repeat(Matrix::Translation(deer.maneCentres[static_cast<size_t>(m)])),
            deer.name + "Jaw", EKeyRate::Frames30);
    }
}

// A hidden shape for the physics: a small box on a dummy that follows a part of the team.
void AddAttachment(CPackWriter& pack, int number, const std::string& parent, Vec3 at, bool keyed,
                   std::vector<Matrix> boxKeys = {})
{
    const std::string dummy = "Dummy" + TwoDigits(number);
    const Matrix place = Matrix::Translation(at);
    if (keyed)
        pack.AddKeyframedObject(dummy, Repeat(place), parent, EKeyRate::Frames30);
    else
        pack.AddObject(dummy, place, parent);
    CMeshBuilder box("Harness_hidden", 1);
    AddBox(box, Matrix::Identity(), {-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f}, {0, 0, 1, 1});
    CPackWriter::AddMesh(pack.AddKeyframedObject("Box_attach_hide" + TwoDigits(number),
                                                 !boxKeys.empty() ? boxKeys
                                                 : keyed          ? Repeat(Matrix::Identity())
                                                         : std::vector<Matrix>{Matrix::Identity()},
                                                 dummy, EKeyRate::Frames30),
                         box);
}

// A collision sphere: an icosahedron of the given radius on a part of a reindeer.
void AddSphere(CPackWriter& pack, int number, const std::string& parent, Vec3 at, float radius)
{
    CMeshBuilder mesh("Harness_hidden", 1);
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                              {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                              {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (Vec3 c : corners) {
        Vertex v;
        v.normal = Normalize(c);
        v.position = v.normal * radius;
        mesh.AddVertex(v);
    }
    const uint16_t faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                   {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                   {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                   {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (const auto& f : faces)
        mesh.AddTriangle(f[0], f[2], f[1]);
    CPackWriter::AddMesh(pack.AddKeyframedObject("GeoSphere" + TwoDigits(number),
                                                 Repeat(Matrix::Translation(at)), parent,
                                                 EKeyRate::Frames30),
                         mesh);
}

// Where a trace's slack hangs: down and a little outwards, clear of the legs.
Vec3 TraceSag(bool left)
{
    return {left ? 0.3f : -0.3f, 0.0f, -1.0f};
}

// Where a harness chain holds on, in the sleigh dummy's frame: `at` as laid out in the pack, and
// `moved` where the title's deer offsets take it, at each gallop key (one place for the sleigh's
// parts). Each reindeer gallops at a speed of its own, so two animals' keys do not line up.
struct HarnessAnchor {
    std::string box;
    Vec3 at;
    std::vector<Vec3> moved;
    int animal = 0;  // the reindeer's number; 0 for the sleigh
};

// The widest the span between two anchors gets: as laid out, and over the gallop once moved.
float WidestSpan(const HarnessAnchor& a, const HarnessAnchor& b)
{
    float span = Length(b.at - a.at);
    const bool inStep = a.animal == b.animal && a.moved.size() == b.moved.size();
    for (size_t i = 0; i < a.moved.size(); ++i)
        for (size_t j = inStep ? i : 0; j < (inStep ? i + 1 : b.moved.size()); ++j)
            span = std::max(span, Length(b.moved[j] - a.moved[i]));
    return span;
}

// The sleigh's three attachments (the traces' two at the front, the reins' one at the driver's
// hands), the four swingletree boxes, and the chains between them and the reindeer: straps on
// each reindeer, traces from each reindeer back to the one behind or to the sleigh, reins from
// the driver's hands to the pair before the sleigh.
void AddHarness(CPackWriter& pack, std::map<std::string, HarnessAnchor>& anchors, int attachment,
                const Matrix& sleighDummyRest)
{
    const Vec3 sleighPlaces[3] = {
        {0.45f, -1.1f, 0.5f}, {-0.45f, -1.1f, 0.5f}, {0.0f, -0.35f, 1.2f}};
    const char* sleighKeys[3] = {"SleighLeft", "SleighRight", "SleighReins"};
    for (int i = 0; i < 3; ++i) {
        anchors[sleighKeys[i]] = {
            "Box_attach_hide" + TwoDigits(attachment), sleighPlaces[i], {sleighPlaces[i]}};
        AddAttachment(pack, attachment++, PathDummy(5), sleighPlaces[i], false);
    }
    CHarness harness(pack, PathDummy(5), "Harness_hidden");
    // A chain `slack` times as long as the widest its span gets. The straps lie loose on the body.
    // The traces and reins are a little shorter than their span, so that they draw straight as
    // under a team's pull: the joints' tuned softness gives that much, and a chain as long as its
    // span hangs in a loop below the bellies from the same give.
    auto chain = [&](const std::string& skin, const HarnessAnchor& a, const HarnessAnchor& b,
                     int bones, Vec3 sag, float radius, float slack) {
        harness.AddChain(skin, a.box, a.at, b.box, b.at, bones, WidestSpan(a, b) * slack, sag,
                         radius);
    };
    constexpr float kStrapSlack = 1.3f, kTautSlack = 0.95f;
    // Swingletrees: two for the traces at the sleigh's front, two for the reins at the hands.
    const Vec3 boxPlaces[4] = {{0.45f, -1.35f, 0.55f},
                               {-0.45f, -1.35f, 0.55f},
                               {0.2f, -0.18f, 1.2f},
                               {-0.2f, -0.18f, 1.2f}};
    std::vector<HarnessAnchor> boxes;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "Sbruya_box" + TwoDigits(i + 1);
        CMeshBuilder box("Fabric_harness", 1);
        AddBox(box, Matrix::Identity(), {-0.2f, -0.03f, -0.03f}, {0.2f, 0.03f, 0.03f},
               {0, 0, 1, 1});
        CPackWriter::AddMesh(pack.AddObject(name, Matrix::Translation(boxPlaces[i]), PathDummy(5)),
                             box);
        boxes.push_back({name, boxPlaces[i], {boxPlaces[i]}});
        harness.AddJoint(anchors[sleighKeys[i < 2 ? i : 2]].box, name, boxPlaces[i]);
    }
    const Vec3 down{0, 0, -1};
    for (const Pair& pair : kPairs)
        for (int n : {pair.left, pair.right}) {
            const std::string deer = "Deer" + TwoDigits(n);
            chain("Shape03", anchors[deer + "Neck2"], anchors[deer + "Muscle Strand03"], 2, down,
                  0.03f, kStrapSlack);
            chain("Shape03", anchors[deer + "Muscle Strand03"], anchors[deer + "Ribcage"], 2, down,
                  0.03f, kStrapSlack);
            if (n == 7 || n == 8)
                chain("Shape03", anchors[deer + "Head"], anchors[deer + "Neck2"], 2, down, 0.025f,
                      kStrapSlack);
        }
    for (size_t p = 0; p < 4; ++p)
        for (int s = 0; s < 2; ++s) {
            const int n = s == 0 ? kPairs[p].left : kPairs[p].right;
            const auto& from = anchors["Deer" + TwoDigits(n) + "Ribcage"];
            const Vec3 outward = TraceSag(s == 0);
            if (p < 3) {
                const int behind = s == 0 ? kPairs[p + 1].left : kPairs[p + 1].right;
                chain("Shape03", from, anchors["Deer" + TwoDigits(behind) + "Ribcage"], 4, outward,
                      0.03f, kTautSlack);
            } else {
                chain("Shape03", from, boxes[static_cast<size_t>(s)], 4, outward, 0.03f,
                      kTautSlack);
                chain("Rein01", boxes[static_cast<size_t>(2 + s)],
                      anchors["Deer" + TwoDigits(n) + "Neck2"], 6, down, 0.02f, kTautSlack);
            }
        }
    harness.Finish({{"Shape03", "Fabric_harness"}, {"Rein01", "Fabric_harness"}}, sleighDummyRest);
}

void AddDriver(CPackWriter& pack)
{
    const Driver driver =
        BuildDriver({"Driver_coat", "Driver_trim", "Driver_face", "Driver_beard", kDarkMaterial});
    for (int bone = 0; bone < driver.rig.GetCount(); ++bone) {
        const int parent = driver.rig.GetParent(bone);
        const std::string& name = driver.rig.GetName(bone);
        // The face bones play the laugh on their own tracks; the rest carry the clips.
        bool face = false;
        for (const char* faceBone : kFaceBones)
            face = face || name == faceBone;
        pack.AddKeyframedObject(
            name, face ? driver.laugh.LocalKeys(bone) : driver.rig.LocalKeys(bone),
            parent < 0 ? PathDummy(5) : driver.rig.GetName(parent), EKeyRate::Frames30);
    }
    ScenePack::GeomObject& body = pack.AddObject("Nivor01", Matrix::Identity(), PathDummy(5));
    for (const CMeshBuilder& mesh : driver.meshes)
        CPackWriter::AddMesh(body, mesh);
    for (const RigidPart& part : driver.parts)
        CPackWriter::AddMesh(pack.AddObject(part.name, part.place, part.parent), part.mesh);
}

}  // namespace

void WriteTeam(const std::string& folder)
{
    CPackWriter sani, sbruya;
    const CNoise noise(101);
    CMaterials saniMaterials(sani);
    saniMaterials.AddShared("Team");
    saniMaterials.AddImage("DeerFur.jpg", PaintFur(noise, kFurTextureSize));
    saniMaterials.AddImage("DeerAntler.jpg",
                           PlainTexture(kSmallTexture, {0.78f, 0.72f, 0.58f, 1}, noise, 0.15f));
    saniMaterials.AddImage("DeerMane.jpg", PaintMane(noise, kTextureSize));
    saniMaterials.AddImage("SleighRed.jpg",
                           PlainTexture(kSmallTexture, {0.70f, 0.08f, 0.06f, 1}, noise, 0.08f));
    saniMaterials.AddImage("SleighGold.jpg",
                           PlainTexture(kSmallTexture, {0.90f, 0.72f, 0.30f, 1}, noise, 0.1f));
    saniMaterials.AddImage("SleighSack.jpg",
                           PlainTexture(kSmallTexture, {0.55f, 0.42f, 0.28f, 1}, noise, 0.2f));
    saniMaterials.Add("D_horns_antler", {1, 1, 1, 0}, "DeerAntler.jpg", kSmallTexture);
    saniMaterials.Add("Deer_mane", {1, 1, 1, 0}, "DeerMane.jpg", kTextureSize);
    saniMaterials.Add(kSleighRedMaterial, {1, 1, 1, 0}, "SleighRed.jpg", kSmallTexture, 0.2f,
                      20.0f);
    saniMaterials.Add(kSleighGoldMaterial, {1, 1, 1, 0}, "SleighGold.jpg", kSmallTexture, 0.6f,
                      30.0f);
    saniMaterials.Add("Fabric_sack", {1, 1, 1, 0}, "SleighSack.jpg", kSmallTexture);
    // The mane and the driver take no prefix: the tuned colours of "S_fur_" (1, 0.9, 1) and
    // "S_boroda_" (0.97, 0.69, 0.4) turn cream pink and white brown, and the low diffuse levels
    // of "S_Face_", "S_boroda_" and "S_fabric_" leave the driver a dark shape. Lit like the
    // reindeer's fur, by the ambient light, the moon and the team's lights, they keep their
    // colours.
    auto plain = [&](Color color) { return PlainTexture(kSmallTexture, color, noise, 0.06f); };
    const struct {
        const char* material;
        const char* image;
        CImage texture;
    } driverLooks[] = {{"Driver_coat", "DriverCoat.jpg", plain({0.80f, 0.14f, 0.10f, 1})},
                       {"Driver_trim", "DriverTrim.jpg", plain({0.92f, 0.92f, 0.92f, 1})},
                       {"Driver_face", "DriverFace.jpg", PaintFace(noise, kSmallTexture * 2)},
                       {"Driver_beard", "DriverBeard.jpg", plain({0.93f, 0.92f, 0.88f, 1})},
                       {kDarkMaterial, "Dark.jpg", plain({0.12f, 0.12f, 0.12f, 1})}};
    for (const auto& look : driverLooks) {
        saniMaterials.AddImage(look.image, look.texture);
        saniMaterials.Add(look.material, {1, 1, 1, 0}, look.image, look.texture.GetWidth());
    }
    CRandom random(26);
    // One fur texture, each reindeer a little lighter or darker and warmer or greyer, and the
    // right-hand one of a pair darker than its mate: seen from the side the two overlap, and one
    // tone would merge them into one animal.
    for (const Pair& pair : kPairs)
        for (int n : {pair.left, pair.right}) {
            const float shade =
                n == pair.left ? random.Range(1.0f, 1.12f) : random.Range(0.72f, 0.82f);
            const float warmth = random.Range(-0.4f, 1.0f);
            saniMaterials.Add("Deer" + TwoDigits(n) + "_fur",
                              {shade * (1.0f + 0.2f * warmth), shade * (1.0f + 0.04f * warmth),
                               shade * (1.0f - 0.24f * warmth), 0},
                              "DeerFur.jpg", kFurTextureSize);
        }
    sani.SetAmbient(kAmbient);
    CMaterials sbruyaMaterials(sbruya);
    sbruyaMaterials.AddShared("Harness");
    sbruyaMaterials.AddImage("Harness.jpg",
                             PlainTexture(kSmallTexture, {0.25f, 0.16f, 0.10f, 1}, noise, 0.1f));
    sbruyaMaterials.Add("Harness_hidden", {1, 1, 1, 0}, "Harness.jpg", kSmallTexture);
    sbruyaMaterials.Add("Fabric_harness", {1, 1, 1, 0}, "Harness.jpg", kSmallTexture);
    sbruya.SetAmbient(kAmbient);

    // The path dummies, top-level, the lead foremost.
    for (int i = 0; i < 5; ++i)
        sani.AddObject(PathDummy(i + 1),
                       Matrix::Translation(kLeadPosition + Vec3{0, kPathDummyY[i], 0}));

    // The reindeer, pair by pair, and what the harness pack hangs on them. Attachment points
    // are kept in the sleigh dummy's frame, where the harness is laid out, with where the
    // shipped deer offsets will move them over the gallop.
    const Vec3 sleighDummy = kLeadPosition + Vec3{0, kPathDummyY[4], 0};
    std::map<std::string, HarnessAnchor> anchors;  // by reindeer part or sleigh place
    int attachment = 1, sphere = 1;
    for (const Pair& pair : kPairs)
        for (int n : {pair.left, pair.right}) {
            const std::string name = "Deer" + TwoDigits(n);
            const std::string dummy = name + "_Dummy01";
            const bool left = n == pair.left;
            const Vec3 local =
                Vec3{left ? kPairHalfWidth : -kPairHalfWidth, -kShippedDeerOffsetY[n - 1], 0} +
                (left ? Vec3{0, 0, 0} : kRightDeerStagger);
            const Vec3 place = kLeadPosition + Vec3{0, kPathDummyY[pair.pathDummy - 1], 0} + local;
            sani.AddObject(dummy, Matrix::Translation(local), PathDummy(pair.pathDummy));
            const Reindeer deer = BuildReindeer(
                name, {name + "_fur", "D_horns_antler", "Deer_mane", static_cast<uint32_t>(n)});
            AddReindeer(sani, deer, dummy);
            auto part = [&](const std::string& suffix, Vec3 at, std::vector<Matrix> boxKeys = {}) {
                const std::string bone = name + suffix;
                const int index = deer.rig.Find(bone);
                const Vec3 laidOut = place - sleighDummy;
                const Vec3 moved = laidOut + Vec3{0, kShippedDeerOffsetY[n - 1], 0};
                HarnessAnchor& anchor = anchors[bone];
                anchor = {"Box_attach_hide" + TwoDigits(attachment),
                          deer.rig.World(index, 0).TransformPoint(at) + laidOut,
                          {},
                          n};
                for (int k = 0; k < kGallopFrames; ++k)
                    anchor.moved.push_back(deer.rig.World(index, k).TransformPoint(at) + moved);
                AddAttachment(sbruya, attachment++, bone, at, true, std::move(boxKeys));
            };
            // The traces' anchor keeps the frame of the traces' bones (back along the team, bowed
            // down and outwards) whatever the ribcage does, so that their joints start untwisted.
            const Vec3 back{0, 1, 0};
            const Vec3 bowY = Normalize(Cross(back, Normalize(TraceSag(left))));
            const Matrix traceFrame = Matrix::FromAxes(back, bowY, Cross(back, bowY), {0, 0, 0});
            std::vector<Matrix> ribcageKeys;
            for (int k = 0; k < kGallopFrames; ++k) {
                Matrix ribcage = deer.rig.World(deer.rig.Find(name + "Ribcage"), k);
                ribcage.m[12] = ribcage.m[13] = ribcage.m[14] = 0.0f;
                ribcageKeys.push_back(traceFrame * ribcage.RigidInverse());
            }
            part("Neck2", {0, -0.02f, 0.16f});
            part("Muscle Strand03", {0, -0.16f, 0.0f});
            // The traces pull at the outer flank, away from the pair-mate.
            part("Ribcage", {left ? 0.2f : -0.2f, 0.0f, 0.0f}, ribcageKeys);
            if (n == 7 || n == 8)
                part("Head", {0, -0.05f, 0.12f});
            AddSphere(sbruya, sphere++, name + "Ribcage", {0, -0.15f, -0.05f}, 0.24f);
            AddSphere(sbruya, sphere++, name + "Ribcage", {0, 0.2f, -0.05f}, 0.24f);
            AddSphere(sbruya, sphere++, name + "Pelvis", {0, 0.05f, -0.05f}, 0.22f);
            if (n == 7 || n == 8)
                AddSphere(sbruya, sphere++, name + "Neck3", {0, 0, 0}, 0.14f);
        }

    AddDriver(sani);

    // The sleigh on the fifth path dummy, with the runners' spark dummies.
    const Sleigh sleigh = BuildSleigh(kSleighRedMaterial, kSleighGoldMaterial, "Fabric_sack");
    ScenePack::GeomObject& sani01 = sani.AddObject("Sani01", Matrix::Identity(), PathDummy(5));
    CPackWriter::AddMesh(sani01, sleigh.body);
    CPackWriter::AddMesh(sani01, sleigh.gold);
    CPackWriter::AddMesh(sani01, sleigh.sack);
    for (int i = 0; i < 2; ++i)
        sani.AddObject("Dummy_sani_partikle" + TwoDigits(i + 1),
                       Matrix::Translation(kRunnerSparks[i]), PathDummy(5));
    AddHarness(sbruya, anchors, attachment, Matrix::Translation(sleighDummy));
    // The shots travel with a no-roll dummy behind the middle of the team, just behind the third
    // path dummy, so that in the flight's order of lag the third stays the team's middle.
    const Vec3 lead = kLeadPosition - Vec3{0, 1.3f, 0};
    const Vec3 back = kLeadPosition + Vec3{0, kPathDummyY[4] + 1.3f, 0};
    AddCameras(sani, kLeadPosition + Vec3{0, kPathDummyY[2] + 0.3f, 0}, (lead + back) * 0.5f,
               back.y - lead.y);

    const std::vector<std::string> faults = CheckPacks({&sani.GetScene(), &sbruya.GetScene()});
    if (!faults.empty()) {
        std::string all;
        for (const std::string& fault : faults)
            all += "\n  " + fault;
        throw std::runtime_error("the team's packs fail their checks:" + all);
    }
    sani.Write(folder + "/Sani.SSS");
    sbruya.Write(folder + "/Sbruya.SSS");
}

}  // namespace Team
