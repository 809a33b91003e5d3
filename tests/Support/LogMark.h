// What the process log received after the mark was taken.
#pragma once

#include "Utils/Log.h"

#include <algorithm>
#include <cstddef>
#include <string>

class CLogMark {
public:
    CLogMark() : m_Start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Start); }
    bool Contains(const std::string& fragment) const
    {
        return Text().find(fragment) != std::string::npos;
    }
    // How often the fragment appears, overlapping appearances counted each.
    int Count(const std::string& fragment) const
    {
        const std::string text = Text();
        int count = 0;
        for (size_t at = text.find(fragment); at != std::string::npos;
             at = text.find(fragment, at + 1)) {
            ++count;
        }
        return count;
    }
    size_t Lines() const
    {
        const std::string text = Text();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    size_t m_Start;
};
