// Per-frame costs of the moving geometry, on one core:
// - SkinTeam: nine skinned stand-in meshes of 6,000 vertices (four influences over 40 bones,
//   one with two texture sets) skinned by their modifiers; "skin_ms" (target under 1) and
//   "uploaded_bytes", the vertex bytes marked for upload each frame.
// - SkinKernels: the same 54,000 records through the SSE and the scalar kernel; "sse_speedup"
//   (target at least 2).
// - PhysicsHarness: 29 chains hanging from kinematic attach boxes (103 bodies, 74 joints) and
//   26 collision spheres, stepped at 30 frames a second; "update_ms" (target under 0.5).
#include "Graphics/BufferManager.h"
#include "Objects/ScenePack.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/PhysicsSystem.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifier.h"
#include "Utils/TuningControl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the per-frame work of skinning and physics on generated input, each benchmark preparing
// its data before the timed loop. The record helpers make pack messages in memory and GeomObject
// turns them into meshes; the loops then move bones or attach boxes and call the modifiers or the
// physics step, while the kernel benchmark works on bare arrays. Random generators have fixed
// seeds and simulated time advances by 1/30 second per iteration, so the input does not depend on
// the machine's speed. The counters are computed after each loop.
constexpr int kBones = 40;
constexpr int kSkinnedMeshes = 9;
constexpr int kVerticesPerMesh = 6000;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start, int64_t iterations)
{
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

ScenePack::GeomObject PackObject(const std::string& name)
{
    ScenePack::GeomObject message;
    message.mutable_object()->set_name(name);
    return message;
}

// XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1 (or TEX2) vertices along a bar over every bone.
ScenePack::GeomObject SkinnedStandIn(const std::string& name, int sets, std::mt19937& random)
{
    ScenePack::GeomObject message = PackObject(name);
    ScenePack::Mesh* pMesh = message.add_meshframe()->add_mesh();
    const DWORD format = 0x100C | D3DFVF_NORMAL | (sets == 2 ? D3DFVF_TEX2 : D3DFVF_TEX1);
    const UINT size = D3DXGetFVFVertexSize(format);
    pMesh->set_vertexformat(static_cast<int>(format));
    pMesh->set_numvertices(kVerticesPerMesh);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::string vertices(size_t{size} * kVerticesPerMesh, '\0');
    for (int i = 0; i < kVerticesPerMesh; ++i) {
        const float x = static_cast<float>(kBones) * static_cast<float>(i) / kVerticesPerMesh;
        // Capped so that four consecutive bones exist: vertex 3000 sits at x = 20 and uses bones
        // 20 to 23, while vertex 5999, at about 39.99, is held to bones 36 to 39.
        const int bone = std::min(static_cast<int>(x), kBones - 4);
        // Position, then three weights that sum to 0.9; by the Direct3D convention the fourth bone
        // gets the remaining 0.1.
        const float floats[6] = {x, unit(random), unit(random), 0.4f, 0.3f, 0.2f};
        const uint8_t indices[4] = {static_cast<uint8_t>(bone), static_cast<uint8_t>(bone + 1),
                                    static_cast<uint8_t>(bone + 2), static_cast<uint8_t>(bone + 3)};
        char* pVertex = vertices.data() + size_t{size} * i;
        std::memcpy(pVertex, floats, sizeof(floats));
        std::memcpy(pVertex + 24, indices, 4);
        const float normal[3] = {0, 0, 1};
        std::memcpy(pVertex + 28, normal, 12);
    }
    pMesh->set_vertices(vertices);
    std::string indices;
    // Each vertex but the last two starts a triangle with the next two, 5,998 in all. The addition
    // is done in int, so i + 2 cannot wrap.
    for (uint16_t i = 0; i + 2 < kVerticesPerMesh; ++i) {
        const uint16_t triangle[3] = {i, static_cast<uint16_t>(i + 1),
                                      static_cast<uint16_t>(i + 2)};
        indices.append(reinterpret_cast<const char*>(triangle), 6);
    }
    pMesh->set_numindices(static_cast<int>(indices.size() / 2));
    pMesh->set_indices(indices);
    for (int b = 0; b < kBones; ++b) {
        ScenePack::Bone* pBone = pMesh->add_bone();
        pBone->set_name("Bone" + std::to_string(b));
        pBone->set_index(b);
    }
    return message;
}

void SkinTeam(benchmark::State& state)
{
    SetDebugTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    Scene scene(nullptr);
    std::vector<Object*> bones;
    for (int b = 0; b < kBones; ++b) {
        auto* pBone = new Object("Bone" + std::to_string(b));
        pBone->SetWorldMatrix(Translation(static_cast<float>(b), 0, 0));
        scene.AddObject(pBone);
        bones.push_back(pBone);
    }
    std::mt19937 random(3);
    std::vector<std::unique_ptr<GeomObject>> team;
    std::vector<std::unique_ptr<SkeletalAnimationModifierSSE>> modifiers;
    for (int m = 0; m < kSkinnedMeshes; ++m) {
        team.push_back(std::make_unique<GeomObject>(
            SkinnedStandIn("Deer" + std::to_string(m), m == 0 ? 2 : 1, random), &scene));
        modifiers.push_back(std::make_unique<SkeletalAnimationModifierSSE>(&scene));
        // Done once here so that the cost of binding stays out of the measured loop.
        modifiers.back()->Apply(team.back().get());  // binds
    }
    // Worked out from the sizes, not measured. With the blend data split off, a vertex has 40
    // bytes in the first mesh and 32 in the others, so the sum is 240,000 + 8 * 192,000 =
    // 1,776,000.
    size_t uploaded = 0;
    for (const auto& pObject : team)
        uploaded += size_t{pObject->GetMesh(0)->GetVertexSize()} * pObject->GetVertexCount();

    float clock = 0.0f;
    const auto start = Clock::now();
    for (auto _ : state) {
        clock += 1.0f / 30.0f;
        GetGlobalTimer()->SetTime(clock);
        for (int b = 0; b < kBones; ++b) {
            D3DXMATRIX turn;
            D3DXMatrixRotationZ(&turn, 0.01f * clock * static_cast<float>(b % 5));
            // D3DX matrices act on row vectors, so the turn comes first and each bone rotates
            // about its own origin at x = b. At clock 1, bone 4 is turned by 0.04 radians and bone
            // 5 not at all.
            bones[b]->SetWorldMatrix(turn * Translation(static_cast<float>(b), 0, 0));
        }
        for (int m = 0; m < kSkinnedMeshes; ++m)
            modifiers[m]->Apply(team[m].get());
        benchmark::ClobberMemory();
    }
    state.counters["skin_ms"] = MillisecondsSince(start, state.iterations());
    state.counters["vertices"] = kSkinnedMeshes * kVerticesPerMesh;
    state.counters["uploaded_bytes"] = static_cast<double>(uploaded);
    // Modifiers go before the objects they were applied to, and the meshes before the buffer
    // managers that serve them.
    modifiers.clear();
    team.clear();
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
}
BENCHMARK(SkinTeam)->Unit(benchmark::kMicrosecond)->UseRealTime();

void SkinKernels(benchmark::State& state)
{
    constexpr size_t kCount = size_t{kSkinnedMeshes} * kVerticesPerMesh;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> palette(16 * kBoneSlotCount);
    for (int b = 0; b < kBoneSlotCount; ++b) {
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, unit(random), unit(random), unit(random));
        // One matrix is 16 floats, 64 bytes, so bone b starts at float 16 * b. All slots are
        // filled, though the records use only the first 40.
        std::memcpy(&palette[16 * b], &m, 64);
    }
    std::vector<SkinVertexRecord> records(kCount);
    for (SkinVertexRecord& r : records) {
        for (int k = 0; k < 3; ++k) {
            r.Position[k] = unit(random);
            r.Normal[k] = unit(random);
        }
        r.Position[3] = 1.0f;
        r.Normal[3] = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // Four weights of 0.25 sum to 1, so each vertex is a full four-bone blend.
            r.Weights[k] = 0.25f;
            r.BoneIndices[k] = static_cast<uint8_t>(random() % kBones);
        }
        r.InfluenceCount = 4;
    }
    std::vector<BYTE> dest(kCount * 32);
    // The kernels get raw bytes with strides of 64 in and 32 out. The first must equal the size of
    // SkinVertexRecord, so a change to that type's layout has to be carried into both calls.
    const auto* pRecords = reinterpret_cast<const BYTE*>(records.data());
    double sse = 0.0, scalar = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        SkinVerticesSSE(kCount, pRecords, 64, dest.data(), 32, palette.data());
        benchmark::ClobberMemory();
        sse += MillisecondsSince(start, 1);
        start = Clock::now();
        SkinVerticesScalar(kCount, pRecords, 64, dest.data(), 32, palette.data());
        benchmark::ClobberMemory();
        scalar += MillisecondsSince(start, 1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["sse_ms"] = sse / n;
    state.counters["scalar_ms"] = scalar / n;
    // A ratio of total times, so the iteration count drops out: 30 ms against 10 ms gives 3.
    state.counters["sse_speedup"] = scalar / sse;
}
BENCHMARK(SkinKernels)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cube of edge 0.5 as one mesh, so the bodies have bounds.
ScenePack::GeomObject Box(const std::string& name)
{
    ScenePack::GeomObject message = PackObject(name);
    ScenePack::Mesh* pMesh = message.add_meshframe()->add_mesh();
    pMesh->set_vertexformat(D3DFVF_XYZ);
    pMesh->set_numvertices(8);
    std::string vertices;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i pick the sign on each axis, so i = 5 gives (0.25, -0.25, 0.25).
        // No indices are set; the vertices alone give the bounds.
        const float p[3] = {(i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.25f : -0.25f,
                            (i & 4) ? 0.25f : -0.25f};
        vertices.append(reinterpret_cast<const char*>(p), 12);
    }
    pMesh->set_vertices(vertices);
    return message;
}

void PhysicsHarness(benchmark::State& state)
{
    SetDebugTimerMode();
    Scene scene(nullptr);
    auto add = [&](Object* pObject, const D3DXMATRIX& world) {
        pObject->SetWorldMatrix(world);
        scene.AddObject(pObject);
        scene.GetRoot()->AddChild(pObject);
        return pObject;
    };
    auto* pReference = add(new Object("PathMoveDummy03"), Translation(0, 0, 0));
    std::vector<Object*> anchors;
    int joints = 0;
    for (int chain = 0; chain < 29; ++chain) {
        const float x = static_cast<float>(chain);
        const std::string attach = "attach" + std::to_string(chain);
        anchors.push_back(add(new GeomObject(Box(attach), &scene), Translation(x, 0, 5)));
        std::string above = attach;
        // 16 chains of 3 links and 13 of 2 give 48 + 26 = 74 links with one joint each; the 29
        // attach boxes bring the bodies to 103.
        const int links = chain < 16 ? 3 : 2;
        for (int link = 1; link <= links; ++link) {
            const std::string name = "Link" + std::to_string(chain) + "_" + std::to_string(link);
            const auto z = 5.0f - 0.5f * static_cast<float>(link);
            add(new GeomObject(Box(name), &scene), Translation(x, 0, z));
            // The name carries the two boxes to connect, so above must still hold the upper one
            // here. The hinge sits on their shared face: the attach box is centred at z = 5 and
            // link 1 at 4.5, each reaching 0.25 up and down, which puts it at 4.75.
            add(new Object("joint_hinge:" + above + "-" + name), Translation(x, 0, z + 0.25f));
            above = name;
            ++joints;
        }
    }
    std::vector<GeomObject*> spheres;
    for (int s = 0; s < 26; ++s)
        spheres.push_back(static_cast<GeomObject*>(
            add(new GeomObject(Box("GeoSphere" + std::to_string(s)), &scene),
                Translation(static_cast<float>(s) + 0.5f, 0.4f, 3.8f))));

    TuningControl tuning;
    PhysicsSystem physics;
    physics.SetReferenceObject(pReference);
    physics.RegisterTuning(tuning);
    // The scene is complete and the reference object and tuning are set before Init; the sphere
    // bodies are added to the initialised system afterwards.
    physics.Init(scene);
    for (GeomObject* pSphere : spheres)
        physics.AddSphereBody(pSphere);
    // One simulated second in steps of 0.01 lets the chains settle, so the first swings are not
    // part of the measurement.
    for (int settle = 0; settle < 100; ++settle)
        physics.Update(0.01f);

    float clock = 0.0f;
    const auto start = Clock::now();
    for (auto _ : state) {
        clock += 1.0f / 30.0f;
        // The anchors sway as a harness on a moving sleigh would.
        for (size_t a = 0; a < anchors.size(); ++a)
            anchors[a]->SetWorldMatrix(
                Translation(static_cast<float>(a) + 0.2f * std::sin(clock), 0, 5));
        physics.Update(1.0f / 30.0f);
        benchmark::ClobberMemory();
    }
    state.counters["update_ms"] = MillisecondsSince(start, state.iterations());
    state.counters["bodies"] = static_cast<double>(physics.GetBodies().size());
    state.counters["joints"] = joints;
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
}
BENCHMARK(PhysicsHarness)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
