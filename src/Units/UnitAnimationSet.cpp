// The unit's animation set (a queue, or with looping a ring, of animation names played back to
// back with each overshoot carried into the next), the speed-dependent animations and the
// animations of a blocked unit.
#include "Units/Unit.h"

#include "Objects/GeometryTests.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// A set entry plays once from the offset, without blending, starting its children.
AnimationParameters SetForm(const std::string& name, float offset)
{
    AnimationParameters parameters;
    parameters.Name = name;
    // One loop makes the animation end by itself, and that end is what UpdateAnimationSet waits
    // for before it moves on to the next entry.
    parameters.LoopCount = 1;
    parameters.StartOffset = offset;
    return parameters;
}

}  // namespace

// Turning the set on also drops the animation for blocked units, so UpdateBlockedAnimations does
// nothing until SetCollisionExternalAnimation is called again. Turning the set off does not bring
// it back.
void CUnit::SetUseAnimationSet(bool bUse)
{
    m_bUseAnimationSet = bUse;
    if (bUse)
        m_bCollisionExternalAnimation = false;
}

void CUnit::AddAnimationToSet(const std::string& name)
{
    if (m_AnimationController.FindAnimation(name) == nullptr) {
        LogPrint(&g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n",
                 name.c_str());
        LogPrint(&g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    // A looping set goes back to its first entry here, whichever one it had reached.
    // NextSetAnimation keeps a queue at 0 anyway.
    m_CurrentSetEntry = 0;
}

void CUnit::SetAnimationSetLoop(bool bLoop)
{
    m_bSetLoop = bLoop;
    m_CurrentSetEntry = 0;
}

// Counts the unbroken run of this name from the current entry on, not its total. With walk, walk,
// turn, walk and the first entry current, "walk" gives 2 and "turn" gives 0. The count stops at
// the end of the list, even for a ring.
size_t CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    size_t count = 0;
    for (size_t i = m_CurrentSetEntry; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i)
        ++count;
    return count;
}

// An empty string means there is no current entry; UpdateAnimationSet takes it as the end of the
// set.
std::string CUnit::GetCurrentSetAnimation() const
{
    return m_CurrentSetEntry < m_AnimationSet.size() ? m_AnimationSet[m_CurrentSetEntry] : "";
}

// A ring only moves its index, so with three entries index 2 is followed by 0. A queue erases its
// front entry, so what has played is gone even if looping is turned on later. On an empty set both
// ways return an empty string.
std::string CUnit::NextSetAnimation()
{
    if (m_bSetLoop) {
        ++m_CurrentSetEntry;
        if (m_CurrentSetEntry >= m_AnimationSet.size())
            m_CurrentSetEntry = 0;
    } else {
        if (!m_AnimationSet.empty())
            m_AnimationSet.erase(m_AnimationSet.begin());
        m_CurrentSetEntry = 0;
    }
    return GetCurrentSetAnimation();
}

void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_SetSpeeds[name] = {startSpeed, endSpeed};
}

// Not const, because a name without speeds gets a stored pair of zeros, with which UpdateSetSpeed
// brings the unit to a stop. Speeds already stored are left as they are.
std::pair<float, float> CUnit::GetSetAnimationSpeeds(const std::string& name)
{
    return m_SetSpeeds.try_emplace(name, 0.0f, 0.0f).first->second;
}

void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    AnimationController& controller = m_AnimationController;
    const float dt = GetElapsed();
    std::string name = GetCurrentSetAnimation();
    const AnimationController::Entry* pEntry = controller.FindAnimation(name);
    if (pEntry == nullptr)
        return;
    if (controller.IsAnimationStarted(pEntry, false)) {
        const float length = controller.GetAnimationLength(pEntry);
        // Progress is a fraction of the length: a length of 2 at progress 0.75 leaves 0.5.
        const float left = length - controller.GetAnimationProgress(pEntry) * length;
        if (left < dt) {
            // It ends within this frame: the next one starts where this frame's time runs out.
            m_bSetAnimationStarted = false;
            // With 0.01 left in a frame of 0.03, the next animation is already 0.02 old when it
            // starts. Its speed then turns that time into an offset, so at speed 2 it starts at
            // 0.04.
            const float over = dt - left;
            name = NextSetAnimation();
            if (name.empty())
                return;
            const AnimationController::Entry* pNext = controller.FindAnimation(name);
            m_SetAnimation = SetForm(name, pNext != nullptr ? over * pNext->Speed : over);
            controller.Start(m_SetAnimation);
            m_bSetAnimationStarted = true;
        }
    } else {
        float offset = 0.0f;
        if (m_bSetAnimationStarted) {
            // It ended before this step: carry what the frame overshot its end by.
            const float played =
                static_cast<float>(controller.GetClock().GetTime()) - m_SetAnimation.StartTime;
            offset = (played - controller.GetAnimationLength(pEntry) + dt) * pEntry->Speed;
            // The flag is cleared before the set moves on. If the set has run out, the return
            // below leaves it false, and an entry added later starts at offset 0 instead of being
            // taken for one that has ended.
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        m_SetAnimation = SetForm(name, offset);
        controller.Start(m_SetAnimation);
        m_bSetAnimationStarted = true;
    }
    // By now the name is that of the entry just started, if there was a change, so the unit takes
    // the new entry's speed in the same frame.
    UpdateSetSpeed(name);
    if (m_bDebugOutput)
        DrawAnimationSetInfo(name);
}

void CUnit::UpdateSetSpeed(const std::string& name)
{
    const float progress = m_AnimationController.GetAnimationProgress(name);
    const auto [startSpeed, endSpeed] = GetSetAnimationSpeeds(name);
    const float speed = LerpFloat(progress, endSpeed, startSpeed);
    // A negative result, or one that is not a number, becomes 0, so the set cannot drive the unit
    // backwards.
    m_Speed = speed > 0.0f ? speed : 0.0f;
}

void CUnit::AddSpeedDependentAnimation(float referenceSpeed, const std::string& name)
{
    // Written as a negated test so that a value that is not a number is refused as well.
    if (!(referenceSpeed > 0.0f)) {
        LogPrint(&g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    // The speed is later divided by this reference, so tiny values are raised to keep the quotient
    // bounded.
    referenceSpeed = std::max(referenceSpeed, 0.001f);
    AnimationController::Entry* pEntry = m_AnimationController.FindAnimation(name);
    if (pEntry == nullptr) {
        LogPrint(&g_Log,
                 "Failed to add speed dependent animation, no animation with name %s at unit "
                 "%s.\n",
                 name.c_str(), m_Name.c_str());
        return;
    }
    // Each controller entry has one row; adding it again only replaces its reference speed. Rows
    // hold the entry's address, so the entry must stay in place as long as its row does.
    for (auto& [pAnimation, reference] : m_SpeedDependentAnimations)
        if (pAnimation == pEntry) {
            reference = referenceSpeed;
            return;
        }
    m_SpeedDependentAnimations.emplace_back(pEntry, referenceSpeed);
}

void CUnit::UpdateSpeedDependentAnimations()
{
    for (const auto& [pAnimation, reference] : m_SpeedDependentAnimations) {
        // The animation runs at speed 1 when the unit moves at the reference speed. At speed 3,
        // reference 1.5 and scale 2 the result is 3 / 1.5 / 2 = 1. A scale of 0 or less is left
        // out of the division.
        float speed = m_Speed / reference;
        if (m_Scale > 0.0f)
            speed /= m_Scale;
        m_AnimationController.SetAnimationSpeed(pAnimation, speed);
    }
}

void CUnit::SetCollisionExternalAnimation(const AnimationParameters& parameters)
{
    m_CollisionExternalAnimation = parameters;
    m_bCollisionExternalAnimation = true;
}

void CUnit::UpdateBlockedAnimations()
{
    if (!m_bCollisionExternalAnimation || (!m_bBlocked && !m_bUnblocked))
        return;
    // Unblocking is dealt with first and its flag cleared, so the earlier animation is started
    // once. While the unit stays blocked, the other branch starts the collision animation only if
    // it is not running, which keeps it from restarting every frame.
    if (m_bUnblocked) {
        m_AnimationController.Start(m_LastUnblockedAnimation);
        m_bUnblocked = false;
    } else if (!m_AnimationController.IsAnimationStarted(m_CollisionExternalAnimation.Name)) {
        m_AnimationController.Start(m_CollisionExternalAnimation);
    }
}
