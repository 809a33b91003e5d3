// Message boxes through SDL; where SDL shows none (its Wayland boxes run the zenity program),
// through the Qt module on the same display; a log line where no box can be shown.
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"

#include "Platform/Shell/QtMessageBox.h"
#include "Platform/System/LogSink.h"

#include <string_view>

namespace Platform {

namespace {

// The box through Qt, on the platform of SDL's windows; nullopt when it could not be shown.
std::optional<int> ShowThroughQt(const char* caption, const char* text, QtMessageBoxDesc::Icon icon,
                                 std::vector<QtMessageBoxButton> buttons, int escapeId)
{
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    Platform::LogLine("SDL shows no message box here (%s); Qt shows it\n", SDL_GetError());
    return ShowQtMessageBox({driver == "wayland" ? "wayland" : "xcb", caption, text, icon,
                             std::move(buttons), escapeId});
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    text = text ? text : "";
    caption = caption ? caption : "Error";
    const UINT icon = type & 0xF0;
    const Uint32 flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                         : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    if (Video::HasDisplay()) {
        if (SDL_ShowSimpleMessageBox(flags, caption, text, GetSdlWindow(owner)) == 0)
            return IDOK;
        const QtMessageBoxDesc::Icon qtIcon = icon == MB_ICONERROR ? QtMessageBoxDesc::Icon::Error
                                              : icon == MB_ICONWARNING
                                                  ? QtMessageBoxDesc::Icon::Warning
                                                  : QtMessageBoxDesc::Icon::Information;
        if (ShowThroughQt(caption, text, qtIcon, {{IDOK, "OK"}}, IDOK))
            return IDOK;
    }
    Platform::LogLine("Message box \"%s\": %s\n", caption, text);
    return IDOK;
}

int ShowChoiceBox(LPCSTR caption, LPCSTR text, const ChoiceButton& preferred,
                  const ChoiceButton& cancel)
{
    if (!Video::HasDisplay())
        return cancel.id;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, cancel.id, cancel.text},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, preferred.id, preferred.text},
    };
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.title = caption;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int chosen = cancel.id;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        chosen =
            ShowThroughQt(caption, text, QtMessageBoxDesc::Icon::Error,
                          {{cancel.id, cancel.text}, {preferred.id, preferred.text}}, cancel.id)
                .value_or(cancel.id);
    }
    return chosen == preferred.id ? preferred.id : cancel.id;
}

}  // namespace Platform
