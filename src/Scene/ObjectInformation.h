// The object-information display, a debugging aid over the running scene: every geometry object
// is a provider; a click picks the provider under the cursor (repeated clicks at one spot step
// from the nearest to the farthest and round again), the picked geometry object is highlighted
// through its debug-draw flags, a second input hides or shows it, and a report of the selected
// object goes through the debug overlay's printed lines.
// Does not: draw its report itself, or read input: nothing in the player sends the events.
#pragma once

#include "Graphics/CachedText.h"
#include "Graphics/FontAtlas.h"
#include "Platform/D3DX/D3DX9.h"

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class Camera;
class GeomObject;
class Mesh;

class CObjectInformation {
public:
    // Registers with the process's display; the destructor leaves it.
    CObjectInformation();
    CObjectInformation(const CObjectInformation&);
    CObjectInformation& operator=(const CObjectInformation&) = default;
    virtual ~CObjectInformation();

    virtual const std::string& GetName() const = 0;
    virtual UINT GetVertexCount() const = 0;
    virtual UINT GetFaceCount() const = 0;
    virtual const float* GetPosition() = 0;
    // Whether the ray through the viewport point hits, with the nearest hit distance.
    virtual bool IntersectScreenPoint(float x, float y, float* pDistance) const = 0;
    virtual bool IsVisible() = 0;

    bool IsInformationEnabled() const { return m_bEnabled; }
    void SetInformationEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

private:
    bool m_bEnabled = true;
};

class ObjectInfoDisplay {
public:
    // The low six debug-draw bits a selected object shows.
    static constexpr unsigned kSelectedFlags = 0x3f;
    enum EventKind { kClick = 0, kToggleVisible = 1 };

    // The font waits for the first selection: a run where nobody selects never pays for it.
    ObjectInfoDisplay() = default;
    ObjectInfoDisplay(const ObjectInfoDisplay&) = delete;
    ObjectInfoDisplay& operator=(const ObjectInfoDisplay&) = delete;
    // "NewFont.fnt" from the working folder, else the embedded one; a failed load (or no device
    // to make its texture on yet) is a log line, and the display works on without the font.
    void ReloadFont();
    const FontAtlas& GetFont() const { return m_Font; }

    void AddProvider(CObjectInformation* pProvider);
    void RemoveProvider(CObjectInformation* pProvider);

    void SetCamera(Camera* pCamera);
    GeomObject* GetSelected() const { return m_pSelected; }
    // The first object selected loads the font (ReloadFont).
    void SetSelected(GeomObject* pObject);
    int GetPickIndex() const { return m_PickIndex; }
    void HandleInput(int kind, int x, int y);
    // The selected object's report, one printed line of the debug overlay each.
    void PrintSelectedInfo();

private:
    FontAtlas m_Font;
    bool m_bFontTried = false;
    CachedText m_Text;
    Camera* m_pCamera = nullptr;
    // In the order they were made, which picking counts in; not owned. A scene of many objects
    // removes them one by one as it goes, so each removal finds its provider by its position.
    std::list<CObjectInformation*> m_Providers;
    std::unordered_map<CObjectInformation*, std::list<CObjectInformation*>::iterator>
        m_ProviderPositions;
    int m_PickIndex = -1;
    D3DXMATRIX m_CameraView;
    D3DXMATRIX m_CameraProjection;
    int m_LastClickX = 0;
    int m_LastClickY = 0;
    GeomObject* m_pSelected = nullptr;
};

// The process's display, made on first use.
ObjectInfoDisplay& GetObjectInfoDisplay();

std::string ColourToString(float r, float g, float b, float a);
// The mesh's vertex streams by their semantics, as "S: POSITION NORMAL TEXCOORD0(2) ...".
std::string DescribeMeshFormat(const Mesh& mesh);
