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

}  // namespace Platform
