// Shader building through D3DX as the effect loader calls it: code and error text come back in
// buffers, errors in the "(line,column)" form the loader points at, and the code creates
// shaders on a device, unless the device refuses the shader's model.
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/Direct3D/Shader/ShaderCode.h"
#include "Platform/System/ComObject.h"
#include "Support/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// Shader source, as assembly or high-level code, goes through D3DX and comes out as a token buffer
// or an error buffer; the tests inspect either one, and some hand the tokens to a recording device
// to create shaders. One pair of buffers often serves several calls in a row, each call releasing
// what the pair held, so a null pointer afterwards tells what the latest call did. This helper
// assembles without macros, include handler or flags, and Text turns an error buffer into a
// string. The device tests set the refused shader models on the Direct3D object, then check both
// the reported caps and the outcome of each creation.
HRESULT Assemble(const std::string& source, ComPtr<ID3DXBuffer>& code, ComPtr<ID3DXBuffer>& errors)
{
    return D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                              code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf());
}

// The buffer must be there and hold at least one byte, so callers assert that it is not null
// first. The terminator is checked with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::string Text(ID3DXBuffer* pBuffer)
{
    const char* text = static_cast<const char*>(pBuffer->GetBufferPointer());
    EXPECT_EQ(text[pBuffer->GetBufferSize() - 1], '\0') << "error text is zero-terminated";
    return text;
}

TEST(D3DXShaderTest, AssemblyGivesTokensOrPointedErrors)
{
    ComPtr<ID3DXBuffer> code, errors;
    // Only the given length is read: the text after it would not assemble.
    const std::string source = "vs_1_1\ndcl_position v0\nmov oPos, v0\nbogus";
    // The word "bogus" has five letters, so the length ends just after the line break that closes
    // the mov line.
    ASSERT_EQ(D3DXAssembleShader(source.c_str(), static_cast<UINT>(source.size() - 5), nullptr,
                                 nullptr, 0, code.ReleaseAndGetAddressOf(),
                                 errors.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(errors.Get(), nullptr);
    ASSERT_NE(code.Get(), nullptr);
    // The last token is found by dividing the size by four, which only works if the buffer holds
    // whole DWORDs.
    ASSERT_EQ(code->GetBufferSize() % sizeof(DWORD), 0u);
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    EXPECT_EQ(tokens[0], D3DVS_VERSION(1, 1));
    EXPECT_EQ(tokens[code->GetBufferSize() / sizeof(DWORD) - 1], 0x0000FFFFu) << "end token";

    ASSERT_EQ(Assemble("ps_2_0\nmov oC0, c0\nfrob r0, c1\n", code, errors), D3DXERR_INVALIDDATA);
    // The buffer held the vertex shader's tokens from the call above, so null here shows that a
    // failed call leaves no stale code behind.
    EXPECT_EQ(code.Get(), nullptr);
    ASSERT_NE(errors.Get(), nullptr);
    // The effect loader keeps the error lines that match this and points at line 3.
    const std::string text = Text(errors.Get());
    std::smatch match;
    // The pattern has to match the whole string and its dots do not cross line breaks, so the text
    // is cut to its first line. The line needs a name of its own because match points into it and
    // is read afterwards.
    const std::string firstLine = text.substr(0, text.find('\n'));
    ASSERT_TRUE(std::regex_match(firstLine, match, std::regex(R"(.*\((\d+),(\d+)\):.*)"))) << text;
    EXPECT_EQ(match[1], "3");
    // The unknown instruction stands on the third source line; the assembler's errors carry 0 as
    // the column.
    EXPECT_EQ(match[2], "0");

    EXPECT_EQ(Assemble("", code, errors), D3DXERR_INVALIDDATA) << "no version line";
    ASSERT_NE(errors.Get(), nullptr);
    EXPECT_NE(Text(errors.Get()), "");
}

TEST(D3DXShaderTest, RefusesWhatItCannotHonour)
{
    ComPtr<ID3DXBuffer> code, errors;
    const char source[] = "vs_1_1\nmov oPos, c0\n";
    const D3DXMACRO macros[] = {{"LIGHTS", "2"}, {nullptr, nullptr}};
    // One real macro is enough for a refusal, even though the source never uses LIGHTS. The length
    // leaves out the array's terminating zero.
    EXPECT_EQ(D3DXAssembleShader(source, sizeof source - 1, macros, nullptr, 0,
                                 code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(code.Get(), nullptr);
    ASSERT_NE(errors.Get(), nullptr);
    // An empty macro list is no macro at all.
    const D3DXMACRO none[] = {{nullptr, nullptr}};
    EXPECT_EQ(D3DXAssembleShader(source, sizeof source - 1, none, nullptr, 0,
                                 code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf()),
              D3D_OK);
    // Without a place to put the code the call is refused, though the same source assembled just
    // above.
    EXPECT_EQ(D3DXAssembleShader(source, sizeof source - 1, nullptr, nullptr, 0, nullptr, nullptr),
              D3DERR_INVALIDCALL);

    // Macros are refused for high-level code too.
    const char hlsl[] = "float4 main() : COLOR { return 1; }";
    EXPECT_EQ(D3DXCompileShader(hlsl, sizeof hlsl - 1, macros, nullptr, "main", "ps_2_0", 0,
                                code.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf(),
                                nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(code.Get(), nullptr);
}

// High-level code compiles to tokens the device creates shaders from; compile errors and
// profiles it cannot honour fail with error lines, and no constant table is handed out.
TEST(D3DXShaderTest, HighLevelCodeCompilesOrFailsWithPointedErrors)
{
    ComPtr<ID3DXBuffer> code, errors;
    const std::string good = "float4 Tint : register(c0);\nfloat4 main() : COLOR { return Tint; }";
    // The pointer starts as a non-null value that is never dereferenced. Finding null afterwards
    // proves that the call wrote it, which a pointer starting at null could not show.
    LPD3DXCONSTANTTABLE pTable = reinterpret_cast<LPD3DXCONSTANTTABLE>(&code);
    ASSERT_EQ(D3DXCompileShader(good.c_str(), static_cast<UINT>(good.size()), nullptr, nullptr,
                                "main", "ps_2_0", 0, code.ReleaseAndGetAddressOf(),
                                errors.ReleaseAndGetAddressOf(), &pTable),
              D3D_OK);
    EXPECT_EQ(pTable, nullptr);
    EXPECT_EQ(errors.Get(), nullptr);
    ASSERT_NE(code.Get(), nullptr);
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    EXPECT_EQ(tokens[0], D3DPS_VERSION(2, 0));
    EXPECT_EQ(tokens[code->GetBufferSize() / sizeof(DWORD) - 1], 0x0000FFFFu) << "end token";

    const std::string bad = "float4 Tint : register(c0);\n\nfloat4 main() : COLOR\n"
                            "{\n    return Tint +;\n}\n";
    EXPECT_EQ(D3DXCompileShader(bad.c_str(), static_cast<UINT>(bad.size()), nullptr, nullptr,
                                "main", "ps_2_0", 0, code.ReleaseAndGetAddressOf(),
                                errors.ReleaseAndGetAddressOf(), nullptr),
              E_FAIL);
    EXPECT_EQ(code.Get(), nullptr);
    ASSERT_NE(errors.Get(), nullptr);
    const std::string text = Text(errors.Get());
    std::smatch match;
    const std::string firstLine = text.substr(0, text.find('\n'));
    ASSERT_TRUE(std::regex_match(firstLine, match, std::regex(R"(.*\((\d+),(\d+)\):.*)"))) << text;
    EXPECT_EQ(match[1], "5");

    // The source is the one that compiled above, so the profile alone causes the failure, and the
    // error text has to name it.
    EXPECT_EQ(D3DXCompileShader(good.c_str(), static_cast<UINT>(good.size()), nullptr, nullptr,
                                "main", "ps_1_1", 0, code.ReleaseAndGetAddressOf(),
                                errors.ReleaseAndGetAddressOf(), nullptr),
              E_FAIL);
    EXPECT_EQ(code.Get(), nullptr);
    ASSERT_NE(errors.Get(), nullptr);
    EXPECT_NE(Text(errors.Get()).find("ps_1_1"), std::string::npos);
}

// A device that refuses ps_1_4 fails to create such a shader, as the effect loader's technique
// fall-back expects, while it still creates the other models and says so in its caps.
TEST(D3DXShaderTest, RefusedShaderModelsFailToCreate)
{
    using namespace Platform::Shader;
    ComPtr<IDirect3D9> pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    CRecordingDirect3D* pRecording = Platform::AsRecording(pDirect3D.Get());
    // The refusals are set before the caps are first read and before the device is made.
    pRecording->RefuseShaderModels(kPS14 | kVS30);
    D3DCAPS9 caps = {};
    ASSERT_EQ(pDirect3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Refusing 1.4 lowers the reported pixel version to 1.3, even though a ps_2_0 shader can still
    // be created below. The vertex version drops from 3.0 to 2.0.
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 3));
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));

    D3DPRESENT_PARAMETERS pp = WindowedParameters(16, 16, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D.Get(), pp, pDevice));
    ASSERT_EQ(pDevice->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 3));

    // Rows that leave out the profile get null and are assembled; the others are compiled for the
    // profile they name. The pixel flag picks the device call that receives the tokens.
    struct Case {
        const char* source;
        bool pixel;
        HRESULT expected;
        const char* profile = nullptr;  // high-level code for this profile, else assembly
    };
    const char* const vs = "float4 main(float4 p : POSITION) : POSITION { return p; }";
    const Case cases[] = {
        {"ps_1_4\ntexld r0, t0\n", true, D3DERR_INVALIDCALL},
        {"ps_1_3\ntex t0\nmov r0, t0\n", true, D3D_OK},
        {"ps_2_0\nmov oC0, c0\n", true, D3D_OK},
        {"vs_3_0\ndcl_position o0\nmov o0, c0\n", false, D3DERR_INVALIDCALL},
        {"vs_2_0\nmov oPos, c0\n", false, D3D_OK},
        // Compiled code is created, and refused, by its profile's version as assembly is.
        {vs, false, D3DERR_INVALIDCALL, "vs_3_0"},
        {vs, false, D3D_OK, "vs_2_0"},
        {"float4 main() : COLOR { return 1; }", true, D3D_OK, "ps_2_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ComPtr<ID3DXBuffer> code, errors;
        // Building must succeed in every row, including the refused models, so that a failure can
        // only come from the device's create call.
        if (c.profile)
            ASSERT_EQ(D3DXCompileShader(c.source, static_cast<UINT>(std::strlen(c.source)), nullptr,
                                        nullptr, "main", c.profile, 0,
                                        code.ReleaseAndGetAddressOf(),
                                        errors.ReleaseAndGetAddressOf(), nullptr),
                      D3D_OK);
        else
            ASSERT_EQ(Assemble(c.source, code, errors), D3D_OK);
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        if (c.pixel) {
            ComPtr<IDirect3DPixelShader9> pShader;
            EXPECT_EQ(pDevice->CreatePixelShader(tokens, pShader.ReleaseAndGetAddressOf()),
                      c.expected);
            // A refused creation must also leave the shader pointer null, not just return an
            // error.
            EXPECT_EQ(pShader.Get() != nullptr, c.expected == D3D_OK);
        } else {
            ComPtr<IDirect3DVertexShader9> pShader;
            EXPECT_EQ(pDevice->CreateVertexShader(tokens, pShader.ReleaseAndGetAddressOf()),
                      c.expected);
            EXPECT_EQ(pShader.Get() != nullptr, c.expected == D3D_OK);
        }
    }

    // The refusals are lifted after the device was made, and its caps rise to 3.0, so the device
    // follows the current setting rather than one fixed at its creation.
    pRecording->RefuseShaderModels(0);
    ASSERT_EQ(pDevice->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
}

// The device keeps a shader's code whole, even when a defined constant's value looks like the
// end token.
TEST(D3DXShaderTest, DevicesKeepAssembledCodeWhole)
{
    ComPtr<IDirect3D9> pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    D3DPRESENT_PARAMETERS pp = WindowedParameters(16, 16, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D.Get(), pp, pDevice));
    ComPtr<ID3DXBuffer> code, errors;
    // The value 65535 is stored as 0x0000FFFF, the same DWORD as the end token. A search for the
    // first such DWORD would stop after the version, the opcode, the destination and this value,
    // and lose the mov.
    ASSERT_EQ(Assemble("vs_2_0\ndefi i0, 65535, 65534, 0, 0\nmov oPos, c0\n", code, errors),
              D3D_OK);
    ComPtr<IDirect3DVertexShader9> pShader;
    ASSERT_EQ(pDevice->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                          pShader.ReleaseAndGetAddressOf()),
              D3D_OK);
    UINT size = 0;
    // A null data pointer asks for the size only, which must equal the assembled size with the
    // real end token included.
    ASSERT_EQ(pShader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, code->GetBufferSize());
}

}  // namespace
