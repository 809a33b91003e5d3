// The registry store is shared by the threads of a process: concurrent writers lose nothing.
#include "Platform/System/Registry.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Platform;

namespace {

TEST(RegistryThreads, ConcurrentWritersKeepEveryValue)
{
    CTempFolder config;
    CScopedEnv env("XDG_CONFIG_HOME", config.Path().string());
    constexpr int kThreads = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string subKey = "Threads\\T" + std::to_string(t);
            for (int i = 0; i < kValues; ++i) {
                HKEY key = nullptr;
                if (RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, "", 0, KEY_SET_VALUE,
                                    nullptr, &key, nullptr) != ERROR_SUCCESS)
                    continue;
                const std::string text = std::to_string(i);
                RegSetValueExA(key, ("V" + text).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.data()),
                               static_cast<DWORD>(text.size()));
                RegCloseKey(key);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("Threads\\T" + std::to_string(t)).c_str(), 0,
                                KEY_READ, &key),
                  ERROR_SUCCESS);
        DWORD values = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(values, static_cast<DWORD>(kValues)) << t;
        RegCloseKey(key);
    }
}

}  // namespace
