// Small helpers shared by the tuning suites.
#pragma once

#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <regex>
#include <string>

// Collects what the process log receives from its construction on.
class LogCapture {
public:
    LogCapture() : m_Start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Start); }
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

private:
    size_t m_Start;
};

// Parses the given lines (LF-separated) as a tuning file into the tree.
inline bool LoadText(TuningControl& tuning, const std::string& text)
{
    return tuning.LoadControlFile(text);
}

inline TuningControl::CLeaf* Leaf(TuningControl& tuning, const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        segments.push_back(path.substr(start, dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return tuning.GetRoot().FindLeafByPath(segments);
}
