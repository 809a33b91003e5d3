// CDebugInfo: the process-wide debug overlay. Callers add world-space lines and triangles,
// screen lines, text, labelled points and printed lines; Render draws each batch with one
// indexed call. Immediate text is drawn at once, with the device state of that moment.
// Clear drops what was collected for the frame.
// Does not: take part in device resets (its buffers are pooled).
#pragma once

#include "Graphics/CachedText.h"
#include "Graphics/FontAtlas.h"
#include "Graphics/SimpleMesh.h"
#include "Platform/D3DX/D3DX9.h"
#include "Utils/Timer.h"

#include <list>
#include <map>
#include <string>
#include <vector>

struct DebugVertex {
    float X, Y, Z;
    D3DCOLOR Color;
};
static_assert(sizeof(DebugVertex) == 16);

struct DebugScreenVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Color;
};
static_assert(sizeof(DebugScreenVertex) == 20);

struct TimedMessage {
    float SecondsLeft;
    std::string Text;
};

struct DebugLabel {
    D3DXVECTOR3 Position;
    std::string Text;
    D3DXCOLOR Color;
    float Scale;
};

class CDebugInfo {
public:
    static CDebugInfo* GetInstance();
    CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                     const D3DXCOLOR& color);
    // Wire shapes of lines: a circle of 40, a sphere of three circles, a marker of 12, a box of
    // 12 (full extents, oriented by the matrix's rotation and scale), a cone of 41; an arrow
    // of 6 triangles.
    void AddCircle(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXCOLOR& color,
                   float radius);
    void AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color);
    void AddMarker(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& color);
    void AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                const D3DXCOLOR& color);
    void AddCone(const D3DXVECTOR3& point, const D3DXCOLOR& color);
    // The 12 edges between corners p0-p3 (one face, in order) and p4-p7 (the opposite face).
    void AddBoxCorners(const D3DXVECTOR3 (&corners)[8], const D3DXCOLOR& color);
    void AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ,
                    const D3DXCOLOR& color);
    // columns + rows + 2 lines in the plane z = centre.z; nothing without a column or a row.
    void AddGrid(const D3DXVECTOR3& centre, float width, float height, int columns, int rows,
                 const D3DXCOLOR& color);
    // 80 steps around the axis, each with its rims, its side and the spokes asked for.
    void AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length,
                     bool bTopSpokes, bool bBaseSpokes, const D3DXCOLOR& color, float radius,
                     float startAngle);
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);
    void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& color);

    // A framed plot of the named history, newest value at the right, positive values up.
    void AddGraph(int x, int y, int width, int height, const std::string& name, float scale,
                  const D3DXCOLOR& plotColor, const D3DXCOLOR& frameColor);
    void AddGraphValue(const std::string& name, float value);
    void AddText(UINT x, UINT y, const char* pText, const D3DXCOLOR& color, float scale,
                 bool bImmediate);
    void AddTextAligned(UINT x, UINT y, float alignX, float alignY, const char* pText,
                        const D3DXCOLOR& color, bool bImmediate);
    int GetTextWidth(const char* pText) const;
    int GetLineHeight() const { return static_cast<int>(m_Font.GetLineHeight()); }
    void AddLabel(const D3DXVECTOR3& position, const char* pText, const D3DXCOLOR& color,
                  float scale);
    // Formats (printf rules, cut at 2046 characters) into the printed lines.
    void Printf(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    bool HasPrintedLines() const { return !m_PrintedLines.empty(); }
    // A printed line for that many seconds of frame time (formatted as Printf).
    void AddTimedMessage(float seconds, const char* pFormat, ...)
        __attribute__((format(printf, 3, 4)));
    void SetTextOrigin(int x, int y, int lineHeight);
    void PrintLine(const char* pText);

    void Clear();
    void Render();

    using LineMesh = SimpleMesh<DebugVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using ScreenLineMesh =
        SimpleMesh<DebugScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using TriangleMesh = SimpleMesh<DebugVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;
    const LineMesh& GetLines() const { return m_Lines; }
    const TriangleMesh& GetTriangles() const { return m_Triangles; }
    const ScreenLineMesh& GetScreenLines() const { return m_ScreenLines; }
    int GetTextCursorY() const { return m_TextCursorY; }
    const std::list<std::string>& GetPrintedLines() const { return m_PrintedLines; }

    const std::vector<TimedMessage>& GetTimedMessages() const { return m_TimedMessages; }
    // Counts the frame step off every timed message, prints the live ones, drops the others.
    void DrawTimedMessages();

private:
    void DrawLabels();

    RenderStateManager* m_pManager;
    IDirect3DDevice9* m_pDevice = nullptr;
    LineMesh m_Lines;
    ScreenLineMesh m_ScreenLines;
    TriangleMesh m_Triangles;
    FontAtlas m_Font;
    CachedText m_QueuedText;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<DebugLabel> m_Labels;
    std::map<std::string, std::vector<float>> m_Graphs;
    int m_TextOriginX = 0;
    int m_TextOriginY = 0;
    int m_TextBoxWidth = 0;
    int m_LineHeight = 0;
    int m_TextCursorY = 0;
    std::list<std::string> m_PrintedLines;
    std::vector<TimedMessage> m_TimedMessages;
    CLocalTimer m_Timer;
};
