// Arbitrary bytes as an effect document, read on the recording device, then every pass of every
// technique applied and the techniques validated: messages are fine, a crash, a read past the
// data or a leak is not.
// Documents that ask for high-level code ("hlsl", any case) are left out: the distribution's
// glslang HLSL front end, under the platform's compiler, crashes on some malformed parameter
// lists (an empty array-size list read in acceptParameterDeclaration), which is the compiler's to
// guard, not the effect reader's.
#include "Effects/EffectXmlParser.h"
#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cctype>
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
    const std::string_view hlsl = "hlsl";
    if (std::search(text.begin(), text.end(), hlsl.begin(), hlsl.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }) != text.end())
        return 0;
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
