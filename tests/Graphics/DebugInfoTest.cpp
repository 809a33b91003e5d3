// The debug overlay: batches, growth of their buffers, printed lines, immediate text, labels.
#include "Graphics/DebugInfo.h"
#include "GraphicsTestSupport.h"

namespace {

class DebugInfoTest : public CRecordingDeviceTest {
protected:
    void TearDown() override
    {
        DropBufferPools();
        CRecordingDeviceTest::TearDown();
    }
};

TEST_F(DebugInfoTest, LinesGetOneIndexPerVertexAndDrawInOneCall)
{
    CLogMark mark;
    CDebugInfo overlay;  // no font files in the test's folder
    EXPECT_NE(mark.Text().find("CDebugInfo: FAILED to find any fonts\n"), std::string::npos);
    overlay.AddLine({0, 0, 0}, {1, 0, 0}, {1.2f, 0.5f, -0.1f, 1.0f});
    overlay.AddLine({0, 0, 0}, {0, 1, 0}, {1, 1, 1, 1});
    EXPECT_EQ(overlay.GetLines().GetVertices().size(), 4u);
    EXPECT_EQ(overlay.GetLines().GetIndices(), (std::vector<UINT>{0, 1, 2, 3}));
    EXPECT_EQ(overlay.GetLines().GetVertices()[0].Color, 0xFFFF8000u);

    overlay.Render();
    const RecordedCall* pDraw = Recorder().FindLastCall("DrawIndexedPrimitive");
    ASSERT_NE(pDraw, nullptr);
    EXPECT_EQ(pDraw->Args[0], DWORD(D3DPT_LINELIST));
    EXPECT_EQ(pDraw->Args[5], 2u);
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(overlay.GetLines().GetVertexCapacity(), 4);  // 4 × 1.2 truncated
    overlay.AddLine({0, 0, 0}, {0, 0, 1}, {1, 1, 1, 1});
    overlay.Render();
    EXPECT_EQ(overlay.GetLines().GetVertexCapacity(), 7);
    EXPECT_EQ(m_pManager->GetSaveLevel(), 0);

    overlay.Clear();
    Recorder().ClearCalls();
    overlay.Render();
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 0u);
}

TEST_F(DebugInfoTest, WireShapesAddTheirLinesAndTriangles)
{
    CDebugInfo overlay;
    const D3DXCOLOR white(1, 1, 1, 1);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    struct Case {
        const char* Name;
        void (*Add)(CDebugInfo&, const D3DXCOLOR&, const D3DXMATRIX&);
        size_t Lines;
    };
    const Case cases[] = {
        {"sphere",
         [](CDebugInfo& o, const D3DXCOLOR& c, const D3DXMATRIX&) {
             o.AddSphere({0, 0, 0}, 1, c);
         },
         120},
        {"marker",
         [](CDebugInfo& o, const D3DXCOLOR& c, const D3DXMATRIX&) {
             o.AddMarker({0, 0, 0}, 1, c);
         },
         12},
        {"box",
         [](CDebugInfo& o, const D3DXCOLOR& c, const D3DXMATRIX& m) {
             o.AddBox({0, 0, 0}, {1, 2, 3}, m, c);
         },
         12},
        {"cone",
         [](CDebugInfo& o, const D3DXCOLOR& c, const D3DXMATRIX&) {
             o.AddCone({0, 0, 0}, c);
         },
         41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        overlay.Clear();
        c.Add(overlay, white, identity);
        EXPECT_EQ(overlay.GetLines().GetVertices().size(), 2 * c.Lines);
    }
    // A circle about +Z starts at the centre minus the radius along x.
    overlay.Clear();
    overlay.AddCircle({1, 2, 3}, {0, 0, 1}, white, 2.0f);
    EXPECT_FLOAT_EQ(overlay.GetLines().GetVertices()[0].X, -1.0f);
    EXPECT_FLOAT_EQ(overlay.GetLines().GetVertices()[0].Y, 2.0f);
    overlay.AddArrow({0, 0, 0}, {1, 0, 0}, white);
    EXPECT_EQ(overlay.GetTriangles().GetVertices().size(), 18u);
}

TEST_F(DebugInfoTest, PrintedLinesMoveTheCursorAndLongTextIsCut)
{
    CDebugInfo overlay;
    overlay.SetTextOrigin(700, 0, 12);
    overlay.PrintLine("one");
    overlay.PrintLine("two");
    EXPECT_EQ(overlay.GetTextCursorY(), 24);
    overlay.Printf("%s", std::string(3000, 'x').c_str());
    ASSERT_TRUE(overlay.HasPrintedLines());
    EXPECT_EQ(overlay.GetPrintedLines().back().size(), 2046u);
    overlay.Render();  // the background box is drawn; the empty font draws no text
    const RecordedCall* pBox = Recorder().FindLastCall("DrawPrimitiveUP");
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(pBox->DataAs<float>(0), 695.0f - 0.5f);
    EXPECT_EQ(pBox->DataAs<float>(1), -5.0f - 0.5f);
    overlay.Clear();
    EXPECT_EQ(overlay.GetTextCursorY(), 0);
    EXPECT_FALSE(overlay.HasPrintedLines());
    // Without glyphs, text takes no room and draws nothing.
    overlay.AddText(10, 10, "immediate", {1, 1, 1, 1}, 1.0f, true);
    EXPECT_EQ(overlay.GetTextWidth("immediate"), 0);
}

TEST_F(DebugInfoTest, GraphsShowTheNewestValuesThatFit)
{
    CDebugInfo overlay;
    const D3DXCOLOR white(1, 1, 1, 1);
    overlay.AddGraph(0, 0, 2, 10, "empty", 1.0f, white, white);
    EXPECT_EQ(overlay.GetScreenLines().GetVertices().size(), 2u * 4);  // the frame alone
    overlay.Clear();
    for (float value : {1.0f, 2.0f, 3.0f, 4.0f})
        overlay.AddGraphValue("fps", value);
    overlay.AddGraph(10, 20, 4, 10, "fps", 2.0f, white, white);
    const auto& vertices = overlay.GetScreenLines().GetVertices();
    ASSERT_EQ(vertices.size(), 2u * (2 + 4));
    // The newest value at column x + w - 2, rising by scale × value from the middle (y 25).
    EXPECT_EQ(vertices[0].X, 12.0f);
    EXPECT_EQ(vertices[0].Y, 25.0f);
    EXPECT_EQ(vertices[1].Y, 25.0f - 8.0f);
    EXPECT_EQ(vertices[3].Y, 25.0f - 6.0f);
}

TEST_F(DebugInfoTest, TimedMessagesRunOutWithFrameTime)
{
    CDebugInfo overlay;
    overlay.SetTextOrigin(0, 0, 12);
    overlay.AddTimedMessage(0.05f, "short %d", 1);
    overlay.AddTimedMessage(1.0f, "long");
    GetGlobalTimer()->SetElapsedTime(0.1f);
    overlay.DrawTimedMessages();
    ASSERT_EQ(overlay.GetTimedMessages().size(), 1u);
    EXPECT_EQ(overlay.GetTimedMessages()[0].Text, "long");
    EXPECT_NEAR(overlay.GetTimedMessages()[0].SecondsLeft, 0.9f, 1e-6f);
    EXPECT_EQ(overlay.GetTextCursorY(), 12);
    GetGlobalTimer()->SetElapsedTime(0.0f);
}

}  // namespace
