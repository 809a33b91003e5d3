// Timed on-screen texts: each message appears after its delay, fades in, stays for its duration
// and fades out, drawn with a dark shadow; a message whose time is up removes itself. The hotkey
// hints are such messages. One list per process, on the global clock.
// Does not: draw by itself (Render adds the texts to the frame's text batch), or wrap lines.
#pragma once

#include "Utils/Timer.h"

#include <string>
#include <vector>

class CachedText;

struct ScreenMessage {
    std::string Text;
    float StartTime = 0.0f;  // seconds on the list's clock
    float Duration = 0.0f;
    float X = 0.0f, Y = 0.0f;
    float Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Scale = 1.0f;
    int Alpha = 0;  // 0..255, as last drawn
};

class ScreenMessageList {
public:
    static ScreenMessageList& Instance();

    // A list on its own clock (tests); the process's list runs on the global timer.
    explicit ScreenMessageList(CTimer* parentTimer);

    void Add(const std::string& text, float x, float y, const float color[4], float scale,
             float delay, float duration);
    // Drops the messages whose time is up and adds the visible ones, shadow first.
    void Render(CachedText& text);
    // Moves every message's start time earlier by seconds.
    void ShiftStartTimes(float seconds);

    std::vector<ScreenMessage>& GetMessages() { return m_Messages; }
    CLocalTimer& GetTimer() { return m_Timer; }

    float m_fFadeInTime = 0.25f;
    float m_fFadeOutTime = 0.25f;
    float m_fShadowX = 0.8f;
    float m_fShadowY = 0.9f;

private:
    CLocalTimer m_Timer;
    std::vector<ScreenMessage> m_Messages;
};
