// The title's side of the sleigh flight: its set-up over the two scenes, its frame on the scene
// clock, its tuning keys, and the reindeer's run.
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/TuningControl.h"

#include <array>
#include <string>

namespace {

// Each town added as an altitude target needs a ".Distance" and a ".Height" key, read in
// ReadSleighSettings.
constexpr std::array<const char*, 3> kTowns = {"Town01_01", "Town02_01", "Town03_01"};
constexpr std::array<const char*, 6> kMainPositions = {"Town01_01", "Town01_02", "Town02_01",
                                                       "Town02_02", "Town03_01", "Town03_02"};
constexpr std::array<const char*, 5> kSecondaryPositions = {"Point01", "Point02", "Point03",
                                                            "Point04", "Point05"};
constexpr int kPathDummies = 5;
constexpr int kWarmUpSteps = 10;

}  // namespace

// The order counts: the path objects, the driver, the altitude targets and the control positions
// are gathered first, then the flight is initialised and checked over them, and only then are the
// settings read and the first steps flown.
void CNivorDorvinApp::InitSleighFlight()
{
    // Returns a reference, not a copy, because the two assignments below write into the tuning
    // tree. The key must exist.
    const auto tuned = [this](const std::string& key) -> float& {
        return *m_TuningControl.GetValuePtrNoDefault(key);
    };
    // The sleigh sparks of this quality level.
    const std::string level = std::to_string(m_GraphicsQuality + 1);
    // Copies the value for this level over the plain key, so code that reads the plain key needs
    // to know nothing of levels: quality 2 takes NumPerSecond_3. It has to happen before the
    // sparks are set up, which LoadScene does after this method.
    tuned("Particles.NivorSani.Settings.NumPerSecond") =
        tuned("Particles.NivorSani.Settings.NumPerSecond_" + level);
    tuned("Particles.NivorSani.ParticleMaxTransparence") =
        tuned("Particles.NivorSani.ParticleMaxTransparence_" + level);

    Scene* pSleigh = m_pSleighScene.get();
    Scene* pMain = m_pMainScene.get();
    NivorSaniManager& flight = m_SleighFlight;
    for (int i = 1; i <= kPathDummies; ++i)
        flight.AddPathObject(pSleigh, "PathMoveDummy0" + std::to_string(i));
    // Index 4 is PathMoveDummy05 only when all five dummies were added; with a different count no
    // hierarchy object is set here.
    if (flight.GetPathObjectCount() == kPathDummies)
        flight.SetHierarchyObject(flight.GetPathObject(kPathDummies - 1));
    pSleigh->ForEachObject("PathMoveDummyNoRot.*",
                           [&flight](Object* pObject) { flight.AddPathObjectNoRot(pObject); });
    pSleigh->ForEachObject("PathMoveDummyNoRoll.*",
                           [&flight](Object* pObject) { flight.AddPathObjectNoRoll(pObject); });
    flight.SetDeerSpeedRange(tuned("Nivor.DeerAnimaSpeed.Min"), tuned("Nivor.DeerAnimaSpeed.Max"));
    flight.CreateCharacter(pSleigh, "Nivor01", "Nivor_Bip01");
    // The driver's mesh becomes its parent's last child.
    if (GeomObject* pDriver = pSleigh->FindGeomObject("Nivor01"))
        if (Object* pParent = pDriver->GetParent()) {
            pParent->RemoveChild(pDriver);
            pParent->AddChild(pDriver);
        }
    for (const char* pTown : kTowns)
        flight.AddAltitudeTarget(pMain, pTown);
    for (const char* pName : kMainPositions)
        flight.AddMainControlPosition(pMain, pName);
    for (const char* pName : kSecondaryPositions)
        flight.AddSecondaryControlPosition(pMain, pName);
    flight.InitPathObjects();
    flight.CheckComplete();
    // Must follow the AddAltitudeTarget calls, as it loops over the targets present to set their
    // height and radius.
    ReadSleighSettings();
    // Ten steps of 0.01 s carry the flight 0.1 s onwards during loading. Updating the hierarchy
    // after each one passes the moved transforms down to the children before the next step.
    for (int step = 0; step < kWarmUpSteps; ++step) {
        flight.Update(0.01f);
        pSleigh->GetRoot()->UpdateHierarchy();
    }
}

// The amplitude and the number of updates are read each frame, so tuning them acts at once; the
// ramp time changes only when ReadSleighSettings runs. NumUpdates falls back to 1 if its key is
// absent, whereas the amplitude key must exist.
void CNivorDorvinApp::UpdateSleigh()
{
    const auto e = static_cast<float>(m_Timer.GetElapsedTime());
    const float amplitude = *m_TuningControl.GetValuePtrNoDefault("Nivor.AltitudeAmplitude");
    const float numUpdates = *m_TuningControl.GetValuePtr("Nivor.NumUpdates", 1.0f);
    m_SleighFlight.UpdateFrame(e, m_AltitudeRampSeconds, amplitude, numUpdates);
}

// Can be run again to take over changed values, at the price of restarting the height noise from
// zero and drawing new waits for the laugh.
void CNivorDorvinApp::ReadSleighSettings()
{
    const auto tuned = [this](const std::string& key) {
        return *m_TuningControl.GetValuePtrNoDefault(key);
    };
    NivorSaniManager& flight = m_SleighFlight;
    flight.SetSpeed(tuned("Nivor.Speed"));
    flight.SetBaseAltitude(tuned("Nivor.BaseAltitude"));
    m_AltitudeRampSeconds = tuned("Nivor.AltitudeAmplitudeInitializationTime");
    // The height noise ramps up again from the next frame.
    flight.SetAltitudeAmplitude(0.0f);
    flight.SetAltitudeFrequency(tuned("Nivor.AltitudeFacto"));
    flight.SetRollFactor(tuned("Nivor.Roll.Factor"));
    flight.SetRollRateLimitDegrees(tuned("Nivor.Roll.MaxRollChangeSpeed"));
    flight.SetRollLimitDegrees(tuned("Nivor.Roll.MaxRoll"));
    flight.SetRollLookAhead(tuned("Nivor.Roll.RollOffset"));
    flight.SetHeadingBackOff(tuned("Nivor.Path.PathDirOffset"));
    for (size_t i = 0; i < flight.GetAltitudeTargetCount(); ++i) {
        // The object's name completes the key, giving for example
        // "Nivor.AltitudeTargets.Town01_01.Height".
        const std::string key =
            "Nivor.AltitudeTargets." + flight.GetAltitudeTarget(i)->pObject->GetName();
        const float radius = tuned(key + ".Distance");
        flight.SetAltitudeTarget(i, tuned(key + ".Height"), radius);
    }
    flight.SetSmoothPathSubdivision(tuned("Nivor.Path.SmoothPathSubdivision"));
    flight.SetManeuverAngleDegrees(tuned("Nivor.Path.ManeuverPointsAngle"));
    flight.SetStartLinePoints(tuned("Nivor.Path.StartLinePoints"));
    flight.SetFinishLinePoints(tuned("Nivor.Path.FinishLinePoints"));
    flight.SetPolylinePath(tuned("Nivor.Path.BuildPolylinePath"));
    // Both setters draw a new wait. The first draw still uses the old minimum, so the one made by
    // the second call is the one that stands.
    flight.SetHoHoMaxInterval(tuned("Nivor.HoHoHo.MaxInterval"));
    flight.SetHoHoMinInterval(tuned("Nivor.HoHoHo.MinInterval"));
    flight.SetNumAnimationsMax(tuned("Nivor.NumAnimationsMax"));
    flight.SetNumAnimationsMin(tuned("Nivor.NumAnimationsMin"));
}

// Tries Deer01 to Deer08; those lacking a pelvis or mesh are skipped. It must come after
// InitSleighFlight, which sets the speed range the reindeer draw from.
void CNivorDorvinApp::InitReindeer()
{
    for (int deer = 1; deer <= 8; ++deer)
        m_SleighFlight.AddDeerAnimation(m_pSleighScene.get(), "Deer0" + std::to_string(deer));
}
