// The lists of texture and depth formats that adapter 0 accepts, for the log.
#include "D3DApplication/SystemInfoLog.h"

#include "Platform/Direct3D/Formats.h"
#include "Utils/Log.h"

namespace {

// The order here is the order of the lines in the log.
constexpr D3DFORMAT kTextureFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,
    D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8,
    D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,
    D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

constexpr D3DFORMAT kDepthFormats[] = {
    D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,         D3DFMT_D24S8,  D3DFMT_D16,
    D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8,
};

}  // namespace

// Asks about a depth-stencil surface on the hardware device. A yes does not cover pairing with a
// particular render target format, which Direct3D 9 answers separately through
// CheckDepthStencilMatch.
bool IsDepthFormatSupported(IDirect3D9& d3d, D3DFORMAT adapterFormat, D3DFORMAT depthFormat)
{
    return SUCCEEDED(d3d.CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                           D3DRTYPE_SURFACE, depthFormat));
}

// The answer holds for this usage only: a format accepted with usage 0 may still be refused as a
// render target, so each usage needs its own query.
bool IsTextureFormatSupported(IDirect3D9& d3d, DWORD usage, D3DFORMAT adapterFormat,
                              D3DFORMAT format)
{
    return SUCCEEDED(
        d3d.CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}

// Returns how many names were printed, so the caller can tell an empty list from a filled one
// without reading the log.
int LogTextureFormats(IDirect3D9& d3d, DWORD usage, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (D3DFORMAT format : kTextureFormats) {
        if (IsTextureFormatSupported(d3d, usage, adapterFormat, format)) {
            LogPrint(&g_Log, "%s\n", GetD3DFormatName(format));
            ++count;
        }
    }
    return count;
}

// Counts like LogTextureFormats, but takes no usage, since IsDepthFormatSupported fixes it to
// depth-stencil.
int LogDepthFormats(IDirect3D9& d3d, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (D3DFORMAT format : kDepthFormats) {
        if (IsDepthFormatSupported(d3d, adapterFormat, format)) {
            // The platform's table also names the float depth formats, which the log's own
            // table leaves out.
            LogPrint(&g_Log, "%s\n", Platform::GetFormatName(format));
            ++count;
        }
    }
    return count;
}
