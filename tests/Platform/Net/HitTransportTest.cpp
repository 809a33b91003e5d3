// Sending analytics hits from a worker thread against a collector on 127.0.0.1: the requests
// arrive as given, a full queue drops a hit with a line, a collector that never answers holds
// neither the caller nor the end, an answer too long is broken off, and a self-signed
// certificate is refused; the host setting's forms.
#include "Platform/Net/HitTransport.h"
#include "Support/HitCollector.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace Platform;

namespace {

using namespace std::chrono_literals;

// The lines the transport reported, from either thread.
struct Reports {
    // Guards the lines, because a full queue is reported while the test thread posts and a failed
    // transfer while the worker sends.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The function keeps a pointer to this object, so a Reports has to outlive the transport that
    // calls it. The tests ensure that by declaring it outside the block that holds the transport.
    HitTransport::ReportFunction Function()
    {
        return [this](const std::string& line) {
            const std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    // Builds a copy under the lock, one report per line. An empty result means nothing was
    // reported.
    std::string All()
    {
        const std::lock_guard lock(mutex);
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

// Generous: only a hang would use it up, so the end never depends on the machine's speed.
HitTransport::Limits PatientLimits()
{
    // Starts from the defaults, so the queue capacity stays as the transport sets it. A test that
    // needs another limit changes its own copy.
    HitTransport::Limits limits;
    limits.exitFlush = 60s;
    limits.connectTimeout = 60s;
    limits.totalTimeout = 60s;
    return limits;
}

TEST(HitTransport, PostsEachHitWithItsHeadersAndOneContentLength)
{
    CHitCollector collector;
    Reports reports;
    {
        HitTransport transport(*ParseWebHost(collector.Host()), PatientLimits(),
                               reports.Function());
        // The second path holds an escaped space, which must arrive as %20, neither decoded nor
        // escaped again.
        for (const char* path : {"/g/collect?v=2&en=a", "/g/collect?v=2&en=b%20c"})
            EXPECT_TRUE(
                transport.Post(path, {"User-Agent: Nivor_Dorvin/1.2.11", "Content-Length: 0",
                                      "Origin: https://example.org", "Connection: close"}));
    }  // the end waits for the queue
    // Read only after the transport has ended. Inside the block the worker might still be sending
    // the second hit.
    const std::vector<CHitCollector::Request> requests = collector.Requests();
    ASSERT_EQ(requests.size(), 2u) << reports.All();
    EXPECT_EQ(requests[0].line, "POST /g/collect?v=2&en=a HTTP/1.1");
    EXPECT_EQ(requests[1].line, "POST /g/collect?v=2&en=b%20c HTTP/1.1");
    for (const CHitCollector::Request& request : requests) {
        const auto has = [&](const std::string& header) {
            return std::count(request.headers.begin(), request.headers.end(), header);
        };
        EXPECT_EQ(has("User-Agent: Nivor_Dorvin/1.2.11"), 1);
        EXPECT_EQ(has("Content-Length: 0"), 1);
        EXPECT_EQ(has("Origin: https://example.org"), 1);
        // The counts above match whole lines, this one matches by prefix. Together they rule out a
        // second User-Agent or Content-Length with another value, which would raise the total to
        // 3.
        EXPECT_EQ(std::count_if(request.headers.begin(), request.headers.end(),
                                [](const std::string& header) {
                                    return header.rfind("User-Agent:", 0) == 0 ||
                                           header.rfind("Content-Length:", 0) == 0;
                                }),
                  2);
    }
    EXPECT_EQ(reports.All(), "");
}

TEST(HitTransport, AFullQueueDropsTheHitAndAStalledCollectorHoldsNeitherCallerNorEnd)
{
    CHitCollector collector(CHitCollector::Mode::Hold);
    Reports reports;
    {
        HitTransport::Limits limits = PatientLimits();
        limits.queueCapacity = 3;
        limits.exitFlush = 0ms;  // the end drops what the collector holds
        HitTransport transport(*ParseWebHost(collector.Host()), limits, reports.Function());
        ASSERT_TRUE(transport.Post("/first", {}));
        // Without this wait the first hit could still occupy a place in the queue, and one of the
        // three below would be refused.
        ASSERT_TRUE(collector.WaitForRequests(1));  // under way, and held
        for (int hit = 0; hit < 3; ++hit)
            EXPECT_TRUE(transport.Post("/queued", {}));
        // One hit is under way and three fill the capacity of 3, so the fifth has no place. Post
        // reports that by returning false at once instead of waiting.
        EXPECT_FALSE(transport.Post("/one-too-many", {}));
    }
    EXPECT_EQ(collector.Requests().size(), 1u);
    EXPECT_NE(reports.All().find("queue of hits is full"), std::string::npos) << reports.All();
    // The hit under way counts as unsent too: 1 held by the collector + 3 queued = 4. The refused
    // one is not among them, as it was never taken.
    EXPECT_NE(reports.All().find("4 hits were still unsent at exit"), std::string::npos)
        << reports.All();
    // Comes after the checks, so that the first request stays unanswered for the transport's whole
    // life.
    collector.Release();
}

TEST(HitTransport, AnAnswerPastTheLimitIsBrokenOffWithALine)
{
    CHitCollector collector(CHitCollector::Mode::HugeAnswer);
    Reports reports;
    {
        HitTransport transport(*ParseWebHost(collector.Host()), PatientLimits(),
                               reports.Function());
        // True means only that the hit was queued. What happens to it later shows in the reports
        // alone.
        EXPECT_TRUE(transport.Post("/g/collect?v=2", {}));
    }
    // Exactly one request, so a hit whose answer was broken off is not sent again.
    EXPECT_EQ(collector.Requests().size(), 1u);
    EXPECT_NE(reports.All().find("was not delivered"), std::string::npos) << reports.All();
}

// openssl's own test server with a certificate it signed itself, on 127.0.0.1.
class SelfSignedServer {
public:
    // Makes the key and certificate, finds a port, starts the server as a child process and
    // returns once it accepts connections. Any failure leaves IsListening false, which the test
    // has to check before using Host.
    explicit SelfSignedServer(const CTempFolder& folder)
    {
        const std::string key = folder / "key.pem", certificate = folder / "cert.pem";
        // The alternative name matches the address the client connects to, so the unknown signer
        // is the only ground for refusal. With -nodes the key has no passphrase, which the server
        // would otherwise ask for. The single quotes let the folder's path contain spaces.
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                 "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key + "' -out '" + certificate + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0)
            return;
        // A free port: taken from the system, then given up for the server to bind.
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which asks the system to choose one. getsockname then writes the
        // chosen port into this same address, and the connection attempts below use it.
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        m_Port = ntohs(address.sin_port);
        m_Pid = ::fork();
        // The child either becomes the server or leaves through _exit. Returning from here would
        // run the rest of the tests a second time in the child.
        if (m_Pid == 0) {
            const std::string accept = "127.0.0.1:" + std::to_string(m_Port);
            if (!std::freopen((folder / "server.out").c_str(), "w", stdout) ||
                !std::freopen("/dev/null", "w", stderr))
                ::_exit(127);
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert",
                     certificate.c_str(), "-key", key.c_str(), "-www", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Listening once a connection succeeds; only a server that never starts uses the limit.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            // A new socket for each attempt, since the state of one whose connect has failed is
            // unspecified.
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool bUp =
                ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(client);
            if (bUp) {
                m_bListening = true;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~SelfSignedServer()
    {
        // The check matters: with -1, kill would signal every process this user may signal.
        // Waiting afterwards reaps the child, so no zombie remains and the server is gone before
        // its folder is.
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    bool IsListening() const { return m_bListening; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_Port); }

private:
    // Stays -1 when the certificate could not be made, which tells the destructor that there is no
    // child.
    pid_t m_Pid = -1;
    unsigned m_Port = 0;
    bool m_bListening = false;
};

TEST(HitTransport, ASelfSignedCertificateIsRefusedAndNamed)
{
    const CTempFolder folder;
    // Declared after the folder and therefore destroyed before it, while the key and certificate
    // still exist.
    const SelfSignedServer server(folder);
    ASSERT_TRUE(server.IsListening()) << "openssl's test server did not start";
    Reports reports;
    {
        const std::optional<WebHost> host = ParseWebHost(server.Host());
        ASSERT_TRUE(host.has_value());
        EXPECT_TRUE(host->bSecure);
        HitTransport transport(*host, PatientLimits(), reports.Function());
        // Queuing succeeds, because the certificate is seen only when the worker connects. The end
        // of the block waits for that to happen.
        EXPECT_TRUE(transport.Post("/g/collect?v=2", {}));
    }
    EXPECT_NE(reports.All().find("certificate"), std::string::npos) << reports.All();
}

TEST(ParseWebHost, HttpsForAHostAndPlainHttpOnlyForALoopbackHost)
{
    // The host and port of refused rows are fillers that are not compared. The rows fix the
    // default ports 443 and 80, the removal of the brackets around an IPv6 address, and the port
    // range: 0 and 65536 lie just outside it.
    const struct {
        const char* text;
        bool bValid;
        bool bSecure;
        const char* host;
        unsigned port;
    } kCases[] = {
        {"collect.example.org", true, true, "collect.example.org", 443},
        {"collect.example.org:8443", true, true, "collect.example.org", 8443},
        {"[::1]:99", true, true, "::1", 99},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080},
        {"http://localhost", true, false, "localhost", 80},
        {"http://collect.example.org", false, false, "", 0},
        {"https://collect.example.org", false, false, "", 0},
        {"collect.example.org/g", false, false, "", 0},
        {"collect example.org", false, false, "", 0},
        {" collect.example.org", false, false, "", 0},
        {"collect.example.org:0", false, false, "", 0},
        {"collect.example.org:65536", false, false, "", 0},
        {"", false, false, "", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::optional<WebHost> host = ParseWebHost(c.text);
        // Has to be an ASSERT: if an invalid text were accepted, the lines below would compare
        // against the fillers.
        ASSERT_EQ(host.has_value(), c.bValid);
        if (!host)
            continue;
        EXPECT_EQ(host->bSecure, c.bSecure);
        EXPECT_EQ(host->host, c.host);
        EXPECT_EQ(host->port, c.port);
    }
}

}  // namespace
