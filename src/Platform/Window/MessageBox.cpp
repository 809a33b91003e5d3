// Message boxes through SDL; a log line where no box can be shown.
#include "Platform/Window/Video.h"
#include "Platform/Window/Window.h"
#include "Platform/Window/WindowNative.h"

#include "Platform/System/LogSink.h"

namespace Platform {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    text = text ? text : "";
    caption = caption ? caption : "Error";
    const UINT icon = type & 0xF0;
    const Uint32 flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                         : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                  : SDL_MESSAGEBOX_INFORMATION;
    if (Video::HasDisplay() &&
        SDL_ShowSimpleMessageBox(flags, caption, text, GetSdlWindow(owner)) == 0) {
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
    if (SDL_ShowMessageBox(&box, &chosen) != 0 || chosen != preferred.id)
        return cancel.id;
    return chosen;
}

}  // namespace Platform
