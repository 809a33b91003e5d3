// Opening files from outside the program: only regular files within the reader's limit, never
// blocking, each refusal one line.
#include "Platform/System/OutsideFile.h"

#include "Support/PlatformLogMark.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Platform::OutsideFileStatus;

class OutsideFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_Folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    CTempFolder m_Temp;
    const std::string m_Folder = m_Temp.Path().string();
};

TEST_F(OutsideFileTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    const std::string fifo = m_Folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody ever writes to it
    const std::string socketPath = m_Folder + "/socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string ten = Write("ten", "0123456789");
    ASSERT_EQ(::symlink(ten.c_str(), (m_Folder + "/link").c_str()), 0);

    struct Case {
        std::string path;
        std::uint64_t limit;
        OutsideFileStatus status;
        const char* why;  // the end of the refusal line
    };
    const Case cases[] = {
        {m_Folder, 100, OutsideFileStatus::kRefused, "it is a folder"},
        {fifo, 100, OutsideFileStatus::kRefused, "it is a FIFO"},
        {socketPath, 100, OutsideFileStatus::kRefused, "it is a socket"},
        {"/dev/zero", 100, OutsideFileStatus::kRefused, "it is a device"},
        {"/dev/null", 100, OutsideFileStatus::kRefused, "it is a device"},
        {ten, 9, OutsideFileStatus::kRefused, "it is 10 bytes, more than the 9 this reader takes"},
        {ten, 10, OutsideFileStatus::kOpened, nullptr},
        {m_Folder + "/link", 10, OutsideFileStatus::kOpened, nullptr},
        {m_Folder + "/missing", 10, OutsideFileStatus::kMissing, nullptr},
        {ten + "/below", 10, OutsideFileStatus::kMissing, nullptr},
        {"", 10, OutsideFileStatus::kMissing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CPlatformLogMark start;
        std::string bytes = "old";
        EXPECT_EQ(Platform::ReadOutsideFile("Reader", c.path, c.limit, &bytes), c.status);
        const std::string log = start.Text();
        if (c.why != nullptr) {
            EXPECT_EQ(log, "Reader: \"" + c.path + "\" refused: " + c.why + "\n");
        } else {
            EXPECT_EQ(log.find('\n'), std::string::npos) << log;
        }
        EXPECT_EQ(bytes, c.status == OutsideFileStatus::kOpened ? "0123456789" : "");
        EXPECT_EQ(Platform::WhyNotRegularFile(c.path).empty(),
                  c.status == OutsideFileStatus::kOpened || c.path == ten);
    }
    EXPECT_EQ(Platform::WhyNotRegularFile(m_Folder + "/missing"), Platform::kNoSuchFile);
    ::close(listener);
}

TEST_F(OutsideFileTest, AnOpenedFileReadsBlockingAndAsAStream)
{
    const std::string path = Write("data", "abc");
    Platform::COutsideFile file;
    ASSERT_EQ(Platform::OpenOutsideFile("Reader", path, 3, &file), OutsideFileStatus::kOpened);
    EXPECT_EQ(file.GetSize(), 3u);
    EXPECT_EQ(::fcntl(file.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
    Platform::COutsideFile moved = std::move(file);
    EXPECT_EQ(file.GetDescriptor(), -1);
    std::FILE* stream = moved.ReleaseToStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(moved.GetDescriptor(), -1);
    char text[4] = {};
    EXPECT_EQ(std::fread(text, 1, 3, stream), 3u);
    EXPECT_STREQ(text, "abc");
    std::fclose(stream);
}

// Files that say they are empty (as /proc's do) are read to their end, but never past the limit.
TEST_F(OutsideFileTest, AFileLargerThanItsSizeSaysStopsAtTheLimit)
{
    std::string bytes;
    ASSERT_EQ(Platform::ReadOutsideFile("Reader", "/proc/self/status", 1 << 20, &bytes),
              OutsideFileStatus::kOpened);
    EXPECT_NE(bytes.find("Name:"), std::string::npos);
    const CPlatformLogMark start;
    EXPECT_EQ(Platform::ReadOutsideFile("Reader", "/proc/self/status", 8, &bytes),
              OutsideFileStatus::kRefused);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(
        start.Text(),
        "Reader: \"/proc/self/status\" refused: it grew past the 8 bytes this reader takes\n");
}

}  // namespace
