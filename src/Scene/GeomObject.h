// The drawable scene object: an Object that holds counted references to its meshes and knows
// their bounds in object and world space. Built from a pack's geometry record (the meshes of
// its first mesh frame; a record without frames is a dummy that only carries a transform) or
// from a plain name. Mesh records that fail their checks are skipped with one log line each.
// A record with several mesh frames also keeps every frame's positions and normals as key
// frames, when the frames agree (see GetKeyFrames).
// Playing the key frames moves the mesh track, fires its events and blends the two key frames
// around the track time into the drawn vertices (MeshAnimation.cpp); drawing is in
// GeomObjectDrawing.cpp.
#pragma once

#include "Objects/Object.h"
#include "Scene/GeomObjectRenderStates.h"
#include "Scene/MeshAnimation.h"
#include "Scene/ObjectInformation.h"
#include "Scene/RenderQueue.h"

#include <memory>
#include <vector>

class Camera;
class COctreeManager;
class GeomObjectPart;
class Light;
class Material;
enum MapId : int;
class Mesh;
class Scene;
class SoftwareMesh;

namespace ScenePack {
class GeomObject;
}

class GeomObject : public Object, public RenderQueueObject, public CObjectInformation {
public:
    explicit GeomObject(std::string name);
    GeomObject(const ScenePack::GeomObject& message, Scene* pScene);
    ~GeomObject() override;
    // A copy under a new name: every member of the source, then no children, no modifiers and
    // its own mesh entries: clones of the source's meshes (own vertex data and vertex buffer)
    // with bCopyMeshes, else copies that share the source's buffers.
    GeomObject(const GeomObject& source, std::string name, bool bCopyMeshes);
    GeomObject(const GeomObject&) = delete;

    int GetObjectType() override { return kObjectGeometry; }
    bool IsDrawable() override { return true; }
    bool IsVisible() override { return m_bVisible; }
    void SetVisible(bool bVisible) { m_bVisible = bVisible; }
    // With bRecursive the geometry children take the value too, and theirs in turn.
    void SetVisible(bool bVisible, bool bRecursive);
    // Whether the first mesh's material blends through an alpha map.
    bool IsTransparent() override;

    // ---- The meshes' materials (GeomObjectMaterials.cpp) ----
    // Every mesh wearing pOld wears pNew instead (its transparency following pNew's maps).
    void ReplaceMaterial(Material* pNew, const Material* pOld);
    void SetMapFrameRate(unsigned rate, MapId id);
    void SetAlphaRef(std::int32_t value);

    // One name and position for both bases.
    const std::string& GetName() const override { return Object::GetName(); }
    const float* GetPosition() override { return Object::GetPosition(); }

    // While set, the colour replaces the device ambient when the object is drawn.
    void SetAmbientColor(D3DCOLOR color)
    {
        m_AmbientColor = color;
        m_bHasAmbientColor = true;
    }
    D3DCOLOR GetAmbientColor() const { return m_AmbientColor; }
    bool HasAmbientColor() const { return m_bHasAmbientColor; }
    void ClearAmbientColor() { m_bHasAmbientColor = false; }
    // Lights switched off while the object is drawn.
    void AddExcludedLight(Light* pLight) { m_ExcludedLights.push_back(pLight); }
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }

    size_t GetMeshCount() const { return m_Meshes.size(); }
    Mesh* GetMesh(size_t i) const { return m_Meshes[i]; }
    // Removes the first entry that is pMesh and drops its reference; nothing when absent.
    void RemoveMesh(Mesh* pMesh);

    UINT GetVertexCount() const override;
    UINT GetFaceCount() const override;

    // Every mesh box under the world matrix, folded from +FLT_MAX / -FLT_MAX; with bRecursive
    // the geometry children's own recursive bounds too.
    D3DXVECTOR3 GetWorldBoundsMin(bool bRecursive) const;
    D3DXVECTOR3 GetWorldBoundsMax(bool bRecursive) const;
    // The same in object space, without children; fixed when the pack record is read.
    D3DXVECTOR3 GetLocalBoundsMin() const;
    D3DXVECTOR3 GetLocalBoundsMax() const;
    D3DXVECTOR3 GetLocalSize() const { return GetLocalBoundsMax() - GetLocalBoundsMin(); }
    const D3DXVECTOR3& GetStoredLocalMin() const { return m_LocalBoxMin; }
    const D3DXVECTOR3& GetStoredLocalMax() const { return m_LocalBoxMax; }

    // ---- Cloning, picking and key frames ----
    // A copy named with the suffix appended; with bAttach hung below pParent (else below this
    // object's parent) and entered in the scene when one is given; with bRecursive the
    // geometry children are cloned below the copy the same way. Meshes wear the scene's
    // material named after theirs with the suffix, copied from theirs the first time; so an
    // object with meshes needs the scene: without one, a log line and null. The copy is the
    // caller's unless the scene took it.
    GeomObject* Clone(const std::string& suffix, Scene* pScene, Object* pParent, bool bCopyMeshes,
                      bool bAttach, bool bRecursive);
    // The hit of the meshes nearest to the origin (the earlier mesh on equal distances).
    bool IntersectRay(D3DXVECTOR3* pHit, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction) const;
    // Picks the first mesh under the viewport point (x, y) with the cached view and projection;
    // pDistance receives the distance to the hit, negative when it lies behind the eye.
    // Builds every mesh's triangle tree, which picking then goes through.
    void BuildTriangleTrees();
    // Meshes outside the frustum at their last test are skipped.
    bool IntersectScreenPoint(float x, float y, float* pDistance) const override;
    // With the world matrix set on the device, whether any mesh is in the frustum (bRecompute:
    // tested now against the current planes, else the last test's answer).
    bool IsAnyMeshInFrustum(bool bRecompute);
    // The viewport rectangle the world box (without children) covers for the camera: its
    // corners inside the frustum and where its edges cross the frustum's sides, clamped to the
    // viewport. Minimum above maximum when nothing of the box is in view.
    void GetScreenRect(Camera* pCamera, float* pMinX, float* pMinY, float* pMaxX,
                       float* pMaxY) const;

    struct MeshKeyFrame {
        float Time = 0.0f;                  // seconds
        std::vector<SoftwareMesh*> Meshes;  // counted references, one per mesh
    };
    // One entry per mesh frame of a record with two or more, when every frame has frame 0's
    // mesh and vertex counts and the times ascend; else none.
    const std::vector<MeshKeyFrame>& GetKeyFrames() const { return m_KeyFrames; }
    int GetKeyFrameCount() const { return static_cast<int>(m_KeyFrames.size()); }
    MeshKeyFrame* GetKeyFrame(int i);
    // Appends a key frame holding references to the meshes; the track's key times stay as
    // they are (a caller adds those through GetMeshTrack).
    void AddMeshKeyFrame(uint32_t timeMs, const std::vector<SoftwareMesh*>& meshes);
    // The first / last key frame's time in milliseconds; 0 without key frames.
    int GetFirstKeyFrameMs() const;
    int GetLastKeyFrameMs() const;

    // ---- Mesh key-frame animation (key frames in milliseconds, loops -1 endless) ----
    // Nothing with fewer than two key times or startMs >= endMs; makes the object and its
    // vertex buffers dynamic.
    void PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed,
                           int loops, bool bRewindWhenDone);
    void SetMeshAnimationSpeed(float speed) { m_MeshTrack.SetSpeed(speed); }
    MeshAnimationTrack& GetMeshTrack() { return m_MeshTrack; }
    using Object::AddAnimationEvent;
    // Called with (value, this object, track time) when playback passes time (seconds).
    void AddAnimationEvent(float time, std::function<void(int, GeomObject*, float)> callback,
                           int value);
    // The time of the current key frame in whole seconds.
    int GetCurrentKeyTime();
    // The track time through the window, in [0, 1].
    float GetMeshAnimationProgress();
    // Fires the events the track passed since the last frame and blends the key frames around
    // the track time into the meshes.
    void PreUpdate() override;

    // ---- Drawing (GeomObjectDrawing.cpp): one render-queue part per mesh, and RenderMesh ----
    int GetPartCount() override { return static_cast<int>(m_Meshes.size()); }
    // Makes the parts up to i; callers ask in ascending order.
    RenderQueueObjectPart* GetPart(int i) override;
    // Draws one mesh: world matrix, frustum and occluder tests, overrides, excluded lights.
    void RenderMesh(IDirect3DDevice9* pDevice, int meshIndex);
    // The object RenderMesh drew last; null once that object is destroyed.
    static GeomObject* GetCurrentlyDrawn();
    static void SetDebugAxisLength(float length);
    GeomObjectRenderStates& GetRenderStates() { return m_RenderStates; }
    // Bits: 0x01 axes, 0x02 box, 0x08 name on screen, 0x10 name pinned to the border, 0x20
    // normals and tangents of the mesh.
    void SetDebugFlags(DWORD mask) { m_DebugFlags |= mask; }
    void ClearDebugFlags(DWORD mask) { m_DebugFlags &= ~mask; }
    DWORD GetDebugFlags() const { return m_DebugFlags; }
    void SetLightRangeCulling(bool bEnable) { m_bLightRangeCulling = bEnable; }
    bool IsOctreeCulled() const { return m_bOctreeCulled; }
    void SetOctreeCulled(bool bCulled) { m_bOctreeCulled = bCulled; }
    void SetOctreeCullable(bool bCullable) { m_bOctreeCullable = bCullable; }
    bool GetOcclusionTest() const { return m_bOcclusionTest; }
    void SetOcclusionTest(bool bTest) { m_bOcclusionTest = bTest; }
    void SetOctreeManager(COctreeManager* pManager) { m_pOctreeManager = pManager; }
    // Leaves the octree too, so that it is drawn again.
    void MakeDynamic() override;

private:
    void ForgetIfCurrentlyDrawn();
    // Whether every material of the meshes draws the OmniPass technique (no material counts).
    bool AllMaterialsOmniPass() const;
    void DisableLights(std::vector<Light*>& switchedOff);
    void DrawDebugInfo(int meshIndex);

    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    GeomObjectRenderStates m_RenderStates;
    DWORD m_DebugFlags = 0;
    bool m_bLightRangeCulling = true;
    bool m_bOctreeCulled = false;
    bool m_bOctreeCullable = true;
    bool m_bOcclusionTest = true;
    COctreeManager* m_pOctreeManager = nullptr;  // not owned

    // Every member, for the copy constructor, which then counts the references it copied.
    GeomObject& operator=(const GeomObject&) = default;
    void ReadKeyFrames(const ScenePack::GeomObject& message);
    // Sets every mesh to key frame index blended towards the next one by fraction.
    void BlendKeyFrames(int index, float fraction);
    template <class Pick>
    D3DXVECTOR3 FoldBounds(const D3DXMATRIX& matrix, bool bMax, bool bRecursive, Pick pick) const;

    std::vector<Mesh*> m_Meshes;           // counted references
    std::vector<Light*> m_ExcludedLights;  // not owned
    bool m_bVisible = true;
    D3DCOLOR m_AmbientColor = 0;
    bool m_bHasAmbientColor = false;
    D3DXVECTOR3 m_LocalBoxMin{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_LocalBoxMax{0.0f, 0.0f, 0.0f};
    std::vector<MeshKeyFrame> m_KeyFrames;
    MeshAnimationTrack m_MeshTrack;
    std::vector<MeshAnimationEvent> m_MeshEvents;
    float m_LastEventTime = 0.0f;  // the track time of the previous frame
};
