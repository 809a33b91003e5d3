// What the process log received after the mark was taken.
#pragma once

#include "Support/TextMark.h"
#include "Utils/Log.h"

#include <string>

struct CProcessLogText {
    static std::string Text() { return g_Log.GetText(); }
};

using CLogMark = CTextMark<CProcessLogText>;
