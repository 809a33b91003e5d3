// Effects: conditions, technique storage and the device check of techniques.
#include "Engine/Effect.h"
#include "Effects/EffectXmlParser.h"
#include "Graphics/RenderStateManager.h"
#include "Utils/Log.h"

#include <algorithm>

void Effect::AddTechnique(const Technique& technique)
{
    m_Techniques.push_back(technique);
    m_Techniques.back().SetEffectName(m_Name.c_str());
}

void Effect::AddCondition(const std::string& texture, const char* type)
{
    m_Conditions.emplace_back(texture, type ? type : "");
}

void Effect::GetConditionTextures(std::vector<std::string>& textures) const
{
    for (const auto& condition : m_Conditions)
        textures.push_back(condition.first);
}

bool Effect::MatchesCondition(const std::vector<std::string>& textures) const
{
    if (textures.size() != m_Conditions.size())
        return false;
    return std::all_of(m_Conditions.begin(), m_Conditions.end(), [&textures](const auto& c) {
        return std::find(textures.begin(), textures.end(), c.first) != textures.end();
    });
}

namespace {

// Tries every pass of the technique inside its own save level, so the cached states are left as
// they were; textures, transforms, shaders and constants of the trial stay on the device.
bool ValidatesOnDevice(Technique& technique, RenderStateManager* pManager)
{
    for (int i = 0; i < technique.GetPassCount(); ++i) {
        pManager->PushStates();
        technique.ApplyPass(i);
        DWORD passes = 0;
        const HRESULT hr = pManager->GetDevice()->ValidateDevice(&passes);
        pManager->PopStates();
        if (FAILED(hr))
            return false;
    }
    return true;
}

}  // namespace

Technique* Effect::FindValidTechnique()
{
    RenderStateManager* pManager = GetRenderStateManager();
    for (Technique& technique : m_Techniques)
        if (ValidatesOnDevice(technique, pManager))
            return &technique;
    LogPrint(&g_Log, "Error: Can't find valid technique in effect %s\n", m_Name.c_str());
    static Technique s_EmptyTechnique;
    return &s_EmptyTechnique;
}

bool Effect::LoadFromFile(const std::string& path)
{
    EffectXmlParser parser;
    const bool loaded = parser.ParseFile(path, this);
    parser.LogMessages(path);
    return loaded;
}
