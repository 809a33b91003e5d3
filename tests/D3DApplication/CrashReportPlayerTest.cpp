// The player's crash report end to end, on a private Xvfb server with a mail sink on 127.0.0.1.
// The running player is killed with SIGSEGV: it ends with 1, leaves its crash report and, with
// the report mail set up, starts itself with "/SHOWEXCEPTION". That instance shows the
// error-report dialog (a picture of it goes beside the suite) and the key pressed in it decides:
// Return mails the log and the report and stores the day, Escape sends nothing, and a server that
// refuses the mail leaves the day unstored. Without the mail set up nothing is started again.
//
// Each player leads a process group of its own, which the instance it starts inherits; this
// process adopts that instance (a child subreaper) when the crashed player ends, and waits for it
// through the group.
#include "D3DApplication/ErrorReport.h"
#include "D3DApplication/MailMessage.h"
#include "D3DApplication/ShellSettings.h"
#include "Support/MakerSettings.h"
#include "Support/ScopedEnv.h"
#include "Support/SmtpSink.h"
#include "Support/TempFolder.h"
#include "Support/TestDisplay.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Hang guards only, generous for a sanitized build on a busy machine: nothing here is timed.
constexpr auto kLimit = 180s;
constexpr auto kLookInterval = 50ms;

const std::string kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Looks at `condition` until it holds or the limit passes; whether it held.
template <typename Condition>
bool WaitFor(Condition condition)
{
    const auto end = Clock::now() + kLimit;
    while (!condition()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kLookInterval);
    }
    return true;
}

std::string DecodeBase64(const std::string& text)
{
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    for (char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            continue;  // line breaks and padding
        group = (group << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

struct MailPart {
    std::string headers;  // each line with its CRLF
    std::string content;  // decoded
};

// The parts of a multipart/mixed text between its boundary lines; empty when the text does not
// end with the closing boundary.
std::vector<MailPart> SplitParts(const std::string& body)
{
    const std::string separator = "--" + kBoundary + "\r\n";
    const std::string closing = "--" + kBoundary + "--\r\n";
    std::vector<MailPart> parts;
    if (body.size() < closing.size() ||
        body.compare(body.size() - closing.size(), closing.size(), closing) != 0)
        return parts;
    const std::string inside = body.substr(0, body.size() - closing.size());
    for (size_t at = inside.find(separator); at != std::string::npos;) {
        const size_t begin = at + separator.size();
        const size_t next = inside.find(separator, begin);
        const std::string part = inside.substr(begin, next - begin);
        const size_t blank = part.find("\r\n\r\n");
        if (blank == std::string::npos)
            return {};
        parts.push_back({part.substr(0, blank + 2), DecodeBase64(part.substr(blank + 4))});
        at = next;
    }
    return parts;
}

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    return FormatReportDay(local);
}

// A window's text property (WM_NAME or _NET_WM_NAME) as its bytes.
std::string WindowText(Display* display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &left, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

// The viewable top-level window titled `title`; 0 when there is none.
Window FindViewableWindow(Display* display, const std::string& title)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes = {};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable &&
            (WindowText(display, children[i], XA_WM_NAME) == title ||
             WindowText(display, children[i], netName) == title))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

class CrashReportPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WindowTest::StartServer(); }

    void SetUp() override
    {
        // The instance a crash starts becomes this process's child when the player ends.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_pDisplay = XOpenDisplay(nullptr);
        ASSERT_NE(m_pDisplay, nullptr);
        WindowTest::IgnoreVanishedWindows();
    }
    void TearDown() override
    {
        if (m_Group > 0) {
            ::kill(-m_Group, SIGKILL);
            while (::waitpid(-m_Group, nullptr, 0) > 0) {
            }
        }
        if (m_pDisplay)
            XCloseDisplay(m_pDisplay);
    }

    void SetUpMail(const CSmtpSink& sink)
    {
        SetMakerSetting("CrashReportMailServer", sink.Server());
        SetMakerSetting("SupportAddress", "support@example.org");
    }

    // The state folder cannot be made (its path is a file's); the log goes to "LogsRootDir".
    void LogWithoutAStateFolder()
    {
        m_NoStateFolder.emplace("XDG_STATE_HOME", m_Folder.Write("state-is-a-file", ""));
        SetMakerSetting("LogsRootDir", m_Folder / "logs");
        std::filesystem::create_directory(m_Folder / "logs");
        m_Log = m_Folder / "logs/Nivor Dorvin.log";
    }

    std::string StoredReportDay()
    {
        std::string day;
        ReadRegistryString(HKEY_LOCAL_MACHINE, GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                           "LastErrorReportTime", day, false);
        return day;
    }

    std::string Diagnostics() const
    {
        return "player's output:\n" + ReadFile(m_Folder / "player.out") + "log:\n" +
               ReadFile(m_Log);
    }

    // Starts the player in a process group of its own and kills it with SIGSEGV once it draws
    // (its loading, with its shader compiles in processes of their own, is done by then), right
    // after `beforeCrash`; it must end with exit code 1 by its crash capture.
    void StartAndCrashPlayer(const std::function<void()>& beforeCrash = {})
    {
        const std::string output = m_Folder / "player.out";
        const pid_t player = ::fork();
        ASSERT_GE(player, 0);
        if (player == 0) {
            ::setpgid(0, 0);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execl(ND_PLAYER_PATH, ND_PLAYER_PATH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(player, player);  // whichever of the two runs first
        m_Group = player;
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(m_Log).find(kDrawingLine) != std::string::npos ||
                   ::waitpid(player, nullptr, WNOHANG) != 0;
        })) << Diagnostics();
        ASSERT_NE(ReadFile(m_Log).find(kDrawingLine), std::string::npos) << Diagnostics();
        if (beforeCrash)
            beforeCrash();
        ASSERT_EQ(::kill(player, SIGSEGV), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(player, &status, 0), player);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n"
                                       << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string report = std::filesystem::exists(m_Report)
                                       ? ReadFile(m_Report)
                                       : ReadFile(m_Folder / "player.out");
        EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
    }

    // Waits for the dialog of the instance the crash started; its window, or 0.
    Window WaitForDialog()
    {
        Window dialog = 0;
        WaitFor([&] { return (dialog = FindViewableWindow(m_pDisplay, "Error")) != 0; });
        EXPECT_NE(dialog, 0u) << "no error-report dialog\n" << Diagnostics();
        return dialog;
    }

    // Writes the dialog's picture once it is drawn: not all one colour, and the same twice.
    void WriteDialogPicture(Window dialog, const std::string& path)
    {
        WindowTest::WindowPicture previous;
        WindowTest::WindowPicture picture;
        ASSERT_TRUE(WaitFor([&] {
            previous = std::exchange(picture, WindowTest::TakePicture(m_pDisplay, dialog));
            return !picture.rgb.empty() && !picture.IsUniform() && picture == previous;
        })) << "the dialog was never drawn";
        ASSERT_NE(stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(),
                                 picture.width * 3),
                  0);
    }

    // Presses `key` in the dialog through the X server's test extension (xdotool).
    void Press(Window dialog, const std::string& key)
    {
        XSetInputFocus(m_pDisplay, dialog, RevertToPointerRoot, CurrentTime);
        XSync(m_pDisplay, False);
        ASSERT_TRUE(WindowTest::Xdotool("key " + key));
    }

    // The exit code of the instance that the crash started, once it ends; -1 when it did not end
    // normally or in time.
    int WaitForReporter()
    {
        int status = 0;
        pid_t ended = 0;
        WaitFor([&] { return (ended = ::waitpid(-m_Group, &status, WNOHANG)) != 0; });
        if (ended <= 0 || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Crashes the player, answers its error-report dialog with `key` and waits for the reporting
    // instance to end with exit code 1; the dialog's picture goes to `picture` unless empty.
    void CrashAndAnswer(const std::string& key, const std::string& picture = "")
    {
        ASSERT_NO_FATAL_FAILURE(StartAndCrashPlayer());
        const Window dialog = WaitForDialog();
        ASSERT_NE(dialog, 0u);
        if (!picture.empty()) {
            ASSERT_NO_FATAL_FAILURE(WriteDialogPicture(dialog, picture));
        }
        ASSERT_NO_FATAL_FAILURE(Press(dialog, key));
        EXPECT_EQ(WaitForReporter(), 1) << Diagnostics();
    }

    // Logged once the scene is loaded and the run draws.
    static constexpr const char* kDrawingLine = "Deleting splash screen";
    CTempFolder m_Folder;
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Folder / "config"};
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    std::optional<CScopedEnv> m_NoStateFolder;
    CScopedEnv m_Runtime{"XDG_RUNTIME_DIR", m_Folder.Path().string()};
    CScopedEnv m_Sound{"ALSOFT_DRIVERS", "null"};
    CScopedEnv m_Host{"XSCREENSAVER_WINDOW", std::nullopt};
    // SDL's D-Bus connection keeps blocks that only libdbus refers to.
    CScopedEnv m_Leaks{"ASAN_OPTIONS", "detect_leaks=0"};
    std::string m_StateFolder = m_Folder / "state/Nivor Dorvin 3D Screensaver";
    std::string m_Log = m_StateFolder + "/Nivor Dorvin.log";
    std::string m_Report = m_StateFolder + "/crash-report.txt";
    Display* m_pDisplay = nullptr;
    pid_t m_Group = -1;
};

TEST_F(CrashReportPlayerTest, ReturnMailsTheLogAndTheReportAndStoresTheDay)
{
    CSmtpSink sink;
    SetUpMail(sink);
    const std::time_t before = std::time(nullptr);
    const std::string dayBefore = Today();
    ASSERT_NO_FATAL_FAILURE(CrashAndAnswer("Return", ND_PICTURE_DIR "/error-report-dialog.png"));
    const std::time_t after = std::time(nullptr);

    const std::vector<CSmtpSink::Message> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const CSmtpSink::Message& message = messages[0];
    EXPECT_EQ(message.sender, "<Nivor_Dorvin_3D_Screensaver@example.org>");
    EXPECT_EQ(message.recipients, std::vector<std::string>{"<support@example.org>"});

    const std::string& data = message.data;
    const size_t headersEnd = data.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos) << data;
    const std::string headers = data.substr(0, headersEnd + 2);
    const size_t dateBegin = headers.find("Date: ");
    ASSERT_NE(dateBegin, std::string::npos) << headers;
    const size_t dateEnd = headers.find("\r\n", dateBegin);
    const std::string date = headers.substr(dateBegin + 6, dateEnd - dateBegin - 6);
    std::set<std::string> datesOfTheRun;
    for (std::time_t second = before; second <= after; ++second)
        datesOfTheRun.insert(FormatMailDate(second));
    EXPECT_TRUE(datesOfTheRun.count(date)) << date;
    EXPECT_EQ(headers, "To: <support@example.org>\r\n"
                       "From: Nivor_Dorvin_3D_Screensaver "
                       "<Nivor_Dorvin_3D_Screensaver@example.org>\r\n"
                       "Subject: Crash report data\r\n"
                       "Date: " +
                           date +
                           "\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"" +
                           kBoundary + "\"\r\n");

    const std::vector<MailPart> parts = SplitParts(data.substr(headersEnd + 4));
    ASSERT_EQ(parts.size(), 2u) << data;
    const std::pair<std::string, std::string> expected[] = {
        {"Nivor Dorvin.txt", ReadFile(m_Log)}, {"crash-report.txt", ReadFile(m_Report)}};
    for (size_t k = 0; k < parts.size(); ++k) {
        const auto& [name, content] = expected[k];
        EXPECT_EQ(parts[k].headers, "Content-Type: application/x-msdownload; name=\"" + name +
                                        "\"\r\nContent-Transfer-Encoding: base64\r\n"
                                        "Content-Disposition: attachment; filename=\"" +
                                        name + "\"\r\n");
        EXPECT_FALSE(content.empty()) << name;
        EXPECT_TRUE(parts[k].content == content) << name << " differs from the file";
    }

    const std::string stored = StoredReportDay();
    EXPECT_TRUE(stored == dayBefore || stored == Today()) << stored;
}

TEST_F(CrashReportPlayerTest, EscapeSendsNothingAndStoresNoDay)
{
    CSmtpSink sink;
    SetUpMail(sink);
    ASSERT_NO_FATAL_FAILURE(CrashAndAnswer("Escape"));
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(StoredReportDay(), "");
    EXPECT_NE(ReadFile(m_Folder / "player.out").find("Error report: not sent"), std::string::npos)
        << Diagnostics();
}

TEST_F(CrashReportPlayerTest, AMailTheServerRefusesStoresNoDay)
{
    CSmtpSink refusing(CSmtpSink::Mode::Refuse);
    SetUpMail(refusing);
    ASSERT_NO_FATAL_FAILURE(CrashAndAnswer("Return"));
    EXPECT_TRUE(refusing.Messages().empty());
    EXPECT_EQ(StoredReportDay(), "");
    EXPECT_NE(ReadFile(m_Folder / "player.out").find("Error report not sent"), std::string::npos)
        << Diagnostics();
}

// Without a state folder the crash report goes to the player's standard error, which says so,
// and the mail carries what the crash did write: the log, which "LogsRootDir" puts elsewhere.
TEST_F(CrashReportPlayerTest, WithoutAStateFolderTheReportGoesToStandardErrorAndTheLogIsMailed)
{
    CSmtpSink sink;
    SetUpMail(sink);
    LogWithoutAStateFolder();
    ASSERT_NO_FATAL_FAILURE(CrashAndAnswer("Return"));

    const std::string output = ReadFile(m_Folder / "player.out");
    EXPECT_NE(output.find("Fatal signal SIGSEGV; the crash report follows here:\n"
                          "Nivor Dorvin 3D Screensaver crashed.\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("crash report: "), std::string::npos) << output;
    const std::vector<CSmtpSink::Message> messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& data = messages[0].data;
    const std::string attachment = "Content-Disposition: attachment; filename=\"Nivor Dorvin.txt\""
                                   "\r\n\r\n";
    const size_t body = data.find(attachment);
    ASSERT_NE(body, std::string::npos) << data;
    EXPECT_EQ(data.find("crash-report.txt"), std::string::npos) << "no report was written";
    EXPECT_TRUE(DecodeBase64(data.substr(body + attachment.size())) == ReadFile(m_Log))
        << "the log differs from the file";
    EXPECT_NE(StoredReportDay(), "");
}

// A crash that left nothing readable to send offers nothing: no dialog, no mail, and the day
// stays free for the next report.
TEST_F(CrashReportPlayerTest, ACrashWithNothingToSendOffersNothingAndStoresNoDay)
{
    CSmtpSink sink;
    SetUpMail(sink);
    LogWithoutAStateFolder();
    // The log the crash names is gone before the crash: the player writes on into its file.
    ASSERT_NO_FATAL_FAILURE(StartAndCrashPlayer([&] { std::filesystem::remove(m_Log); }));
    EXPECT_EQ(WaitForReporter(), 1) << Diagnostics();
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(StoredReportDay(), "");
    EXPECT_NE(ReadFile(m_Folder / "player.out")
                  .find("Error report: the crash left no file to send; nothing is sent"),
              std::string::npos)
        << Diagnostics();
}

TEST_F(CrashReportPlayerTest, WithoutTheMailSetUpTheCrashLeavesItsReportAndStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartAndCrashPlayer());
    // The relaunch is forked before the crashed player ends: had there been one, it would be
    // this process's child in the player's group by now.
    errno = 0;
    EXPECT_EQ(::waitpid(-m_Group, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "an instance was started";
    EXPECT_NE(ReadFile(m_Log).find("Crash reports are not offered for sending"), std::string::npos)
        << Diagnostics();
}

}  // namespace
