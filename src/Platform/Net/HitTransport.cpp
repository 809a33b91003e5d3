/*
 * Posts hits with an empty body to one fixed origin, from a worker thread of its own. Post puts a
 * hit into a bounded queue and returns, Run takes the hits out one by one, and Send carries each
 * through libcurl. The queue and m_bBusy are guarded by m_Mutex, and m_Changed wakes both the
 * worker and the destructor. At the end the destructor gives the queue a limited time to empty,
 * then aborts the rest and joins the worker.
 */
#include "Platform/Net/HitTransport.h"

#include "Platform/Net/Smtp.h"

#include <curl/curl.h>

#include <memory>
#include <utility>

namespace Platform {
namespace {

constexpr const char* kPlainScheme = "http://";

// Counts the answer's body and breaks the transfer off past the limit.
struct AnswerBudget {
    size_t left;
};

// Discards the body and only counts it. Returning fewer bytes than offered makes libcurl fail the
// transfer; an answer of exactly the limit still passes.
size_t TakeAnswer(char*, size_t size, size_t count, void* data)
{
    auto* budget = static_cast<AnswerBudget*>(data);
    const size_t bytes = size * count;
    if (bytes > budget->left)
        return 0;
    budget->left -= bytes;
    return bytes;
}

CURLM* Multi(void* multi)
{
    return static_cast<CURLM*>(multi);
}

}  // namespace

std::optional<WebHost> ParseWebHost(const std::string& text)
{
    const bool bPlain = text.rfind(kPlainScheme, 0) == 0;
    const std::string rest = bPlain ? text.substr(std::string(kPlainScheme).size()) : text;
    // The mail server's form, "host[:port]", which refuses schemes, paths and blanks.
    const std::optional<MailServer> parsed = ParseMailServer(rest);
    if (!parsed || (bPlain && !IsLoopbackHost(parsed->host)))
        return std::nullopt;
    // The colons inside a bracketed IPv6 address are not port separators, so the search starts at
    // the bracket: "[::1]" has no port, "[::1]:8080" has one.
    const size_t bracket = rest.find(']');
    const bool bPortGiven =
        rest.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
    WebHost host;
    host.bSecure = !bPlain;
    host.host = parsed->host;
    host.port = bPortGiven ? parsed->port : (bPlain ? 80u : 443u);
    return host;
}

HitTransport::HitTransport(const WebHost& host, const Limits& limits, ReportFunction report)
    : m_Origin(std::string(host.bSecure ? "https://" : kPlainScheme) +
               (host.host.find(':') != std::string::npos ? "[" + host.host + "]" : host.host) +
               ":" + std::to_string(host.port)),
      m_Limits(limits), m_Report(std::move(report)), m_pMulti(curl_multi_init())
{
    if (!m_pMulti) {
        m_Report("Analytics: the transfers could not be set up; no hit is sent");
        return;
    }
    m_Worker = std::thread([this] { Run(); });
}

// m_bStopping lets the worker finish the queue, while m_bAbort makes it quit at once. The first
// report runs with m_Mutex held, so the report function must not call Post.
HitTransport::~HitTransport()
{
    std::unique_lock lock(m_Mutex);
    m_bStopping = true;
    m_Changed.notify_all();
    m_Changed.wait_for(lock, m_Limits.exitFlush, [this] { return m_Queue.empty() && !m_bBusy; });
    // The hit in transfer has left the queue already and is added: three waiting and one under way
    // are reported as 4.
    if (!m_Queue.empty() || m_bBusy)
        m_Report("Analytics: " + std::to_string(m_Queue.size() + (m_bBusy ? 1 : 0)) +
                 " hits were still unsent at exit and are dropped");
    m_Queue.clear();
    m_bAbort = true;
    lock.unlock();
    m_Changed.notify_all();
    // Ends a curl_multi_poll in progress, which could otherwise hold up the join for as long as a
    // second.
    if (m_pMulti)
        curl_multi_wakeup(Multi(m_pMulti));
    if (m_Worker.joinable())
        m_Worker.join();
    // Only after the join, because the worker uses this handle until it returns.
    if (m_pMulti)
        curl_multi_cleanup(Multi(m_pMulti));
}

bool HitTransport::Post(std::string path, std::vector<std::string> headers)
{
    {
        const std::lock_guard lock(m_Mutex);
        if (m_pMulti && m_Queue.size() < m_Limits.queueCapacity) {
            m_Queue.push_back({std::move(path), std::move(headers)});
            // All waiters, since the destructor may wait on the same condition as the worker.
            m_Changed.notify_all();
            return true;
        }
    }
    m_Report("Analytics: the queue of hits is full; a hit is dropped");
    return false;
}

void HitTransport::Run()
{
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                   curl_easy_cleanup);
    for (;;) {
        Hit hit;
        {
            std::unique_lock lock(m_Mutex);
            // Marks the previous hit as finished and tells a destructor that may be waiting for
            // it.
            m_bBusy = false;
            m_Changed.notify_all();
            m_Changed.wait(lock, [this] { return m_bAbort || m_bStopping || !m_Queue.empty(); });
            // An empty queue here means stopping. With hits left and no abort, the worker goes on
            // sending during the exit flush.
            if (m_bAbort || m_Queue.empty())
                return;
            hit = std::move(m_Queue.front());
            m_Queue.pop_front();
            // Set under the same lock as the removal, so the destructor cannot see an empty queue
            // while a hit is in hand.
            m_bBusy = true;
        }
        if (easy)
            Send(easy.get(), hit);
    }
}

void HitTransport::Send(void* handle, const Hit& hit)
{
    CURL* easy = static_cast<CURL*>(handle);
    curl_slist* headers = nullptr;
    for (const std::string& header : hit.headers)
        headers = curl_slist_append(headers, header.c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(
        headers, curl_slist_free_all);
    const std::string url = m_Origin + hit.path;
    AnswerBudget budget{m_Limits.largestAnswer};
    char error[CURL_ERROR_SIZE] = {};

    // Clears the previous hit's options, among them pointers to locals of that call.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR,
                     m_Origin.rfind("https", 0) == 0 ? "https" : "http");
    // Makes the request a POST, with a body of length zero.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, TakeAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &budget);
    // Turns a status of 400 or above into an error, so a 503 is reported like a broken connection.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(m_Limits.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_Limits.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // A transfer broken off while its name lookup hangs leaves the lookup's thread to end on its
    // own, rather than waiting for it: the end keeps its flush time whatever the resolver does.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    CURLM* multi = Multi(m_pMulti);
    curl_multi_add_handle(multi, easy);
    int running = 1;
    while (running > 0 && !m_bAbort) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Stands if the loop ended before the transfer was done.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    // Comes after the result is read, since removing the handle invalidates its messages.
    curl_multi_remove_handle(multi, easy);
    // The destructor has already counted this hit as dropped.
    if (m_bAbort)
        return;
    if (result == CURLE_OK) {
        // After a success, the same failure is reported anew.
        m_LastFailure.clear();
        return;
    }
    // One line while the same failure repeats, so that a lasting outage writes no flood.
    const std::string failure = error[0] != '\0' ? error : curl_easy_strerror(result);
    if (failure != m_LastFailure)
        m_Report("Analytics: a hit was not delivered: " + failure);
    m_LastFailure = failure;
}

}  // namespace Platform
