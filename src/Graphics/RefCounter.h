// RefCounter: the intrusive reference-count base of objects that several holders share (meshes,
// managed textures). Holders call AddRef when they take the object and Release when they drop
// it; the last Release deletes the object through its virtual destructor. A copy starts
// uncounted: its own holders count it from zero.
// Does not: lock (all holders live on the main thread) or guard against a Release too many.
#pragma once

#include <cstdint>

class RefCounter {
public:
    RefCounter() = default;
    virtual ~RefCounter() = default;
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }

    void AddRef() { ++m_RefCount; }
    // Drops one reference and deletes the object at 0; returns the count left.
    int32_t Release()
    {
        const int32_t count = --m_RefCount;
        if (count == 0)
            delete this;
        return count;
    }
    int32_t GetRefCount() const { return m_RefCount; }

private:
    int32_t m_RefCount = 0;
};
