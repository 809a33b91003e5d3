// The Direct3D utility functions: screen rectangles, the timer, the gamma ramp, texture loading
// through the storage, projection and the frustum test.
#include "Graphics/DXUtil.h"
#include "Graphics/BufferManager.h"
#include "Graphics/Font.h"
#include "Graphics/VideoMemory.h"
#include "GraphicsTestSupport.h"
#include "Platform/System/Clock.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <cstring>

namespace {

using DXUtilTest = CRecordingDeviceTest;

TEST_F(DXUtilTest, DrawScreenRectDrawsHalfPixelShiftedTrianglesAndRestoresStates)
{
    const RECT rect = {10, 20, 110, 70};
    DXUtil::DrawScreenRectAlpha(m_pDevice.Get(), &rect, nullptr, 128, 0, true, 0xFF00FF00);
    const RecordedCall* pDraw = Recorder().FindLastCall("DrawPrimitiveUP");
    ASSERT_NE(pDraw, nullptr);
    struct Vertex {
        float X, Y, Z, Rhw;
        D3DCOLOR Color;
        float U, V;
    };
    EXPECT_EQ(pDraw->Args[1], 2u);
    const auto first = pDraw->DataAs<Vertex>(0);
    const auto third = pDraw->DataAs<Vertex>(2);
    EXPECT_EQ(first.X, 9.5f);
    EXPECT_EQ(first.Y, 19.5f);
    EXPECT_EQ(third.X, 109.5f);
    EXPECT_EQ(third.Y, 69.5f);
    EXPECT_EQ(third.U, 1.0f);
    EXPECT_EQ(first.Color, 0xFF00FF00u);
    // The save level put every state back.
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
    DWORD deviceValue = 0;
    m_pDevice->GetRenderState(D3DRS_SRCBLEND, &deviceValue);
    EXPECT_EQ(deviceValue, DWORD(D3DBLEND_ONE));
}

TEST_F(DXUtilTest, DrwaRectCoversTheScreenFromAnExclusivePooledBuffer)
{
    DXUtil::DrwaRect(nullptr, 640, 480, nullptr);
    EXPECT_TRUE(Recorder().GetCalls().empty());

    DXUtil::DrwaRect(m_pDevice.Get(), 640, 480, nullptr);
    const RecordedCall* pDraw = Recorder().FindLastCall("DrawIndexedPrimitive");
    ASSERT_NE(pDraw, nullptr);
    EXPECT_EQ(pDraw->Args[4], 0u);  // start index
    IDirect3DVertexBuffer9* pStream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_pDevice->GetStreamSource(0, &pStream, &offset, &stride), D3D_OK);
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(stride, 24u);
    float* pVertices = nullptr;
    ASSERT_EQ(pStream->Lock(offset, 96, reinterpret_cast<void**>(&pVertices), 0), D3D_OK);
    EXPECT_EQ(pVertices[18], 639.5f);
    EXPECT_EQ(pVertices[19], 479.5f);
    EXPECT_EQ(pVertices[22], 1.0f);
    EXPECT_EQ(pVertices[23], 1.0f);
    pStream->Unlock();
    pStream->Release();
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    DropBufferPools();
}

TEST(DXUtilTimerTest, StopsHoldsAndResumesWithoutAJump)
{
    Platform::FakeClock clock(1'000'000'000);
    DXUtil::Timer(DXUtil::kTimerStart);
    clock.AdvanceSeconds(1.0);
    EXPECT_NEAR(DXUtil::Timer(DXUtil::kTimerGetAppTime), 1.0f, 1e-4f);
    DXUtil::Timer(DXUtil::kTimerStop);
    clock.AdvanceSeconds(5.0);
    EXPECT_NEAR(DXUtil::Timer(DXUtil::kTimerGetAppTime), 1.0f, 1e-4f);
    DXUtil::Timer(DXUtil::kTimerStart);
    clock.AdvanceSeconds(0.5);
    EXPECT_NEAR(DXUtil::Timer(DXUtil::kTimerGetAppTime), 1.5f, 1e-4f);
    EXPECT_EQ(DXUtil::Timer(3), -1.0f);
}

// The first SetGammaRamp of the process saves the device's ramp, so this is one test.
TEST_F(DXUtilTest, GammaRampStartsFromTheShiftedFirstRampAndIsRestoredAsFound)
{
    D3DGAMMARAMP identity = {};
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<WORD>(i * 257);
    m_pDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &identity);
    Recorder().ClearCalls();
    DXUtil::RestoreGammaRamp(m_pDevice.Get());  // the player changed nothing yet
    EXPECT_EQ(Recorder().CountCalls("SetGammaRamp"), 0u);

    DXUtil::SetGammaRamp(m_pDevice.Get(), DXUtil::ScaleGammaEntry, 0.5);
    DXUtil::SetGammaRamp(m_pDevice.Get(), DXUtil::ScaleGammaEntry, 0.5);  // does not accumulate
    D3DGAMMARAMP ramp = {};
    m_pDevice->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.green[1], 256);
    EXPECT_EQ(ramp.blue[2], 256);
    EXPECT_EQ(ramp.red[200], 200 * 128);
    EXPECT_EQ(DXUtil::CurveGammaEntry(16384, 2.0), 32767);

    DXUtil::RestoreGammaRamp(m_pDevice.Get());
    m_pDevice->GetGammaRamp(0, &ramp);
    EXPECT_EQ(std::memcmp(&ramp, &identity, sizeof ramp), 0);
}

TEST_F(DXUtilTest, LoadTextureFromStorageCountsWhatItLoads)
{
    CTempFolder folder;
    // A 2 × 2 uncompressed 32-bit TGA.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga += std::string(16, '\x7F');
    folder.Write("Snow.tga", tga);
    folder.Write("Broken.tga", "not an image");
    Storage::CDiskStorage disk;
    disk.SetDirectory(folder.Path().c_str());
    GetMainStorage()->AddStorage(&disk, true);

    EXPECT_EQ(LoadTextureFromStorage("Missing.tga"), nullptr);
    EXPECT_EQ(LoadTextureFromStorage("Broken.tga"), nullptr);
    EXPECT_EQ(m_pManager->m_LoadedTextureMemory, 0);
    ComPtr<IDirect3DTexture9> pTexture =
        ComPtr<IDirect3DTexture9>::Adopt(LoadTextureFromStorage("snow.TGA"));
    ASSERT_NE(pTexture.Get(), nullptr);
    EXPECT_GT(m_pManager->m_LoadedTextureMemory, 0);
    EXPECT_EQ(m_pManager->m_LoadedTextureMemory,
              static_cast<int>(GetTextureMemorySize(pTexture.Get())));
    GetMainStorage()->RemoveStorage(&disk);
}

TEST_F(DXUtilTest, ProjectToScreenPutsThePointAheadAtTheViewportCentre)
{
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 640.0f / 480.0f, 1.0f, 100.0f);
    m_pManager->SetTransformCached(D3DTS_VIEW, &view);
    m_pManager->SetTransformCached(D3DTS_PROJECTION, &projection);
    const float point[3] = {0, 0, 5};
    float out[3] = {};
    ProjectToScreen(out, point);
    EXPECT_NEAR(out[0], 320.0f, 1e-3f);
    EXPECT_NEAR(out[1], 240.0f, 1e-3f);
    EXPECT_GT(out[2], 0.0f);
}

TEST(DXUtilFrustumTest, PointsOnAPlaneCountAsInside)
{
    // The unit cube |x|, |y|, |z| ≤ 1.
    const float planes[6][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {0, 1, 0, 1},
                                {0, -1, 0, 1}, {0, 0, 1, 1},  {0, 0, -1, 1}};
    const float onFace[3] = {1, 0, 0};
    const float outside[3] = {0, 0, 1.5f};
    EXPECT_TRUE(DXUtil::PointInFrustum(planes, onFace));
    EXPECT_FALSE(DXUtil::PointInFrustum(planes, outside));
}

}  // namespace

namespace {

TEST_F(DXUtilTest, FontDrawRectWithoutAnyDeviceDrawsNothing)
{
    Font::DrawRect(nullptr, 0, 0, 10, 10, 1, 1, 1, 1);  // the rectangle's buffers exist now
    Recorder().ClearCalls();
    m_pManager->m_pDevice = nullptr;
    Font::DrawRect(nullptr, 0, 0, 10, 10, 1, 1, 1, 1);
    m_pManager->m_pDevice = m_pDevice.Get();
    EXPECT_EQ(Recorder().GetCalls().size(), 0u) << "not a call reaches the device";
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
}

TEST_F(DXUtilTest, FontDrawRectFillsTheRectangleWithOneColourUnderASaveLevel)
{
    Font::DrawRect(nullptr, 5, 6, 50, 60, 1.0f, 0.0f, 0.0f, 0.5f);
    const RecordedCall* pDraw = Recorder().FindLastCall("DrawIndexedPrimitive");
    ASSERT_NE(pDraw, nullptr);
    IDirect3DVertexBuffer9* pStream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(m_pDevice->GetStreamSource(0, &pStream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stride, 20u);
    float* pVertices = nullptr;
    ASSERT_EQ(pStream->Lock(offset, 80, reinterpret_cast<void**>(&pVertices), 0), D3D_OK);
    EXPECT_EQ(pVertices[15], 50.0f);  // the fourth vertex: (right, bottom)
    EXPECT_EQ(pVertices[16], 60.0f);
    DWORD color = 0;
    std::memcpy(&color, pVertices + 4, sizeof(color));
    EXPECT_EQ(color, 0x80FF0000u);
    pStream->Unlock();
    pStream->Release();
    EXPECT_EQ(m_pManager->GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    m_pDevice->SetIndices(nullptr);
}

}  // namespace
