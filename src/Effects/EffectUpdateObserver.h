// Told by the effect manager when an effect file was read again; registers with the process-wide
// effect manager for its lifetime. Kept apart from the manager so that light headers (materials)
// can derive from it.
#pragma once

#include <memory>

class Effect;

class EffectUpdateObserver {
public:
    EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&) = delete;
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) = delete;
    virtual ~EffectUpdateObserver();
    virtual void OnEffectUpdate(std::shared_ptr<Effect>& effect) = 0;
};
