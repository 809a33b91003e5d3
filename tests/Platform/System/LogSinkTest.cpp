#include "Platform/System/LogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Received;

void Record(const char* text)
{
    g_Received.emplace_back(text);
}

TEST(LogSink, LinesWithoutASinkAreKeptAndHandedInOrderToTheNextOne)
{
    const Platform::LogSink previous = Platform::SetLogSink(nullptr);
    Platform::LogLine("first %d\n", 1);
    Platform::LogLine("%s", "second, ");
    const std::string longText(20000, 'x');  // longer than any fixed buffer: passed on whole
    Platform::LogLine("%s\n", longText.c_str());
    g_Received.clear();

    EXPECT_EQ(Platform::SetLogSink(&Record), nullptr);
    EXPECT_EQ(g_Received, (std::vector<std::string>{"first 1\n", "second, ", longText + "\n"}));
    Platform::LogLine("third\n");
    EXPECT_EQ(g_Received.back(), "third\n");
    EXPECT_EQ(g_Received.size(), 4u);

    EXPECT_EQ(Platform::SetLogSink(previous), &Record);
    Platform::LogLine("not recorded\n");
    EXPECT_EQ(g_Received.size(), 4u);
}

}  // namespace
