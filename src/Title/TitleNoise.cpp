// The sleigh team's secondary motion: each reindeer's placement dummy at its tuned offset with
// an optional noise, and rotation and translation noise on the sleigh, the driver's head, hat,
// moustache and ribbons and the reindeer's tails, ears and necks, each part with its own phase
// so that the parts do not move in step.
#include "Platform/System/Random.h"
#include "Scene/GeomObject.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <array>

namespace {

// One rand() draw scaled to [0, scale] and shifted by base.
float RandomPhase(float scale, float base)
{
    return static_cast<float>(Platform::rand()) / 32767.0f * scale + base;
}

// Phases of the parts' noise pairs lie in [10, 1000].
float RandomNoisePhase()
{
    return RandomPhase(990.0f, 10.0f);
}

struct NoiseObjectPattern {
    std::string Pattern;
    std::string Stem;
    bool bRandomPhase;
    D3DXVECTOR3 Phase;
};

}  // namespace

CNivorDorvinApp::OffsetTranslation::OffsetTranslation(Object* pDummy)
    : Base(pDummy->GetLocalMatrix()), pObject(pDummy)
{
}

void CNivorDorvinApp::OffsetTranslation::SetStaticOffset(float x, float y, float z)
{
    Offset = D3DXVECTOR3(x, y, z);
    Apply(1.0f);
}

void CNivorDorvinApp::OffsetTranslation::Apply(float amount)
{
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, amount * Offset.x, amount * Offset.y, amount * Offset.z);
    // Leaves the octree when the dummy was static.
    pObject->SetLocalMatrix(Base * translation);
}

void CNivorDorvinApp::InitDeerOffsets()
{
    // The handlers below hold pointers into the list: it is complete before the first binds.
    m_pSleighScene->ForEachObject(R"(Deer\d\d_Dummy\d\d)",
                                  [this](Object* pObject) { m_DeerOffsets.emplace_back(pObject); });
    for (OffsetTranslation& entry : m_DeerOffsets) {
        const std::string key = "DeerOffset." + entry.pObject->GetName();
        OffsetTranslation* pEntry = &entry;
        const void* const owner = m_SceneTuningOwner.GetKey();
        m_TuningControl.AddChangeHandler3(
            key + ".Static.x", key + ".Static.y", key + ".Static.z",
            [pEntry](float x, float y, float z) { pEntry->SetStaticOffset(x, y, z); }, owner);
        auto pNoise = std::make_shared<CNoiseTranslation>();
        CNoiseTranslation* pRaw = pNoise.get();
        m_TuningControl.AddChangeHandler3(
            key + ".Noise.Frequency.x", key + ".Noise.Frequency.y", key + ".Noise.Frequency.z",
            [pRaw](float x, float y, float z) { pRaw->SetSpeed(x, y, z); }, owner);
        m_TuningControl.AddChangeHandler3(
            key + ".Noise.Strength.x", key + ".Noise.Strength.y", key + ".Noise.Strength.z",
            [pRaw](float x, float y, float z) { pRaw->SetAmplitude(x, y, z); }, owner);
        const float r1 = RandomPhase(100.0f, 0.0f);
        const float r2 = RandomPhase(100.0f, 0.0f);
        const float r3 = RandomPhase(100.0f, 0.0f);
        pNoise->SetPhase(r2, r3, r1);
        m_DeerNoise.push_back(pNoise);
        entry.pObject->AddModifier(pRaw);
    }

    // The harness settles while the dummies move out to their offsets; the last pass leaves
    // them a hair short (a = 0.9999993) until a Static key is edited.
    for (float a = 0.0f; a <= 1.0f; a += 0.01f) {
        for (OffsetTranslation& entry : m_DeerOffsets)
            entry.Apply(a);
        m_pSleighScene->GetRoot()->UpdateHierarchy();
        m_Physics.Update(0.01f);
    }
}

void CNivorDorvinApp::AddNoiseObject(Object* pObject, const std::string& stem, bool bRandomPhase,
                                     const D3DXVECTOR3& phase)
{
    if (!pObject) {
        LogPrint(&g_Log, "Error at CSkellbrookApp::AddNoiseObject bad object passed.\n");
        return;
    }
    auto pTranslation = std::make_unique<CNoiseTranslation>();
    auto pRotation = std::make_unique<CNoiseRotation>();
    // The object turns about its own pivot before it is moved.
    pObject->AddModifier(pRotation.get());
    pObject->AddModifier(pTranslation.get());
    m_RotationNoise.push_back({pRotation.get(), pObject, stem});
    m_TranslationNoise.push_back({pTranslation.get(), pObject, stem});
    if (bRandomPhase) {
        std::array<float, 6> q;
        for (float& value : q)
            value = RandomNoisePhase();
        pTranslation->SetPhase(q[2], q[1], q[0]);
        pRotation->SetPhase(q[5], q[4], q[3]);
    } else {
        pTranslation->SetPhase(phase);
        pRotation->SetPhase(phase);
    }
    m_NoiseModifiers.push_back(std::move(pRotation));
    m_NoiseModifiers.push_back(std::move(pTranslation));
}

void CNivorDorvinApp::InitObjectNoise()
{
    const D3DXVECTOR3 noPhase(0.0f, 0.0f, 0.0f);
    AddNoiseObject(m_pSleighScene->FindObject("PathMoveDummy05", kObjectPlain), "PathMoveDummy",
                   true, noPhase);
    AddNoiseObject(m_pSleighScene->FindObject("Nivor_Bip01 Head", kObjectPlain), "NivorHead", true,
                   noPhase);

    std::vector<NoiseObjectPattern> rows = {
        {R"(Deer(\d+)Tail(\d+))", "DeerPart", true, noPhase},
        {R"(Deer(\d+)LUxo(\d+))", "DeerPart", true, noPhase},
        {R"(Deer(\d+)RUxo(\d+))", "DeerPart", true, noPhase},
        {R"(Deer(\d+)Neck(\d+))", "DeerPart", true, noPhase},
    };
    // The four neck parts of a reindeer sway together on a phase of their own.
    for (int deer = 1; deer <= 8; ++deer) {
        const float z = RandomNoisePhase();
        const float y = RandomNoisePhase();
        const float x = RandomNoisePhase();
        rows.push_back({"Deer0" + std::to_string(deer) + R"(Neck(\d+))", "DeerNeckBigNoise", false,
                        D3DXVECTOR3(x, y, z)});
    }
    for (int segment = 1; segment <= 5; ++segment)
        rows.push_back({"Nivor_headbone0" + std::to_string(segment),
                        "NivorHat0" + std::to_string(segment), true, noPhase});
    rows.push_back({"Nivor_mustache01", "Mustaches", true, noPhase});
    rows.push_back({"Nivor_mustache02", "Mustaches", true, noPhase});
    rows.push_back({R"(S_tape(\d+))", "NivorTape", true, noPhase});

    for (const NoiseObjectPattern& row : rows)
        m_pSleighScene->ForEachObject(row.Pattern, [&](Object* pObject) {
            AddNoiseObject(pObject, row.Stem, row.bRandomPhase, row.Phase);
        });
    ReadObjectNoiseSettings();
}

void CNivorDorvinApp::ReadObjectNoiseSettings()
{
    for (const NoiseObjectEntry& entry : m_TranslationNoise)
        ReadNoiseParameters(*entry.pNoise, "ObjectNoise.Translation." + entry.Stem);
    for (const NoiseObjectEntry& entry : m_RotationNoise)
        ReadNoiseParameters(*entry.pNoise, "ObjectNoise.Rotation." + entry.Stem);
}

void CNivorDorvinApp::ReadNoiseParameters(CNoiseCoord& noise, const std::string& stem)
{
    // Z, Y, X: the order in which missing keys are made.
    const auto read = [this, &stem](const char* name) {
        return *m_TuningControl.GetLeaf(stem + name, false)->GetValuePtr();
    };
    const auto readXyz = [&read](const char* z, const char* y, const char* x) {
        const float vz = read(z);
        const float vy = read(y);
        const float vx = read(x);
        return D3DXVECTOR3(vx, vy, vz);
    };
    noise.SetSpeed(readXyz(".FreqZ", ".FreqY", ".FreqX"));
    noise.SetSampleScale(readXyz(".ScaleZ", ".ScaleY", ".ScaleX"));
    noise.SetAmplitude(readXyz(".StrengthZ", ".StrengthY", ".StrengthX"));
}
