/*
 * Turns named frame ranges into play calls on scene objects, and answers questions about them by
 * asking those same objects. An added entry waits until Start or StartBlended finds it by name,
 * makes it current, converts its range to milliseconds and hands it over. Playing state and
 * progress are then read back from the object or its mesh track, and count only once some entry
 * has become current. Skeletal entries may also need a skin binding, which ties a modifier to a
 * geometry object until the destructor detaches it. Bound geometry objects must therefore outlive
 * the controller.
 */
#include "Units/AnimationController.h"

#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/SkeletalAnimationModifier.h"
#include "Units/SkinnedGeometry.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

// Remembers which modifier was attached to which geometry object, so that the destructor can
// detach exactly that one.
struct AnimationController::SkinBinding {
    // The key by which AddSkeletalAnimation recognises an object it has already bound.
    std::string GeomObjectName;
    // Not owned, yet dereferenced by the destructor.
    GeomObject* pGeomObject = nullptr;
    // The object's modifier list holds the same modifier by plain pointer.
    std::shared_ptr<SkeletalAnimationModifierSSE> pModifier;
};

namespace {

// Milliseconds of a frame number of the object's track: frame × its frame period × 1000 in
// single precision, truncated.
uint32_t FrameToMs(const Object& object, int frame)
{
    // With a frame period of 0.04 s, frame 50 gives 2000 ms.
    const float ms = static_cast<float>(frame) * object.GetFramePeriod() * 1000.0f;
    // A negative product, or one that is not a number, fails the comparison and gives 0;
    // converting it to unsigned would be undefined.
    return ms > 0.0f ? static_cast<uint32_t>(ms) : 0u;
}

}  // namespace

AnimationController::AnimationController() : m_Clock(1.0f, 0.0f, GetGlobalTimer()) {}

AnimationController::~AnimationController()
{
    // The modifiers must leave the objects' lists here, before the bindings release their share:
    // the objects hold plain pointers that could otherwise dangle.
    for (const std::unique_ptr<SkinBinding>& pBinding : m_SkinBindings) {
        pBinding->pGeomObject->RemoveModifier(pBinding->pModifier.get());
        SetMeshVisibilityTests(*pBinding->pGeomObject, true);
    }
}

void AnimationController::AddMatrixAnimation(const std::string& name, Object* pObject, int from,
                                             int to)
{
    // Each entry has its own allocation, so its address holds while the vector grows. m_pCurrent
    // and the pointers FindAnimation returns depend on that.
    m_Animations.push_back(std::make_unique<Entry>(Entry{name, pObject, from, to, 1.0f, kMatrix}));
}

void AnimationController::AddMeshAnimation(const std::string& name, GeomObject* pObject, int from,
                                           int to)
{
    // The pointer is stored as a plain Object. kMesh is what later permits the static_cast back to
    // GeomObject, so no other kind of object may carry it.
    m_Animations.push_back(std::make_unique<Entry>(Entry{name, pObject, from, to, 1.0f, kMesh}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int from, int to,
                                               Scene* pScene, const std::string& rootName,
                                               const std::string& geomName)
{
    GeomObject* pGeom = pScene->FindGeomObject(geomName);
    if (pGeom == nullptr) {
        LogPrint(&g_Log, "Error while adding animation no GeomObject with name \"%s\"\n",
                 geomName.c_str());
        return;
    }
    // Several animations may deform the same geometry object. Only the first attaches a modifier;
    // a second one would be attached on top of it without this test.
    const bool bBound =
        std::any_of(m_SkinBindings.begin(), m_SkinBindings.end(),
                    [&](const auto& pBinding) { return pBinding->GeomObjectName == geomName; });
    // A geometry object without meshes gets no modifier, but its entry is still added below.
    if (pGeom->GetMeshCount() > 0 && !AllMeshesSkinOnHardware(*pGeom) && !bBound) {
        auto pBinding = std::make_unique<SkinBinding>();
        pBinding->GeomObjectName = geomName;
        pBinding->pGeomObject = pGeom;
        pBinding->pModifier = std::make_shared<SkeletalAnimationModifierSSE>(pScene);
        pGeom->AddModifier(pBinding->pModifier.get());
        pGeom->SetVisible(true, true);
        // One walk binds the modifier in the rest pose; the skinned vertices come out in world
        // space, so the object's own matrices are put back afterwards.
        pGeom->SetLocalMatrix(IdentityMatrix());
        // A copy, so the hierarchy walk below can't change the values that are put back after it.
        const D3DXMATRIX world = pGeom->GetWorldMatrix();
        if (pGeom->IsStatic())
            pGeom->MakeDynamic();
        pGeom->UpdateHierarchy();
        pGeom->SetWorldMatrix(world);
        if (pGeom->IsStatic())
            pGeom->MakeDynamic();
        // The tests stay off for as long as the binding lives; the destructor turns them on again.
        SetMeshVisibilityTests(*pGeom, false);
        m_SkinBindings.push_back(std::move(pBinding));
    }
    // The geometry may be bound by now. A missing root adds no entry, but the binding stays and
    // serves later calls that name the same geometry.
    Object* pRoot = pScene->FindObject(rootName, kObjectPlain);
    if (pRoot == nullptr) {
        LogPrint(&g_Log, "Error while adding animation no object with name \"%s\"\n",
                 rootName.c_str());
        return;
    }
    // The entry refers to the root bone, whose track is played; the geometry object is remembered
    // only in its binding.
    m_Animations.push_back(std::make_unique<Entry>(Entry{name, pRoot, from, to, 1.0f, kSkeletal}));
}

// Each end is resolved on its own, so a marker can be paired with a frame number: from the start
// marker to frame 50 at 0.04 s a frame runs from the first key time to 2000 ms.
void AnimationController::GetRangeMs(const Entry& entry, uint32_t* pStartMs, uint32_t* pEndMs)
{
    uint32_t firstMs = entry.pObject->GetAnimationTimeStart();
    uint32_t lastMs = entry.pObject->GetAnimationTimeEnd();
    if (entry.Kind == kMesh) {
        // The pack gives mesh tracks no window of their own: the markers mean the whole track.
        MeshAnimationTrack& track = static_cast<GeomObject*>(entry.pObject)->GetMeshTrack();
        // An empty track has no first or last key to ask for, so both ends become 0.
        const int count = track.GetKeyTimeCount();
        // Key times are in seconds: a first key at 1.25 gives 1250 ms.
        firstMs = count > 0 ? static_cast<uint32_t>(track.GetKeyTime(0) * 1000.0f) : 0u;
        lastMs = count > 0 ? static_cast<uint32_t>(track.GetKeyTime(count - 1) * 1000.0f) : 0u;
    }
    *pStartMs = entry.From == kAnimStartMarker ? firstMs : FrameToMs(*entry.pObject, entry.From);
    *pEndMs = entry.To == kAnimEndMarker ? lastMs : FrameToMs(*entry.pObject, entry.To);
}

float AnimationController::GetAnimationLength(const Entry* pEntry) const
{
    // Written as a negated comparison so that a speed that is not a number is caught along with
    // zero and negative ones, before the divisions below.
    if (!(pEntry->Speed > 0.0f))
        return 0.0f;
    // Subtracting the markers as if they were frames would give -10000001 - -10000000, a length of
    // -1 frame.
    if (pEntry->From == kAnimStartMarker || pEntry->To == kAnimEndMarker) {
        // The marker values are no frame numbers: measure the range they stand for.
        uint32_t startMs = 0;
        uint32_t endMs = 0;
        GetRangeMs(*pEntry, &startMs, &endMs);
        // The times are unsigned, so an end before the start would wrap to a huge length; it
        // counts as 0 instead. A range of 500 to 2500 ms at speed 2 lasts 1 second.
        const float ms = endMs > startMs ? static_cast<float>(endMs - startMs) : 0.0f;
        return ms * 0.001f / pEntry->Speed;
    }
    // Frames 10 to 60 at 0.04 s a frame and speed 2 last 50 × 0.04 / 2 = 1 second.
    return static_cast<float>(pEntry->To - pEntry->From) * pEntry->pObject->GetFramePeriod() /
           pEntry->Speed;
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    const Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::GetAnimationLength no animation with "
                 "name \"%s\".\n",
                 name.c_str());
        return 0.0f;
    }
    return GetAnimationLength(pEntry);
}

void AnimationController::MakeCurrent(Entry* pEntry, float startTime)
{
    m_pCurrent = pEntry;
    m_CurrentStartTime = startTime;
    // Taken once, at the speed the entry has now; SetAnimationSpeed does not refresh it.
    m_CurrentDuration = GetAnimationLength(pEntry);
}

bool AnimationController::Start(const std::string& name, float offset, int loops,
                                bool bStartChildren, bool bResetOnEnd)
{
    Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::Start no animation with given name "
                 "\"%s\".\n",
                 name.c_str());
        return false;
    }
    // The offset moves the start back: at clock time 10 with an offset of 2 the animation counts
    // as begun at 8.
    MakeCurrent(pEntry, static_cast<float>(m_Clock.GetTime()) - offset);
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    GetRangeMs(*pEntry, &startMs, &endMs);
    const float offsetMs = offset * 1000.0f;
    if (pEntry->Kind == kMesh) {
        // The mesh call takes unsigned milliseconds, so a negative offset becomes 0 here;
        // PlayAnimation below gets the offset with its sign.
        const auto timeMs = offsetMs > 0.0f ? static_cast<uint32_t>(offsetMs) : 0u;
        static_cast<GeomObject*>(pEntry->pObject)
            ->PlayMeshAnimation(startMs, endMs, timeMs, pEntry->Speed, loops, bResetOnEnd);
    } else {
        pEntry->pObject->PlayAnimation(startMs, endMs, offsetMs, pEntry->Speed, loops,
                                       bStartChildren, bResetOnEnd);
    }
    return true;
}

bool AnimationController::StartBlended(const std::string& name, float blend, float offset,
                                       int loops, bool bStartChildren, bool bResetOnEnd)
{
    Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::StartBlended no animation with given "
                 "name \"%s\".\n",
                 name.c_str());
        return false;
    }
    // Tested before MakeCurrent, because a refused start must not replace the current entry.
    if (pEntry->Kind == kMesh) {
        LogPrint(&g_Log, "Error at function AnimationController::StartBlended impossible to start "
                         "mesh animation with blending.\n");
        return false;
    }
    // Plain clock time: the offset goes only to the object and is not subtracted as it is in
    // Start.
    MakeCurrent(pEntry, static_cast<float>(m_Clock.GetTime()));
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    GetRangeMs(*pEntry, &startMs, &endMs);
    pEntry->pObject->PlayAnimationBlended(startMs, endMs, offset * 1000.0f, pEntry->Speed, blend,
                                          loops, bStartChildren, bResetOnEnd);
    return true;
}

bool AnimationController::Start(AnimationParameters& parameters)
{
    if (parameters.Name.empty()) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // Any blend time other than exactly 0 takes the blended path, so a mesh animation's record
    // must have 0 to start.
    const bool bStarted =
        parameters.BlendTime != 0.0f
            ? StartBlended(parameters.Name, parameters.BlendTime, parameters.StartOffset,
                           parameters.LoopCount, parameters.bStartChildren, parameters.bResetOnEnd)
            : Start(parameters.Name, parameters.StartOffset, parameters.LoopCount,
                    parameters.bStartChildren, parameters.bResetOnEnd);
    // This is the moment of the call, without the offset: an unblended start at clock time 10 with
    // offset 2 gives about 10 here, but 8 in m_CurrentStartTime.
    if (bStarted)
        parameters.StartTime = static_cast<float>(m_Clock.GetTime());
    return bStarted;
}

void AnimationController::Stop(const std::string& name)
{
    Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::Stop no animation with given name "
                 "\"%s\".\n",
                 name.c_str());
        return;
    }
    // The entry's Speed and m_pCurrent are left alone, so the next Start passes the entry's own
    // speed again.
    pEntry->pObject->SetAnimationSpeed(0.0f);
}

bool AnimationController::IsPlaying(const Entry& entry, bool bRecursive)
{
    if (entry.Kind == kMesh)
        return static_cast<GeomObject*>(entry.pObject)->GetMeshTrack().IsPlaying();
    // The recursive flag counts only for skeletal entries, where bones below the root may still
    // play. For a matrix entry the object alone decides.
    return entry.pObject->IsAnimationPlaying(bRecursive && entry.Kind == kSkeletal);
}

void AnimationController::ApplySpeed(const Entry& entry, float speed)
{
    if (entry.Kind == kMesh)
        static_cast<GeomObject*>(entry.pObject)->SetMeshAnimationSpeed(speed);
    else
        entry.pObject->SetAnimationSpeed(speed);
}

void AnimationController::SetAnimationSpeed(Entry* pEntry, float speed)
{
    // Refused before it is stored, because every later start and length calculation uses the
    // entry's speed.
    if (std::isnan(speed)) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::SetAnimationSpeed speed of \"%s\" is "
                 "not a number, kept.\n",
                 pEntry->Name.c_str());
        return;
    }
    pEntry->Speed = speed;
    // Entries can share an object, so a change to one that isn't current must not disturb what
    // plays there. Its new speed waits in the entry until the next start.
    if (pEntry == m_pCurrent && IsPlaying(*pEntry, true))
        ApplySpeed(*pEntry, speed);
}

void AnimationController::SetAnimationSpeed(const std::string& name, float speed)
{
    Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Error at function AnimationController::SetAnimationSpeed no animation with "
                 "given name \"%s\".\n",
                 name.c_str());
        return;
    }
    SetAnimationSpeed(pEntry, speed);
}

bool AnimationController::IsAnimationStarted(const Entry* pEntry, bool bRecursive)
{
    // m_pCurrent shows only that something was started, not that it was this entry. The playing
    // state belongs to the object, so entries of the same kind on one object give the same answer.
    return m_pCurrent != nullptr && IsPlaying(*pEntry, bRecursive);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    const Entry* pEntry = FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "ERROR: At function AnimationController::IsAnimationStarted trying to get status "
                 "of unknown animation \"%s\".\n",
                 name.c_str());
        return false;
    }
    return IsAnimationStarted(pEntry, true);
}

bool AnimationController::IsAnyAnimationPlaying()
{
    if (m_pCurrent == nullptr)
        return false;
    // Looks at all entries, since starting one does not stop another that plays on a different
    // object.
    return std::any_of(m_Animations.begin(), m_Animations.end(),
                       [](const auto& pEntry) { return IsPlaying(*pEntry, true); });
}

float AnimationController::GetAnimationProgress(const Entry* pEntry)
{
    if (m_pCurrent == nullptr || !IsPlaying(*pEntry, true))
        return 0.0f;
    float progress = 0.0f;
    if (pEntry->Kind == kMesh) {
        // Measured from the window's start, so a window that starts late still runs 0 to 1.
        MeshAnimationTrack& track = static_cast<GeomObject*>(pEntry->pObject)->GetMeshTrack();
        int index = 0;
        float trackTime = 0.0f;
        track.FindFrame(&index, nullptr, &trackTime);
        // Guards the division. With a window starting at 2 s, 4 s long, a track time of 3 s gives
        // (3 - 2) / 4 = 0.25.
        if (track.GetLength() > 0.0f)
            progress = (trackTime - track.GetStart()) / track.GetLength();
    } else {
        progress = pEntry->pObject->GetAnimationProgress();
    }
    // Needs its own test: every comparison with such a value is false, so the min and max below
    // would let it through.
    if (std::isnan(progress))
        return 0.0f;
    return std::max(std::min(progress, 1.0f), 0.0f);
}

float AnimationController::GetAnimationProgress(const std::string& name)
{
    const Entry* pEntry = FindAnimation(name);
    // An unknown name gives 0 without a log line, unlike the length and started queries.
    return pEntry != nullptr ? GetAnimationProgress(pEntry) : 0.0f;
}

void AnimationController::SetSkinningActive(bool bActive)
{
    // Geometry that skins entirely on the hardware has no binding here, so this switch does not
    // reach it.
    for (const std::unique_ptr<SkinBinding>& pBinding : m_SkinBindings)
        pBinding->pModifier->SetActive(bActive);
}

AnimationController::Entry* AnimationController::FindAnimation(const std::string& name)
{
    for (const std::unique_ptr<Entry>& pEntry : m_Animations)
        if (pEntry->Name == name)
            return pEntry.get();
    return nullptr;
}
