// The Direct3D rules both devices take from their one front end, as one check that each
// backend's suite runs on its own device: a rule proved here for the recording device holds for
// the GL device because the same code answers.
// Does not: draw or read pixels (the backends' own suites do).
#pragma once

#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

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
