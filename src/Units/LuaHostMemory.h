// Host memory kept for a script state's scripts: what their calls store in native objects
// (custom path points and paths, unit variables and debug strings, new units, copies of scene
// objects). It counts against the state's memory cap for as long as it is kept
// (Utils/LuaScriptState.h), so that a script storing through host calls in a loop meets the cap
// as it would storing in Lua. A store is refused while it would leave the script less than
// kLuaHostMemoryScriptRoom, so that a state whose stores reached the cap still runs its next
// frame. Charges on a state the restricted state class did not make count nothing.
// Does not: allocate or free what it counts; lock (the state's thread only).
#pragma once

#include <cstddef>

class Object;
struct lua_State;

inline constexpr std::size_t kLuaHostMemoryScriptRoom = 1u << 20;

class LuaHostMemory {
public:
    LuaHostMemory() = default;
    ~LuaHostMemory() { Release(m_Bytes); }
    LuaHostMemory(LuaHostMemory&& other) noexcept;
    LuaHostMemory& operator=(LuaHostMemory&& other) noexcept;

    // From a script method, before the store: raises the Lua error "not enough memory" when the
    // store would pass the cap, and then counts nothing.
    void Charge(lua_State* L, std::size_t bytes);
    // After the host freed that much of what was charged.
    void Release(std::size_t bytes);
    // What was charged stays charged while the state lives: the host keeps it that long (copies
    // of objects that their scene keeps).
    void KeepForStateLife();
    std::size_t GetBytes() const { return m_Bytes; }

private:
    lua_State* m_pState = nullptr;  // the state's own: a coroutine's may be gone when we release
    std::size_t m_Bytes = 0;
};

// What a copy of the object keeps (with bSubtree, of everything below it too): the objects, and
// their meshes' vertices and indices when the meshes are copied.
std::size_t ObjectCopyCost(Object& root, bool bSubtree, bool bCopyMeshes);
