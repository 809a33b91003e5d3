#include "Graphics/TuningPanelTextCanvas.h"

#include "Graphics/Font.h"

unsigned CTuningPanelTextCanvas::GetLineHeight()
{
    const FontAtlas* pFont = m_Text.GetFont();
    return pFont ? pFont->GetLineHeight() : 0;
}

int CTuningPanelTextCanvas::AddText(const std::string& text, float x, float y,
                                    const TuningColor& color, float scale)
{
    return m_Text.AddText(text, x, y, color.r, color.g, color.b, color.a, scale);
}

void CTuningPanelTextCanvas::DrawRect(int left, int top, int right, int bottom,
                                      const TuningColor& color)
{
    Font::DrawRect(nullptr, left, top, right, bottom, color.r, color.g, color.b, color.a);
}
