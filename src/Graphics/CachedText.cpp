#include "Graphics/CachedText.h"

#include "Graphics/RenderStateManager.h"
#include "Platform/Direct3D/ColorConversion.h"
#include "Utils/Log.h"

#include <cmath>
#include <cstring>

namespace {

struct TextVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
    float U, V;
};
static_assert(sizeof(TextVertex) == 28);
constexpr DWORD kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Room beyond the characters queued, so that text that grows a little keeps its buffers.
constexpr int kGlyphHeadroom = 1000;
// The most quads 16-bit indices can address (4 vertices each).
constexpr int kMaxGlyphs = 65536 / 4;

int KerningAmount(const FontAtlasGlyph& glyph, char next)
{
    const auto it = glyph.Kerning.find(next);
    return it == glyph.Kerning.end() ? 0 : it->second;
}

}  // namespace

void CachedText::CreateBuffers(int glyphs)
{
    m_pManager = GetRenderStateManager();
    m_pDevice = m_pManager->GetDevice();
    if (glyphs > kMaxGlyphs) {
        LogPrint(&g_Log, "CachedText: %d glyphs asked for, %d drawn\n", glyphs, kMaxGlyphs);
        glyphs = kMaxGlyphs;
    }
    m_Capacity = glyphs;
    m_VertexCount = 4 * glyphs;
    m_IndexCount = 6 * glyphs;
    if (glyphs <= 0)
        return;
    m_pVertices = CVertexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_VertexCount) * sizeof(TextVertex), kTextFvf,
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndices = CIndexBufferManager::GetInstance()->CreateBuffer(
        static_cast<UINT>(m_IndexCount) * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, true, "CachedText");
    RefillIndices();
}

void CachedText::RefillIndices()
{
    if (!m_pIndices)
        return;
    auto* pIndices = reinterpret_cast<WORD*>(m_pIndices->GetData(true));
    for (int quad = 0; quad < m_IndexCount / 6; ++quad) {
        const auto b = static_cast<WORD>(4 * quad);
        const WORD indices[6] = {b,
                                 static_cast<WORD>(b + 1),
                                 static_cast<WORD>(b + 2),
                                 static_cast<WORD>(b + 2),
                                 static_cast<WORD>(b + 3),
                                 b};
        std::memcpy(pIndices + 6 * quad, indices, sizeof(indices));
    }
}

int CachedText::AddText(const std::string& text, float x, float y, float r, float g, float b,
                        float a, float scale)
{
    m_Strings.push_back({text, std::floor(x) + 0.5f, std::floor(y) + 0.5f, r, g, b, a, scale});
    m_CharacterCount += static_cast<int>(text.size());
    return static_cast<int>(GetTextWidth(text.c_str(), scale));
}

void CachedText::AddTextAligned(const char* pText, float x, float y, float alignX, float alignY,
                                float r, float g, float b, float a, float scale)
{
    const float width = GetTextWidth(pText, scale);
    const float lineHeight = m_pFont ? static_cast<float>(m_pFont->GetLineHeight()) * scale : 0.0f;
    AddText(pText, x - width * alignX, y - lineHeight * alignY, r, g, b, a, scale);
}

float CachedText::GetTextWidth(const char* pText, float scale) const
{
    if (!m_pFont || !pText)
        return 0.0f;
    float width = 0.0f;
    for (const char* p = pText; *p; ++p) {
        const FontAtlasGlyph* pGlyph = m_pFont->GetGlyph(static_cast<unsigned char>(*p));
        if (!pGlyph->bDefined)
            continue;
        const int kerning = p[1] ? KerningAmount(*pGlyph, p[1]) : 0;
        width += (pGlyph->Advance + static_cast<float>(kerning)) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_Strings.clear();
    m_CharacterCount = 0;
    m_bCurrent = false;
}

void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    m_ClipRect = {left, top, right, bottom};
}

void CachedText::SetOuterRect(int left, int top, int right, int bottom)
{
    m_OuterRect = {left, top, right, bottom};
}

BYTE CachedText::Outcode(const Rect& rect, float x, float y)
{
    BYTE code = 0;
    if (static_cast<float>(rect.Left) > x)
        code = 8;
    else if (x > static_cast<float>(rect.Right))
        code = 4;
    if (static_cast<float>(rect.Top) > y)
        code |= 2;
    else if (y > static_cast<float>(rect.Bottom))
        code |= 1;
    return code;
}

BYTE CachedText::GetClipOutcode(float x, float y) const
{
    return Outcode(m_ClipRect, x, y);
}

BYTE CachedText::GetOuterOutcode(float x, float y) const
{
    return Outcode(m_OuterRect, x, y);
}

bool CachedText::IsQuadInClipRect(const float (*pCorners)[2]) const
{
    if (m_ClipRect.Left == INT_MIN)
        return true;
    BYTE codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = GetClipOutcode(pCorners[i][0], pCorners[i][1]);
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    for (int i = 0; i < 4; ++i) {
        if (GetOuterOutcode(pCorners[i][0], pCorners[i][1]) != 0)
            return false;
    }
    return true;
}

void CachedText::Fill()
{
    auto* pVertices = reinterpret_cast<TextVertex*>(m_pVertices->GetData(true));
    int quad = 0;
    for (const CachedTextString& string : m_Strings) {
        const D3DCOLOR color = FloatsToD3DColor(string.R, string.G, string.B, string.A);
        const float s = string.Scale;
        float pen = 0.0f;
        char previous = 0;
        for (const char c : string.Text) {
            const FontAtlasGlyph& glyph = *m_pFont->GetGlyph(static_cast<unsigned char>(c));
            if (!glyph.bDefined || glyph.Corners.size() < 4)
                continue;
            if (quad == m_Capacity)
                break;
            const float kerning =
                previous != 0 ? static_cast<float>(KerningAmount(
                                    *m_pFont->GetGlyph(static_cast<unsigned char>(previous)), c))
                              : 0.0f;
            previous = c;
            const float x0 = (pen + glyph.XOffset + kerning) * s + string.X;
            const float y0 = glyph.YOffset * s + string.Y;
            const float x1 = x0 + glyph.Width * s;
            const float y1 = y0 + glyph.Height * s;
            const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            TextVertex* pQuad = pVertices + 4 * quad;
            for (int i = 0; i < 4; ++i)
                pQuad[i] = {corners[i][0],          corners[i][1],          0.0f, 1.0f, color,
                            glyph.Corners[i].first, glyph.Corners[i].second};
            pen += glyph.Advance + kerning;
            if (IsQuadInClipRect(corners))
                ++quad;
        }
    }
    m_QuadCount = quad;
}

void CachedText::Build()
{
    if (!m_pVertices || m_CharacterCount > m_Capacity)
        CreateBuffers(m_CharacterCount + kGlyphHeadroom);
    Fill();
    m_bCurrent = true;
}

void CachedText::Render()
{
    if (m_CharacterCount == 0 || !m_pFont)
        return;
    if (!m_bCurrent)
        Build();
    if (m_QuadCount == 0)
        return;  // nothing visible: no glyphs, or all clipped

    RenderStateManager* pManager = m_pManager;
    pManager->PushStates();
    pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    pManager->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    pManager->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    pManager->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    pManager->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    pManager->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        pManager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    pManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    pManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    pManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    pManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    m_pDevice->SetTexture(0, m_pFont->GetTexture());
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    m_pVertices->Commit();
    m_pDevice->SetStreamSource(0, m_pVertices->GetBuffer(), m_pVertices->GetOffset(),
                               sizeof(TextVertex));
    m_pIndices->Commit();
    m_pDevice->SetIndices(m_pIndices->GetBuffer());
    m_pDevice->SetFVF(kTextFvf);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(4 * m_QuadCount),
                                    m_pIndices->GetOffset() / sizeof(WORD),
                                    static_cast<UINT>(2 * m_QuadCount));
    pManager->PopStates();
}
