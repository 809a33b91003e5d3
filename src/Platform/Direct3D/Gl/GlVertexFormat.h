// Vertex input for the Gl backend: how each declaration type is read by OpenGL's vertex fetch
// (D3DCOLOR is read in its BGRA byte order). Pure functions, no GL calls.
// Does not: bind buffers or check a declaration against a shader.
#pragma once

#include "Platform/Direct3D/D3D9Types.h"

#include <epoxy/gl.h>

struct GlAttributeFormat {
    GLint Size;  // components, or GL_BGRA for D3DCOLOR
    GLenum Type;
    GLboolean bNormalized;
    UINT Bytes;
};

namespace Platform {

// How a D3DDECLTYPE is fetched; false for types the backend does not read (UDEC3, DEC3N).
bool GetGlAttributeFormat(BYTE declType, GlAttributeFormat* pFormat);

}  // namespace Platform
