// Test support: what the process log received since a point in a test.
#pragma once

#include "Utils/Log.h"

#include <string>

namespace SoundTest {

class LogCapture {
public:
    LogCapture() : m_Start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Start); }
    bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    std::size_t m_Start;
};

}  // namespace SoundTest
