// Small helpers shared by the tuning suites.
#pragma once

#include "Support/LogMark.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <regex>
#include <string>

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
