#include "Platform/Window/ScriptedInput.h"

#include <cassert>

namespace Platform {
namespace {

CScriptedInput* g_pScript = nullptr;

bool InRange(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256;
}

}  // namespace

CScriptedInput::CScriptedInput()
{
    assert(!g_pScript && "only one scripted input at a time");
    g_pScript = this;
}

CScriptedInput::~CScriptedInput()
{
    g_pScript = nullptr;
}

void CScriptedInput::SetKeyDown(int virtualKey, bool down)
{
    if (InRange(virtualKey))
        m_Down[virtualKey] = down;
}

void CScriptedInput::SetToggled(int virtualKey, bool toggled)
{
    if (InRange(virtualKey))
        m_Toggled[virtualKey] = toggled;
}

void CScriptedInput::SetCursor(int x, int y)
{
    m_Cursor = {x, y};
}

void CScriptedInput::MoveMouse(int dx, int dy)
{
    m_Cursor.x += dx;
    m_Cursor.y += dy;
    m_MotionX += dx;
    m_MotionY += dy;
}

void CScriptedInput::TurnWheel(int notches)
{
    m_Wheel += notches * 120;
}

SHORT CScriptedInput::KeyState(int virtualKey) const
{
    if (!InRange(virtualKey))
        return 0;
    return static_cast<SHORT>((m_Down[virtualKey] ? 0x8000 : 0) | (m_Toggled[virtualKey] ? 1 : 0));
}

void CScriptedInput::Warp(int x, int y)
{
    m_Cursor = {x, y};
    m_Warps.push_back(m_Cursor);
}

void CScriptedInput::TakeMotion(LONG* pX, LONG* pY, LONG* pWheel)
{
    *pX = m_MotionX;
    *pY = m_MotionY;
    *pWheel = m_Wheel;
    m_MotionX = m_MotionY = m_Wheel = 0;
}

CScriptedInput* GetScriptedInput()
{
    return g_pScript;
}

}  // namespace Platform
