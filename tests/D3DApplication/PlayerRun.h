// The player program run from a test in testing mode: in a folder of the test's own, which holds
// its state, through the launcher the build names (headless, or under a private Xvfb server).
#pragma once

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

// Runs the player with `arguments` in `folder`; its exit code, or -1 when it did not end normally.
inline int RunPlayer(const CTempFolder& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path().string() + "' && " + ND_PLAYER_LAUNCHER +
                                " '" + ND_PLAYER_PATH + "' " + arguments + " >player.out 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CPlayerRunTest : public ::testing::Test {
protected:
    std::string Log() const
    {
        return m_Folder.Read("state/Nivor Dorvin 3D Screensaver/Nivor Dorvin.log");
    }

    CTempFolder m_Folder;
    CScopedEnv m_State{"XDG_STATE_HOME", m_Folder / "state"};
    // No sound card here: the silent output lets the sounds load, and report their progress.
    CScopedEnv m_Sound{"ALSOFT_DRIVERS", "null"};
};
