// The small D3DX services beside the maths and the textures: ID3DXBuffer (the byte buffer the
// shader building functions return code and error text in), the D3DX result codes and the
// result-code names the log lines print (DXGetErrorString), the vertex size of a flexible
// vertex format, and the index and vertex reordering of mesh optimisation.
// Does not: optimise meshes for a vertex cache (the face order is kept; see D3DXOptimizeFaces).
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

constexpr HRESULT MAKE_D3DXHRESULT(DWORD code)
{
    return static_cast<HRESULT>(0x88760000u | code);
}
inline constexpr HRESULT D3DXERR_CANNOTMODIFYINDEXBUFFER = MAKE_D3DXHRESULT(2900);
inline constexpr HRESULT D3DXERR_INVALIDMESH = MAKE_D3DXHRESULT(2901);
inline constexpr HRESULT D3DXERR_CANNOTATTRSORT = MAKE_D3DXHRESULT(2902);
inline constexpr HRESULT D3DXERR_SKINNINGNOTSUPPORTED = MAKE_D3DXHRESULT(2903);
inline constexpr HRESULT D3DXERR_TOOMANYINFLUENCES = MAKE_D3DXHRESULT(2904);
inline constexpr HRESULT D3DXERR_INVALIDDATA = MAKE_D3DXHRESULT(2905);
inline constexpr HRESULT D3DXERR_LOADEDMESHHASNODATA = MAKE_D3DXHRESULT(2906);
inline constexpr HRESULT D3DXERR_DUPLICATENAMEDFRAGMENT = MAKE_D3DXHRESULT(2907);
inline constexpr HRESULT D3DXERR_CANNOTREMOVELASTITEM = MAKE_D3DXHRESULT(2908);

// The symbolic name of a result code ("D3DERR_DEVICELOST", "E_OUTOFMEMORY", "S_OK"), or
// "Unknown" for a code of no known name.
const char* DXGetErrorString(HRESULT hr);

class ID3DXBuffer : public IUnknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A zero-filled buffer of numBytes bytes, with one reference for the caller.
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** ppBuffer);

// Bytes of one vertex of the format; 0 for a format with an unknown position type.
UINT D3DXGetFVFVertexSize(DWORD fvf);

// Face order for the given triangles: new face i is old face pFaceRemap[i]. Ours keeps the
// order (an identity remap), which every caller handles; the cache order is an optimisation.
HRESULT D3DXOptimizeFaces(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                          DWORD* pFaceRemap);
// Vertex order by first use in the index list: old vertex i moves to pVertexRemap[i]; vertices
// no face uses follow in their old order. Fails when an index is not below cVertices.
HRESULT D3DXOptimizeVertices(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                             DWORD* pVertexRemap);
