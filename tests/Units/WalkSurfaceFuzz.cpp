// Any bytes as a walk-surface file: a load either refuses them with a line or gives a surface
// whose queries, routes and saving stay within the grid it allocated.
#include "Units/WalkSurface.h"

#include "Utils/Log.h"
#include "Utils/Storage.h"

#include "../Utils/PackTestSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // The log keeps all it writes in memory; over millions of inputs only the newest lines matter.
    static const bool s_Quiet = (g_Log.SetLineBudget(0), true);
    static_cast<void>(s_Quiet);
    static CBytesStorage* const s_pFiles = [] {
        auto* pFiles = new CBytesStorage();
        GetMainStorage()->AddStorage(pFiles, true);
        return pFiles;
    }();
    s_pFiles->m_Files["walk-surface.bin"].assign(reinterpret_cast<const char*>(data), size);

    WalkSurface surface;
    if (!surface.Load("walk-surface.bin", kObjectHashStart, 0, 0))
        return 0;
    D3DXVECTOR3 position;
    const float xs[] = {surface.GetMinX(), (surface.GetMinX() + surface.GetMaxX()) * 0.5f,
                        surface.GetMaxX()};
    const float ys[] = {surface.GetMinY(), (surface.GetMinY() + surface.GetMaxY()) * 0.5f,
                        surface.GetMaxY()};
    for (const float x : xs) {
        for (const float y : ys) {
            surface.GetHeight(x, y, &position);
            surface.FindNodeNear(x, y);
        }
    }
    const RegularNet& net = surface.GetNet();
    std::vector<NetNode*> route;
    if (net.GetAllNodesCount() > 1)
        surface.FindPath(net.GetAllNodesAt(0), net.GetAllNodesAt(net.GetAllNodesCount() - 1), route,
                         true);
    surface.Save("/dev/null");
    return 0;
}
