#include "Platform/System/Random.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Random, RepeatsTheRunTimeSequenceFromSeedOne)
{
    Platform::srand(1);
    for (int expected : {41, 18467, 6334, 26500, 19169})
        EXPECT_EQ(Platform::rand(), expected);
}

TEST(Random, EachThreadStartsFromSeedOne)
{
    Platform::srand(12345);
    Platform::rand();
    int first = -1;
    std::thread([&first] { first = Platform::rand(); }).join();
    EXPECT_EQ(first, 41);
}

}  // namespace
