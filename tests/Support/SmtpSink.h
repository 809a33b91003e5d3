// A mail server on 127.0.0.1 for the tests of sending mail: it speaks the few SMTP commands a
// plain client sends (EHLO or HELO, MAIL, RCPT, DATA, QUIT), keeps every message it accepted
// with its envelope, and on request answers MAIL with 550, or never greets at all (a stalled
// server). It serves one connection at a time on a thread of its own until it is destroyed.
#pragma once

#include "Support/LoopbackServer.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

class CSmtpSink {
public:
    enum class Mode { Accept, Refuse, Stall };
    struct Message {
        std::string sender;
        std::vector<std::string> recipients;
        std::string data;  // as sent, dot-stuffing undone, without the final "."
    };

    explicit CSmtpSink(Mode mode = Mode::Accept) : m_Mode(mode) {}
    CSmtpSink(const CSmtpSink&) = delete;
    CSmtpSink& operator=(const CSmtpSink&) = delete;

    unsigned Port() const { return m_Server.Port(); }
    std::string Server() const { return m_Server.Address(); }
    std::vector<Message> Messages()
    {
        std::lock_guard lock(m_Mutex);
        return m_Messages;
    }

private:
    void Serve(int client)
    {
        if (m_Mode != Mode::Stall) {
            Converse(client);
            return;
        }
        // A stalled server reads what comes and never answers.
        while (m_Server.WaitForInput(client)) {
            char ignored[256];
            if (::read(client, ignored, sizeof(ignored)) <= 0)
                return;
        }
    }

    void Send(int fd, const std::string& text) { (void)!::write(fd, text.data(), text.size()); }

    // The next line without its CRLF; false when the client went.
    bool ReadLine(int fd, std::string& pending, std::string& line)
    {
        size_t end;
        while ((end = pending.find("\r\n")) == std::string::npos) {
            char buffer[4096];
            if (!m_Server.WaitForInput(fd))
                return false;
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                return false;
            pending.append(buffer, static_cast<size_t>(got));
        }
        line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
    }

    void Converse(int fd)
    {
        Send(fd, "220 sink ESMTP\r\n");
        std::string pending, line;
        Message message;
        while (ReadLine(fd, pending, line)) {
            const std::string command = line.substr(0, 4);
            if (command == "EHLO" || command == "HELO") {
                Send(fd, "250 sink\r\n");
            } else if (command == "MAIL") {
                if (m_Mode == Mode::Refuse) {
                    Send(fd, "550 refused\r\n");
                    continue;
                }
                message = {};
                message.sender = line.substr(10);
                Send(fd, "250 OK\r\n");
            } else if (command == "RCPT") {
                message.recipients.push_back(line.substr(8));
                Send(fd, "250 OK\r\n");
            } else if (command == "DATA") {
                Send(fd, "354 go on\r\n");
                while (ReadLine(fd, pending, line) && line != ".")
                    message.data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
                {
                    std::lock_guard lock(m_Mutex);
                    m_Messages.push_back(message);
                }
                Send(fd, "250 OK\r\n");
            } else if (command == "QUIT") {
                Send(fd, "221 bye\r\n");
                return;
            } else {
                Send(fd, "500 what?\r\n");
            }
        }
    }

    Mode m_Mode;
    std::mutex m_Mutex;
    std::vector<Message> m_Messages;
    CLoopbackServer m_Server{4, [this](int client) { Serve(client); }};
};
