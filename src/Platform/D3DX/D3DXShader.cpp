#include "Platform/D3DX/D3DXShader.h"

#include "Platform/Direct3D/Shader/HlslCompiler.h"
#include "Platform/Direct3D/Shader/ShaderAssembler.h"
#include "Platform/System/LogSink.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// A buffer holding bytes, or null when there is no room for them.
ID3DXBuffer* MakeBuffer(const void* pData, size_t bytes)
{
    ID3DXBuffer* pBuffer = nullptr;
    if (bytes > 0xFFFFFFFFu || FAILED(D3DXCreateBuffer(static_cast<DWORD>(bytes), &pBuffer)))
        return nullptr;
    if (bytes != 0)
        std::memcpy(pBuffer->GetBufferPointer(), pData, bytes);
    return pBuffer;
}

// Hands error text to the caller as a zero-terminated string, when the caller asked for it.
void SetErrors(LPD3DXBUFFER* ppErrorMsgs, const std::string& text)
{
    if (ppErrorMsgs)
        *ppErrorMsgs = MakeBuffer(text.c_str(), text.size() + 1);
}

}  // namespace

HRESULT D3DXAssembleShader(const char* pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                           LPD3DXINCLUDE pInclude, DWORD /*flags*/, LPD3DXBUFFER* ppShader,
                           LPD3DXBUFFER* ppErrorMsgs)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!ppShader || (!pSrcData && srcDataLen != 0)) {
        Platform::LogLine("D3DXAssembleShader failed: no source or no code buffer\n");
        return D3DERR_INVALIDCALL;
    }
    if ((pDefines && pDefines->Name) || pInclude) {
        SetErrors(ppErrorMsgs, "shader: error: macros and include handlers are not supported\n");
        return D3DERR_INVALIDCALL;
    }
    const Platform::Shader::AssembleResult result =
        Platform::Shader::AssembleShader(std::string_view(pSrcData ? pSrcData : "", srcDataLen));
    if (!result.succeeded) {
        SetErrors(ppErrorMsgs, result.errors);
        return D3DXERR_INVALIDDATA;
    }
    *ppShader = MakeBuffer(result.tokens.data(), result.tokens.size() * sizeof(result.tokens[0]));
    return *ppShader ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT D3DXCompileShader(const char* pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                          LPD3DXINCLUDE pInclude, const char* pFunctionName, const char* pProfile,
                          DWORD /*flags*/, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                          LPD3DXCONSTANTTABLE* ppConstantTable)
{
    if (ppShader)
        *ppShader = nullptr;
    if (ppConstantTable)
        *ppConstantTable = nullptr;
    if (ppErrorMsgs)
        *ppErrorMsgs = nullptr;
    if (!ppShader || !pFunctionName || !pProfile || (!pSrcData && srcDataLen != 0)) {
        Platform::LogLine("D3DXCompileShader failed: no source, entry, profile or code buffer\n");
        return D3DERR_INVALIDCALL;
    }
    if ((pDefines && pDefines->Name) || pInclude) {
        SetErrors(ppErrorMsgs, "shader: error: macros and include handlers are not supported\n");
        return D3DERR_INVALIDCALL;
    }
    const Platform::Shader::HlslCompileResult result = Platform::Shader::CompileHlsl(
        std::string_view(pSrcData ? pSrcData : "", srcDataLen), pFunctionName, pProfile);
    if (!result.succeeded) {
        SetErrors(ppErrorMsgs, result.errors);
        return E_FAIL;
    }
    *ppShader = MakeBuffer(result.tokens.data(), result.tokens.size() * sizeof(result.tokens[0]));
    return *ppShader ? D3D_OK : E_OUTOFMEMORY;
}
