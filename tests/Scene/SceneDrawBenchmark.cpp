// The landscape's frames along Camera01's orbit with the 1024 sky box as a far object.
// "SceneQueue" runs on the recording device (call log cleared each frame) and times the queue
// step alone (keys, sort, draws; target under 2 ms); per frame it reports the parts queued, the
// parts culled by the octree and by the mesh tests, draws, triangles, device calls by kind,
// states sent with the value the device already holds (target 0) and stream-0 buffer switches
// against the pooled vertex buffers drawn plus the far object's. "SceneFrameGl" times a whole
// frame on llvmpipe at 1280x720 (run with LP_NUM_THREADS=2), against the title's 33 ms.
#include "Graphics/RenderStateManager.h"
#include "NearLand.h"
#include "Objects/Camera.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Octree.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "SkyBehindLand.h"
#include "Support/DeviceSetup.h"
#include "Utils/Timer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr float kFrameSeconds = 1.0f / 30.0f;

// A windowed device with the player's depth buffer; null when the backend did not start.
ComPtr<IDirect3DDevice9> CreateDevice(IDirect3D9* pD3D, UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(width, height);
    ComPtr<IDirect3DDevice9> pDevice;
    if (pD3D)
        CreateHardwareDevice(pD3D, parameters, pDevice);
    return pDevice;
}

// The land with its octree, the sky as far objects, Camera01 playing its track.
class CLandFrames {
public:
    explicit CLandFrames(IDirect3DDevice9* pDevice) : m_Land(pDevice), m_Sky(pDevice)
    {
        SetDebugTimerMode();
        GetGlobalTimer()->SetTime(0.0f);
        m_Land.Load("Land.SSS", nullptr);
        HideFarTwins(m_Land);
        m_Sky.Load("Skybox1024.sss", nullptr);
        m_Land.GetOctreeManager().RebuildAll();
        m_pSky = std::make_unique<CSkyBehindLand>(m_Land, m_Sky);
        if (Camera* pCamera = m_Land.GetCamera())
            PlayWholeTrack(*pCamera);
    }
    ~CLandFrames()
    {
        m_pSky.reset();
        SetSceneCamera(nullptr);
    }

    // Everything of the next frame before the queue: clock, hierarchy, camera, culling, lights.
    void Prepare()
    {
        m_Time += kFrameSeconds;
        GetGlobalTimer()->SetTime(m_Time);
        m_Land.UpdateWithoutDrawing();
        if (Camera* pCamera = m_Land.GetCamera())
            m_pSky->FollowEye(pCamera->GetPosition());
    }
    Scene& Land() { return m_Land; }
    size_t FarMeshCount() const { return m_pSky->FarObjectCount(); }

private:
    Scene m_Land;
    Scene m_Sky;
    std::unique_ptr<CSkyBehindLand> m_pSky;
    float m_Time = 0.0f;
};

void SceneQueue(benchmark::State& state)
{
    const auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateDevice(pD3D.Get(), 1280, 720);
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetDevice(pDevice.Get());
    CCallRecorder& recorder = Platform::AsRecording(pDevice.Get())->Recorder();
    {
        CLandFrames frames(pDevice.Get());
        RenderQueue& queue = frames.Land().GetRenderQueue();
        std::map<std::string, double> calls;
        std::map<std::pair<std::string, std::vector<DWORD>>, DWORD> held;
        double redundant = 0, switches = 0, octreeParts = 0, draws = 0, triangles = 0;
        std::set<const void*> drawnBuffers;
        const void* pLastStream0 = nullptr;
        int64_t framesRun = 0;
        for (auto _ : state) {
            frames.Prepare();
            recorder.ClearCalls();
            Mesh::ResetDrawCallCount();
            Mesh::ResetDrawnTriangleCount();
            const auto start = std::chrono::steady_clock::now();
            queue.Render();
            const auto end = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());

            ++framesRun;
            draws += Mesh::GetDrawCallCount();
            triangles += Mesh::GetDrawnTriangleCount();
            frames.Land().ForEachObject(".*", [&](Object* pObject) {
                if (pObject->GetObjectType() == kObjectGeometry &&
                    static_cast<GeomObject*>(pObject)->IsOctreeCulled())
                    octreeParts +=
                        static_cast<double>(static_cast<GeomObject*>(pObject)->GetMeshCount());
            });
            for (const RecordedCall& call : recorder.GetCalls()) {
                calls[call.Method] += 1;
                const bool bState = call.Method == "SetRenderState" ||
                                    call.Method == "SetTextureStageState" ||
                                    call.Method == "SetSamplerState";
                if (bState) {
                    const std::vector<DWORD> key(call.Args.begin(), call.Args.end() - 1);
                    const auto [it, added] = held.try_emplace({call.Method, key}, call.Args.back());
                    if (!added && it->second == call.Args.back())
                        ++redundant;
                    it->second = call.Args.back();
                }
                if (call.Method == "SetStreamSource" && call.Args[0] == 0 && call.Object) {
                    switches += call.Object != pLastStream0 ? 1 : 0;
                    pLastStream0 = call.Object;
                }
                if (call.Method == "DrawIndexedPrimitive")
                    drawnBuffers.insert(pLastStream0);
            }
        }
        const double n = static_cast<double>(std::max<int64_t>(framesRun, 1));
        const double parts = static_cast<double>(queue.GetParts().size());
        state.counters["parts"] = parts;
        state.counters["culled_octree"] = octreeParts / n;
        state.counters["culled_mesh_tests"] = parts - octreeParts / n - draws / n;
        state.counters["draws"] = draws / n;
        state.counters["triangles"] = triangles / n;
        for (const auto& [method, count] : calls)
            state.counters["calls_" + method] = count / n;
        state.counters["redundant_states"] = redundant / n;
        state.counters["stream0_switches"] = switches / n;
        state.counters["stream0_buffers_drawn"] = static_cast<double>(drawnBuffers.size());
        state.counters["far_meshes"] = static_cast<double>(frames.FarMeshCount());
    }
    pManager->LoseDeviceObjects();
    pManager->SetDevice(nullptr);
}
BENCHMARK(SceneQueue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void SceneFrameGl(benchmark::State& state)
{
    const auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateDevice(pD3D.Get(), 1280, 720);
    if (!pDevice) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    RenderStateManager* pManager = GetRenderStateManager();
    pManager->SetDevice(pDevice.Get());
    {
        CLandFrames frames(pDevice.Get());
        for (auto _ : state) {
            pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            pDevice->BeginScene();
            frames.Prepare();
            frames.Land().GetRenderQueue().Render();
            pDevice->EndScene();
            pDevice->Present(nullptr, nullptr, nullptr, nullptr);
        }
    }
    pManager->LoseDeviceObjects();
    pManager->SetDevice(nullptr);
}
BENCHMARK(SceneFrameGl)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
