// What the effect suites share: the recording device under the render-state manager, and shaders
// assembled from short texts for passes to hold.
#pragma once

#include "../Graphics/GraphicsTestSupport.h"
#include "Engine/Effect.h"
#include "Platform/D3DX/D3DX9.h"

#include <string_view>

// PixelShader() and VertexShader() turn text into byte code through Assemble() and hand that to
// the device, while Declaration() uses a fixed element list. Created objects come back as ComPtr,
// so the caller holds the reference and nothing is kept in the fixture.
class CEffectsTest : public CRecordingDeviceTest {
protected:
    // The device's shader from assembly text; a fatal failure when it does not assemble.
    ComPtr<IDirect3DPixelShader9> PixelShader(std::string_view text = "ps_2_0\nmov oC0, c0\n")
    {
        ComPtr<ID3DXBuffer> pCode = Assemble(text);
        ComPtr<IDirect3DPixelShader9> pShader;
        EXPECT_EQ(m_pDevice->CreatePixelShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                               pShader.ReleaseAndGetAddressOf()),
                  D3D_OK);
        return pShader;
    }
    ComPtr<IDirect3DVertexShader9>
    VertexShader(std::string_view text = "vs_2_0\ndcl_position v0\nmov oPos, v0\n")
    {
        // The default text reads v0 as a position, which fits the single element that
        // Declaration() describes.
        ComPtr<ID3DXBuffer> pCode = Assemble(text);
        ComPtr<IDirect3DVertexShader9> pShader;
        EXPECT_EQ(
            m_pDevice->CreateVertexShader(static_cast<const DWORD*>(pCode->GetBufferPointer()),
                                          pShader.ReleaseAndGetAddressOf()),
            D3D_OK);
        return pShader;
    }
    ComPtr<IDirect3DVertexDeclaration9> Declaration()
    {
        // One float3 position at offset 0 of stream 0. D3DDECL_END has to close the array, because
        // the call gets no element count.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
        ComPtr<IDirect3DVertexDeclaration9> pDeclaration;
        EXPECT_EQ(
            m_pDevice->CreateVertexDeclaration(elements, pDeclaration.ReleaseAndGetAddressOf()),
            D3D_OK);
        return pDeclaration;
    }

private:
    static ComPtr<ID3DXBuffer> Assemble(std::string_view text)
    {
        ComPtr<ID3DXBuffer> pCode;
        ComPtr<ID3DXBuffer> pErrors;
        // The length goes along with the pointer because a string_view need not end in a zero.
        const HRESULT hr =
            D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               pCode.ReleaseAndGetAddressOf(), pErrors.ReleaseAndGetAddressOf());
        // The error buffer may be null, so the message falls back to an empty text.
        EXPECT_EQ(hr, D3D_OK) << (pErrors ? static_cast<const char*>(pErrors->GetBufferPointer())
                                          : "");
        return pCode;
    }
};
