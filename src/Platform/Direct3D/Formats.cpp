/*
 * Answers questions about Direct3D 9 formats from one constant table, and turns flexible vertex
 * formats into vertex declarations. The pitch, row count and locked-offset functions get a
 * format's block size and bytes through GetFormatLayout, and the byte size is the product of pitch
 * and rows, so a format missing from the table ends up as 0 in each of them. The depth and
 * compression tests keep their own lists of formats beside the table. On the vertex side,
 * DeclarationFromFvf appends elements in a fixed order while a running offset advances by the size
 * of each type. Nothing here holds mutable state.
 */
#include "Platform/Direct3D/Formats.h"

#include <cstdint>

namespace Platform {

namespace {

struct FormatEntry {
    D3DFORMAT Format;
    const char* Name;
    D3DFormatLayout Layout;
};

// The layout pair is block edge in pixels, then bytes per block: {1, 4} is four bytes per pixel,
// {4, 8} is eight bytes per 4x4 block. A new block format also has to be added to
// IsCompressedFormat, which does not read this table.
constexpr FormatEntry kFormats[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", {1, 3}},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", {1, 4}},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", {1, 4}},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", {1, 2}},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", {1, 2}},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", {1, 2}},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", {1, 2}},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2", {1, 1}},
    {D3DFMT_A8, "D3DFMT_A8", {1, 1}},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2", {1, 2}},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", {1, 2}},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", {1, 4}},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", {1, 4}},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", {1, 4}},
    {D3DFMT_G16R16, "D3DFMT_G16R16", {1, 4}},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", {1, 4}},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", {1, 8}},
    {D3DFMT_L8, "D3DFMT_L8", {1, 1}},
    {D3DFMT_A8L8, "D3DFMT_A8L8", {1, 2}},
    {D3DFMT_A4L4, "D3DFMT_A4L4", {1, 1}},
    {D3DFMT_V8U8, "D3DFMT_V8U8", {1, 2}},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5", {1, 2}},
    {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8", {1, 4}},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8", {1, 4}},
    {D3DFMT_V16U16, "D3DFMT_V16U16", {1, 4}},
    {D3DFMT_DXT1, "D3DFMT_DXT1", {4, 8}},
    {D3DFMT_DXT2, "D3DFMT_DXT2", {4, 16}},
    {D3DFMT_DXT3, "D3DFMT_DXT3", {4, 16}},
    {D3DFMT_DXT4, "D3DFMT_DXT4", {4, 16}},
    {D3DFMT_DXT5, "D3DFMT_DXT5", {4, 16}},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", {1, 2}},
    {D3DFMT_D32, "D3DFMT_D32", {1, 4}},
    {D3DFMT_D15S1, "D3DFMT_D15S1", {1, 2}},
    {D3DFMT_D24S8, "D3DFMT_D24S8", {1, 4}},
    {D3DFMT_D24X8, "D3DFMT_D24X8", {1, 4}},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", {1, 4}},
    {D3DFMT_D16, "D3DFMT_D16", {1, 2}},
    {D3DFMT_L16, "D3DFMT_L16", {1, 2}},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", {1, 4}},
    {D3DFMT_D24FS8, "D3DFMT_D24FS8", {1, 4}},
    {D3DFMT_D32_LOCKABLE, "D3DFMT_D32_LOCKABLE", {1, 4}},
    {D3DFMT_S8_LOCKABLE, "D3DFMT_S8_LOCKABLE", {1, 1}},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16", {1, 8}},
    {D3DFMT_R16F, "D3DFMT_R16F", {1, 2}},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", {1, 4}},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", {1, 8}},
    {D3DFMT_R32F, "D3DFMT_R32F", {1, 4}},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", {1, 8}},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", {1, 16}},
    {D3DFMT_CxV8U8, "D3DFMT_CxV8U8", {1, 2}},
};

// A linear search, so the order of the table does not matter. The pointer leads into the constant
// table and stays valid for the life of the process.
const FormatEntry* FindFormat(D3DFORMAT format)
{
    for (const FormatEntry& entry : kFormats) {
        if (entry.Format == format)
            return &entry;
    }
    return nullptr;
}

}  // namespace

bool GetFormatLayout(D3DFORMAT format, D3DFormatLayout* pLayout)
{
    const FormatEntry* entry = FindFormat(format);
    if (!entry)
        return false;
    // A null pLayout turns the call into a plain test of whether the format is known. On failure
    // *pLayout is left untouched.
    if (pLayout)
        *pLayout = entry->Layout;
    return true;
}

bool IsCompressedFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

bool IsDepthStencilFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE:
    case D3DFMT_S8_LOCKABLE:
        return true;
    default:
        return false;
    }
}

// Each format listed here is also a depth format in IsDepthStencilFormat, so a new lockable one
// belongs in both.
bool IsLockableDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE ||
           format == D3DFMT_D32_LOCKABLE || format == D3DFMT_S8_LOCKABLE;
}

UINT GetSurfacePitch(D3DFORMAT format, UINT width)
{
    D3DFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return 0;
    // Rounds up to whole blocks, in 64 bits so that a width near the 32-bit limit cannot wrap in
    // the addition. A DXT1 row 5 pixels wide gives (5 + 3) / 4 = 2 blocks, so 16 bytes.
    const std::uint64_t blocks = (std::uint64_t{width} + layout.BlockSize - 1) / layout.BlockSize;
    const std::uint64_t pitch = blocks * layout.BlockBytes;
    // A pitch too large for a UINT comes back as 0, the same answer as for a format without a
    // layout.
    return pitch > UINT32_MAX ? 0 : static_cast<UINT>(pitch);
}

UINT GetSurfaceRowCount(D3DFORMAT format, UINT height)
{
    D3DFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return 0;
    // The same rounding as for the pitch: 5 pixel rows of a DXT format are 2 block rows, while a
    // pixel format keeps its height.
    return static_cast<UINT>((std::uint64_t{height} + layout.BlockSize - 1) / layout.BlockSize);
}

size_t GetSurfaceByteSize(D3DFORMAT format, UINT width, UINT height)
{
    // Two 32-bit factors cannot overflow a 64-bit product, so the limit can be tested afterwards.
    // A 5 x 5 DXT1 surface is 16 * 2 = 32 bytes. A pitch of 0 carries through as a size of 0.
    const std::uint64_t size =
        std::uint64_t{GetSurfacePitch(format, width)} * GetSurfaceRowCount(format, height);
    return size > UINT32_MAX ? 0 : static_cast<size_t>(size);
}

const char* GetFormatName(D3DFORMAT format)
{
    const FormatEntry* entry = FindFormat(format);
    return entry ? entry->Name : "D3DFMT_UNKNOWN";
}

// *pLocked is set to the whole surface before any test, so it holds that also when the rectangle
// is refused; callers must go by the returned text.
const char* CheckLockRectangle(const D3DSURFACE_DESC& desc, const RECT* pRect, RECT* pLocked)
{
    *pLocked = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (!pRect)
        return nullptr;
    // Right and bottom are exclusive, so they may equal the surface size, and an empty or inverted
    // rectangle is refused along with one that sticks out.
    const bool inside = pRect->left >= 0 && pRect->top >= 0 && pRect->left < pRect->right &&
                        pRect->top < pRect->bottom &&
                        pRect->right <= static_cast<LONG>(desc.Width) &&
                        pRect->bottom <= static_cast<LONG>(desc.Height);
    if (!inside)
        return "the rectangle is outside the surface";
    // Only the left and top edges must fall on a block boundary: left 8 passes, left 6 does not.
    // The right and bottom edges may end inside a block.
    if (IsCompressedFormat(desc.Format) && (pRect->left % 4 || pRect->top % 4))
        return "a compressed surface is locked in whole blocks";
    *pLocked = *pRect;
    return nullptr;
}

// Expects a rectangle with no negative edges, as CheckLockRectangle accepts them. For DXT1 with a
// pitch of 32, left 8 and top 4 give 1 * 32 + 2 * 8 = 48.
size_t GetLockedRectOffset(D3DFORMAT format, size_t pitch, const RECT& rect)
{
    D3DFormatLayout layout;
    if (!GetFormatLayout(format, &layout))
        return 0;  // a format without a layout has a pitch of 0 and no texels to offset into
    return static_cast<size_t>(rect.top / layout.BlockSize) * pitch +
           static_cast<size_t>(rect.left / layout.BlockSize) * layout.BlockBytes;
}

UINT GetDeclTypeSize(BYTE declType)
{
    switch (declType) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    case D3DDECLTYPE_FLOAT3:
        return 12;
    case D3DDECLTYPE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

namespace {

// Places the element at the current offset and then moves the offset past it, so the order of the
// calls is the memory order of the vertex. A type of unknown size would not move the offset.
void Append(std::vector<D3DVERTEXELEMENT9>& elements, WORD& offset, BYTE type, BYTE usage,
            BYTE usageIndex)
{
    elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex});
    offset = static_cast<WORD>(offset + GetDeclTypeSize(type));
}

}  // namespace

// The order of the steps below is the order in which an FVF vertex lays out its parts, so they
// must not be swapped. Position, normal and one 2D texture coordinate land at offsets 0, 12 and
// 24.
std::vector<D3DVERTEXELEMENT9> DeclarationFromFvf(DWORD fvf)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    WORD offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    int blendValues = 0;  // weights, then the last beta as indices where a flag says so
    switch (position) {
    case 0:
        break;
    case D3DFVF_XYZ:
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZW:
        Append(elements, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
        break;
    case D3DFVF_XYZRHW:
        Append(elements, offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // The XYZB codes are two apart, so the distance from XYZB1 gives the count: XYZB3 is (10 -
        // 6) / 2 + 1 = 3.
        blendValues = static_cast<int>((position - D3DFVF_XYZB1) / 2 + 1);
        break;
    default:
        return {};
    }
    if (blendValues > 0) {
        const bool bIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        // With a LASTBETA flag the last blend value holds packed matrix indices. XYZB3 then gives
        // two weights at offset 12 and indices at 20; XYZB1 gives indices and no weight element.
        const int weights = bIndices ? blendValues - 1 : blendValues;
        // The FLOAT1 to FLOAT4 type codes are consecutive, so two weights become FLOAT1 + 1, which
        // is FLOAT2.
        if (weights > 0)
            Append(elements, offset, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + weights - 1),
                   D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (bIndices)
            Append(elements, offset,
                   (fvf & D3DFVF_LASTBETA_D3DCOLOR) ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
                   D3DDECLUSAGE_BLENDINDICES, 0);
    }
    if (fvf & D3DFVF_NORMAL)
        Append(elements, offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        Append(elements, offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        Append(elements, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        Append(elements, offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can say up to 15, but only eight sets have size bits; the bound keeps the
    // shift below at 30 or less.
    for (DWORD set = 0; set < texCount && set < 8; ++set) {
        static const BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                       D3DDECLTYPE_FLOAT1};
        // Each set has two bits from bit 16 upwards, and their codes do not follow the number of
        // coordinates: 0 is two floats, 1 three, 2 four and 3 a single one, hence the table.
        Append(elements, offset, kTypes[(fvf >> (set * 2 + 16)) & 3], D3DDECLUSAGE_TEXCOORD,
               static_cast<BYTE>(set));
    }
    elements.push_back(D3DDECL_END);
    return elements;
}

}  // namespace Platform
