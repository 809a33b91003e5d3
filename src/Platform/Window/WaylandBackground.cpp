#include "Platform/Window/WaylandBackground.h"

#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"
#include "Platform/Window/WindowTable.h"

#include "Platform/System/Clock.h"
#include "Platform/System/LogSink.h"

#include <SDL_syswm.h>
#include <wayland-client.h>
#include <wayland-egl.h>
#include <wayland-layer-shell-client.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Platform {
namespace {

// What the surfaces are for, as the compositor's rules and logs name them.
constexpr const char* kSurfaceScope = "wallpaper";

// The compositor asks for no frame of a surface it does not show (beneath a full-screen window,
// on an output that is off): one whose last frame it has not shown for this long is hidden. A
// shown surface's answer comes within a refresh or two.
constexpr DWORD kHiddenAfterMilliseconds = 1000;

// A surface and the EGL native window on it; the window goes first.
struct CSurface {
    wl_surface* pSurface = nullptr;
    wl_egl_window* pEglWindow = nullptr;
    // The compositor's answer to come when it shows the last frame asked about, and when that
    // frame was asked about.
    wl_callback* pFrameShown = nullptr;
    DWORD frameAskedAt = 0;

    bool IsHidden(DWORD now) const
    {
        return !pEglWindow || (pFrameShown && now - frameAskedAt >= kHiddenAfterMilliseconds);
    }
    ~CSurface()
    {
        if (pFrameShown)
            wl_callback_destroy(pFrameShown);
        if (pEglWindow)
            wl_egl_window_destroy(pEglWindow);
        wl_surface_destroy(pSurface);
    }
};

void OnFrameShown(void* pData, wl_callback* pCallback, std::uint32_t)
{
    auto& surface = *static_cast<CSurface*>(pData);
    wl_callback_destroy(pCallback);
    surface.pFrameShown = nullptr;
}

const wl_callback_listener kFrameShownListener = {OnFrameShown};

// The display connection of SDL's Wayland driver, which SDL names only through a window.
wl_display* SdlDisplay()
{
    SDL_Window* pProbe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!pProbe)
        return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    wl_display* pDisplay =
        SDL_GetWindowWMInfo(pProbe, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND
            ? info.info.wl.display
            : nullptr;
    SDL_DestroyWindow(pProbe);
    return pDisplay;
}

void LogNoLayerShell()
{
    Platform::LogLine("The Wayland compositor offers no %s: no wallpaper beneath its windows\n",
                      kLayerShellInterface);
}

}  // namespace

bool IsWaylandDisplay()
{
    return Video::HasDisplay() && std::string_view(SDL_GetCurrentVideoDriver()) == "wayland";
}

struct CWaylandBackground::COutput {
    std::uint32_t name = 0;  // the output's global
    wl_output* pOutput = nullptr;
    zwlr_layer_surface_v1* pLayerSurface = nullptr;
    // Shared with the frames' presenter, which may hold it after the output went away.
    std::shared_ptr<CSurface> pSurface;

    void ReleaseSurface()
    {
        if (pLayerSurface)
            zwlr_layer_surface_v1_destroy(pLayerSurface);
        pLayerSurface = nullptr;
        pSurface.reset();
    }
    ~COutput()
    {
        ReleaseSurface();
        wl_output_destroy(pOutput);
    }
};

namespace {

void OnConfigure(void* pData, zwlr_layer_surface_v1* pLayerSurface, std::uint32_t serial,
                 std::uint32_t width, std::uint32_t height)
{
    auto& output = *static_cast<CWaylandBackground::COutput*>(pData);
    zwlr_layer_surface_v1_ack_configure(pLayerSurface, serial);
    // Anchored to every edge, the surface is as large as its output; an output not sized yet
    // gets its window from a later configure.
    if (width == 0 || height == 0 || !output.pSurface)
        return;
    CSurface& surface = *output.pSurface;
    if (surface.pEglWindow)
        wl_egl_window_resize(surface.pEglWindow, static_cast<int>(width), static_cast<int>(height),
                             0, 0);
    else
        surface.pEglWindow = wl_egl_window_create(surface.pSurface, static_cast<int>(width),
                                                  static_cast<int>(height));
}

void OnClosed(void* pData, zwlr_layer_surface_v1*)
{
    static_cast<CWaylandBackground::COutput*>(pData)->ReleaseSurface();
}

const zwlr_layer_surface_v1_listener kLayerSurfaceListener = {OnConfigure, OnClosed};

}  // namespace

std::unique_ptr<CWaylandBackground> CWaylandBackground::Create(const char* name)
{
    wl_display* pDisplay = SdlDisplay();
    if (!pDisplay) {
        Platform::LogLine("SDL names no Wayland display connection (%s)\n", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<CWaylandBackground> pBackground(new CWaylandBackground(pDisplay, name));
    if (!pBackground->m_pLayerShell || !pBackground->m_pCompositor) {
        LogNoLayerShell();
        return nullptr;
    }
    for (const std::unique_ptr<COutput>& pOutput : pBackground->m_Outputs)
        pBackground->AddSurface(*pOutput);
    // The first configure of each surface, so that the first frame has somewhere to go.
    wl_display_roundtrip(pDisplay);
    return pBackground;
}

CWaylandBackground::CWaylandBackground(wl_display* pDisplay, const char* name)
    : m_pDisplay(pDisplay), m_Name(name ? name : "")
{
    static const wl_registry_listener s_Listener = {
        [](void* pData, wl_registry*, std::uint32_t global, const char* interface,
           std::uint32_t version) {
            static_cast<CWaylandBackground*>(pData)->AddGlobal(global, interface, version);
        },
        [](void* pData, wl_registry*, std::uint32_t global) {
            static_cast<CWaylandBackground*>(pData)->RemoveGlobal(global);
        }};
    m_pRegistry = wl_display_get_registry(pDisplay);
    wl_registry_add_listener(m_pRegistry, &s_Listener, this);
    wl_display_roundtrip(pDisplay);
    m_bListed = true;
}

CWaylandBackground::~CWaylandBackground()
{
    m_Outputs.clear();
    if (m_pLayerShell)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_pLayerShell));
    if (m_pCompositor)
        wl_compositor_destroy(m_pCompositor);
    wl_registry_destroy(m_pRegistry);
    wl_display_flush(m_pDisplay);
}

void CWaylandBackground::AddGlobal(std::uint32_t name, const char* interface, std::uint32_t version)
{
    const std::string_view kind = interface;
    if (kind == wl_compositor_interface.name && !m_pCompositor) {
        m_pCompositor = static_cast<wl_compositor*>(wl_registry_bind(
            m_pRegistry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
    } else if (kind == kLayerShellInterface && !m_pLayerShell) {
        m_pLayerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(m_pRegistry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (kind == wl_output_interface.name) {
        auto pOutput = std::make_unique<COutput>();
        pOutput->name = name;
        pOutput->pOutput =
            static_cast<wl_output*>(wl_registry_bind(m_pRegistry, name, &wl_output_interface, 1));
        if (m_bListed && m_pLayerShell && m_pCompositor)
            AddSurface(*pOutput);
        m_Outputs.push_back(std::move(pOutput));
    }
}

void CWaylandBackground::RemoveGlobal(std::uint32_t name)
{
    std::erase_if(m_Outputs, [name](const std::unique_ptr<COutput>& pOutput) {
        return pOutput->name == name;
    });
}

void CWaylandBackground::AddSurface(COutput& output)
{
    auto pSurface = std::make_shared<CSurface>();
    pSurface->pSurface = wl_compositor_create_surface(m_pCompositor);
    // An empty input region: clicks and touches go past the wallpaper.
    wl_region* pNoInput = wl_compositor_create_region(m_pCompositor);
    wl_surface_set_input_region(pSurface->pSurface, pNoInput);
    wl_region_destroy(pNoInput);
    output.pSurface = std::move(pSurface);
    // The bottom layer: above the background layer, where the compositor's own picture is
    // (sway's swaybg; within one layer sway 1.7 puts a newer surface beneath an older one), and
    // still beneath every window, which the compositor stacks between the bottom and top layers.
    output.pLayerSurface = zwlr_layer_shell_v1_get_layer_surface(
        m_pLayerShell, output.pSurface->pSurface, output.pOutput, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
        m_Name.c_str());
    zwlr_layer_surface_v1_set_anchor(output.pLayerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Docked panels (sway's bar) share the bottom layer: the wallpaper keeps out of the room
    // they take, whichever of the two came first.
    zwlr_layer_surface_v1_set_exclusive_zone(output.pLayerSurface, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        output.pLayerSurface, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_add_listener(output.pLayerSurface, &kLayerSurfaceListener, &output);
    // Committed without a buffer: the compositor answers with the surface's size.
    wl_surface_commit(output.pSurface->pSurface);
}

void CWaylandBackground::AskWhenFrameShown()
{
    for (const std::unique_ptr<COutput>& pOutput : m_Outputs) {
        CSurface* pSurface = pOutput->pSurface.get();
        // A frame not shown yet keeps its question: the answer to it tells whether the surface
        // is shown at all.
        if (!pSurface || !pSurface->pEglWindow || pSurface->pFrameShown)
            continue;
        pSurface->pFrameShown = wl_surface_frame(pSurface->pSurface);
        wl_callback_add_listener(pSurface->pFrameShown, &kFrameShownListener, pSurface);
        pSurface->frameAskedAt = timeGetTime();
    }
}

bool CWaylandBackground::IsHidden() const
{
    const DWORD now = timeGetTime();
    return std::all_of(m_Outputs.begin(), m_Outputs.end(), [now](const auto& pOutput) {
        return !pOutput->pSurface || pOutput->pSurface->IsHidden(now);
    });
}

std::vector<std::shared_ptr<void>> CWaylandBackground::EglWindows() const
{
    std::vector<std::shared_ptr<void>> windows;
    for (const std::unique_ptr<COutput>& pOutput : m_Outputs)
        if (pOutput->pSurface && pOutput->pSurface->pEglWindow)
            windows.emplace_back(pOutput->pSurface, pOutput->pSurface->pEglWindow);
    return windows;
}

HWND CreateWaylandDesktopWindow(const CWaylandOffer& compositor, LPCSTR className,
                                LPCSTR windowName, DWORD style, int x, int y, int width, int height)
{
    // Without the layer shell the compositor has no place for a wallpaper, whatever else it has.
    if (!compositor.bLayerShell) {
        LogNoLayerShell();
        return nullptr;
    }
    if (!IsWaylandDisplay()) {
        Platform::LogLine("Can't create a desktop window: SDL does not run on the compositor\n");
        return nullptr;
    }
    std::shared_ptr<CWaylandBackground> pBackground = CWaylandBackground::Create(kSurfaceScope);
    if (!pBackground)
        return nullptr;
    WindowTable::CWindow window;
    window.m_strTitle = windowName ? windowName : "";
    window.m_dwStyle = style;
    window.m_rcOffScreen = {x, y, x + width, y + height};
    window.m_pWaylandBackground = std::move(pBackground);
    return WindowTable::Add(className, std::move(window));
}

std::optional<std::vector<std::shared_ptr<void>>> GetEglNativeWindows(HWND window)
{
    const WindowTable::CWindow* found = WindowTable::Find(window);
    if (!found || !found->m_pWaylandBackground)
        return std::nullopt;
    return found->m_pWaylandBackground->EglWindows();
}

void NoteEglFrame(HWND window)
{
    if (const WindowTable::CWindow* found = WindowTable::Find(window);
        found && found->m_pWaylandBackground)
        found->m_pWaylandBackground->AskWhenFrameShown();
}

}  // namespace Platform
