// Every test starts from the random state a process of its own starts from: ctest runs each test
// alone, while a suite run whole, or shuffled, runs them one after another in one process, where
// the numbers one test draws would otherwise change what the next one draws.
#include "Platform/System/Random.h"

#include <gtest/gtest.h>

namespace {

class CFreshRandomState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Platform::srand(1); }
};

[[maybe_unused]] const bool g_bRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CFreshRandomState);
    return true;
}();

}  // namespace
