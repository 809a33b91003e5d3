#include "Scene/Mesh.h"

#include <algorithm>
#include <cstring>

Mesh* Mesh::Clone() const
{
    auto* pClone = new Mesh(*this);
    pClone->m_pVertices = std::make_shared<std::vector<BYTE>>(*m_pVertices);
    const std::string name = GetBufferName() + "_clone";
    pClone->m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateBuffer(
        m_VertexSize * m_VertexCount, m_FVF, GetVertexUsage(), D3DPOOL_DEFAULT, false,
        name.c_str());
    if (BYTE* pData = pClone->m_pVertexBuffer->GetData(true); pData && !m_pVertices->empty())
        std::memcpy(pData, pClone->m_pVertices->data(),
                    std::min(pClone->m_pVertices->size(), size_t{m_VertexSize} * m_VertexCount));
    return pClone;
}
