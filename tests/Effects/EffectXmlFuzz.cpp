// Arbitrary bytes as an effect document, read on the recording device, then every pass of every
// technique applied and the techniques validated: messages are fine, a crash, a read past the
// data or a leak is not.
#include "Effects/EffectXmlParser.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Utils/Log.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static CRecordingDevice* pRecording = [] {
        IDirect3D9* pDirect3D = Platform::CreateRecordingDirect3D9();
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = TRUE;
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        IDirect3DDevice9* pDevice = nullptr;
        pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &pp, &pDevice);
        GetRenderStateManager()->SetDevice(pDevice);
        return Platform::AsRecording(pDevice);
    }();
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Effect effect;
    {
        EffectXmlParser parser;
        parser.ParseText(text.data(), text.size(), &effect);
    }
    Effect copy;
    copy = effect;
    for (int t = 0; t < copy.GetTechniqueCount(); ++t)
        for (int p = 0; p < copy.GetTechnique(t).GetPassCount(); ++p)
            copy.GetTechnique(t).ApplyPass(p);
    copy.FindValidTechnique();
    pRecording->Recorder().ClearCalls();
    return 0;
}
