// Device set-up shared by the device tests and the benchmarks (which do not link GoogleTest):
// windowed presentation parameters as the player asks for them, and a device made from them.
// Does not: pick the backend (the caller creates the recording or OpenGL Direct3D).
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"

// A windowed back buffer of this size with a depth buffer of that format: D24S8 by default, as
// the player creates its device (ZEnable then starts on); none for D3DFMT_UNKNOWN.
inline D3DPRESENT_PARAMETERS WindowedParameters(UINT width, UINT height,
                                                D3DFORMAT depthFormat = D3DFMT_D24S8)
{
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (depthFormat != D3DFMT_UNKNOWN) {
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = depthFormat;
    }
    return parameters;
}

// Creates a hardware device on adapter 0 from the parameters (which the device may complete, as
// CreateDevice does) and returns CreateDevice's answer.
inline HRESULT CreateHardwareDevice(IDirect3D9* pDirect3D, D3DPRESENT_PARAMETERS& parameters,
                                    ComPtr<IDirect3DDevice9>& pDevice)
{
    return pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                   &parameters, pDevice.ReleaseAndGetAddressOf());
}

// A windowed device of this size without a depth buffer; null without a Direct3D object (the
// backend could not start) or when the device cannot be made.
inline ComPtr<IDirect3DDevice9> CreateWindowedDevice(IDirect3D9* pDirect3D, UINT width, UINT height)
{
    ComPtr<IDirect3DDevice9> pDevice;
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(width, height, D3DFMT_UNKNOWN);
    if (pDirect3D)
        CreateHardwareDevice(pDirect3D, parameters, pDevice);
    return pDevice;
}
