// One hierarchy walk per frame over a scene of 10,000 objects: 100 groups of 99 children, 2,000
// of them playing a shared 30-fps track of 3 seconds, 200 billboards in the three modes, the
// rest static in place. "walk_ms" is one walk on one core; the target is under 3.
#include "Objects/Camera.h"
#include "Objects/Object.h"
#include "Objects/ScenePack.h"
#include "Utils/Timer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kGroups = 100;
constexpr int kChildrenPerGroup = 99;  // with the groups: 10,000 objects
// Every fifth child plays, which is 20 per group, so this number is reached exactly in the last
// group.
constexpr int kPlaying = 2000;
// Also 20 per group, so the first 10 groups take them all.
constexpr int kBillboards = 200;

ScenePack::ObjectProperties ThirtyFpsTrack()
{
    ScenePack::ObjectProperties properties;
    properties.set_name("track");
    properties.set_animtimeend(2970);
    for (int key = 0; key < 90; ++key) {
        ScenePack::MatrixFrame* frame = properties.add_matrixframe();
        // Multiplying before the integer division keeps the keys from drifting: the last one falls
        // at 8900 / 3 = 2966 ms, whereas steps of 33 would end at 2937.
        frame->set_time(key * 100 / 3);  // 0, 33, 66, 100, ...
        D3DXMATRIX m;
        D3DXMatrixRotationZ(&m, 0.05f * static_cast<float>(key));
        // Set after the rotation call, which fills the whole matrix and would wipe it.
        m._41 = static_cast<float>(key);
        for (const auto& row : m.m)
            for (float value : row)
                frame->mutable_matrix()->add_values(value);
    }
    return properties;
}

// Builds the scene, walks it once untimed, then times one walk per 1/60 s step of a clock that
// moves only when set.
void HierarchyWalk(benchmark::State& state)
{
    SetDebugTimerMode();
    GetGlobalTimer()->SetTime(0.0f);
    Object root("root");
    Camera camera("camera");
    root.AddChild(&camera);
    camera.SetLocalPosition(0.0f, -500.0f, 50.0f);
    SetSceneCamera(&camera);

    Object track(ThirtyFpsTrack());
    // The track needs a parent while it is being copied, as ObjectFromCopy refuses a source
    // without one.
    root.AddChild(&track);
    std::vector<std::unique_ptr<Object>> objects;
    int playing = 0, billboards = 0;
    for (int g = 0; g < kGroups; ++g) {
        objects.push_back(std::make_unique<Object>("group" + std::to_string(g)));
        // Stays valid as the vector grows, since only the owning pointers move, not the objects.
        Object* group = objects.back().get();
        root.AddChild(group);
        group->SetLocalPosition(static_cast<float>(g), 0.0f, 0.0f);
        for (int c = 0; c < kChildrenPerGroup; ++c) {
            const std::string name = "object" + std::to_string(g) + "_" + std::to_string(c);
            std::unique_ptr<Object> object;
            if (playing < kPlaying && c % 5 == 0) {
                object = Object::ObjectFromCopy(track, name);  // shares the track's keys
                object->PlayAnimation(0, 2970, static_cast<float>(c) * 10.0f, 1.0f, -1, false,
                                      false);
                ++playing;
            } else {
                object = std::make_unique<Object>(name);
                if (billboards < kBillboards && c % 5 == 1) {
                    object->SetBillboard(true);
                    object->SetBillboardFacesCameraPosition(billboards % 2 == 0);
                    ++billboards;
                } else {
                    object->SetStatic(true);
                }
            }
            // Moves a clone out of the root, where copying placed it, into its group.
            group->AddChild(object.get());
            objects.push_back(std::move(object));
        }
    }
    // The clones keep using the track's keys, but the track itself should not be part of the timed
    // walk.
    root.RemoveChild(&track);
    // Keeps the work of the first walk out of the measurement.
    root.UpdateHierarchy();

    float clock = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        clock += 1.0f / 60.0f;
        GetGlobalTimer()->SetTime(clock);
        root.UpdateHierarchy();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    // Counts groups and their children, 100 + 9,900; the root, camera and track are not in the
    // vector.
    state.counters["objects"] = static_cast<double>(objects.size());
    state.counters["playing"] = playing;
    state.counters["billboards"] = billboards;
    // Average wall time per iteration, including the clock update.
    state.counters["walk_ms"] = elapsed.count() / static_cast<double>(state.iterations());
    // The camera is a local, so the global pointer must be cleared before it is destroyed.
    SetSceneCamera(nullptr);
}
BENCHMARK(HierarchyWalk)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
