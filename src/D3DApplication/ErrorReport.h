// The "/SHOWEXCEPTION" instance that a crash starts, with the files the crashed run wrote named
// after the switch (its log, and its crash report when it could write one): unless a report was
// already sent today or none of the files can be read, it asks the user in the error-report
// dialog whether to send the report, mails those files to the support address when the user
// agrees, stores the day of a sent report, and ends with exit code 1 in every case. Also the
// rules it shares with the crashing run: the maker key's mail settings and how they are checked.
// Does not: open the log (the crashed run's log is what it sends), take the single-instance lock,
// or open a window or a device beyond the dialog.
#pragma once

#include "Platform/Net/Smtp.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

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

// The files to offer: the arguments after "/SHOWEXCEPTION", at most kMaxCrashFiles of them.
inline constexpr size_t kMaxCrashFiles = 2;
std::vector<std::string> GetCrashFiles(const std::vector<std::string>& arguments);

// The whole "/SHOWEXCEPTION" run over the files named in the arguments; the product key follows
// the screensaver's name.
[[noreturn]] void ShowErrorReportAndExit(const std::vector<std::string>& arguments,
                                         const std::string& screensaverName);
