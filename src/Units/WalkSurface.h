// WalkSurface: the ground units walk on, a regular net laid over the horizontal extent of a
// terrain object with a node wherever the ground is. It answers the ground height under any
// x, y (from the triangle of its grid cell), drops positions onto the ground, finds nodes near a
// point, searches routes and picks random nodes. A surface is read from a binary file that
// carries a hash of the source geometry's vertices, so that a file made for other geometry is
// refused; a file is checked whole before the surface changes. A surface is generated from a
// geometry object by casting one vertical ray per grid point, and obstacle objects remove the
// nodes they stand over.
#pragma once

#include "Platform/D3DX/D3DX9.h"
#include "Units/RegularNet.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class CDebugInfo;
class CSpline;
class GeomObject;

// Three words that identify the vertices a surface was made for.
using ObjectHash = std::array<std::uint32_t, 3>;

// Fixed, distinct start words; the hash of a mesh XORs the bit patterns of every vertex's x,
// y and z into them, in vertex order.
inline constexpr ObjectHash kObjectHashStart = {0x57414C4Bu, 0x53524643u, 0x9E3779B9u};
ObjectHash HashMeshVertices(std::span<const D3DXVECTOR3> positions);
// An object's hash from its meshes' vertices: the start words without meshes, the mesh's hash
// for exactly one, and (0, 0, 0) for two or more (so changes then go unnoticed).
ObjectHash HashObjectMeshes(std::span<const std::span<const D3DXVECTOR3>> meshes);
// The same from a geometry object's meshes (their positions in the position-only format); the
// start words for a null object.
ObjectHash HashGeomObject(const GeomObject* pObject);

class WalkSurface {
public:
    // The file layout: a 52-byte header, then one 20-byte record per node.
    static constexpr std::uint32_t kHeaderSize = 52;
    static constexpr std::uint32_t kRecordSize = 20;
    // Grids beyond this many cells a side are refused before anything is allocated.
    static constexpr int kMaxCellsPerSide = 4096;

    // Objects whose footprint removes nodes when the surface is generated; not owned.
    void AddObstacle(GeomObject* pObstacle);
    // A colMax x rowMax grid over the object's world extent, with a node wherever a vertical ray
    // meets it; then the obstacles cut (see CutObstacles). Refuses a null or flat object and
    // grids beyond kMaxCellsPerSide with a log line.
    bool Generate(GeomObject* pObject, int colMax, int rowMax);
    // Removes every node below an obstacle; the last row and column are not visited.
    void CutObstacles();

    // Reads the named file through the main storage for geometry of that hash; colMax and
    // rowMax, when not 0, must match the file's. A refused file leaves the surface as it was.
    bool Load(const char* fileName, const ObjectHash& objectHash, int colMax, int rowMax);
    // The same for the object's meshes, which the surface then belongs to.
    bool Load(const char* fileName, GeomObject* pObject, int colMax, int rowMax);
    GeomObject* GetSource() const { return m_pSource; }
    // Writes to the given path (not through the storage).
    bool Save(const char* path) const;
    bool IsInitialised() const { return m_bInitialised; }

    bool GetHeight(float x, float y, D3DXVECTOR3* pPosition) const;
    bool AdjustToSurface(float x, float y, D3DXVECTOR3* pPosition);
    NetNode* FindNodeNear(float x, float y) const;
    NetNode* GetNode(int row, int column) const;
    bool FindPath(NetNode* pFrom, NetNode* pTo, std::vector<NetNode*>& route, bool bThin);
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pTo,
                              std::vector<NetNode*>& route, bool bThin);
    bool FindPathAsSpline(NetNode* pFrom, NetNode* pTo, CSpline& spline, bool bThin);
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRing(const D3DXVECTOR3& centre, float minRadius, float maxRadius);

    float GetMinX() const { return m_Net.GetOriginX(); }
    float GetMinY() const { return m_Net.GetOriginY(); }
    float GetMaxX() const { return m_Net.GetMaxX(); }
    float GetMaxY() const { return m_Net.GetMaxY(); }
    float GetMinHeight() const { return m_bInitialised ? m_Net.GetMinZ() : 0.0f; }
    float GetMaxHeight() const { return m_bInitialised ? m_Net.GetMaxZ() : 0.0f; }
    RegularNet& GetNet() { return m_Net; }
    const RegularNet& GetNet() const { return m_Net; }

    void DebugDraw(CDebugInfo* pDrawer, bool bShowWaves, bool bShowValues) const;

private:
    // Links the nodes, fills the all-nodes list (one random number) and marks the surface ready.
    void Complete();

    GeomObject* m_pSource = nullptr;  // not owned
    bool m_bInitialised = false;
    std::vector<GeomObject*> m_Obstacles;  // not owned
    ObjectHash m_SourceHash = kObjectHashStart;
    RegularNet m_Net;
};
