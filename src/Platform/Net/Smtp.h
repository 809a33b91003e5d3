// One e-mail over SMTP with libcurl: envelope sender and recipient, and the message text read
// piece by piece through a callback. STARTTLS is required, with the server's certificate and
// host name checked, unless the server is on a loopback address; the connection and the whole
// transfer have time limits, so that a stalled server never holds the program.
// Does not: authenticate, retry, compose the message, or log (the caller reports the result).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Platform {

struct MailServer {
    std::string host;
    unsigned port = 25;
};

// "host" or "host:port" (an IPv6 address in brackets); nullopt for anything else, among it
// blanks, control characters and ports outside 1..65535.
std::optional<MailServer> ParseMailServer(const std::string& text);
// "localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(const std::string& host);

using MailReadFunction = size_t (*)(char* buffer, size_t size, size_t count, void* data);

struct SmtpTransfer {
    MailServer server;
    std::string sender;     // MAIL FROM
    std::string recipient;  // RCPT TO
    MailReadFunction read = nullptr;
    void* readData = nullptr;
    long connectTimeoutSeconds = 20;
    long totalTimeoutSeconds = 120;
};

// Sends the message; "" when the server took it, else what went wrong.
std::string SendSmtpMail(const SmtpTransfer& transfer);

}  // namespace Platform
