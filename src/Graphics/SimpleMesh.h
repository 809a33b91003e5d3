// SimpleMesh: a batch of vertices and 32-bit indices kept in memory and uploaded whole into
// pooled dynamic buffers on every draw, drawn with one indexed call. Buffers grow to 1.2 times
// the need and never shrink.
// Does not: share vertices between primitives (callers add one index per vertex).
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/RenderStateManager.h"

#include <cstring>
#include <memory>
#include <vector>

template <class Vertex, DWORD Fvf, D3DPRIMITIVETYPE Primitive>
class SimpleMesh {
public:
    int AddVertex(const Vertex& vertex)
    {
        m_Vertices.push_back(vertex);
        return static_cast<int>(m_Vertices.size()) - 1;
    }
    void AddIndex(UINT index) { m_Indices.push_back(index); }
    // One vertex with its own index.
    void Add(const Vertex& vertex) { AddIndex(static_cast<UINT>(AddVertex(vertex))); }
    void Clear()
    {
        m_Vertices.clear();
        m_Indices.clear();
    }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const std::vector<UINT>& GetIndices() const { return m_Indices; }
    int GetVertexCapacity() const { return m_VertexCapacity; }

    void Reserve(int vertices, int indices)
    {
        if (m_VertexCapacity < vertices) {
            m_VertexCapacity = static_cast<int>(static_cast<float>(vertices) * 1.2f);
            m_pVertices = CVertexBufferManager::GetInstance()->CreateBuffer(
                static_cast<UINT>(m_VertexCapacity) * sizeof(Vertex), Fvf,
                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "SimpleMesh");
        }
        if (m_IndexCapacity < indices) {
            m_IndexCapacity = static_cast<int>(static_cast<float>(indices) * 1.2f);
            m_pIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
                static_cast<UINT>(m_IndexCapacity) * sizeof(UINT), D3DFMT_INDEX32,
                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "SimpleMesh");
        }
    }
    void Upload()
    {
        if (m_Vertices.empty() || m_Indices.empty())
            return;
        Reserve(static_cast<int>(m_Vertices.size()), static_cast<int>(m_Indices.size()));
        std::memcpy(m_pVertices->GetData(true), m_Vertices.data(),
                    m_Vertices.size() * sizeof(Vertex));
        std::memcpy(m_pIndices->GetData(true), m_Indices.data(), m_Indices.size() * sizeof(UINT));
    }
    void Draw()
    {
        if (m_Vertices.empty() || m_Indices.empty())
            return;
        if (!m_pDevice)
            m_pDevice = GetRenderStateManager()->GetDevice();
        Upload();
        m_pVertices->Commit();
        m_pIndices->Commit();
        m_pDevice->SetStreamSource(0, m_pVertices->GetBuffer(), m_pVertices->GetOffset(),
                                   sizeof(Vertex));
        m_pDevice->SetIndices(m_pIndices->GetBuffer());
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetFVF(Fvf);
        const auto indices = static_cast<UINT>(m_Indices.size());
        const UINT primitives = Primitive == D3DPT_TRIANGLELIST ? indices / 3 : indices / 2;
        m_pDevice->DrawIndexedPrimitive(Primitive, 0, 0, static_cast<UINT>(m_Vertices.size()),
                                        m_pIndices->GetStartIndex(), primitives);
    }

private:
    std::vector<Vertex> m_Vertices;
    std::vector<UINT> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
    int m_VertexCapacity = 0;
    int m_IndexCapacity = 0;
};
