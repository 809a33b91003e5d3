// The cost of applying effect passes on the GL device, as a material-heavy frame does: per frame
// 2,000 applications of a two-stage shader pass with six constants, alternating with 2,000 of a
// fixed-function pass; their states are the same every time, only the constants' variables
// change. "frame_ms" is the time of one such frame on one core; the target is under 3.
#include "Effects/EffectXmlParser.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Support/DeviceSetup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

// Loads one effect document with a shader technique and a fixed-function technique, then times
// applying their single passes in turn. The text goes through the XML parser into an effect, and
// the passes reach the GL device through the shared render state manager, which has to be given
// the device before parsing and detached from it before the device goes. Setup and parsing stay
// outside the timed loop. A missing device or a document that gives messages ends the run as
// skipped, with no figure.
const char* const kDocument = R"xml(<Effect><Name>Bench</Name>
<Technique><Name>Shaders</Name><Pass>
  <RenderState State="AlphaBlendEnable" Value="False"/>
  <RenderState State="ZWriteEnable" Value="True"/>
  <Stage>
    <TextureStageState State="ColorOp" Value="Modulate"/>
    <SamplerState State="AddressU" Value="Wrap"/>
    <SamplerState State="MagFilter" Value="Linear"/>
    <Texture Value="Variable:Diffuse"/>
  </Stage>
  <Stage>
    <TextureStageState State="ColorOp" Value="Add"/>
    <SamplerState State="AddressU" Value="Clamp"/>
    <Texture Value="Variable:Light"/>
  </Stage>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldMatrix"/>
  <VertexShaderConstant Type="Float4" Value="Variable:EyePosition"/>
  <VertexShaderConstant Type="Float4" Value="Variable:LightPosition"/>
  <PixelShaderConstant Type="Float4" Value="Variable:DiffuseColor"/>
  <PixelShaderConstant Type="Float4" Value="(0.5, 0.5, 0.5, 1)"/>
  <VertexShader>
    <Declaration><Stream><Register Number="0" Type="Float3" Semantics="Position"/>
      <Register Number="1" Type="Float2" Semantics="TexCoord"/></Stream></Declaration>
    <Code><![CDATA[vs_2_0
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0, v1
]]></Code>
  </VertexShader>
  <PixelShader><Code><![CDATA[ps_2_0
dcl t0
dcl_2d s0
texld r0, t0, s0
mul r0, r0, c0
mov oC0, r0
]]></Code></PixelShader>
</Pass></Technique>
<Technique><Name>Fixed</Name><Pass>
  <RenderState State="Lighting" Value="False"/>
  <Stage>
    <TextureStageState State="ColorOp" Value="SelectArg1"/>
    <TextureStageState State="ColorArg1" Value="Diffuse"/>
  </Stage>
</Pass></Technique>
</Effect>)xml";

void ApplyShaderAndFixedPasses(benchmark::State& state)
{
    // Adopt takes over the reference that the create call returns. Both pointers are declared
    // first, so they are released last, after the effect and the parser are gone.
    const ComPtr<IDirect3D9> pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateWindowedDevice(pD3D.Get(), 64, 64);
    if (!pDevice) {
        state.SkipWithError("no OpenGL 4.5 through EGL surfaceless");
        return;
    }
    RenderStateManager* pManager = GetRenderStateManager();
    // The manager is shared by the whole process and outlives this function, so every later way
    // out sets its device back to null.
    pManager->SetDevice(pDevice.Get());
    {
        // The inner scope destroys the effect and the parser while the manager still has its
        // device; only then is the device detached.
        Effect effect;
        EffectXmlParser parser;
        parser.ParseText(kDocument, std::strlen(kDocument), &effect);
        // A single message is enough to skip, since a partly read document would time less work
        // than intended. The count of 2 protects the fixed indices used next.
        if (!parser.GetMessages().empty() || effect.GetTechniqueCount() != 2) {
            state.SkipWithError("the benchmark's effect does not load");
            pManager->SetDevice(nullptr);
            return;
        }
        // The indices follow the order of the techniques in the document: 0 is Shaders, 1 is
        // Fixed. The references point into the effect, so it must not change while they are in
        // use.
        Technique& shaders = effect.GetTechnique(0);
        Technique& fixed = effect.GetTechnique(1);
        constexpr int kApplications = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            for (int i = 0; i < kApplications; ++i) {
                const auto f = static_cast<float>(i);
                // The values follow i, so neighbouring applications differ: EyePosition is (0, 0,
                // 0, 1) at i = 0 and (1, 0, 0, 1) at i = 1. With fixed values the constants would
                // be the same every time too.
                shaders.SetVector("EyePosition", D3DXVECTOR4(f, 0, 0, 1));
                shaders.SetVector("DiffuseColor", D3DXVECTOR4(0, f, 0, 1));
                shaders.ApplyPass(0);
                fixed.ApplyPass(0);
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Two passes are applied per step, so 2,000 steps count as 4,000 applications.
        state.counters["applications_per_frame"] = 2.0 * kApplications;
        // Seconds over all iterations become milliseconds for one: 0.5 s over 200 iterations gives
        // 1000 * 0.5 / 200 = 2.5 ms.
        state.counters["frame_ms"] =
            1000.0 * elapsed.count() / static_cast<double>(state.iterations());
    }
    pManager->SetDevice(nullptr);
}
// Real time makes the library judge the run by wall clock, the same kind of time that frame_ms is
// computed from.
BENCHMARK(ApplyShaderAndFixedPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
