// COM-style reference counting for the objects behind the stand-ins' interfaces (Direct3D,
// DirectSound), and ComPtr, an owning holder of one reference. An object starts with one
// reference (the creator's) and deletes itself when the last one is released.
// Does not: aggregate or marshal; its QueryInterface answers E_NOINTERFACE unless the object
// overrides it.
#pragma once

#include "Platform/System/WinTypes.h"

#include <atomic>
#include <cassert>
#include <utility>

// Implements IUnknown for an object with one or more interfaces.
template <class... Interfaces>
class CComObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID, void** ppvObject) override
    {
        if (ppvObject)
            *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_RefCount; }
    ULONG Release() override
    {
        assert(m_RefCount > 0 && "Release called on an object with no references left");
        const ULONG count = --m_RefCount;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    CComObject() = default;
    ~CComObject() override = default;
    CComObject(const CComObject&) = delete;
    CComObject& operator=(const CComObject&) = delete;

private:
    std::atomic<ULONG> m_RefCount = 1;
};

// Creates a reference-counted object holding its creator's one reference.
template <class T, class... Args>
T* MakeComObject(Args&&... args)
{
    return new T(std::forward<Args>(args)...);
}

// Holds one reference to a COM-style object: copies add one, destruction releases it.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes a new reference to p.
    ComPtr(T* p) : m_p(p)  // NOLINT(google-explicit-constructor): a holder of any pointer
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Takes over a reference the caller already owns (a creation function's result).
    static ComPtr Adopt(T* p)
    {
        ComPtr holder;
        holder.m_p = p;
        return holder;
    }
    void Reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    // Releases what is held and returns the slot, for functions that return a new reference.
    T** ReleaseAndGetAddressOf()
    {
        Reset();
        return &m_p;
    }
    // Hands the held reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }
    // Gives the caller a new reference of its own (the out-parameter of a Get method).
    T* CopyOut() const
    {
        if (m_p)
            m_p->AddRef();
        return m_p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
