// The smoke and snowfall renderers on the recording device: one draw with the exact states,
// constants, declaration and pool offsets; nothing for an empty list; nothing after a failed
// shader; the vertex colours and corners; the draw cap; the share of each quad a texture shows.
#include "Objects/Object.h"
#include "ParticleTestSupport.h"
#include "Particles/SmokeParticleSystem.h"
#include "Snowfall/SnowfallParticleSystem.h"
#include "Support/LogMark.h"
#include "Support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Renders the smoke and snowfall systems, and a bare quad renderer, through a recording device,
// then judges them by the calls it kept and the vertices left in its buffers. The set-up gives
// both pools a foreign buffer and the cached view and projection values that are all different, so
// a wrong offset, a swapped matrix or a missed transposition shows. Tests that inspect calls clear
// the recording just before the step they judge. ExpectOneDraw holds the checks common to both
// systems and relies on that clearing, on StateAtDraw and on the saved depth-write state.
class ParticleRendererTest : public CParticleTest {
protected:
    void SetUp() override
    {
        CParticleTest::SetUp();
        // Something else in each pool first, so the particle buffers sit at a non-zero offset.
        m_pOtherVertices = CVertexBufferManager::GetInstance()->CreateBuffer(
            4 * 32, kParticleFvf, kParticleBufferUsage, D3DPOOL_DEFAULT, false, "Other");
        // These 12 bytes are one quad's six 16-bit indices. The draw takes its start as an index
        // rather than a byte offset, so ExpectOneDraw halves the pool offset.
        m_pOtherIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
            6 * 2, D3DFMT_INDEX16, kParticleBufferUsage, D3DPOOL_DEFAULT, false, "Other");
        // The view holds 1 to 16 and the projection 100 to 115, so no element can stand in for
        // another when the uploaded constants are compared.
        for (int i = 0; i < 16; ++i) {
            m_View.m[i / 4][i % 4] = static_cast<float>(i + 1);
            m_Projection.m[i / 4][i % 4] = static_cast<float>(100 + i);
        }
        m_pManager->SetTransformCached(D3DTS_VIEW, &m_View);
        m_pManager->SetTransformCached(D3DTS_PROJECTION, &m_Projection);
        // Read before a test draws, so that ExpectOneDraw can tell whether the state came back to
        // what it was.
        m_InitialZWrite = m_pManager->GetRenderState(D3DRS_ZWRITEENABLE);
    }
    void TearDown() override
    {
        // Without these resets the buffers would live until the fixture is destroyed, which is
        // after the base class has torn down.
        m_pOtherVertices.reset();
        m_pOtherIndices.reset();
        CParticleTest::TearDown();
    }

    // One smoke particle at the origin, already stepped.
    static void AddSmoke(CSmokeParticleSystem& system, float alpha, float colour, float size)
    {
        TParticle particle;
        // Init fills the particle from the system's options first; the three fields are set
        // afterwards so that the values under test are exact.
        particle.Init({}, &system.GetOptions());
        particle.Alpha = alpha;
        particle.Colour = colour;
        particle.Size = size;
        ASSERT_TRUE(system.AddParticle(particle));
    }

    // A few flakes round m_Centre, which is also the snowfall camera.
    void StartSnow(CSnowfallParticleSystem& snow, float width = 300.0f)
    {
        snow.GetOptions().WindowWidth = width;
        snow.GetEmitter().SetCenterObject(&m_Centre);
        // The camera is set through a static method, so it is shared by all snowfall renderers. It
        // and the centre are in place before the first step brings out flakes.
        CSnowfallParticleRenderer::SetCamera(&m_Centre);
        snow.Update(0.001f);
    }

    // The value a state had at the draw: the last one set before it, else the one it had before
    // (which the pop has put back).
    DWORD StateAtDraw(D3DRENDERSTATETYPE state)
    {
        const auto& calls = Recorder().GetCalls();
        DWORD value = m_pManager->GetRenderState(state);
        for (const RecordedCall& call : calls) {
            // Stopping at the first draw keeps out the values the pop writes back. With depth
            // writing set to FALSE, then the draw, then TRUE again, the answer is FALSE.
            if (call.Method == "DrawIndexedPrimitive")
                break;
            if (call.Method == "SetRenderState" && call.Args[0] == state)
                value = call.Args[1];
        }
        return value;
    }

    // Call it after ClearCalls and the renderer's first render: the vertex declaration is looked
    // up among the recorded calls, so it must have been created since the clearing. Pass unitC8 as
    // true for the snow, which also selects the values expected in c11.
    void ExpectOneDraw(const CParticleQuadRenderer& quads, UINT quadCount, DWORD destBlend,
                       bool unitC8)
    {
        ASSERT_EQ(CallsOf("DrawIndexedPrimitive").size(), 1u);
        const RecordedCall& draw = *Recorder().FindLastCall("DrawIndexedPrimitive");
        const UINT vertexOffset = quads.GetVertexBuffer()->GetOffset();
        const UINT indexOffset = quads.GetIndexBuffer()->GetOffset();
        // At offset zero, a draw that ignored its place in the pool would pass the comparisons
        // below.
        EXPECT_GT(vertexOffset, 0u);
        EXPECT_GT(indexOffset, 0u);
        // The base vertex stays 0 because the stream is bound at the buffer's byte offset, while
        // the index offset goes into the start index. Two quads give 8 vertices and 4 triangles.
        EXPECT_EQ(draw.Args, (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 0, 4 * quadCount,
                                                 indexOffset / 2, 2 * quadCount}));
        const RecordedCall& stream = *Recorder().FindLastCall("SetStreamSource");
        // The stride of 32 bytes is a position of 12, a colour of 4 and two coordinate pairs of 8
        // each, as the declaration below lays them out.
        EXPECT_EQ(stream.Args, (std::vector<DWORD>{0, vertexOffset, 32}));
        EXPECT_EQ(stream.Object, quads.GetVertexBuffer()->GetBuffer());
        EXPECT_EQ(Recorder().FindLastCall("SetIndices")->Object,
                  quads.GetIndexBuffer()->GetBuffer());

        const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {{D3DRS_ZWRITEENABLE, FALSE},
                                                               {D3DRS_AMBIENT, 0xFFFFFFFF},
                                                               {D3DRS_CULLMODE, D3DCULL_NONE},
                                                               {D3DRS_ALPHABLENDENABLE, TRUE},
                                                               {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                               {D3DRS_DESTBLEND, destBlend},
                                                               {D3DRS_FOGENABLE, FALSE}};
        for (const auto& [state, value] : states)
            EXPECT_EQ(StateAtDraw(state), value) << state;

        // c0-c3 the transposed view, c4-c7 the transposed projection, c8 only for the snow, c9
        // the share of the quad drawn and the texture coordinate of its low edges, c11 the fade
        // by screen cover: the snow keeps every flake whole, sparks fade as they grow large.
        bool sawView = false, sawProjection = false, sawC8 = false, sawC9 = false, sawC11 = false;
        for (size_t index : CallsOf("SetVertexShaderConstantF")) {
            const RecordedCall& call = Recorder().GetCalls()[index];
            if (call.Args[0] == 8) {
                sawC8 = true;
                EXPECT_EQ(call.Args[1], 1u);
                EXPECT_EQ(call.DataAs<D3DXVECTOR4>(), D3DXVECTOR4(1, 0, 0, 0));
                continue;
            }
            if (call.Args[0] == 9) {
                sawC9 = true;
                // A share of 5/8 gives a low coordinate of 0.5 - 0.3125 = 0.1875, which is three
                // texels into a texture 16 wide. The drawn square then runs from texel 3 to texel
                // 13.
                const float share = quads.GetDrawnShare();
                EXPECT_EQ(call.DataAs<D3DXVECTOR4>(),
                          D3DXVECTOR4(share, 0.5f - 0.5f * share, 0, 0));
                continue;
            }
            if (call.Args[0] == 11) {
                sawC11 = true;
                const auto cover = call.DataAs<D3DXVECTOR4>();
                // The snow's values are compared exactly. The smoke's are held only to a negative
                // first and a second above one, so they can be tuned within those bounds.
                if (unitC8) {
                    EXPECT_EQ(cover, D3DXVECTOR4(0, 1, 0.01f, 0));
                } else {
                    EXPECT_LT(cover.x, 0.0f);
                    EXPECT_GT(cover.y, 1.0f);
                }
                continue;
            }
            // Whatever register is left counts as the view if it is 0 and as the projection
            // otherwise, so a new constant needs its own branch above this line.
            const D3DMATRIX& source = call.Args[0] == 0 ? m_View : m_Projection;
            (call.Args[0] == 0 ? sawView : sawProjection) = true;
            ASSERT_EQ(call.Args[1], 4u);
            // Float i comes from row i % 4 and column i / 4. Float 4, the first of the second
            // register, must be m[0][1], which is 2 in the view; an untransposed upload would have
            // 5 there.
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(call.DataAs<float>(static_cast<size_t>(i)), source.m[i % 4][i / 4]);
        }
        // The loop only judges uploads that were made, so these flags are what catches one that is
        // absent.
        EXPECT_TRUE(sawView && sawProjection && sawC9 && sawC11);
        EXPECT_EQ(sawC8, unitC8);

        const RecordedCall& declaration = *Recorder().FindLastCall("CreateVertexDeclaration");
        const D3DVERTEXELEMENT9 expected[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
            D3DDECL_END};
        // The sizes must agree first, as the byte comparison reads the full expected length from
        // the recorded data.
        ASSERT_EQ(declaration.Data.size(), sizeof(expected));
        EXPECT_EQ(std::memcmp(declaration.Data.data(), expected, sizeof(expected)), 0);
        // With no pixel shader bound, Direct3D 9 leaves the pixels to its fixed-function texture
        // stages.
        EXPECT_EQ(Recorder().FindLastCall("SetPixelShader")->Object, nullptr);

        // The pop restores what the draw changed.
        EXPECT_EQ(m_pManager->GetSaveLevel(), 0);
        EXPECT_EQ(m_pManager->GetRenderState(D3DRS_ZWRITEENABLE), m_InitialZWrite);
    }

    Object m_Centre{"Sani01"};
    std::shared_ptr<CManagedVertexBuffer> m_pOtherVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pOtherIndices;
    D3DMATRIX m_View = {};
    D3DMATRIX m_Projection = {};
    DWORD m_InitialZWrite = 0;
};

TEST_F(ParticleRendererTest, SmokeDrawsOnceAdditivelyWithItsPoolOffsets)
{
    CSmokeParticleSystem system;
    AddSmoke(system, 0.5f, 1.0f, 1.0f);
    AddSmoke(system, 0.5f, 1.0f, 1.0f);
    Recorder().ClearCalls();
    system.GetRenderer().Render();
    ExpectOneDraw(system.GetRenderer().GetQuads(), 2, D3DBLEND_ONE, false);
}

TEST_F(ParticleRendererTest, SnowfallDrawsOnceBlendedWithC8)
{
    CSnowfallParticleSystem system;
    StartSnow(system);
    // Counted before rendering, because that call also removes dead flakes from the list.
    const auto count = static_cast<UINT>(system.GetParticleList().size());
    ASSERT_GT(count, 0u);
    Recorder().ClearCalls();
    system.RenderAndRemoveDead();
    ExpectOneDraw(system.GetRenderer().GetQuads(), count, D3DBLEND_INVSRCALPHA, true);
}

// Each frame's quads are written where the device reads them: one lock of just the quads drawn,
// taken before they are written, and the draw uploads nothing over them, also after the pool has
// grown under them; a frame without quads locks and draws nothing.
TEST_F(ParticleRendererTest, EachFramesQuadsGoStraightIntoTheDevicesBuffer)
{
    // Room for 8 quads: 1,024 bytes of vertices and 96 bytes of indices, more than any frame below
    // uses.
    const CParticleQuadRenderer::TConfig config = {
        8 * 4 * 32,      8 * 6 * 2, D3DBLEND_SRCALPHA,
        D3DBLEND_ONE,    false,     0xFFFFFFFF,
        false,           false,     "CTestRenderer::CreateVertexShader",
        "TestRenderer.h"};
    CParticleQuadRenderer quads(config);
    ASSERT_TRUE(quads.Prepare());
    // Past the pool's first size: its first draw grows the pool and uploads every copy again.
    CParticleQuadRenderer::TConfig large = config;
    large.VertexBytes = 6000 * 4 * 32;
    CParticleQuadRenderer joining(large);
    const float corners[4] = {1, 0, -1, 0};
    // The count falls and rises and the colour changes from frame to frame, so quads left over
    // from an earlier frame cannot pass for new ones. The empty frame comes last, when the buffer
    // already exists.
    const std::pair<UINT, D3DCOLOR> frames[] = {
        {3, 0xFF0000FF}, {1, 0xFF00FF00}, {2, 0x80FF0000}, {0, 0xFFFFFFFF}};
    for (const auto& [count, color] : frames) {
        SCOPED_TRACE(testing::Message() << count << " quads");
        // The second renderer joins between two frames of the first, and before the recording is
        // cleared, so its own lock and draw are not counted.
        if (count == 2) {
            ASSERT_TRUE(joining.Prepare());
            ASSERT_NE(joining.BeginVertices(1), nullptr);
            joining.Draw(1);
        }
        Recorder().ClearCalls();
        TParticleVertex* pVertices = quads.BeginVertices(count);
        // Looked up before a vertex is written, which shows that the lock comes from BeginVertices
        // itself.
        const RecordedCall* pLock = Recorder().FindLastCall("IDirect3DVertexBuffer9::Lock");
        if (count == 0) {
            EXPECT_EQ(pVertices, nullptr);
            EXPECT_EQ(pLock, nullptr);
            // Draw is still called for the empty frame, since it has to accept a count of zero by
            // itself.
            quads.Draw(count);
            EXPECT_EQ(Recorder().FindLastCall("DrawIndexedPrimitive"), nullptr);
            continue;
        }
        ASSERT_NE(pVertices, nullptr);
        ASSERT_NE(pLock, nullptr);
        // Three quads are 12 vertices of 32 bytes, so 384 bytes are locked and not the buffer's
        // whole 1,024.
        const UINT bytes = 4 * count * sizeof(TParticleVertex);
        EXPECT_EQ(pLock->Args,
                  (std::vector<DWORD>{quads.GetVertexBuffer()->GetOffset(), bytes, 0}));
        // The quads are built in ordinary memory and copied over, which leaves a separate copy to
        // compare with the device's. The x position tells the quads of a frame apart and y tells
        // the frames apart.
        std::vector<TParticleVertex> written(4 * size_t{count});
        for (UINT i = 0; i < count; ++i) {
            const float position[3] = {static_cast<float>(i), static_cast<float>(count), 0};
            WriteParticleQuad(written.data() + 4 * i, position, color, corners, corners);
        }
        std::memcpy(pVertices, written.data(), bytes);

        Recorder().ClearCalls();
        quads.Draw(count);
        // The recording was cleared after the quads were written, so a lock found here would be an
        // upload made by the draw.
        EXPECT_EQ(Recorder().FindLastCall("IDirect3DVertexBuffer9::Lock"), nullptr);
        EXPECT_EQ(Recorder().FindLastCall("DrawIndexedPrimitive")->Args[3], 4 * count);
        const std::vector<TParticleVertex> device = DeviceQuadVertices(quads, count);
        EXPECT_EQ(std::memcmp(device.data(), written.data(), bytes), 0);
    }
}

// A texture of that size and format, black and clear but for the texels listed, which are white
// and opaque.
ComPtr<IDirect3DTexture9> MakeSprite(IDirect3DDevice9* pDevice, UINT width, UINT height,
                                     D3DFORMAT format,
                                     std::initializer_list<std::pair<UINT, UINT>> visible)
{
    ComPtr<IDirect3DTexture9> pTexture;
    EXPECT_EQ(pDevice->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED,
                                     pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are cleared one at a time because the pitch may be larger than the row. Four bytes a
    // texel are assumed here and below, so only 32-bit formats may be passed.
    for (UINT y = 0; y < height; ++y)
        std::memset(static_cast<BYTE*>(locked.pBits) + ptrdiff_t{locked.Pitch} * y, 0, 4 * width);
    for (const auto& [x, y] : visible)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) +
                                 ptrdiff_t{locked.Pitch} * y)[x] = 0xFFFFFFFF;
    pTexture->UnlockRect(0);
    return pTexture;
}

// The share reaches the far edge of the farthest visible texel, four texels more, on the axis
// where that is largest; whatever shows everything, or nothing, is drawn whole.
TEST_F(ParticleRendererTest, OnlyTheCentredSquareATextureShowsIsDrawn)
{
    struct Case {
        const char* pName;
        UINT Width, Height;
        D3DFORMAT Format;
        std::initializer_list<std::pair<UINT, UINT>> Visible;
        float Share;
    };
    // In the first case the centre is at 8 and texel 8 ends at 9: one texel out, plus four, over a
    // half size of 8 gives 5/8. The texel at the edge gives 12/8, which is cut to 1. In the 32 by
    // 16 case the width gives 5/16 and the height 5/8, so the height decides.
    const Case cases[] = {
        {"the four middle texels", 16, 16, D3DFMT_A8R8G8B8, {{7, 7}, {8, 8}}, 5.0f / 8.0f},
        {"one texel at an edge", 16, 16, D3DFMT_A8R8G8B8, {{0, 8}}, 1.0f},
        {"nothing visible", 16, 16, D3DFMT_A8R8G8B8, {}, 1.0f},
        {"no alpha", 16, 16, D3DFMT_X8R8G8B8, {}, 1.0f},
        {"the height's share the larger", 32, 16, D3DFMT_A8R8G8B8, {{16, 8}}, 5.0f / 8.0f},
    };
    for (const Case& c : cases) {
        const ComPtr<IDirect3DTexture9> pSprite =
            MakeSprite(m_pDevice.Get(), c.Width, c.Height, c.Format, c.Visible);
        EXPECT_FLOAT_EQ(VisibleSquareShare(pSprite.Get()), c.Share) << c.pName;
    }
    EXPECT_EQ(VisibleSquareShare(nullptr), 1.0f);

    // The renderer draws the share of the texture it was given.
    CSnowfallParticleSystem system;
    system.GetRenderer().SetTexture(
        MakeSprite(m_pDevice.Get(), 16, 16, D3DFMT_A8R8G8B8, {{7, 7}, {8, 8}}).Get());
    // Checked before anything is rendered: the share is worked out when the texture is set, not at
    // the draw.
    EXPECT_FLOAT_EQ(system.GetRenderer().GetQuads().GetDrawnShare(), 5.0f / 8.0f);
    StartSnow(system);
    Recorder().ClearCalls();
    system.RenderAndRemoveDead();
    ExpectOneDraw(system.GetRenderer().GetQuads(),
                  static_cast<UINT>(system.GetParticleList().size()), D3DBLEND_INVSRCALPHA, true);
}

TEST_F(ParticleRendererTest, AnEmptyListMakesNoCall)
{
    CSmokeParticleSystem smoke;
    CSnowfallParticleSystem snow;
    Recorder().ClearCalls();
    smoke.GetRenderer().Render();
    snow.RenderAndRemoveDead();
    // Not even a shader or a buffer may be created for an empty list; the vertex buffer comes only
    // once there is something to draw.
    EXPECT_TRUE(Recorder().GetCalls().empty());
    EXPECT_FALSE(smoke.GetRenderer().GetQuads().GetVertexBuffer());
}

TEST_F(ParticleRendererTest, ColoursTruncateAndClampAndCornersTurnAQuarterEach)
{
    CSmokeParticleSystem system;
    struct Case {
        float alpha, colour;
        D3DCOLOR expected;
    };
    // Half of 255 is 127.5 and truncates to 7F; 0.999 gives 254.7 and so FE, where rounding would
    // give FF. Values outside 0 to 1 are clamped before they are packed: 70 would otherwise wrap
    // to BA in its byte. A NaN alpha becomes 0.
    const Case cases[] = {{0.5f, 1.0f, 0x7FFFFFFF},
                          {0.0f, 0.5f, 0x007F7F7F},
                          {1.3f, -0.2f, 0xFF000000},
                          {70.0f, 2.0f, 0xFFFFFFFF},
                          {std::nanf(""), 0.999f, 0x00FEFEFE}};
    for (const Case& c : cases)
        AddSmoke(system, c.alpha, c.colour, 2.0f);
    system.GetRenderer().Render();
    const std::vector<TParticleVertex> vertices =
        DeviceQuadVertices(system.GetRenderer().GetQuads(), static_cast<UINT>(std::size(cases)));
    const TParticleVertex* pVertices = vertices.data();
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pVertices[4 * i + k].Color, cases[i].expected) << i;
    // At size 2 each corner lies 2 from the centre, a quarter turn on from the one before. Only
    // the first quad's corners are compared.
    const float corners[4][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(pVertices[k].Corner[0], corners[k][0], 1e-5f);
        EXPECT_NEAR(pVertices[k].Corner[1], corners[k][1], 1e-5f);
        EXPECT_EQ(pVertices[k].TexCoord[0], texCoords[k][0]);
        EXPECT_EQ(pVertices[k].TexCoord[1], texCoords[k][1]);
    }

    // The snow turns through its tables, whose 999 steps a radian stand for 1,000: close to the
    // same corners.
    CSnowfallParticleSystem snow;
    StartSnow(snow);
    // The list is handed out as const, so the cast lets the test fix the first flake's values in
    // place. It is then the first quad written.
    TSnowfallParticle& flake = const_cast<TSnowfallParticle&>(snow.GetParticleList().front());
    flake.Angle = 0.0f;
    flake.Size = 2.0f;
    flake.Alpha = 0.5f;
    snow.RenderAndRemoveDead();
    const std::vector<TParticleVertex> snowVertices =
        DeviceQuadVertices(snow.GetRenderer().GetQuads(), 1);
    const TParticleVertex* pSnow = snowVertices.data();
    for (int k = 0; k < 4; ++k) {
        // The last corner is three quarter turns round, about 4.71 radians. An error of one in a
        // thousand there is 0.0047, or 0.0094 at size 2, which fits the tolerance.
        EXPECT_NEAR(pSnow[k].Corner[0], corners[k][0], 0.02f);
        EXPECT_NEAR(pSnow[k].Corner[1], corners[k][1], 0.02f);
        EXPECT_EQ(pSnow[k].Color, 0x7FFFFFFFu);
        // All four vertices carry the flake's centre as their position; the corner offset travels
        // separately.
        EXPECT_EQ(pSnow[k].Position[0], flake.DisplayPosition.x);
    }
}

TEST_F(ParticleRendererTest, AtMost16384SmokeQuadsAreDrawn)
{
    CSmokeParticleSystem system;
    // 116 more than the cap. The cap's 65,536 vertices are the most that 16-bit indices can reach,
    // the last being 65,535.
    for (int i = 0; i < 16500; ++i)
        AddSmoke(system, 0.5f, 1.0f, 1.0f);
    system.GetRenderer().Render();
    const RecordedCall& draw = *Recorder().FindLastCall("DrawIndexedPrimitive");
    EXPECT_EQ(draw.Args[3], 4u * 16384u);
    EXPECT_EQ(draw.Args[5], 2u * 16384u);
}

TEST_F(ParticleRendererTest, AFailedShaderLogsOnceAndStopsOnlyThatRenderer)
{
    CTempFolder garbled;
    garbled.Write("particle.vsh", "vs.1.1\nfrobnicate r0, v0\n");
    struct Case {
        const char* pFolder;  // where the shader comes from; null: nowhere
        const char* pFailingCall;
        const char* pLine;
    };
    // Kept in a variable because the cases store only the pointer from c_str(), which must stay
    // valid through the loop.
    const std::string garbledFolder = garbled.Path().string();
    const Case cases[] = {
        {nullptr, nullptr, "FAILED to load particle vertex shader file: particle.vsh\n"},
        {garbledFolder.c_str(), nullptr,
         "CSmokeParticleRenderer::CreateVertexShader (src/Particles/SmokeParticleRenderer.h): "},
        {ND_SHADER_DIR, "CreateVertexDeclaration",
         "FAILED to create particle vertex declaration: D3DERR_OUTOFVIDEOMEMORY\n"},
        {ND_SHADER_DIR, "CreateVertexShader",
         "Can't create vertex shader: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLine);
        MountShaderFolder(c.pFolder);
        if (c.pFailingCall)
            Recorder().FailCall(c.pFailingCall, D3DERR_OUTOFVIDEOMEMORY);
        // A fresh system for each case, as a failure stays with the renderer that met it.
        CSmokeParticleSystem smoke;
        AddSmoke(smoke, 0.5f, 1.0f, 1.0f);
        CLogMark mark;
        Recorder().ClearCalls();
        smoke.GetRenderer().Render();
        // The second render must neither try again nor log again, so the line is still counted
        // once.
        smoke.GetRenderer().Render();
        EXPECT_EQ(mark.Count(c.pLine), 1);
        EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 0u);
        EXPECT_TRUE(smoke.GetRenderer().GetQuads().HasFailed());
        // A render that gives up must not leave a saved state behind on the manager.
        EXPECT_EQ(m_pManager->GetSaveLevel(), 0);

        // The snow still draws with a good shader.
        MountShaderFolder(ND_SHADER_DIR);
        CSnowfallParticleSystem snow;
        StartSnow(snow);
        snow.RenderAndRemoveDead();
        // The recording still covers the smoke's two renders, so this single draw is the snow's
        // alone.
        EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 1u);
    }
}

TEST_F(ParticleRendererTest, ASnowfallBoxOfNoWidthDrawsNothingButStillDropsTheDead)
{
    CSnowfallParticleSystem system;
    // Both ends of the range are set before the first flakes appear, so each of them lives exactly
    // 0.5 and the step of 1.0 below outlasts it.
    system.GetOptions().ParticleLifeTimeFrom = system.GetOptions().ParticleLifeTimeTo = 0.5f;
    StartSnow(system, 0.0f);
    system.Update(1.0f);  // the first flakes die
    Recorder().ClearCalls();
    system.RenderAndRemoveDead();
    EXPECT_EQ(Recorder().CountCalls("DrawIndexedPrimitive"), 0u);
    // Giving up the draw must not skip the removal: the renderer's list has to end up as long as
    // the system's.
    EXPECT_EQ(system.GetRenderer().GetParticles().size(), system.GetParticleList().size());
}

}  // namespace
