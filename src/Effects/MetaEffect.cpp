// The effect's side of meta effects: recognising one, reading its header from the unexpanded
// text, and compiling an expansion into techniques.
#include "Effects/EffectXmlParser.h"
#include "Engine/Effect.h"
#include "Utils/Log.h"

#include <regex>

bool Effect::LoadMetaEffectHeader(const char* text, std::size_t length)
{
    m_MetaText.SetText(text, length);
    m_MetaText.Parse();
    if (!m_MetaText.HasBlocks())
        return false;
    m_Name.clear();
    m_Techniques.clear();
    m_Conditions.clear();
    m_IsMeta = true;
    ReadMetaEffectBlock("Name");
    ReadMetaEffectBlock("Condition");
    return true;
}

void Effect::ReadMetaEffectBlock(const std::string& blockName)
{
    if (blockName != "Name" && blockName != "Condition") {
        LogPrint(&g_Log, "Error: unknown block name '%s' in meta effect \n", blockName.c_str());
        return;
    }
    // "." stops at line breaks, so a block written over several lines is not found.
    const std::regex block("(<" + blockName + ">)(.*?)(</" + blockName + ">)");
    const std::string& source = m_MetaText.GetSourceText();
    std::smatch match;
    if (!std::regex_search(source, match, block))
        return;
    // The block read as the only child of an effect document, into a scratch effect.
    Effect header;
    EffectXmlParser parser;
    const std::string document = "<Effect>" + match.str(0) + "</Effect>";
    parser.ParseText(document.data(), document.size(), &header);
    if (blockName == "Name")
        m_Name = header.m_Name;
    else
        m_Conditions = header.m_Conditions;
    if (blockName == "Condition" && std::regex_search(match[0].second, source.end(), block))
        LogPrint(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::LoadMetaEffect()
{
    EffectXmlParser parser;
    m_Conditions.clear();
    m_Techniques.clear();
    const std::string& text = m_MetaText.GetText();
    parser.ParseText(text.data(), text.size(), this);
    if (!parser.GetMessages().empty()) {
        LogPrint(&g_Log, "Messages on load meta effect %s:\n", m_Name.c_str());
        for (const std::string& message : parser.GetMessages())
            LogPrint(&g_Log, "%s\n", message.c_str());
    }
    m_MetaCompiled = true;
}

void MakeMetaEffectWithoutStaticVariables(Effect* effect, const MetaVariableValues* values)
{
    if (!effect || !effect->IsMetaEffect())
        return;
    if (!effect->GetMetaText().IsUpdated()) {
        effect->InvalidateMetaEffect();
        const MetaVariableValues none;
        if (!effect->GetMetaText().Update(values ? *values : none).empty())
            LogPrint(
                &g_Log,
                "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");
    }
    if (!effect->IsMetaEffectCompiled())
        effect->LoadMetaEffect();
}
