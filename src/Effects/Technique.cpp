// Techniques: deep copies that rebind their passes, the variable map and its setters.
#include "Engine/Effect.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace {

// Process-wide sequence of technique ids; the first is 1.
std::int32_t NextTechniqueId()
{
    static std::int32_t s_LastId = 0;
    return ++s_LastId;
}

}  // namespace

Technique::Technique() : m_Id(NextTechniqueId()) {}

// A copy draws three ids, from the default constructor, the assignment and the line below, and
// keeps the last. If the source has id 1 and nothing else was made since, the copy ends with 4.
// Ids are thus distinct but not consecutive.
Technique::Technique(const Technique& other) : Technique()
{
    *this = other;
    m_Id = NextTechniqueId();
}

Technique::~Technique()
{
    // The registered handlers hold a raw pointer to this technique, so they must go before it
    // does. The tuning control therefore has to outlive the techniques registered with it.
    if (m_pTuning)
        m_pTuning->RemoveChangeHandlersOf(this);
}

// The tuning registration is not copied, since its handlers point at the technique they were
// registered for; a copy that should follow the parameters must be registered itself.
Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    // Until the rebinding loop below, these copied passes still refer to the variables of other.
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_ApplyCallback = other.m_ApplyCallback;
    m_DeclaredUse = other.m_DeclaredUse;
    m_Variables.clear();
    for (const auto& [name, entry] : other.m_Variables) {
        TechniqueVariable& copy = m_Variables[name];
        if (entry.variable) {
            copy.variable = MakeEffectVariable("", "");
            copy.variable->CopyValue(*entry.variable);
        }
        copy.paramNames = entry.paramNames;
    }
    // Must come after the variable map is filled, because the passes look up their new variables
    // in it by name. Without this step, setting a value on the copy would not reach its passes.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    m_Id = NextTechniqueId();
    return *this;
}

// The effect name, apply callback and tuning registration survive. Handlers still registered do no
// harm to the emptied map: OnTuningVariableChanged ignores names that are no longer declared.
void Technique::Clear()
{
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_DeclaredUse.clear();
    m_Id = NextTechniqueId();
}

void Technique::SetEffectName(const char* effectName)
{
    // Must not be null, as it is assigned to a string. Variables made later take the name from
    // m_EffectName, the existing ones are told below.
    m_EffectName = effectName;
    for (auto& [name, entry] : m_Variables)
        if (entry.variable)
            entry.variable->SetEffectName(effectName);
}

Pass& Technique::AddPass(const Pass& pass)
{
    return m_Passes.emplace_back(pass);
}

void Technique::ApplyPass(int index)
{
    // The callback runs first so that the values it sets are the ones the pass reads. It runs even
    // when index is out of range and no pass is applied.
    if (m_ApplyCallback)
        m_ApplyCallback(this);
    if (index >= 0 && index < GetPassCount())
        m_Passes[index].Apply();
}

// Creates a missing variable but does not declare it, so IsVariableDeclared still returns false
// for a name known only through this call.
EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    TechniqueVariable& entry = m_Variables[name];
    if (!entry.variable)
        entry.variable = MakeEffectVariable(name, m_EffectName);
    return entry.variable;
}

void Technique::DeclareVariable(const std::string& name, int passIndex, const std::string& paramX,
                                const std::string& paramY, const std::string& paramZ,
                                const std::string& paramW)
{
    auto [entry, isNew] = m_Variables.try_emplace(name);
    // An entry that already has a variable keeps its value and parameter names; a further
    // declaration only adds its pass. Declared for pass 0 and then pass 2, a variable has the use
    // set {0, 2} and the parameter names of the first call.
    if (isNew || !entry->second.variable) {
        entry->second.variable = MakeEffectVariable(name, m_EffectName);
        entry->second.paramNames = {paramX, paramY, paramZ, paramW};
    }
    m_DeclaredUse[name].insert(passIndex);
}

bool Technique::IsVariableDeclared(const std::string& name) const
{
    return m_DeclaredUse.contains(name);
}

bool Technique::IsVariableUsedInPass(int passIndex, const std::string& name) const
{
    auto found = m_DeclaredUse.find(name);
    return found != m_DeclaredUse.end() && found->second.contains(passIndex);
}

// Unlike GetVariable this never creates an entry, so setting an unknown name leaves a log line and
// changes nothing. The setters below rely on the null result to skip the call.
EffectVariable* Technique::FindForSetting(const std::string& name) const
{
    auto found = m_Variables.find(name);
    if (found == m_Variables.end() || !found->second.variable) {
        LogPrint(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                 m_EffectName.c_str());
        return nullptr;
    }
    return found->second.variable.get();
}

void Technique::SetDWORD(const std::string& name, std::int32_t value)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetDWORD(value);
}

void Technique::SetVector(const std::string& name, const D3DXVECTOR4& value)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetVector(value);
}

void Technique::SetMatrix(const std::string& name, const D3DXMATRIX& value)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetMatrix(value);
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* pTexture)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetTexture(pTexture);
}

void Technique::SetMatrixArray(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetMatrixArray(pMatrices, count);
}

void Technique::SetVectorArray(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count)
{
    if (EffectVariable* pVariable = FindForSetting(name))
        pVariable->SetVectorArray(pVectors, count);
}

bool Technique::NeedsTangents() const
{
    for (const Pass& pass : m_Passes)
        if (pass.NeedsTangents())
            return true;
    return false;
}

void Technique::DumpVariables() const
{
    LogPrint(&g_Log, "Variables========================= \n");
    for (const auto& [name, entry] : m_Variables) {
        LogPrint(&g_Log, ">>> %s >>>", name.c_str());
        // An entry without a variable is listed by name only.
        if (entry.variable)
            entry.variable->Dump();
        LogPrint(&g_Log, "\n");
    }
    LogPrint(&g_Log, "================================== \n");
}
