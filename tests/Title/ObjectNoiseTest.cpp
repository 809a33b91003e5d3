// The title's deer offsets and object noise over small sleigh scenes built here, with the shipped
// tuning file: which parts get which noise pairs, the order their phases are drawn in, the
// settling passes, the Static edits and the ObjectNoise edits.
#include "Title/NivorDorvinApp.h"

#include "Platform/System/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"

#include "Support/LogMark.h"
#include "TitleDeviceTest.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class ObjectNoiseTest : public TitleDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TitleDeviceTest::SetUp());
        SetDebugTimerMode();
        GetGlobalTimer()->SetTime(0.0f);
        m_App.m_pSleighScene = std::make_unique<Scene>(m_pDevice.Get());
    }

    Object* Add(const std::string& name, Object* pParent = nullptr)
    {
        auto* pObject = new Object(name);
        if (pParent)
            pParent->AddChild(pObject);
        m_App.m_pSleighScene->AddObject(pObject);
        return pObject;
    }

    void Tune(const char* key, float value)
    {
        *m_App.m_TuningControl.GetValuePtr(key, 0.0f) = value;
        m_App.OnTuningChanged(key, value);
        m_App.m_TuningControl.NotifyValueChanged(key, value);
    }

    // The settling passes, counted by the physics steps they make.
    int SettlingSteps()
    {
        m_App.m_Physics.Init(*m_App.m_pSleighScene);
        int steps = 0;
        m_App.m_Physics.SetStepCallback([&steps] { ++steps; });
        m_App.InitDeerOffsets();
        return steps;
    }
};

// The draws of the generator from one seed, in the scale of the parts' phases.
class CPhaseDraws {
public:
    explicit CPhaseDraws(unsigned seed)
    {
        Platform::srand(seed);
        for (float& value : m_Values)
            value = static_cast<float>(Platform::rand()) / 32767.0f * 990.0f + 10.0f;
        Platform::srand(seed);
    }
    float Next() { return m_Values.at(m_Next++); }

private:
    std::array<float, 200> m_Values;
    size_t m_Next = 0;
};

TEST_F(ObjectNoiseTest, PartsGetTheirPairsInRowOrderWithPhasesDrawnInNameOrder)
{
    // Added out of name order: the walks go by name.
    for (const char* name : {"S_tape01", "Nivor_headbone02", "Nivor_headbone01", "Deer02Neck1",
                             "Deer01Neck2", "Deer01Neck1", "Deer01Tail2", "Deer01Tail1",
                             "Nivor_Bip01 Head", "PathMoveDummy05", "Deer01mesh01"})
        Add(name);
    CPhaseDraws draws(77);
    m_App.InitObjectNoise();

    struct Entry {
        const char* object;
        const char* stem;
        int neckRow;  // -1: a random phase of its own
    };
    const Entry expected[] = {
        {"PathMoveDummy05", "PathMoveDummy", -1},
        {"Nivor_Bip01 Head", "NivorHead", -1},
        {"Deer01Tail1", "DeerPart", -1},
        {"Deer01Tail2", "DeerPart", -1},
        {"Deer01Neck1", "DeerPart", -1},
        {"Deer01Neck2", "DeerPart", -1},
        {"Deer02Neck1", "DeerPart", -1},
        {"Deer01Neck1", "DeerNeckBigNoise", 0},
        {"Deer01Neck2", "DeerNeckBigNoise", 0},
        {"Deer02Neck1", "DeerNeckBigNoise", 1},
        {"Nivor_headbone01", "NivorHat01", -1},
        {"Nivor_headbone02", "NivorHat02", -1},
        {"S_tape01", "NivorTape", -1},
    };
    // The named objects draw first, then the eight neck rows when the rows are built, then the
    // parts as the walks meet them.
    const auto drawPair = [&draws] {
        float q[6];
        for (float& value : q)
            value = draws.Next();
        return std::make_pair(D3DXVECTOR3(q[2], q[1], q[0]), D3DXVECTOR3(q[5], q[4], q[3]));
    };
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> phases;  // translation, rotation
    phases.push_back(drawPair());
    phases.push_back(drawPair());
    D3DXVECTOR3 neckRows[8];
    for (D3DXVECTOR3& row : neckRows) {
        row.z = draws.Next();
        row.y = draws.Next();
        row.x = draws.Next();
    }
    for (size_t i = 2; i < std::size(expected); ++i) {
        const int row = expected[i].neckRow;
        phases.push_back(row < 0 ? drawPair() : std::make_pair(neckRows[row], neckRows[row]));
    }

    ASSERT_EQ(m_App.m_TranslationNoise.size(), std::size(expected));
    ASSERT_EQ(m_App.m_RotationNoise.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Entry& e = expected[i];
        SCOPED_TRACE(testing::Message() << e.object << " " << e.stem);
        const auto& translation = m_App.m_TranslationNoise[i];
        const auto& rotation = m_App.m_RotationNoise[i];
        EXPECT_EQ(translation.pObject->GetName(), e.object);
        EXPECT_EQ(rotation.pObject, translation.pObject);
        EXPECT_EQ(translation.Stem, e.stem);
        EXPECT_EQ(rotation.Stem, e.stem);
        EXPECT_EQ(translation.pNoise->GetPhase(), phases[i].first);
        EXPECT_EQ(rotation.pNoise->GetPhase(), phases[i].second);
    }

    // A neck part turns, then moves, once for each of its two pairs.
    Object* pNeck = m_App.m_pSleighScene->FindObject("Deer01Neck1", kObjectPlain);
    ASSERT_EQ(pNeck->GetModifierCount(), 4);
    for (int i = 0; i < 2; ++i) {
        CNoiseCoord* pRotation =
            dynamic_cast<CNoiseRotation*>(pNeck->FindModifier("NoiseRotation", i));
        CNoiseCoord* pTranslation =
            dynamic_cast<CNoiseTranslation*>(pNeck->FindModifier("NoiseTranslation", i));
        EXPECT_EQ(pRotation, m_App.m_RotationNoise[4 + 3 * i].pNoise);
        EXPECT_EQ(pTranslation, m_App.m_TranslationNoise[4 + 3 * i].pNoise);
    }
    EXPECT_EQ(m_App.m_pSleighScene->FindObject("Deer01mesh01", kObjectPlain)->GetModifierCount(),
              0);
}

TEST_F(ObjectNoiseTest, MissingNamedObjectsAreReportedAndTheRowsGoOn)
{
    Add("Deer01Tail1");
    CLogMark mark;
    m_App.InitObjectNoise();
    const std::string line = "Error at CSkellbrookApp::AddNoiseObject bad object passed.\n";
    EXPECT_EQ(mark.Count(line), 2);
    EXPECT_EQ(mark.Lines(), 2u);
    ASSERT_EQ(m_App.m_TranslationNoise.size(), 1u);
    EXPECT_EQ(m_App.m_TranslationNoise[0].pObject->GetName(), "Deer01Tail1");
}

TEST_F(ObjectNoiseTest, TheFirstHatSegmentStaysStillWhileTheNextMovesAndAStemEditReachesAllItsParts)
{
    Object* pHat1 = Add("Nivor_headbone01");
    Object* pHat2 = Add("Nivor_headbone02");
    for (const char* name : {"Deer01Tail1", "Deer03LUxo01", "Deer05Neck2"})
        Add(name);
    m_App.InitObjectNoise();
    bool bMoved = false;
    for (float t : {0.5f, 1.7f, 3.2f, 6.9f}) {
        GetGlobalTimer()->SetTime(t);
        m_App.m_pSleighScene->GetRoot()->UpdateHierarchy();
        EXPECT_EQ(pHat1->GetWorldMatrix(), pHat1->GetLocalMatrix()) << t;
        bMoved = bMoved || pHat2->GetWorldMatrix() != pHat2->GetLocalMatrix();
    }
    EXPECT_TRUE(bMoved);

    // An edit of one stem's key, through the title's edit handler, reaches every part of that
    // stem and no other.
    Tune("ObjectNoise.Rotation.DeerPart.StrengthY", 0.5f);
    struct Strength {
        const char* stem;
        float x, y;
        size_t parts;
    };
    for (const Strength& c : {Strength{"DeerPart", 0.07f, 0.5f, 3},
                              {"DeerNeckBigNoise", 0.1f, 0.2f, 1},
                              {"NivorHat01", 0.0f, 0.0f, 1},
                              {"NivorHat02", 0.1f, 0.1f, 1}}) {
        size_t parts = 0;
        for (const auto& entry : m_App.m_RotationNoise) {
            if (entry.Stem != c.stem)
                continue;
            ++parts;
            EXPECT_FLOAT_EQ(entry.pNoise->GetAmplitude().x, c.x) << entry.pObject->GetName();
            EXPECT_FLOAT_EQ(entry.pNoise->GetAmplitude().y, c.y) << entry.pObject->GetName();
        }
        EXPECT_EQ(parts, c.parts) << c.stem;
    }
}

TEST_F(ObjectNoiseTest, OffsetsSettleInTheLoopAndAStaticEditAppliesTheWholeOffset)
{
    Object* pPair = Add("PathMoveDummy03");
    Object* pDummy = Add("Deer03_Dummy01", pPair);
    pDummy->SetLocalPosition(1.0f, 2.0f, 3.0f);
    Add("Deer03_Dummy1");  // not two digits: no offset
    Platform::srand(9);
    EXPECT_EQ(SettlingSteps(), 101);

    // The loop's last amount, in single precision as the loop counts.
    float last = 0.0f;
    for (float a = 0.0f; a <= 1.0f; a += 0.01f)
        last = a;
    EXPECT_FLOAT_EQ(last, 0.9999993f);
    ASSERT_EQ(m_App.m_DeerOffsets.size(), 1u);
    EXPECT_EQ(pDummy->GetLocalMatrix()._42, 2.0f + last * -1.8f) << "the shipped -1.8";
    EXPECT_EQ(pDummy->GetLocalMatrix()._41, 1.0f);

    Tune("DeerOffset.Deer03_Dummy01.Static.y", -2.0f);
    EXPECT_EQ(pDummy->GetLocalMatrix()._42, 0.0f);
    EXPECT_EQ(pDummy->GetLocalMatrix()._43, 3.0f);

    // The dummy's own noise, phased by three draws in [0, 100]: x the second, y the third,
    // z the first.
    ASSERT_EQ(m_App.m_DeerNoise.size(), 1u);
    EXPECT_EQ(pDummy->FindModifier("NoiseTranslation", 0), m_App.m_DeerNoise[0].get());
    Platform::srand(9);
    float r[3];
    for (float& value : r)
        value = static_cast<float>(Platform::rand()) / 32767.0f * 100.0f;
    EXPECT_EQ(m_App.m_DeerNoise[0]->GetPhase(), D3DXVECTOR3(r[1], r[2], r[0]));
    Tune("DeerOffset.Deer03_Dummy01.Noise.Strength.z", 0.25f);
    EXPECT_FLOAT_EQ(m_App.m_DeerNoise[0]->GetAmplitude().z, 0.25f);
}

TEST_F(ObjectNoiseTest, WithoutDummiesTheSettlingLoopStillRunsItsPasses)
{
    Add("Deer03_Dummy");
    EXPECT_EQ(SettlingSteps(), 101);
    EXPECT_TRUE(m_App.m_DeerOffsets.empty());
}

}  // namespace
