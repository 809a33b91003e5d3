// The D3DX stand-in: what the engine includes for D3DX. Maths (D3DXMath.h), textures and image
// files (D3DXTexture.h), buffers, result-code names, vertex sizes and mesh reordering
// (D3DXCore.h), shader assembly and compilation (D3DXShader.h). Works on any Direct3D device of
// ours, whatever its backend.
// Does not: declare effects, meshes, fonts or sprites.
#pragma once

#include "Platform/D3DX/D3DXCore.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/D3DXTexture.h"
