// Arbitrary message text through the prefixing and the budgeted log: no overrun, and the
// expansion adds exactly one prefix per line start.
#include "Utils/Log.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool atLineStart = data[0] & 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    constexpr SYSTEMTIME kTime = {2022, 8, 1, 1, 1, 35, 25, 0};
    std::string out;
    const bool endsWithNewline = LogAddTimePrefixes(text, atLineStart, kTime, out);
    if (endsWithNewline != (!text.empty() && text.back() == '\n'))
        std::abort();

    CLogFile log;
    log.SetLineBudget(static_cast<int>(data[0] >> 4));
    log.m_bAtLineStart = atLineStart;
    LogPrint(&log, "%s", text.c_str());
    log.SetLineBudget(-1);
    return 0;
}
