// Arbitrary bytes through the checking parse, then through everything a reader does with the
// result: the conversions and a re-serialisation that must parse again.
#include "Objects/ScenePack.h"
#include "Utils/Log.h"

#include <cstdint>
#include <cstdlib>

namespace {

void ReadObject(const ScenePack::ObjectProperties& object)
{
    float matrix[kPackMatrixValueCount] = {};
    for (const ScenePack::MatrixFrame& frame : object.matrixframe())
        MatrixFromPack(frame.matrix(), matrix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Broken input logs a line per parse; hold only the newest lines instead of growing the log.
    static const bool s_bQuietLog = [] {
        g_Log.SetLineBudget(0);
        return true;
    }();
    (void)s_bQuietLog;
    ScenePack::Scene scene;
    const bool parsed = ParseScenePack(scene, data, size);
    for (const ScenePack::Material& material : scene.material())
        ColorFromPack(material.diffuse());
    for (const ScenePack::GeomObject& object : scene.geomobject())
        ReadObject(object.object());
    for (const ScenePack::Light& light : scene.light()) {
        ReadObject(light.object());
        ColorFromPack(light.ambient());
    }
    for (const ScenePack::Camera& camera : scene.camera()) {
        float projection[kPackMatrixValueCount] = {};
        MatrixFromPack(camera.projectionmatrix(), projection);
    }
    // A pack that parsed serialises back into a stream that reads the same message again.
    // (What a failed parse kept may end inside an unknown group nested past the depth limit.)
    if (parsed) {
        const std::string bytes = scene.SerializeAsString();
        ScenePack::Scene again;
        if (!ParseScenePack(again, bytes.data(), bytes.size()) ||
            again.SerializeAsString() != bytes)
            std::abort();
    }
    return 0;
}
