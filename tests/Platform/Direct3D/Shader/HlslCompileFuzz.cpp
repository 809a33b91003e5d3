// Arbitrary text through the high-level compiler: the first line names the profile, the rest is
// the code, compiled for its entry "main"; what compiles goes through the translator. Nothing may
// crash, and a failure always carries its reason.
#include "Platform/Direct3D/Shader/GlslTranslator.h"
#include "Platform/Direct3D/Shader/HlslCompiler.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Platform::Shader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos)
        return 0;
    const HlslCompileResult compiled =
        CompileHlsl(text.substr(lineEnd + 1), "main", text.substr(0, lineEnd));
    if (compiled.succeeded != compiled.errors.empty() ||
        compiled.succeeded == compiled.tokens.empty())
        std::abort();
    if (compiled.succeeded) {
        const ShaderTranslation translation = TranslateShader(compiled.tokens, {});
        if (!translation.succeeded && translation.error.empty())
            std::abort();
    }
    return 0;
}
