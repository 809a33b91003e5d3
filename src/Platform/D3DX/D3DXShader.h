// Shader building: D3DXAssembleShader over our assembler and D3DXCompileShader over our
// high-level compiler (HlslCompiler.h). Their code buffers hold our token streams (ShaderCode.h,
// HighLevelShader.h), which the devices of our Direct3D layer create shaders from.
// Does not: run a preprocessor with caller macros or includes, return constant tables (the
// effect loader binds constants by register), or honour flags.
#pragma once

#include "Platform/D3DX/D3DXCore.h"

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

// Include handlers and constant tables are named in the signatures only; ours take none.
class ID3DXInclude;
using LPD3DXINCLUDE = ID3DXInclude*;
class ID3DXConstantTable;
using LPD3DXCONSTANTTABLE = ID3DXConstantTable*;

// Assembles shader text. On success *ppShader holds the tokens and the result is D3D_OK; on an
// assembly error the result is D3DXERR_INVALIDDATA and *ppErrorMsgs (when asked for) holds the
// error lines ("shader(L,C): error: ...", L and C as the effect loader's error formatting reads
// them) as a zero-terminated string. Macros or an include handler give D3DERR_INVALIDCALL with an
// error text, since nothing here could honour them.
HRESULT D3DXAssembleShader(const char* pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                           LPD3DXINCLUDE pInclude, DWORD flags, LPD3DXBUFFER* ppShader,
                           LPD3DXBUFFER* ppErrorMsgs);

// Compiles high-level shader code (the entry function, for a profile such as "vs_2_0").
// D3D_OK with the tokens in *ppShader; on a compile error, or for code or a profile the compiler
// cannot translate soundly, E_FAIL with error lines in *ppErrorMsgs in the assembler's form
// ("shader(L,C): error: ..."; "shader: error: ..." where no line applies). *ppConstantTable is
// always set to null. Macros or an include handler give D3DERR_INVALIDCALL with an error text.
HRESULT D3DXCompileShader(const char* pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                          LPD3DXINCLUDE pInclude, const char* pFunctionName, const char* pProfile,
                          DWORD flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                          LPD3DXCONSTANTTABLE* ppConstantTable);
