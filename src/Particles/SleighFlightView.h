// What the atmosphere reads of the sleigh's flight: the hoof sparks inherit the sleigh's
// velocity, the cloud generator follows its path. The flight implements it; the atmosphere never
// includes the title.
#pragma once

#include "Platform/D3DX/D3DX9.h"

class CPath;

class CSleighFlightView {
public:
    virtual ~CSleighFlightView() = default;

    // Units per second.
    virtual float GetSpeed() const = 0;
    virtual float GetBaseAltitude() const = 0;
    // The unit direction in which the lead last moved.
    virtual D3DXVECTOR3 GetMoveDirection() const = 0;
    // The lead's current stretch, null before the first one, and its distance along it.
    virtual CPath* GetCurrentPath() const = 0;
    virtual float GetPathDistance() const = 0;
};
