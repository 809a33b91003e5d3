// The D3DX stand-in: what the engine includes for D3DX. Maths (D3DXMath.h), textures and image
// files (D3DXTexture.h), buffers, result-code names, vertex sizes and mesh reordering
// (D3DXCore.h). Works on any Direct3D device of ours, whatever its backend.
// Does not: declare shader assembly or compilation (the shader module does, returning its code
// and errors in ID3DXBuffer), effects, meshes, fonts or sprites.
#pragma once

#include "Platform/D3DX/D3DXCore.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/D3DX/D3DXTexture.h"
