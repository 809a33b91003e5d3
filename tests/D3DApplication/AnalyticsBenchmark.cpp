// The cost on the calling thread of composing an analytics hit and queuing it, with a collector
// on 127.0.0.1 that never answers: the queue fills and later hits are dropped, and no call may
// wait for the network. Prints the mean (the benchmark's time) and the largest single call.
#include "D3DApplication/GoogleAnalytics4.h"
#include "Platform/Net/HitTransport.h"
#include "Support/HitCollector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

void HitComposeAndQueue(benchmark::State& state)
{
    CHitCollector collector(CHitCollector::Mode::Hold);
    std::atomic<int> reports{0};
    Platform::HitTransport::Limits limits;
    limits.exitFlush = std::chrono::milliseconds(0);
    Platform::HitTransport transport(*Platform::ParseWebHost(collector.Host()), limits,
                                     [&](const std::string&) { ++reports; });
    GoogleAnalytics4 client(41, false, "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "G-BENCH", "",
                            [&](const std::string& path, const std::vector<std::string>& headers) {
                                transport.Post(path, headers);
                            });
    client.SetAppName("Nivor_Dorvin");
    client.SetAppVersion("1.2.11");
    client.SetScreenResolution("1920x1080");
    client.SetUserLanguage("en");
    client.SetUserProperty("screen_count", "2");
    client.SetUserProperty("screen_size", "1920x1080");
    client.SetUserProperty("screen_size2", "1920x1080");
    client.SendScreenView("Nivor_Dorvin/Screensaver");
    double largest = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        client.SendEvent("supportSession");
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        largest = std::max(largest, took.count());
    }
    state.counters["largest_us"] = largest;
    state.counters["goal_mean_us"] = 20;
    collector.Release();
}
BENCHMARK(HitComposeAndQueue)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
