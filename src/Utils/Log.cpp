/*
 * Turns printf-style messages into time-stamped text and stores it in memory and, while a file is
 * open, in that file. A message passes through LogPrint's shared buffer, then the thread's repeat
 * limit, then the time prefixes, and last the log's line budget, which may hold it back. LogPrint
 * keeps g_PrintMutex through all of this and Write takes the log's own m_Mutex inside it, so the
 * locks nest in that order. Methods ending in Locked expect m_Mutex to be held already, as it is
 * not recursive.
 */
#include "Utils/Log.h"

#include "Platform/System/Clock.h"
#include "Platform/System/LogSink.h"

#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

// Constructed before every other static object of the program (and destroyed after them), so
// code that runs during static initialisation or destruction can log.
CExternLog g_ExternLog __attribute__((init_priority(101))) (&g_Log);
CLogFile g_Log __attribute__((init_priority(101)));

namespace {

// Makes g_Log the platform layer's sink as soon as it exists: constructed right after it (same
// priority, later in this file), and never uninstalled, as g_Log outlives every other static.
struct PlatformLogSinkInstaller {
    PlatformLogSinkInstaller()
    {
        // Passing the text through "%s" keeps percent signs in it from being read as conversions.
        // It also makes all platform messages one format to a CLogRepeatLimit.
        Platform::SetLogSink([](const char* text) { LogPrint(&g_Log, "%s", text); });
    }
} g_PlatformLogSinkInstaller __attribute__((init_priority(101)));

}  // namespace

namespace {

constexpr char kBudgetWarning[] =
    "WARNING! Maximum lines count was reached. Logging was suspended.\n";

// Guards the shared format buffer and every log's at-line-start flag, so that concurrent
// messages never interleave inside LogPrint.
constinit std::mutex g_PrintMutex;
constinit char g_FormatBuffer[kLogBufferSize];
// The outermost repeat limit of this thread, if any.
thread_local constinit CLogRepeatLimit* t_pRepeatLimit = nullptr;

void AppendPrefix(const SYSTEMTIME& now, std::string& out)
{
    char prefix[32];
    // 42 ms after 12:05:09 gives "12:05:09:0042 - ", 16 characters.
    const int length =
        std::snprintf(prefix, sizeof(prefix), "%02u:%02u:%02u:%04u - ", unsigned{now.wHour},
                      unsigned{now.wMinute}, unsigned{now.wSecond}, unsigned{now.wMilliseconds});
    out.append(prefix, static_cast<size_t>(length));
}

}  // namespace

std::string CLog::GetFilePath()
{
    return m_FilePath;
}

CLogFile::~CLogFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CLogFile::Open(const char* path, const char* mode)
{
    std::lock_guard lock(m_Mutex);
    return OpenLocked(path, mode);
}

bool CLogFile::OpenWithEarlierText(const char* path, const char* mode)
{
    std::lock_guard lock(m_Mutex);
    if (!OpenLocked(path, mode))
        return false;
    // Done under the same lock as the opening: a message written in between would reach the file
    // twice, once directly and once from m_Text.
    WriteEarlierTextLocked();
    return true;
}

bool CLogFile::OpenExclusiveWithEarlierText(const char* path)
{
    std::lock_guard lock(m_Mutex);
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Emptied only once held, so that the file of the process that holds it stays whole.
    FILE* file = nullptr;
    // LOCK_NB fails at once instead of waiting for the holder. fdopen does not truncate, even with
    // "w+", so ftruncate has to empty the file. On failure the log's previous file stays in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0 ||
        (file = ::fdopen(fd, "w+")) == nullptr) {
        ::close(fd);
        return false;
    }
    UseFileLocked(file, path);
    WriteEarlierTextLocked();
    return true;
}

void CLogFile::WriteEarlierTextLocked()
{
    std::fwrite(m_Text.data(), m_Text.size(), 1, m_pFile);
    std::fflush(m_pFile);
}

bool CLogFile::OpenLocked(const char* path, const char* mode)
{
    return UseFileLocked(std::fopen(path, mode), path);
}

bool CLogFile::UseFileLocked(FILE* file, const char* path)
{
    // The old file is closed even when the new one is null; the log then goes on in memory only.
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = file;
    m_bFileOpen = m_pFile != nullptr;
    if (!m_pFile)
        return false;
    std::error_code error;
    const std::filesystem::path fullPath = std::filesystem::absolute(path, error);
    m_FilePath = error ? std::string(path) : fullPath.string();
    return true;
}

void CLogFile::AppendLocked(std::string_view text)
{
    m_Text.append(text);
    if (m_pFile) {
        std::fwrite(text.data(), text.size(), 1, m_pFile);
        std::fflush(m_pFile);
    }
}

bool CLogFile::Append(const char* text)
{
    // Bypasses the line budget and adds no time prefix.
    std::lock_guard lock(m_Mutex);
    AppendLocked(text);
    return true;
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard lock(m_Mutex);
    if (m_LineBudget != 0) {
        AppendLocked(text);
        // With a budget of 2, the first message leaves 1, the second leaves 0 and is followed by
        // the warning, and the third is held. A negative budget is never counted down.
        if (m_LineBudget > 0 && --m_LineBudget == 0)
            AppendLocked(kBudgetWarning);
        return true;
    }
    if (m_HeldLines.size() >= kHeldLineCapacity)
        m_HeldLines.pop_front();
    m_HeldLines.emplace_back(text);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard lock(m_Mutex);
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_bFileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard lock(m_Mutex);
    return m_Text;
}

std::string CLogFile::GetFilePath()
{
    std::lock_guard lock(m_Mutex);
    return m_FilePath;
}

void CLogFile::SetLineBudget(int budget)
{
    std::lock_guard lock(m_Mutex);
    m_LineBudget = budget;
    // Only -1 releases the held lines; any other budget leaves them queued.
    if (budget != -1)
        return;
    for (const std::string& line : m_HeldLines)
        AppendLocked(line);
    m_HeldLines.clear();
}

bool LogAddTimePrefixes(std::string_view text, bool atLineStart, const SYSTEMTIME& now,
                        std::string& out)
{
    // Empty text at a line start still gets a prefix and returns false, so the next message
    // continues that line.
    if (atLineStart)
        AppendPrefix(now, out);
    size_t position = 0;
    for (size_t newline = text.find('\n'); newline != std::string_view::npos;
         newline = text.find('\n', position)) {
        // "a\nb\n" gets two prefixes, not three: the line after the final newline is stamped by
        // the next message.
        if (newline + 1 == text.size()) {
            out.append(text.substr(position));
            return true;
        }
        out.append(text.substr(position, newline + 1 - position));
        AppendPrefix(now, out);
        position = newline + 1;
    }
    out.append(text.substr(position));
    return false;
}

bool LogPrint(CLog* log, const char* format, ...)
{
    // Nothing called from here on may use LogPrint, on any log, because this mutex is not
    // recursive.
    std::lock_guard lock(g_PrintMutex);
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(g_FormatBuffer, kLogMaxMessageLength + 1, format, args);
    va_end(args);
    if (formatted < 0)
        g_FormatBuffer[0] = '\0';
    // Asked before the prefixes are added, so a held-back message leaves m_bAtLineStart as it was.
    if (t_pRepeatLimit != nullptr && !t_pRepeatLimit->Admit(log, format, g_FormatBuffer))
        return true;

    SYSTEMTIME now{};
    Platform::GetLocalTime(&now);
    // The prefixes can make the message longer than the shared buffer, so the expanded text is
    // handed to Write as it is rather than copied back.
    std::string expanded;
    expanded.reserve(std::char_traits<char>::length(g_FormatBuffer) + 32);
    log->m_bAtLineStart = LogAddTimePrefixes(g_FormatBuffer, log->m_bAtLineStart, now, expanded);
    return log->Write(expanded.c_str());
}

CLogRepeatLimit::CLogRepeatLimit(unsigned limit)
    : m_Limit(limit), m_bOutermost(t_pRepeatLimit == nullptr)
{
    if (m_bOutermost)
        t_pRepeatLimit = this;
}

CLogRepeatLimit::~CLogRepeatLimit()
{
    if (!m_bOutermost)
        return;
    // Cleared first, or the summaries below would go through Admit and add to m_Formats during the
    // loop.
    t_pRepeatLimit = nullptr;
    for (const Format& format : m_Formats) {
        if (format.heldBack == 0)
            continue;
        const char* end = format.lastHeldBack.ends_with('\n') ? "" : "\n";
        LogPrint(format.log, "and %u more like: %s%s", format.heldBack, format.lastHeldBack.c_str(),
                 end);
    }
}

bool CLogRepeatLimit::Admit(CLog* log, const char* format, const char* message)
{
    // Keyed by pointer, so equal wording at two addresses counts as two formats. The summary goes
    // to the log that the format's first message used.
    const auto [found, bNew] = m_FormatIndex.try_emplace(format, m_Formats.size());
    if (bNew)
        m_Formats.emplace_back().log = log;
    Format& seen = m_Formats[found->second];
    if (seen.written < m_Limit) {
        ++seen.written;
        return true;
    }
    ++seen.heldBack;
    // Copied because message points into the shared buffer, which the next LogPrint overwrites.
    seen.lastHeldBack = message;
    return false;
}
