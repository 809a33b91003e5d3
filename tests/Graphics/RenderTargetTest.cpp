// Render targets: power-of-two sizes, shared depth surfaces, render passes, device loss, and the
// managed texture.
#include "Graphics/RenderTarget.h"
#include "GraphicsTestSupport.h"

namespace {

class RenderTargetTest : public CRecordingDeviceTest {
protected:
    void RequirePowerOfTwo()
    {
        Platform::AsRecording(m_pDirect3D.Get())->m_Adapters[0].Caps.TextureCaps |=
            D3DPTEXTURECAPS_POW2;
    }
};

TEST_F(RenderTargetTest, PowerOfTwoDevicesGetTheNearestPowers)
{
    RequirePowerOfTwo();
    struct Case {
        UINT Width, Height, ExpectedWidth, ExpectedHeight;
    };
    for (const Case& c :
         {Case{800, 600, 1024, 512}, Case{1024, 600, 1024, 512}, Case{1024, 1024, 1024, 1024}}) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        CRenderToTexture target;
        ASSERT_EQ(target.Init(m_pDevice.Get(), c.Width, c.Height), S_OK);
        EXPECT_TRUE(target.IsValid());
        EXPECT_EQ(target.GetWidth(), c.ExpectedWidth);
        EXPECT_EQ(target.GetHeight(), c.ExpectedHeight);
    }
    EXPECT_GT(m_pManager->m_CreatedTextureMemory, 0);
    EXPECT_STREQ(GetD3DFormatName(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
    EXPECT_STREQ(GetD3DFormatName(D3DFORMAT(12345)), "UNKNOWN FORMAT");
}

TEST_F(RenderTargetTest, RenderPassRestoresTargetAndClearsToTheClampedColour)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Init(m_pDevice.Get(), 0, 0), S_OK);
    EXPECT_EQ(target.GetWidth(), 640u);
    IDirect3DSurface9* pBackBuffer = nullptr;
    m_pDevice->GetRenderTarget(0, &pBackBuffer);

    target.SetClearColor(1.2f, 0.5f, -1.0f, 1.0f);
    ASSERT_EQ(target.BeginRender(), S_OK);
    const RecordedCall* pClear = Recorder().FindLastCall("Clear");
    ASSERT_NE(pClear, nullptr);
    EXPECT_EQ(pClear->Args[2], 0xFFFF8000u);  // count, flags, colour, z, stencil
    IDirect3DSurface9* pDuring = nullptr;
    m_pDevice->GetRenderTarget(0, &pDuring);
    EXPECT_NE(pDuring, pBackBuffer);
    pDuring->Release();
    ASSERT_EQ(target.EndRender(), S_OK);
    IDirect3DSurface9* pAfter = nullptr;
    m_pDevice->GetRenderTarget(0, &pAfter);
    EXPECT_EQ(pAfter, pBackBuffer);
    pAfter->Release();
    pBackBuffer->Release();
}

TEST_F(RenderTargetTest, FailedInitRefusesToRenderWithoutTouchingTheDevice)
{
    CRenderToTexture target;
    Recorder().FailCall("GetRenderTarget", D3DERR_INVALIDCALL);
    CLogMark mark;
    EXPECT_EQ(target.Init(m_pDevice.Get(), 64, 64), D3DERR_INVALIDCALL);
    EXPECT_FALSE(target.IsValid());
    Recorder().ClearCalls();
    EXPECT_EQ(target.BeginRender(), E_FAIL);
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_TRUE(Recorder().GetCalls().empty());
    EXPECT_NE(mark.Text().find("Error in RenderTarget.cpp, line "), std::string::npos);
}

TEST_F(RenderTargetTest, DepthSurfacesAreSharedBySizeAndFormat)
{
    CRenderToTexture first, second, third;
    ASSERT_EQ(first.Init(m_pDevice.Get(), 64, 64), S_OK);
    ASSERT_EQ(second.Init(m_pDevice.Get(), 64, 64), S_OK);
    ASSERT_EQ(third.Init(m_pDevice.Get(), 64, 64), S_OK);
    ComPtr<IDirect3DSurface9> pA, pB, pC;
    ASSERT_EQ(first.CreateDepthBuffer(64, 64, D3DFMT_D24S8, pA.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(second.CreateDepthBuffer(64, 64, D3DFMT_D24S8, pB.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(third.CreateDepthBuffer(64, 64, D3DFMT_D16, pC.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(pA.Get(), pB.Get());
    EXPECT_NE(pA.Get(), pC.Get());
    pA.Reset();
    pB.Reset();
    pC.Reset();

    // A reset finds nothing of theirs left in the default pool; textures return on next use.
    D3DPRESENT_PARAMETERS pp = m_Parameters;
    ASSERT_TRUE(m_pManager->ResetDevice(&pp));
    EXPECT_NE(first.GetTexture(), nullptr);
}

TEST_F(RenderTargetTest, ManagedTextureIsRecreatedAfterDeviceLossUnlessKept)
{
    auto* pTexture =
        new CManagedTexture(32, 32, 1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    pTexture->AddRef();
    IDirect3DTexture9* pFirst = pTexture->GetTexture();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pTexture->GetResult(), S_OK);
    pTexture->OnLostDevice();
    EXPECT_EQ(Recorder().CountCalls("CreateTexture"), 1u);
    EXPECT_NE(pTexture->GetTexture(), nullptr);
    EXPECT_EQ(Recorder().CountCalls("CreateTexture"), 2u);

    pTexture->m_bKeep = true;
    IDirect3DTexture9* pKept = pTexture->GetTexture();
    pTexture->OnLostDevice();
    EXPECT_EQ(pTexture->GetTexture(), pKept);

    Recorder().FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    pTexture->m_bKeep = false;
    pTexture->OnLostDevice();
    EXPECT_EQ(pTexture->GetTexture(), nullptr);
    EXPECT_EQ(pTexture->GetResult(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pTexture->Release(), 0);
}

}  // namespace
