// The recording backend as tests elsewhere rely on it: reference counts, locking by pool, the
// call log and failure injection, and the lost-device and Reset sequence.
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Support/DeviceRuleChecks.h"
#include "Support/DeviceTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Exercises the recording backend through the ordinary Direct3D 9 interfaces and checks what it
// answers and what it recorded. Each fixture test gets a fresh Direct3D object and a 64 by 32
// windowed device, seen two ways: as IDirect3DDevice9 to make calls, and as the recording device
// to read the log, counts and stored state, to inject failures or to lose the device. The tests
// cover reference counts, locks, draws, counters, loss and Reset, clears and shaders, then run the
// rule checks shared with the Gl device. A separate test at the end swaps the process's Direct3D
// factory and puts the former one back.
class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
        m_Parameters = WindowedParameters(64, 32);
        // Creation gets a copy because Direct3D may fill in fields of the structure; m_Parameters
        // stays as requested for the later Reset.
        D3DPRESENT_PARAMETERS pp = m_Parameters;
        ASSERT_NO_FATAL_FAILURE(CreateTestDevice(m_pDirect3D.Get(), pp, m_pDevice));
        m_pRecording = Platform::AsRecording(m_pDevice.Get());
        ASSERT_NE(m_pRecording, nullptr);
    }

    // Members are destroyed in reverse order, so the device is released before the Direct3D object
    // that made it.
    ComPtr<IDirect3D9> m_pDirect3D;
    ComPtr<IDirect3DDevice9> m_pDevice;
    // A plain pointer to the same device, not released by the fixture; it is of use only while
    // m_pDevice holds the device.
    CRecordingDevice* m_pRecording = nullptr;
    D3DPRESENT_PARAMETERS m_Parameters = {};
};

TEST_F(RecordingDeviceTest, ReferenceCountsFollowComRules)
{
    // Held as raw pointers, so that the count returned by every AddRef and Release can be checked.
    IDirect3DTexture9* pTexture = nullptr;
    ASSERT_EQ(
        m_pDevice->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr),
        D3D_OK);
    // Zero levels asks for the full mip chain: 8, 4, 2 and 1 texels wide, so four levels.
    EXPECT_EQ(pTexture->GetLevelCount(), 4u);
    // A level shares its texture's count, as Direct3D's surfaces do.
    IDirect3DSurface9* pLevel = nullptr;
    ASSERT_EQ(pTexture->GetSurfaceLevel(1, &pLevel), D3D_OK);
    // One reference from creation, one through the level, and this one make three.
    EXPECT_EQ(pTexture->AddRef(), 3u);
    EXPECT_EQ(pTexture->Release(), 2u);
    // The device holds its own reference while the texture is bound.
    ASSERT_EQ(m_pDevice->SetTexture(0, pTexture), D3D_OK);
    // The count was 2 and binding made it 3. Dropping the level leaves 2, and dropping the
    // caller's own reference leaves 1, the device's, so the texture is still live.
    EXPECT_EQ(pLevel->Release(), 2u);
    EXPECT_EQ(pTexture->Release(), 1u);
    EXPECT_EQ(m_pRecording->CountLiveResources(D3DPOOL_MANAGED), 1u);
    // Unbinding drops the last reference, which frees the texture; pTexture must not be used after
    // this.
    ASSERT_EQ(m_pDevice->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(m_pRecording->CountLiveResources(D3DPOOL_MANAGED), 0u);

    // GetDirect3D adds a reference to the object it returns, so the test has to release it.
    IDirect3D9* pDirect3D = nullptr;
    ASSERT_EQ(m_pDevice->GetDirect3D(&pDirect3D), D3D_OK);
    EXPECT_EQ(pDirect3D, m_pDirect3D.Get());
    pDirect3D->Release();
}

TEST_F(RecordingDeviceTest, TexturesLockOnlyWhereDirect3DAllowsIt)
{
    struct Case {
        D3DPOOL Pool;
        DWORD Usage;
        HRESULT Expected;
    };
    // In the default pool a texture locks only when it was created as dynamic; the other pools
    // need no usage flag.
    const Case cases[] = {
        {D3DPOOL_MANAGED, 0, D3D_OK},
        {D3DPOOL_SYSTEMMEM, 0, D3D_OK},
        {D3DPOOL_SCRATCH, 0, D3D_OK},
        {D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, D3D_OK},
        {D3DPOOL_DEFAULT, 0, D3DERR_INVALIDCALL},
        {D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pool " << c.Pool << " usage " << c.Usage);
        ComPtr<IDirect3DTexture9> pTexture;
        ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, c.Usage, D3DFMT_A8R8G8B8, c.Pool,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked = {};
        EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), c.Expected);
        if (c.Expected != D3D_OK)
            continue;
        // Four texels of 4 bytes make a row of 16 bytes, so DWORD 5 is row 1, column 1 (1 * 4 +
        // 1).
        EXPECT_EQ(locked.Pitch, 16);
        static_cast<DWORD*>(locked.pBits)[5] = 0xAABBCCDD;
        EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL)
            << "a second lock of a locked level";
        ASSERT_EQ(pTexture->UnlockRect(0), D3D_OK);
        // The rectangle starts at column 1, row 1, and pBits points at its corner, so element 0
        // must be the texel written above. It also shows that contents outlast an unlock.
        const RECT rect = {1, 1, 3, 3};
        ASSERT_EQ(pTexture->LockRect(0, &locked, &rect, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<DWORD*>(locked.pBits)[0], 0xAABBCCDDu);
        EXPECT_EQ(pTexture->UnlockRect(0), D3D_OK);
        // Locks and unlocks pair one to one; an unlock with nothing locked is refused.
        EXPECT_EQ(pTexture->UnlockRect(0), D3DERR_INVALIDCALL);
    }
}

TEST_F(RecordingDeviceTest, BuffersLockInEveryPoolWithinTheirRange)
{
    for (D3DPOOL pool : {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM}) {
        ComPtr<IDirect3DVertexBuffer9> pBuffer;
        ASSERT_EQ(m_pDevice->CreateVertexBuffer(64, 0, D3DFVF_XYZ, pool,
                                                pBuffer.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        void* pData = nullptr;
        EXPECT_EQ(pBuffer->Lock(16, 0, &pData, 0), D3D_OK) << "size 0 locks the rest";
        EXPECT_EQ(pBuffer->Unlock(), D3D_OK);
        // 60 + 8 = 68 runs past the 64 bytes. The refused lock leaves the buffer unlocked, so the
        // Unlock that follows fails too.
        EXPECT_EQ(pBuffer->Lock(60, 8, &pData, 0), D3DERR_INVALIDCALL);
        EXPECT_EQ(pBuffer->Unlock(), D3DERR_INVALIDCALL);
    }
}

TEST_F(RecordingDeviceTest, RecordsCallsInOrderAndInjectsFailures)
{
    CCallRecorder& recorder = m_pRecording->Recorder();
    // Drops whatever is already in the log, so that the indices below start at this test's first
    // call.
    recorder.ClearCalls();
    D3DMATRIX world = {};
    world._11 = world._22 = world._33 = world._44 = 2.0f;
    m_pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_pDevice->SetTransform(D3DTS_WORLD, &world);
    m_pDevice->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers of four floats: register 10 takes 1 to 4 and register 11 takes 5 to 8, which
    // is why component 3 of register 11 reads 8 below.
    m_pDevice->SetVertexShaderConstantF(10, constants, 2);

    const auto& calls = recorder.GetCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Method, "SetRenderState");
    EXPECT_EQ(calls[0].Args, (std::vector<DWORD>{D3DRS_ZENABLE, FALSE}));
    // The matrix is read from the data kept with the call, not from the caller's variable.
    EXPECT_EQ(calls[1].DataAs<D3DMATRIX>()._22, 2.0f);
    EXPECT_EQ(m_pRecording->GetSamplerStateValue(1, D3DSAMP_MAGFILTER), D3DTEXF_LINEAR);
    EXPECT_EQ(m_pRecording->GetVertexShaderConstantF(11)[3], 8.0f);
    // Registers 255 and 256 are asked for, but the last one is 255, so the whole call is refused.
    EXPECT_EQ(m_pDevice->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);

    // Arms a failure for the next call of this name. That call must return the given code, leave
    // the out pointer null and still appear in the log with its result.
    recorder.FailCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer9* pBuffer = nullptr;
    EXPECT_EQ(m_pDevice->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pBuffer, nullptr);
    EXPECT_EQ(recorder.FindLastCall("CreateVertexBuffer")->Result, D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(16, 0, 0, D3DPOOL_DEFAULT, &pBuffer, nullptr), D3D_OK)
        << "a failure injected once fails one call";
    pBuffer->Release();
}

TEST_F(RecordingDeviceTest, DrawsAreCheckedAgainstTheBoundData)
{
    ComPtr<IDirect3DVertexBuffer9> pVertices;
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    // Four vertices of 12 bytes, three floats each, matching the stride of 12 given to
    // SetStreamSource.
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                                            pVertices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    WORD* pIndex = nullptr;
    ASSERT_EQ(pIndices->Lock(0, 0, reinterpret_cast<void**>(&pIndex), 0), D3D_OK);
    const WORD indices[6] = {0, 1, 2, 2, 1, 4};  // 4 is past the four vertices
    std::copy(indices, indices + 6, pIndex);
    pIndices->Unlock();
    m_pDevice->SetStreamSource(0, pVertices.Get(), 0, 12);
    m_pDevice->SetIndices(pIndices.Get());
    m_pDevice->SetFVF(D3DFVF_XYZ);

    // The same arguments succeed once the scene has begun, so the scene is the only reason for
    // this refusal.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1),
              D3DERR_INVALIDCALL)
        << "outside BeginScene";
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    // One triangle reads just indices 0, 1 and 2, all within the buffer; the bad index further on
    // does not matter.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
    // The second triangle brings in index 4, while the vertices end at 3.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2),
              D3DERR_INVALIDCALL);
    // Starting at index 3, two triangles need six more, up to 9, and the buffer holds 6.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2),
              D3DERR_INVALIDCALL)
        << "runs past the index buffer";
    EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
}

TEST_F(RecordingDeviceTest, CountsStateChangesAndTheBytesHandedOver)
{
    ComPtr<IDirect3DVertexBuffer9> pVertices;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(4 * 12, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                                            pVertices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Taken after the buffer is created, so that earlier work on the device does not count; the
    // pairs below are totals since this point, not since the previous check.
    const Platform::DrawCounts before = Platform::CountDraws(m_pDevice.Get());
    const auto counted = [&] {
        const Platform::DrawCounts now = Platform::CountDraws(m_pDevice.Get());
        return std::make_pair(now.StateChanges - before.StateChanges,
                              now.UploadedBytes - before.UploadedBytes);
    };
    // Writes back the value just read, which must not count as a state change.
    DWORD lighting = 0;
    m_pDevice->GetRenderState(D3DRS_LIGHTING, &lighting);
    m_pDevice->SetRenderState(D3DRS_LIGHTING, lighting);
    EXPECT_EQ(counted(), std::make_pair(std::uint64_t{0}, std::uint64_t{0})) << "no change";
    m_pDevice->SetRenderState(D3DRS_LIGHTING, !lighting);
    const float constants[8] = {};
    m_pDevice->SetVertexShaderConstantF(0, constants, 2);
    // One changed render state, and two registers of 16 bytes each, 32 in all. The constants add
    // bytes but no state change.
    EXPECT_EQ(counted(), std::make_pair(std::uint64_t{1}, std::uint64_t{32}));

    void* pData = nullptr;
    ASSERT_EQ(pVertices->Lock(12, 24, &pData, D3DLOCK_READONLY), D3D_OK);
    pVertices->Unlock();
    EXPECT_EQ(counted().second, 32u) << "a read is not an upload";
    // A lock that may write counts the locked range, 24 bytes, though nothing is written: 32 + 24
    // = 56.
    ASSERT_EQ(pVertices->Lock(12, 24, &pData, 0), D3D_OK);
    pVertices->Unlock();
    EXPECT_EQ(counted().second, 56u);

    // Drawn from user memory: the three vertices of 12 bytes, after the FVF is set.
    const float triangle[9] = {};
    m_pDevice->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12), D3D_OK);
    EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
    // SetFVF is the second state change, and the draw hands over 3 * 12 = 36 bytes: 56 + 36 = 92.
    EXPECT_EQ(counted(), std::make_pair(std::uint64_t{2}, std::uint64_t{92}));
}

TEST_F(RecordingDeviceTest, WithoutDataChecksKeepsTheNewestCallAndDrawsUncheckedIndices)
{
    ComPtr<IDirect3DVertexBuffer9> pVertices;
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    ASSERT_EQ(m_pDevice->CreateVertexBuffer(3 * 12, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                                            pVertices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(3 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    WORD* pIndex = nullptr;
    ASSERT_EQ(pIndices->Lock(0, 0, reinterpret_cast<void**>(&pIndex), 0), D3D_OK);
    std::fill(pIndex, pIndex + 3, WORD{7});  // past the three vertices
    pIndices->Unlock();
    m_pDevice->SetStreamSource(0, pVertices.Get(), 0, 12);
    m_pDevice->SetIndices(pIndices.Get());
    m_pDevice->SetFVF(D3DFVF_XYZ);
    // Called after the buffers are filled and bound. From here the device no longer looks at index
    // values, and its log holds just the latest call.
    m_pRecording->StopCheckingData();
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    // All three indices are 7 with only three vertices bound, and the draw is still accepted.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3D_OK);
    // Two triangles need six indices and the buffer has three; this check uses counts alone, so it
    // does not depend on reading the data.
    EXPECT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2),
              D3DERR_INVALIDCALL)
        << "the front end's own rules still hold";
    EXPECT_EQ(m_pDevice->EndScene(), D3D_OK);
    // BeginScene, both draws and EndScene were called, and only the last remains.
    ASSERT_EQ(m_pRecording->Recorder().GetCalls().size(), 1u);
    EXPECT_EQ(m_pRecording->Recorder().GetCalls()[0].Method, "EndScene");
    // The counter is kept apart from the log, and the refused draw is not in it.
    EXPECT_EQ(Platform::CountDraws(m_pDevice.Get()).Draws, 1u);
}

TEST_F(RecordingDeviceTest, LostDeviceResetsOnlyOnceDefaultPoolObjectsAreGone)
{
    ComPtr<IDirect3DTexture9> pManaged, pTarget;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pManaged.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, pTarget.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Moves a state and a binding away from their defaults, so that the effect of the Reset can be
    // seen below.
    m_pDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pDevice->SetTexture(0, pManaged.Get());

    m_pRecording->LoseDevice();
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = m_Parameters;
    // While the device is lost, Reset reports the loss, even though a default-pool texture is held
    // as well.
    EXPECT_EQ(m_pDevice->Reset(&pp), D3DERR_DEVICELOST);

    m_pRecording->MakeResettable();
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(m_pDevice->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool texture is held";
    // The refused Reset changes nothing; the device still waits for one that succeeds.
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // This Reset belongs to the smart pointer: it releases the render target, the last
    // default-pool texture the test holds, which lets the device Reset below succeed.
    pTarget.Reset();
    ASSERT_EQ(m_pDevice->Reset(&pp), D3D_OK);
    EXPECT_EQ(m_pDevice->TestCooperativeLevel(), D3D_OK);
    DWORD lighting = 0;
    m_pDevice->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, TRUE) << "states return to their defaults";
    ComPtr<IDirect3DBaseTexture9> pBound;
    m_pDevice->GetTexture(0, pBound.ReleaseAndGetAddressOf());
    EXPECT_FALSE(pBound) << "bindings are dropped";
    EXPECT_EQ(m_pRecording->CountLiveResources(D3DPOOL_MANAGED), 1u) << "managed ones survive";
    ComPtr<IDirect3DSurface9> pBackBuffer;
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO,
                                       pBackBuffer.ReleaseAndGetAddressOf()),
              D3D_OK);
    // The back buffer is there again after the Reset, with the width of 64 asked for in pp.
    D3DSURFACE_DESC desc;
    pBackBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(RecordingDeviceTest, ClearFillsTheTargetAndReadBackReturnsIt)
{
    ComPtr<IDirect3DSurface9> pTarget, pCopy;
    m_pDevice->GetRenderTarget(0, pTarget.ReleaseAndGetAddressOf());
    // GetRenderTargetData copies into a system-memory surface of the target's size and format,
    // hence 64 by 32.
    ASSERT_EQ(m_pDevice->CreateOffscreenPlainSurface(64, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     pCopy.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Right and bottom are exclusive: the rectangle covers columns 2 and 3, rows 3 and 4. So (3,
    // 4) is white and (4, 4) keeps the first clear's colour.
    const D3DRECT rect = {2, 3, 4, 5};
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(m_pDevice->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_pDevice->GetRenderTargetData(pTarget.Get(), pCopy.Get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is in bytes, so it is divided by 4 to step in DWORDs. The lambda reads through locked
    // and is valid only until UnlockRect.
    auto pixel = [&](int x, int y) {
        return static_cast<const DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(pixel(3, 4), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(4, 4), 0xFF102030u);
    pCopy->UnlockRect();
}

TEST_F(RecordingDeviceTest, ShadersKeepTheirTokensToTheEndToken)
{
    // vs_1_1, a comment block holding an end token, one instruction token, the end token.
    const DWORD tokens[] = {0xFFFE0101, 0x0002FFFE, 0x0000FFFF, 0x12345678,
                            0x00000001, 0x0000FFFF, 0xDEADBEEF};
    ComPtr<IDirect3DVertexShader9> pShader;
    ASSERT_EQ(m_pDevice->CreateVertexShader(tokens, pShader.ReleaseAndGetAddressOf()), D3D_OK);
    // A null data pointer asks for the size alone.
    UINT size = 0;
    ASSERT_EQ(pShader->GetFunction(nullptr, &size), D3D_OK);
    // Six of the seven DWORDs count: the end token inside the comment block is skipped over, and
    // the value after the real end token is not taken in.
    EXPECT_EQ(size, 6 * sizeof(DWORD));
    IDirect3DPixelShader9* pPixel = nullptr;
    EXPECT_EQ(m_pDevice->CreatePixelShader(tokens, &pPixel), D3DERR_INVALIDCALL)
        << "a vertex shader's version token";
    ASSERT_EQ(m_pDevice->SetVertexShader(pShader.Get()), D3D_OK);
    ComPtr<IDirect3DVertexShader9> pBound;
    m_pDevice->GetVertexShader(pBound.ReleaseAndGetAddressOf());
    EXPECT_EQ(pBound.Get(), pShader.Get());
}

TEST_F(RecordingDeviceTest, KeepsTheRulesItSharesWithTheGlDevice)
{
    // The check gets the Direct3D object, not the fixture's device.
    CheckSharedDeviceRules(m_pDirect3D.Get());
}

TEST_F(RecordingDeviceTest, KeepsTheDirect3DObjectAndResourceRulesOfTheOtherBackend)
{
    CheckSharedDirect3DRules(m_pDirect3D.Get());
    CheckSharedResourceRules(m_pDirect3D.Get());
}

}  // namespace

namespace {

TEST(Direct3DCreate9Test, CreatesTheInstalledBackendOnly)
{
    // The factory is shared by the whole process, so the one in place is kept and set again at the
    // end for other tests.
    const Platform::Direct3DFactory previous = Platform::SetDirect3DFactory(nullptr);
    // With no factory installed, creation gives null.
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    Platform::SetDirect3DFactory(&Platform::CreateRecordingDirect3D9);
    EXPECT_EQ(Direct3DCreate9(31), nullptr) << "another SDK version";
    IDirect3D9* pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(pDirect3D, nullptr);
    EXPECT_NE(Platform::AsRecording(pDirect3D), nullptr);
    // A count of zero shows that the caller held the only reference.
    EXPECT_EQ(pDirect3D->Release(), 0u);
    Platform::SetDirect3DFactory(previous);
}

}  // namespace
