// The platform layer's log: platform code writes its lines through LogLine, and the program
// installs where they go (the engine's process log installs itself when it is constructed).
// Lines written before a sink is installed are kept and handed to the first sink installed, in
// order, so none is lost to the order of static construction.
// Thread-safe: LogLine and SetLogSink may be called from any thread.
#pragma once

namespace Platform {

// Receives one formatted message (the text as the caller formatted it, newlines included).
using LogSink = void (*)(const char* text);

// Formats the message printf-style and hands it to the installed sink.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the sink (nullptr: keep lines until the next one) and returns the one it replaces.
LogSink SetLogSink(LogSink sink);

}  // namespace Platform
