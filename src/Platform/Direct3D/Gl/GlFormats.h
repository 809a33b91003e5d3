// How the Gl backend holds each Direct3D format in OpenGL: the texture's internal format, the
// format and type that move Direct3D's byte layout in and out unchanged (A8R8G8B8 is B, G, R, A
// in memory: GL_BGRA with GL_UNSIGNED_BYTE), and the swizzle that gives luminance and alpha
// formats their Direct3D channels. The list is the formats the backend serves.
// Does not: convert pixels on the CPU or decide what a resource may be used for beyond the
// flags below.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <epoxy/gl.h>

struct GlFormat {
    D3DFORMAT Format;
    GLenum InternalFormat;
    GLenum PixelFormat;  // for glTexSubImage and glReadPixels; 0 for compressed formats
    GLenum PixelType;
    GLint Swizzle[4];  // texture swizzle R, G, B, A
    bool bRenderTarget;
    bool bDepthStencil;
};

namespace Platform {

// The backend's way of holding a format, or null when it does not serve it.
const GlFormat* FindGlFormat(D3DFORMAT format);

}  // namespace Platform
