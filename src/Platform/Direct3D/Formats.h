// Memory layout of the Direct3D formats the stand-in holds in memory: bytes per pixel, or per
// 4x4 block for the DXT formats, and the pitch and byte size of a surface of a given size; and
// the vertex layouts: the bytes of each declaration type and the declaration an FVF stands for.
// Does not: convert pixels (D3DX does that) or decide which formats a device supports.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <cstddef>
#include <vector>

struct D3DFormatLayout {
    UINT BlockSize;   // 1 for pixel formats, 4 for the DXT block formats
    UINT BlockBytes;  // bytes per pixel, or per block
};

namespace Platform {

// False for the formats no surface of ours is made of (video, palette, multi-element formats).
bool GetFormatLayout(D3DFORMAT format, D3DFormatLayout* pLayout);
bool IsCompressedFormat(D3DFORMAT format);
bool IsDepthStencilFormat(D3DFORMAT format);
bool IsLockableDepthFormat(D3DFORMAT format);
// Bytes of one row of pixels (of blocks, for DXT); 0 for a format without a layout.
UINT GetSurfacePitch(D3DFORMAT format, UINT width);
// Rows of pixels (of blocks, for DXT) a surface of that height holds.
UINT GetSurfaceRowCount(D3DFORMAT format, UINT height);
// Byte size of a surface, or 0 when the format has no layout or the size does not fit in 32 bits.
size_t GetSurfaceByteSize(D3DFORMAT format, UINT width, UINT height);
// The platform's name of a format ("D3DFMT_A8R8G8B8"), "D3DFMT_UNKNOWN" for others.
const char* GetFormatName(D3DFORMAT format);

// Checks LockRect's rectangle against a surface of that description: null when it may be locked
// (the rectangle, or the whole surface for a null one, goes to *pLocked), else the reason why not.
const char* CheckLockRectangle(const D3DSURFACE_DESC& desc, const RECT* pRect, RECT* pLocked);
// The byte offset of a locked rectangle's first texel (or block) in a surface of that pitch.
size_t GetLockedRectOffset(D3DFORMAT format, size_t pitch, const RECT& rect);

// Bytes of one vertex element of a D3DDECLTYPE; 0 for D3DDECLTYPE_UNUSED and unknown types.
UINT GetDeclTypeSize(BYTE declType);
// The elements (ending with D3DDECL_END) that a flexible vertex format describes, all in stream
// 0 (an FVF without a position gives its other elements); empty for an unknown position kind.
std::vector<D3DVERTEXELEMENT9> DeclarationFromFvf(DWORD fvf);

}  // namespace Platform
