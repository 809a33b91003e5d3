// Video-memory sizes and the tracked creators' counting.
#include "Graphics/VideoMemory.h"
#include "GraphicsTestSupport.h"

namespace {

using VideoMemoryTest = CRecordingDeviceTest;

TEST_F(VideoMemoryTest, TextureSizesFollowTheFormatRules)
{
    struct Case {
        UINT Size;
        UINT Levels;
        D3DFORMAT Format;
        UINT Expected;
    };
    const Case cases[] = {
        {256, 1, D3DFMT_DXT1, 32768},      {2, 1, D3DFMT_DXT1, 0},
        {8, 1, D3DFMT_DXT5, 64},           {4, 1, D3DFMT_A16B16G16R16F, 0},
        {256, 0, D3DFMT_A8R8G8B8, 349524},  // full chain of 9 levels
        {16, 1, D3DFMT_R5G6B5, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.Format << " size " << c.Size);
        ComPtr<IDirect3DTexture9> pTexture;
        ASSERT_EQ(m_pDevice->CreateTexture(c.Size, c.Size, c.Levels, 0, c.Format, D3DPOOL_MANAGED,
                                           pTexture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        EXPECT_EQ(GetTextureMemorySize(pTexture.Get()), c.Expected);
    }
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(GetCubeTextureMemorySize(nullptr), 0u);

    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                           pCube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    EXPECT_EQ(GetCubeTextureMemorySize(pCube.Get()), 98304u);
}

TEST_F(VideoMemoryTest, TrackedCreatorsCountWhatTheyCreateAndNothingOnFailure)
{
    RenderStateManager manager;
    manager.SetDevice(m_pDevice.Get());

    ComPtr<IDirect3DVertexBuffer9> pVertices;
    ASSERT_EQ(manager.CreateVertexBuffer(1000, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT,
                                         pVertices.ReleaseAndGetAddressOf()),
              D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    ASSERT_EQ(manager.CreateIndexBuffer(200, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                        pIndices.ReleaseAndGetAddressOf()),
              D3D_OK);
    ComPtr<IDirect3DTexture9> pTarget;
    ASSERT_EQ(manager.CreateTexture(32, 32, D3DFMT_A8R8G8B8, pTarget.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(manager.m_VertexBufferMemory, 1000);
    EXPECT_EQ(manager.m_IndexBufferMemory, 200);
    EXPECT_EQ(manager.m_CreatedTextureMemory, 4096);
    EXPECT_EQ(manager.GetVideoMemoryUsed(), 5296);
    EXPECT_EQ(manager.m_TrackedVertexBuffers.size(), 1u);

    manager.ReleaseVertexBufferMemory(1000);
    manager.ReleaseIndexBufferMemory(200);
    EXPECT_EQ(manager.m_VertexBufferMemory, 0);
    EXPECT_EQ(manager.m_IndexBufferMemory, 0);
    EXPECT_EQ(manager.GetVideoMemoryUsed(), 4096);

    Recorder().FailCall("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(manager.CreateEnvironmentCube(), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(manager.m_CreatedTextureMemory, 4096);
    ASSERT_EQ(manager.CreateEnvironmentCube(), D3D_OK);
    EXPECT_EQ(manager.m_CreatedTextureMemory, 4096 + 6 * 256 * 256 * 4);
    manager.m_pEnvironmentCube->Release();
}

}  // namespace
