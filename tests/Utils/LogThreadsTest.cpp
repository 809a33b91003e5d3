#include "Utils/Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(LogThreads, ConcurrentMessagesNeverTearALine)
{
    CLogFile log;
    constexpr int kThreads = 8;
    constexpr int kMessages = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kMessages; ++i)
                LogPrint(&log, "thread %d message %d\n", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream lines(log.GetText());
    const std::regex whole(R"(\d\d:\d\d:\d\d:\d\d\d\d - thread \d message \d+)");
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kMessages);
}

}  // namespace
