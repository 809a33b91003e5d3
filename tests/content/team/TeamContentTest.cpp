#include "TeamPack.h"

#include <gtest/gtest.h>

namespace TeamCheck {
namespace {

TEST(TeamSheet, DrawsTheTeamGalloping)
{
    const CTeam& team = CTeam::Get();
    ASSERT_TRUE(team.IsLoaded());
    EXPECT_TRUE(WriteTeamSheet(team, {0, 8, 16, 24}, "Camera3_9",
                               std::string(ND_PICTURE_DIR) + "/team-sheet.png"));
    EXPECT_TRUE(WriteCloseUp(team, "Deer08_Dummy01", {0, 8, 16, 24}, 150.0f,
                             std::string(ND_PICTURE_DIR) + "/team-lead-reindeer.png"));
    EXPECT_TRUE(WriteCloseUp(team, "Nivor_Bip01", {0, 120, 160, 340, 400}, 220.0f,
                             std::string(ND_PICTURE_DIR) + "/team-driver.png"));
    EXPECT_TRUE(WriteCloseUp(team, "PathMoveDummy05", {0}, 110.0f,
                             std::string(ND_PICTURE_DIR) + "/team-sleigh.png"));
}

}  // namespace
}  // namespace TeamCheck
