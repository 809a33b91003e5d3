#include "Graphics/DeviceUtilities.h"

#include "Graphics/RenderStateManager.h"

HRESULT QueryVideoMemoryWmi(HMONITOR, DWORD* pBytes)
{
    *pBytes = 0;
    IDirect3DDevice9* pDevice = GetRenderStateManager()->GetDevice();
    if (!pDevice)
        return E_FAIL;
    *pBytes = pDevice->GetAvailableTextureMem();
    return *pBytes ? S_OK : E_FAIL;
}

HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD* pBytes)
{
    return QueryVideoMemoryWmi(monitor, pBytes);
}

void FillMaterial(D3DMATERIAL9* pMaterial, float r, float g, float b, float a)
{
    *pMaterial = {};
    pMaterial->Diffuse = pMaterial->Ambient = {r, g, b, a};
}

void FillLight(D3DLIGHT9* pLight, D3DLIGHTTYPE type, float x, float y, float z)
{
    *pLight = {};
    pLight->Type = type;
    pLight->Diffuse.r = pLight->Diffuse.g = pLight->Diffuse.b = 1.0f;
    pLight->Position = {x, y, z};
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(&direction, &direction);
    pLight->Direction = direction;
    pLight->Range = 1000.0f;
}

D3DXMATRIX GetCubeMapViewMatrix(D3DXMATRIX* pMatrix, DWORD face)
{
    struct FaceView {
        D3DXVECTOR3 Look, Up;
    };
    static const FaceView kFaces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}},
                                       {{0, 1, 0}, {0, 0, -1}}, {{0, -1, 0}, {0, 0, 1}},
                                       {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    const FaceView& view = kFaces[face < 6 ? face : 0];
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMatrixLookAtLH(pMatrix, &eye, &view.Look, &view.Up);
    return *pMatrix;
}
