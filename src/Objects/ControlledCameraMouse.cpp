/*
 * Creates one process-wide DirectInput interface and one mouse device on demand, and sums the
 * mouse's relative motion. GetDirectInputMouse builds the mouse, whose constructor fetches the
 * interface through GetDirectInput, and callers then read the running totals from Poll. Failure at
 * either step leaves a null pointer that the later steps check, so Poll still returns its totals.
 */
#include "Objects/ControlledCameraMouse.h"

#include "Utils/Log.h"

#include <memory>

namespace {

struct CDirectInputHolder {
    ~CDirectInputHolder()
    {
        if (m_pInterface)
            m_pInterface->Release();
    }
    Platform::IDirectInput8A* m_pInterface = nullptr;
};

// Made on first use and released at process exit (or by the test reset).
std::unique_ptr<CDirectInputHolder> g_pDirectInput;
// Declared after g_pDirectInput so that it is destroyed first at exit: the device is released
// before the interface that made it.
std::unique_ptr<DirectInputMouse> g_pMouse;

}  // namespace

Platform::IDirectInput8A* GetDirectInput()
{
    if (!g_pDirectInput) {
        // The holder is stored even when creation fails, so a failure is logged once and later
        // calls return null without trying again until a reset.
        g_pDirectInput = std::make_unique<CDirectInputHolder>();
        void* pInterface = nullptr;
        if (FAILED(Platform::DirectInput8Create(nullptr, Platform::DIRECTINPUT_VERSION,
                                                Platform::IID_IDirectInput8A, &pInterface,
                                                nullptr))) {
            LogPrint(&g_Log, "Failed to create DirectInput8\n");
        }
        g_pDirectInput->m_pInterface = static_cast<Platform::IDirectInput8A*>(pInterface);
    }
    return g_pDirectInput->m_pInterface;
}

DirectInputMouse::DirectInputMouse()
{
    if (Platform::IDirectInput8A* pInput = GetDirectInput()) {
        if (FAILED(pInput->CreateDevice(Platform::GUID_SysMouse, &m_pDevice, nullptr)))
            m_pDevice = nullptr;
    }
    if (m_pDevice)
        m_pDevice->SetDataFormat(&Platform::c_dfDIMouse);
}

DirectInputMouse::~DirectInputMouse()
{
    if (m_pDevice)
        m_pDevice->Release();
}

const std::int32_t* DirectInputMouse::Poll()
{
    Platform::DIMOUSESTATE state = {};
    if (m_pDevice && SUCCEEDED(m_pDevice->GetDeviceState(sizeof(state), &state))) {
        // The reported values are relative, so they are added: readings of 3 and then -1 leave 2.
        m_Motion[0] += state.lX;
        m_Motion[1] += state.lY;
        m_Motion[2] += state.lZ;
    }
    return m_Motion;
}

DirectInputMouse* GetDirectInputMouse()
{
    if (!g_pMouse)
        g_pMouse = std::make_unique<DirectInputMouse>();
    return g_pMouse.get();
}

void ResetDirectInputForTesting()
{
    // Same order as at exit, the device before its interface.
    g_pMouse.reset();
    g_pDirectInput.reset();
}
