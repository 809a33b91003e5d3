// What went through Platform::LogLine after the mark was taken, for the platform's own tests,
// which know the platform's sink and not the engine's log. The first mark puts a recording sink
// in front of the installed one, which still receives every line.
#pragma once

#include "Platform/System/LogSink.h"
#include "Support/TextMark.h"

#include <mutex>
#include <string>

class CPlatformLogText {
public:
    static std::string Text()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            const Platform::LogSink next = Platform::SetLogSink(&Record);
            std::lock_guard lock(Recorded().mutex);
            Recorded().next = next;
        });
        std::lock_guard lock(Recorded().mutex);
        return Recorded().text;
    }

private:
    struct Recording {
        std::mutex mutex;
        std::string text;
        Platform::LogSink next = nullptr;
    };
    static Recording& Recorded()
    {
        static Recording recording;
        return recording;
    }
    static void Record(const char* text)
    {
        Platform::LogSink next = nullptr;
        {
            std::lock_guard lock(Recorded().mutex);
            Recorded().text += text;
            next = Recorded().next;
        }
        if (next)
            next(text);
    }
};

using CPlatformLogMark = CTextMark<CPlatformLogText>;
