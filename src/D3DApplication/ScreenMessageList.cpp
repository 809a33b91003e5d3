/*
 * Keeps timed texts on a local clock that runs off a parent timer. Add stamps a message with its
 * start and stores it; Render drops the expired ones, works out the fade of the rest from their
 * age and queues each visible text twice.
 */
#include "D3DApplication/ScreenMessageList.h"

#include "Graphics/CachedText.h"

#include <algorithm>

ScreenMessageList& ScreenMessageList::Instance()
{
    static ScreenMessageList s_List(GetGlobalTimer());
    return s_List;
}

ScreenMessageList::ScreenMessageList(CTimer* parentTimer) : m_Timer(1.0f, 0.0f, parentTimer) {}

void ScreenMessageList::Add(const std::string& text, float x, float y, const float color[4],
                            float scale, float delay, float duration)
{
    ScreenMessage message;
    message.Text = text;
    // With a delay the start lies ahead of the clock, so Render sees a negative age and keeps the
    // message without drawing it.
    message.StartTime = static_cast<float>(m_Timer.GetTime()) + delay;
    message.Duration = duration;
    message.X = x;
    message.Y = y;
    std::copy(color, color + 4, message.Color);
    message.Scale = scale;
    m_Messages.push_back(std::move(message));
}

void ScreenMessageList::ShiftStartTimes(float seconds)
{
    for (ScreenMessage& message : m_Messages)
        message.StartTime -= seconds;
}

void ScreenMessageList::Render(CachedText& text)
{
    const float now = static_cast<float>(m_Timer.GetTime());
    std::erase_if(m_Messages, [now](const ScreenMessage& message) {
        return now - message.StartTime > message.Duration;
    });
    for (ScreenMessage& message : m_Messages) {
        const float age = now - message.StartTime;
        if (!(age > 0.0f && age < message.Duration))
            continue;
        // The fades scale the colour's own alpha: at 1.0, an age of 0.1 s in a 0.25 s fade-in
        // gives 0.4. When a message is shorter than both fades together, both factors can apply at
        // once.
        float alpha = message.Color[3];
        if (age < m_fFadeInTime)
            alpha = alpha * age / m_fFadeInTime;
        if (age > message.Duration - m_fFadeOutTime)
            alpha = alpha * (message.Duration - age) / m_fFadeOutTime;
        message.Alpha = static_cast<int>(alpha * 255.0f);
        text.AddText(message.Text, message.X, message.Y, 0.0f, 0.0f, 0.0f, alpha, message.Scale);
        text.AddText(message.Text, message.X - m_fShadowX, message.Y - m_fShadowY, message.Color[0],
                     message.Color[1], message.Color[2], alpha, message.Scale);
    }
}
