#include "Platform/Shell/TrayIcon.h"

#include "Platform/Shell/QtModule.h"
#include "Platform/System/LogSink.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Platform {

namespace {

// The module's entry point, looked up once for the process.
CreateTrayIconEntry LoadModuleEntry()
{
    static const auto s_Entry =
        reinterpret_cast<CreateTrayIconEntry>(FindQtModuleSymbol(kCreateTrayIconSymbol));
    return s_Entry;
}

// The icon with the time its pumps take, logged when it goes: what the wallpaper benchmark asks
// for with ND_LOG_TRAY_PUMP, as the pump runs on every idle pass of the main loop.
class CPumpTimedTrayIcon final : public CTrayIcon {
public:
    explicit CPumpTimedTrayIcon(std::unique_ptr<CTrayIcon> icon) : m_pIcon(std::move(icon)) {}
    ~CPumpTimedTrayIcon() override
    {
        if (m_Pumps > 0)
            LogLine("Tray pump: %llu passes, %.3f ms on average, %.3f ms at most\n", m_Pumps,
                    m_Total.count() / static_cast<double>(m_Pumps), m_Longest.count());
    }

    void Pump() override
    {
        const auto start = std::chrono::steady_clock::now();
        m_pIcon->Pump();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        ++m_Pumps;
        m_Total += took;
        m_Longest = std::max(m_Longest, took);
    }
    void ShowMessage(const std::string& title, const std::string& text, int milliseconds) override
    {
        m_pIcon->ShowMessage(title, text, milliseconds);
    }

private:
    std::unique_ptr<CTrayIcon> m_pIcon;
    unsigned long long m_Pumps = 0;
    std::chrono::duration<double, std::milli> m_Total{0}, m_Longest{0};
};

bool CanOpenXDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

std::unique_ptr<CTrayIcon> CreateTrayIcon(TrayIconDesc desc)
{
    // Qt ends the process when its X connection fails: it is only started where one opens.
    if (!CanOpenXDisplay()) {
        LogLine("Tray: no X display; no tray icon\n");
        return nullptr;
    }
    const CreateTrayIconEntry entry = LoadModuleEntry();
    if (entry == nullptr)
        return nullptr;
    std::unique_ptr<CTrayIcon> icon(entry(&desc, LogFromQtModule));
    if (icon && std::getenv("ND_LOG_TRAY_PUMP") != nullptr)
        return std::make_unique<CPumpTimedTrayIcon>(std::move(icon));
    return icon;
}

}  // namespace Platform
