#include "Platform/Direct3D/Gl/GlSdlWindowSystem.h"

#include "Platform/Direct3D/D3D9Types.h"
#include "Platform/Direct3D/Gl/GlEglWindowPresenter.h"
#include "Platform/System/LogSink.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace {

struct SdlWindowDeleter {
    void operator()(SDL_Window* pWindow) const { SDL_DestroyWindow(pWindow); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

// An OpenGL 4.5 core context of SDL's on one window.
class CSdlGlContext : public CGlContext {
public:
    // A context on pWindow that shares the objects of SDL's current context when bShare is set;
    // null with a log line. SDL leaves the new context current, unrecorded by MakeCurrent.
    static std::unique_ptr<CSdlGlContext> Create(SDL_Window* pWindow, bool bShare,
                                                 SdlWindowPtr pOwnedWindow = nullptr)
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, bShare ? 1 : 0);
        SDL_GLContext context = SDL_GL_CreateContext(pWindow);
        if (!context) {
            Platform::LogLine("OpenGL: no OpenGL 4.5 core context on the window (%s)\n",
                              SDL_GetError());
            return nullptr;
        }
        return std::unique_ptr<CSdlGlContext>(
            new CSdlGlContext(pWindow, context, std::move(pOwnedWindow)));
    }

    ~CSdlGlContext() override
    {
        ForgetCurrent();
        if (SDL_GL_GetCurrentContext() == m_Context)
            SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(m_Context);
    }

    SDL_Window* Window() const { return m_pWindow; }

    // Makes the context current again after SDL made another current behind MakeCurrent's back
    // (creating a context does), while MakeCurrent still records this one as current.
    bool MakeCurrentAgain() { return DoMakeCurrent(); }

protected:
    bool DoMakeCurrent() override { return SDL_GL_MakeCurrent(m_pWindow, m_Context) == 0; }

private:
    CSdlGlContext(SDL_Window* pWindow, SDL_GLContext context, SdlWindowPtr pOwnedWindow)
        : m_pOwnedWindow(std::move(pOwnedWindow)), m_pWindow(pWindow), m_Context(context)
    {
    }

    SdlWindowPtr m_pOwnedWindow;  // destroyed after the context
    SDL_Window* m_pWindow;
    SDL_GLContext m_Context;
};

int SwapInterval(UINT presentationInterval)
{
    switch (presentationInterval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE:
        return 0;
    case D3DPRESENT_INTERVAL_TWO:
        return 2;
    case D3DPRESENT_INTERVAL_THREE:
        return 3;
    case D3DPRESENT_INTERVAL_FOUR:
        return 4;
    default:
        return 1;
    }
}

// Sets the current context's swap interval; a display that refuses (Xvfb does) is noted once and
// frames go out unsynchronised.
void SetSwapInterval(int interval)
{
    static bool s_bRefusalLogged = false;
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval != 0 && !s_bRefusalLogged) {
        Platform::LogLine("OpenGL: the display does not synchronise frames with it (%s)\n",
                          SDL_GetError());
        s_bRefusalLogged = true;
    }
}

// Mesa's software rasterisers draw in system memory, where a blit to the window is a shader pass
// over every pixel on the processor (the largest cost of an empty frame). Reading the frame
// straight into the window's shared-memory image instead is a copy, and needs no flip: the
// frame's row 0 is its top, as the image's is.
//
// Shows the frame through the window's own image (X shared memory where the server offers it):
// false, with nothing shown, when the image does not have the frame's size or 32-bit pixels.
// Called with the device's context current, which waits for the frame to be drawn.
bool ShowInWindowImage(SDL_Window* pWindow, GLuint texture, UINT width, UINT height)
{
    // SDL would otherwise make the window's image an OpenGL texture of its own renderer.
    static const bool s_bNativeImage = SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    (void)s_bNativeImage;
    SDL_Surface* pImage = SDL_GetWindowSurface(pWindow);
    if (!pImage || pImage->w != static_cast<int>(width) || pImage->h != static_cast<int>(height) ||
        (pImage->format->format != SDL_PIXELFORMAT_RGB888 &&
         pImage->format->format != SDL_PIXELFORMAT_ARGB8888) ||
        pImage->pitch % 4 != 0)
        return false;
    GLint alignment = 4;
    GLint rowLength = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, pImage->pitch / 4);
    // Little-endian 0xAARRGGBB pixels are B, G, R, A in memory.
    glGetTextureImage(texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, pImage->pitch * pImage->h,
                      pImage->pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    return SDL_UpdateWindowSurface(pWindow) == 0;
}

// Shows frames in an SDL window: a software renderer's straight into the window's image where it
// can, else through a GL context of the window's own, sharing the device's objects. A software
// renderer makes that context only when a frame first needs it (a frame of another size than
// the window's): until then the window holds no GL drawable, whose buffers would cost as much
// memory as the frame's, twice.
class CSdlGlPresenter : public CGlWindowPresenter {
public:
    CSdlGlPresenter(HWND hWindow, SDL_Window* pWindow, CSdlGlContext& deviceContext,
                    int swapInterval)
        : m_hWindow(hWindow), m_pWindow(pWindow), m_DeviceContext(deviceContext),
          m_SwapInterval(swapInterval), m_bSoftwareRenderer(Platform::IsGlSoftwareRenderer())
    {
    }

    // Makes the window's context now unless a software renderer may not need it; false when it
    // cannot be made. Called with the device's context current, which it leaves current.
    bool Prepare() { return m_bSoftwareRenderer || MakeWindowContext(); }

    bool PresentFrame(GLuint texture, UINT width, UINT height) override
    {
        if (ShowFrame(texture, width, height))
            return true;
        Platform::LogLine("IDirect3DSwapChain9::Present: the window is gone\n");
        return false;
    }

private:
    // The window's context is made while the device's is current, so that it shares its objects.
    bool MakeWindowContext()
    {
        m_pWindowContext = CSdlGlContext::Create(m_pWindow, true);
        if (m_pWindowContext)
            SetSwapInterval(m_SwapInterval);
        m_DeviceContext.MakeCurrentAgain();
        return m_pWindowContext != nullptr;
    }

    // The framebuffer object goes with the window's context (such objects are never shared).
    bool ShowFrame(GLuint texture, UINT width, UINT height)
    {
        if (Platform::GetSdlWindow(m_hWindow) != m_pWindow)
            return false;
        if (m_bSoftwareRenderer && ShowInWindowImage(m_pWindow, texture, width, height))
            return true;
        if (!m_pWindowContext && !MakeWindowContext())
            return false;
        // The frame was drawn in the device's context: the window's context waits for it.
        GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (!m_pWindowContext->MakeCurrent()) {
            m_DeviceContext.MakeCurrent();
            glDeleteSync(drawn);
            return false;
        }
        glWaitSync(drawn, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(drawn);
        if (!m_Framebuffer)
            glCreateFramebuffers(1, &m_Framebuffer);
        glNamedFramebufferTexture(m_Framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        int windowWidth = 0;
        int windowHeight = 0;
        SDL_GL_GetDrawableSize(m_pWindow, &windowWidth, &windowHeight);
        const GLint frameWidth = static_cast<GLint>(width);
        const GLint frameHeight = static_cast<GLint>(height);
        const bool bSameSize = windowWidth == frameWidth && windowHeight == frameHeight;
        // Row 0 of the frame is its top; row 0 of the window is its bottom.
        glBlitNamedFramebuffer(m_Framebuffer, 0, 0, 0, frameWidth, frameHeight, 0, windowHeight,
                               windowWidth, 0, GL_COLOR_BUFFER_BIT,
                               bSameSize ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(m_pWindow);
        return m_DeviceContext.MakeCurrent();
    }

    HWND m_hWindow;
    SDL_Window* m_pWindow;
    CSdlGlContext& m_DeviceContext;
    int m_SwapInterval;
    bool m_bSoftwareRenderer;
    std::unique_ptr<CSdlGlContext> m_pWindowContext;
    GLuint m_Framebuffer = 0;
};

// Shows frames in a host's window (hosted mode), which has no context of ours: each frame is
// read back in the device's context and drawn by the window module. The host may destroy its
// window at any moment; a GL drawable on it would then leave the driver writing into freed
// memory, while a drawing request of the window module fails harmlessly.
class CHostWindowPresenter : public CGlWindowPresenter {
public:
    explicit CHostWindowPresenter(HWND hWindow) : m_hWindow(hWindow) {}

    // The window layer logs the end of the host's window.
    bool PresentFrame(GLuint texture, UINT width, UINT height) override
    {
        m_Pixels.resize(static_cast<size_t>(width) * height);
        // Row 0 of the texture is the top row, as in the window.
        glGetTextureImage(texture, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                          static_cast<GLsizei>(m_Pixels.size() * sizeof(std::uint32_t)),
                          m_Pixels.data());
        return Platform::PutWindowPixels(m_hWindow, m_Pixels.data(), width, height) != FALSE;
    }

private:
    HWND m_hWindow;
    std::vector<std::uint32_t> m_Pixels;
};

}  // namespace

std::unique_ptr<CGlContext> CGlSdlWindowSystem::CreateDeviceContext(HWND)
{
    // A hidden window of the context's own: the device may outlive its focus window, and the
    // adapter is asked about before there is any window.
    SdlWindowPtr pWindow(SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN));
    if (!pWindow) {
        Platform::LogLine("OpenGL: no window for the device's context (%s)\n", SDL_GetError());
        return nullptr;
    }
    SDL_Window* pContextWindow = pWindow.get();
    std::unique_ptr<CSdlGlContext> pContext =
        CSdlGlContext::Create(pContextWindow, false, std::move(pWindow));
    if (!pContext || !pContext->MakeCurrent())
        return nullptr;
    return pContext;
}

std::unique_ptr<CGlWindowPresenter> CGlSdlWindowSystem::CreatePresenter(HWND hWindow,
                                                                        CGlContext& deviceContext,
                                                                        UINT presentationInterval)
{
    auto* pDeviceContext = dynamic_cast<CSdlGlContext*>(&deviceContext);
    SDL_Window* pWindow = Platform::GetSdlWindow(hWindow);
    if (pDeviceContext && !pWindow && Platform::GetX11Window(hWindow) != 0)
        return std::make_unique<CHostWindowPresenter>(hWindow);
    if (pDeviceContext && !pWindow && Platform::GetEglNativeWindows(hWindow))
        return pDeviceContext->MakeCurrent() ? CreateEglWindowPresenter(hWindow) : nullptr;
    if (!pDeviceContext || !pWindow) {
        Platform::LogLine("OpenGL: the swap chain's window has no native window to show frames\n");
        return nullptr;
    }
    if (!pDeviceContext->MakeCurrent())
        return nullptr;
    auto pPresenter = std::make_unique<CSdlGlPresenter>(hWindow, pWindow, *pDeviceContext,
                                                        SwapInterval(presentationInterval));
    if (!pPresenter->Prepare())
        return nullptr;
    return pPresenter;
}

std::vector<GlMonitor> CGlSdlWindowSystem::Monitors()
{
    std::vector<GlMonitor> monitors;
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof device;
    for (DWORD index = 0; Platform::EnumDisplayDevicesA(nullptr, index, &device, 0); ++index) {
        DEVMODEA desktop = {};
        desktop.dmSize = sizeof desktop;
        if (!Platform::EnumDisplaySettingsA(device.DeviceName, ENUM_CURRENT_SETTINGS, &desktop))
            continue;
        GlMonitor monitor;
        monitor.DeviceName = device.DeviceName;
        DISPLAY_DEVICEA attached = {};
        attached.cb = sizeof attached;
        monitor.Description = Platform::EnumDisplayDevicesA(device.DeviceName, 0, &attached, 0)
                                  ? attached.DeviceString
                                  : device.DeviceString;
        const RECT bounds = {desktop.dmPosition.x, desktop.dmPosition.y,
                             desktop.dmPosition.x + static_cast<LONG>(desktop.dmPelsWidth),
                             desktop.dmPosition.y + static_cast<LONG>(desktop.dmPelsHeight)};
        monitor.hMonitor = Platform::MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL);
        // The display is never switched: every mode is offered in both display formats, as the
        // back buffer of a full-screen window at the monitor's own size is.
        auto add = [&](const DEVMODEA& mode) {
            for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
                const D3DDISPLAYMODE wanted = {mode.dmPelsWidth, mode.dmPelsHeight,
                                               mode.dmDisplayFrequency, format};
                std::erase_if(monitor.Modes, [&](const D3DDISPLAYMODE& known) {
                    return known.Width == wanted.Width && known.Height == wanted.Height &&
                           known.RefreshRate == wanted.RefreshRate && known.Format == wanted.Format;
                });
                monitor.Modes.push_back(wanted);
            }
        };
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        for (DWORD modeIndex = 0;
             Platform::EnumDisplaySettingsA(device.DeviceName, modeIndex, &mode); ++modeIndex)
            add(mode);
        add(desktop);  // the desktop's mode last
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

namespace Platform {

bool InstallSdlGlWindowSystem()
{
    // Asking for the monitors starts the window module's display connection, if there is one.
    if (GetSystemMetrics(SM_CMONITORS) <= 0)
        return false;
    static CGlSdlWindowSystem s_WindowSystem;
    SetGlWindowSystem(&s_WindowSystem);
    return true;
}

}  // namespace Platform
