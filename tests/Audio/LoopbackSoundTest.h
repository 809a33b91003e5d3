// The fixture of the suites that play through the sound output: the loopback device (nothing
// reaches a speaker; a test mixes what it wants to hear) with the output started on it, and the
// sound resources served from memory by name ("#<id>" for a numbered one).
#pragma once

#include "Audio/DirectSoundOutput.h"
#include "Audio/SoundResource.h"

#include "LoopbackOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

class LoopbackSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Sound::SetLoopbackOutput(true);
        ASSERT_EQ(InitDirectSound(nullptr), S_OK);
        SetSoundResourceFinder([this](UINT id, const char* name, SoundResourceBytes* out) {
            const auto it = m_Resources.find(id ? "#" + std::to_string(id) : std::string(name));
            if (it == m_Resources.end())
                return false;
            *out = {it->second.data(), it->second.size()};
            return true;
        });
    }
    void TearDown() override
    {
        SetSoundResourceFinder({});
        ReleaseDirectSound();
        Platform::Sound::SetLoopbackOutput(false);
    }

    std::map<std::string, std::vector<BYTE>> m_Resources;
};
