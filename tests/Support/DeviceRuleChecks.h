// The Direct3D rules both backends take from their front ends (the Direct3D object's, the
// device's and its objects'), as checks that each backend's suite runs on its own objects: a rule
// proved here for the recording backend holds for the GL backend because the same code answers.
// Does not: draw or read pixels (the backends' own suites do).
#pragma once

#include "DeviceTestSupport.h"
#include "Support/PlatformLogMark.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks on a fresh device of pDirect3D (and a second one, whose objects the first must refuse).
inline void CheckSharedDeviceRules(IDirect3D9* pDirect3D)
{
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 16);
    ComPtr<IDirect3DDevice9> pDevice, pOther;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D, parameters, pDevice));
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D, parameters, pOther));

    // Objects of another device, and textures outside the pools that draw, do not bind.
    ComPtr<IDirect3DTexture9> pMine, pTheirs, pSystem;
    ComPtr<IDirect3DVertexBuffer9> pTheirBuffer;
    ComPtr<IDirect3DSurface9> pTheirTarget;
    ASSERT_EQ(pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     pMine.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                     pSystem.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pOther->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    pTheirs.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pOther->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED,
                                         pTheirBuffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pOther->GetRenderTarget(0, pTheirTarget.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_EQ(pDevice->SetTexture(0, pMine.Get()), D3D_OK);
    EXPECT_EQ(pDevice->SetTexture(1, pTheirs.Get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDevice->SetTexture(1, pSystem.Get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDevice->SetStreamSource(0, pTheirBuffer.Get(), 0, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDevice->SetRenderTarget(0, pTheirTarget.Get()), D3DERR_INVALIDCALL);

    // An FVF needs a position and then stands for its declaration; a viewport needs an area
    // inside the target; a declaration's elements must be of known types.
    EXPECT_EQ(pDevice->SetFVF(D3DFVF_DIFFUSE), D3DERR_INVALIDCALL);
    ASSERT_EQ(pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    ComPtr<IDirect3DVertexDeclaration9> pFvfDecl;
    ASSERT_EQ(pDevice->GetVertexDeclaration(pFvfDecl.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_TRUE(pFvfDecl) << "an FVF binds the declaration it describes";
    const D3DVIEWPORT9 empty = {0, 0, 0, 16, 0.0f, 1.0f};
    const D3DVIEWPORT9 outside = {8, 8, 16, 16, 0.0f, 1.0f};
    EXPECT_EQ(pDevice->SetViewport(&empty), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDevice->SetViewport(&outside), D3DERR_INVALIDCALL);
    const D3DVERTEXELEMENT9 unknownType[] = {
        {0, 0, D3DDECLTYPE_UNUSED, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    ComPtr<IDirect3DVertexDeclaration9> pDecl;
    EXPECT_EQ(pDevice->CreateVertexDeclaration(unknownType, pDecl.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);

    // An indexed draw needs every stream its declaration reads.
    const D3DVERTEXELEMENT9 twoStreams[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                            {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                            D3DDECL_END};
    ASSERT_EQ(pDevice->CreateVertexDeclaration(twoStreams, pDecl.ReleaseAndGetAddressOf()), D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> pVertices;
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    ASSERT_EQ(pDevice->CreateVertexBuffer(36, 0, 0, D3DPOOL_MANAGED,
                                          pVertices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                         pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->SetVertexDeclaration(pDecl.Get()), D3D_OK);
    ASSERT_EQ(pDevice->SetStreamSource(0, pVertices.Get(), 0, 12), D3D_OK);
    ASSERT_EQ(pDevice->SetIndices(pIndices.Get()), D3D_OK);
    ASSERT_EQ(pDevice->BeginScene(), D3D_OK);
    EXPECT_EQ(pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL)
        << "stream 1 is not set";

    // A draw from user memory leaves stream 0 and the indices unset.
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    const Vertex vertices[3] = {};
    const WORD indices[3] = {0, 1, 2};
    ASSERT_EQ(pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
    EXPECT_EQ(pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16,
                                              vertices, sizeof(Vertex)),
              D3D_OK);
    EXPECT_EQ(pDevice->EndScene(), D3D_OK);
    ComPtr<IDirect3DVertexBuffer9> pBound;
    UINT offset = 1, stride = 1;
    ASSERT_EQ(pDevice->GetStreamSource(0, pBound.ReleaseAndGetAddressOf(), &offset, &stride),
              D3D_OK);
    EXPECT_FALSE(pBound);
    EXPECT_EQ(stride, 0u);
    ComPtr<IDirect3DIndexBuffer9> pBoundIndices;
    ASSERT_EQ(pDevice->GetIndices(pBoundIndices.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_FALSE(pBoundIndices);
}

// The Direct3D object: an unknown adapter is refused with a log line by every call that names
// one; a device type or desktop format the adapter lacks is an answer.
inline void CheckSharedDirect3DRules(IDirect3D9* pDirect3D)
{
    const UINT none = pDirect3D->GetAdapterCount();
    struct Case {
        const char* Method;
        HRESULT Result;
    };
    DWORD levels = 0;
    D3DCAPS9 caps = {};
    D3DDISPLAYMODE mode = {};
    CPlatformLogMark mark;
    const Case unknownAdapter[] = {
        {"CheckDeviceType",
         pDirect3D->CheckDeviceType(none, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE)},
        {"CheckDeviceFormat", pDirect3D->CheckDeviceFormat(none, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                           D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8)},
        {"CheckDeviceMultiSampleType",
         pDirect3D->CheckDeviceMultiSampleType(none, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                               D3DMULTISAMPLE_NONE, &levels)},
        {"CheckDepthStencilMatch",
         pDirect3D->CheckDepthStencilMatch(none, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8,
                                           D3DFMT_D16)},
        {"GetDeviceCaps", pDirect3D->GetDeviceCaps(none, D3DDEVTYPE_HAL, &caps)},
        {"GetAdapterDisplayMode", pDirect3D->GetAdapterDisplayMode(none, &mode)},
    };
    for (const Case& c : unknownAdapter) {
        EXPECT_EQ(c.Result, D3DERR_INVALIDCALL) << c.Method;
        EXPECT_TRUE(
            mark.Contains(std::string("IDirect3D9::") + c.Method + " failed: no such adapter"))
            << c.Method;
    }

    const size_t lines = mark.Lines();
    EXPECT_EQ(pDirect3D->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(pDirect3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                           D3DFMT_A8R8G8B8),
              D3DERR_NOTAVAILABLE)
        << "A8R8G8B8 is no desktop format";
    EXPECT_EQ(mark.Lines(), lines) << "an answer is not logged";
    ASSERT_EQ(pDirect3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(caps.AdapterOrdinal, 0u);
}

// The objects of a device: every refusal is one log line naming the interface's method, the
// same text on both backends; the front buffer and additional swap chains answer alike.
inline void CheckSharedResourceRules(IDirect3D9* pDirect3D)
{
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 8);
    ComPtr<IDirect3DDevice9> pDevice;
    ASSERT_NO_FATAL_FAILURE(CreateTestDevice(pDirect3D, parameters, pDevice));
    ComPtr<IDirect3DTexture9> pTexture;
    ComPtr<IDirect3DVertexBuffer9> pBuffer;
    ComPtr<IDirect3DSurface9> pTarget, pLevel;
    ASSERT_EQ(pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED,
                                          pBuffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->GetRenderTarget(0, pTarget.ReleaseAndGetAddressOf()), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END};
    ComPtr<IDirect3DVertexDeclaration9> pDecl;
    ASSERT_EQ(pDevice->CreateVertexDeclaration(elements, pDecl.ReleaseAndGetAddressOf()), D3D_OK);

    struct Case {
        const char* Line;
        HRESULT Result;
    };
    CPlatformLogMark mark;
    D3DLOCKED_RECT locked = {};
    void* pData = nullptr;
    const Case refusals[] = {
        {"IDirect3DSurface9::GetDesc failed: null argument", pTarget->GetDesc(nullptr)},
        {"IDirect3DSurface9::LockRect failed: the surface is not lockable",
         pTarget->LockRect(&locked, nullptr, 0)},
        {"IDirect3DSurface9::UnlockRect failed: the surface is not locked", pTarget->UnlockRect()},
        {"IDirect3DTexture9::GetLevelDesc failed: no such level",
         pTexture->GetLevelDesc(1, nullptr)},
        {"IDirect3DTexture9::GetSurfaceLevel failed: no such level",
         pTexture->GetSurfaceLevel(1, pLevel.ReleaseAndGetAddressOf())},
        {"IDirect3DTexture9::LockRect failed: no such level",
         pTexture->LockRect(1, &locked, nullptr, 0)},
        {"IDirect3DVertexBuffer9::GetDesc failed: null argument", pBuffer->GetDesc(nullptr)},
        {"IDirect3DVertexBuffer9::Lock failed: the range is outside the buffer",
         pBuffer->Lock(60, 8, &pData, 0)},
        {"IDirect3DVertexBuffer9::Unlock failed: the buffer is not locked", pBuffer->Unlock()},
        {"IDirect3DVertexDeclaration9::GetDeclaration failed: null count",
         pDecl->GetDeclaration(nullptr, nullptr)},
    };
    for (const Case& c : refusals) {
        EXPECT_EQ(c.Result, D3DERR_INVALIDCALL) << c.Line;
        EXPECT_EQ(mark.Count(c.Line), 1) << c.Line;
    }
    EXPECT_EQ(mark.Lines(), std::size(refusals));

    // A declaration may hold MAXD3DDECLLENGTH elements before its end.
    std::vector<D3DVERTEXELEMENT9> longest;
    for (BYTE i = 0; i < MAXD3DDECLLENGTH; ++i)
        longest.push_back({0, static_cast<WORD>(4 * i), D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT,
                           D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i % 8)});
    longest.push_back(D3DDECL_END);
    EXPECT_EQ(pDevice->CreateVertexDeclaration(longest.data(), pDecl.ReleaseAndGetAddressOf()),
              D3D_OK);

    // The front buffer comes out into a system-memory A8R8G8B8 surface of the back buffer's size.
    ComPtr<IDirect3DSurface9> pFront, pWrongSize;
    ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   pFront.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   pWrongSize.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    EXPECT_EQ(pDevice->GetFrontBufferData(0, pFront.Get()), D3D_OK);
    EXPECT_EQ(pDevice->GetFrontBufferData(0, pWrongSize.Get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(pDevice->GetFrontBufferData(1, pFront.Get()), D3DERR_INVALIDCALL);

    // An additional swap chain counts while the caller holds it, with one back buffer.
    D3DPRESENT_PARAMETERS chainParameters = WindowedParameters(8, 8, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DSwapChain9> pChain;
    ASSERT_EQ(pDevice->CreateAdditionalSwapChain(&chainParameters, pChain.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(pDevice->GetNumberOfSwapChains(), 2u);
    ComPtr<IDirect3DSurface9> pBack;
    EXPECT_EQ(pDevice->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(pChain->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, pBack.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    pChain.Reset();
    EXPECT_EQ(pDevice->GetNumberOfSwapChains(), 1u);
}
