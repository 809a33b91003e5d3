// The process log: one text log (g_Log) that every part writes to through LogPrint. Each line
// starts with the local time, every message is written through to the file and flushed at once,
// and everything written is also kept in memory. A line budget can suspend writing, after which
// only the newest messages are held until the budget is lifted.
// Thread-safe: LogPrint and the log's operations may be called from any thread.
// Does not: rotate or trim files, or filter by level (lines carry their own wording).
#pragma once

#include "Platform/System/WinTypes.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CLog {
public:
    CLog() = default;
    virtual ~CLog() = default;

    virtual bool Write(const char* text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return {}; }
    virtual std::string GetFilePath();

    // True when the last message through LogPrint ended with a newline.
    bool m_bAtLineStart = true;

protected:
    bool m_bFileOpen = false;
    std::string m_FilePath;
};

class CLogFile : public CLog {
public:
    CLogFile() = default;
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    bool Open(const char* path, const char* mode);
    // Opens as Open does, then writes into the file the text logged so far, so that lines
    // logged before the file could be opened (command-line, settings and folder trouble)
    // reach the file that a user reads.
    bool OpenWithEarlierText(const char* path, const char* mode);
    // Opens as OpenWithEarlierText(path, "w+") does, but only when no other open file (of this
    // process or another) holds the file through this call: false, the file untouched, when one
    // does. The hold (an exclusive flock) ends when the file is closed; programs this process
    // starts do not inherit it.
    bool OpenExclusiveWithEarlierText(const char* path);
    bool Append(const char* text);

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetFilePath() override;
    // -1: unlimited; n > 0: n more messages may be written; 0: messages are held back.
    virtual void SetLineBudget(int budget);

    static constexpr unsigned kHeldLineCapacity = 10;

private:
    bool OpenLocked(const char* path, const char* mode);
    // Writes into `file`, opened from `path`, from now on; false when it is null.
    bool UseFileLocked(FILE* file, const char* path);
    void WriteEarlierTextLocked();
    void AppendLocked(std::string_view text);

    std::mutex m_Mutex;
    FILE* m_pFile = nullptr;
    std::string m_Text;
    int m_LineBudget = -1;
    std::deque<std::string> m_HeldLines;  // oldest first
};

// Stands for another log (g_ExternLog stands for g_Log); nothing writes to it.
class CExternLog : public CLogFile {
public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}
    CLog* GetTarget() const { return m_pTarget; }

private:
    CLog* m_pTarget;
};

extern CLogFile g_Log;
extern CExternLog g_ExternLog;

inline constexpr size_t kLogBufferSize = 15000;
// LogPrint keeps at most this many formatted characters of one message.
inline constexpr size_t kLogMaxMessageLength = 14997;

// Formats the message, adds the time prefixes and hands it to log->Write.
bool LogPrint(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// While one lives, LogPrint on its thread writes at most `limit` messages of each format; later
// ones are only counted, and at its end one line per such format gives the count and the last of
// them: "and 12 more like: <message>". For loops that log on bad input, so that a script or a
// file repeating one mistake cannot flood the log. Scopes nest: the outermost one counts.
class CLogRepeatLimit {
public:
    explicit CLogRepeatLimit(unsigned limit);
    ~CLogRepeatLimit();
    CLogRepeatLimit(const CLogRepeatLimit&) = delete;
    CLogRepeatLimit& operator=(const CLogRepeatLimit&) = delete;

private:
    friend bool LogPrint(CLog* log, const char* format, ...);
    // Whether the message may be written; counts it either way.
    bool Admit(CLog* log, const char* format, const char* message);

    struct Format {
        CLog* log = nullptr;
        unsigned written = 0;
        unsigned heldBack = 0;
        std::string lastHeldBack;
    };
    unsigned m_Limit;
    bool m_bOutermost;
    std::vector<Format> m_Formats;                          // in the order first seen
    std::unordered_map<const char*, size_t> m_FormatIndex;  // by the format's address
};

// Appends text to out with "hh:mm:ss:mmmm - " prefixes stamped with `now`: one before the text
// when atLineStart, and one after every newline that is not the text's last character.
// Returns whether the text ends with a newline.
bool LogAddTimePrefixes(std::string_view text, bool atLineStart, const SYSTEMTIME& now,
                        std::string& out);
