/*
 * Runs a two-state machine that advances one step per Update call. While waiting it counts down,
 * then draws a cloud's position, box count, size and density together. Later calls add one box
 * each and return how many particles that box needs, until the drawn count is reached and it waits
 * again. The options must be set before the first Update.
 */
#include "Clouds/CloudSpawner.h"

#include "Clouds/CloudParticle.h"
#include "Clouds/CloudPositionGenerator.h"
#include "Utils/RandomHelpers.h"

namespace {

// The box extents: 100-200 across, 30-60 high.
constexpr float kBoxWidthFrom = 100.0f;
constexpr float kBoxWidthTo = 200.0f;
constexpr float kBoxHeightFrom = 30.0f;
constexpr float kBoxHeightTo = 60.0f;
// How far a neighbour's corner may lie from its box's, as a share of the box's extent.
constexpr float kNeighbourSpread = 0.8f;

// A count drawn from a tuned range, within 0..limit.
int BoundedCount(float drawn, int limit)
{
    // The negated test also turns NaN into 0. The limit is compared before the cast, since
    // converting a float too large for int is undefined; 2.9 becomes 2.
    if (!(drawn >= 1.0f))
        return 0;
    return drawn >= static_cast<float>(limit) ? limit : static_cast<int>(drawn);
}

}  // namespace

void CCloudSpawner::Reset()
{
    // The countdown is left as it is, so a wait under way carries on after a reset.
    m_CloudsStarted = 0;
    m_State = 0;
    m_Boxes.clear();
}

int CCloudSpawner::Update(float dt)
{
    // Time runs on while boxes are added, so the drawn interval counts from one cloud's start to
    // the next, not from its last box.
    m_Countdown -= dt;
    if (m_State == 0) {
        const int maxClouds = m_pOptions->MaxCloudsNumber;
        // Testing for a positive maximum first keeps a negative one from becoming a huge unsigned
        // number.
        if (maxClouds > 0 && m_CloudsStarted < static_cast<unsigned>(maxClouds) &&
            m_Countdown <= 0.0f) {
            ++m_CloudsStarted;
            m_Countdown = RandFloat(m_pOptions->TimePerCloudFrom, m_pOptions->TimePerCloudTo);
            m_Reference = m_pGenerator ? m_pGenerator->GeneratePosition() : D3DXVECTOR3(0, 0, 0);
            m_State = 1;
            m_Boxes.clear();
            m_BoxCount =
                BoundedCount(RandFloat(static_cast<float>(m_pOptions->CloudBoxesNumberFrom),
                                       static_cast<float>(m_pOptions->CloudBoxesNumberTo)),
                             kMaxCloudBoxes);
            m_CloudSize = RandFloat(m_pOptions->CloudSizeFrom, m_pOptions->CloudSizeTo);
            m_Density = RandFloat(m_pOptions->CloudsDensityFrom, m_pOptions->CloudsDensityTo);
        }
        return 0;
    }
    const auto boxes = static_cast<int>(m_Boxes.size());
    // A cloud that drew 0 boxes ends here on its first step.
    if (boxes >= m_BoxCount) {
        m_State = 0;
        return 0;
    }
    TCloudBox box;
    if (boxes == 0) {
        const float c = m_CloudSize;
        box.x = RandFloat(-c, c);
        box.y = RandFloat(-c, c);
        box.z = RandFloat(-c, c);
        box.sx = RandFloat(kBoxWidthFrom, kBoxWidthTo);
        box.sy = RandFloat(kBoxWidthFrom, kBoxWidthTo);
        box.sz = RandFloat(kBoxHeightFrom, kBoxHeightTo);
    } else {
        box = MakeNeighbourBox(m_Boxes[static_cast<size_t>(Platform::rand() % boxes)]);
    }
    m_Boxes.push_back(box);
    m_CurrentBox = box;
    // In this order and in single precision, as the counts were tuned.
    return BoundedCount(box.sy * box.sx * box.sz * m_Density, kMaxCloudBoxParticles);
}

TCloudBox CCloudSpawner::MakeNeighbourBox(const TCloudBox& existing) const
{
    const int side = Platform::rand() % 2;
    TCloudBox box;
    // A box 150 wide gets a neighbour whose corner lies at most 120 to either side of its own.
    box.x = RandFloat(-existing.sx, existing.sx) * kNeighbourSpread + existing.x;
    box.y = RandFloat(-existing.sy, existing.sy) * kNeighbourSpread + existing.y;
    box.sx = RandFloat(kBoxWidthFrom, kBoxWidthTo);
    box.sy = RandFloat(kBoxWidthFrom, kBoxWidthTo);
    box.sz = RandFloat(kBoxHeightFrom, kBoxHeightTo);
    // Above a box at z 10 and 40 high, the new one starts at 50; below it, a new box 30 high
    // starts at -20, so the faces touch.
    box.z = side == 1 ? existing.z + existing.sz : existing.z - box.sz;
    return box;
}
