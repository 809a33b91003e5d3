/*
 * Keeps a running count of host bytes charged to a script state and estimates what copying a scene
 * object will cost. Charge adds to the count before a store, Release gives bytes back, and the
 * destructor returns whatever is still counted. KeepForStateLife forgets the count without
 * returning it.
 */
#include "Units/LuaHostMemory.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Units/LuaBinding.h"
#include "Utils/LuaScriptState.h"

#include <algorithm>
#include <utility>
#include <vector>

LuaHostMemory::LuaHostMemory(LuaHostMemory&& other) noexcept
    : m_pState(std::exchange(other.m_pState, nullptr)), m_Bytes(std::exchange(other.m_Bytes, 0))
{
}

LuaHostMemory& LuaHostMemory::operator=(LuaHostMemory&& other) noexcept
{
    Release(m_Bytes);
    m_pState = std::exchange(other.m_pState, nullptr);
    m_Bytes = std::exchange(other.m_Bytes, 0);
    return *this;
}

void LuaHostMemory::Charge(lua_State* L, std::size_t bytes)
{
    if (LuaScriptState::FromState(L) == nullptr)
        return;
    // The script room is asked for with the bytes and handed back at once, so a store of 100 bytes
    // passes only while 100 + 1048576 fit. A refusal leaves through the Lua error, before m_Bytes
    // changes.
    LuaScriptState::ChargeMemory(L, bytes + kLuaHostMemoryScriptRoom);
    LuaScriptState::ReleaseMemory(L, kLuaHostMemoryScriptRoom);
    m_pState = LuaMainState(L);
    m_Bytes += bytes;
}

void LuaHostMemory::KeepForStateLife()
{
    m_pState = nullptr;
    m_Bytes = 0;
}

void LuaHostMemory::Release(std::size_t bytes)
{
    // Clamped so that m_Bytes cannot wrap below zero.
    bytes = std::min(bytes, m_Bytes);
    m_Bytes -= bytes;
    if (m_pState != nullptr)
        LuaScriptState::ReleaseMemory(m_pState, bytes);
}

std::size_t ObjectCopyCost(Object& root, bool bSubtree, bool bCopyMeshes)
{
    std::size_t cost = 0;
    std::vector<Object*> objects{&root};
    // Walked by index, since children are appended to the list during the loop.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Object& object = *objects[i];
        cost += object.GetName().size();
        if (object.GetObjectType() != kObjectGeometry) {
            cost += sizeof(Object);
        } else {
            const auto& geometry = static_cast<const GeomObject&>(object);
            cost += sizeof(GeomObject);
            for (std::size_t m = 0; m < geometry.GetMeshCount(); ++m) {
                const Mesh& mesh = *geometry.GetMesh(m);
                cost += sizeof(Mesh);
                if (bCopyMeshes)
                    cost += std::size_t{mesh.GetVertexCount()} * mesh.GetVertexSize() +
                            std::size_t{mesh.GetIndexCount()} * mesh.GetIndexSize();
            }
        }
        if (bSubtree)
            objects.insert(objects.end(), object.GetChildren().begin(), object.GetChildren().end());
    }
    return cost;
}
