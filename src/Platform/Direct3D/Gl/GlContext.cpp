/*
 * Creates and tracks OpenGL contexts through EGL without a window, and asks the current context
 * about its renderer. CreateSurfacelessGlContext gets the process-wide display, checks its
 * extensions, creates a 4.5 core context and makes it current before handing it over.
 * CGlContext::MakeCurrent remembers the current context per thread and skips the driver call when
 * nothing changes, so a derived class has to call ForgetCurrent as it is destroyed. The query
 * functions at the end read GL state and need a context current on the calling thread.
 */
#include "Platform/Direct3D/Gl/GlContext.h"

#include "Platform/System/LogSink.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace {

// A record per thread, because EGL binds a context to one thread. It knows only of switches made
// through CGlContext::MakeCurrent.
thread_local const CGlContext* t_pCurrentContext = nullptr;

// The surfaceless display, initialised once for the process and kept: EGL displays are
// per-process objects and terminating one under a live context would break it.
EGLDisplay SurfacelessDisplay()
{
    static EGLDisplay s_Display = EGL_NO_DISPLAY;
    static std::once_flag s_Once;
    // A failure is remembered too: s_Display stays EGL_NO_DISPLAY, and later calls return that
    // without trying or logging again.
    std::call_once(s_Once, [] {
        // Asked without a display, this looks at EGL's client extensions, the only ones that can
        // be known before a display exists.
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            Platform::LogLine(
                "OpenGL: EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)\n");
            return;
        }
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            Platform::LogLine("OpenGL: the EGL surfaceless display did not initialise (0x%x)\n",
                              static_cast<unsigned>(eglGetError()));
            return;
        }
        // Stored only after eglInitialize has succeeded, so callers get either a usable display or
        // EGL_NO_DISPLAY.
        s_Display = display;
    });
    return s_Display;
}

class CEglSurfacelessContext : public CGlContext {
public:
    CEglSurfacelessContext(EGLDisplay display, EGLContext context)
        : m_Display(display), m_Context(context)
    {
    }
    ~CEglSurfacelessContext() override
    {
        // Without this a later context allocated at the same address would be taken for the
        // current one, and MakeCurrent would skip the switch.
        ForgetCurrent();
        // EGL puts off destroying a context that is still current, so it is unbound first; another
        // context that is current here is left alone.
        if (eglGetCurrentContext() == m_Context)
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_Display, m_Context);
    }

protected:
    bool DoMakeCurrent() override
    {
        return eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context) == EGL_TRUE;
    }

private:
    EGLDisplay m_Display;
    EGLContext m_Context;
};

}  // namespace

// On failure the record keeps its old value, so the next call tries the switch again.
bool CGlContext::MakeCurrent()
{
    if (t_pCurrentContext == this)
        return true;
    if (!DoMakeCurrent()) {
        Platform::LogLine("OpenGL: the context could not be made current\n");
        return false;
    }
    t_pCurrentContext = this;
    return true;
}

void CGlContext::ForgetCurrent()
{
    if (t_pCurrentContext == this)
        t_pCurrentContext = nullptr;
}

namespace Platform {

std::unique_ptr<CGlContext> CreateSurfacelessGlContext()
{
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    // Both extensions are needed by what follows: one lets a context be current without surfaces,
    // the other lets it be created without a config. eglBindAPI selects desktop GL, as EGL starts
    // out with OpenGL ES.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") ||
        !eglBindAPI(EGL_OPENGL_API)) {
        Platform::LogLine("OpenGL: EGL cannot make surfaceless desktop GL contexts here\n");
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        Platform::LogLine("OpenGL: no OpenGL 4.5 core context (EGL error 0x%x)\n",
                          static_cast<unsigned>(eglGetError()));
        return nullptr;
    }
    auto result = std::make_unique<CEglSurfacelessContext>(display, context);
    // If this fails, the unique_ptr destroys the EGL context on return.
    if (!result->MakeCurrent())
        return nullptr;
    return result;
}

float GlMaxAnisotropy()
{
    // The limit may be queried only where the version or an extension defines it; elsewhere the
    // query would raise a GL error. The ARB and EXT forms share the same enum value.
    if (epoxy_gl_version() < 46 && !epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") &&
        !epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        return 1.0f;
    GLfloat largest = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &largest);
    return std::max(largest, 1.0f);
}

bool IsGlSoftwareRenderer()
{
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null without a usable context; the empty name then counts as not being a
    // software renderer.
    const std::string_view name = renderer ? renderer : "";
    return name.starts_with("llvmpipe") || name.starts_with("softpipe");
}

unsigned GlVideoMemoryBytes()
{
    // NVIDIA's answer and AMD's first value (the free texture memory) are in KiB.
    GLint freeKib[4] = {};
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
        glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, freeKib);
    else if (epoxy_has_gl_extension("GL_ATI_meminfo"))
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, freeKib);
    // The array starts as zeros, so this covers a renderer with neither extension as well as one
    // that reports nothing free.
    if (freeKib[0] <= 0)
        return kGlVideoMemoryEstimate;
    // Whole megabytes, and at most what the unsigned holds.
    const std::uint64_t megabytes = (static_cast<std::uint64_t>(freeKib[0]) + 512) / 1024;
    // An answer of 1000000 KiB rounds to 977 MB, which is 1024458752 bytes. Anything above 4095 MB
    // is held at 0xFFF00000, the last whole megabyte that fits in 32 bits.
    return static_cast<unsigned>(std::min<std::uint64_t>(megabytes << 20, 0xFFF00000u));
}

}  // namespace Platform
