/*
 * Turns a server setting into a host and port, and sends one message to such a server with a
 * blocking libcurl transfer. The parsed host is kept without brackets, and the sender puts them
 * back for IPv6 when it builds the URL. The loopback test decides whether the transfer demands
 * TLS. Each call makes and frees its own curl handle, so nothing is shared between calls.
 */
#include "Platform/Net/Smtp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>

namespace Platform {
namespace {

// ASCII alone, whatever the locale. Refusing '/', '@' and blanks keeps the host from changing the
// meaning of the URL it is later put into.
bool IsHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

std::optional<MailServer> ParseMailServer(const std::string& text)
{
    MailServer server;
    std::string rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        // "[::1]:587" gives host "::1" and rest ":587".
        server.host = text.substr(1, close - 1);
        in6_addr address;
        if (inet_pton(AF_INET6, server.host.c_str(), &address) != 1)
            return std::nullopt;
        rest = text.substr(close + 1);
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" leaves
        // "::1", whose second colon is no digit.
        const size_t colon = text.find(':');
        server.host = text.substr(0, colon);
        rest = colon == std::string::npos ? "" : text.substr(colon);
        if (server.host.empty())
            return std::nullopt;
        for (char c : server.host)
            if (!IsHostCharacter(c))
                return std::nullopt;
    }
    if (rest.empty())
        return server;
    // A colon and one to five digits: at most 99999, so the sum below cannot overflow before the
    // range check.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6)
        return std::nullopt;
    unsigned port = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(rest[i] - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    server.port = port;
    return server;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::string SendSmtpMail(const SmtpTransfer& transfer)
{
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl)
        return "the transfer could not be set up";
    const bool ipv6 = transfer.server.host.find(':') != std::string::npos;
    const std::string url = "smtp://" +
                            (ipv6 ? "[" + transfer.server.host + "]" : transfer.server.host) + ":" +
                            std::to_string(transfer.server.port);
    const std::string sender = "<" + transfer.sender + ">";
    const std::string recipient = "<" + transfer.recipient + ">";
    // libcurl keeps this list by pointer, so it must outlive the transfer.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
        curl_slist_append(nullptr, recipient.c_str()), curl_slist_free_all);
    if (!recipients)
        return "the transfer could not be set up";
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    // The callback must be set: with null, libcurl would call fread on the data pointer.
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, transfer.read);
    curl_easy_setopt(handle, CURLOPT_READDATA, transfer.readData);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    // Timeouts must work without signals, which would disturb other threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, transfer.connectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, transfer.totalTimeoutSeconds);
    // A report crosses the network only encrypted; on this machine there is no one to hide from.
    curl_easy_setopt(handle, CURLOPT_USE_SSL,
                     IsLoopbackHost(transfer.server.host) ? static_cast<long>(CURLUSESSL_NONE)
                                                          : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const CURLcode result = curl_easy_perform(handle);
    if (result == CURLE_OK)
        return {};
    // The buffer may stay empty on failure; the general text for the code then stands in.
    return error[0] != '\0' ? error : curl_easy_strerror(result);
}

}  // namespace Platform
