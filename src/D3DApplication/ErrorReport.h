// The "/SHOWEXCEPTION" instance that a crash starts: unless a report was already sent today, it
// asks the user in the error-report dialog whether to send the report, mails the crashed run's
// log and crash report to the support address when the user agrees, stores the day of a sent
// report, and ends with exit code 1 in every case. Also the rules it shares with the crashing
// run: the maker key's mail settings and how they are checked.
// Does not: open the log (the crashed run's log is what it sends), take the single-instance lock,
// or open a window or a device beyond the dialog.
#pragma once

#include "Platform/Net/Smtp.h"

#include <ctime>
#include <optional>
#include <string>

struct ReportMailSetup {
    Platform::MailServer server;  // "CrashReportMailServer": host[:port]
    std::string supportAddress;   // "SupportAddress": the recipient
};
// The maker key's mail settings; nullopt with `problem` saying why when either is empty or
// refused (blanks or control characters, which could add header lines; an address without '@').
std::optional<ReportMailSetup> ReadReportMailSetup(std::string& problem);
bool IsValidMailAddress(const std::string& address);

// The day as "LastErrorReportTime" stores it: "ddMMyy".
std::string FormatReportDay(const std::tm& localDate);
// The display name of an attached file: its path's last component, ".log" becoming ".txt".
std::string GetAttachmentName(const std::string& path);

// The whole "/SHOWEXCEPTION" run; the log rule and the product key follow the two names.
[[noreturn]] void ShowErrorReportAndExit(const std::string& productName,
                                         const std::string& screensaverName);
