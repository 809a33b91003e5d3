#include "Graphics/DeviceObject.h"

#include "Graphics/RenderStateManager.h"

CDeviceObject::CDeviceObject()
{
    GetRenderStateManager()->m_DeviceObjects.push_back(this);
}

CDeviceObject::~CDeviceObject()
{
    GetRenderStateManager()->m_DeviceObjects.remove(this);
}
