// The crash report's e-mail: header lines, attachments read from files and base64-encoded, and
// the MIME text built from them on the first read (one attachment is a single part, two or more
// a multipart/mixed message), handed to the transfer line by line through ReadMailLine.
// Does not: send (the SMTP transfer of src/Platform/Net reads the lines), or check addresses
// (the reporter refuses bad ones before they get here).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct MailAttachment {
    std::string name;                // the display file name
    std::vector<std::string> lines;  // base64, 72 characters a line, each ending in "\r\n"
};

class MailMessage {
public:
    // Attachments keep at most the last this many bytes of their file (a runaway log).
    static constexpr size_t kMaxAttachmentBytes = 4 * 1024 * 1024;

    // "To: <address>"; the address is also the envelope recipient.
    void SetTo(const std::string& address);
    // "From: name <address>"; the address is also the envelope sender.
    void SetFrom(const std::string& address, const std::string& name);
    void SetSubject(const std::string& text);
    // The "Date:" header's text; the time of building when not set.
    void SetDate(const std::string& text) { m_Date = text; }
    // Attaches the file under `name` (the path's last component when empty). A file that cannot
    // be read, or is not a regular file, is skipped.
    void AddAttachment(const std::string& path, const std::string& name);
    // Appends the date, MIME and attachment lines; the first read does this once.
    void BuildMimeMessage();

    const std::string& GetEnvelopeSender() const { return m_EnvelopeSender; }
    const std::string& GetEnvelopeRecipient() const { return m_EnvelopeRecipient; }
    const std::vector<MailAttachment>& GetAttachments() const { return m_Attachments; }
    // The whole text, built when needed.
    std::string GetText();

private:
    friend size_t ReadMailLine(char* buffer, size_t size, size_t count, void* message);

    std::string m_EnvelopeSender;
    std::string m_EnvelopeRecipient;
    std::optional<std::string> m_Date;
    std::vector<std::string> m_Lines;  // each ending in "\r\n"
    std::vector<MailAttachment> m_Attachments;
    size_t m_ReadLine = 0;    // the next line to hand over
    size_t m_ReadOffset = 0;  // within it, when the last buffer took only a part
    bool m_bBodyBuilt = false;
};

// The transfer's read callback (libcurl's signature; `message` is a MailMessage): copies as much
// of the next line as fits into size * count bytes, building the body first when needed; 0 when
// nothing is left or the buffer is empty.
size_t ReadMailLine(char* buffer, size_t size, size_t count, void* message);

// RFC 4648 base64, standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);

// The date as an RFC 5322 "Date:" text in local time, "Mon, 14 Dec 2026 15:30:00 +0100",
// in English whatever the locale.
std::string FormatMailDate(long long secondsSinceEpoch);
