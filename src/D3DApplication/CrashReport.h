// The shell's crash reporting: it installs the crash capture with the player's report
// ("crash-report.txt" in the state folder, naming the product, its version and build hash) and,
// when the report mail is set up under the maker key ("CrashReportMailServer" and
// "SupportAddress"), the relaunch that lets a new instance offer to send the report: the capture's
// callback after a fatal signal and the ErrorHook of the fatal creation paths.
// Does not: show the report or send it (the "/SHOWEXCEPTION" instance does), or read the date of
// the last sent report (that store read is not safe in a crashing process; the new instance
// decides).
#pragma once

#include <string>

// Installs the capture; ErrorHook becomes CrashReportRelaunch when the mail is set up, else it
// is cleared and one line says that crashes end without a report offer.
void InstallCrashReporting(const std::string& productName, const std::string& version,
                           const std::string& buildHash);

// Starts this program again with "/SHOWEXCEPTION" and ends the process with exit code 1.
// Async-signal-safe.
[[noreturn]] void CrashReportRelaunch();
