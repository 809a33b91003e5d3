// A web server on 127.0.0.1 for the tests of sending analytics hits: it keeps the request line
// and the header lines of every request, and answers 204 without a body; on request it holds
// each request unanswered until released, or answers with a body far larger than any client
// should read. It serves one connection at a time on a thread of its own until destroyed.
#pragma once

#include "Support/LoopbackServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class CHitCollector {
public:
    enum class Mode { Answer, Hold, HugeAnswer };
    struct Request {
        std::string line;  // "POST /g/collect?... HTTP/1.1"
        std::vector<std::string> headers;

        // The value of a query parameter after the first; "(none)" when the query has none.
        std::string Parameter(const std::string& name) const
        {
            const size_t at = line.find("&" + name + "=");
            if (at == std::string::npos)
                return "(none)";
            const size_t start = at + name.size() + 2;
            return line.substr(start, line.find_first_of("& ", start) - start);
        }
    };

    explicit CHitCollector(Mode mode = Mode::Answer) : m_Mode(mode) {}
    ~CHitCollector()
    {
        {
            const std::lock_guard lock(m_Mutex);  // a held request waits on the same lock
            m_Server.RequestStop();
        }
        m_Changed.notify_all();
    }
    CHitCollector(const CHitCollector&) = delete;
    CHitCollector& operator=(const CHitCollector&) = delete;

    // The analytics host setting that reaches this collector.
    std::string Host() const { return "http://" + m_Server.Address(); }
    std::vector<Request> Requests()
    {
        std::lock_guard lock(m_Mutex);
        return m_Requests;
    }
    // Waits until the collector has received the count of requests (false past a limit that
    // only a hang reaches).
    bool WaitForRequests(size_t count)
    {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_Requests.size() >= count; });
    }
    // Answers the held request and every later one at once.
    void Release()
    {
        std::lock_guard lock(m_Mutex);
        m_bReleased = true;
        m_Changed.notify_all();
    }

private:
    void Send(int fd, const std::string& text)
    {
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    void Converse(int fd)
    {
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            char buffer[4096];
            if (!m_Server.WaitForInput(fd))
                return;
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                return;
            head.append(buffer, static_cast<size_t>(got));
        }
        Request request;
        size_t start = 0;
        for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start;
             start = end + 2)
            (request.line.empty() ? request.line : request.headers.emplace_back()) =
                head.substr(start, end - start);
        {
            std::unique_lock lock(m_Mutex);
            m_Requests.push_back(request);
            m_Changed.notify_all();
            if (m_Mode == Mode::Hold)
                m_Changed.wait(lock, [this] { return m_bReleased || m_Server.IsStopping(); });
        }
        if (m_Mode != Mode::HugeAnswer) {
            Send(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            return;
        }
        constexpr size_t kHuge = 16 << 20;
        Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(kHuge) + "\r\n\r\n");
        const std::string block(65536, 'x');
        for (size_t sent = 0; sent < kHuge && !m_Server.IsStopping(); sent += block.size())
            if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) < 0)
                return;  // the client broke off, as it should
    }

    Mode m_Mode;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_bReleased = false;
    std::vector<Request> m_Requests;
    CLoopbackServer m_Server{16, [this](int client) { Converse(client); }};
};
