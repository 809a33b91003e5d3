/*
 * Runs the error-report instance as a straight line of checks, each of which ends the process
 * through EndReport with its own reason on stderr. The mail settings come first, then the crash
 * files, then the day of the last report, so the user is asked only when a report could really go
 * out. The day is stored after a successful send alone, which leaves a refused or failed report
 * free to be offered again the same day. The small parsing and formatting functions above it hold
 * the rules for addresses, days, names and arguments.
 */
#include "D3DApplication/ErrorReport.h"

#include "D3DApplication/CommandLine.h"
#include "D3DApplication/MailMessage.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/Window/Window.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSendButton = 202;
constexpr int kDontSendButton = 200;
constexpr const char* kDialogText =
    "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the "
    "inconvenience.\n\nWe have created an error report that you can send to us.\nWe will treat "
    "this report as confidencial and anonymous.\nPlease tell Brightvane about this problem.";

// The result of the read is not looked at: callers judge a setting by whether the text is empty.
std::string ReadMakerText(const char* name)
{
    std::string value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, IsWow64());
    return value;
}

// Exits with 1 after a sent report too. std::exit does not unwind the stack, so destructors of the
// callers' locals do not run.
[[noreturn]] void EndReport(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::exit(1);
}

std::tm Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// Wants exactly one '@' with text on both sides: "a@b" passes, "a@" and "a@b@c" do not.
bool IsValidMailAddress(const std::string& address)
{
    const size_t at = address.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == address.size() ||
        address.find('@', at + 1) != std::string::npos)
        return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F || c == '<' || c == '>';
    });
}

// `problem` is written only on failure, and the first failing check decides its text.
std::optional<ReportMailSetup> ReadReportMailSetup(std::string& problem)
{
    const std::string server = ReadMakerText("CrashReportMailServer");
    const std::string support = ReadMakerText("SupportAddress");
    if (server.empty() || support.empty()) {
        problem = "\"CrashReportMailServer\" or \"SupportAddress\" is not set";
        return std::nullopt;
    }
    const std::optional<Platform::MailServer> parsed = Platform::ParseMailServer(server);
    if (!parsed) {
        problem = "\"CrashReportMailServer\" is not a host[:port]";
        return std::nullopt;
    }
    if (!IsValidMailAddress(support)) {
        problem = "\"SupportAddress\" is not a mail address";
        return std::nullopt;
    }
    return ReportMailSetup{*parsed, support};
}

std::string FormatReportDay(const std::tm& localDate)
{
    char text[16];
    // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 (5, 2, 124) becomes "050324".
    // The remainders keep each part within two digits.
    std::snprintf(text, sizeof(text), "%02d%02d%02d", localDate.tm_mday % 100,
                  (localDate.tm_mon + 1) % 100, localDate.tm_year % 100);
    return text;
}

std::string GetAttachmentName(const std::string& path)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    // Only a last extension of exactly ".log" changes: "run.log" becomes "run.txt", while
    // "run.log.gz" and "run.LOG" stay.
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

std::vector<std::string> GetCrashFiles(const std::vector<std::string>& arguments)
{
    const auto start = std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) {
        return EqualsIgnoringCase(a, "/SHOWEXCEPTION");
    });
    if (start == arguments.end())
        return {};
    // Counted only once the switch is found, since start + 1 would otherwise lie past the end.
    // With three names after the switch, named is 3 and the first two are returned; with none, the
    // list is empty.
    const size_t named = static_cast<size_t>(arguments.end() - (start + 1));
    return {start + 1, start + 1 + static_cast<std::ptrdiff_t>(std::min(named, kMaxCrashFiles))};
}

void ShowErrorReportAndExit(const std::vector<std::string>& arguments,
                            const std::string& screensaverName)
{
    std::string problem;
    const std::optional<ReportMailSetup> setup = ReadReportMailSetup(problem);
    if (!setup)
        EndReport("Error report: " + problem + "; nothing is sent\n");
    // Read at once, before the dialog waits for the user: what the crashed run wrote, whatever a
    // later start does to the files.
    MailMessage mail;
    for (const std::string& path : GetCrashFiles(arguments))
        mail.AddAttachment(path, GetAttachmentName(path));
    // Judged by what was attached, not by what was named, so one readable file is enough to go on.
    if (mail.GetAttachments().empty())
        EndReport("Error report: the crash left no file to send; nothing is sent\n");
    const std::string productKey = GetProductKey(screensaverName);
    const std::string today = FormatReportDay(Today());
    std::string lastSent;
    ReadRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "LastErrorReportTime", lastSent,
                       IsWow64());
    // Compared for equality only, so any other stored day, earlier or later, lets the report
    // through.
    if (lastSent == today)
        EndReport("Error report: one was sent today already\n");

    // Every result but the send button counts as a refusal.
    if (Platform::ShowChoiceBox("Error", kDialogText, {kSendButton, "Send Error Report"},
                                {kDontSendButton, "Don't send"}) != kSendButton)
        EndReport("Error report: not sent\n");

    std::string senderName = screensaverName;
    std::replace(senderName.begin(), senderName.end(), ' ', '_');
    const std::string& support = setup->supportAddress;
    // The sender borrows the support address's host: "My Saver" with support "a@b" sends as
    // "My_Saver@b". The '@' is sure to be found because ReadReportMailSetup has checked the
    // address.
    const std::string sender = senderName + support.substr(support.find('@'));
    mail.SetTo(support);
    mail.SetFrom(sender, senderName);
    mail.SetSubject("Crash report data");
    // The mail is passed by pointer and read through ReadMailLine, so it must stay alive and
    // unchanged during the call. An empty result means success.
    const std::string error =
        Platform::SendSmtpMail({setup->server, sender, support, ReadMailLine, &mail});
    if (!error.empty())
        EndReport("Error report not sent: " + error + "\n");
    WriteRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "LastErrorReportTime", today,
                        IsWow64());
    EndReport("Error report sent to " + support + "\n");
}
