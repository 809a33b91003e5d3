// A TCP server on 127.0.0.1 at a port the system picks, for tests of clients that talk to the
// network: it hands each connection in turn to a conversation on a thread of its own and closes
// it after, until it is stopped or destroyed. Declare it after the members its conversation
// uses, so that it stops before they go.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class CLoopbackServer {
public:
    using Conversation = std::function<void(int client)>;

    CLoopbackServer(int backlog, Conversation converse) : m_Converse(std::move(converse))
    {
        m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_Listener, backlog) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~CLoopbackServer()
    {
        RequestStop();
        if (m_Thread.joinable())
            m_Thread.join();
        ::close(m_Listener);
    }
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    unsigned Port() const { return m_Port; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_Port); }

    // Ends every wait for input; the conversation under way ends at its next wait.
    void RequestStop() { m_bStopping = true; }
    bool IsStopping() const { return m_bStopping; }

    // Waits for input on fd while the server runs; false when it is stopping.
    bool WaitForInput(int fd) const
    {
        pollfd entry = {fd, POLLIN, 0};
        while (!m_bStopping) {
            if (::poll(&entry, 1, 50) > 0)
                return true;
        }
        return false;
    }

private:
    void Serve()
    {
        while (WaitForInput(m_Listener)) {
            const int client = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            m_Converse(client);
            ::close(client);
        }
    }

    Conversation m_Converse;
    int m_Listener = -1;
    unsigned m_Port = 0;
    std::atomic<bool> m_bStopping{false};
    std::thread m_Thread;
};
