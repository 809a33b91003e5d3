// Shader building: D3DXAssembleShader over our assembler (its code buffer holds our token stream,
// ShaderCode.h, which the devices of our Direct3D layer create shaders from), and
// D3DXCompileShader, which for now fails as a compile error does: high-level code is not
// compiled yet, so effect techniques written in it are skipped and assembly ones are used.
// Does not: run a preprocessor (macros, #include), return constant tables, or honour flags.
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

// High-level shader code: always E_FAIL with an error text that says so; *ppShader and
// *ppConstantTable are set to null.
HRESULT D3DXCompileShader(const char* pSrcData, UINT srcDataLen, const D3DXMACRO* pDefines,
                          LPD3DXINCLUDE pInclude, const char* pFunctionName, const char* pProfile,
                          DWORD flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                          LPD3DXCONSTANTTABLE* ppConstantTable);
