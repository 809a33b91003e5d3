// The pooled buffers on the OpenGL device, dynamic and static (both write-only, written through
// a mapping of the locked span): a commit that uploads one buffer's span leaves the buffers
// beside it in the shared GL buffer as they were.
#include "GlPictureSupport.h"

#include <array>

namespace {

class BufferPoolPixelTest : public CGlPictureTest, public testing::WithParamInterface<DWORD> {};

TEST_P(BufferPoolPixelTest, RewritingOneSharedBufferKeepsTheOthersDrawing)
{
    ASSERT_NO_FATAL_FAILURE(CreateDevice(18, 8));
    constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    std::array<std::shared_ptr<CManagedVertexBuffer>, 3> quads;
    for (auto& pQuad : quads) {
        pQuad = CVertexBufferManager::GetInstance()->CreateBuffer(
            4 * sizeof(ScreenVertex), kFvf, GetParam(), D3DPOOL_DEFAULT, false, "Particles");
    }
    // Quad i covers columns 6i to 6i+5; written as the particle systems do, each committed and
    // read again just before its own draw.
    auto write = [&](size_t i, D3DCOLOR color) {
        const float left = 6.0f * static_cast<float>(i) - 0.5f, right = left + 6, bottom = 7.5f;
        const ScreenVertex vertices[4] = {{left, -0.5f, 0.5f, 1, color},
                                          {right, -0.5f, 0.5f, 1, color},
                                          {left, bottom, 0.5f, 1, color},
                                          {right, bottom, 0.5f, 1, color}};
        std::memcpy(quads[i]->GetData(true), vertices, sizeof vertices);
    };
    const WORD indices[] = {0, 1, 2, 2, 1, 3};
    ComPtr<IDirect3DIndexBuffer9> pIndices;
    ASSERT_EQ(m_pDevice->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                           pIndices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    void* pData = nullptr;
    ASSERT_EQ(pIndices->Lock(0, 0, &pData, 0), D3D_OK);
    std::memcpy(pData, indices, sizeof indices);
    pIndices->Unlock();
    std::array<D3DCOLOR, 3> colors = {D3DCOLOR_XRGB(200, 0, 0), D3DCOLOR_XRGB(0, 200, 0),
                                      D3DCOLOR_XRGB(0, 0, 200)};
    struct Frame {
        int Rewritten;  // the one buffer written this frame, or -1 for all
        D3DCOLOR Color;
    };
    for (const Frame& frame :
         {Frame{-1, 0}, Frame{1, D3DCOLOR_XRGB(200, 200, 0)}, Frame{0, D3DCOLOR_XRGB(0, 200, 200)},
          Frame{2, D3DCOLOR_XRGB(200, 0, 200)}}) {
        SCOPED_TRACE(testing::Message() << "frame rewriting " << frame.Rewritten);
        if (frame.Rewritten >= 0)
            colors[frame.Rewritten] = frame.Color;
        Clear(0);
        ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
        ASSERT_EQ(m_pDevice->SetFVF(kFvf), D3D_OK);
        ASSERT_EQ(m_pDevice->SetIndices(pIndices.Get()), D3D_OK);
        for (size_t i = 0; i < quads.size(); ++i) {
            if (frame.Rewritten < 0 || static_cast<size_t>(frame.Rewritten) == i)
                write(i, colors[i]);
            quads[i]->Commit();
            ASSERT_EQ(m_pDevice->SetStreamSource(0, quads[i]->GetBuffer(), quads[i]->GetOffset(),
                                                 sizeof(ScreenVertex)),
                      D3D_OK);
            ASSERT_EQ(m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        }
        ASSERT_EQ(m_pDevice->EndScene(), D3D_OK);
        const GlPicture picture = ReadBack();
        for (UINT i = 0; i < 3; ++i)
            EXPECT_LE(ChannelDistance(picture.At(6 * i + 3, 4), colors[i]), 3)
                << "quad " << i << ": " << std::hex << picture.At(6 * i + 3, 4);
    }
    m_pDevice->SetStreamSource(0, nullptr, 0, 0);
    m_pDevice->SetIndices(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Usages, BufferPoolPixelTest,
                         testing::Values(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         D3DUSAGE_WRITEONLY));

}  // namespace
