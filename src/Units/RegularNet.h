// The navigation graph of a walk surface: a rectangular grid over the x, y plane (z up) whose
// cells may hold a node at the ground height of their grid point. Nodes link to their grid
// neighbours (diagonals only where both orthogonal neighbours exist, so routes never cut
// corners); routes come from a breadth-first wave search traced back by wave number and link
// cost. Named node collections group nodes for random picks. Random picks draw from
// Platform::rand.
// Does not: search with a heuristic, or serve more than one search at a time (the search keeps
// its state in the nodes and the net's work lists; main thread only).
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <cfloat>
#include <climits>
#include <memory>
#include <string>
#include <vector>

class CDebugInfo;
class GeomObject;

struct NetNode;

struct NetLink {
    float cost = 0.0f;
    NetNode* node = nullptr;
};

struct NetNode {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // The wave number of the last search: INT_MAX where it did not get to, -1 at its start.
    int wave = INT_MAX;
    std::vector<NetLink> links;
    // Shown by the debug drawing; 0 once the surface is complete.
    float value = FLT_MAX;

    D3DXVECTOR3 Position() const { return {x, y, z}; }
};

// The process-wide switch that replaces distance thinning by line-of-sight smoothing; nothing
// sets it, so it is false in every run.
bool IsRouteSmoothingEnabled();

class RegularNet;

class NodeCollection {
public:
    NodeCollection(RegularNet* pNet, std::string name) : m_pNet(pNet), m_Name(std::move(name)) {}
    // A node may be added twice.
    void AddNode(NetNode* pNode);
    void AddNodesInRadius(float radius, const D3DXVECTOR3& centre);
    void AddNodes(GeomObject* pAreaBoundingBox);
    NetNode* GetRandomNode();
    const std::string& GetName() const { return m_Name; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    // Used by the net when nodes go.
    void RemoveNode(const NetNode* pNode);
    void ClearNodes() { m_Nodes.clear(); }

private:
    RegularNet* m_pNet;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};

class RegularNet {
public:
    RegularNet() = default;
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // Fewer than two columns or rows leave the net without cells.
    void SetGrid(float originX, float originY, float width, float height, int columns, int rows);
    NetNode* CreateNode(int row, int column, float z);
    void RemoveNode(int row, int column);
    // Null outside the grid.
    NetNode* GetNode(int row, int column) const;
    void ConnectNodes();

    // The route from `from` to `to`, both included; false, with the route untouched, when the
    // target cannot be reached.
    bool FindPath(NetNode* pFrom, NetNode* pTo, std::vector<NetNode*>& route, bool bThin);
    bool FindPathFromPosition(const D3DXVECTOR3& position, NetNode* pTo,
                              std::vector<NetNode*>& route, bool bThin);
    // Line-of-sight smoothing: keeps the ends, the steep steps and the surroundings of every
    // blocked line of sight.
    void SmoothRoute(std::vector<NetNode*>& route) const;
    NetNode* FindNearestNode(const D3DXVECTOR3& position);
    bool IsCellComplete(const D3DXVECTOR3& point) const;
    bool IsSegmentWalkable(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const;

    NetNode* GetRandomNode();
    NetNode* GetRandomNodeInRing(const D3DXVECTOR3& centre, float minRadius, float maxRadius);
    bool AllNodesReachable();
    void ResetWaves();

    float GetWidth() const { return m_Width; }
    float GetHeight() const { return m_Height; }
    float GetCellX() const { return m_CellX; }
    float GetCellY() const { return m_CellY; }
    float GetOriginX() const { return m_OriginX; }
    float GetOriginY() const { return m_OriginY; }
    float GetMaxX() const { return m_OriginX + m_Width; }
    float GetMaxY() const { return m_OriginY + m_Height; }
    int GetRowMax() const { return m_RowMax; }
    int GetColMax() const { return m_ColMax; }
    float GetMinZ() const { return m_MinZ; }
    float GetMaxZ() const { return m_MaxZ; }
    int GetAllNodesCount() const { return static_cast<int>(m_AllNodes.size()); }
    NetNode* GetAllNodesAt(int index) const;

    // The row and column of the cell holding a coordinate, truncated toward zero; far-off and
    // non-finite coordinates give indices far outside the grid instead of overflowing.
    static int TruncIndex(float value);
    int RowOf(float y) const { return TruncIndex((y - m_OriginY) / m_CellY); }
    int ColumnOf(float x) const { return TruncIndex((x - m_OriginX) / m_CellX); }

    NodeCollection* CreateNodeCollection(const std::string& name);
    NodeCollection* FindNodeCollection(const std::string& name) const;
    void AddNodeToCollection(const std::string& name, NetNode* pNode);
    void AddNodesToCollectionByPosition(const std::string& name, float radius,
                                        const D3DXVECTOR3& centre);
    void AddNodesToCollectionFromObject(const std::string& name, GeomObject* pObject);
    NetNode* GetRandomNodeOfCollection(const std::string& name) const;
    void ClearNodeCollections();

    // Lines along every link; with showWaves each reached node's wave number, with showValues
    // each node's value, as text at the node's screen position.
    void DebugDraw(CDebugInfo* pDrawer, bool bShowWaves, bool bShowValues) const;

private:
    NetNode* ChooseStartNode(const D3DXVECTOR3& position, const NetNode* pTarget);
    void CollectAllNodes();
    void ThinRoute(std::vector<NetNode*>& route) const;

    std::vector<std::vector<std::unique_ptr<NetNode>>> m_Rows;
    bool m_bAllNodesCollected = false;
    std::vector<NetNode*> m_AllNodes;
    float m_Width = 0.0f, m_Height = 0.0f;
    float m_CellY = 0.0f, m_CellX = 0.0f;
    float m_OriginX = 0.0f, m_OriginY = 0.0f;
    int m_RowMax = 0, m_ColMax = 0;
    float m_MinZ = FLT_MAX, m_MaxZ = -FLT_MAX;
    std::vector<NetNode*> m_Front, m_NextFront;
    bool m_bFound = false;
    std::vector<std::unique_ptr<NodeCollection>> m_Collections;

    friend class NodeCollection;
};
