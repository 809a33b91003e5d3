// Arbitrary bytes through the checking parse, then every object, light and camera of the pack is
// built and its track played and evaluated at a table of clock times, forwards, backwards,
// blended and reversed, with the pack's first camera as the billboards' camera.
#include "Objects/Camera.h"
#include "Objects/Light.h"
#include "Objects/Object.h"
#include "Objects/ScenePack.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <memory>

namespace {

// Plays a few ranges of the object's track and walks it at each clock time of the table.
void Exercise(Object& root, Object& object)
{
    static const float kClockTimes[] = {0.0f, 0.001f, 0.0333f, 0.5f, 1.0f, 7.25f, 100.0f, -3.0f};
    const uint32_t start = object.GetAnimationTimeStart();
    const uint32_t end = object.GetAnimationTimeEnd();
    root.AddChild(&object);
    object.AddAnimationEvent(
        0.0f, [](void*, Object*, float) {}, nullptr);
    for (int pass = 0; pass < 4; ++pass) {
        switch (pass) {
        case 0:
            object.PlayAnimation(start, end, 0.0f, 1.0f, -1, true, false);
            break;
        case 1:
            object.PlayAnimation(end, start, 10.0f, -2.0f, 2, false, true);
            break;
        case 2:
            object.PlayAnimationBlended(start, end, 0.0f, 1.0f, 0.25f, 1, false, false);
            break;
        default:
            object.SetReversed(true);
            object.PlayAnimation(0, end, 0.0f, 1.0f, -1, false, false);
            break;
        }
        for (float t : kClockTimes) {
            GetGlobalTimer()->SetTime(t);
            root.UpdateHierarchy();
            object.GetAnimationProgress();
            object.GetAnimationTimeMs();
        }
    }
    object.StopAnimation(true, true);
    root.RemoveChild(&object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool s_bSetUp = [] {
        // Broken input logs lines; hold only the newest instead of growing the log.
        g_Log.SetLineBudget(0);
        SetDebugTimerMode();
        return true;
    }();
    (void)s_bSetUp;
    ScenePack::Scene scene;
    ParseScenePack(scene, data, size);
    GetGlobalTimer()->SetTime(0.0f);

    Object root("root");
    std::unique_ptr<Camera> sceneCamera;
    if (scene.camera_size() > 0) {
        sceneCamera = std::make_unique<Camera>(scene.camera(0));
        root.AddChild(sceneCamera.get());
        SetSceneCamera(sceneCamera.get());
    }
    // One object at a time: each may hold a frame table of up to the cap.
    for (const ScenePack::GeomObject& geometry : scene.geomobject()) {
        Object object(geometry.object());
        object.SetBillboard(true);
        Exercise(root, object);
        object.UseSphericalBillboard();
        Exercise(root, object);
    }
    for (const ScenePack::Light& message : scene.light()) {
        Light light(message);
        light.Enable();
        Exercise(root, light);
    }
    for (const ScenePack::Camera& message : scene.camera()) {
        Camera camera(message);
        camera.SetTarget(sceneCamera.get());
        Exercise(root, camera);
        camera.UpdateFrustumPlanes();
        camera.ZoomTo(0.5f, 1.0f);
        camera.GetUpVector();
    }
    SetSceneCamera(nullptr);
    return 0;
}
