// The shell on a machine without any sound output: one warning each for sounds and music, the
// run goes on silently.
#include "ShellAppTestSupport.h"

#include "D3DApplication/ShellSettings.h"

namespace {

// OpenAL reads its driver list once, at its first use: no driver at all is no device.
const int kNoDrivers = setenv("ALSOFT_DRIVERS", "none", 1);

TEST_F(CShellAppTest, WithoutASoundDeviceTheRunGoesOnSilently)
{
    ASSERT_EQ(kNoDrivers, 0);
    CLogMark mark;
    CTestTitle& app = MakeInitialisedApp();
    const std::string log = mark.Text();
    const std::string warning = "Warning: DirectSound init failed!\n";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(warning, first + 1), std::string::npos) << "one for music as well";
    EXPECT_FALSE(app.m_bSoundAvailable);
    EXPECT_FALSE(app.m_bMusicAvailable);
    EXPECT_EQ(GetIntSetting(app.m_Settings, "DisableSound"), 1) << "in memory only";
    EXPECT_EQ(GetIntSetting(app.m_Settings, "DisableMusic"), 1);
    EXPECT_EQ(app.LoadSound("wind.ogg", false, false)->GetCaps().dwBufferBytes, 0u);
    app.RenderFrame();
    EXPECT_EQ(app.m_nFramesDrawn, 1u);
}

}  // namespace
