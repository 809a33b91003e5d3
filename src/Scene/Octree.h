// The scene's tree of static geometry objects (ones that never move), built once after loading
// and tested against the view frustum each frame: every static object in a region outside the
// frustum is marked culled and skips drawing. Despite the name each split node has four
// children: x and y are halved, z is never split; the depth is fixed at 3 below the root.
// An object whose box straddles a split stays in the parent only.
// Does not: add single objects after the build, or refresh boxes of objects that move.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;

inline D3DXVECTOR3 LowerOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

inline D3DXVECTOR3 HigherOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
class Scene;

struct COctreeStaticObject {
    GeomObject* pObject = nullptr;  // not owned
    D3DXVECTOR3 BoundsMax;
    D3DXVECTOR3 BoundsMin;
};

class COctreeNode {
public:
    COctreeNode() : m_Corners(8) {}

    void Build(const std::vector<COctreeStaticObject*>& source, const COctreeNode* pParent,
               int depth);
    void ComputeChildBox(int index, D3DXVECTOR3* pMax, D3DXVECTOR3* pMin) const;
    // Marks the objects of regions wholly outside the frustum as culled, those wholly inside
    // as not culled, and descends into regions that cross it.
    void MarkVisibility(const D3DXPLANE* pPlanes);
    void ComputeVisibility(const D3DXPLANE* pPlanes);
    void RemoveObject(const GeomObject* pObject);
    void DrawEmptyLeaves() const;

    const D3DXVECTOR3& GetMax() const { return m_Max; }
    const D3DXVECTOR3& GetMin() const { return m_Min; }
    void SetMax(const D3DXVECTOR3& value) { m_Max = value; }
    void SetMin(const D3DXVECTOR3& value) { m_Min = value; }
    bool IsVisible() const { return m_bVisible; }
    bool IsFullyVisible() const { return m_bFullyVisible; }
    int GetChildCount() const { return 4; }
    const std::vector<std::unique_ptr<COctreeNode>>& GetChildren() const { return m_Children; }
    const std::vector<COctreeStaticObject*>& GetObjects() const { return m_Objects; }

private:
    std::vector<std::unique_ptr<COctreeNode>> m_Children;
    std::vector<COctreeStaticObject*> m_Objects;  // owned by the manager
    std::vector<D3DXVECTOR3> m_Corners;
    D3DXVECTOR3 m_Max;
    D3DXVECTOR3 m_Min;
    bool m_bVisible = true;
    bool m_bFullyVisible = false;
};

class COctreeManager {
public:
    static constexpr int kDepth = 3;

    explicit COctreeManager(Scene* pScene);

    // Gathers the static objects afresh (a second call starts from an empty list).
    void Rebuild();
    void UpdateStaticObjectBounds(COctreeStaticObject& record);
    void BuildTree();
    void RebuildAll();
    void RemoveObject(GeomObject* pObject);
    // Only geometry objects are in the tree; anything else is ignored.
    void RemoveObject(Object* pObject);
    void AddExcludedStaticObject(Object* pObject) { m_Excluded.push_back(pObject); }
    void AddExcludedStaticObject(const std::string& name);
    // Once per frame after the camera was applied; nothing while empty or disabled.
    void Cull();
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    int GetCulledCount() const;
    void ClearCulled();
    void SetMeshCulling(bool bEnabled);
    void DebugDraw() const;
    void DrawStatistics() const;
    void PrintStaticObjects() const;

    const std::vector<std::unique_ptr<COctreeStaticObject>>& GetStaticObjects() const
    {
        return m_StaticObjects;
    }
    const COctreeNode& GetRoot() const { return *m_pRoot; }

private:
    Scene* m_pScene;
    std::vector<std::unique_ptr<COctreeStaticObject>> m_StaticObjects;
    std::vector<Object*> m_Excluded;  // not owned
    std::unique_ptr<COctreeNode> m_pRoot;
    bool m_bEnabled = true;
};

// The twelve edges of an axis-aligned box as debug lines, under the matrix when one is given.
void DrawDebugBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXCOLOR& color,
                  const D3DXMATRIX* pWorld = nullptr);
