#include "Title/NivorDorvinApp.h"

#include "Platform/System/Paths.h"
#include "Platform/Window/Window.h"
#include "Utils/Log.h"

namespace {

constexpr D3DCOLOR kClearColor = 0xFF101828;

}  // namespace

CNivorDorvinApp::CNivorDorvinApp(const std::string& commandLine) : CD3DApplication(commandLine)
{
    m_strWindowTitle = "Nivor Dorvin 3D Screensaver";
    m_dwCreationWidth = static_cast<DWORD>(Platform::GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<DWORD>(Platform::GetSystemMetrics(SM_CYSCREEN));
}

HRESULT CNivorDorvinApp::Create(HINSTANCE hInstance)
{
    const std::string folder = Platform::GetProductStateFolder();
    if (Platform::EnsureFolder(folder))
        g_Log.Open((folder + "/" + GetProductName() + ".log").c_str(), "w");
    return CD3DApplication::Create(hInstance);
}

HRESULT CNivorDorvinApp::OneTimeInit()
{
    // Full screen at the size of the main monitor (the desktop mode without a display).
    m_bWindowed = FALSE;
    const int monitor = FindMainMonitor();
    if (monitor < 0)
        return S_OK;
    const RECT& rc = m_Monitors[monitor].rc;
    const UINT adapter = GetDeviceAdapter();
    AdapterInfo& adapterInfo = m_Adapters[adapter];
    DeviceInfo& device = adapterInfo.devices[adapterInfo.dwCurrentDevice];
    const auto width = static_cast<UINT>(rc.right - rc.left);
    const auto height = static_cast<UINT>(rc.bottom - rc.top);
    const DWORD mode = FindDisplayMode(adapter, width, height, 0, adapterInfo.d3ddmDesktop.Format);
    // The look-up answers 0 when no mode matches: keep the desktop mode then.
    if (mode < device.dwNumModes && device.modes[mode].Width == width &&
        device.modes[mode].Height == height)
        device.dwCurrentMode = mode;
    return S_OK;
}

HRESULT CNivorDorvinApp::RenderFrame()
{
    m_pd3dDevice->BeginScene();
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    m_pd3dDevice->EndScene();
    return S_OK;
}
