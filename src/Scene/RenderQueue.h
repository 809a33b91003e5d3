// The scene's render queue: a flat list of parts that each compute a sort key and draw
// themselves. Once per frame every part computes its key, the list is sorted and drawn: far
// objects first (by their order), then opaque meshes grouped by the vertex buffer they live in
// (buffers in the order first met) and near to far within a group, then opaque backdrops (by
// their order), then transparent meshes far to near. A geometry object gives one part per mesh; a
// far object (a sky box) is one part that draws all meshes of its object without far clipping.
// Does not: own its parts (their objects do), or cull.
#pragma once

#include <memory>
#include <vector>

class GeomObject;

class RenderQueueObjectPart {
public:
    virtual ~RenderQueueObjectPart() = default;
    virtual void Render() = 0;
    virtual void ComputeSortKey() = 0;

    int GetGroupKey() const { return m_GroupKey; }
    float GetDistanceKey() const { return m_DistanceKey; }

protected:
    int m_GroupKey = 0;
    float m_DistanceKey = 0.0f;
};

class RenderQueueObject {
public:
    virtual ~RenderQueueObject() = default;
    virtual int GetPartCount() = 0;
    virtual RenderQueueObjectPart* GetPart(int i) = 0;
};

class RenderQueue {
public:
    // Appends the object's parts, asking the count again after each.
    void AddObject(RenderQueueObject* pObject);
    // Erases the first occurrence of each of the object's parts; others keep their order.
    void RemoveObject(RenderQueueObject* pObject);
    void Render();

    static bool CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }

private:
    std::vector<RenderQueueObjectPart*> m_Parts;  // not owned
};

// One mesh of a geometry object.
class GeomObjectPart : public RenderQueueObjectPart {
public:
    static constexpr int kOpaqueGroup = 100000;
    static constexpr int kTransparentGroup = 200000;

    GeomObjectPart(GeomObject* pOwner, int meshIndex);
    void Render() override;
    void ComputeSortKey() override;

private:
    GeomObject* m_pOwner;
    int m_MeshIndex;
    bool m_bGrouped = false;
    bool m_bTransparent;
};

// Draws every mesh of its object before everything else, with the depth test off and the far
// plane moved out of the way; made and owned by the application. An opaque backdrop (a sky box,
// whose faces hide whatever lies behind them) draws instead after the opaque meshes, unblended
// and depth-tested at the far plane: the pixels the opaque meshes already cover are never shaded
// twice, and the picture is the same.
class FarObject : public RenderQueueObject, public RenderQueueObjectPart {
public:
    static constexpr int kFarGroup = 99000;
    static constexpr int kBackdropGroup = 150000;

    explicit FarObject(GeomObject* pOwner, bool bDisableClipPlanes = true);
    int GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(int) override { return this; }
    void Render() override;
    void ComputeSortKey() override;

    void SetOrder(int order) { m_Order = order; }
    void SetDisableClipPlanes(bool bDisable) { m_bDisableClipPlanes = bDisable; }
    void SetOpaqueBackdrop(bool bBackdrop) { m_bOpaqueBackdrop = bBackdrop; }

private:
    GeomObject* m_pOwner;
    int m_Order = 0;
    bool m_bDisableClipPlanes;
    bool m_bOpaqueBackdrop = false;
};
