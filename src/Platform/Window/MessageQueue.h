// What the window table tells the message queue. Internal to the window module.
#pragma once

#include "Platform/System/WinTypes.h"

namespace Platform::MessageQueue {

// Drops the messages posted to a destroyed window and its timers.
void ForgetWindow(HWND window);

}  // namespace Platform::MessageQueue
