// What a growing log text received after the mark was taken. `Source::Text()` gives the whole
// text so far; the engine's log (LogMark.h) and the platform sink (PlatformLogMark.h) are sources.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

template <typename Source>
class CTextMark {
public:
    CTextMark() : m_Start(Source::Text().size()) {}
    std::string Text() const { return Source::Text().substr(m_Start); }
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
