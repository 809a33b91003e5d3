// Loading the landscape pack Land.SSS (274 items, 243 meshes, 233,216 vertices, 173,773
// triangles, the far tiles' twins among them) into a scene on the recording backend, parse and
// build together: "load_ms" is one load on one core, the target under 1000 (start to first frame
// has 2 s); "peak_growth_mb" is how far the first load raises the process's peak resident memory,
// against the title's 300 MB.
#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Scene/Scene.h"
#include "Support/DeviceTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB; 0 when unreadable.
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::stod(line.substr(field.size() + 1)) / 1024.0;  // the kernel gives kB
    return 0.0;
}

// Lets the peak resident size start again from the current one.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void LoadLandscape(benchmark::State& state)
{
    auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(640, 480, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DDevice9> pDevice;
    pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                       pDevice.ReleaseAndGetAddressOf());
    if (!pDevice) {
        state.SkipWithError("no recording device");
        return;
    }
    GetRenderStateManager()->SetDevice(pDevice.Get());
    double totalMs = 0.0, peakGrowth = 0.0;
    bool bFirst = true;
    size_t objects = 0;
    for (auto _ : state) {
        ResetPeakMemory();
        const double before = StatusMiB("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        {
            Scene scene(pDevice.Get());
            scene.ParseSceneFile("Land.SSS");
            scene.Load("Land.SSS", nullptr);
            totalMs +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            objects = scene.GetObjectCount();
            if (bFirst)
                peakGrowth = StatusMiB("VmHWM") - before;
            bFirst = false;
            state.PauseTiming();
        }
        pDevice->SetStreamSource(0, nullptr, 0, 0);
        pDevice->SetIndices(nullptr);
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        state.ResumeTiming();
    }
    if (objects != 256)
        state.SkipWithError(("Land.SSS gave " + std::to_string(objects) + " objects").c_str());
    state.counters["load_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["peak_growth_mb"] = peakGrowth;
    GetRenderStateManager()->SetDevice(nullptr);
}

BENCHMARK(LoadLandscape)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
