// Compiling a meta effect for one material: its static values (texture-coordinate channels of
// its maps, values named in its metadata) are bound, the Lua blocks are expanded until they ask
// for no new name, and the expansion becomes techniques, shared through the manager's cache.
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"
#include "Utils/StateFolder.h"
#include "Utils/Storage.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

bool g_bDumpCompiledMetaEffects = false;

// Rounds of expansion before a text that asks for new names on every one is given up.
constexpr int kMaxExpansionRounds = 16;

// The effect's name with every character outside [A-Za-z0-9._-] replaced, for a file name.
std::string FileSafeName(const std::string& name)
{
    std::string safe = name.empty() ? std::string("unnamed") : name;
    for (char& c : safe) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    if (safe.front() == '.')
        safe.front() = '_';
    return safe;
}

void DumpExpansion(const std::string& effectName, const std::string& text)
{
    const std::optional<std::string> stateFolder = GetStateFilePath("CompiledMetaEffects");
    if (!stateFolder)
        return;
    const std::filesystem::path folder = *stateFolder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = folder / (FileSafeName(effectName) + ".xml");
    // A file that cannot be written is skipped without a line (a developer's aid).
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (file)
        std::fwrite(text.data(), 1, text.size(), file.get());
}

}  // namespace

void SetDumpCompiledMetaEffects(bool dump)
{
    g_bDumpCompiledMetaEffects = dump;
}

void Material::ResetStaticBindings()
{
    m_StaticBindings.clear();
    for (auto& [name, entry] : m_DwordOverrides)
        entry.isStatic = false;
}

void Material::CompileMetaEffect()
{
    MaterialEffect& effect = *m_pEffect;
    if (!effect.IsMetaEffect()) {
        m_DwordOverrides.clear();
        return;
    }
    if (effect.TakeNewlySelected())
        ResetStaticBindings();
    CLuaMetaText& text = effect.GetMetaText();
    if (!text.IsUpdated()) {
        effect.InvalidateMetaEffect();
        // The rounds share one budget, and the names the material keeps from them one allowance.
        const LuaScriptState::HostCall expansion(text.GetLuaState());
        for (int round = 0;; ++round) {
            if (round == kMaxExpansionRounds) {
                LogPrint(&g_Log,
                         "ERROR: material %s, meta effect %s still asks for new values after %d "
                         "expansions; compiled as it stands\n",
                         m_Name.c_str(), effect.GetName().c_str(), kMaxExpansionRounds);
                break;
            }
            SetCurrentMetaTextFileName(effect.GetFileName());
            const std::set<std::string> missing = text.Update(m_StaticBindings);
            if (missing.empty() || text.IsRefused())
                break;
            for (const std::string& name : missing) {
                // A value the material set before (the mix mode's) is bound at once, so that
                // the first compilation already sees it; one it never set stays unbound.
                const bool wasSet = m_DwordOverrides.contains(name);
                DwordOverride& entry = m_DwordOverrides[name];
                entry.isStatic = true;
                const std::int32_t*& binding = m_StaticBindings[name];
                binding = nullptr;
                if (effect.BindTexCoordIndexVariable(name, binding) || (!entry.variable && !wasSet))
                    continue;
                if (entry.variable && entry.variable->GetType() == TVUndefined)
                    entry.variable->SetDWORD(3);
                binding = &entry.value;
            }
        }
        if (g_bDumpCompiledMetaEffects)
            DumpExpansion(effect.GetName(), text.GetText());
    }
    if (effect.IsMetaEffectCompiled())
        return;
    std::map<std::string, std::int32_t> values;
    for (const auto& [name, pValue] : m_StaticBindings)
        if (pValue)
            values[name] = *pValue;
    effect.LoadCompiledMetaEffect(values);
    effect.ClearUsable();
}

void MaterialEffect::LoadCompiledMetaEffect(const std::map<std::string, std::int32_t>& values)
{
    // The techniques are replaced: nothing may keep pointing into the old ones.
    ClearBindings();
    EffectManager* pManager = GetEffectManager(GetMainStorage());
    if (const Effect* pCached = pManager->FindCompiledMetaEffect(GetFileName(), values)) {
        Effect::operator=(*pCached);
        return;
    }
    LoadMetaEffect();
    pManager->AddCompiledMetaEffect(GetFileName(), values, *this);
}

bool MaterialEffect::BindTexCoordIndexVariable(const std::string& name,
                                               const std::int32_t*& binding)
{
    bool bound = false;
    for (int id = 0; id < kMapSlotCount; ++id) {
        if (!m_Slots[id].enabled || name != m_Slots[id].name + "TexCoordIndex")
            continue;
        std::int32_t& watched = m_TexCoordWatch[id];
        watched = static_cast<std::int32_t>(m_Slots[id].map->GetTexCoordIndex());
        binding = &watched;
        bound = true;
    }
    return bound;
}
