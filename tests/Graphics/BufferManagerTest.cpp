// The buffer pools: growth in whole steps, sharing and its limits, commits that move offsets,
// dead entries, device loss and failed creation.
#include "Graphics/BufferManager.h"
#include "GraphicsTestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kVertexUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;  // 32-byte vertices

class BufferManagerTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        // The cases read the pools' layout from their first buffer on: buffers that another
        // suite's objects keep for the program's life would sit in front of theirs.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        m_pVertices = CVertexBufferManager::GetInstance();
        m_pIndices = CIndexBufferManager::GetInstance();
    }
    void TearDown() override
    {
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        CRecordingDeviceTest::TearDown();
    }

    std::shared_ptr<CManagedIndexBuffer> Indices(UINT bytes, bool bExclusive = false)
    {
        return m_pIndices->CreateBuffer(bytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                        bExclusive, "Test");
    }
    static UINT AllocatedBytes(IDirect3DIndexBuffer9* pBuffer)
    {
        D3DINDEXBUFFER_DESC desc = {};
        pBuffer->GetDesc(&desc);
        return desc.Size;
    }
    static UINT AllocatedBytes(IDirect3DVertexBuffer9* pBuffer)
    {
        D3DVERTEXBUFFER_DESC desc = {};
        pBuffer->GetDesc(&desc);
        return desc.Size;
    }

    // Three dynamic buffers shared as the particle systems' are.
    std::vector<std::shared_ptr<CManagedVertexBuffer>> ParticleLikeBuffers()
    {
        std::vector<std::shared_ptr<CManagedVertexBuffer>> buffers;
        for (UINT bytes : {3200u, 1600u, 3200u})
            buffers.push_back(m_pVertices->CreateBuffer(bytes, kFvf32, kVertexUsage,
                                                        D3DPOOL_DEFAULT, false, "Particles"));
        return buffers;
    }
    // Every live buffer is uploaded and its shared buffer holds its copy where it says.
    static void
    ExpectEveryCopyInPlace(const std::vector<std::shared_ptr<CManagedVertexBuffer>>& buffers)
    {
        for (const auto& pBuffer : buffers) {
            if (!pBuffer)
                continue;
            EXPECT_TRUE(pBuffer->IsUploaded());
            void* pData = nullptr;
            ASSERT_EQ(pBuffer->GetBuffer()->Lock(0, 0, &pData, D3DLOCK_READONLY), D3D_OK);
            EXPECT_EQ(std::memcmp(static_cast<BYTE*>(pData) + pBuffer->GetOffset(),
                                  pBuffer->GetData(false), pBuffer->GetSize()),
                      0)
                << "buffer at " << pBuffer->GetOffset();
            pBuffer->GetBuffer()->Unlock();
        }
    }

    CVertexBufferManager* m_pVertices = nullptr;
    CIndexBufferManager* m_pIndices = nullptr;
};

TEST_F(BufferManagerTest, SharedBuffersGrowInWholeStepsWithHeadroom)
{
    struct Case {
        UINT Bytes;
        DWORD Usage;  // a usage of its own for each case, so each opens a shared buffer
        UINT Expected;
    };
    for (const Case& c : {Case{2560000, kVertexUsage, 17 * 160000},
                          Case{160000, D3DUSAGE_WRITEONLY, 320000}, Case{100, 0, 160000}}) {
        auto pBuffer = m_pVertices->CreateBuffer(c.Bytes, kFvf32, c.Usage, D3DPOOL_DEFAULT, false,
                                                 "Particles");
        ASSERT_NE(pBuffer->GetBuffer(), nullptr);
        EXPECT_EQ(AllocatedBytes(pBuffer->GetBuffer()), c.Expected) << c.Bytes;
    }
    EXPECT_EQ(AllocatedBytes(Indices(240000)->GetBuffer()), 320000u);
    EXPECT_EQ(m_pManager->m_VertexBufferMemory, 17 * 160000 + 320000 + 160000);
}

TEST_F(BufferManagerTest, AnExclusiveBufferAloneGetsItsSizeAndGrowsByStepsOnceJoined)
{
    auto pExclusive =
        m_pVertices->CreateBuffer(3200, kFvf32, kVertexUsage, D3DPOOL_DEFAULT, true, "Skinned");
    std::memset(pExclusive->GetData(true), 0x5A, 3200);
    EXPECT_EQ(AllocatedBytes(pExclusive->GetBuffer()), 3200u);
    EXPECT_EQ(m_pManager->m_VertexBufferMemory, 3200u);

    auto pJoined =
        m_pVertices->CreateBuffer(1600, kFvf32, kVertexUsage, D3DPOOL_DEFAULT, false, "Particles");
    EXPECT_EQ(pJoined->GetOffset(), 3200u);
    EXPECT_EQ(AllocatedBytes(pJoined->GetBuffer()), 160000u);
    EXPECT_EQ(m_pManager->m_VertexBufferMemory, 160000u);
    ExpectEveryCopyInPlace({pExclusive, pJoined});
}

TEST_F(BufferManagerTest, BuffersShareUntilTheIndexLimitAndReportMovingOffsets)
{
    auto pFirst = Indices(1200);
    auto pSecond = Indices(600);
    EXPECT_EQ(pSecond->GetOffset(), 1200u);
    EXPECT_EQ(pSecond->GetStartIndex(), 600u);
    EXPECT_EQ(pFirst->GetBuffer(), pSecond->GetBuffer());
    EXPECT_TRUE(pFirst->IsUploaded());

    // 999000 indices in all so far with the next one; 1000 more fit exactly, 1001 do not.
    auto pLarge = Indices((999000 - 900) * 2);
    auto pFits = Indices(1000 * 2);
    auto pOver = Indices(1001 * 2);
    ASSERT_EQ(m_pIndices->GetBufferInfos().size(), 2u);
    EXPECT_EQ(m_pIndices->GetBufferInfos()[0]->m_ElementCount, 1000000u);
    EXPECT_EQ(pOver->GetOffset(), 0u);
    EXPECT_NE(pOver->GetBuffer(), pFits->GetBuffer());
}

TEST_F(BufferManagerTest, NonExclusiveBufferJoinsTheSharedBufferAnExclusiveOneOpened)
{
    auto pExclusive = Indices(100, true);
    auto pJoined = Indices(50);
    EXPECT_EQ(pExclusive->GetOffset(), 0u);
    EXPECT_EQ(pJoined->GetOffset(), 100u);
    EXPECT_EQ(m_pIndices->GetBufferInfos().size(), 1u);
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferIsAloneAtOffsetZero)
{
    Platform::AsRecording(m_pDirect3D.Get())->m_Adapters[0].Caps.DevCaps2 = 0;
    auto pFirst = Indices(1200);
    auto pSecond = Indices(600);
    EXPECT_TRUE(pSecond->IsExclusive());
    EXPECT_EQ(pSecond->GetOffset(), 0u);
    EXPECT_NE(pFirst->GetBuffer(), pSecond->GetBuffer());
}

TEST_F(BufferManagerTest, InvalidatedBuffersUploadOnlyTheSpanThatChanged)
{
    std::shared_ptr<CManagedIndexBuffer> buffers[4];
    for (auto& pBuffer : buffers)
        pBuffer = Indices(8);
    buffers[3]->Commit();
    for (auto& pBuffer : buffers)
        EXPECT_TRUE(pBuffer->IsUploaded());

    // Not invalidated: nothing happens at the next commit.
    buffers[1]->GetData(false);
    Recorder().ClearCalls();
    buffers[1]->Commit();
    EXPECT_TRUE(Recorder().GetCalls().empty());

    std::memset(buffers[0]->GetData(true), 0x11, 8);
    std::memset(buffers[2]->GetData(true), 0x33, 8);
    buffers[2]->Commit();
    const RecordedCall* pLock = Recorder().FindLastCall("IDirect3DIndexBuffer9::Lock");
    ASSERT_NE(pLock, nullptr);
    EXPECT_EQ(pLock->Args, (std::vector<DWORD>{0, 24, 0}));
    for (auto& pBuffer : buffers)
        EXPECT_TRUE(pBuffer->IsUploaded());

    void* pData = nullptr;
    ASSERT_EQ(buffers[0]->GetBuffer()->Lock(0, 0, &pData, 0), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(pData)[0], 0x11);
    EXPECT_EQ(static_cast<BYTE*>(pData)[16], 0x33);
    buffers[0]->GetBuffer()->Unlock();
}

// Dynamic buffers shared like the particle systems': a commit locks only the span that changed,
// with a plain lock that keeps the rest; DISCARD, which leaves the whole buffer undefined, only
// when every live entry is written again.
TEST_F(BufferManagerTest, DynamicBuffersLockTheChangedSpanAndDiscardOnlyWhenRewritingAll)
{
    std::vector<std::shared_ptr<CManagedVertexBuffer>> buffers = ParticleLikeBuffers();
    struct Step {
        std::vector<int> Written;  // buffers given new contents, then the first one committed
        int Dropped;               // a buffer released before, or -1
        std::vector<DWORD> Lock;   // offset, size, flags
    };
    const Step steps[] = {
        {{0}, -1, {0, 8000, D3DLOCK_DISCARD}},  // first placement
        {{1}, -1, {3200, 1600, 0}},
        {{2}, -1, {4800, 3200, 0}},
        {{0}, -1, {0, 3200, 0}},
        {{0, 2}, -1, {0, 8000, D3DLOCK_DISCARD}},  // the span covers every entry
        {{3}, -1, {8000, 320, 0}},                 // a buffer that joined: from it to the end
        {{2}, 1, {0, 8320, D3DLOCK_DISCARD}},      // a dead entry re-packs everything
    };
    BYTE fill = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step writing buffer " << step.Written[0]);
        if (step.Dropped >= 0)
            buffers[step.Dropped].reset();
        if (step.Written[0] == static_cast<int>(buffers.size()))
            buffers.push_back(m_pVertices->CreateBuffer(320, kFvf32, kVertexUsage, D3DPOOL_DEFAULT,
                                                        false, "Particles"));
        for (int index : step.Written)
            std::memset(buffers[index]->GetData(true), fill++, buffers[index]->GetSize());
        Recorder().ClearCalls();
        buffers[step.Written[0]]->Commit();
        const auto& calls = Recorder().GetCalls();
        ASSERT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const RecordedCall& call) {
                                    return call.Method == "IDirect3DVertexBuffer9::Lock";
                                }),
                  1);
        EXPECT_EQ(Recorder().FindLastCall("IDirect3DVertexBuffer9::Lock")->Args, step.Lock);

        ExpectEveryCopyInPlace(buffers);
    }
}

// A user that rewrites only the start of its buffer (the particle quads of a frame) marks that
// much: the commit locks just the written bytes, and what the buffer and its neighbours held
// before stays in place. A buffer not yet in place still goes in whole.
TEST_F(BufferManagerTest, MarkedBytesUploadAloneAndTheRestKeepsItsContents)
{
    std::vector<std::shared_ptr<CManagedVertexBuffer>> buffers = ParticleLikeBuffers();
    struct Step {
        std::vector<std::pair<int, UINT>> Marked;  // buffer, bytes written; the first commits
        std::vector<DWORD> Lock;                   // offset, size, flags
    };
    const Step steps[] = {
        {{{1, 64}}, {0, 8000, D3DLOCK_DISCARD}},  // first placement: everything
        {{{1, 64}}, {3200, 64, 0}},
        {{{2, 320}}, {4800, 320, 0}},
        {{{2, 320}, {2, 96}}, {4800, 320, 0}},  // marks before one commit add up
        {{{0, 32}, {1, 1600}}, {0, 4800, 0}},   // a span over a part and a whole
        {{{1, 32}, {2, 3200}}, {3200, 4800, 0}},
        {{{0, 9999}}, {0, 3200, 0}},  // at most the buffer
    };
    BYTE fill = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step marking buffer " << step.Marked[0].first);
        for (const auto& [index, bytes] : step.Marked) {
            std::memset(buffers[index]->GetData(false), fill++,
                        std::min(bytes, buffers[index]->GetSize()));
            buffers[index]->MarkWritten(bytes);
        }
        Recorder().ClearCalls();
        buffers[step.Marked[0].first]->Commit();
        const RecordedCall* pLock = Recorder().FindLastCall("IDirect3DVertexBuffer9::Lock");
        ASSERT_NE(pLock, nullptr);
        EXPECT_EQ(pLock->Args, step.Lock);

        // Each copy holds the new start and the bytes uploaded before: so must the device.
        ExpectEveryCopyInPlace(buffers);
    }

    // Marking nothing leaves the buffer as it was.
    buffers[1]->MarkWritten(0);
    EXPECT_TRUE(buffers[1]->IsUploaded());
}

// A user that writes straight into the Direct3D buffer (the particle quads) never asks for the
// copy, which is then not made: an upload of the buffer (here after its shared buffer grew)
// gives it zeros, as a copy made at creation would, and the copy reads zeros when asked for.
TEST_F(BufferManagerTest, BuffersWrittenInPlaceUploadZerosWithoutACopy)
{
    std::vector<std::shared_ptr<CManagedVertexBuffer>> buffers = ParticleLikeBuffers();
    const auto countInDevice = [](CManagedVertexBuffer& buffer, BYTE value) {
        const std::vector<BYTE> bytes =
            ReadBuffer(buffer.GetBuffer(), buffer.GetOffset(), buffer.GetSize());
        return std::count(bytes.begin(), bytes.end(), value);
    };
    for (auto& pBuffer : buffers) {
        BYTE* pLocked = pBuffer->LockForWriting(pBuffer->GetSize());
        ASSERT_NE(pLocked, nullptr);
        std::memset(pLocked, 0x5A, pBuffer->GetSize());
        pBuffer->UnlockWritten();
        EXPECT_EQ(countInDevice(*pBuffer, 0x5A), pBuffer->GetSize());
    }

    buffers.push_back(m_pVertices->CreateBuffer(200000, kFvf32, kVertexUsage, D3DPOOL_DEFAULT,
                                                false, "Particles"));
    buffers.back()->Commit();
    for (auto& pBuffer : buffers)
        EXPECT_EQ(countInDevice(*pBuffer, 0), pBuffer->GetSize()) << pBuffer->GetOffset();
    const BYTE* pCopy = buffers[1]->GetData(false);
    EXPECT_EQ(std::count(pCopy, pCopy + buffers[1]->GetSize(), BYTE{0}), buffers[1]->GetSize());
    ExpectEveryCopyInPlace(buffers);
}

// A buffer that shares its owner's bytes uploads them wherever its shared buffer puts it (also
// after the shared buffer grew), and its first write gives it a copy of its own: the owner's
// bytes stay as they were.
TEST_F(BufferManagerTest, SharedBytesUploadAfterGrowthAndAreCopiedBeforeTheFirstWrite)
{
    auto pOwned = std::make_shared<std::vector<BYTE>>(400, BYTE{0x21});
    auto pShared = Indices(400);
    pShared->ShareBytes(std::shared_ptr<const BYTE>(pOwned, pOwned->data()), pOwned->size());
    pShared->ShareBytes(nullptr, 400);  // ignored, as is a size that differs
    pShared->ShareBytes(std::shared_ptr<const BYTE>(pOwned, pOwned->data()), 200);
    EXPECT_TRUE(pShared->IsSharingBytes());
    EXPECT_EQ(pShared->GetData(false), pOwned->data());
    auto pFirst = Indices(100);
    pFirst->Commit();
    EXPECT_EQ(AllocatedBytes(pShared->GetBuffer()), 80000u);

    // Past the first step the shared buffer is made anew and filled again.
    auto pLarge = Indices(90000);
    std::memset(pLarge->GetData(true), 0x43, 90000);
    pLarge->Commit();
    ASSERT_EQ(AllocatedBytes(pShared->GetBuffer()), 160000u);
    const auto expectUploaded = [&](BYTE value) {
        void* pData = nullptr;
        ASSERT_EQ(pShared->GetBuffer()->Lock(pShared->GetOffset(), 400, &pData, D3DLOCK_READONLY),
                  D3D_OK);
        EXPECT_EQ(std::count(static_cast<BYTE*>(pData), static_cast<BYTE*>(pData) + 400, value),
                  400);
        pShared->GetBuffer()->Unlock();
    };
    expectUploaded(0x21);

    std::memset(pShared->GetData(true), 0x65, 400);
    EXPECT_FALSE(pShared->IsSharingBytes());
    EXPECT_NE(pShared->GetData(false), pOwned->data());
    EXPECT_EQ(std::count(pOwned->begin(), pOwned->end(), BYTE{0x21}), 400);
    pShared->Commit();
    expectUploaded(0x65);
}

TEST_F(BufferManagerTest, DeadEntriesLeaveAtTheNextUpdateAndLaterBuffersMoveDown)
{
    auto pFirst = Indices(100);
    auto pSecond = Indices(40);
    auto pThird = Indices(60);
    std::memset(pThird->GetData(true), 0x5A, 60);
    EXPECT_EQ(pThird->GetOffset(), 140u);
    IDirect3DIndexBuffer9* pShared = pThird->GetBuffer();

    pSecond.reset();
    EXPECT_EQ(m_pIndices->GetBufferInfos()[0]->m_NeededBytes, 200u);
    pFirst->GetData(true);
    EXPECT_EQ(pThird->GetOffset(), 140u);  // not updated yet: its own commit does nothing
    pFirst->Commit();
    EXPECT_EQ(pThird->GetOffset(), 100u);
    EXPECT_EQ(pThird->GetBuffer(), pShared);
    EXPECT_EQ(m_pIndices->GetBufferInfos()[0]->m_NeededBytes, 160u);
    EXPECT_EQ(m_pIndices->GetBufferInfos()[0]->m_Entries.size(), 2u);
    EXPECT_EQ(AllocatedBytes(pShared), 80000u);

    void* pData = nullptr;
    ASSERT_EQ(pShared->Lock(100, 60, &pData, 0), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(pData)[59], 0x5A);
    pShared->Unlock();
}

TEST_F(BufferManagerTest, DeviceLossAndResetReplaceEveryBufferAtItsNextCommit)
{
    auto pFirst = Indices(100);
    auto pSecond = Indices(40);
    auto pVertices = m_pVertices->CreateBuffer(96, D3DFVF_XYZRHW | D3DFVF_TEX1, kVertexUsage,
                                               D3DPOOL_DEFAULT, true, "DXUtil::DrwaRect");
    pFirst->Commit();
    pVertices->Commit();
    EXPECT_EQ(m_pManager->GetVideoMemoryUsed(), 80000 + 96);  // the exclusive one alone: its size

    D3DPRESENT_PARAMETERS pp = m_Parameters;
    ASSERT_TRUE(m_pManager->ResetDevice(&pp));  // refuses while a default-pool buffer is held
    EXPECT_FALSE(pFirst->IsUploaded());
    EXPECT_FALSE(pSecond->IsUploaded());
    EXPECT_EQ(m_pManager->GetVideoMemoryUsed(), 0);

    pFirst->Commit();
    EXPECT_TRUE(pSecond->IsUploaded());
    EXPECT_NE(pSecond->GetBuffer(), nullptr);
    EXPECT_EQ(m_pManager->m_IndexBufferMemory, 80000);
}

TEST_F(BufferManagerTest, FailuresLeaveBuffersUnplacedUntilALaterCommit)
{
    auto pBuffer = Indices(100);
    Recorder().FailCall("CreateIndexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    CLogMark mark;
    EXPECT_EQ(pBuffer->GetBuffer(), nullptr);
    EXPECT_NE(mark.Text().find("FAILED to create buffer: CBufferManager<struct "
                               "IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::"
                               "TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n"),
              std::string::npos)
        << mark.Text();
    EXPECT_EQ(m_pManager->m_IndexBufferMemory, 0);

    Recorder().FailCall("IDirect3DIndexBuffer9::Lock", D3DERR_INVALIDCALL);
    pBuffer->Commit();
    EXPECT_FALSE(pBuffer->IsUploaded());
    EXPECT_NE(pBuffer->GetBuffer(), nullptr);
    EXPECT_TRUE(pBuffer->IsUploaded());

    // A buffer of no bytes never gets a Direct3D buffer.
    auto pEmpty = m_pIndices->CreateBuffer(0, D3DFMT_INDEX32, 0, D3DPOOL_DEFAULT, false, "Empty");
    EXPECT_EQ(pEmpty->GetBuffer(), nullptr);
    EXPECT_FALSE(pEmpty->IsUploaded());
}

}  // namespace
