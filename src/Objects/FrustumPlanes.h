// The six planes of a view frustum, from a combined matrix: the camera's culling volume and the
// scene's clipping of meshes share them.
#pragma once

#include "Platform/D3DX/D3DX9.h"

// Left, right, top, bottom, near, far of the clip volume of M (row vectors), inside positive,
// not normalised: world planes for view x projection, object planes with the world in front.
void ExtractFrustumPlanes(D3DXPLANE (&planes)[6], const D3DXMATRIX& m);
