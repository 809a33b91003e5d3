// The unit's on-screen debug output: a text block at its screen position, its heading, its turn,
// its path, its destination and its culling box, and the animation set's column.
#include "Units/Unit.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Scene/GeomObject.h"

#include <cfloat>
#include <cstdio>
#include <map>

namespace {

const D3DXCOLOR kWhite(255, 255, 255, 255);
const D3DXCOLOR kRed(255, 0, 0, 255);
const D3DXCOLOR kBlue(0, 0, 255, 255);

// Draws the triangle of a heading: forward by length, up by half of it, and back.
void DrawHeading(CDebugInfo* pDrawer, const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
                 float length, const D3DXCOLOR& color)
{
    // With a length of 10 from the origin along x, the corners are (0, 0, 0), (10, 0, 0) and (0,
    // 0, 5). The direction is used as given, so one that is not of unit length changes the size.
    const D3DXVECTOR3 ahead = position + direction * length;
    const D3DXVECTOR3 up = position + D3DXVECTOR3(0.0f, 0.0f, length / 2.0f);
    pDrawer->AddLine(position, ahead, color);
    pDrawer->AddLine(position, up, color);
    pDrawer->AddLine(ahead, up, color);
}

}  // namespace

// The text block needs a device, its viewport and a position on screen. The drawings in the world
// after it need none of these and are made whenever debug output is on.
void CUnit::DrawDebugInfo()
{
    if (!m_bDebugOutput)
        return;
    CDebugInfo* pDrawer = CDebugInfo::GetInstance();
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager != nullptr ? pManager->GetDevice() : nullptr;
    D3DVIEWPORT9 viewport{};
    if (pDevice != nullptr && SUCCEEDED(pDevice->GetViewport(&viewport))) {
        const D3DXMATRIX view(*pManager->GetTransform(D3DTS_VIEW));
        const D3DXMATRIX projection(*pManager->GetTransform(D3DTS_PROJECTION));
        D3DXVECTOR3 inView;
        D3DXVECTOR3 projected;
        // The transform is done in two steps because the view-space depth is needed as well. After
        // the perspective division a point behind the camera can also land between -1 and 1, and
        // only its depth tells it apart.
        D3DXVec3TransformCoord(&inView, &m_Position, &view);
        D3DXVec3TransformCoord(&projected, &inView, &projection);
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f &&
            projected.y < 1.0f && inView.z > 0.0f) {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            // Maps -1..1 to pixels. In an 800 by 600 viewport at the origin, a projected x of 0
            // gives 400 and a projected y of 0.5 gives 600 - 300 * 1.5 = 150; y is subtracted
            // because it grows downwards on screen.
            const auto x = static_cast<UINT>((width / 2.0f + static_cast<float>(viewport.X)) *
                                             (projected.x + 1.0f));
            auto y = static_cast<UINT>(height - (height / 2.0f + static_cast<float>(viewport.Y)) *
                                                    (projected.y + 1.0f));
            // Captures y by reference, so each call writes 10 pixels below the one before and the
            // block grows with the number of strings and variables.
            auto line = [&](const std::string& text) {
                pDrawer->AddText(x, y, text.c_str(), kWhite, 1.0f, false);
                y += 10;
            };
            // Holds the formatted numbers only, and snprintf cuts them to fit. Names, debug
            // strings and variables go through std::string and are not cut here.
            char text[128];
            line(m_Name);
            std::snprintf(text, sizeof(text), "Angle: %f", m_HeadingAngle * 180.0f / 3.1415927f);
            line(text);
            std::snprintf(text, sizeof(text), "Speed: %f", m_Speed);
            line(text);
            line("State: " + GetStateName(m_State));
            std::snprintf(text, sizeof(text), "Position: %.1f, %.1f, %.1f", m_Position.x,
                          m_Position.y, m_Position.z);
            line(text);
            for (const std::string& debugString : m_DebugStrings)
                line(debugString);
            for (const auto& [name, value] : m_Variables)
                line(name + ": " + value);
        }
    }
    // Five radii long, so a radius of 2 gives 10; a negative radius falls back to 100.
    const float length = m_Radius * 5.0f < 0.0f ? 100.0f : m_Radius * 5.0f;
    DrawHeading(pDrawer, m_Position, m_Direction, length, kRed);
    // FLT_MAX in x stands for no turn, and then the blue triangle is left out.
    if (m_TurnOrigin.x != FLT_MAX)
        DrawHeading(pDrawer, m_Position, m_TurnOrigin, length, kBlue);
    m_Path.DebugDraw(pDrawer);
    pDrawer->AddMarker(m_Destination, 10.0f, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    DrawBoundingBox();
}

void CUnit::DrawBoundingBox()
{
    if (m_pObject == nullptr)
        return;
    // The stored corners are relative to the scene object, so its world matrix is applied at every
    // draw and the box follows the object.
    D3DXVECTOR3 corners[8];
    for (size_t i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &m_pObject->GetWorldMatrix());
    CDebugInfo::GetInstance()->AddBoxCorners(corners, kWhite);
}

// UpdateAnimationSet calls this at the end of its step, with the name of the entry it has just
// settled on.
void CUnit::DrawAnimationSetInfo(const std::string& name)
{
    // Each unit keeps its column for the whole run; the columns are shared by all units.
    static std::map<const CUnit*, UINT> s_Columns;
    static UINT s_NextColumn = 10;
    // The first unit gets x = 310, the second 640, the third 970. For a known unit try_emplace
    // returns the old column and the counter stays. The key is only an address and is never
    // followed, so a unit made where a deleted one stood takes over its column.
    auto [column, bNew] = s_Columns.try_emplace(this, s_NextColumn + 300);
    if (bNew)
        s_NextColumn += 330;
    const UINT x = column->second;
    CDebugInfo* pDrawer = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    pDrawer->AddText(x, 90, m_Name.c_str(), white, 1.0f, false);
    char text[256];
    std::snprintf(text, sizeof(text), "Num animations in set: %zd", m_AnimationSet.size());
    pDrawer->AddText(x, 100, text, white, 1.0f, false);
    const int filled = static_cast<int>(m_AnimationController.GetAnimationProgress(name) * 100.0f);
    std::string bar = "[[[";
    // The comparison includes the filled value, so progress 0 shows one stroke and progress 0.5
    // shows 51. Spaces fill the rest, which keeps the bar at 106 characters with its brackets.
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? '|' : ' ';
    bar += "]]]";
    // The buffer leaves room for a name of 137 characters beside the bar; with a longer one the
    // end of the bar is cut off.
    std::snprintf(text, sizeof(text), "%s, progress: %s", name.c_str(), bar.c_str());
    pDrawer->AddText(x, 110, text, white, 1.0f, false);
    // Lists the whole set from index 0, not from the current entry, so a ring shows all its names
    // while a queue shows what is left. The third name stands at 130 + 20 = 150.
    for (size_t i = 0; i < m_AnimationSet.size(); ++i) {
        const AnimationController::Entry* pEntry =
            m_AnimationController.FindAnimation(m_AnimationSet[i]);
        std::snprintf(text, sizeof(text), "%s (%f)", m_AnimationSet[i].c_str(),
                      pEntry != nullptr ? pEntry->Speed : 0.0f);
        pDrawer->AddText(x, static_cast<UINT>(130 + 10 * i), text, white, 1.0f, false);
    }
}
