// Pack messages for the scene-object tests and a fixture whose frame clock only moves when a
// test says so (the debug-timer mode), so playback is evaluated at exact clock times.
#pragma once

#include "Objects/Object.h"
#include "Objects/ScenePack.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline D3DXMATRIX Translated(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A camera (or any object) at (x, y, z) whose view runs along +y with z up.
inline D3DXMATRIX LookingAlongY(float x, float y, float z)
{
    return D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, x, y, z, 1);
}

// An opaque colour.
inline void SetColor(ScenePack::Color* pColor, float r, float g, float b)
{
    pColor->set_r(r);
    pColor->set_g(g);
    pColor->set_b(b);
    pColor->set_a(1.0f);
}

inline void WriteMatrix(ScenePack::Matrix* pMessage, const D3DXMATRIX& m)
{
    pMessage->clear_values();
    for (const auto& row : m.m)
        for (float value : row)
            pMessage->add_values(value);
}

// An object message with one key per time; key i is a translation by (10 i, 0, 0).
inline ScenePack::ObjectProperties PackObject(const std::string& name,
                                              const std::vector<int>& timesMs = {0}, int endMs = 0,
                                              const std::string& parent = "")
{
    ScenePack::ObjectProperties properties;
    properties.set_name(name);
    if (!parent.empty())
        properties.set_parentname(parent);
    properties.set_animtimestart(0);
    properties.set_animtimeend(endMs);
    for (size_t i = 0; i < timesMs.size(); ++i) {
        ScenePack::MatrixFrame* frame = properties.add_matrixframe();
        frame->set_time(timesMs[i]);
        WriteMatrix(frame->mutable_matrix(), Translated(10.0f * static_cast<float>(i), 0, 0));
    }
    return properties;
}

class CSceneClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        SetClock(0.0);
    }
    void TearDown() override
    {
        SetSceneCamera(nullptr);
        SetModifiersEnabled(true);
    }
    static void SetClock(double seconds) { GetGlobalTimer()->SetTime(static_cast<float>(seconds)); }
    // Sets the clock and evaluates the object's track there.
    static void EvaluateAt(Object& object, double seconds)
    {
        SetClock(seconds);
        object.EvaluateAnimation();
    }
    static float X(const Object& object) { return object.GetLocalMatrix()._41; }
};

// A light message of the kind, with colours, range 50 and two excluded objects.
inline ScenePack::Light PackLight(const std::string& name, ScenePack::Light::Type type)
{
    ScenePack::Light message;
    *message.mutable_object() = PackObject(name);
    message.set_type(type);
    SetColor(message.mutable_diffuse(), 1.0f, 0.5f, 0.25f);
    SetColor(message.mutable_specular(), 0.1f, 0.2f, 0.3f);
    SetColor(message.mutable_ambient(), 0.0f, 0.0f, 0.1f);
    message.set_range(50.0f);
    message.set_falloff(1.5f);
    message.set_attenconst(1.0f);
    message.set_attenlinear(0.5f);
    message.set_attenquad(0.25f);
    message.set_theta(0.3f);
    message.set_phi(0.6f);
    message.add_excludedobject("Sleigh");
    message.add_excludedobject("Snow");
    return message;
}
