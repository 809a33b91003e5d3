// View-frustum geometry for meshes: where the parts of a fixed-function vertex lie (the six
// planes of a combined matrix are the scene objects', FrustumPlanes.h), and a clipper that cuts a
// mesh's triangles at the frustum into dynamic buffers so that only the visible part of a large
// mesh reaches the device. Does not: draw the clipped buffers (the output index count says how many
// indices are valid), or guard the 1.5x buffer capacity against a clip that makes more vertices or
// indices.
#pragma once

#include "Graphics/BufferManager.h"
#include "Objects/FrustumPlanes.h"
#include "Platform/D3DX/D3DX9.h"
#include "Scene/FvfLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class Camera;

class MeshFrustumClipper {
public:
    explicit MeshFrustumClipper(Camera* pCamera) : m_pCamera(pCamera) {}

    void Init(const std::shared_ptr<std::vector<BYTE>>& pVertices,
              const std::vector<uint16_t>& indices, DWORD fvf);
    // Clips every triangle for the camera; inside triangles pass unchanged.
    void Clip(const D3DXMATRIX& world);
    UINT GetOutputIndexCount() const { return m_OutputIndexCount; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }

private:
    // The polygon left of one triangle after the six planes, as vertex indices.
    int ClipPolygon(const uint16_t (&triangle)[3], const D3DXPLANE (&planes)[6], BYTE* pVertices,
                    uint16_t* pOut);

    Camera* m_pCamera;
    int m_IndexCapacity = 0;
    int m_VertexCapacity = 0;
    UINT m_SourceVertexCount = 0;
    UINT m_SourceIndexCount = 0;
    std::shared_ptr<std::vector<BYTE>> m_pSourceVertices;
    std::vector<uint16_t> m_SourceIndices;
    UINT m_NextFreeVertex = 0;
    UINT m_OutputIndexCount = 0;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    VertexFormatLayout m_Layout{};
    UINT m_VertexSize = 0;
};
