// The shell's crash reporting: it installs the crash capture with the player's report
// ("crash-report.txt" in the state folder, naming the product and its version) and, when the
// report mail is set up under the maker key ("CrashReportMailServer" and "SupportAddress"), the
// relaunch that lets a new instance offer to send what the crashed run wrote: the capture's
// callback after a fatal signal and the ErrorHook of the fatal creation paths. The new instance
// is started with "/SHOWEXCEPTION" followed by the files to offer: this instance's log, and the
// crash report when the crash wrote it.
// Does not: show the report or send it (the "/SHOWEXCEPTION" instance does), or read the date of
// the last sent report (that store read is not safe in a crashing process; the new instance
// decides).
#pragma once

#include <string>

// Installs the capture; ErrorHook becomes CrashReportRelaunch when the mail is set up, else it
// is cleared and one line says that crashes end without a report offer. `logPath` is the file
// this instance logs to; empty when it logs to none.
void InstallCrashReporting(const std::string& productName, const std::string& version,
                           const std::string& logPath);

// Starts this program again with "/SHOWEXCEPTION" and the log, and ends the process with exit
// code 1: a fatal creation path writes no crash report. Async-signal-safe.
[[noreturn]] void CrashReportRelaunch();
