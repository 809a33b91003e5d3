// The driver and the reindeer: the driver's never-ending queue of riding and looking clips, the
// ho-ho of his face bones at random intervals, and each reindeer's endless run at its own speed.
#include "Title/NivorSani.h"

#include "Objects/Object.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/AnimationController.h"
#include "Units/Unit.h"
#include "Utils/Log.h"

#include <algorithm>
#include <array>

namespace {

// Neighbouring clips share a border frame: RideLook1, Look1 and Look1Ride run through frames 40 to
// 110 without a gap. The names matter as much as the ranges, because QueueRiderGroup builds them
// from a look's name, "Ride" before it for the way in and "Ride" after it for the way back.
struct Clip {
    const char* pName;
    int First, Last;
};

// Frame ranges of the driver's skeleton track.
constexpr std::array<Clip, 15> kRiderClips = {{{"Ride", 0, 40},
                                               {"RideLook1", 40, 65},
                                               {"Look1", 65, 75},
                                               {"Look1Ride", 75, 110},
                                               {"RideLook2", 110, 140},
                                               {"Look2", 140, 175},
                                               {"Look2Ride", 175, 210},
                                               {"RideLook3", 210, 225},
                                               {"Look3", 225, 230},
                                               {"Look3Ride", 230, 260},
                                               {"RideLook4", 260, 280},
                                               {"Look4", 280, 285},
                                               {"Look4Ride", 285, 310},
                                               {"Look5", 310, 380},
                                               {"Beerd", 380, 440}}};

constexpr std::array<const char*, 4> kFaceBones = {"Nivor_facebone01", "Nivor_facebone02",
                                                   "Nivor_facebone03", "Nivor_facebone04"};

// The queue is topped up with this many groups when fewer than kLowWater entries are left.
constexpr int kGroupsPerTopUp = 5;
// The shortest group has four entries (Ride, Ride, Look5 or Beerd, Ride), so a top-up queues at
// least 20 and one is enough to get past this mark.
constexpr size_t kLowWater = 10;
// Longer look runs would only grow the queue without end.
constexpr int kMaxAnimationCount = 100;

// Drops the fraction and holds the result within 100 either way: 100.7 passes the check and
// becomes 100, while 101 is logged and held at 100.
int ReadAnimationCount(const char* pKey, float value)
{
    const float limit = static_cast<float>(kMaxAnimationCount);
    // Written as a negated range test so that a NaN, which fails both comparisons, is caught as
    // well; it comes back as +100. The test has to precede the cast, since converting a float that
    // does not fit an int is undefined.
    if (!(value < limit + 1.0f && value > -limit - 1.0f)) {
        LogPrint(&g_Log, "%s %g is beyond %i either way; it is held there\n", pKey,
                 static_cast<double>(value), kMaxAnimationCount);
        return value < 0.0f ? -kMaxAnimationCount : kMaxAnimationCount;
    }
    return static_cast<int>(value);
}

}  // namespace

// Without the root or the mesh no unit is made, and QueueRiderAnimations then returns at once on
// the null m_pRider.
void NivorSani::CreateCharacter(Scene* pScene, const std::string& meshName,
                                const std::string& rootName)
{
    Object* pRoot = pScene->FindObject(rootName, kObjectPlain);
    GeomObject* pMesh = pScene->FindGeomObject(meshName);
    if (!pRoot || !pMesh)
        return;
    m_pRider = std::make_unique<CUnit>();
    m_pRider->SetGeomObject(pMesh);
    m_pRider->SetObject(pRoot);
    m_pRider->SetUseAnimationSet(true);
    m_pRider->SetUsageFrustumCulling(false);
    AnimationController& controller = *m_pRider->GetAnimationController();
    for (const Clip& clip : kRiderClips)
        controller.AddSkeletalAnimation(clip.pName, clip.First, clip.Last, pScene, rootName,
                                        meshName);
    // The flag must agree with kRiderClips: true promises that both the "Ride" + name and the name
    // + "Ride" clips exist. Look5 and Beerd have neither.
    for (const LookChoice& choice :
         {LookChoice{"Look1", true}, LookChoice{"Look2", true}, LookChoice{"Look3", true},
          LookChoice{"Look4", true}, LookChoice{"Look5", false}, LookChoice{"Beerd", false}})
        m_LookChooser.Add(choice);
    // The flight's sub-steps switch it on and off around their transforms.
    controller.SetSkinningActive(false);

    m_FaceBones.clear();
    // A name that is not found still gets its entry, with a null object, so the loop below has to
    // skip it before binding a clip.
    for (const char* pName : kFaceBones)
        m_FaceBones.push_back(
            {pScene->FindObject(pName, kObjectPlain), std::make_unique<AnimationController>()});
    for (FaceBone& bone : m_FaceBones) {
        if (!bone.pObject)
            continue;
        bone.pController->AddMatrixAnimation("Ho", bone.pObject, 0, 50);
        // The driver's own clips must not start the laugh.
        bone.pObject->SetStartAnimationFromParent(false, false);
    }
}

// Queues one ride-and-look group and needs m_pRider to exist. With Look2 and a count of 2 it gives
// Ride, Ride, RideLook2, Look2, Look2, Look2Ride, Ride. Starting and ending on Ride lets any group
// follow any other.
void NivorSani::QueueRiderGroup()
{
    CUnit& rider = *m_pRider;
    rider.AddAnimationToSet("Ride");
    rider.AddAnimationToSet("Ride");
    const LookChoice choice = m_LookChooser.Next();
    if (choice.bHasRideTransitions) {
        rider.AddAnimationToSet("Ride" + choice.Name);
        // The check keeps the divisor below at 1 or more. With limits 2 and 4 the remainder of 3
        // is 0 to 2, so k is 2 to 4. Inverted limits, or a k of zero or less, queue no look
        // between the two transitions.
        if (m_NumAnimationsMax >= m_NumAnimationsMin) {
            const int k = m_NumAnimationsMin +
                          Platform::rand() % (m_NumAnimationsMax - m_NumAnimationsMin + 1);
            for (int i = 0; i < k; ++i)
                rider.AddAnimationToSet(choice.Name);
        }
        rider.AddAnimationToSet(choice.Name + "Ride");
    } else {
        rider.AddAnimationToSet(choice.Name);
    }
    rider.AddAnimationToSet("Ride");
}

void NivorSani::QueueRiderAnimations(float e)
{
    if (!m_pRider)
        return;
    m_pRider->Update(nullptr);
    if (m_pRider->GetNumAnimationsInSet() < kLowWater)
        for (int i = 0; i < kGroupsPerTopUp; ++i)
            QueueRiderGroup();
    // The countdown also runs while he rides, so a laugh that falls due during Ride starts on the
    // first frame that finds another clip current.
    m_HoHoCountdown -= e;
    // The laugh waits while he only rides.
    if (m_HoHoCountdown < 0.0f && m_pRider->GetCurrentSetAnimation() != "Ride") {
        // Without a new wait the countdown would stay negative and restart the laugh on every
        // frame of the look.
        DrawHoHoCountdown();
        StartHoHo();
    }
}

// The bones are started in one call so that the parts of the face move together.
void NivorSani::StartHoHo()
{
    for (FaceBone& bone : m_FaceBones)
        bone.pController->Start("Ho", 0.0f, 1, false, false);
}

// Scales a random fraction onto the interval: with limits 10 and 30, a draw of 0.25 gives 10 +
// 0.25 * 20 = 15 seconds.
void NivorSani::DrawHoHoCountdown()
{
    m_HoHoCountdown =
        RandFloat(0.0f, 1.0f) * (m_HoHoMaxInterval - m_HoHoMinInterval) + m_HoHoMinInterval;
}

void NivorSani::SetHoHoMaxInterval(float seconds)
{
    m_HoHoMaxInterval = seconds;
    // The running wait was drawn from the old limits; drawing again makes the new one count at
    // once.
    DrawHoHoCountdown();
}

void NivorSani::SetHoHoMinInterval(float seconds)
{
    m_HoHoMinInterval = seconds;
    DrawHoHoCountdown();
}

// The two limits are not compared here. A maximum below the minimum is accepted, and
// QueueRiderGroup then leaves out the repeated looks.
void NivorSani::SetNumAnimationsMax(float value)
{
    m_NumAnimationsMax = ReadAnimationCount("Nivor.NumAnimationsMax", value);
}

void NivorSani::SetNumAnimationsMin(float value)
{
    m_NumAnimationsMin = ReadAnimationCount("Nivor.NumAnimationsMin", value);
}

// AddDeerAnimation draws a speed from this range once per reindeer, so the range must be set
// before the team is added; reindeer already running keep their speed.
void NivorSani::SetDeerSpeedRange(float minimum, float maximum)
{
    m_DeerSpeedMin = minimum;
    m_DeerSpeedMax = maximum;
}

// Afterwards QueueRiderAnimations does nothing and GetDeerAnimation returns null for any index.
void NivorSani::ReleaseAnimations()
{
    m_bComplete = false;
    m_FaceBones.clear();
    m_DeerAnimations.clear();
    m_pRider.reset();
}

// The index counts the reindeer that were added, not the number in their name: if Deer03 was
// skipped, Deer04 is at index 2. An index past the end gives null.
NivorSani::DeerAnimation* NivorSani::GetDeerAnimation(size_t index) const
{
    return index < m_DeerAnimations.size() ? m_DeerAnimations[index].get() : nullptr;
}

// The scene names are built from the prefix: Deer01 needs Deer01Pelvis and Deer01mesh01, and its
// beard parts are Deer01boroda01 to Deer01boroda04. If the pelvis or the mesh is missing, no entry
// is added.
void NivorSani::AddDeerAnimation(Scene* pScene, const std::string& deerName)
{
    Object* pPelvis = pScene->FindObject(deerName + "Pelvis", kObjectPlain);
    GeomObject* pMesh = pScene->FindGeomObject(deerName + "mesh01");
    if (!pPelvis || !pMesh)
        return;
    auto pDeer = std::make_unique<DeerAnimation>();
    pDeer->pController = std::make_unique<AnimationController>();
    pDeer->pMesh = pMesh;
    pDeer->pPelvis = pPelvis;
    const float speed = RandFloat(0.0f, 1.0f) * (m_DeerSpeedMax - m_DeerSpeedMin) + m_DeerSpeedMin;
    AnimationController& controller = *pDeer->pController;
    controller.AddSkeletalAnimation("Run", 0, 30, pScene, pPelvis->GetName(), pMesh->GetName());
    controller.SetAnimationSpeed("Run", speed);
    // Each reindeer starts at its own point of the stride: started together, mates whose random
    // speeds lie close would gallop in step for minutes.
    const float stride = controller.GetAnimationLength("Run") * speed;  // in the clip's seconds
    controller.Start("Run", RandFloat(0.0f, stride), -1, true, false);
    // Absent parts are passed over, so a position in BeardControllers is not the part's number.
    for (int part = 1; part <= 4; ++part) {
        const std::string beard = deerName + "boroda0" + std::to_string(part);
        if (!pScene->FindGeomObject(beard))
            continue;
        // Only binds the beard's skin to the deer's skeleton; never started.
        auto pBeard = std::make_unique<AnimationController>();
        pBeard->AddSkeletalAnimation("Run", 0, 30, pScene, pPelvis->GetName(), beard);
        pDeer->BeardControllers.push_back(std::move(pBeard));
    }
    m_DeerAnimations.push_back(std::move(pDeer));
}
