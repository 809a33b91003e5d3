// The pooled vertex and index buffers. A user asks CBufferManager::CreateBuffer for a buffer and
// gets a CManagedBuffer: a CPU copy it writes, made (zeroed) when first asked for, so that a
// user that writes straight into the Direct3D buffer (LockForWriting) never holds one. The pool
// files the buffer into a shared Direct3D buffer of the same format, usage and pool type and
// uploads the copy when the buffer is committed before a draw; because it keeps every copy it can
// grow a shared buffer (in whole steps, with at least one step of headroom), re-lay it out, and
// re-create everything after a device reset. A user that keeps the same bytes itself (a mesh) lends
// them to the buffer instead of a second copy (ShareBytes), until the buffer is written. A commit
// of any buffer may move the data of every buffer of its shared buffer, so users read the Direct3D
// buffer and the offset after committing. Does not: shrink a shared buffer, lock (main thread
// only), or create anything before a commit.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Platform/Direct3D/D3D9.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

// What differs between the vertex and the index pool.
struct CVertexPoolTraits {
    using Buffer = IDirect3DVertexBuffer9;
    using Format = DWORD;  // an FVF code
    static constexpr DWORD kMaxElements = 0xFFFFFFFF;
    static constexpr DWORD kGrowthStep = 5000;
    static const char* const kUpdateName;
    static UINT ElementSize(Format format);
    static HRESULT Create(UINT bytes, DWORD usage, Format format, D3DPOOL pool, Buffer** ppBuffer);
    static void ReleaseMemory(UINT bytes);
};

struct CIndexPoolTraits {
    using Buffer = IDirect3DIndexBuffer9;
    using Format = D3DFORMAT;
    static constexpr DWORD kMaxElements = 1000000;
    static constexpr DWORD kGrowthStep = 40000;
    static const char* const kUpdateName;
    static UINT ElementSize(Format format);
    static HRESULT Create(UINT bytes, DWORD usage, Format format, D3DPOOL pool, Buffer** ppBuffer);
    static void ReleaseMemory(UINT bytes);
};

template <class Traits>
class CBufferManager;

// One buffer as its user sees it: the CPU copy, and where the copy lives once committed.
template <class Traits>
class CManagedBuffer {
public:
    using Buffer = typename Traits::Buffer;
    using Format = typename Traits::Format;
    struct TBufferInfo;

    CManagedBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool, bool bExclusive,
                   const char* pName);

    // The copy, 16-byte aligned and valid for the buffer's life. With bInvalidate the next
    // commit uploads it again. Without it the bytes of a buffer that shares its owner's are for
    // reading only (and valid until the next call with bInvalidate, which makes the copy).
    BYTE* GetData(bool bInvalidate, bool = false);
    // Marks the first `bytes` of the copy (at most all) as written since the last commit, for a
    // user that rewrites and draws only the start of its buffer each frame: the next commit
    // uploads those (and what other calls marked); past them the Direct3D buffer keeps what it
    // held, or gets the copy's bytes where the commit's span goes on to a later buffer. Nothing
    // for 0.
    void MarkWritten(UINT bytes);
    // The buffer's bytes are from now on the owner's, which equal them (GetSize() bytes, 16-byte
    // aligned): the buffer drops its copy and reads those until it is written. The owner must
    // not change them while it shares them. Ignored for a null pointer or other size.
    void ShareBytes(std::shared_ptr<const BYTE> pBytes, size_t size);
    bool IsSharingBytes() const { return m_pShared != nullptr; }
    // For a user that writes the start of its buffer each time just before it draws it: the
    // first `bytes` (at most all) of the buffer's place in the Direct3D buffer, committed first
    // and locked for writing, so the bytes go there without the copy; null for 0 or when the
    // buffer cannot be placed or locked. The copy keeps what it held: a later upload of it (the
    // pool growing or re-laid out, a lost device) puts those old bytes back until the next
    // write. UnlockWritten ends the lock, before the draw.
    BYTE* LockForWriting(UINT bytes);
    void UnlockWritten();
    void Commit();
    // These commit first.
    Buffer* GetBuffer();
    UINT GetOffset();
    UINT GetStartIndex();

    UINT GetSize() const { return m_Size; }
    UINT GetElementSize() const { return m_ElementSize; }
    UINT GetElementCount() const { return m_ElementCount; }
    Format GetFormat() const { return m_Format; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsExclusive() const { return m_bExclusive; }
    bool IsUploaded() const { return m_bUploaded; }
    const std::string& GetName() const { return m_Name; }
    void SetBufferInfo(const std::shared_ptr<TBufferInfo>& pInfo) { m_pInfo = pInfo; }

private:
    friend struct TBufferInfo;
    struct alignas(16) Block {
        BYTE Bytes[16];
    };

    // What the shared buffer receives: the owner's bytes while shared, else the copy; null while
    // there is neither (the buffer's bytes are zeros).
    const BYTE* Bytes() const;

    // Empty while the owner's bytes are shared and until the copy is first asked for.
    std::vector<Block> m_Data;
    std::shared_ptr<const BYTE> m_pShared;
    UINT m_Size;
    std::weak_ptr<TBufferInfo> m_pInfo;
    Buffer* m_pBuffer = nullptr;  // the shared buffer's, not owned
    UINT m_Offset = 0;
    bool m_bUploaded = false;
    UINT m_WrittenBytes = 0;  // of the copy, from its start, since the last upload
    bool m_bExclusive;
    Format m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    UINT m_ElementSize;
    UINT m_ElementCount;
    std::string m_Name;
};

// A shared buffer: one Direct3D buffer and the managed buffers packed into it in joining order.
template <class Traits>
struct CManagedBuffer<Traits>::TBufferInfo {
    TBufferInfo(const std::shared_ptr<CManagedBuffer>& pFirst);
    ~TBufferInfo();
    TBufferInfo(const TBufferInfo&) = delete;
    TBufferInfo& operator=(const TBufferInfo&) = delete;

    // Grows the Direct3D buffer when needed and uploads what changed.
    void UpdateManagedBuffers();
    // Gives up the Direct3D buffer; every live entry must be placed again.
    void OnLostDevice();

    UINT m_NeededBytes;
    UINT m_AllocatedBytes = 0;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    Format m_Format;
    Buffer* m_pBuffer = nullptr;  // owned
    UINT m_ElementSize;
    UINT m_ElementCount;
    std::list<std::weak_ptr<CManagedBuffer>> m_Entries;

private:
    void ReleaseBuffer();
    // Every live entry is left without a Direct3D buffer and not uploaded.
    void ForgetPlacement();
};

template <class Traits>
class CBufferManager : public CDeviceObject {
public:
    using ManagedBuffer = CManagedBuffer<Traits>;
    using TBufferInfo = typename ManagedBuffer::TBufferInfo;
    using Format = typename Traits::Format;

    // The pool, created on first use.
    static CBufferManager* GetInstance();
    // Destroys the pool (at shutdown); the next GetInstance creates a new one.
    static void DestroyInstance();

    // A new buffer with a zeroed copy; creates no Direct3D object. On a device that cannot
    // offset streams every buffer is exclusive (alone at offset 0 of its Direct3D buffer).
    std::shared_ptr<ManagedBuffer> CreateBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool,
                                                bool bExclusive, const char* pName);
    void AddBuffer(const std::shared_ptr<ManagedBuffer>& pBuffer);
    void OnLostDevice() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetBufferInfos() const { return m_Infos; }

private:
    static std::unique_ptr<CBufferManager>& Instance();

    std::vector<std::shared_ptr<TBufferInfo>> m_Infos;
};

using CVertexBufferManager = CBufferManager<CVertexPoolTraits>;
using CIndexBufferManager = CBufferManager<CIndexPoolTraits>;
using CManagedVertexBuffer = CManagedBuffer<CVertexPoolTraits>;
using CManagedIndexBuffer = CManagedBuffer<CIndexPoolTraits>;

extern template class CManagedBuffer<CVertexPoolTraits>;
extern template class CManagedBuffer<CIndexPoolTraits>;
extern template class CBufferManager<CVertexPoolTraits>;
extern template class CBufferManager<CIndexPoolTraits>;
