// The title's cameras: reading the sleigh scene's cameras into the shot selector at load, its
// tuned values, and the per-frame choice of the camera that draws both passes.
#include "Objects/Camera.h"
#include "Objects/ControlledCamera.h"
#include "Scene/Scene.h"
#include "Title/NivorDorvinApp.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <array>
#include <cstdio>

namespace {

// Each name found in the main scene also needs a leaf under "CameraSelector.TrackingObjects.",
// which ReadCameraSelectorSettings reads by the object's name.
constexpr std::array<const char*, 6> kTowns = {"Town01_01", "Town01_02", "Town02_01",
                                               "Town02_02", "Town03_01", "Town03_02"};

// The key must name a leaf that is present in the tree, because the result is dereferenced
// straight away.
float ReadLeaf(TuningControl& tuning, const std::string& key)
{
    return *tuning.GetLeaf(key, false)->GetValuePtr();
}

}  // namespace

// The towns are added before the settings are read, since that step walks the selector's list to
// give each its distance. The flight is handed over by address only: LoadScene sets it up after
// the cameras.
void CNivorDorvinApp::InitCameras()
{
    m_CameraSelector.SetTrackingCamera(*m_pSleighScene, "tracking_camera01");
    m_CameraSelector.SetSleighFlight(&m_SleighFlight);
    for (const char* town : kTowns)
        AddSecondaryTrackingObject(*m_pMainScene, town);
    const float farPlane = ReadLeaf(m_TuningControl, "ControlledCamera.FarPlane");
    const float nearPlane = ReadLeaf(m_TuningControl, "ControlledCamera.NearPlane");
    m_SleighCameras.clear();
    // The pattern visits objects of every kind. Each camera goes into m_SleighCameras in visiting
    // order, which is the numbering CameraNo uses; only those that yield an entry also join the
    // selector.
    m_pSleighScene->ForEachObject(".*", [&](Object* pObject) {
        if (pObject->GetObjectType() != kObjectCamera)
            return;
        // The type test above is what makes this static_cast valid.
        auto* pCamera = static_cast<Camera*>(pObject);
        m_SleighCameras.push_back(pCamera);
        pCamera->SetAspectRatio(m_fAspect);
        pCamera->SetFarPlane(farPlane);
        pCamera->SetNearPlane(nearPlane);
        if (const std::optional<CameraEntry> entry = MakeCameraEntry(*pCamera))
            m_CameraSelector.AddCamera(*entry);
    });
    ReadCameraSelectorSettings();
}

// A missing town is logged and left out, so no null object from here reaches the settings loop,
// which asks each object for its name.
void CNivorDorvinApp::AddSecondaryTrackingObject(Scene& scene, const std::string& name)
{
    Object* pObject = scene.FindObject(name, kObjectPlain);
    if (!pObject) {
        LogPrint(&g_Log,
                 "Error at CNivorDorvinApp::AddSecondaryTrackingObject no object with name %s\n",
                 name.c_str());
        return;
    }
    m_CameraSelector.AddSecondaryTrackingObject(pObject);
}

void CNivorDorvinApp::ReadCameraSelectorSettings()
{
    TuningControl& tuning = m_TuningControl;
    m_CameraSelector.SetTrackingDirOffset(
        ReadLeaf(tuning, "CameraSelector.TrackingCameraDirOffset"));
    const float z = ReadLeaf(tuning, "CameraSelector.TrackingCameraOffset.z");
    const float y = ReadLeaf(tuning, "CameraSelector.TrackingCameraOffset.y");
    const float x = ReadLeaf(tuning, "CameraSelector.TrackingCameraOffset.x");
    m_CameraSelector.SetTrackingOffset(D3DXVECTOR3(x, y, z));
    m_CameraSelector.SetTrackingProbability(
        ReadLeaf(tuning, "CameraSelector.TrackingCameraProbability"));
    // The reference lets the loop write into the selector's own entries. For Town01_01 the key is
    // "CameraSelector.TrackingObjects.Town01_01".
    for (SecondaryTrackingObject& town : m_CameraSelector.GetSecondaryTrackingObjects())
        town.MaxDistance =
            ReadLeaf(tuning, "CameraSelector.TrackingObjects." + town.pObject->GetName());
    m_CameraSelector.SetTrackingIntervalMax(
        TruncateTuningValue(ReadLeaf(tuning, "CameraSelector.TrackingIntervalMax")));
    m_CameraSelector.SetTrackingIntervalMin(
        TruncateTuningValue(ReadLeaf(tuning, "CameraSelector.TrackingIntervalMin")));
}

// Picks one of three modes, the first enabled one winning: the follow camera, the shot selector,
// or the fixed camera given by CameraNo. Whatever is chosen goes to both scenes, so applying the
// main scene's camera at the end serves both passes.
void CNivorDorvinApp::UpdateCamera()
{
    TuningControl& tuning = m_TuningControl;
    if (ReadLeaf(tuning, "ControlledCamera.Enable") > 0.0f) {
        AirplaneRoundControlledCamera& follow = *AirplaneRoundControlledCamera::GetInstance();
        m_pMainScene->SetCamera(&follow);
        follow.SetDistance(ReadLeaf(tuning, "ControlledCamera.Offset"));
        m_pSleighScene->SetCamera(&follow);
        follow.SetFov(ReadLeaf(tuning, "ControlledCamera.FOV"));
        follow.SetAspectRatio(ReadLeaf(tuning, "ControlledCamera.AspectRatio"));
        follow.SetFarPlane(ReadLeaf(tuning, "ControlledCamera.FarPlane"));
        follow.SetNearPlane(ReadLeaf(tuning, "ControlledCamera.NearPlane"));
        follow.SetSpeeds(ReadLeaf(tuning, "ControlledCamera.fForwardBackMoveSpeed"),
                         ReadLeaf(tuning, "ControlledCamera.fLeftRightMoveSpeed"),
                         ReadLeaf(tuning, "ControlledCamera.fUpDownMoveSpeed"),
                         ReadLeaf(tuning, "ControlledCamera.fYawRotationSpeed"),
                         ReadLeaf(tuning, "ControlledCamera.fPitchRotationSpeed"),
                         ReadLeaf(tuning, "ControlledCamera.fRollRotationSpeed"));
        follow.SetSwizzleYZ(ReadLeaf(tuning, "ControlledCamera.SwizzleYZ") > 0.5f);
        // A CenterDummy of 3.7 is cut to 3 and gives "PathMoveDummy03". Even the longest int, at
        // 11 characters, fits the buffer.
        char target[32];
        std::snprintf(target, sizeof(target), "PathMoveDummy%02i",
                      TruncateTuningValue(ReadLeaf(tuning, "ControlledCamera.CenterDummy")));
        // If no such dummy exists, the camera keeps the target it had.
        if (Object* pTarget = m_pSleighScene->FindObject(target, kObjectPlain))
            follow.SetTarget(pTarget);
    } else if (ReadLeaf(tuning, "CameraSelector.Enable") > 0.0f) {
        m_CameraSelector.SetBlackTime(ReadLeaf(tuning, "CameraSelector.BlackTime"));
        Camera* pCamera = m_CameraSelector.UpdateCameraSwitch();
        m_fSplashFade = m_CameraSelector.GetShotFadeFactor();
        // Without a camera from the selector both scenes keep their last one, while the fade above
        // is still taken over.
        if (pCamera) {
            // The ratio is set again each frame, so a change of m_fAspect since loading reaches
            // the camera.
            pCamera->SetAspectRatio(m_fAspect);
            m_pMainScene->SetCamera(pCamera);
            m_pSleighScene->SetCamera(pCamera);
        }
    } else {
        const int n = TruncateTuningValue(ReadLeaf(tuning, "CameraNo"));
        // The sign is tested before the cast, which would turn -1 into a huge index. A number
        // outside the list leaves the current camera in place.
        if (n >= 0 && static_cast<size_t>(n) < m_SleighCameras.size()) {
            m_pMainScene->SetCamera(m_SleighCameras[static_cast<size_t>(n)]);
            m_pSleighScene->SetCamera(m_SleighCameras[static_cast<size_t>(n)]);
        }
        // With a number outside the list the current camera may still be the follow camera,
        // carrying the swizzle its own branch set.
        if (Camera* pCamera = m_pMainScene->GetCamera())
            pCamera->SetSwizzleYZ(false);
    }
    if (Camera* pCamera = m_pMainScene->GetCamera())
        pCamera->Apply();
}
