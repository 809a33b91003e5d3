// CDeviceObject: the base of every object that owns Direct3D resources a device reset destroys.
// Each instance is listed, for its whole life, in the render-state manager's device-object list;
// before a reset the manager calls OnLostDevice of each, in registration order. There is no call
// after the reset: an object re-creates its resources on its next use.
// Does not: re-create anything itself, or call the device's Reset.
#pragma once

class CDeviceObject {
public:
    CDeviceObject();
    virtual ~CDeviceObject();
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases every resource a reset invalidates and forgets it; may be called repeatedly.
    virtual void OnLostDevice() = 0;
};
