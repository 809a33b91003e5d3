/*
 * Derives yaw and pitch from a direction by arcsine.
 */
#include "Scene/GeometryTests.h"

#include <cmath>

void DirectionToYawPitch(const D3DXVECTOR3& direction, float* pYaw, float* pPitch)
{
    if (pYaw) {
        float yaw = std::asin(direction.y /
                              std::sqrt(direction.x * direction.x + direction.y * direction.y));
        // With x and y both zero the quotient is 0 / 0, so NaN marks the undefined yaw. Arcsine
        // covers only the half with x >= 0; (-1, 0) gives 0 and is mirrored to pi.
        if (std::isnan(yaw))
            yaw = 0.0f;
        else if (direction.x < 0.0f)
            yaw = 3.1415927f - yaw;
        *pYaw = yaw;
    }
    if (pPitch) {
        const float pitch = -std::asin(direction.z);
        *pPitch = std::isnan(pitch) ? 0.0f : pitch;
    }
}
