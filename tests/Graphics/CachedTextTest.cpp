// Cached text: layout with kerning, buffer growth, the one-draw render and clipping.
#include "Graphics/CachedText.h"
#include "FontImageBuilder.h"
#include "GraphicsTestSupport.h"

namespace {

// Must match the vertex layout the text draw streams, because DrawnVertices copies raw bytes into
// it: a transformed position, a colour and one texture coordinate pair, 28 bytes in all.
struct TextVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
    float U, V;
};

class CachedTextTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        // As the expectations below use them, A is drawn 1 right and 2 down from the pen, is 20 by
        // 40 and advances 22; V advances 20, and the pair AV kerns by -2.
        const std::string image = BuildFontImage({{'A', 1, 2, 0, 0, 20, 40, 22},
                                                  {'V', 0, 2, 0, 0, 18, 40, 20},
                                                  {' ', 0, 0, 0, 0, 0, 0, 11}},
                                                 {{'A', 'V', -2}});
        ASSERT_TRUE(m_Font.LoadFromMemory(image.data(), image.size()));
        m_Text.SetFont(&m_Font);
    }
    void TearDown() override
    {
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }
    // The vertices the last draw used.
    std::vector<TextVertex> DrawnVertices()
    {
        std::vector<TextVertex> vertices;
        // Argument 3 is the draw's vertex count, four for each quad. With no draw recorded the
        // result is empty, so callers check its size before indexing.
        const RecordedCall* pDraw = Recorder().FindLastCall("DrawIndexedPrimitive");
        IDirect3DVertexBuffer9* pStream = nullptr;
        UINT offset = 0, stride = 0;
        if (!pDraw || FAILED(m_pDevice->GetStreamSource(0, &pStream, &offset, &stride)))
            return vertices;
        vertices.resize(pDraw->Args[3]);
        void* pData = nullptr;
        if (SUCCEEDED(pStream->Lock(offset, 0, &pData, 0))) {
            std::memcpy(vertices.data(), pData, vertices.size() * sizeof(TextVertex));
            pStream->Unlock();
        }
        // GetStreamSource added a reference, which has to be given back.
        pStream->Release();
        return vertices;
    }

    // Declared before m_Text, which holds its address from SetUp, so it is destroyed after it.
    FontAtlas m_Font;
    CachedText m_Text;
};

// Kerning scales with the text: (22 + 20 - 2) * 2 = 80. AddText's 42 is the plain 22 + 20, though
// the V's quad does shift.
TEST_F(CachedTextTest, KerningNarrowsThePairAndMovesTheSecondGlyph)
{
    EXPECT_EQ(m_Text.GetTextWidth("AV", 1.0f), 22.0f + 20.0f - 2.0f);
    EXPECT_EQ(m_Text.GetTextWidth("VA", 1.0f), 42.0f);
    EXPECT_EQ(m_Text.GetTextWidth("AV", 2.0f), 80.0f);

    // Stored at floor + 0.5; the width comes back truncated.
    EXPECT_EQ(m_Text.AddText("A\x01V", 10.7f, 20.2f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f), 42);
    m_Text.Render();
    const std::vector<TextVertex> vertices = DrawnVertices();
    ASSERT_EQ(vertices.size(), 8u);  // the character without a glyph takes no room
    EXPECT_FLOAT_EQ(vertices[0].X, 10.5f + 1.0f);
    EXPECT_FLOAT_EQ(vertices[0].Y, 20.5f + 2.0f);
    // Vertex 2 is the corner opposite vertex 0.
    EXPECT_FLOAT_EQ(vertices[2].X, 10.5f + 1.0f + 20.0f);
    EXPECT_FLOAT_EQ(vertices[2].Y, 20.5f + 42.0f);
    // The second quad starts at pen 22, 2 pixels to the left for the kerning.
    EXPECT_FLOAT_EQ(vertices[4].X, 10.5f + 22.0f - 2.0f);
    // The first three colour arguments are red, green and blue; green 0.5 becomes 0x80.
    EXPECT_EQ(vertices[0].Color, 0xFFFF8000u);
    EXPECT_EQ(m_Text.GetQuadCount(), 2);
}

TEST_F(CachedTextTest, RendersOnceInOneDrawAndGrowsWithHeadroom)
{
    m_Text.AddText("", 0, 0, 1, 1, 1, 1, 1);
    m_Text.Render();
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(m_Text.GetCapacity(), 0);

    // No Clear is needed here, as the empty render drew nothing. Ten quads plus 1000 spare give
    // 1010.
    m_Text.AddText("AAAAAVVVVV", 0, 0, 1, 1, 1, 1, 1);
    m_Text.Render();
    EXPECT_EQ(m_Text.GetCapacity(), 1010);
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);

    // Added after a render and before Clear: not drawn.
    m_Text.AddText(std::string(1001, 'A'), 0, 0, 1, 1, 1, 1, 1);
    m_Text.Render();
    EXPECT_EQ(m_Text.GetQuadCount(), 10);

    m_Text.Clear();
    // 1011 glyphs are one more than the capacity of 1010, the least that forces growth: 1011 +
    // 1000 = 2011.
    m_Text.AddText(std::string(2011 - 1000, 'V'), 0, 50, 1, 1, 1, 1, 1);
    m_Text.Render();
    EXPECT_EQ(m_Text.GetCapacity(), 2011);
    EXPECT_EQ(DrawnVertices().size(), 4u * 1011);
}

// A crossing glyph is dropped whole, not trimmed: the second spans 23.5 to 43.5.
TEST_F(CachedTextTest, ClippingDropsGlyphsThatCrossTheClipEdge)
{
    m_Text.SetClipRect(0, 0, 30, 100);
    m_Text.AddText("AAA", 0, 0, 1, 1, 1, 1, 1);
    m_Text.Render();
    // The first glyph (x 1.5 to 21.5) is inside; the second crosses x 30; the third is beyond.
    EXPECT_EQ(m_Text.GetQuadCount(), 1);
}

TEST_F(CachedTextTest, OverlongTextIsCutAtWhatSixteenBitIndicesReach)
{
    CLogMark mark;
    m_Text.AddText(std::string(20000, 'A'), 0, 0, 1, 1, 1, 1, 1);
    m_Text.Render();
    // 16384 quads of 4 vertices use indices 0 to 65535. The logged 21000 is the 20000 glyphs plus
    // the headroom of 1000.
    EXPECT_EQ(m_Text.GetQuadCount(), 16384);
    EXPECT_NE(mark.Text().find("CachedText: 21000 glyphs asked for, 16384 drawn"),
              std::string::npos);
}

}  // namespace
