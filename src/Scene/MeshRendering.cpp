// Mesh::Render and the per-mesh tests the geometry object runs before it: the frustum test with
// its cache, the occluder test, the pass loop with its extra streams, and the frame counters.
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/DeviceStateDump.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Occluders.h"
#include "Scene/TangentCache.h"
#include "Utils/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Totals over all meshes, which grow until the matching Reset method is called.
UINT g_DrawnTriangles = 0;
UINT g_DrawCalls = 0;
float g_VectorsLength = 0.01f;

// The sign alone is used: positive lies on the inner side, and a point exactly on the plane does
// not count as inside.
float Side(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// A box passes a plane when one corner is strictly on its inside.
bool CornersInPlanes(const D3DXVECTOR3 (&corners)[8], const D3DXPLANE* pPlanes)
{
    for (int plane = 0; plane < 6; ++plane) {
        // Different corners may satisfy different planes, so a box just outside a frustum edge can
        // still pass. The error goes one way: a box that reaches into the frustum is not rejected.
        bool bPassed = false;
        for (const D3DXVECTOR3& corner : corners)
            bPassed = bPassed || Side(pPlanes[plane], corner) > 0.0f;
        if (!bPassed)
            return false;
    }
    return true;
}

// Reads eight corners and transforms each one, so a rotated box stays a tight oriented box instead
// of growing into an axis-aligned one.
void TransformCorners(const D3DXVECTOR3* pCorners, const D3DXMATRIX& matrix, D3DXVECTOR3 (&out)[8])
{
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&out[i], &pCorners[i], &matrix);
}

}  // namespace

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer()
{
    // Commit precedes handing out the buffer, the order the tangent and bone-info streams follow
    // too.
    m_pVertexBuffer->Commit();
    return m_pVertexBuffer->GetBuffer();
}

// Takes six planes in world space, and needs an owner, whose matrix places the corners.
bool Mesh::IsBoxInFrustum(const D3DXPLANE* pPlanes) const
{
    D3DXVECTOR3 corners[8];
    TransformCorners(m_Corners, m_pOwner->GetWorldMatrix(), corners);
    return CornersInPlanes(corners, pPlanes);
}

// Without bUpdate the last answer is returned, however old. With it, the box is tested again just
// when the planes or the world transform differ from those of the last test.
bool Mesh::IsInFrustum(bool bUpdate)
{
    if (!bUpdate)
        return m_bInView;
    const D3DXPLANE* pPlanes = GetCurrentFrustumPlanes();
    const D3DMATRIX* pWorld = GetRenderStateManager()->GetTransform(D3DTS_WORLD);
    // The comparison is by bytes, so 0.0 and -0.0 count as different; that merely costs another
    // test.
    if (std::memcmp(m_VisiblePlanes, pPlanes, sizeof(m_VisiblePlanes)) == 0 &&
        std::memcmp(&m_VisibleWorld, pWorld, sizeof(m_VisibleWorld)) == 0)
        return m_bInView;
    std::memcpy(static_cast<void*>(m_VisiblePlanes), pPlanes, sizeof(m_VisiblePlanes));
    std::memcpy(&m_VisibleWorld, pWorld, sizeof(m_VisibleWorld));
    m_bInView = IsBoxInFrustum(pPlanes);
    return m_bInView;
}

void Mesh::TestOcclusion(IDirect3DDevice9* pDevice)
{
    // Cleared first, so that each early return below leaves the mesh visible.
    m_bOccluded = false;
    if (!m_pOccluderManager || !m_pOwner || !m_pOwner->GetOcclusionTest() ||
        m_pOccluderManager->GetActiveOccluders().empty())
        return;
    D3DXMATRIX world;
    // The world matrix is read from the device, so the caller has to set this mesh's transform
    // before testing.
    pDevice->GetTransform(D3DTS_WORLD, &world);
    D3DXVECTOR3 corners[8];
    TransformCorners(m_Corners, world, corners);
    m_bOccluded = m_pOccluderManager->IsHidden(corners);
}

// Runs the test afresh on each call and overwrites the stored answer.
bool Mesh::IsOccluded()
{
    TestOcclusion(GetRenderStateManager()->GetDevice());
    return m_bOccluded;
}

UINT Mesh::GetDrawnTriangleCount()
{
    return g_DrawnTriangles;
}

void Mesh::ResetDrawnTriangleCount()
{
    g_DrawnTriangles = 0;
}

UINT Mesh::GetDrawCallCount()
{
    return g_DrawCalls;
}

void Mesh::ResetDrawCallCount()
{
    g_DrawCalls = 0;
}

void Mesh::SetVectorsLength(float length)
{
    g_VectorsLength = length;
}

float Mesh::GetVectorsLength()
{
    return g_VectorsLength;
}

// Draws the mesh once per material pass, or once with the states already set when it uses no
// material. A negative pass count draws nothing. The vertex and index buffers must exist.
void Mesh::Render(IDirect3DDevice9* pDevice)
{
    RenderStateManager* pManager = GetRenderStateManager();
    Material* pMaterial = m_bUseMaterial ? m_pMaterial : nullptr;
    int passCount = 1;
    if (pMaterial) {
        // Materials without a usable effect draw their fixed-function pass, counted here.
        passCount = pMaterial->GetPassCount();
        if (passCount < 0)
            return;
        // Without a material the flag keeps its value from the last material render, and
        // UploadNormals is steered by it.
        m_bOmniPass = pMaterial->IsOmniPass();
    }
    // Must come before the loop: GetVertexBuffer commits the vertex buffer in each pass, and the
    // normals have to be in it by then.
    UploadNormals(m_bSmoothNormals && m_bOmniPass);
    for (int pass = 0; pass < passCount; ++pass) {
        // Paired with PopStates at the end of the pass, so a state such as the cull mode override
        // does not carry over into the next one.
        pManager->PushStates();
        // Stream 0 holds the vertices. Bone info takes the first free stream after it: 2 when
        // tangents occupy stream 1, otherwise 1.
        UINT nextStream = 1;
        if (pMaterial && pMaterial->NeedsTangents())
            EnsureTangents();
        if (pMaterial && pMaterial->NeedsTangents() && m_pTangentBuffer) {
            m_pTangentBuffer->Commit();
            pDevice->SetStreamSource(1, m_pTangentBuffer->GetBuffer(),
                                     m_pTangentBuffer->GetOffset(), kTangentVertexSize);
            nextStream = 2;
        } else {
            // Unbinds the stream, or the device would keep the tangents of a mesh drawn earlier.
            pDevice->SetStreamSource(1, nullptr, 0, 0);
        }
        if (m_bHardwareSkinning && m_pBoneInfoBuffer)
            UploadBoneMatrices(pDevice, nextStream);
        else
            pDevice->SetStreamSource(nextStream, nullptr, 0, 0);
        // Set before ApplyPass, so that the material has the last word on the vertex format and
        // shader.
        if (m_bFixedFunctionFormat) {
            pDevice->SetFVF(m_FVF);
            pDevice->SetVertexShader(nullptr);
        }
        if (pMaterial)
            pMaterial->ApplyPass(pDevice, pass);
        // Applied after the material so that the override wins. Zero can mean no override because
        // Direct3D's cull modes start at 1.
        if (m_CullModeOverride != 0)
            pManager->SetRenderState(D3DRS_CULLMODE, m_CullModeOverride);
        if (m_bDumpRenderInfo)
            DumpRenderInfo(pass);
        pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
        const UINT startIndex = m_pIndexBuffer->GetStartIndex();
        // The buffer's place in a shared vertex buffer is given here as a byte offset, which is
        // why the base vertex of the draws below is 0. Using both would skip the vertices twice.
        pDevice->SetStreamSource(0, GetVertexBuffer(), m_pVertexBuffer->GetOffset(), m_VertexSize);
        if (pManager->UpdateClipPlane()) {
            // The clip plane has just moved to clip space for the bound vertex shader; one
            // triangle first lets the device take it up before the real draw.
            pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, GetVertexCount(), startIndex,
                                          1);
            pManager->UpdateClipPlane();
        }
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, GetVertexCount(), startIndex,
                                      m_TriangleCount);
        // Counted per pass: 100 triangles in three passes add 300 triangles and three calls. The
        // one-triangle draw above is left out.
        g_DrawnTriangles += m_TriangleCount;
        ++g_DrawCalls;
        pManager->PopStates();
    }
}

// An owner named Crate, mesh 3 and pass 1 give the dump name Crate_Mesh03_Pass01. An empty folder
// name means there is nowhere to put the mesh's text file, so none is written.
void Mesh::DumpRenderInfo(int pass) const
{
    const std::string owner = m_pOwner ? m_pOwner->GetName() : "";
    LogPrint(&g_Log, "Out render information %u mesh of %s object\n", m_OwnerIndex, owner.c_str());
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "_Mesh%02u_Pass%02d", m_OwnerIndex, pass);
    if (const std::string folder = DumpDeviceState((owner + suffix).c_str()); !folder.empty())
        WriteMeshInfo(folder);
}

void Mesh::WriteMeshInfo(const std::string& folder) const
{
    // Binary mode keeps the line ends as single newlines. A file that cannot be opened is skipped
    // silently.
    FILE* pFile = std::fopen((folder + "/MeshInfo.txt").c_str(), "wb");
    if (!pFile)
        return;
    Material* pMaterial = m_pMaterial;
    Technique* pAmbient = pMaterial ? pMaterial->GetAmbientTechnique() : nullptr;
    if (pAmbient)
        std::fprintf(pFile, "Ambient effect: %s [%u]\n", pAmbient->GetName().c_str(),
                     static_cast<unsigned>(pAmbient->GetPassCount()));
    Technique* pTechnique = pMaterial ? pMaterial->GetTechnique() : nullptr;
    // This line is written in any case, unlike the ambient one: without a material it reads
    // "Effect: ; Technique:  [0]".
    std::fprintf(pFile, "Effect: %s; Technique: %s [%u]\n",
                 pMaterial ? pMaterial->GetEffect().GetName().c_str() : "",
                 pTechnique ? pTechnique->GetName().c_str() : "",
                 pTechnique ? static_cast<unsigned>(pTechnique->GetPassCount()) : 0u);
    std::fclose(pFile);
}

// Draws the mesh as a white wireframe, then adds a red line per vertex normal and, with a tangent
// buffer, green and blue lines for the two vectors of its frame. An owner is needed for the world
// matrix.
void Mesh::DrawVectors()
{
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager->GetDevice();
    pManager->PushStates();
    pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
    pDevice->SetStreamSource(0, GetVertexBuffer(), 0, m_VertexSize);
    pDevice->SetFVF(m_FVF);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetPixelShader(nullptr);
    pManager->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    pManager->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    pManager->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // Stage 0 outputs the texture factor alone and stage 1 ends the cascade, so neither textures
    // nor vertex colours affect the white.
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stream 0 was bound at offset 0 here, so the start of the vertices is given as the base
    // vertex instead.
    pDevice->DrawIndexedPrimitive(
        D3DPT_TRIANGLELIST, static_cast<INT>(m_pVertexBuffer->GetStartIndex()), 0, GetVertexCount(),
        m_pIndexBuffer->GetStartIndex(), m_TriangleCount);
    g_DrawnTriangles += m_TriangleCount;
    pManager->PopStates();

    const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
    D3DXMATRIX normalMatrix;
    // The inverse transpose keeps normals perpendicular under uneven scale. With x doubled, normal
    // (1,1,0) becomes (0.5,1,0) and the surface direction (1,-1,0) becomes (2,-1,0); their dot
    // product is still 0.
    D3DXMatrixInverse(&normalMatrix, nullptr, &world);
    D3DXMatrixTranspose(&normalMatrix, &normalMatrix);
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const BYTE* pFrames = m_pTangentBuffer ? m_pTangentBuffer->GetData(false) : nullptr;
    const auto line = [&](const D3DXVECTOR3& from, const float* pDirection, const D3DXCOLOR& c) {
        D3DXVECTOR3 direction(pDirection[0], pDirection[1], pDirection[2]);
        D3DXVec3TransformNormal(&direction, &direction, &normalMatrix);
        pDebug->AddLine(from, from + direction * g_VectorsLength, c);
    };
    // Normals sit right after the position in every format that has them.
    if (!(m_FVF & D3DFVF_NORMAL) || m_VertexSize < 24)
        return;
    // The first 24 bytes of a vertex are three position floats and three normal floats, which is
    // why a smaller vertex was turned away above.
    for (UINT v = 0; v < GetVertexCount(); ++v) {
        const BYTE* pVertex = m_pVertices->data() + size_t{v} * m_VertexSize;
        float values[6];
        std::memcpy(values, pVertex, 24);
        D3DXVECTOR3 position(values[0], values[1], values[2]);
        D3DXVec3TransformCoord(&position, &position, &world);
        line(position, values + 3, {1.0f, 0.0f, 0.0f, 1.0f});
        if (pFrames) {
            // Each 32-byte record holds two vectors of four floats, at 0 and 4; the fourth float
            // of each is not drawn.
            float frame[8];
            std::memcpy(frame, pFrames + size_t{v} * 32, 32);
            line(position, frame, {0.0f, 1.0f, 0.0f, 1.0f});
            line(position, frame + 4, {0.0f, 0.0f, 1.0f, 1.0f});
        }
    }
}

// Reorders triangles by the mean distance of their corners from position, which must be in the
// space that world maps to. The corner order inside a triangle is kept, so its winding does not
// change.
void Mesh::SortTriangles(const D3DXVECTOR3& position, const D3DXMATRIX& world, bool bFarFirst)
{
    UpdateVertexCopy();
    const BYTE* pVertices = m_pVertexBuffer->GetData(false);
    // Computed once per vertex, as neighbouring triangles share corners.
    std::vector<float> distances(GetVertexCount());
    for (UINT v = 0; v < GetVertexCount(); ++v) {
        D3DXVECTOR3 point;
        std::memcpy(&point, pVertices + size_t{v} * m_VertexSize, sizeof(point));
        D3DXVec3TransformCoord(&point, &point, &world);
        const D3DXVECTOR3 offset = point - position;
        distances[v] = D3DXVec3Length(&offset);
    }
    using Triangle = std::array<uint16_t, 3>;
    // Each entry carries its own copy of the triangle, so the index buffer can be overwritten in
    // place afterwards. Corner distances 2, 4 and 6 give the key 4.
    std::vector<std::pair<float, Triangle>> keyed(m_TriangleCount);
    BYTE* pIndices = m_pIndexBuffer->GetData(true);
    for (size_t t = 0; t < keyed.size(); ++t) {
        Triangle& corners = keyed[t].second;
        std::memcpy(corners.data(), pIndices + t * sizeof(Triangle), sizeof(Triangle));
        const float key =
            (distances[corners[1]] + distances[corners[0]] + distances[corners[2]]) * 0.33333334f;
        // A NaN position would break the ordering the sort relies on: it counts as distance 0.
        keyed[t].first = std::isnan(key) ? 0.0f : key;
    }
    // Both comparisons are strict, as the sort requires. Triangles with equal keys may end up in
    // either order.
    std::sort(keyed.begin(), keyed.end(), [bFarFirst](const auto& a, const auto& b) {
        return bFarFirst ? a.first > b.first : a.first < b.first;
    });
    // The buffer and the mesh's index array get the same order. The first is addressed in bytes
    // and the second in 16-bit elements: triangle 2 starts at byte 12 and at element 6.
    for (size_t t = 0; t < keyed.size(); ++t) {
        std::memcpy(pIndices + t * sizeof(Triangle), keyed[t].second.data(), sizeof(Triangle));
        std::memcpy(m_pIndices->data() + 3 * t, keyed[t].second.data(), sizeof(Triangle));
    }
}
