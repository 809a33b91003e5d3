// A process killed while it saves settings leaves the store with the values of one whole save:
// the ones before, or the ones it was writing, never a mix and never nothing.
#include "Platform/System/Random.h"
#include "Utils/Node.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kKey = "Software\\Brightvane\\Crash";
constexpr int kLeaves = 40;

std::string LeafPath(int i)
{
    return "Branch" + std::to_string(i % 4) + "/Value" + std::to_string(i);
}

// Every leaf of one save carries the save's generation.
bool SaveGeneration(int generation)
{
    Node tree;
    for (int i = 0; i < kLeaves; ++i) {
        if (i % 2 == 0)
            *tree.GetNode(LeafPath(i)) = NodeValue(generation);
        else
            *tree.GetNode(LeafPath(i)) =
                NodeValue(std::to_string(generation) + "-" + std::to_string(i));
    }
    return tree.SaveToRegistry(HKEY_LOCAL_MACHINE, kKey);
}

// The generation every leaf agrees on, or -1 when they do not or one is missing.
int LoadedGeneration()
{
    Node tree;
    if (!tree.LoadFromRegistry(HKEY_LOCAL_MACHINE, kKey))
        return -1;
    const int generation = tree.GetNode(LeafPath(0))->GetInt();
    for (int i = 0; i < kLeaves; ++i) {
        const NodeValue* value = tree.GetNode(LeafPath(i));
        const bool same =
            i % 2 == 0 ? value->GetType() == NodeValue::kInt && value->GetInt() == generation
                       : value->GetString() == std::to_string(generation) + "-" + std::to_string(i);
        if (!same)
            return -1;
    }
    return generation;
}

TEST(SettingsSave, KilledMidSaveLeavesOldOrNewValues)
{
    CTempFolder config;
    CScopedEnv env("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_TRUE(SaveGeneration(0));
    Platform::srand(20261213);

    int previous = 0;
    for (int round = 1; round <= 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // Save generation after generation until killed; say so after the first one.
            for (int generation = round * 100000;; ++generation) {
                if (!SaveGeneration(generation))
                    ::_exit(1);
                if (generation == round * 100000 && ::write(ready[1], "r", 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child saved once";
        ::close(ready[0]);
        // Kill at a random point of the following saves.
        ::usleep(static_cast<useconds_t>(Platform::rand() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child saved without failing until killed";

        const int generation = LoadedGeneration();
        ASSERT_NE(generation, -1) << "round " << round << ": a mix of saves, or values missing";
        ASSERT_GE(generation, round * 100000) << "round " << round;
        ASSERT_GE(generation, previous);
        previous = generation;
    }
}

}  // namespace
