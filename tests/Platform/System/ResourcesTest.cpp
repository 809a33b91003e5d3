// The program's embedded resources after their resident pages were given back: every byte reads
// as before (the pages come back from the program file).
#include "Platform/System/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A checksum of every resource's bytes, in the order they are listed.
std::uint64_t SumOfEveryResource()
{
    std::uint64_t sum = 1469598103934665603ull;  // FNV-1a
    for (const std::string& name : Platform::ListResourceNames()) {
        const Platform::Resource* pResource = Platform::FindResource(
            name.find_first_not_of("0123456789") == std::string::npos ? ("#" + name).c_str()
                                                                      : name.c_str());
        if (!pResource)
            continue;
        for (DWORD i = 0; i < pResource->size; ++i)
            sum = (sum ^ pResource->pData[i]) * 1099511628211ull;
    }
    return sum;
}

TEST(Resources, ReleasedPagesReadTheSameBytesAgain)
{
    const std::uint64_t before = SumOfEveryResource();
    EXPECT_GT(Platform::ReleaseResourcePages(), 0u);
    EXPECT_EQ(SumOfEveryResource(), before);
    // Released again, once they were read back in.
    EXPECT_GT(Platform::ReleaseResourcePages(), 0u);
    EXPECT_EQ(SumOfEveryResource(), before);
}

}  // namespace
