// The application's own view of the adapter and monitor tables and of the adapter log blocks:
// each member hands the application's requirements, tables and Direct3D object to the shared
// functions, and the adapter check to the virtual ConfirmDevice.
#include "D3DApplication/D3DApplication.h"

#include "D3DApplication/SystemInfoLog.h"
#include "Utils/Log.h"

// Binds the shared table and logging functions to the state of one application object.
// BuildDeviceList fills m_AdapterTable, so it has to run before the mode and adapter look-ups can
// find anything in it. The requirements are packed afresh from the members on each call, so a
// changed setting counts from the next call on. The leading :: is needed throughout, because the
// plain name would find the member itself.
DeviceRequirements CD3DApplication::GetDeviceRequirements() const
{
    DeviceRequirements requirements;
    requirements.dwMinPixelShaderVersion = m_dwMinPixelShaderVersion;
    requirements.bHwVertexProcessingNeedsVs = m_bHwVertexProcessingNeedsVs != 0;
    requirements.bUseDepthBuffer = m_bUseDepthBuffer != 0;
    requirements.dwMinDepthBits = m_dwMinDepthBits;
    requirements.dwMinStencilBits = m_dwMinStencilBits;
    return requirements;
}

// m_pD3D is dereferenced without a test, so the Direct3D object must exist before this call.
// m_bWindowed is written only when at least one adapter is accepted.
HRESULT CD3DApplication::BuildDeviceList()
{
    const ConfirmDeviceFn confirm = [this](const D3DCAPS9& caps, DWORD behavior,
                                           D3DFORMAT adapterFormat) {
        return ConfirmDevice(&caps, behavior, adapterFormat);
    };
    return ::BuildDeviceList(*m_pD3D, GetDeviceRequirements(), confirm, m_AdapterTable,
                             m_bWindowed);
}

void CD3DApplication::EnumerateMonitors()
{
    ::EnumerateMonitors(m_AdapterTable, m_MonitorTable);
}

// Without a Direct3D object the result is false and the output format is not written.
bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType,
                                             D3DFORMAT adapterFormat,
                                             D3DFORMAT* pDepthStencilFormat)
{
    return m_pD3D && ::FindDepthStencilFormat(*m_pD3D, GetDeviceRequirements(), adapter, deviceType,
                                              adapterFormat, pDepthStencilFormat);
}

DWORD CD3DApplication::FindDisplayMode(UINT adapter, UINT width, UINT height, UINT refreshRate,
                                       D3DFORMAT format)
{
    return ::FindDisplayMode(m_AdapterTable, adapter, width, height, refreshRate, format);
}

DWORD CD3DApplication::FindLargestDisplayMode(UINT adapter)
{
    return ::FindLargestDisplayMode(m_AdapterTable, adapter);
}

int CD3DApplication::FindAdapterByDeviceName(const char* deviceName) const
{
    return ::FindAdapterByDeviceName(m_AdapterTable, deviceName);
}

int CD3DApplication::FindMonitorIndex(HMONITOR monitor) const
{
    return ::FindMonitorIndex(m_MonitorTable, monitor);
}

// A missing Direct3D object counts as a change; the short circuit also keeps the null pointer from
// being dereferenced.
bool CD3DApplication::HasDisplayModeChanged(UINT adapter)
{
    return !m_pD3D || ::HasDisplayModeChanged(*m_pD3D, m_AdapterTable, adapter);
}

void CD3DApplication::LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier)
{
    ::LogAdapterIdentifier(identifier, GetVideoMemorySize());
}

void CD3DApplication::LogDeviceCaps()
{
    ::LogDeviceCaps(m_d3dCaps);
}

void CD3DApplication::LogAdapterBlock()
{
    LogPrint(&g_Log, "\n");
    LogAdapterIdentifier(m_Adapters[0].d3dAdapterIdentifier);
    LogPrint(&g_Log, "\n");
    LogDeviceCaps();
    LogPrint(&g_Log, "\n");
}

// Both 0 and -1 in m_dwVideoMemory mean that no size is stored. The device is then asked, and the
// answer is not kept, so the next call asks again.
DWORD CD3DApplication::GetVideoMemorySize()
{
    if (m_dwVideoMemory != static_cast<DWORD>(-1) && m_dwVideoMemory != 0)
        return m_dwVideoMemory;
    return ::GetVideoMemorySize(m_pd3dDevice);
}

// Returns 0 when there is no Direct3D object to query.
int CD3DApplication::LogTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    return m_pD3D ? ::LogTextureFormats(*m_pD3D, usage, adapterFormat) : 0;
}

int CD3DApplication::LogDepthFormats(D3DFORMAT adapterFormat)
{
    return m_pD3D ? ::LogDepthFormats(*m_pD3D, adapterFormat) : 0;
}
