#include "Graphics/DebugInfo.h"

#include "Graphics/ColorConversion.h"
#include "Graphics/DXUtil.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr size_t kFormatBufferSize = 2048;

D3DCOLOR ToD3DColor(const D3DXCOLOR& color)
{
    return FloatsToD3DColor(color.r, color.g, color.b, color.a);
}

DebugVertex WorldVertex(const D3DXVECTOR3& p, D3DCOLOR color)
{
    return {p.x, p.y, p.z, color};
}

}  // namespace

CDebugInfo* CDebugInfo::GetInstance()
{
    static CDebugInfo* const s_pInstance = new CDebugInfo();
    return s_pInstance;
}

CDebugInfo::CDebugInfo()
    : m_pManager(GetRenderStateManager()), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    if (!m_Font.LoadFromFileOrResource("SmallFont.fnt") &&
        !m_Font.LoadFromFileOrResource("NewFont.fnt"))
        LogPrint(&g_Log, "CDebugInfo: FAILED to find any fonts\n");
    for (CachedText* pText : {&m_QueuedText, &m_ImmediateText, &m_LabelText}) {
        pText->SetFont(&m_Font);
        pText->SetPointFiltering();
    }
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color)
{
    const D3DCOLOR c = ToD3DColor(color);
    m_Lines.Add(WorldVertex(from, c));
    m_Lines.Add(WorldVertex(to, c));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             const D3DXCOLOR& color)
{
    const D3DCOLOR d3dColor = ToD3DColor(color);
    for (const D3DXVECTOR3* p : {&a, &b, &c})
        m_Triangles.Add(WorldVertex(*p, d3dColor));
}

namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

}  // namespace

void CDebugInfo::AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal,
                           const D3DXCOLOR& color, float radius)
{
    const D3DXVECTOR3 up = normal.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    const D3DXVECTOR3 u = Cross(normal, up);
    const D3DXVECTOR3 v = Cross(normal, u);
    constexpr float kStep = 0.15707964f;  // 2π / 40
    const auto point = [&](float angle) {
        return centre + radius * (u * std::cos(angle) + v * std::sin(angle));
    };
    float angle = 0.0f;
    for (int i = 0; i < 40; ++i, angle += kStep)
        AddLine(point(angle), point(angle + kStep), color);
}

void CDebugInfo::AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color)
{
    for (const D3DXVECTOR3& normal :
         {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1)})
        AddCircle(centre, normal, color, radius);
}

void CDebugInfo::AddMarker(const D3DXVECTOR3& c, float size, const D3DXCOLOR& color)
{
    const float h = size * 0.5f;
    const D3DXVECTOR3 corners[4] = {{c.x - h, c.y - h, c.z},
                                    {c.x - h, c.y + h, c.z},
                                    {c.x + h, c.y + h, c.z},
                                    {c.x + h, c.y - h, c.z}};
    for (int i = 0; i < 4; ++i)
        AddLine(corners[i], corners[(i + 1) % 4], color);
    for (const float apex : {1.5f * h, -1.5f * h}) {
        for (const D3DXVECTOR3& corner : corners)
            AddLine(corner, {c.x, c.y, c.z + apex}, color);
    }
}

void CDebugInfo::AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size,
                        const D3DXMATRIX& orientation, const D3DXCOLOR& color)
{
    const D3DXVECTOR3 h = size * 0.5f;
    const D3DXVECTOR3 local[8] = {{-h.x, -h.y, h.z}, {-h.x, h.y, h.z},   {h.x, h.y, h.z},
                                  {h.x, -h.y, h.z},  {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z},
                                  {h.x, h.y, -h.z},  {h.x, -h.y, -h.z}};
    D3DXVECTOR3 k[8];
    for (int i = 0; i < 8; ++i) {
        D3DXVec3TransformNormal(&k[i], &local[i], &orientation);
        k[i] += centre;
    }
    AddBoxCorners(k, color);
}

void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 (&k)[8], const D3DXCOLOR& color)
{
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    for (const auto& edge : kEdges)
        AddLine(k[edge[0]], k[edge[1]], color);
}

void CDebugInfo::AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ,
                            const D3DXCOLOR& color)
{
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    AddBox(centre, {sizeX, sizeY, sizeZ}, identity, color);
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& c, float width, float height, int columns, int rows,
                         const D3DXCOLOR& color)
{
    if (columns < 1 || rows < 1)
        return;
    for (int i = 0; i <= columns; ++i) {
        const float x =
            c.x + static_cast<float>(i) * (width / static_cast<float>(columns)) - width / 2;
        AddLine({x, c.y + height / 2, c.z}, {x, c.y - height / 2, c.z}, color);
    }
    for (int j = 0; j <= rows; ++j) {
        const float y =
            c.y + static_cast<float>(j) * (height / static_cast<float>(rows)) - height / 2;
        AddLine({c.x + width / 2, y, c.z}, {c.x - width / 2, y, c.z}, color);
    }
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length,
                             bool bTopSpokes, bool bBaseSpokes, const D3DXCOLOR& color,
                             float radius, float startAngle)
{
    const D3DXVECTOR3 up = axis.z > 0.9f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    const D3DXVECTOR3 u = Cross(axis, up);
    const D3DXVECTOR3 v = Cross(axis, u);
    constexpr float kStep = 0.07853982f;  // 2π / 80
    const auto rim = [&](float angle) {
        return base + radius * (u * std::cos(angle) + v * std::sin(angle));
    };
    const D3DXVECTOR3 lift = axis * length;
    float angle = startAngle;
    for (int i = 0; i < 80; ++i, angle += kStep) {
        const D3DXVECTOR3 p1 = rim(angle), p2 = rim(angle + kStep);
        AddLine(p1, p2, color);
        if (bBaseSpokes)
            AddLine(base, p1, color);
        AddLine(p1 + lift, p2 + lift, color);
        if (bTopSpokes)
            AddLine(base, p1 + lift, color);
        AddLine(p1, p1 + lift, color);
    }
}

void CDebugInfo::AddCone(const D3DXVECTOR3& point, const D3DXCOLOR& color)
{
    const D3DXVECTOR3 axis(0, 0, 1);
    const D3DXVECTOR3 apex = point + axis;
    const D3DXVECTOR3 u = Normalized(Cross(axis, D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 v = Normalized(Cross(axis, u));
    D3DXVECTOR3 previous;
    for (int i = 0; i <= 20; ++i) {
        const float angle = static_cast<float>(i) * 0.31415927f;
        const D3DXVECTOR3 rim = point + 0.1f * (u * std::cos(angle) + v * std::sin(angle));
        if (i > 0)
            AddLine(previous, rim, color);
        AddLine(apex, rim, color);
        previous = rim;
    }
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color)
{
    const D3DXVECTOR3 d = Normalized(to - from);
    const D3DXVECTOR3 p =
        Normalized(d.z < 0.99f ? Cross(d, D3DXVECTOR3(0, 0, 1)) : Cross(d, D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 q = Normalized(Cross(d, p));
    const D3DXVECTOR3 s1 = p * 0.099999994f;
    const D3DXVECTOR3 s2 = q * 0.099999994f;
    const D3DXVECTOR3 tip = to + d;
    AddTriangle(to - p * 0.5f, to + p * 0.5f, tip, color);
    AddTriangle(to - q * 0.5f, to + q * 0.5f, tip, color);
    AddTriangle(from - s1, from + s1, to + s1, color);
    AddTriangle(to + s1, to - s1, from - s1, color);
    AddTriangle(from - s2, from + s2, to + s2, color);
    AddTriangle(to + s2, to - s2, from - s2, color);
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to,
                               const D3DXCOLOR& color)
{
    const D3DCOLOR c = ToD3DColor(color);
    m_ScreenLines.Add({from.x, from.y, 0.0f, 1.0f, c});
    m_ScreenLines.Add({to.x, to.y, 0.0f, 1.0f, c});
}

void CDebugInfo::AddGraph(int x, int y, int width, int height, const std::string& name, float scale,
                          const D3DXCOLOR& plotColor, const D3DXCOLOR& frameColor)
{
    m_QueuedText.AddText(name, static_cast<float>(x + 1), static_cast<float>(y + 1), plotColor.r,
                         plotColor.g, plotColor.b, plotColor.a, 1.0f);
    const std::vector<float>& history = m_Graphs[name];
    const float middle = static_cast<float>(y + 1 + (height - 2) / 2);
    for (int i = 0; i < width - 2 && i < static_cast<int>(history.size()); ++i) {
        const float value = history[history.size() - 1 - static_cast<size_t>(i)];
        const auto column = static_cast<float>(x + width - 2 - i);
        AddScreenLine({column, middle}, {column, middle - scale * value}, plotColor);
    }
    const auto left = static_cast<float>(x), top = static_cast<float>(y);
    const auto right = static_cast<float>(x + width), bottom = static_cast<float>(y + height);
    AddScreenLine({left, top}, {right, top}, frameColor);
    AddScreenLine({left, top}, {left, bottom}, frameColor);
    AddScreenLine({right, top}, {right, bottom}, frameColor);
    AddScreenLine({left, bottom}, {right, bottom}, frameColor);
}

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    m_Graphs[name].push_back(value);
}

void CDebugInfo::AddText(UINT x, UINT y, const char* pText, const D3DXCOLOR& color, float scale,
                         bool bImmediate)
{
    CachedText& text = bImmediate ? m_ImmediateText : m_QueuedText;
    if (bImmediate)
        text.Clear();
    text.AddText(pText, static_cast<float>(x), static_cast<float>(y), color.r, color.g, color.b,
                 color.a, scale);
    if (bImmediate)
        text.Render();
}

void CDebugInfo::AddTextAligned(UINT x, UINT y, float alignX, float alignY, const char* pText,
                                const D3DXCOLOR& color, bool bImmediate)
{
    CachedText& text = bImmediate ? m_ImmediateText : m_QueuedText;
    if (bImmediate)
        text.Clear();
    text.AddTextAligned(pText, static_cast<float>(x), static_cast<float>(y), alignX, alignY,
                        color.r, color.g, color.b, color.a, 1.0f);
    if (bImmediate)
        text.Render();
}

int CDebugInfo::GetTextWidth(const char* pText) const
{
    return static_cast<int>(m_QueuedText.GetTextWidth(pText, 1.0f));
}

void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const char* pText, const D3DXCOLOR& color,
                          float scale)
{
    m_Labels.push_back({position, pText ? pText : "", color, scale});
}

void CDebugInfo::Printf(const char* pFormat, ...)
{
    char buffer[kFormatBufferSize] = {};
    va_list args;
    va_start(args, pFormat);
    std::vsnprintf(buffer, kFormatBufferSize - 1, pFormat, args);
    va_end(args);
    m_PrintedLines.emplace_back(buffer);
}

void CDebugInfo::AddTimedMessage(float seconds, const char* pFormat, ...)
{
    char buffer[kFormatBufferSize] = {};
    va_list args;
    va_start(args, pFormat);
    std::vsnprintf(buffer, kFormatBufferSize - 1, pFormat, args);
    va_end(args);
    m_TimedMessages.push_back({seconds, buffer});
}

void CDebugInfo::DrawTimedMessages()
{
    const auto step = static_cast<float>(m_Timer.GetElapsedTime());
    for (auto it = m_TimedMessages.begin(); it != m_TimedMessages.end();) {
        it->SecondsLeft -= step;
        if (it->SecondsLeft > 0.0f) {
            PrintLine(it->Text.c_str());
            ++it;
        } else {
            it = m_TimedMessages.erase(it);
        }
    }
}

void CDebugInfo::SetTextOrigin(int x, int y, int lineHeight)
{
    m_TextOriginX = x;
    m_TextOriginY = y;
    m_LineHeight = lineHeight;
    m_TextCursorY = y;
}

void CDebugInfo::PrintLine(const char* pText)
{
    m_QueuedText.AddText(pText, static_cast<float>(m_TextOriginX),
                         static_cast<float>(m_TextCursorY), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    m_TextCursorY += m_LineHeight;
    m_TextBoxWidth = std::max(m_TextBoxWidth, GetTextWidth(pText));
}

void CDebugInfo::Clear()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_QueuedText.Clear();
    m_Labels.clear();
    m_TextCursorY = m_TextOriginY;
    m_PrintedLines.clear();
}

void CDebugInfo::DrawLabels()
{
    m_LabelText.Clear();
    for (const DebugLabel& label : m_Labels) {
        float screen[3];
        const float position[3] = {label.Position.x, label.Position.y, label.Position.z};
        ProjectToScreen(screen, position);
        if (screen[2] <= 0.0f)
            continue;
        size_t start = 0;
        for (int line = 0;; ++line) {
            const size_t end = label.Text.find('\n', start);
            m_LabelText.AddText(label.Text.substr(start, end - start), std::floor(screen[0]),
                                std::floor(screen[1]) + static_cast<float>(line * m_LineHeight),
                                label.Color.r, label.Color.g, label.Color.b, label.Color.a,
                                label.Scale);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    m_LabelText.Render();
}

void CDebugInfo::Render()
{
    m_pManager->PushStates();
    if (!m_pDevice)
        m_pDevice = m_pManager->GetDevice();
    m_pDevice->SetPixelShader(nullptr);
    m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pManager->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_pManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pManager->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m_pManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pManager->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m_pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m_pManager->SetTransformCached(D3DTS_WORLD, &identity);
    m_pManager->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_Lines.Draw();
    m_ScreenLines.Draw();

    m_pDevice->SetPixelShader(nullptr);
    m_pManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pManager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_pManager->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m_pManager->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m_pManager->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pManager->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    m_pManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pManager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pManager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pManager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pManager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pManager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pManager->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_Triangles.Draw();

    DrawTimedMessages();
    DrawLabels();
    if (m_TextCursorY != m_TextOriginY) {
        const RECT background = {m_TextOriginX - 5, m_TextOriginY - 5,
                                 m_TextOriginX + m_TextBoxWidth + 5, m_TextCursorY + 3};
        DXUtil::DrawScreenRect(m_pDevice, &background, nullptr, 0, D3DBLEND_SRCALPHA,
                               D3DBLEND_INVSRCALPHA, false, 0);
    }
    m_QueuedText.Render();
    m_pManager->PopStates();
}
