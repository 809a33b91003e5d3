// Sending mail over SMTP against a sink on 127.0.0.1: the envelope and the text arrive as given;
// a refusing or stalled server is a reported failure; the server setting's forms.
#include "Platform/Net/Smtp.h"
#include "Support/SmtpSink.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;

namespace {

// The text still to be sent starts at `at`, which never passes the end of the text. One source
// therefore serves one transfer.
struct TextSource {
    std::string text;
    size_t at = 0;
};

// Called repeatedly until it returns 0, which it does once the text is used up. A call may fill
// less than the buffer: with 10 bytes left and room for 16 it copies 10.
size_t ReadText(char* buffer, size_t size, size_t count, void* data)
{
    auto& source = *static_cast<TextSource*>(data);
    const size_t copied = std::min(size * count, source.text.size() - source.at);
    std::memcpy(buffer, source.text.data() + source.at, copied);
    source.at += copied;
    return copied;
}

// The transfer keeps only the address of the source, so the source must live until SendSmtpMail
// returns.
SmtpTransfer TransferTo(const CSmtpSink& sink, TextSource& source)
{
    SmtpTransfer transfer;
    transfer.server = {"127.0.0.1", sink.Port()};
    transfer.sender = "sender@example.org";
    transfer.recipient = "support@example.org";
    transfer.read = ReadText;
    transfer.readData = &source;
    // Short, because the stalled server is left only when a timeout runs out, and the test waits
    // for that.
    transfer.connectTimeoutSeconds = 2;
    transfer.totalTimeoutSeconds = 2;
    return transfer;
}

TEST(Smtp, TheServerGetsTheEnvelopeAndTheText)
{
    CSmtpSink sink;
    // SMTP ends a message with a line holding a single dot, so a line that starts with a dot is
    // sent with a second one. Comparing the received text checks that this leaves no trace.
    TextSource source{"Subject: x\r\n\r\n.dot first\r\nbody\r\n"};
    EXPECT_EQ(SendSmtpMail(TransferTo(sink, source)), "");
    const std::vector<CSmtpSink::Message> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The transfer was given the bare address; the angle brackets belong to the SMTP envelope.
    EXPECT_EQ(messages[0].sender, "<sender@example.org>");
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"<support@example.org>"});
    EXPECT_EQ(messages[0].data, source.text);
}

TEST(Smtp, ARefusingOrStalledServerIsAFailure)
{
    for (const CSmtpSink::Mode mode : {CSmtpSink::Mode::Refuse, CSmtpSink::Mode::Stall}) {
        CSmtpSink sink(mode);
        TextSource source{"Subject: x\r\n\r\nbody\r\n"};
        // SendSmtpMail returns the reason for a failure, and an empty string stands for success.
        EXPECT_NE(SendSmtpMail(TransferTo(sink, source)), "");
        EXPECT_TRUE(sink.Messages().empty());
    }
}

TEST(Smtp, ServerSettingsAreHostAndOptionalPort)
{
    // Without a port the result is 25. A line break inside the host is refused because it would
    // end the SMTP command the host is written into.
    const std::pair<const char*, std::optional<std::pair<const char*, unsigned>>> kCases[] = {
        {"mail.example.org", std::pair{"mail.example.org", 25u}},
        {"mail.example.org:2525", std::pair{"mail.example.org", 2525u}},
        {"[::1]:26", std::pair{"::1", 26u}},
        {"127.0.0.1", std::pair{"127.0.0.1", 25u}},
        {"", std::nullopt},
        {"mail example.org", std::nullopt},
        {"mail.example.org\r\nRCPT", std::nullopt},
        {"mail.example.org:0", std::nullopt},
        {"mail.example.org:65536", std::nullopt},
        {"mail.example.org:25x", std::nullopt},
        {":25", std::nullopt},
        {"[nonsense]", std::nullopt},
    };
    for (const auto& [text, expected] : kCases) {
        const std::optional<MailServer> server = ParseMailServer(text);
        // Stops at the first mismatch, since `expected` is read below whenever a server was
        // parsed.
        ASSERT_EQ(server.has_value(), expected.has_value()) << text;
        if (server) {
            EXPECT_EQ(server->host, expected->first);
            EXPECT_EQ(server->port, expected->second);
        }
    }
}

TEST(Smtp, OnlyLoopbackHostsGoWithoutEncryption)
{
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"mail.example.org", "128.0.0.1", "10.0.0.1", "::2"})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

}  // namespace
