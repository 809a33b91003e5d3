/*
 * Shows a device's finished frames in the native windows behind an HWND, through EGL. For each
 * frame the presenter matches its EGL surfaces to the windows that exist now, attaches the frame's
 * texture to a framebuffer, then blits and swaps in each window in turn. It borrows the device's
 * own context, so it puts back the current surfaces and the GL state it changed. The factory takes
 * display and context from the calling thread, where the device's context must be current;
 * presenting needs it current as well.
 */
#include "Platform/Direct3D/Gl/GlEglWindowPresenter.h"

#include "Platform/System/LogSink.h"
#include "Platform/Window/WindowNative.h"

#include <epoxy/egl.h>

#include <algorithm>
#include <utility>

namespace {

class CEglWindowPresenter : public CGlWindowPresenter {
public:
    CEglWindowPresenter(HWND hWindow, EGLDisplay display, EGLContext context, EGLConfig config)
        : m_hWindow(hWindow), m_Display(display), m_Context(context), m_Config(config)
    {
    }

    ~CEglWindowPresenter() override
    {
        // EGL surfaces belong to the display and can be destroyed whichever context is current,
        // unlike the framebuffer below.
        for (const Surface& surface : m_Surfaces)
            DestroySurface(surface);
        // The framebuffer's name is the device context's: another context may have its own.
        if (m_Framebuffer && eglGetCurrentContext() == m_Context)
            glDeleteFramebuffers(1, &m_Framebuffer);
    }

    // False means only that the window is gone. A single native window that cannot be drawn to is
    // passed over and the result is still true.
    bool PresentFrame(GLuint texture, UINT width, UINT height) override
    {
        std::optional<std::vector<std::shared_ptr<void>>> windows =
            Platform::GetEglNativeWindows(m_hWindow);
        if (!windows) {
            Platform::LogLine("IDirect3DSwapChain9::Present: the window is gone\n");
            return false;
        }
        FollowWindows(*windows);
        Platform::NoteEglFrame(m_hWindow);
        // ShowIn makes each window's surface current in turn, so the device's own pair is
        // remembered here and restored after the loop.
        const EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
        const EGLSurface read = eglGetCurrentSurface(EGL_READ);
        // Made with the first frame and reused; only the attached texture is set anew each time.
        if (!m_Framebuffer)
            glCreateFramebuffers(1, &m_Framebuffer);
        glNamedFramebufferTexture(m_Framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        // A blit passes through the scissor test and the sRGB conversion of the device's state.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        const GLboolean srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        for (Surface& surface : m_Surfaces)
            if (surface.handle != EGL_NO_SURFACE)
                ShowIn(surface, static_cast<GLint>(width), static_cast<GLint>(height));
        eglMakeCurrent(m_Display, draw, read, m_Context);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        return true;
    }

private:
    struct Surface {
        std::shared_ptr<void> pNativeWindow;  // held while the EGL surface lives on it
        EGLSurface handle = EGL_NO_SURFACE;   // none when EGL refused the window
        // Kept for each surface because a swap interval applies to the surface that is current
        // when it is set.
        bool bIntervalSet = false;
    };

    // Surfaces for windows that came, none any more for those that went. Called while the
    // context's own surfaces are current, so that none of these is.
    void FollowWindows(const std::vector<std::shared_ptr<void>>& windows)
    {
        // The predicate runs once for each entry, so a surface is destroyed once, and before its
        // entry lets go of the native window.
        std::erase_if(m_Surfaces, [&](const Surface& surface) {
            const bool bGone = std::none_of(windows.begin(), windows.end(), [&](const auto& p) {
                return p == surface.pNativeWindow;
            });
            if (bGone)
                DestroySurface(surface);
            return bGone;
        });
        for (const std::shared_ptr<void>& pWindow : windows) {
            // Entries that EGL refused match here too, so a refused window is neither tried again
            // nor logged with every frame.
            if (std::any_of(m_Surfaces.begin(), m_Surfaces.end(), [&](const Surface& surface) {
                    return surface.pNativeWindow == pWindow;
                }))
                continue;
            Surface surface;
            surface.pNativeWindow = pWindow;
            surface.handle = eglCreateWindowSurface(
                m_Display, m_Config, reinterpret_cast<EGLNativeWindowType>(pWindow.get()), nullptr);
            if (surface.handle == EGL_NO_SURFACE)
                Platform::LogLine("OpenGL: no EGL surface on a window of the wallpaper (0x%x)\n",
                                  static_cast<unsigned>(eglGetError()));
            m_Surfaces.push_back(std::move(surface));
        }
    }

    // Leaves the handle in the entry as it was, so the caller must drop the entry afterwards.
    void DestroySurface(const Surface& surface) const
    {
        if (surface.handle != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, surface.handle);
    }

    void ShowIn(Surface& surface, GLint frameWidth, GLint frameHeight)
    {
        // A failure skips this window for this frame; the others are still served.
        if (!eglMakeCurrent(m_Display, surface.handle, surface.handle, m_Context))
            return;
        if (!surface.bIntervalSet) {
            // With interval 0 a swap does not wait for the display's refresh; otherwise the waits
            // of several windows could add up within one Present. It can be set only once the
            // surface is current.
            eglSwapInterval(m_Display, 0);
            surface.bIntervalSet = true;
        }
        EGLint windowWidth = 0;
        EGLint windowHeight = 0;
        // Asked for every frame, as a window may have been resized since the last one.
        eglQuerySurface(m_Display, surface.handle, EGL_WIDTH, &windowWidth);
        eglQuerySurface(m_Display, surface.handle, EGL_HEIGHT, &windowHeight);
        // The frame is stretched over the whole window without keeping its proportions. An 800x600
        // frame in a 1920x1080 window is scaled with linear filtering; at equal size, nearest
        // copies the pixels exactly.
        const bool bSameSize = windowWidth == frameWidth && windowHeight == frameHeight;
        // Row 0 of the frame is its top; row 0 of the window is its bottom.
        glBlitNamedFramebuffer(m_Framebuffer, 0, 0, 0, frameWidth, frameHeight, 0, windowHeight,
                               windowWidth, 0, GL_COLOR_BUFFER_BIT,
                               bSameSize ? GL_NEAREST : GL_LINEAR);
        eglSwapBuffers(m_Display, surface.handle);
    }

    HWND m_hWindow;
    EGLDisplay m_Display;
    EGLContext m_Context;  // the device's
    // The configuration of m_Context itself, so that the window surfaces are compatible with it.
    EGLConfig m_Config;
    GLuint m_Framebuffer = 0;
    std::vector<Surface> m_Surfaces;
};

}  // namespace

std::unique_ptr<CGlWindowPresenter> CreateEglWindowPresenter(HWND hWindow)
{
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContext context = eglGetCurrentContext();
    EGLint configId = 0;
    EGLint found = 0;
    EGLConfig config = nullptr;
    if (display != EGL_NO_DISPLAY && context != EGL_NO_CONTEXT &&
        eglQueryContext(display, context, EGL_CONFIG_ID, &configId)) {
        // Asking by ID selects the one configuration with that ID, whatever its other attributes.
        const EGLint wanted[] = {EGL_CONFIG_ID, configId, EGL_NONE};
        eglChooseConfig(display, wanted, &config, 1, &found);
    }
    // The count stays 0 if there is no current context or a query fails, so this one test covers
    // those cases as well.
    if (found != 1) {
        Platform::LogLine("OpenGL: the device's context is no EGL context with a window "
                          "configuration: the wallpaper shows no frames\n");
        return nullptr;
    }
    return std::make_unique<CEglWindowPresenter>(hWindow, display, context, config);
}
