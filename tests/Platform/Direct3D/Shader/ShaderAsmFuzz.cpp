// Arbitrary text through the assembler, and whatever it accepts through the translator under
// a variant taken from the input; arbitrary bytes as tokens through the translator. Nothing may
// crash, and a failure always carries its reason.
#include "Platform/Direct3D/Shader/GlslTranslator.h"
#include "Platform/Direct3D/Shader/ShaderAssembler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Platform::Shader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ShaderVariant variant;
    if (size >= 4) {
        variant.fog = static_cast<FogMode>(data[0] % 5);
        variant.alphaFunc = static_cast<std::uint8_t>(data[1] % 9);
        variant.clipPlaneMask = data[2];
        variant.ps1TextureKinds = static_cast<std::uint16_t>(data[3] * 257u);
        variant.pixelInputsKnown = (data[0] & 0x80) != 0;
        variant.pixelInputCount = static_cast<std::uint8_t>(data[1] >> 4);
        for (std::size_t k = 0; k < variant.pixelInputs.size() && k + 4 < size; ++k)
            variant.pixelInputs[k] = {static_cast<DeclUsage>(data[k + 4] % 14),
                                      static_cast<std::uint8_t>(data[k + 4] >> 4)};
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AssembleResult assembled = AssembleShader(text);
    if (assembled.succeeded != assembled.errors.empty() ||
        assembled.succeeded == assembled.tokens.empty())
        std::abort();
    if (assembled.succeeded) {
        const ShaderTranslation translation = TranslateShader(assembled.tokens, variant);
        if (!translation.succeeded && translation.error.empty())
            std::abort();
    }

    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    const ShaderTranslation raw = TranslateShader(tokens, variant);
    if (!raw.succeeded && raw.error.empty())
        std::abort();
    return 0;
}
