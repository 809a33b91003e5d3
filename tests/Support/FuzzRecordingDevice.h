// The fuzz targets' device: a small windowed recording device made once per process (fuzz runs
// never release it).
#pragma once

#include "Platform/Direct3D/Recording/RecordingDirect3D.h"

inline IDirect3DDevice9* CreateFuzzRecordingDevice()
{
    IDirect3D9* pDirect3D = Platform::CreateRecordingDirect3D9();
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    IDirect3DDevice9* pCreated = nullptr;
    pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                            &pCreated);
    return pCreated;
}
