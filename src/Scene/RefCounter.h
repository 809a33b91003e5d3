// An intrusive reference count for objects that several owners share on the main thread
// (meshes and the textures they use). The owner that drops the last reference deletes the
// object. A copy starts uncounted: its owners count it from zero.
#pragma once

class RefCounter {
public:
    RefCounter() = default;
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_RefCount; }
    void Release()
    {
        if (--m_RefCount == 0)
            delete this;
    }
    int GetRefCount() const { return m_RefCount; }

private:
    int m_RefCount = 0;
};
