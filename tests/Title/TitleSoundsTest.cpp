// The title's sounds on the loopback sound output: what loads and follows which object, the
// levels from live tuning, the opening ramps and the music, and the hoof schedule.
#include "Title/NivorDorvinApp.h"

#include "Audio/MusicPlayer.h"
#include "D3DApplication/ShellSettings.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Objects/Object.h"
#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "Platform/System/Clock.h"
#include "Scene.pb.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Title/TitleSounds.h"
#include "Units/AnimationController.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include "LoopbackOutput.h"
#include "Support/DeviceSetup.h"
#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/ShippedTuning.h"
#include "Support/TempFolder.h"
#include "TestSounds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace {

class TitleSoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Sound::SetLoopbackOutput(true);
        GetGlobalTimer()->SetTime(0.0f);
        std::vector<std::string> names = {"Nivor_facebone01", "PathMoveDummy05", "Sani01",
                                          "Deer1Jaw",         "Deer01JawBone",   "xDeer01Jaw"};
        for (int i = 1; i <= 8; ++i)
            names.push_back("Deer0" + std::to_string(i) + "Jaw");
        // Made as a pack makes its objects, with the pack's frame period.
        for (const std::string& name : names) {
            ScenePack::ObjectProperties properties;
            properties.set_name(name);
            auto* pObject = new Object(properties);
            m_pSleighScene->AddObject(pObject);
            pObject->SetPosition(static_cast<float>(m_pSleighScene->GetObjectCount()) * 10.0f, 5.0f,
                                 -2.0f);
        }
    }

    void TearDown() override
    {
        if (m_pApp)
            m_pApp->DeleteMusic();
        ReleaseDirectSound();
        Platform::Sound::SetLoopbackOutput(false);
        GetRenderStateManager()->SetDevice(nullptr);
    }

    // The title with its settings, the built-in tuning file and the scenes made here (the sleigh
    // scene emptied when asked), after its sound start-up.
    CNivorDorvinApp& MakeApp(bool withObjects = true)
    {
        m_pApp = std::make_unique<CNivorDorvinApp>("");
        m_pApp->ReadSettings();
        EXPECT_TRUE(LoadShippedTuning(m_pApp->m_TuningControl));
        m_pApp->m_pSleighScene =
            withObjects ? std::move(m_pSleighScene) : std::make_unique<Scene>(nullptr);
        m_pApp->m_pMainScene = {m_pMainScene.release(), [](Scene* pScene) { delete pScene; }};
        m_pApp->InitSounds();
        return *m_pApp;
    }

    Object& FindObject(const std::string& name)
    {
        Object* pObject = m_pApp->m_pSleighScene->FindObject(name, kObjectPlain);
        if (!pObject)
            throw std::runtime_error(name);
        return *pObject;
    }

    void Tune(const char* key, float value)
    {
        *m_pApp->m_TuningControl.GetLeaf(key, false)->GetValuePtr() = value;
    }

    // A camera of the main scene at the origin looking at the point.
    Camera& LookFromOrigin(const D3DXVECTOR3& target)
    {
        Scene& land = *m_pApp->m_pMainScene;
        auto* pCamera = static_cast<Camera*>(land.FindObject("ListenerCamera", kObjectCamera));
        if (!pCamera) {
            pCamera = new Camera("ListenerCamera");
            land.AddObject(pCamera);
            land.SetCamera(pCamera);
        }
        pCamera->SetTargetPoint(target);
        return *pCamera;
    }

    void AdvanceSeconds(double seconds)
    {
        m_Clock.AdvanceSeconds(seconds);
        GetGlobalTimer()->Update();
    }

    static bool IsAt(SoundObject& sound, Object& object)
    {
        const SoundVector position = sound.GetPosition();
        const float* expected = object.GetPosition();
        return position.x == expected[0] && position.y == expected[1] && position.z == expected[2];
    }

    // The mix of the next tenth of a second, after a few milliseconds in which gains settle.
    static SoundTest::Mix Listen()
    {
        SoundTest::Render(441);
        return SoundTest::Render(4410);
    }

    CTempFolder m_Config;
    CScopedEnv m_ConfigHome{"XDG_CONFIG_HOME", m_Config.Path().string()};
    Platform::FakeClock m_Clock{5'000'000'000ull};
    std::unique_ptr<Scene> m_pSleighScene = std::make_unique<Scene>(nullptr);
    std::unique_ptr<Scene> m_pMainScene = std::make_unique<Scene>(nullptr);
    std::unique_ptr<CNivorDorvinApp> m_pApp;
};

TEST_F(TitleSoundsTest, SoundsLoadAtTheirTunedLevelsAndFollowTheirObjects)
{
    CNivorDorvinApp& app = MakeApp();
    ASSERT_TRUE(app.m_bSoundAvailable);
    ASSERT_EQ(app.m_Sounds.size(), 4u);
    EXPECT_EQ(app.m_Sounds[0], app.m_pSleighBellsSound);
    EXPECT_EQ(app.m_Sounds[1], app.m_pWindSound);
    EXPECT_EQ(app.m_Sounds[2], app.m_pHoHoSound);
    EXPECT_TRUE(app.m_pSleighBellsSound->Is3D());
    EXPECT_FALSE(app.m_pWindSound->Is3D());
    EXPECT_TRUE(app.m_pHoHoSound->Is3D());
    EXPECT_TRUE(app.m_Sounds[3]->Is3D());

    // The user's volume (100) scaled by each sound's tuned maximum.
    EXPECT_EQ(app.m_pSleighBellsSound->GetVolume(), 43);
    EXPECT_EQ(app.m_pWindSound->GetVolume(), 55);
    EXPECT_EQ(app.m_pHoHoSound->GetVolume(), 100);
    float minimum = 0.0f, maximum = 0.0f;
    app.m_pSleighBellsSound->GetDistances(&minimum, &maximum);
    EXPECT_EQ(minimum, 1000.0f);
    EXPECT_EQ(maximum, 1000000.0f);
    app.m_Sounds[3]->GetDistances(&minimum, &maximum);
    EXPECT_EQ(minimum, 15.0f);
    EXPECT_EQ(maximum, 1000000.0f);

    // Setting the distances puts a sound at the origin; the frame's update brings it back.
    SoundObject::UpdateAll();
    EXPECT_EQ(app.m_pSleighBellsSound->GetEmitter(), &FindObject("PathMoveDummy05"));
    EXPECT_TRUE(IsAt(*app.m_pSleighBellsSound, FindObject("PathMoveDummy05")));
    EXPECT_EQ(app.m_pHoHoSound->GetEmitter(), &FindObject("Nivor_facebone01"));
    EXPECT_EQ(app.m_HoofScheduler.GetSoundCount(), 1);
    EXPECT_EQ(app.m_HoofScheduler.GetSound(0), app.m_Sounds[3]);

    // A tuning edit under "Sounds" reads every level again.
    *app.m_TuningControl.GetLeaf("Sounds.Wind.MaxVolume", false)->GetValuePtr() = 20.0f;
    app.OnTuningChanged("Sounds.Wind.MaxVolume", 20.0f);
    EXPECT_EQ(app.m_pWindSound->GetVolume(), 20);
}

TEST_F(TitleSoundsTest, MissingObjectsLeaveTheSoundsWhereTheyAre)
{
    CLogMark mark;
    CNivorDorvinApp& app = MakeApp(false);
    EXPECT_NE(mark.Text().find("ERROR: pNivorHoHoObj not found!\n"), std::string::npos);
    EXPECT_EQ(app.m_pSleighBellsSound->GetEmitter(), nullptr);
    EXPECT_EQ(app.m_pHoHoSound->GetEmitter(), nullptr);
    // Without jaws the schedule never plays.
    AdvanceSeconds(100.0);
    app.UpdateSounds();
    EXPECT_TRUE(app.m_HoofScheduler.GetPlaying().empty());
    EXPECT_FALSE(app.m_Sounds[3]->IsPlaying());
}

TEST_F(TitleSoundsTest, OpeningRampsTheSoundsAndStartsTheLoopsAndTheMusicOnce)
{
    CNivorDorvinApp& app = MakeApp();
    ASSERT_TRUE(app.m_bMusicAvailable);
    ASSERT_NE(app.m_pMusicPlayer, nullptr);
    ASSERT_EQ(app.m_pMusicPlayer->GetTrackCount(), 1) << "the built-in track";

    app.m_Timer.SetTime(0.0f);
    EXPECT_EQ(app.UpdateFrame(), S_OK);
    EXPECT_TRUE(app.m_pSleighBellsSound->IsPlaying());
    EXPECT_TRUE(app.m_pWindSound->IsPlaying());
    EXPECT_FALSE(app.m_pHoHoSound->IsPlaying());
    EXPECT_EQ(app.m_pSleighBellsSound->GetVolume(), 0);
    EXPECT_TRUE(app.m_bMusicStarted);
    EXPECT_EQ(app.m_pMusicPlayer->GetActiveTrack(), 0);
    EXPECT_EQ(app.m_pMusicPlayer->GetTrack(0)->GetVolume(), 0);

    // Half way: the sounds at half the user volume within their tuned ranges, the music at
    // "MusicVolumePercentage" (40) times the fade-in, sin(pi / 4).
    app.m_Timer.SetTime(1.5f);
    app.UpdateFrame();
    EXPECT_EQ(app.m_pWindSound->GetVolume(), 27);
    EXPECT_EQ(app.m_pSleighBellsSound->GetVolume(), 21);
    EXPECT_EQ(app.m_pMusicPlayer->GetTrack(0)->GetVolume(), 28);
    EXPECT_NEAR(app.m_fSplashFade, 0.7071f, 1e-4f);

    // After the opening the music is left alone; the sounds follow the shot fade (a quarter of
    // the black time into a shot: 14 %), stay where they were under the follow camera, and are
    // at full level under the fixed camera, which has no fades.
    struct Case {
        float followCamera, selector;
        int wind;
    };
    app.m_Timer.SetTime(4.0f);
    app.m_CameraSelector.SetBlackTime(1.0f);
    for (const Case& c : {Case{0, 1, 7}, Case{1, 1, 7}, Case{0, 0, 55}, Case{1, 0, 55}}) {
        Tune("ControlledCamera.Enable", c.followCamera);
        Tune("CameraSelector.Enable", c.selector);
        app.m_CameraSelector.GetShotTimer().SetTime(0.25f);
        app.UpdateFrame();
        EXPECT_EQ(app.m_pWindSound->GetVolume(), c.wind) << c.followCamera << c.selector;
        EXPECT_EQ(app.m_pMusicPlayer->GetTrack(0)->GetVolume(), 28);
    }
}

TEST_F(TitleSoundsTest, UsersPlaylistReplacesTheBuiltInTrack)
{
    const std::string folder = m_Config.Path().string();
    const std::vector<BYTE> music = SoundTest::MakeOgg(2, 44100, 0.5);
    for (const char* name : {"one.ogg", "two.OGG"})
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(music.data()),
                   static_cast<std::streamsize>(music.size()));
    ASSERT_EQ(WriteRegistryString(
                  HKEY_LOCAL_MACHINE, GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                  "PlayList",
                  folder + "/one.ogg\n" + folder + "/gone.ogg\n" + folder + "/two.OGG\n", false),
              S_OK);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                  GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                                  "UsePlaylist", "2: 1", false),
              S_OK);
    CNivorDorvinApp& app = MakeApp();
    EXPECT_EQ(GetIntSetting(app.m_Settings, "UsePlaylist"), 1);
    EXPECT_EQ(app.m_pMusicPlayer->GetTrackCount(), 2) << "the two files that exist";
}

TEST_F(TitleSoundsTest, HoofSoundsComeFromEveryReindeerInTurnAndFollowIt)
{
    CNivorDorvinApp& app = MakeApp();
    for (const auto& [key, value] :
         std::map<std::string, float>{{"Sounds.Deer.Hoof.MinTime", 2.0f},
                                      {"Sounds.Deer.Hoof.MaxTime", 2.0f},
                                      {"Sounds.Deer.Hoof.NumSimultaneousSounds", 1.7f}})
        *app.m_TuningControl.GetLeaf(key, false)->GetValuePtr() = value;
    app.ReadSoundSettings();
    SoundObject& hoof = *app.m_HoofScheduler.GetSound(0);

    std::vector<std::string> picked;
    for (int run = 0; run < 16; ++run) {
        app.UpdateSounds();
        AdvanceSeconds(1.9);
        app.UpdateSounds();
        ASSERT_EQ(picked.size(), static_cast<size_t>(run)) << "a fixed two-second wait";
        AdvanceSeconds(0.2);
        app.UpdateSounds();
        ASSERT_EQ(app.m_HoofScheduler.GetPlaying().size(), 1u) << run;
        Object& jaw = *app.m_HoofScheduler.GetPlaying().front().second;
        picked.push_back(jaw.GetName());
        EXPECT_TRUE(hoof.IsPlaying());
        EXPECT_TRUE(IsAt(hoof, jaw));
        // While it plays the sound moves with its reindeer.
        jaw.SetPosition(7.0f, 8.0f, 9.0f);
        app.UpdateSounds();
        EXPECT_TRUE(IsAt(hoof, jaw));
        // Played out, it leaves the list.
        SoundTest::Render(static_cast<size_t>(hoof.GetDuration() * 44100.0f) + 4410);
        app.UpdateSounds();
        EXPECT_TRUE(app.m_HoofScheduler.GetPlaying().empty());
    }
    // Only the whole names "Deer..Jaw" sound, each of the eight once in every eight picks.
    for (int i = 0; i < 16; i += 8) {
        const std::set<std::string> run(picked.begin() + i, picked.begin() + i + 8);
        EXPECT_EQ(run.size(), 8u);
        EXPECT_EQ(*run.begin(), "Deer01Jaw");
        EXPECT_EQ(*run.rbegin(), "Deer08Jaw");
    }
    for (int i = 1; i < 16; ++i)
        EXPECT_NE(picked[i], picked[i - 1]) << "never the same jaw twice in a row";
}

TEST_F(TitleSoundsTest, TheLaughSoundsRightAfterEachHoOfTheFace)
{
    // The face near the listener, with its "Ho" (frames 0-50) as the rider animation plays it.
    Object& face = *m_pSleighScene->FindObject("Nivor_facebone01", kObjectPlain);
    D3DXMATRIX pose;
    D3DXMatrixTranslation(&pose, 0.0f, 5.0f, 0.0f);
    face.AddKeyFrame(0, pose);
    face.AddKeyFrame(2000, pose);
    AnimationController laughing;
    laughing.AddMatrixAnimation("Ho", &face, 0, 50);
    CNivorDorvinApp& app = MakeApp();
    GeomObject& root = *app.m_pSleighScene->GetRoot();

    AdvanceSeconds(0.1);
    root.UpdateHierarchy();
    EXPECT_LT(Listen().Rms(0), 1.5) << "silent while the face rests";
    for (int ho = 0; ho < 2; ++ho) {
        SCOPED_TRACE(ho);
        ASSERT_TRUE(laughing.Start("Ho", 0.0f, 1, false, false));
        AdvanceSeconds(0.02);
        root.UpdateHierarchy();
        EXPECT_FALSE(app.m_pHoHoSound->IsPlaying()) << "not before one frame of the Ho";
        AdvanceSeconds(0.02);
        root.UpdateHierarchy();
        ASSERT_TRUE(app.m_pHoHoSound->IsPlaying());
        EXPECT_GT(Listen().Rms(0), 300.0);
        app.m_pHoHoSound->Stop();
    }
}

TEST_F(TitleSoundsTest, TheBellsGrowAsTheSleighNearsAndTurnWithTheCamera)
{
    CNivorDorvinApp& app = MakeApp();
    // The shipped minimum distance (1,000) keeps the bells at full level within every shot.
    Tune("Sounds.SleighBellsAmbient.MinDist", 10.0f);
    app.ReadSoundSettings();
    Object& sleigh = FindObject("PathMoveDummy05");
    LookFromOrigin({0.0f, 100.0f, 0.0f});
    app.m_pSleighBellsSound->PlayBuffer(true);

    // On the right of a listener that looks along +y with z up.
    std::vector<double> levels;
    for (const float distance : {400.0f, 100.0f, 25.0f}) {
        sleigh.SetPosition(distance, 0.0f, 0.0f);
        app.UpdateSoundObjects();
        const SoundTest::Mix mix = Listen();
        EXPECT_GT(mix.Rms(1), 2.0 * mix.Rms(0)) << distance;
        levels.push_back(mix.Rms(1));
    }
    EXPECT_GT(levels[1], 2.0 * levels[0]);
    EXPECT_GT(levels[2], 2.0 * levels[1]);
    EXPECT_EQ(GetListenerPosition().y, 0.0f);

    // The camera turns round: the bells are on the left.
    LookFromOrigin({0.0f, -100.0f, 0.0f});
    app.UpdateSoundObjects();
    const SoundTest::Mix mix = Listen();
    EXPECT_GT(mix.Rms(0), 2.0 * mix.Rms(1));
}

TEST_F(TitleSoundsTest, TheMixFallsSilentAtEachCutsBlack)
{
    const auto pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateWindowedDevice(pDirect3D.Get(), 64, 64);
    ASSERT_NE(pDevice.Get(), nullptr);
    GetRenderStateManager()->SetDevice(pDevice.Get());
    for (const char* name : {"Camera1_3", "Camera2_3"})
        m_pSleighScene->AddObject(new Camera(name));
    CNivorDorvinApp& app = MakeApp();
    app.m_pd3dDevice = pDevice.Get();
    app.InitCameras();
    Tune("CameraSelector.BlackTime", 1.0f);
    app.m_Timer.SetTime(3.0f);

    // Two shots of three seconds, a tenth of a second a frame.
    std::vector<double> levels;
    for (int frame = 0; frame < 60; ++frame) {
        app.UpdateCamera();
        app.UpdateFrame();
        app.UpdateSoundObjects();
        levels.push_back(Listen().Rms(0));
        AdvanceSeconds(0.1);
    }
    for (const int cut : {0, 30}) {
        EXPECT_LT(levels[static_cast<size_t>(cut)], 1.5) << cut;
        EXPECT_GT(levels[static_cast<size_t>(cut) + 15], 300.0) << "mid-shot, frame " << cut + 15;
        EXPECT_LT(levels[static_cast<size_t>(cut) + 3], levels[static_cast<size_t>(cut) + 15])
            << "fading in";
    }
}

TEST_F(TitleSoundsTest, TheMetreMarkersOfTheLandscapeSetTheDistanceFactor)
{
    struct Case {
        float apart;  // 0: both at one place; below 0: the second marker missing
        const char* line;
    };
    for (const Case& c : {Case{0.5f, " SetDistanceFactor: 2.000000\n"}, Case{0.0f, nullptr},
                          Case{-1.0f, nullptr}}) {
        SCOPED_TRACE(c.apart);
        m_pMainScene = std::make_unique<Scene>(nullptr);
        m_pSleighScene = std::make_unique<Scene>(nullptr);
        auto* pFirst = new Object("Dummy_meter01");
        pFirst->SetPosition(100.0f, 200.0f, 3.0f);
        m_pMainScene->AddObject(pFirst);
        if (c.apart >= 0.0f) {
            auto* pSecond = new Object("Dummy_meter02");
            pSecond->SetPosition(100.0f, 200.0f, 3.0f + c.apart);
            m_pMainScene->AddObject(pSecond);
        }
        CLogMark mark;
        MakeApp();
        const std::string log = mark.Text();
        EXPECT_EQ(log.find(c.line ? c.line : "SetDistanceFactor") != std::string::npos,
                  c.line != nullptr)
            << log;
        EXPECT_FLOAT_EQ(GetDistanceFactor(), c.line ? 2.0f : 1.0f);
        m_pApp->DeleteMusic();
        m_pApp.reset();
        ReleaseDirectSound();
    }
}

TEST_F(TitleSoundsTest, SoundLoadingAnnouncesTheUnitsItReports)
{
    // Counts what the sound loader reports; the scene loader reports to the application itself.
    struct CReports : SoundObject::CLoadingProgressHandler {
        int OnLoadingProgress(int, int) override
        {
            ++Count;
            return 0;
        }
        unsigned Count = 0;
    };
    const auto pDirect3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateRecordingDirect3D9());
    const ComPtr<IDirect3DDevice9> pDevice = CreateWindowedDevice(pDirect3D.Get(), 64, 64);
    ASSERT_NE(pDevice.Get(), nullptr);
    GetRenderStateManager()->SetDevice(pDevice.Get());
    unsigned silentTotal = 0;
    for (const bool sound : {false, true}) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE,
                                      GetProductKey("Nivor Dorvin 3D Screensaver").c_str(),
                                      "DisableSound", sound ? "2: 0" : "2: 1", false),
                  S_OK);
        CNivorDorvinApp app("");
        app.ReadSettings();
        app.m_pd3dDevice = pDevice.Get();
        CReports reports;
        SetLoadingProgressHandler(&reports);
        app.LoadScene();
        SetLoadingProgressHandler(nullptr);
        // The scene packs' units come first; the sounds' follow them, as many as they report.
        if (!sound)
            silentTotal = app.m_nLoadingTotal;
        EXPECT_EQ(app.m_nLoadingTotal - silentTotal, reports.Count) << sound;
        EXPECT_EQ(reports.Count != 0, sound);
        EXPECT_EQ(app.m_bSoundAvailable, sound);
        if (app.m_bSoundAvailable) {
            // On the loaded team the rider animation's "Ho" brings the laugh.
            EXPECT_FALSE(app.m_pHoHoSound->IsPlaying());
            app.m_SleighFlight.StartHoHo();
            AdvanceSeconds(0.1);
            app.m_pSleighScene->GetRoot()->UpdateHierarchy();
            EXPECT_TRUE(app.m_pHoHoSound->IsPlaying());
        }
        app.DeleteMusic();
        ReleaseDirectSound();
        app.DeleteScene();
        app.m_pMainScene.reset();
    }
    GetRenderStateManager()->SetDevice(nullptr);
}

}  // namespace
