#include "Cameras.h"

#include <cmath>
#include <string>

namespace Team {

namespace {

// One shot: where the camera starts and ends round the team (azimuth from the team's front,
// counter-clockwise seen from above, in degrees; elevation in degrees; distance), which point
// along the team it looks at (0 the lead, 1 the sleigh), how many degrees above that point it
// aims, its duration and, for a stretch of a longer animation, that animation's length.
// A shot from above aims over the team, so that the horizon or the sky stays in the picture and
// the team keeps clear of the lower edge.
struct Shot {
    float azimuth0, azimuth1, elevation0, elevation1, distance0, distance1, target, tilt;
    int seconds, cycle;
};

constexpr Shot kShots[kCameraGroups] = {
    {90, 70, 8, 10, 24, 22, 0.5f, 0, 10, 0},      {-90, -110, 8, 12, 24, 22, 0.5f, 0, 10, 0},
    {35, 60, 12, 15, 17, 15, 0.45f, 2, 9, 0},     {-35, -60, 12, 15, 17, 15, 0.45f, 2, 9, 0},
    {150, 130, 14, 18, 18, 20, 0.8f, 4, 8, 0},    {-150, -130, 14, 18, 18, 20, 0.8f, 4, 8, 0},
    {0, 25, 5, 8, 14, 16, 0.1f, 0, 8, 0},         {120, 60, 18, 22, 28, 26, 0.5f, 8, 12, 24},
    {-120, -60, 18, 22, 28, 26, 0.5f, 8, 12, 24}, {80, 100, 22, 26, 28, 30, 0.5f, 10, 10, 0},
    {180, 180, 10, 20, 16, 20, 0.9f, 4, 9, 0},    {60, 40, 3, 6, 9, 8, 0.05f, 0, 7, 0},
    {-60, -40, 3, 6, 9, 8, 0.05f, 0, 7, 0},       {110, 90, 6, 8, 7, 7, 0.95f, 0, 8, 0},
    {-110, -90, 6, 8, 7, 7, 0.95f, 0, 8, 0},      {20, -20, 18, 18, 32, 32, 0.5f, 7, 12, 36},
    {90, 90, 26, 30, 32, 32, 0.5f, 12, 10, 0},    {45, 80, -4, 2, 16, 18, 0.3f, 0, 9, 0},
    {-45, -80, -4, 2, 16, 18, 0.3f, 0, 9, 0},     {160, 200, 22, 16, 24, 24, 0.6f, 7, 11, 0},
    {70, 110, 15, 15, 12, 12, 0.7f, 4, 10, 30},   {-70, -110, 15, 15, 12, 12, 0.7f, 4, 10, 30},
    {10, 40, 22, 26, 24, 26, 0.3f, 9, 9, 0},      {-10, -40, 22, 26, 24, 26, 0.3f, 9, 9, 0}};

constexpr float kDegree = kPi / 180.0f;

}  // namespace

void AddCameras(CPackWriter& pack, Vec3 noRollPosition, Vec3 teamCentre, float teamLength)
{
    pack.AddObject(kNoRollDummy, Matrix::Translation(noRollPosition));
    const Matrix projection = Matrix::PerspectiveFov(kPi / 4.0f, 4.0f / 3.0f, 1.0f, 45000.0f);
    const Vec3 lead = teamCentre - noRollPosition - Vec3{0, 0.5f * teamLength, 0};
    for (int g = 0; g < kCameraGroups; ++g) {
        const Shot& shot = kShots[g];
        const int seconds = shot.cycle > 0 ? shot.cycle : shot.seconds;
        const int frames = seconds * 30 + 1;
        std::vector<Matrix> keys;
        for (int f = 0; f < frames; ++f) {
            const float t =
                SmoothStep(0.0f, 1.0f, static_cast<float>(f) / static_cast<float>(frames - 1));
            // The team faces -y: azimuth 0 looks at its front from ahead.
            const float azimuth = Lerp(shot.azimuth0, shot.azimuth1, t) * kDegree;
            const float elevation = Lerp(shot.elevation0, shot.elevation1, t) * kDegree;
            const float distance = Lerp(shot.distance0, shot.distance1, t);
            const Vec3 target = lead + Vec3{0, teamLength * shot.target, 0.8f};
            const Vec3 eye =
                target + Vec3{std::sin(azimuth) * std::cos(elevation),
                              -std::cos(azimuth) * std::cos(elevation), std::sin(elevation)} *
                             distance;
            const Vec3 aim = target + Vec3{0, 0, distance * std::tan(shot.tilt * kDegree)};
            keys.push_back(Matrix::LookAt(eye, aim));
        }
        std::string name = "Camera" + std::to_string(g + 1) + "_" + std::to_string(shot.seconds);
        if (shot.cycle > 0)
            name += "c" + std::to_string(shot.cycle);
        pack.AddCamera(name, keys, projection, kNoRollDummy, EKeyRate::Frames30);
    }
    // Placed behind the sleigh by the title during tracking shots.
    pack.AddCamera("tracking_camera01",
                   {Matrix::LookAt(noRollPosition + Vec3{0, 17, 3}, teamCentre)}, projection);
}

}  // namespace Team
