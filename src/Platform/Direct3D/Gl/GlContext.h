// OpenGL 4.5 core contexts for the Gl backend of the Direct3D stand-in. A device owns one
// context and makes it current before it touches GL; the headless kind here is an EGL
// surfaceless context on Mesa (no display, no window), which the tests and the testing mode use.
// A windowed kind (one per swap chain window) derives from CGlContext the same way.
// Does not: create windows, present to them, or load GL entry points (libepoxy resolves them).
#pragma once

#include <memory>

class CGlContext {
public:
    CGlContext() = default;
    virtual ~CGlContext() = default;
    CGlContext(const CGlContext&) = delete;
    CGlContext& operator=(const CGlContext&) = delete;

    // Makes this context current on the calling thread unless it is already; false on failure.
    bool MakeCurrent();

protected:
    virtual bool DoMakeCurrent() = 0;
    // Forgets that this context is current (before it is destroyed).
    void ForgetCurrent();
};

namespace Platform {

// A new OpenGL 4.5 core context through EGL on Mesa's surfaceless platform, current on the
// calling thread; null (with a log line) when EGL, the platform or GL 4.5 is not available.
std::unique_ptr<CGlContext> CreateSurfacelessGlContext();

// The largest anisotropy of texture filtering that the current context offers (GL 4.6, or
// ARB_ or EXT_texture_filter_anisotropic); 1 without anisotropic filtering.
float GlMaxAnisotropy();

// Whether the current context draws with one of Mesa's software rasterisers (llvmpipe, softpipe),
// on the processor and in system memory.
bool IsGlSoftwareRenderer();

// What the video memory is taken to be when the renderer does not say (Mesa's software
// renderers among them): an estimate that lets callers' budgets work.
inline constexpr unsigned kGlVideoMemoryEstimate = 512u << 20;
// The free video memory of the current context's renderer in bytes, in whole megabytes as
// Direct3D gives it: NVIDIA's and AMD's extensions tell it (core GL does not), otherwise the
// estimate above.
unsigned GlVideoMemoryBytes();

}  // namespace Platform
