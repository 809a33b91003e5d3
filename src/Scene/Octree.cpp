/*
 * Sorts the scene's static geometry into nested boxes and uses them to set a culled flag on each
 * object outside the view. Rebuild() collects the records, BuildTree() measures them and
 * distributes pointers to them over the nodes, and Cull() then walks the nodes each frame. The
 * manager owns the records while the nodes only point at them, so a record must leave the tree
 * before it is freed. The result lives in the objects' own flags, which is why they are cleared
 * before each walk and whenever culling is switched off.
 */
#include "Scene/Octree.h"
#include "Graphics/DebugInfo.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>

namespace {

// Every object of the list whose object is the given one, first occurrence only.
template <class List>
void EraseFirst(List& list, const GeomObject* pObject)
{
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& record) { return record->pObject == pObject; });
    if (found != list.end())
        list.erase(found);
}

}  // namespace

// The root takes the whole source and fits its box around it. A child expects its box to be set
// already and keeps only the objects wholly inside it. Children are made down to depth 0 even
// where nothing falls into them, so a depth of 3 gives 1 + 4 + 16 + 64 = 85 nodes.
void COctreeNode::Build(const std::vector<COctreeStaticObject*>& source, const COctreeNode* pParent,
                        int depth)
{
    if (!pParent) {
        m_Objects = source;
        m_Max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        m_Min = {FLT_MAX, FLT_MAX, FLT_MAX};
        for (const COctreeStaticObject* pRecord : source) {
            m_Max = HigherOf(m_Max, pRecord->BoundsMax);
            m_Min = LowerOf(m_Min, pRecord->BoundsMin);
        }
    } else {
        m_Objects.clear();
        for (COctreeStaticObject* pRecord : source) {
            const D3DXVECTOR3& high = pRecord->BoundsMax;
            const D3DXVECTOR3& low = pRecord->BoundsMin;
            // The comparisons include equality, so an object lying flat on a split plane can enter
            // both neighbours.
            if (m_Max.x >= high.x && m_Max.y >= high.y && m_Max.z >= high.z && low.x >= m_Min.x &&
                low.y >= m_Min.y && low.z >= m_Min.z)
                m_Objects.push_back(pRecord);
        }
    }
    m_Corners = {m_Min,
                 m_Max,
                 {m_Min.x, m_Min.y, m_Max.z},
                 {m_Min.x, m_Max.y, m_Max.z},
                 {m_Max.x, m_Min.y, m_Max.z},
                 {m_Max.x, m_Min.y, m_Min.z},
                 {m_Max.x, m_Max.y, m_Min.z},
                 {m_Min.x, m_Max.y, m_Min.z}};
    m_Children.clear();
    if (depth == 0)
        return;
    m_Children.resize(4);
    for (int i = 0; i < 4; ++i) {
        m_Children[i] = std::make_unique<COctreeNode>();
        // The child's box has to be written before its Build(), which filters by it.
        ComputeChildBox(i, &m_Children[i]->m_Max, &m_Children[i]->m_Min);
        m_Children[i]->Build(m_Objects, this, depth - 1);
    }
}

// Children 0 and 2 take the lower x half, 0 and 1 the upper y half. For a box from 0 to 8 in x and
// y, child 1 gets x 4 to 8 and y 4 to 8, with z unchanged.
void COctreeNode::ComputeChildBox(int index, D3DXVECTOR3* pMax, D3DXVECTOR3* pMin) const
{
    const float hx = (m_Max.x - m_Min.x) * 0.5f;
    const float hy = (m_Max.y - m_Min.y) * 0.5f;
    *pMax = m_Max;
    *pMin = m_Min;
    if (index == 0 || index == 2)
        pMax->x -= hx;
    else
        pMin->x += hx;
    if (index == 0 || index == 1)
        pMin->y += hy;
    else
        pMax->y -= hy;
}

// A box counts as outside only when all eight corners fail one plane, so some boxes just outside
// the frustum still pass as visible. Fully visible means that 8 corners passed 6 planes, 48 in
// all; leaving the loop early keeps the count below that.
void COctreeNode::ComputeVisibility(const D3DXPLANE* pPlanes)
{
    m_bVisible = true;
    int inside = 0;
    for (int plane = 0; plane < 6; ++plane) {
        int here = 0;
        for (const D3DXVECTOR3& c : m_Corners)
            if (pPlanes[plane].a * c.x + pPlanes[plane].b * c.y + pPlanes[plane].c * c.z +
                    pPlanes[plane].d >
                0.0f)
                ++here;
        inside += here;
        if (here == 0) {
            m_bVisible = false;
            break;
        }
    }
    m_bFullyVisible = inside == 48;
}

// A node that crosses the frustum marks nothing itself. Objects that straddle its children's
// boxes, and those in a crossing leaf, keep the flag they had, so Cull() must have cleared it
// first.
void COctreeNode::MarkVisibility(const D3DXPLANE* pPlanes)
{
    if (m_Objects.empty())
        return;
    ComputeVisibility(pPlanes);
    if (m_bVisible && !m_bFullyVisible) {
        for (const auto& pChild : m_Children)
            pChild->MarkVisibility(pPlanes);
    } else {
        // Here the node is either wholly inside or wholly outside, so the one flag decides for
        // everything in it, descendants' objects included.
        for (COctreeStaticObject* pRecord : m_Objects)
            pRecord->pObject->SetOctreeCulled(!m_bFullyVisible);
    }
}

void COctreeNode::RemoveObject(const GeomObject* pObject)
{
    EraseFirst(m_Objects, pObject);
    // The object is listed in every node on its way down, and can be in more than one child, so
    // all branches are searched.
    for (const auto& pChild : m_Children)
        pChild->RemoveObject(pObject);
}

void COctreeNode::DrawEmptyLeaves() const
{
    if (m_Children.empty() && m_Objects.empty())
        DrawDebugBox(m_Min, m_Max, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f));
    for (const auto& pChild : m_Children)
        pChild->DrawEmptyLeaves();
}

COctreeManager::COctreeManager(Scene* pScene)
    : m_pScene(pScene), m_pRoot(std::make_unique<COctreeNode>())
{
}

void COctreeManager::Rebuild()
{
    // A rebuild starts over: the records of an earlier one would be listed twice.
    for (const auto& pRecord : m_StaticObjects)
        pRecord->pObject->SetOctreeCulled(false);
    m_StaticObjects.clear();
    // The old nodes point at the records just freed, so they are replaced at once. Until
    // BuildTree() runs, the new root is empty and Cull() marks nothing.
    m_pRoot = std::make_unique<COctreeNode>();

    std::vector<Object*> boneObjects;
    m_pScene->ForEachObject(".*", [&](Object* pObject) {
        if (pObject->GetObjectType() != kObjectGeometry)
            return;
        auto* pGeom = static_cast<GeomObject*>(pObject);
        // Set before the checks below, so geometry that stays out of the tree gets the manager
        // too.
        pGeom->SetOctreeManager(this);
        if (pGeom->GetMeshCount() == 0 || pGeom->IsBillboard())
            return;
        bool bSkinned = false;
        for (size_t m = 0; m < pGeom->GetMeshCount(); ++m) {
            const Mesh* pMesh = pGeom->GetMesh(m);
            for (size_t b = 0; b < pMesh->GetBoneCount(); ++b) {
                bSkinned = true;
                // A bone is matched to a scene object by name; a name with no object is passed
                // over, but the mesh still counts as skinned.
                GeomObject* pBone = m_pScene->FindGeomObject(pMesh->GetBone(b).Name);
                if (pBone &&
                    std::find(boneObjects.begin(), boneObjects.end(), pBone) == boneObjects.end())
                    boneObjects.push_back(pBone);
            }
        }
        if (bSkinned ||
            std::find(m_Excluded.begin(), m_Excluded.end(), pObject) != m_Excluded.end())
            return;
        pGeom->SetStatic(true);
        m_StaticObjects.push_back(std::make_unique<COctreeStaticObject>());
        m_StaticObjects.back()->pObject = pGeom;
    });
    // Done after the walk, because a bone may be visited later than the mesh that names it and
    // would then be set static again.
    for (Object* pBone : boneObjects)
        pBone->MakeDynamic();
    for (Object* pChild : m_pScene->GetRoot()->GetChildren())
        if (!pChild->IsStatic())
            pChild->MakeDynamic();
}

void COctreeManager::UpdateStaticObjectBounds(COctreeStaticObject& record)
{
    if (record.pObject->GetMeshCount() == 0) {
        LogPrint(&g_Log,
                 "Error while updating bounding points for static object %s, object doesn't "
                 "contain meshes.\n",
                 record.pObject->GetName().c_str());
        // Gives the record a defined box, a point at the origin, since BuildTree() goes on to use
        // it for the root's bounds.
        record.BoundsMax = record.BoundsMin = {0.0f, 0.0f, 0.0f};
        return;
    }
    record.BoundsMax = record.pObject->GetWorldBoundsMax(false);
    record.BoundsMin = record.pObject->GetWorldBoundsMin(false);
}

// Bounds are measured first because the nodes only read them. Each record is its own allocation,
// so the pointers handed to the tree survive growth of the owning vector.
void COctreeManager::BuildTree()
{
    std::vector<COctreeStaticObject*> records;
    for (const auto& pRecord : m_StaticObjects) {
        UpdateStaticObjectBounds(*pRecord);
        records.push_back(pRecord.get());
    }
    m_pRoot->Build(records, nullptr, kDepth);
}

void COctreeManager::RebuildAll()
{
    Rebuild();
    BuildTree();
}

void COctreeManager::RemoveObject(GeomObject* pObject)
{
    const auto found =
        std::find_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                     [&](const auto& pRecord) { return pRecord->pObject == pObject; });
    if (found == m_StaticObjects.end())
        return;
    // The nodes look through their records to compare objects, so they must let go before the
    // record is freed.
    m_pRoot->RemoveObject(pObject);
    m_StaticObjects.erase(found);
    // ClearCulled() no longer reaches the object once its record is gone, so a flag left set would
    // stay.
    pObject->SetOctreeCulled(false);
}

void COctreeManager::RemoveObject(Object* pObject)
{
    if (pObject->GetObjectType() == kObjectGeometry)
        RemoveObject(static_cast<GeomObject*>(pObject));
}

// The name is looked up now, so the object must already be in the scene. The exclusion takes
// effect at the next Rebuild() and is kept through later ones.
void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* pObject = m_pScene->FindGeomObject(name);
    if (!pObject) {
        LogPrint(&g_Log,
                 "Error at function COctreeManager::AddExcludedStaticObject no object with name "
                 "%s\n",
                 name.c_str());
        return;
    }
    m_Excluded.push_back(pObject);
}

void COctreeManager::Cull()
{
    if (m_StaticObjects.empty() || !m_bEnabled)
        return;
    ClearCulled();
    m_pRoot->MarkVisibility(GetCurrentFrustumPlanes());
}

void COctreeManager::SetEnabled(bool bEnabled)
{
    // Cull() returns early while disabled, so without this the flags of the last culled frame
    // would stay set.
    if (m_bEnabled && !bEnabled)
        ClearCulled();
    m_bEnabled = bEnabled;
}

int COctreeManager::GetCulledCount() const
{
    return static_cast<int>(
        std::count_if(m_StaticObjects.begin(), m_StaticObjects.end(),
                      [](const auto& pRecord) { return pRecord->pObject->IsOctreeCulled(); }));
}

void COctreeManager::ClearCulled()
{
    for (const auto& pRecord : m_StaticObjects)
        pRecord->pObject->SetOctreeCulled(false);
}

// Reaches only the objects recorded now; those gathered by a later Rebuild() are not touched.
void COctreeManager::SetMeshCulling(bool bEnabled)
{
    for (const auto& pRecord : m_StaticObjects)
        for (size_t m = 0; m < pRecord->pObject->GetMeshCount(); ++m)
            pRecord->pObject->GetMesh(m)->SetVisibilityTest(bEnabled);
}

// Leaves without objects show in red, the box of each static object in white.
void COctreeManager::DebugDraw() const
{
    DrawStatistics();
    m_pRoot->DrawEmptyLeaves();
    for (const auto& pRecord : m_StaticObjects)
        DrawDebugBox(pRecord->BoundsMin, pRecord->BoundsMax, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
}

void COctreeManager::DrawStatistics() const
{
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    char text[64];
    std::snprintf(text, sizeof(text), "Total object count: %zu", m_StaticObjects.size());
    pDebug->AddText(200, 100, text, white, 1.0f, false);
    std::snprintf(text, sizeof(text), "Cctree occluded count: %d", GetCulledCount());
    pDebug->AddText(200, 120, text, white, 1.0f, false);
}

void COctreeManager::PrintStaticObjects() const
{
    static const char kRule[] = "==================================================\n";
    LogPrint(&g_Log, "%s", kRule);
    LogPrint(&g_Log, "= Scene static objects (%d)\n", static_cast<int>(m_StaticObjects.size()));
    int position = 0;
    for (const auto& pRecord : m_StaticObjects)
        LogPrint(&g_Log, "(% 4i) Static object: \"%s\"\n", ++position,
                 pRecord->pObject->GetName().c_str());
    LogPrint(&g_Log, "%s", kRule);
}

void DrawDebugBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXCOLOR& color,
                  const D3DXMATRIX* pWorld)
{
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Corners 0-3 go round the face at min.z, 4-7 round the face at max.z.
        const int x = (i & 3) == 1 || (i & 3) == 2, y = (i & 3) >= 2;
        // Corner 1 is (max.x, min.y, min.z), corner 2 (max.x, max.y, min.z), and corner 6 is
        // corner 2 moved to max.z.
        corners[i] = {x ? max.x : min.x, y ? max.y : min.y, i >= 4 ? max.z : min.z};
        if (pWorld)
            D3DXVec3TransformCoord(&corners[i], &corners[i], pWorld);
    }
    CDebugInfo::GetInstance()->AddBoxCorners(corners, color);
}
