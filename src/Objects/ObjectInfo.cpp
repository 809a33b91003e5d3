// The show-info overlay of a scene object: axis arrows, the name on screen (pinned to the screen
// edge when the object is off screen or behind the camera) and the path of its keys.
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Objects/GeometryTests.h"
#include "Objects/Object.h"

#include <algorithm>

namespace {

float Yaw(const D3DXVECTOR3& direction)
{
    float yaw = 0.0f;
    DirectionToYawPitch(direction, &yaw, nullptr);
    return yaw;
}

// A screen coordinate as a pixel inside [0, limit]; positions that projected to nothing give 0.
UINT ToPixel(float value, float limit)
{
    return value > 0.0f ? static_cast<UINT>(std::min(value, limit)) : 0u;
}

}  // namespace

void Object::DrawInfo()
{
    CDebugInfo* pDebug = CDebugInfo::GetInstance();
    const float* where = GetPosition();
    const D3DXVECTOR3 position(where[0], where[1], where[2]);

    const D3DXVECTOR3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const D3DXCOLOR colors[3] = {
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        D3DXVECTOR3 axis;
        D3DXVec3TransformNormal(&axis, &axes[i], &m_WorldMatrix);
        pDebug->AddArrow(position, position + Normalized(axis) * 10.0f, colors[i]);
    }

    const ViewportPoint screen = ProjectToViewport(where);
    const float x = screen.X;
    const float depth = screen.Depth;
    const float width = screen.Width;
    const float height = screen.Height;
    if (screen.bOnScreen) {
        pDebug->AddText(static_cast<UINT>(x), static_cast<UINT>(screen.Y), m_Name.c_str(),
                        D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, false);
    } else if (Camera* pCamera = GetLastAppliedCamera()) {
        // Turn the direction to the object into the camera's view at its left edge; the row of
        // that point on screen says where the pinned name goes.
        const float* eye = pCamera->GetPosition();
        const D3DXVECTOR3 cameraPosition(eye[0], eye[1], eye[2]);
        const D3DXVECTOR3 toObject = Normalized(position - cameraPosition);
        pCamera->UpdateView();
        const D3DXMATRIX& view = pCamera->GetViewMatrix();
        const float cameraYaw = Yaw(D3DXVECTOR3(view._13, view._23, view._33));
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, cameraYaw - Yaw(toObject) +
                                       0.5f * pCamera->GetAspectRatio() * pCamera->GetFov());
        D3DXVECTOR3 turned;
        D3DXVec3TransformNormal(&turned, &toObject, &turn);
        const D3DXVECTOR3 ahead = cameraPosition + turned * 1000.0f;
        float edge[3];
        ProjectToScreen(edge, &ahead.x);
        const float row = edge[1] > 0.0f ? std::min(edge[1], height) : 0.0f;

        const float textWidth = static_cast<float>(pDebug->GetTextWidth(m_Name.c_str()));
        float column = x;
        if ((x + textWidth > width && depth > 0.0f) || (x < width / 2.0f && depth < 0.0f))
            column = width - textWidth;
        else if ((x < 0.0f && depth > 0.0f) || (x >= width / 2.0f && depth < 0.0f))
            column = 0.0f;
        const float alignY =
            row + static_cast<float>(pDebug->GetLineHeight()) > height ? 1.0f : 0.0f;
        pDebug->AddTextAligned(ToPixel(column, width), ToPixel(row, height), 0.0f, alignY,
                               m_Name.c_str(), D3DXCOLOR(1.0f, 0.7f, 0.7f, 1.0f), true);
    }

    const std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    if (keys.size() < 2)
        return;
    const D3DXMATRIX parentWorld = m_pParent ? m_pParent->GetWorldMatrix() : IdentityMatrix();
    auto keyPoint = [&](const D3DXMATRIX& key) {
        D3DXVECTOR3 point;
        const D3DXVECTOR3 local(key._41, key._42, key._43);
        D3DXVec3TransformCoord(&point, &local, &parentWorld);
        return point;
    };
    for (size_t i = 1; i < keys.size(); ++i)
        pDebug->AddLine(keyPoint(keys[i - 1]), keyPoint(keys[i]),
                        D3DXCOLOR(1.0f, 1.0f, 1.0f, 0.5f));
}
