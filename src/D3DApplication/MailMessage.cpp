/*
 * Collects an e-mail as a list of finished text lines and hands it out whole or piece by piece.
 * The header setters append their line at once, in the order of the calls, while attachments are
 * read and encoded when added but kept apart. The first read appends the date, the MIME headers
 * and the attachments to the same list, and a flag keeps that from happening twice. All setters
 * and attachments must therefore come before the first read: a later header would land behind the
 * body, and a later attachment would be left out.
 */
#include "D3DApplication/MailMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kBoundary = "cd42448edf10bca4640bc7d6365e1961";
// A multiple of 4, so each full line encodes 54 whole bytes; it also stays within MIME's limit of
// 76 characters.
constexpr size_t kBase64LineLength = 72;

// At most the last `cap` bytes of a regular file; nullopt when it cannot be read. Opened without
// blocking, so that a FIFO in the file's place never stalls the report.
std::optional<std::string> ReadFileTail(const std::string& path, size_t cap)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    std::optional<std::string> bytes;
    // The type is checked on the open descriptor rather than the path, so the file checked is the
    // file read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<size_t>(info.st_size);
        // A file of 5 MiB with a cap of 4 MiB is read from offset 1 MiB on. A file within the cap
        // needs no seek.
        if (size <= cap || ::lseek(fd, static_cast<off_t>(size - cap), SEEK_SET) >= 0) {
            bytes.emplace(std::min(size, cap), '\0');
            size_t used = 0;
            while (used < bytes->size()) {
                // A read may return less than was asked for, hence the loop. End of file or an
                // error stops it, and the bytes read so far are kept.
                const ssize_t got = ::read(fd, bytes->data() + used, bytes->size() - used);
                if (got <= 0)
                    break;
                used += static_cast<size_t>(got);
            }
            bytes->resize(used);  // a file that shrank meanwhile
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

void MailMessage::SetTo(const std::string& address)
{
    m_Lines.push_back("To: <" + address + ">\r\n");
    m_EnvelopeRecipient = address;
}

void MailMessage::SetFrom(const std::string& address, const std::string& name)
{
    m_Lines.push_back("From: " + name + " <" + address + ">\r\n");
    m_EnvelopeSender = address;
}

void MailMessage::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + text + "\r\n");
}

void MailMessage::AddAttachment(const std::string& path, const std::string& name)
{
    const std::optional<std::string> bytes = ReadFileTail(path, kMaxAttachmentBytes);
    if (!bytes)
        return;
    MailAttachment attachment;
    // Without a slash the search gives npos, and npos + 1 wraps to 0, so the whole path becomes
    // the name.
    attachment.name = name.empty() ? path.substr(path.find_last_of('/') + 1) : name;
    const std::string encoded =
        Base64Encode(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    // 100 bytes encode to 136 characters, stored as lines of 72 and 64. An empty file gives an
    // attachment without lines.
    for (size_t at = 0; at < encoded.size(); at += kBase64LineLength)
        attachment.lines.push_back(encoded.substr(at, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void MailMessage::BuildMimeMessage()
{
    if (m_bBodyBuilt)
        return;
    m_bBodyBuilt = true;
    m_Lines.push_back("Date: " + m_Date.value_or(FormatMailDate(std::time(nullptr))) + "\r\n");
    m_Lines.push_back("MIME-Version: 1.0\r\n");
    // A single attachment needs no boundary: its content headers simply continue the message's own
    // headers.
    const bool multipart = m_Attachments.size() >= 2;
    // Delimiter lines begin with "--", and base64 has no "-", so no line of attachment data can be
    // taken for a delimiter.
    const std::string boundary = std::string("==") + kBoundary + "==";
    if (multipart) {
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const MailAttachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back("--" + boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name +
                          "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name +
                          "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--\r\n");
}

// Leaves the read position alone, so calling it does not disturb a transfer that is under way.
std::string MailMessage::GetText()
{
    BuildMimeMessage();
    std::string text;
    for (const std::string& line : m_Lines)
        text += line;
    return text;
}

size_t ReadMailLine(char* buffer, size_t size, size_t count, void* message)
{
    auto& mail = *static_cast<MailMessage*>(message);
    if (size == 0 || count == 0)
        return 0;
    mail.BuildMimeMessage();
    if (mail.m_ReadLine >= mail.m_Lines.size())
        return 0;
    const std::string& line = mail.m_Lines[mail.m_ReadLine];
    // A line longer than the buffer is handed over in parts: 200 bytes into a buffer of 128 go as
    // 128 and then 72. No stored line is empty, so a result of 0 cannot occur in mid-message,
    // where the transfer would take it for the end.
    const size_t copied = std::min(line.size() - mail.m_ReadOffset, size * count);
    std::memcpy(buffer, line.data() + mail.m_ReadOffset, copied);
    mail.m_ReadOffset += copied;
    if (mail.m_ReadOffset == line.size()) {
        ++mail.m_ReadLine;
        mail.m_ReadOffset = 0;
    }
    return copied;
}

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    for (size_t at = 0; at < length; at += 3) {
        const size_t left = length - at;
        // Three bytes form a group of 24 bits, cut into four indices of 6 bits; missing bytes
        // count as zero and their characters become "=". The two bytes "Ma" give 0x4D6100, the
        // indices 19, 22 and 4, and so "TWE=".
        const unsigned group = (bytes[at] << 16) | (left > 1 ? bytes[at + 1] << 8 : 0) |
                               (left > 2 ? bytes[at + 2] : 0);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

std::string FormatMailDate(long long secondsSinceEpoch)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local = {};
    localtime_r(&when, &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is printed on its own, so hours and minutes are taken from the absolute value: -210
    // minutes become "-0330".
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return text;
}
