#include "Cameras.h"

#include "Team.h"

#include <cmath>
#include <string>

namespace Team {

namespace {

// One shot: where the camera starts and ends round the team (azimuth from the team's front,
// counter-clockwise seen from above, in degrees; elevation above the point it looks at, in
// degrees; distance, for a team kShotTeamLength long), which point along the team it looks at
// (0 the lead, 1 the sleigh), the height of its view in degrees, its duration and, for a stretch
// of a longer animation, that animation's length.
// The camera turns to its point only sideways: it keeps the level of its eye at a fixed height
// in the picture, `horizon` (from -1 at the bottom to 1 at the top), so that the land's far edge
// and the sky above the mountains stay in the picture whatever the elevation, and the ground
// takes no more than about half of it. The team then stands where its elevation puts it: below
// the horizon when seen from above, against the sky when seen from below.
// The shots look from well back through a narrow view, most of them 30 degrees or less, so that
// the near and far ends of the team keep closer to their true sizes: from close through a wide
// view the nearest pair dwarfs the sleigh, or the sleigh the team. Only the close-ups of faces
// and of the driver from ahead look from near. Most shots look from ahead of the team's side,
// where the faces show. The right-hand reindeer's running behind its mate sets the two apart
// from the team's right, but from some forty degrees off its left front it lines the far one up
// behind the near one, which then shows only by running lower: the wide shots from the left look
// from nearer the side, and the close-ups of the faces from the left from nearer the front, where
// the lead pair's two faces stand side by side.
struct Shot {
    float azimuth0, azimuth1, elevation0, elevation1, distance0, distance1, target, horizon, fov;
    int seconds, cycle;
};

constexpr Shot kShots[kCameraGroups] = {
    // Three-quarter front, eye level (the one from the left nearer the side).
    {60, 72, 2.5f, 4, 23, 23, 0.45f, -0.25f, 26, 10, 0},
    {-35, -55, 2.5f, 4, 23, 23, 0.45f, -0.25f, 26, 10, 0},
    // The front pairs' faces.
    {18, 30, 3, 5, 8.5f, 8, 0.15f, 0.05f, 45, 9, 0},
    {-30, -45, 3, 5, 8.5f, 8, 0.15f, 0.05f, 45, 9, 0},
    // Three-quarter rear.
    {145, 125, 3.5f, 5.5f, 19, 22, 0.8f, -0.12f, 30, 8, 0},
    {-145, -125, 3.5f, 5.5f, 19, 22, 0.8f, -0.12f, 30, 8, 0},
    // The lead's face.
    {12, 30, 1.5f, 3, 7.5f, 8.5f, 0.08f, 0.0f, 36, 8, 0},
    // From behind round to the front, aimed past the team's middle so that over the sweep the
    // team stands in the middle of the picture rather than against its edge on the sleigh's side.
    {130, 50, 5, 6.5f, 24, 24, 0.58f, -0.1f, 30, 12, 24},
    {-130, -50, 5, 6.5f, 24, 24, 0.58f, -0.1f, 30, 12, 24},
    // High over the side.
    {80, 100, 8, 9, 23, 23, 0.5f, -0.1f, 30, 10, 0},
    // Over the driver's shoulder.
    {155, 165, 8, 9.5f, 9, 10, 0.9f, 0.0f, 36, 9, 0},
    // The driver from ahead.
    {75, 55, 4, 6, 8.5f, 8.5f, 0.92f, 0.05f, 45, 7, 0},
    {-75, -55, 4, 6, 8.5f, 8.5f, 0.92f, 0.05f, 45, 7, 0},
    // The sleigh from behind, low.
    {150, 120, 2, 3.5f, 11, 11, 0.95f, -0.12f, 30, 8, 0},
    {-150, -120, 2, 3.5f, 11, 11, 0.95f, -0.12f, 30, 8, 0},
    // The front quarter from a little below, slowly.
    {-60, -25, -2.5f, -1, 24, 24, 0.45f, -0.4f, 24, 12, 36},
    // From below against the sky.
    {-55, -70, -7.5f, -5.5f, 20.5f, 20.5f, 0.45f, -0.4f, 30, 10, 0},
    // Low at the side.
    {95, 80, -4.5f, -2.5f, 22, 22, 0.5f, -0.3f, 30, 9, 0},
    {-95, -80, -4.5f, -2.5f, 22, 22, 0.5f, -0.3f, 30, 9, 0},
    // Behind the sleigh, turning out from its line so that the team shows beside it.
    {195, 215, 9.5f, 8, 11.5f, 12.5f, 0.85f, 0.0f, 36, 11, 0},
    // Along the front quarter.
    {40, 75, 6, 7.5f, 21, 21, 0.45f, -0.1f, 30, 10, 30},
    {-40, -75, 6, 7.5f, 21, 21, 0.45f, -0.1f, 30, 10, 30},
    // Three-quarter front from above, from the left nearer the side.
    {62, 75, 5, 6.5f, 23, 23, 0.5f, -0.2f, 30, 9, 0},
    // From below against the sky, from the left, as camera 17 from the right.
    {55, 70, -7.5f, -5.5f, 20.5f, 20.5f, 0.45f, -0.4f, 30, 9, 0}};

// The shots' distances grow with the team, so that a longer team keeps its framing.
constexpr float kShotTeamLength = 17.2f;
constexpr float kDegree = kPi / 180.0f;
constexpr float kTrackingFovY = 28.5f * kDegree;
// How high over the lower reindeer of the pairs the point a shot looks at stands, so that the
// team's hooves keep their place in the picture however far that reindeer runs below its mate.
constexpr float kAimOverLowerReindeer = 1.35f;

}  // namespace

void AddCameras(CPackWriter& pack, Vec3 noRollPosition, Vec3 teamCentre, float teamLength)
{
    pack.AddObject(kNoRollDummy, Matrix::Translation(noRollPosition));
    const Vec3 lead = teamCentre - noRollPosition - Vec3{0, 0.5f * teamLength, 0};
    for (int g = 0; g < kCameraGroups; ++g) {
        const Shot& shot = kShots[g];
        const int seconds = shot.cycle > 0 ? shot.cycle : shot.seconds;
        const int frames = seconds * 30 + 1;
        // Looking down by this much puts the level of the eye at the shot's horizon.
        const float fovY = shot.fov * kDegree;
        const float pitch = std::atan(shot.horizon * std::tan(0.5f * fovY));
        std::vector<Matrix> keys;
        for (int f = 0; f < frames; ++f) {
            const float t =
                SmoothStep(0.0f, 1.0f, static_cast<float>(f) / static_cast<float>(frames - 1));
            // The team faces -y: azimuth 0 looks at its front from ahead.
            const float azimuth = Lerp(shot.azimuth0, shot.azimuth1, t) * kDegree;
            const float elevation = Lerp(shot.elevation0, shot.elevation1, t) * kDegree;
            const float distance =
                Lerp(shot.distance0, shot.distance1, t) * teamLength / kShotTeamLength;
            const Vec3 target = lead + Vec3{0, teamLength * shot.target,
                                            kRightDeerStagger.z + kAimOverLowerReindeer};
            const Vec3 toward{-std::sin(azimuth), std::cos(azimuth), 0.0f};
            const Vec3 eye = target - toward * (distance * std::cos(elevation)) +
                             Vec3{0, 0, distance * std::sin(elevation)};
            const Vec3 ahead = toward * std::cos(pitch) - Vec3{0, 0, std::sin(pitch)};
            keys.push_back(Matrix::LookAt(eye, eye + ahead));
        }
        std::string name = "Camera" + std::to_string(g + 1) + "_" + std::to_string(shot.seconds);
        if (shot.cycle > 0)
            name += "c" + std::to_string(shot.cycle);
        pack.AddCamera(name, keys, Matrix::PerspectiveFov(fovY, 4.0f / 3.0f, 1.0f, 45000.0f),
                       kNoRollDummy, EKeyRate::Frames30);
    }
    // Placed behind the team by the title during tracking shots, on the line from a town through
    // the team, at a tuned distance far enough that the near end of the team does not dwarf the
    // far one; wide enough, and wider for a longer team, that the whole team stays in the
    // picture whether the look at the town runs up or down.
    const float trackingFovY =
        2.0f * std::atan(std::tan(0.5f * kTrackingFovY) * teamLength / kShotTeamLength);
    pack.AddCamera("tracking_camera01",
                   {Matrix::LookAt(noRollPosition + Vec3{0, 17, 3}, teamCentre)},
                   Matrix::PerspectiveFov(trackingFovY, 4.0f / 3.0f, 1.0f, 45000.0f));
}

}  // namespace Team
