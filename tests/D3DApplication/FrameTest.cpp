// The frame step through device loss and reset, the frame limiter's arithmetic on a fake clock,
// and the testing mode's frame counts and pictures.
#include "ApplicationTestSupport.h"
#include "D3DApplication/CommandLine.h"
#include "D3DApplication/Screenshot.h"
#include "D3DApplication/TestingMode.h"
#include "Platform/System/Clock.h"
#include "Support/FakeSystemServices.h"

#include <filesystem>
#include <stdexcept>

namespace {

// Drives the application at three depths. The frame tests call FrameStep on a created application
// and read its counters and the recording device's calls; the limiter tests ask IsFrameDue while a
// fake clock is moved by hand; the testing mode tests start an application from a command line and
// let Run go to its end. The switch parsing and the screenshot names are checked as plain
// functions, without an application.
class FrameStepTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        // The base class provides m_pApp, so its SetUp has to come before Create. A fatal failure
        // here keeps the test body from running on a half-made application.
        ApplicationTest::SetUp();
        ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    }
};

TEST_F(FrameStepTest, AFrameUpdatesRendersAndStartsTheClocksOnce)
{
    ASSERT_EQ(m_pApp->FrameStep(), S_OK);
    EXPECT_EQ(m_pApp->UpdateCount, 1);
    EXPECT_EQ(m_pApp->RenderCount, 1);
    EXPECT_EQ(m_pApp->m_dwFrameCount, 1u);
    EXPECT_FALSE(m_pApp->m_bFirstFrame);
    ASSERT_EQ(m_pApp->FrameStep(), S_OK);
    EXPECT_EQ(m_pApp->m_dwFrameCount, 2u);
}

TEST_F(FrameStepTest, ALostDeviceWaitsWithoutDrawing)
{
    Device()->LoseDevice();
    // A lost device is no error to the caller: the step returns S_OK so that the loop goes on, and
    // m_bFirstFrame stays set because nothing was drawn.
    EXPECT_EQ(m_pApp->FrameStep(), S_OK);
    EXPECT_EQ(m_pApp->UpdateCount, 0);
    EXPECT_EQ(m_pApp->RestoreCount, 0);
    EXPECT_TRUE(m_pApp->m_bFirstFrame);

    Device()->MakeResettable();
    // The step that finds the device resettable only restores it; updating waits for the next
    // step, hence one restore and still no update.
    EXPECT_EQ(m_pApp->FrameStep(), S_OK);
    EXPECT_EQ(m_pApp->RestoreCount, 1);
    EXPECT_EQ(m_pApp->UpdateCount, 0);
}

TEST_F(FrameStepTest, AnUnexpectedCooperativeLevelIsReturnedAndLogged)
{
    // Any result other than the lost and resettable states is passed to the caller unchanged, and
    // the frame is dropped before its update.
    Device()->Recorder().FailCall("TestCooperativeLevel", D3DERR_DRIVERINTERNALERROR);
    CLogMark log;
    EXPECT_EQ(m_pApp->FrameStep(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_NE(Untimed(log.Text()).find("TestCooperativeLevel FAILED: D3DERR_DRIVERINTERNALERROR\n"),
              std::string::npos);
    EXPECT_EQ(m_pApp->UpdateCount, 0);
}

TEST_F(FrameStepTest, AFailingUpdateEndsTheFrameBeforeDrawing)
{
    m_pApp->UpdateResult = E_FAIL;
    // The update's own error code is returned, and since updating comes before rendering, nothing
    // is drawn from a half-updated scene.
    EXPECT_EQ(m_pApp->FrameStep(), E_FAIL);
    EXPECT_EQ(m_pApp->RenderCount, 0);
}

TEST_F(FrameStepTest, TheFadeColourLiesOverTheFrameUntilTheFadeEnds)
{
    m_pApp->m_fSplashFade = 0.25f;
    // Calls made during Create are cleared so that the count covers this one frame.
    Device()->Recorder().ClearCalls();
    m_pApp->FrameStep();
    EXPECT_EQ(Device()->Recorder().CountCalls("DrawIndexedPrimitiveUP"), 1u);
    // The overlay's alpha is what remains of the fade: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(m_pApp->m_SplashColor.a, 0.75f);

    // Here the overlay would keep an alpha of just 1/255, the smallest step of an 8-bit channel.
    // The fade counts as over and the quad is no longer drawn.
    m_pApp->m_fSplashFade = 254.0f / 255.0f;
    Device()->Recorder().ClearCalls();
    m_pApp->FrameStep();
    EXPECT_EQ(Device()->Recorder().CountCalls("DrawIndexedPrimitiveUP"), 0u);
}

TEST_F(FrameStepTest, CloseCleansUpAndQuits)
{
    CLogMark log;
    // SendMessageA returns only after the window procedure has handled the message, so the
    // released device can be checked right away.
    Platform::SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(m_pApp->m_pd3dDevice, nullptr);
    EXPECT_FALSE(m_pApp->m_bReady);
    const std::string text = Untimed(log.Text());
    // The log positions give the order of release: the device goes before the Direct3D object that
    // created it, and the final cleanup comes last.
    EXPECT_LT(text.find("Release m_pd3dDevice\n"), text.find("Release m_pD3D\n"));
    EXPECT_LT(text.find("Release m_pD3D\n"), text.find("FinalCleanup\n"));
    MSG msg = {};
    bool quit = false;
    // The quit message is posted rather than sent, so it must be fetched from the queue. Other
    // messages may be waiting there too; the flag stays set once it has been seen.
    while (Platform::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

// Whether a frame is due at each of `passes` loop passes `stepMs` apart; the times of the due
// ones, in milliseconds.
std::vector<std::uint64_t> DueTimes(CTestApplication& app, Platform::FakeClock& clock, int passes,
                                    std::uint64_t stepMs)
{
    std::vector<std::uint64_t> times;
    for (int pass = 0; pass < passes; ++pass) {
        // The clock moves before the question, so the first time asked about is one step after the
        // start. The clock counts nanoseconds, 1,000,000 to the millisecond.
        clock.Advance(stepMs * 1'000'000);
        if (app.IsFrameDue())
            times.push_back(clock.Now() / 1'000'000);
    }
    return times;
}

TEST_F(ApplicationTest, TheFrameLimiterHoldsTheAverageRateWithoutDrift)
{
    Platform::FakeClock clock(1'000'000'000);
    m_pApp->m_fMaxFPS = 25.0f;
    EXPECT_FALSE(m_pApp->IsFrameDue());  // the limiter's clock starts here
    // 10 seconds of passes every 10 ms: a frame every 40 ms, the last one exactly at the end.
    const auto times = DueTimes(*m_pApp, clock, 1000, 10);
    // The clock starts at 1000 ms, so frame n is due at 1000 + 40n: the first at 1040 and the
    // 250th at 11000.
    ASSERT_EQ(times.size(), 250u);
    EXPECT_EQ(times.front(), 1040u);
    EXPECT_EQ(times.back(), 11000u);

    // 30 per second from passes every millisecond: the remainder carries over.
    m_pApp->m_fMaxFPS = 30.0f;
    // The interval is 33.33 ms. Rounding each one up to 34 passes would give about 294 frames in
    // 10 seconds, and down to 33 about 303; both miss the tolerance of one.
    const auto fast = DueTimes(*m_pApp, clock, 10000, 1);
    EXPECT_NEAR(static_cast<double>(fast.size()), 300.0, 1.0);
}

TEST_F(ApplicationTest, TheLoopSleepsUntilTheNextFrameIsDueRatherThanPolling)
{
    Platform::FakeClock clock(1'000'000'000);
    m_pApp->m_fMaxFPS = 30.0f;
    EXPECT_FALSE(m_pApp->IsFrameDue());
    // A simulated second of the main loop's passes: a frame when one is due, else a sleep.
    int passes = 0;
    int frames = 0;
    // Time moves only in the sleeping branch. If no frame were due and the wait came back as 0,
    // this loop would never end, so the wait must be at least 1 ms until the frame is due.
    while (clock.Now() < 2'000'000'000) {
        ++passes;
        if (m_pApp->IsFrameDue())
            ++frames;
        else
            clock.Advance(std::uint64_t{m_pApp->MillisecondsUntilFrameDue()} * 1'000'000);
    }
    EXPECT_NEAR(frames, 30, 1);
    // About one sleep per frame (a millisecond's rounding may add one), not one per millisecond.
    EXPECT_LE(passes, 3 * 30);

    // A limit of none or nearly none still wakes the loop for its events.
    for (const float limit : {0.5f, 0.0f}) {
        // At 0.5 frames per second the interval is 2000 ms, and at 0 there is none at all; both
        // waits are capped at 100 ms.
        m_pApp->m_fMaxFPS = limit;
        EXPECT_EQ(m_pApp->MillisecondsUntilFrameDue(), 100u) << limit;
    }
}

TEST(TestingModeSwitch, IsAWholeArgumentOfThreeNumbersThatFit)
{
    struct Case {
        const char* CommandLine;
        bool bFound;
        TestingModeSwitch Expected;
    };
    // The three numbers are the picture count, the first delay and the interval, in that order.
    // Zeros are accepted; a missing or fourth number, or one too large, rejects the whole
    // argument.
    const Case cases[] = {
        {"/TESTINGMODE=3,5,2", true, {3, 5, 2}},
        {"/s /testingmode=1,0,0", true, {1, 0, 0}},
        {"/TESTINGMODE=0,5,2 /w", true, {0, 5, 2}},
        {"x/TESTINGMODE=3,5,2", false, {}},
        {"/TESTINGMODE=3,5", false, {}},
        {"/TESTINGMODE=3,5,2,1", false, {}},
        {"/TESTINGMODE=99999999999,5,2", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        const auto found = FindTestingModeSwitch(SplitCommandLine(c.CommandLine));
        ASSERT_EQ(found.has_value(), c.bFound) << c.CommandLine;
        // A rejected switch has no values to compare, and the assertion above has already settled
        // that this was expected.
        if (found) {
            EXPECT_EQ(found->Shots, c.Expected.Shots) << c.CommandLine;
            EXPECT_EQ(found->FirstDelay, c.Expected.FirstDelay) << c.CommandLine;
            EXPECT_EQ(found->Interval, c.Expected.Interval) << c.CommandLine;
        }
    }
}

TEST(TestingModeSwitch, AnyOtherArgumentNamingItIsMalformed)
{
    struct Case {
        std::vector<std::string> Arguments;
        // The offending argument comes back exactly as typed, case and trailing blank included.
        // 2147483648 is one more than a 32-bit int holds. A valid switch earlier in the list does
        // not hide a malformed one after it, and arguments without the leading slash are ignored.
        const char* Malformed;  // null: none
    } cases[] = {
        {{"/TESTINGMODE=3,5,2", "/w"}, nullptr},
        {{"/testingmode=0,0,0"}, nullptr},
        {{"x/TESTINGMODE=x", "TESTINGMODE=1"}, nullptr},
        {{"/TESTINGMODE=x"}, "/TESTINGMODE=x"},
        {{"/TESTINGMODE=99999999999,1,1"}, "/TESTINGMODE=99999999999,1,1"},
        {{"/TESTINGMODE=1,1,2147483648"}, "/TESTINGMODE=1,1,2147483648"},
        {{"/TESTINGMODE=3,5,2", "/TestingMode=3,5"}, "/TestingMode=3,5"},
        {{"/TESTINGMODE=3,5,2,1"}, "/TESTINGMODE=3,5,2,1"},
        {{"/TESTINGMODE=-1,5,2"}, "/TESTINGMODE=-1,5,2"},
        {{"/TESTINGMODE=+1,5,2"}, "/TESTINGMODE=+1,5,2"},
        {{"/TESTINGMODE=1,,2"}, "/TESTINGMODE=1,,2"},
        {{"/TESTINGMODE=1.5,5,2"}, "/TESTINGMODE=1.5,5,2"},
        {{"/TESTINGMODE=1,5,2 "}, "/TESTINGMODE=1,5,2 "},
        {{"/TESTINGMODE="}, "/TESTINGMODE="},
        {{"/TESTINGMODE"}, "/TESTINGMODE"},
        {{"/TESTINGMODE3,5,2"}, "/TESTINGMODE3,5,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        EXPECT_EQ(FindMalformedTestingModeSwitch(c.Arguments),
                  c.Malformed ? std::optional<std::string>(c.Malformed) : std::nullopt);
    }
    // A run of 100,000 digits must be reported whole, like any other number that does not fit.
    const std::string longSwitch = "/TESTINGMODE=" + std::string(100000, '1') + ",1,1";
    EXPECT_EQ(FindMalformedTestingModeSwitch({longSwitch}), longSwitch);
}

TEST(TestingModeSwitch, FramesAndPictureNames)
{
    const TestingModeSwitch settings = {3, 5, 2};
    // A simulated second has 25 frames. The first picture waits for the first delay, 5 * 25 = 125,
    // and later ones for the interval, 2 * 25 = 50.
    EXPECT_EQ(GetTestingModeFrames(settings, 1), 125);
    EXPECT_EQ(GetTestingModeFrames(settings, 2), 50);
    EXPECT_EQ(GetTestingModeFrames(settings, 3), 50);
    EXPECT_EQ(MakeTestingModePictureName("Nivor Dorvin", 1), "Nivor Dorvin01.jpg");
    // Two digits are a minimum width, so number 100 is written in full.
    EXPECT_EQ(MakeTestingModePictureName("Nivor Dorvin", 100), "Nivor Dorvin100.jpg");
}

// Runs in a folder of its own: the pictures go into the current folder.
class TestingModeTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The current folder belongs to the whole process, so it is remembered here and put back
        // in TearDown for the tests that follow.
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Folder.Path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_Previous);
        ApplicationTest::TearDown();
    }
    void Start(const std::string& commandLine)
    {
        // Without this reset the new application would be constructed while the old one still
        // existed, since the assignment destroys the old one last.
        m_pApp.reset();
        m_pApp = std::make_unique<CTestApplication>(commandLine);
        ASSERT_EQ(m_pApp->Create(nullptr), S_OK);
    }

    CTempFolder m_Folder;
    std::filesystem::path m_Previous;
};

TEST_F(TestingModeTest, StepsTheFramesAndSavesNumberedPictures)
{
    Start("/TESTINGMODE=3,5,2");
    EXPECT_EQ(m_pApp->Run(), 0);
    // 125 frames before the first picture and 50 before each of the other two.
    EXPECT_EQ(m_pApp->UpdateCount, 225);
    for (const char* name : {"Undefined01.jpg", "Undefined02.jpg", "Undefined03.jpg"})
        EXPECT_TRUE(std::filesystem::exists(m_Folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "Undefined04.jpg"));
    // The run cleaned up; Shutdown finds nothing left.
    EXPECT_EQ(m_pApp->m_pd3dDevice, nullptr);
    // Scene time advanced by the fixed step: 9 simulated seconds after the last picture.
    EXPECT_NEAR(m_pApp->m_pGlobalTimer->GetTime(), 9.0, 0.05);
}

TEST_F(TestingModeTest, NoPicturesStepNoFrames)
{
    // With no pictures wanted, the delay of 5 is not stepped through either, and the run still
    // counts as a success.
    Start("/TESTINGMODE=0,5,2");
    EXPECT_EQ(m_pApp->Run(), 0);
    EXPECT_EQ(m_pApp->UpdateCount, 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Path()));
}

TEST_F(TestingModeTest, AQuitMessageEndsTheRunWithoutPictures)
{
    Start("/TESTINGMODE=2,1,1");
    // The quit is already queued when Run starts. The result 1 tells an interrupted run from a
    // finished one, which returns 0.
    Platform::PostQuitMessage(0);
    EXPECT_EQ(m_pApp->Run(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(m_Folder.Path()));
}

TEST_F(TestingModeTest, APictureThatCannotBeWrittenEndsTheRunWithAFailure)
{
    // Zero delays put no frames before the first picture, so the run comes straight to the write
    // that fails.
    Start("/TESTINGMODE=2,0,0");
    // The current folder is gone: no file can be created in it, whoever runs the test.
    std::filesystem::remove_all(m_Folder.Path());
    CLogMark log;
    EXPECT_EQ(m_pApp->Run(), 1);
    EXPECT_NE(Untimed(log.Text()).find("could not be created"), std::string::npos);
}

TEST(Screenshot, NamesTheNextFreeNumber)
{
    CTempFolder folder;
    CFakeSystemServices system;
    // MakeScreenshotPath is given only a title; the folder reaches it through the system services.
    system.m_PicturesFolder = folder.Path().string();
    EXPECT_EQ(MakeScreenshotPath("Nivor Dorvin"), folder / "Nivor Dorvin Screenshot 01.jpg");
    for (int i = 1; i <= 3; ++i)
        folder.Write("Nivor Dorvin Screenshot 0" + std::to_string(i) + ".jpg", "x");
    EXPECT_EQ(MakeScreenshotPath("Nivor Dorvin"), folder / "Nivor Dorvin Screenshot 04.jpg");
    // Together with the next loop this takes 01 to 99 for the title "P", so the number has to grow
    // to three digits.
    for (int i = 4; i <= 99; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "P Screenshot %02i.jpg", i);
        folder.Write(name, "x");
    }
    for (int i = 1; i <= 3; ++i)
        folder.Write("P Screenshot 0" + std::to_string(i) + ".jpg", "x");
    EXPECT_EQ(MakeScreenshotPath("P"), folder / "P Screenshot 100.jpg");
    for (int i = 100; i <= 999; ++i)
        folder.Write("P Screenshot " + std::to_string(i) + ".jpg", "x");
    // 999 is the last number tried: with all of them taken, the path names the existing file 999.
    EXPECT_EQ(MakeScreenshotPath("P"), folder / "P Screenshot 999.jpg");
}

TEST(Screenshot, FailuresAreExceptionsWithTheirTexts)
{
    try {
        Screenshot(0, FALSE, nullptr, nullptr, "x.jpg");
        // Without this line, a call that returned normally would pass the test.
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
}

}  // namespace
