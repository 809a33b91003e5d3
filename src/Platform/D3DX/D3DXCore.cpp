#include "Platform/D3DX/D3DXCore.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/System/ComObject.h"
#include "Platform/System/LogSink.h"

#include <cstring>
#include <new>
#include <vector>

const char* DXGetErrorString(HRESULT hr)
{
    struct Name {
        HRESULT Code;
        const char* Text;
    };
#define ND_RESULT_NAME(code)                                                                       \
    {                                                                                              \
        code, #code                                                                                \
    }
    static constexpr Name kNames[] = {
        ND_RESULT_NAME(S_OK),
        ND_RESULT_NAME(S_FALSE),
        ND_RESULT_NAME(E_FAIL),
        ND_RESULT_NAME(E_INVALIDARG),
        ND_RESULT_NAME(E_OUTOFMEMORY),
        ND_RESULT_NAME(E_NOTIMPL),
        ND_RESULT_NAME(E_NOINTERFACE),
        ND_RESULT_NAME(E_POINTER),
        ND_RESULT_NAME(D3DERR_WRONGTEXTUREFORMAT),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDCOLOROPERATION),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDCOLORARG),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDALPHAOPERATION),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDALPHAARG),
        ND_RESULT_NAME(D3DERR_TOOMANYOPERATIONS),
        ND_RESULT_NAME(D3DERR_CONFLICTINGTEXTUREFILTER),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDFACTORVALUE),
        ND_RESULT_NAME(D3DERR_CONFLICTINGRENDERSTATE),
        ND_RESULT_NAME(D3DERR_UNSUPPORTEDTEXTUREFILTER),
        ND_RESULT_NAME(D3DERR_CONFLICTINGTEXTUREPALETTE),
        ND_RESULT_NAME(D3DERR_DRIVERINTERNALERROR),
        ND_RESULT_NAME(D3DERR_NOTFOUND),
        ND_RESULT_NAME(D3DERR_MOREDATA),
        ND_RESULT_NAME(D3DERR_DEVICELOST),
        ND_RESULT_NAME(D3DERR_DEVICENOTRESET),
        ND_RESULT_NAME(D3DERR_NOTAVAILABLE),
        ND_RESULT_NAME(D3DERR_OUTOFVIDEOMEMORY),
        ND_RESULT_NAME(D3DERR_INVALIDDEVICE),
        ND_RESULT_NAME(D3DERR_INVALIDCALL),
        ND_RESULT_NAME(D3DERR_DRIVERINVALIDCALL),
        ND_RESULT_NAME(D3DERR_WASSTILLDRAWING),
        ND_RESULT_NAME(D3DXERR_CANNOTMODIFYINDEXBUFFER),
        ND_RESULT_NAME(D3DXERR_INVALIDMESH),
        ND_RESULT_NAME(D3DXERR_CANNOTATTRSORT),
        ND_RESULT_NAME(D3DXERR_SKINNINGNOTSUPPORTED),
        ND_RESULT_NAME(D3DXERR_TOOMANYINFLUENCES),
        ND_RESULT_NAME(D3DXERR_INVALIDDATA),
        ND_RESULT_NAME(D3DXERR_LOADEDMESHHASNODATA),
        ND_RESULT_NAME(D3DXERR_DUPLICATENAMEDFRAGMENT),
        ND_RESULT_NAME(D3DXERR_CANNOTREMOVELASTITEM),
    };
#undef ND_RESULT_NAME
    for (const Name& name : kNames) {
        if (name.Code == hr)
            return name.Text;
    }
    return "Unknown";
}

namespace {

class CD3DXBuffer : public CComObject<ID3DXBuffer> {
public:
    explicit CD3DXBuffer(std::vector<BYTE> bytes) : m_Bytes(std::move(bytes)) {}
    void* GetBufferPointer() override { return m_Bytes.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(m_Bytes.size()); }

private:
    std::vector<BYTE> m_Bytes;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    std::vector<BYTE> bytes;
    try {
        bytes.resize(numBytes);
    } catch (const std::bad_alloc&) {
        Platform::LogLine("D3DXCreateBuffer failed: no memory for %u bytes\n", numBytes);
        return E_OUTOFMEMORY;
    }
    *ppBuffer = MakeComObject<CD3DXBuffer>(std::move(bytes));
    return D3D_OK;
}

UINT D3DXGetFVFVertexSize(DWORD fvf)
{
    UINT size = 0;
    for (const D3DVERTEXELEMENT9& element : Platform::DeclarationFromFvf(fvf))
        size += Platform::GetDeclTypeSize(element.Type);
    return size;
}

namespace {

DWORD ReadIndex(const void* pbIndices, size_t i, BOOL b32BitIndices)
{
    if (b32BitIndices) {
        DWORD index;
        std::memcpy(&index, static_cast<const BYTE*>(pbIndices) + i * 4, 4);
        return index;
    }
    WORD index;
    std::memcpy(&index, static_cast<const BYTE*>(pbIndices) + i * 2, 2);
    return index;
}

}  // namespace

HRESULT D3DXOptimizeFaces(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                          DWORD* pFaceRemap)
{
    if (!pbIndices || !pFaceRemap || cFaces == 0)
        return D3DERR_INVALIDCALL;
    for (size_t i = 0; i < size_t{cFaces} * 3; ++i) {
        if (ReadIndex(pbIndices, i, b32BitIndices) >= cVertices) {
            Platform::LogLine("D3DXOptimizeFaces failed: index %zu is not below %u vertices\n", i,
                              cVertices);
            return D3DERR_INVALIDCALL;
        }
    }
    for (UINT face = 0; face < cFaces; ++face)
        pFaceRemap[face] = face;
    return D3D_OK;
}

HRESULT D3DXOptimizeVertices(const void* pbIndices, UINT cFaces, UINT cVertices, BOOL b32BitIndices,
                             DWORD* pVertexRemap)
{
    if (!pbIndices || !pVertexRemap || cFaces == 0 || cVertices == 0)
        return D3DERR_INVALIDCALL;
    constexpr DWORD kUnused = 0xFFFFFFFF;
    std::vector<DWORD> remap(cVertices, kUnused);
    DWORD next = 0;
    for (size_t i = 0; i < size_t{cFaces} * 3; ++i) {
        const DWORD index = ReadIndex(pbIndices, i, b32BitIndices);
        if (index >= cVertices) {
            Platform::LogLine("D3DXOptimizeVertices failed: index %zu is not below %u vertices\n",
                              i, cVertices);
            return D3DERR_INVALIDCALL;
        }
        if (remap[index] == kUnused)
            remap[index] = next++;
    }
    for (DWORD& slot : remap) {
        if (slot == kUnused)
            slot = next++;
    }
    std::copy(remap.begin(), remap.end(), pVertexRemap);
    return D3D_OK;
}
