/*
 * Finds effects among the storage's XML files and keeps them current when the files change. The
 * index is built on the first lookup and reads each file's text, name and conditions; the full
 * effect is parsed only when a lookup picks the entry. Compiled meta effects are cached separately
 * by file name and static values. A reload empties that cache, reads the changed entries again and
 * hands the new effects to the registered observers. One global manager serves all of this until
 * it is destroyed.
 */
#include "Effects/EffectManager.h"

#include "Effects/EffectXmlParser.h"
#include "Platform/System/Regex.h"
#include "Utils/Log.h"

#include <pugixml.hpp>

#include <algorithm>

// Only the pointer is kept; the observer's destructor takes it out again.
void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.remove(observer);
}

void EffectUpdateManager::NotifyObservers(std::shared_ptr<Effect>& effect)
{
    // An observer may delete itself or another one from its handler: call only those still
    // registered, from a copy of the list taken before the first call.
    const std::vector<EffectUpdateObserver*> snapshot(m_Observers.begin(), m_Observers.end());
    // An observer added during this pass is not in the snapshot and waits for the next update.
    for (EffectUpdateObserver* observer : snapshot) {
        if (std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end())
            observer->OnEffectUpdate(effect);
    }
}

// Creates the manager on the main storage if none exists yet.
EffectUpdateObserver::EffectUpdateObserver()
{
    GetEffectManager(GetMainStorage())->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    // After the shell destroyed the manager there is nothing to leave, and nothing to create.
    if (EffectManager* manager = PeekEffectManager())
        manager->RemoveObserver(this);
}

EffectIndexEntry::EffectIndexEntry(std::string fileName, Storage::IStorage* storage,
                                   LuaScriptState* luaState)
    : m_pStorage(storage), m_pLuaState(luaState), m_FileName(std::move(fileName))
{
    // Taken before the text is read, so a write that falls between the two still shows as a change
    // at the next check. A time of 0 turns watching off for this entry.
    m_FileTime = m_pStorage->GetFileTime(m_FileName.c_str());
    m_Watched = m_FileTime != 0;
    ReadHeader();
}

namespace {

// The whole file through the storage, closed again at once; false when it cannot be opened or
// is larger than any effect file.
bool ReadStorageText(Storage::IStorage* storage, const std::string& name, std::string& text)
{
    Storage::IStorageFile* file = storage->OpenFile(name.c_str());
    if (!file)
        return false;
    const std::uint32_t size = file->GetSize();
    // Checked before the text is allocated. The file is closed on both paths, and the caller's
    // text stays untouched when the file is too large.
    const bool fits = size <= kMaxEffectFileBytes;
    if (fits) {
        text.assign(size, '\0');
        file->Seek(0);
        file->Read(text.data(), size);
    }
    storage->CloseFile(file);
    if (!fits)
        LogPrint(&g_Log, "Effect file %s is larger than %u bytes; left out\n", name.c_str(),
                 static_cast<unsigned>(kMaxEffectFileBytes));
    return fits;
}

// Reads the text into the effect: a meta effect only up to its header, any other as an effect
// document, whose reader's messages are logged. False when an effect document holds no effect.
bool ReadEffectText(const std::string& text, const std::string& fileName, LuaScriptState* luaState,
                    Effect* effect)
{
    effect->SetFileName(fileName);
    effect->GetMetaText().SetLuaState(luaState);
    if (effect->LoadMetaEffectHeader(text.data(), text.size()))
        return true;
    EffectXmlParser parser;
    const bool parsed = parser.ParseText(text.data(), text.size(), effect);
    parser.LogMessages(fileName);
    return parsed;
}

}  // namespace

// Refreshes only what lookups need. After a failed read the old text is parsed again, so name and
// conditions stay as they were; on the first read that means an empty name and no conditions.
void EffectIndexEntry::ReadHeader()
{
    std::string text;
    if (ReadStorageText(m_pStorage, m_FileName, text))
        m_Text = std::move(text);
    else
        LogPrint(&g_Log, "Effect file %s cannot be read; the previous text stays\n",
                 m_FileName.c_str());

    // Whatever the XML parser made of the head is used, even from a broken file.
    pugi::xml_document document;
    document.load_buffer(m_Text.data(), m_Text.size());
    const pugi::xml_node root = document.document_element();
    m_Name = root.child("Name").text().get();
    m_Conditions.clear();
    for (pugi::xml_node texture : root.child("Condition").children("Texture"))
        m_Conditions.emplace_back(texture.text().get());
    // Makes the next LoadEffect parse the new text. Whoever shares the old effect keeps it alive.
    m_Effect.reset();
}

// Parses on first use and then returns the same object until ReadHeader drops it. The result is
// never null: an effect whose text failed to parse is kept too, so its messages are logged once
// per reading.
std::shared_ptr<Effect> EffectIndexEntry::LoadEffect()
{
    if (!m_Effect) {
        m_Effect = std::make_shared<Effect>();
        ReadEffectText(m_Text, m_FileName, m_pLuaState, m_Effect.get());
    }
    return m_Effect;
}

// Order does not matter, but the counts must agree. Both directions are checked because of
// duplicates: {a, a} has the size of {a, b} and each of its names is in it, yet b is missing.
bool EffectIndexEntry::ConditionsMatch(const std::vector<std::string>& mapNames) const
{
    auto contains = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (mapNames.size() != m_Conditions.size())
        return false;
    return std::all_of(mapNames.begin(), mapNames.end(),
                       [&](const std::string& name) { return contains(m_Conditions, name); }) &&
           std::all_of(m_Conditions.begin(), m_Conditions.end(),
                       [&](const std::string& name) { return contains(mapNames, name); });
}

// Stores the new time, so each change is reported once. Any difference counts, including an older
// time.
bool EffectIndexEntry::HasFileChanged()
{
    if (!m_Watched)
        return false;
    const std::int64_t time = m_pStorage->GetFileTime(m_FileName.c_str());
    const bool changed = time != m_FileTime;
    m_FileTime = time;
    return changed;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage)
{
    RegisterMetaTextFunctions(&m_LuaState);
    SetLuaModuleStorage(storage);
    AddLuaModulePattern("?.lua");
    AddLuaModulePattern("?");
}

EffectManager::~EffectManager()
{
    // The module storage is set outside this object, so it has to be withdrawn here or it would
    // outlast the manager.
    SetLuaModuleStorage(nullptr);
}

std::vector<EffectIndexEntry>& EffectManager::Index()
{
    if (!m_IndexLoaded) {
        // Set before the search, so an empty or failed one is not repeated. Files added later are
        // not picked up either, and the entries stay in place, which ReloadEffectFile relies on
        // for its pointers.
        m_IndexLoaded = true;
        std::vector<std::string> names;
        if (m_pStorage->FindFiles(".*\\.xml", &names)) {
            m_Entries.reserve(names.size());
            for (std::string& name : names)
                m_Entries.emplace_back(std::move(name), m_pStorage, &m_LuaState);
        }
    }
    return m_Entries;
}

// The caller gets no share in the effect: the pointer can end when the entry's file is reloaded.
// Use FindSharedEffect to hold on to it.
Effect* EffectManager::FindEffect(const std::vector<std::string>& mapNames,
                                  const std::string& pattern)
{
    return FindSharedEffect(mapNames, pattern).get();
}

std::shared_ptr<Effect> EffectManager::FindSharedEffect(const std::vector<std::string>& mapNames,
                                                        const std::string& pattern)
{
    // Case-sensitive; an invalid candidate logs a line and matches nothing.
    std::vector<Platform::CRegex> candidates;
    if (!m_MaterialSetName.empty())
        candidates.emplace_back(m_MaterialSetName + "\\." + pattern, "Effect name pattern");
    candidates.emplace_back(pattern, "Effect name pattern");
    // The whole index is searched for the material set's own variant before the plain pattern gets
    // a turn. With the set "Winter" and the pattern "Glass", an entry "Winter.Glass" wins even if
    // "Glass" comes earlier in the index.
    for (const Platform::CRegex& expression : candidates) {
        for (EffectIndexEntry& entry : Index()) {
            if (expression.FullMatch(entry.GetName()) && entry.ConditionsMatch(mapNames))
                return entry.LoadEffect();
        }
    }
    return nullptr;
}

// Compares exact names and ignores the conditions, again with the material set's variant first.
Effect* EffectManager::FindEffectByName(const std::string& name)
{
    for (const std::string& candidate : {m_MaterialSetName + "." + name, name}) {
        for (EffectIndexEntry& entry : Index()) {
            if (entry.GetName() == candidate)
                return entry.LoadEffect().get();
        }
    }
    return nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrint(&g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. "
                         "Loaded materials won't be changed.\n");
    m_MaterialSetName = name;
}

// Null when this combination has not been added. The cache owns the effect, and the next reload
// that finds a changed file destroys it.
Effect* EffectManager::FindCompiledMetaEffect(const std::string& fileName,
                                              const StaticVariableValues& values)
{
    const auto found = m_CompiledMetaEffects.find({fileName, values});
    return found == m_CompiledMetaEffects.end() ? nullptr : found->second.get();
}

// Stores a copy. An effect already held under the same key is destroyed, and with it the target of
// pointers handed out earlier.
void EffectManager::AddCompiledMetaEffect(const std::string& fileName,
                                          const StaticVariableValues& values, const Effect& effect)
{
    m_CompiledMetaEffects[{fileName, values}] = std::make_unique<Effect>(effect);
}

// Bypasses the index and parses anew on each call. The two failures differ: an unreadable file
// gives an empty effect, a readable one without an effect gives null.
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const std::string& fileName)
{
    auto effect = std::make_shared<Effect>();
    std::string text;
    if (!ReadStorageText(m_pStorage, fileName, text))
        return effect;
    if (!ReadEffectText(text, fileName, &m_LuaState, effect.get()))
        return nullptr;
    return effect;
}

// Walks the entries directly, so before the first lookup has built the index there is nothing to
// check.
void EffectManager::ReloadEffectFile()
{
    std::vector<EffectIndexEntry*> changed;
    for (EffectIndexEntry& entry : m_Entries) {
        if (entry.HasFileChanged()) {
            changed.push_back(&entry);
            LogPrint(&g_Log, "Update effect file: %s\n", entry.GetName().c_str());
        }
    }
    // Any changed file empties the whole cache, and does so before the observers run, so that they
    // cannot pick up a meta effect compiled from old text.
    if (!changed.empty())
        m_CompiledMetaEffects.clear();
    for (EffectIndexEntry* entry : changed) {
        entry->ReadHeader();
        std::shared_ptr<Effect> effect = entry->LoadEffect();
        NotifyObservers(effect);
    }
}

namespace {
EffectManager* g_pEffectManager = nullptr;
}

// The storage counts only in the call that creates the manager; later calls return the existing
// one whatever they pass.
EffectManager* GetEffectManager(Storage::IStorage* storage)
{
    if (!g_pEffectManager)
        g_pEffectManager = new EffectManager(storage);
    return g_pEffectManager;
}

EffectManager* PeekEffectManager()
{
    return g_pEffectManager;
}

// Does nothing when no manager exists. Afterwards GetEffectManager would create a new one, which
// is why code that runs late asks PeekEffectManager.
void DestroyEffectManager()
{
    delete g_pEffectManager;
    g_pEffectManager = nullptr;
}
