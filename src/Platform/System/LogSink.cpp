#include "Platform/System/LogSink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

namespace {

// Both are constant-initialised, so code that runs during static construction can log.
constinit std::atomic<LogSink> g_Sink{nullptr};
constinit std::mutex g_KeptMutex;
// Lines logged while no sink was installed, oldest first; guarded by g_KeptMutex.
std::vector<std::string>& KeptLines()
{
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace

void LogLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);

    if (const LogSink sink = g_Sink.load()) {
        sink(text.c_str());
        return;
    }
    std::lock_guard lock(g_KeptMutex);
    // Checked again under the lock: a sink installed meanwhile has already taken the kept lines.
    if (const LogSink sink = g_Sink.load()) {
        sink(text.c_str());
        return;
    }
    KeptLines().push_back(std::move(text));
}

LogSink SetLogSink(LogSink sink)
{
    std::lock_guard lock(g_KeptMutex);
    const LogSink previous = g_Sink.exchange(sink);
    if (sink) {
        for (const std::string& line : KeptLines())
            sink(line.c_str());
        KeptLines().clear();
    }
    return previous;
}

}  // namespace Platform
