// The crash report's e-mail text, byte for byte: header lines, base64 attachments cut into
// lines, single-part and multipart messages, files that cannot be attached, and the transfer's
// line-by-line reads.
#include "D3DApplication/MailMessage.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

namespace {

// Builds a mail from fixed headers and small files and compares its text with strings put together
// by hand. AddAttachment reads and encodes a file at once into stored lines; GetText joins the
// headers and those lines, choosing the single-part or multipart form by the number of
// attachments. ReadMailLine hands out the same text piece by piece and keeps its position in the
// message, so a message can be read through once.
std::string Encode(const std::string& bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Base64Encode, EncodesTheRfc4648Vectors)
{
    // The last case needs its explicit length because of the zero byte. Its bits split into 62,
    // 63, 60 and 0, which are "+", "/", "8" and "A", so both special characters are covered.
    const std::pair<std::string, std::string> kCases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\x00", 3), "+/8A"},
    };
    for (const auto& [bytes, text] : kCases)
        EXPECT_EQ(Encode(bytes), text) << bytes;
}

TEST(FormatMailDate, WritesEnglishNamesAndTheZoneOffset)
{
    // One instant in three zones: 15:30 UTC is 16:30 at +0100 and 12:00 at -0330, an offset that
    // is not a whole number of hours.
    const std::pair<const char*, const char*> kCases[] = {
        {"UTC", "Mon, 14 Dec 2026 15:30:00 +0000"},
        {"Europe/Berlin", "Mon, 14 Dec 2026 16:30:00 +0100"},
        {"America/St_Johns", "Mon, 14 Dec 2026 12:00:00 -0330"},
    };
    for (const auto& [zone, text] : kCases) {
        CScopedEnv tz("TZ", zone);
        // The C library takes up a changed TZ here; the variable alone may not be noticed.
        tzset();
        EXPECT_EQ(FormatMailDate(1797262200), text) << zone;
    }
    // The loop's scoped variable has put TZ back by now, and this call returns the library to that
    // zone for later tests.
    tzset();
}

class MailMessageTest : public ::testing::Test {
protected:
    // The message the reporter composes, with a fixed date.
    MailMessage Compose()
    {
        MailMessage mail;
        mail.SetTo("support@example.org");
        mail.SetFrom("Nivor_Dorvin_3D_Screensaver@example.org", "Nivor_Dorvin_3D_Screensaver");
        mail.SetSubject("Crash report data");
        mail.SetDate("Mon, 14 Dec 2026 15:30:00 +0000");
        return mail;
    }

    // Ends without the blank line that closes a mail header, because the content lines of a part
    // or of the multipart form still follow.
    static constexpr const char* kHeaders =
        "To: <support@example.org>\r\n"
        "From: Nivor_Dorvin_3D_Screensaver <Nivor_Dorvin_3D_Screensaver@example.org>\r\n"
        "Subject: Crash report data\r\n"
        "Date: Mon, 14 Dec 2026 15:30:00 +0000\r\n"
        "MIME-Version: 1.0\r\n";

    // The lines passed in bring their own line ends, and two more follow them. The same text
    // serves as the rest of a single-part message and as a section after a boundary.
    static std::string Part(const std::string& name, const std::string& base64Lines)
    {
        return "Content-Type: application/x-msdownload; name=\"" + name +
               "\"\r\n"
               "Content-Transfer-Encoding: base64\r\n"
               "Content-Disposition: attachment; filename=\"" +
               name + "\"\r\n\r\n" + base64Lines + "\r\n\r\n";
    }

    CTempFolder m_Folder;
};

TEST_F(MailMessageTest, WithoutAttachmentsTheMessageIsItsHeaders)
{
    MailMessage mail = Compose();
    EXPECT_EQ(mail.GetText(), kHeaders);
    EXPECT_EQ(mail.GetEnvelopeSender(), "Nivor_Dorvin_3D_Screensaver@example.org");
    EXPECT_EQ(mail.GetEnvelopeRecipient(), "support@example.org");
}

TEST_F(MailMessageTest, OneAttachmentIsASinglePartMessage)
{
    MailMessage mail = Compose();
    // An empty second argument keeps the file's own name.
    mail.AddAttachment(m_Folder.Write("report.txt", "abc"), "");
    EXPECT_EQ(mail.GetText(), std::string(kHeaders) + Part("report.txt", "YWJj\r\n"));
}

TEST_F(MailMessageTest, TwoAttachmentsMakeAMultipartMessage)
{
    MailMessage mail = Compose();
    mail.AddAttachment(m_Folder.Write("Nivor Dorvin.log", "log"), "Nivor Dorvin.txt");
    mail.AddAttachment(m_Folder.Write("crash-report.txt", "ab"), "crash-report.txt");
    const std::string boundary = "==cd42448edf10bca4640bc7d6365e1961==";
    // Built in place: GCC 12's optimiser takes a chain of temporaries here for an overflow.
    std::string expected = kHeaders;
    // The blank line ends the mail's header. Each part then starts with "--" and the boundary, and
    // the closing boundary has a further "--" at its end.
    expected += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    expected += "--" + boundary + "\r\n" + Part("Nivor Dorvin.txt", "bG9n\r\n");
    expected += "--" + boundary + "\r\n" + Part("crash-report.txt", "YWI=\r\n");
    expected += "--" + boundary + "--\r\n";
    EXPECT_EQ(mail.GetText(), expected);
}

TEST_F(MailMessageTest, AttachmentsAreCutIntoLinesOf72Characters)
{
    MailMessage mail = Compose();
    mail.AddAttachment(m_Folder.Write("hundred.bin", std::string(100, '\x7f')), "");
    ASSERT_EQ(mail.GetAttachments().size(), 1u);
    const std::vector<std::string>& lines = mail.GetAttachments()[0].lines;
    // 100 bytes make 34 groups of three, the last one padded, so 136 characters: a line of 72 and
    // one of 64, each with two more for its line end.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 72u + 2);
    EXPECT_EQ(lines[1].size(), 64u + 2);
    EXPECT_EQ(lines[1].substr(60), "fw==\r\n");
}

TEST_F(MailMessageTest, FilesThatCannotBeAttachedAreSkipped)
{
    MailMessage mail = Compose();
    const std::string fifo = m_Folder / "fifo.log";
    // Opening a FIFO for reading normally blocks until a writer appears, so this case also shows
    // that attaching returns without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    mail.AddAttachment(m_Folder / "missing.log", "");
    mail.AddAttachment(fifo, "");
    mail.AddAttachment(m_Folder.Path().string(), "folder");
    mail.AddAttachment(m_Folder.Write("report.txt", "abc"), "");
    EXPECT_EQ(mail.GetText(), std::string(kHeaders) + Part("report.txt", "YWJj\r\n"))
        << "the one file left is a single part";
}

TEST_F(MailMessageTest, AHugeFileGivesItsLastBytes)
{
    // Three bytes over the limit: "xyz" at the front must be dropped and "end" kept.
    std::string bytes(MailMessage::kMaxAttachmentBytes + 3, 'a');
    bytes.replace(0, 3, "xyz");
    bytes.replace(bytes.size() - 3, 3, "end");
    MailMessage mail = Compose();
    mail.AddAttachment(m_Folder.Write("huge.log", bytes), "");
    std::string text;
    // Without their line ends the lines must join into one encoding of the whole. That works
    // because 72 characters stand for 54 bytes, a multiple of three, so padding can occur only in
    // the last line.
    for (const std::string& line : mail.GetAttachments().at(0).lines)
        text += line.substr(0, line.size() - 2);
    EXPECT_EQ(text, Encode(bytes.substr(3)));
}

TEST_F(MailMessageTest, TheTransferReadsTheTextWhateverItsBufferSize)
{
    MailMessage reference = Compose();
    reference.AddAttachment(m_Folder.Write("report.txt", std::string(200, 'r')), "");
    const std::string text = reference.GetText();
    for (const size_t size : {size_t{1}, size_t{7}, size_t{16384}}) {
        // Reading uses a message up, so every buffer size gets a new one.
        MailMessage mail = Compose();
        mail.AddAttachment(m_Folder / "report.txt", "");
        std::string buffer(size, '\0');
        std::string read;
        // A request for zero bytes returns 0 without consuming anything: the loop below still has
        // to read the full text.
        EXPECT_EQ(ReadMailLine(buffer.data(), 0, size, &mail), 0u);
        while (const size_t got = ReadMailLine(buffer.data(), 1, size, &mail)) {
            ASSERT_LE(got, size);
            read.append(buffer, 0, got);
        }
        EXPECT_EQ(read, text) << size;
        // The end is lasting: asking again after the final 0 gives 0 once more and does not start
        // over.
        EXPECT_EQ(ReadMailLine(buffer.data(), 1, size, &mail), 0u) << "nothing is left";
    }
}

}  // namespace
