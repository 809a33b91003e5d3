// The effect library: an index of every effect file the main storage can serve, built from the
// head of each file (its name and the texture maps it needs) on the first lookup, the effects
// loaded on first use, the effects materials compiled for given static values, and the observers
// told when a changed effect file has been read again.
// Effect files with Lua blocks are meta effects: loaded header-only, expanded by whoever uses
// them, in the manager's restricted Lua state with modules from the manager's storage.
// Does not: lock (main thread only), rebuild the index for files that become reachable later,
// or keep storage files open between calls.
#pragma once

#include "Effects/EffectUpdateObserver.h"
#include "Engine/Effect.h"
#include "Utils/LuaScriptState.h"
#include "Utils/Storage.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class EffectUpdateManager {
public:
    virtual ~EffectUpdateManager() = default;
    // Appends; duplicates are kept.
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every occurrence.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    // Calls each observer in registration order; one that leaves during the call is not called
    // afterwards, and one that joins during it waits for the next call.
    virtual void NotifyObservers(std::shared_ptr<Effect>& effect);

private:
    std::list<EffectUpdateObserver*> m_Observers;
};

// One effect file of the index. It keeps the file's text, not the file: a storage may be removed
// (closing its files) while the index lives.
class EffectIndexEntry {
public:
    EffectIndexEntry(std::string fileName, Storage::IStorage* storage, LuaScriptState* luaState);

    // Reads the text again and with it the name and conditions; drops a loaded effect. A file
    // that can no longer be opened keeps the previous text after one log line.
    void ReadHeader();
    // Parsed on first use (a meta effect only up to its header); the effect stays in the entry
    // whether or not it parsed cleanly.
    std::shared_ptr<Effect> LoadEffect();
    // The requested map names and the conditions are equal as sets, with equal counts.
    bool ConditionsMatch(const std::vector<std::string>& mapNames) const;
    // Compares the storage's time of the file with the one last seen and keeps the new one;
    // entries whose storage keeps no time are never reported.
    bool HasFileChanged();

    const std::string& GetName() const { return m_Name; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::vector<std::string>& GetConditions() const { return m_Conditions; }
    bool IsWatched() const { return m_Watched; }

private:
    Storage::IStorage* m_pStorage;
    LuaScriptState* m_pLuaState;
    std::string m_FileName;
    std::string m_Text;
    std::string m_Name;
    std::vector<std::string> m_Conditions;
    std::shared_ptr<Effect> m_Effect;
    std::int64_t m_FileTime = 0;
    bool m_Watched = false;
};

// Static variable values of a compiled meta effect, by name.
using StaticVariableValues = std::map<std::string, std::int32_t>;

class EffectManager : public EffectUpdateManager {
public:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager() override;

    // The effect whose whole name matches the pattern (case-sensitive ECMAScript) and whose
    // conditions equal the map names; an effect of the material set ("<set>.<name>") is preferred.
    // The pointer stays valid until the entry is reloaded; callers copy the effect.
    Effect* FindEffect(const std::vector<std::string>& mapNames, const std::string& pattern);
    // The same, shared with the index entry, for callers that keep the library effect.
    std::shared_ptr<Effect> FindSharedEffect(const std::vector<std::string>& mapNames,
                                             const std::string& pattern);
    // Exact name, "<set>.<name>" first (".<name>" when no set is named).
    Effect* FindEffectByName(const std::string& name);
    // Replacing a set name already given logs a warning; chosen effects stay.
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_MaterialSetName; }

    Effect* FindCompiledMetaEffect(const std::string& fileName, const StaticVariableValues& values);
    // Stores a copy; callers add only what FindCompiledMetaEffect did not find.
    void AddCompiledMetaEffect(const std::string& fileName, const StaticVariableValues& values,
                               const Effect& effect);

    // One effect file read outside the index; an empty effect when the file cannot be opened,
    // null when it does not parse.
    std::shared_ptr<Effect> LoadEffectFile(const std::string& fileName);
    // Reads every changed effect file again, forgets the compiled meta effects, and tells the
    // observers about each reloaded effect.
    void ReloadEffectFile();

    const std::vector<EffectIndexEntry>& GetEntries() { return Index(); }
    LuaScriptState* GetLuaState() { return &m_LuaState; }

private:
    std::vector<EffectIndexEntry>& Index();

    Storage::IStorage* m_pStorage;
    std::vector<EffectIndexEntry> m_Entries;
    bool m_IndexLoaded = false;
    std::map<std::pair<std::string, StaticVariableValues>, std::unique_ptr<Effect>>
        m_CompiledMetaEffects;
    std::string m_MaterialSetName;
    LuaScriptState m_LuaState;
};

// Creates the manager with the storage on the first call; later calls ignore the argument.
EffectManager* GetEffectManager(Storage::IStorage* storage);
// The manager, or null; creates nothing.
EffectManager* PeekEffectManager();
void DestroyEffectManager();
