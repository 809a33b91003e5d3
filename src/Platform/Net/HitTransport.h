// Hits to one web host, each a POST of a path with an empty body, sent one after another by a
// worker thread of its own through one reused libcurl handle, so that the caller never waits
// for the network. The queue is bounded (a hit past it is dropped), every transfer has connect
// and total time limits, HTTPS checks the certificate and the host name, and plain HTTP is only
// for a loopback host. At destruction the queued hits get a short time to go out; what is left
// then is dropped and a transfer under way is broken off, even in a name lookup that never
// answers.
// Does not: compose hits (see D3DApplication/GoogleAnalytics4.h), retry, or read the answer
// beyond its status.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Platform {

struct WebHost {
    bool bSecure = true;
    std::string host;
    unsigned port = 443;
};

// "host" or "host:port" for HTTPS; "http://" and a loopback host, with or without a port, for
// plain HTTP. nullopt for anything else: another scheme, a path, blanks, a bad port.
std::optional<WebHost> ParseWebHost(const std::string& text);

class HitTransport {
public:
    struct Limits {
        size_t queueCapacity = 64;
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds totalTimeout{10000};
        std::chrono::milliseconds exitFlush{2000};
        size_t largestAnswer = 64 * 1024;  // bytes of an answer's body before it is broken off
    };
    // Receives one line for each hit dropped or failed; called on either thread.
    using ReportFunction = std::function<void(const std::string& line)>;

    HitTransport(const WebHost& host, const Limits& limits, ReportFunction report);
    ~HitTransport();
    HitTransport(const HitTransport&) = delete;
    HitTransport& operator=(const HitTransport&) = delete;

    // Queues a POST of the path ("/g/collect?...") with the header lines; false (and a report)
    // when the queue is full.
    bool Post(std::string path, std::vector<std::string> headers);

private:
    struct Hit {
        std::string path;
        std::vector<std::string> headers;
    };

    void Run();
    void Send(void* easy, const Hit& hit);

    const std::string m_Origin;  // "https://host:port"
    const Limits m_Limits;
    const ReportFunction m_Report;
    void* m_pMulti;             // libcurl's multi handle, which another thread may wake
    std::string m_LastFailure;  // the worker's own

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Hit> m_Queue;
    bool m_bBusy = false;
    bool m_bStopping = false;
    std::atomic<bool> m_bAbort{false};  // read by the worker during a transfer
    std::thread m_Worker;
};

}  // namespace Platform
