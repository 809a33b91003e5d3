// The end of the analytics transport while a name lookup never answers: the transport ends
// within its flush time and leaves the lookup behind. The lookup is this program's own
// getaddrinfo, which the C library's callers (libcurl's resolver thread among them) reach before
// the C library's: for names under ".never-answers.test" it blocks until the test lets it go.
// A program of its own, so that no other suite resolves through it.
#include "Platform/Net/HitTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <future>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kSilentDomain = ".never-answers.test";
constexpr const char* kSilentHost = "collect.never-answers.test";

// The lookups held, and whether they may go on.
struct HeldLookups {
    std::mutex mutex;
    std::condition_variable changed;
    int nHeld = 0;
    bool bReleased = false;

    void Release()
    {
        const std::lock_guard lock(mutex);
        bReleased = true;
        changed.notify_all();
    }
    // Whether the count reached `count` within the (generous) time.
    bool WaitForHeld(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return nHeld == count; });
    }
};

HeldLookups& Held()
{
    static HeldLookups held;
    return held;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result)
{
    if (node && std::string_view(node).ends_with(kSilentDomain)) {
        HeldLookups& held = Held();
        std::unique_lock lock(held.mutex);
        ++held.nHeld;
        held.changed.notify_all();
        held.changed.wait(lock, [&] { return held.bReleased; });
        --held.nHeld;
        held.changed.notify_all();
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace {

TEST(HitTransportResolver, TheEndKeepsItsFlushTimeWhileANameLookupNeverAnswers)
{
    HitTransport::Limits limits;
    // Only the end may break the transfer off: the transfer's own limits lie far beyond it.
    limits.connectTimeout = 600s;
    limits.totalTimeout = 600s;
    limits.exitFlush = 100ms;
    const std::optional<WebHost> host = ParseWebHost(kSilentHost);
    ASSERT_TRUE(host.has_value());
    auto transport = std::make_unique<HitTransport>(*host, limits, [](const std::string&) {});
    ASSERT_TRUE(transport->Post("/g/collect?v=2", {}));
    ASSERT_TRUE(Held().WaitForHeld(1)) << "the transport never looked the host up";

    // Ended on a thread of its own, so that an end that waits for the lookup fails the test
    // rather than holding it.
    std::promise<void> ended;
    std::thread end([&] {
        transport.reset();
        ended.set_value();
    });
    const bool bEndedWhileHeld = ended.get_future().wait_for(60s) == std::future_status::ready;
    Held().Release();
    end.join();
    EXPECT_TRUE(bEndedWhileHeld) << "the end waited for a lookup that never answers";
    // The lookup left behind ends once let go, before this program does.
    EXPECT_TRUE(Held().WaitForHeld(0));
}

}  // namespace
