/*
 * Packs vertex and index buffers of equal format, usage and pool type into shared Direct3D buffers
 * and fills those lazily. CreateBuffer only files a weak entry in a TBufferInfo; the device is
 * first touched when Commit, directly or through a getter or LockForWriting, finds the buffer not
 * uploaded and runs UpdateManagedBuffers for the whole shared buffer. That call grows the Direct3D
 * buffer if needed, drops dead entries and copies one contiguous span. Two fields of each entry
 * steer it: a null m_pBuffer means not placed, and a false m_bUploaded beside a set pointer means
 * placed but out of date.
 */
#include "Graphics/BufferManager.h"

#include "Graphics/RenderStateManager.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

// ---- The two pools ----

const char* const CVertexPoolTraits::kUpdateName =
    "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
    "UpdateManagedBuffers";
// Appears in the log line for a failed creation, where it tells which of the two pools failed.
const char* const CIndexPoolTraits::kUpdateName =
    "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
    "UpdateManagedBuffers";

UINT CVertexPoolTraits::ElementSize(Format format)
{
    return D3DXGetFVFVertexSize(format);
}

UINT CIndexPoolTraits::ElementSize(Format format)
{
    // Every format but D3DFMT_INDEX16 counts as 4 bytes, so 12 bytes hold 6 or 3 indices.
    return format == D3DFMT_INDEX16 ? 2 : 4;
}

HRESULT CVertexPoolTraits::Create(UINT bytes, DWORD usage, Format format, D3DPOOL pool,
                                  Buffer** ppBuffer)
{
    return GetRenderStateManager()->CreateVertexBuffer(bytes, usage, format, pool, ppBuffer);
}

HRESULT CIndexPoolTraits::Create(UINT bytes, DWORD usage, Format format, D3DPOOL pool,
                                 Buffer** ppBuffer)
{
    return GetRenderStateManager()->CreateIndexBuffer(bytes, usage, format, pool, ppBuffer);
}

void CVertexPoolTraits::ReleaseMemory(UINT bytes)
{
    GetRenderStateManager()->ReleaseVertexBufferMemory(bytes);
}

void CIndexPoolTraits::ReleaseMemory(UINT bytes)
{
    GetRenderStateManager()->ReleaseIndexBufferMemory(bytes);
}

namespace {

// Whether the one live entry of a shared buffer is an exclusive buffer.
template <class Buffer>
bool HoldsOnlyAnExclusiveBuffer(const std::list<std::weak_ptr<Buffer>>& entries)
{
    // Dead entries are skipped. The flag ends up describing the last live entry, so it means
    // something only when the count is exactly 1.
    int live = 0;
    bool bExclusive = false;
    for (const std::weak_ptr<Buffer>& entry : entries) {
        if (const std::shared_ptr<Buffer> pBuffer = entry.lock()) {
            ++live;
            bExclusive = pBuffer->IsExclusive();
        }
    }
    return live == 1 && bExclusive;
}

}  // namespace

// ---- CManagedBuffer ----

template <class Traits>
CManagedBuffer<Traits>::CManagedBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool,
                                       bool bExclusive, const char* pName)
    : m_Size(size), m_bExclusive(bExclusive), m_Format(format), m_Usage(usage), m_Pool(pool),
      m_ElementSize(Traits::ElementSize(format)), m_Name(pName ? pName : "")
{
    if (m_ElementSize == 0) {
        // A format without a vertex size would divide by zero when the buffer is placed.
        LogPrint(&g_Log, "CManagedBuffer %s: format 0x%x has no element size\n", m_Name.c_str(),
                 static_cast<unsigned>(format));
        m_ElementSize = 1;
    }
    // Rounds down: 100 bytes of 32-byte vertices count as 3 elements. The count feeds the pool's
    // element limit; the layout itself goes by bytes.
    m_ElementCount = size / m_ElementSize;
}

template <class Traits>
BYTE* CManagedBuffer<Traits>::GetData(bool bInvalidate, bool)
{
    if (bInvalidate) {
        m_bUploaded = false;
        m_WrittenBytes = m_Size;
    }
    // Three cases need no new copy: one exists, the size is 0 (the result is null), or shared
    // bytes are only read. Otherwise whole 16-byte blocks are allocated, so 20 bytes take (20 +
    // 15) / 16 = 2 blocks.
    if (!m_Data.empty() || m_Size == 0 || (m_pShared && !bInvalidate))
        return const_cast<BYTE*>(Bytes());
    // The first ask for the copy, or the first write of shared bytes: the buffer needs its own.
    m_Data.resize((static_cast<size_t>(m_Size) + sizeof(Block) - 1) / sizeof(Block), Block{});
    if (m_pShared) {
        // Copied before the reference is dropped, since the reset may free the owner's bytes.
        std::memcpy(m_Data.front().Bytes, m_pShared.get(), m_Size);
        m_pShared.reset();
    }
    return m_Data.front().Bytes;
}

template <class Traits>
void CManagedBuffer<Traits>::MarkWritten(UINT bytes)
{
    if (bytes == 0)
        return;
    // Must be read before GetData(true), which clears m_bUploaded and sets the count to the full
    // size. A count from before the last upload is ignored; marks since then keep the largest, so
    // 200 followed by 50 stays 200.
    const UINT before = m_bUploaded ? 0 : m_WrittenBytes;
    GetData(true);
    m_WrittenBytes = std::max(before, std::min(bytes, m_Size));
}

template <class Traits>
const BYTE* CManagedBuffer<Traits>::Bytes() const
{
    if (m_pShared)
        return m_pShared.get();
    return m_Data.empty() ? nullptr : m_Data.front().Bytes;
}

template <class Traits>
void CManagedBuffer<Traits>::ShareBytes(std::shared_ptr<const BYTE> pBytes, size_t size)
{
    if (!pBytes || size != m_Size || m_Size == 0)
        return;
    m_pShared = std::move(pBytes);
    // Swapping with an empty vector frees the memory, which clear() would keep. m_bUploaded stays
    // as it is because the new bytes equal the old ones.
    std::vector<Block>().swap(m_Data);
}

template <class Traits>
BYTE* CManagedBuffer<Traits>::LockForWriting(UINT bytes)
{
    // Settles m_pBuffer and m_Offset first; a commit after the lock could move this buffer's
    // place.
    Commit();
    bytes = std::min(bytes, m_Size);
    void* pLocked = nullptr;
    // A lock of 0 bytes would lock the whole Direct3D buffer.
    if (bytes == 0 || !m_pBuffer || FAILED(m_pBuffer->Lock(m_Offset, bytes, &pLocked, 0)))
        return nullptr;
    return static_cast<BYTE*>(pLocked);
}

template <class Traits>
void CManagedBuffer<Traits>::UnlockWritten()
{
    if (m_pBuffer)
        m_pBuffer->Unlock();
}

// One entry's commit updates all entries of its shared buffer. Once the pool is gone the weak
// pointer is empty and nothing happens.
template <class Traits>
void CManagedBuffer<Traits>::Commit()
{
    if (m_bUploaded)
        return;
    if (const std::shared_ptr<TBufferInfo> pInfo = m_pInfo.lock())
        pInfo->UpdateManagedBuffers();
}

template <class Traits>
typename Traits::Buffer* CManagedBuffer<Traits>::GetBuffer()
{
    Commit();
    return m_pBuffer;
}

template <class Traits>
UINT CManagedBuffer<Traits>::GetOffset()
{
    Commit();
    return m_Offset;
}

template <class Traits>
UINT CManagedBuffer<Traits>::GetStartIndex()
{
    Commit();
    // Offset 6400 with 32-byte vertices gives 200. The division is exact only while the entries
    // placed before this one have sizes that are whole multiples of the element size.
    return m_Offset / m_ElementSize;
}

// ---- TBufferInfo ----

template <class Traits>
CManagedBuffer<Traits>::TBufferInfo::TBufferInfo(const std::shared_ptr<CManagedBuffer>& pFirst)
    : m_NeededBytes(pFirst->m_Size), m_Usage(pFirst->m_Usage), m_Pool(pFirst->m_Pool),
      m_Format(pFirst->m_Format), m_ElementSize(pFirst->m_ElementSize),
      m_ElementCount(pFirst->m_ElementCount), m_Entries{pFirst}
{
}

template <class Traits>
CManagedBuffer<Traits>::TBufferInfo::~TBufferInfo()
{
    // Buffers that outlive their pool must not keep pointing at the released Direct3D buffer.
    ForgetPlacement();
    if (m_pBuffer)
        m_pBuffer->Release();
}

// Zeroing m_AllocatedBytes makes the next update with any needed bytes take the path that creates
// a buffer.
template <class Traits>
void CManagedBuffer<Traits>::TBufferInfo::ReleaseBuffer()
{
    Traits::ReleaseMemory(m_AllocatedBytes);
    m_AllocatedBytes = 0;
    if (m_pBuffer) {
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
}

template <class Traits>
void CManagedBuffer<Traits>::TBufferInfo::ForgetPlacement()
{
    for (const std::weak_ptr<CManagedBuffer>& entry : m_Entries) {
        if (const std::shared_ptr<CManagedBuffer> pBuffer = entry.lock()) {
            pBuffer->m_bUploaded = false;
            pBuffer->m_pBuffer = nullptr;
        }
    }
}

template <class Traits>
void CManagedBuffer<Traits>::TBufferInfo::OnLostDevice()
{
    ReleaseBuffer();
    ForgetPlacement();
}

template <class Traits>
void CManagedBuffer<Traits>::TBufferInfo::UpdateManagedBuffers()
{
    bool bFullUpload = false;
    if (m_NeededBytes > m_AllocatedBytes) {
        ReleaseBuffer();
        // The smallest whole number of steps above what is needed: the headroom lets a shared
        // buffer take on more entries without being made again. An exclusive buffer alone gets
        // just its size: only a non-exclusive buffer can join it, which then grows it by steps.
        const uint64_t step = uint64_t{Traits::kGrowthStep} * m_ElementSize;
        // The division rounds down and adds one step, so the result is above the need even on an
        // exact multiple. With 32-byte vertices a step is 160000 bytes: 100000 needed gives
        // 160000, and 160000 gives 320000. The 64-bit arithmetic lets the check below catch sizes
        // that do not fit a UINT.
        const uint64_t size = HoldsOnlyAnExclusiveBuffer(m_Entries)
                                  ? uint64_t{m_NeededBytes}
                                  : (m_NeededBytes / step + 1) * step;
        HRESULT hr = E_OUTOFMEMORY;
        if (size <= 0xFFFFFFFFu)
            hr = Traits::Create(static_cast<UINT>(size), m_Usage, m_Format, m_Pool, &m_pBuffer);
        if (FAILED(hr) || !m_pBuffer) {
            LogPrint(&g_Log, "FAILED to create buffer: %s (%s)\n", Traits::kUpdateName,
                     DXGetErrorString(hr));
            // Cleared so that OnLostDevice has nothing to release. The allocated size stays 0 and
            // the entries are unplaced, so a later commit tries again.
            m_pBuffer = nullptr;
            OnLostDevice();
            return;
        }
        m_AllocatedBytes = static_cast<UINT>(size);
        bFullUpload = true;
    }
    if (!m_pBuffer)
        return;

    // The span to upload: from the first entry that is not in place to the written part of the
    // last invalidated one, or to the end when an entry joined since the last upload or one has
    // died.
    auto start = m_Entries.end();
    UINT lockOffset = 0;
    UINT lockEnd = m_NeededBytes;
    if (!bFullUpload) {
        // Sums the sizes of live entries, which matches their offsets as long as no entry has
        // died. A dead one shifts everything behind it, hence the full upload.
        UINT running = 0;
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            const std::shared_ptr<CManagedBuffer> pBuffer = it->lock();
            if (!pBuffer) {
                bFullUpload = true;
                break;
            }
            const bool bNew = pBuffer->m_pBuffer == nullptr;
            if ((bNew || !pBuffer->m_bUploaded) && start == m_Entries.end()) {
                start = it;
                lockOffset = running;
            }
            // Entries join at the back, so those behind a new one need placing too and the search
            // can stop.
            if (bNew) {
                lockEnd = m_NeededBytes;
                break;
            }
            // With sizes 100, 200 and 300 where only the second is stale with 40 bytes written,
            // the span is 100 to 140.
            if (!pBuffer->m_bUploaded)
                lockEnd = running + pBuffer->m_WrittenBytes;
            running += pBuffer->m_Size;
        }
    }
    if (bFullUpload) {
        start = m_Entries.begin();
        lockOffset = 0;
        lockEnd = m_NeededBytes;
    }
    if (start == m_Entries.end())
        return;

    // DISCARD leaves the whole buffer undefined, so a dynamic buffer may take it only when every
    // entry is written again; a span keeps the rest with a plain lock. (NOOVERWRITE would not
    // wait for draws still reading the span's old contents.)
    void* pLocked = nullptr;
    const bool bEverything = lockOffset == 0 && lockEnd == m_NeededBytes;
    const DWORD lockFlags = (m_Usage & D3DUSAGE_DYNAMIC) && bEverything ? D3DLOCK_DISCARD : 0;
    if (FAILED(m_pBuffer->Lock(lockOffset, lockEnd - lockOffset, &pLocked, lockFlags)))
        return;

    const UINT lockSize = lockEnd - lockOffset;
    UINT position = 0;
    bool bRemoved = false;
    for (auto it = start; it != m_Entries.end();) {
        const std::shared_ptr<CManagedBuffer> pBuffer = it->lock();
        if (!pBuffer) {
            it = m_Entries.erase(it);
            bRemoved = true;
            continue;
        }
        // Entries past the span are already in place.
        if (position >= lockSize && pBuffer->m_Size > 0)
            break;
        pBuffer->m_Offset = lockOffset + position;
        pBuffer->m_pBuffer = m_pBuffer;
        // The span ends within the last one when only the start of it was written.
        const UINT bytes = position < lockSize ? std::min(pBuffer->m_Size, lockSize - position) : 0;
        BYTE* pDest = static_cast<BYTE*>(pLocked) + position;
        if (bytes > 0 && pBuffer->Bytes())
            std::memcpy(pDest, pBuffer->Bytes(), bytes);
        else if (bytes > 0)
            std::memset(pDest, 0, bytes);
        pBuffer->m_bUploaded = true;
        // Advances by the full size even after a partial copy, so the next entry's offset is right
        // and the loop sees that the span is over.
        position += pBuffer->m_Size;
        ++it;
    }
    m_pBuffer->Unlock();

    // Dead entries counted towards both totals until now; recounting gives their room back to
    // AddBuffer and to the next growth check.
    if (bRemoved) {
        m_NeededBytes = 0;
        m_ElementCount = 0;
        for (const std::weak_ptr<CManagedBuffer>& entry : m_Entries) {
            if (const std::shared_ptr<CManagedBuffer> pBuffer = entry.lock()) {
                m_NeededBytes += pBuffer->m_Size;
                m_ElementCount += pBuffer->m_ElementCount;
            }
        }
    }
}

// ---- CBufferManager ----

template <class Traits>
std::unique_ptr<CBufferManager<Traits>>& CBufferManager<Traits>::Instance()
{
    static std::unique_ptr<CBufferManager> s_pInstance;
    return s_pInstance;
}

template <class Traits>
CBufferManager<Traits>* CBufferManager<Traits>::GetInstance()
{
    std::unique_ptr<CBufferManager>& pInstance = Instance();
    if (!pInstance)
        pInstance = std::make_unique<CBufferManager>();
    return pInstance.get();
}

template <class Traits>
void CBufferManager<Traits>::DestroyInstance()
{
    // Destroying the shared buffers also unplaces the managed buffers that users still hold; those
    // keep their bytes but can no longer be committed.
    Instance().reset();
}

template <class Traits>
std::shared_ptr<CManagedBuffer<Traits>>
CBufferManager<Traits>::CreateBuffer(UINT size, Format format, DWORD usage, D3DPOOL pool,
                                     bool bExclusive, const char* pName)
{
    // Exclusive buffers skip the search in AddBuffer, so each one made here starts its own shared
    // buffer at offset 0.
    if (!(GetRenderStateManager()->GetCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        bExclusive = true;
    auto pBuffer = std::make_shared<ManagedBuffer>(size, format, usage, pool, bExclusive, pName);
    AddBuffer(pBuffer);
    return pBuffer;
}

template <class Traits>
void CBufferManager<Traits>::AddBuffer(const std::shared_ptr<ManagedBuffer>& pBuffer)
{
    if (!pBuffer->IsExclusive()) {
        for (const std::shared_ptr<TBufferInfo>& pInfo : m_Infos) {
            if (pInfo->m_Format != pBuffer->GetFormat() || pInfo->m_Usage != pBuffer->GetUsage() ||
                pInfo->m_Pool != pBuffer->GetPool())
                continue;
            // Summed in 64 bits because the vertex limit is the largest 32-bit value. For indices,
            // 990000 + 20000 exceeds 1000000, so the search moves on to the next shared buffer.
            if (uint64_t{pInfo->m_ElementCount} + pBuffer->GetElementCount() > Traits::kMaxElements)
                continue;
            // Only the bookkeeping grows here; the Direct3D buffer catches up at the next commit
            // that finds an entry not uploaded.
            pInfo->m_NeededBytes += pBuffer->GetSize();
            pInfo->m_ElementCount += pBuffer->GetElementCount();
            pInfo->m_Entries.push_back(pBuffer);
            pBuffer->SetBufferInfo(pInfo);
            return;
        }
    }
    m_Infos.push_back(std::make_shared<TBufferInfo>(pBuffer));
    pBuffer->SetBufferInfo(m_Infos.back());
}

// Direct3D 9 cannot reset a device while default-pool buffers exist, so this has to run before the
// reset. The entries stay filed and are placed again when next committed.
template <class Traits>
void CBufferManager<Traits>::OnLostDevice()
{
    for (const std::shared_ptr<TBufferInfo>& pInfo : m_Infos)
        pInfo->OnLostDevice();
}

// The template bodies live in this source file and the header declares these instantiations
// extern, so another traits type would need its own lines in both places.
template class CManagedBuffer<CVertexPoolTraits>;
template class CManagedBuffer<CIndexPoolTraits>;
template class CBufferManager<CVertexPoolTraits>;
template class CBufferManager<CIndexPoolTraits>;
