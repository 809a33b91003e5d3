// CachedText: positioned, coloured strings drawn with one FontAtlas in a single indexed draw.
// The glyph quads (with the font's kerning) are written into pooled buffers only on the first
// render after Clear, so unchanged text costs one draw call and no vertex writing. Strings
// added after a render and before the next Clear are not drawn.
// Does not: wrap lines, draw without a font (a render without one draws nothing), or draw more
// glyphs than 16-bit indices reach (16384; the rest is cut with a log line).
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/FontAtlas.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

struct CachedTextString {
    std::string Text;
    float X, Y;  // pen at the line top, floor(value) + 0.5
    float R, G, B, A;
    float Scale;
};

class RenderStateManager;

class CachedText {
public:
    CachedText() = default;
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void CreateBuffers(int glyphs);
    void Reserve(int glyphs) { CreateBuffers(glyphs); }
    // Queues the string; returns its width at that scale, truncated.
    int AddText(const std::string& text, float x, float y, float r, float g, float b, float a,
                float scale);
    // Alignment 0 is left or top, 0.5 centred, 1 right or bottom.
    void AddTextAligned(const char* pText, float x, float y, float alignX, float alignY, float r,
                        float g, float b, float a, float scale);
    float GetTextWidth(const char* pText, float scale) const;
    void Render();
    void Build();
    void Clear();
    void SetFont(FontAtlas* pFont) { m_pFont = pFont; }
    FontAtlas* GetFont() const { return m_pFont; }
    void SetClipRect(int left, int top, int right, int bottom);
    void SetOuterRect(int left, int top, int right, int bottom);
    void SetPointFiltering() { m_bLinearFiltering = false; }
    void RefillIndices();
    BYTE GetClipOutcode(float x, float y) const;
    BYTE GetOuterOutcode(float x, float y) const;
    bool IsQuadInClipRect(const float (*pCorners)[2]) const;

    int GetCapacity() const { return m_Capacity; }
    int GetQuadCount() const { return m_QuadCount; }

private:
    struct Rect {
        int Left = INT_MIN, Top = INT_MIN, Right = INT_MIN, Bottom = INT_MIN;
    };
    static BYTE Outcode(const Rect& rect, float x, float y);
    void Fill();

    std::vector<CachedTextString> m_Strings;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndices;
    IDirect3DDevice9* m_pDevice = nullptr;
    RenderStateManager* m_pManager = nullptr;
    int m_VertexCount = 0;
    int m_IndexCount = 0;
    int m_Capacity = 0;
    FontAtlas* m_pFont = nullptr;
    int m_CharacterCount = 0;
    bool m_bCurrent = false;
    int m_QuadCount = 0;
    Rect m_ClipRect;
    Rect m_OuterRect;
    bool m_bLinearFiltering = true;
};
