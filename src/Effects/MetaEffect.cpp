// The effect's side of meta effects: recognising one, reading its header from the unexpanded
// text, and compiling an expansion into techniques.
#include "Effects/EffectXmlParser.h"
#include "Engine/Effect.h"
#include "Utils/Log.h"

#include <algorithm>
#include <string_view>

namespace {

// The first "<B>...</B>" whose tags open and close on one line, in one pass over the text; empty
// when there is none (a block has its tags, so it is never empty). A block written over several
// lines is not found.
std::string_view FindOneLineBlock(std::string_view text, const std::string& blockName)
{
    const std::string open = "<" + blockName + ">";
    const std::string close = "</" + blockName + ">";
    for (std::size_t lineStart = 0; lineStart < text.size();) {
        const std::size_t lineEnd = std::min(text.find_first_of("\r\n", lineStart), text.size());
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        const std::size_t opened = line.find(open);
        const std::size_t closed =
            opened == std::string_view::npos ? opened : line.find(close, opened + open.size());
        if (closed != std::string_view::npos)
            return line.substr(opened, closed + close.size() - opened);
        lineStart = lineEnd + 1;
    }
    return {};
}

}  // namespace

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
    const std::string_view source = m_MetaText.GetSourceText();
    const std::string_view block = FindOneLineBlock(source, blockName);
    if (block.empty())
        return;
    // The block read as the only child of an effect document, into a scratch effect.
    Effect header;
    EffectXmlParser parser;
    const std::string document = "<Effect>" + std::string(block) + "</Effect>";
    parser.ParseText(document.data(), document.size(), &header);
    if (blockName == "Name")
        m_Name = header.m_Name;
    else
        m_Conditions = header.m_Conditions;
    const std::size_t blockEnd =
        static_cast<std::size_t>(block.data() - source.data()) + block.size();
    if (blockName == "Condition" && !FindOneLineBlock(source.substr(blockEnd), blockName).empty())
        LogPrint(&g_Log, "Error: second %s block in meta effect \n", blockName.c_str());
}

void Effect::LoadMetaEffect()
{
    EffectXmlParser parser;
    m_Conditions.clear();
    m_Techniques.clear();
    m_MetaCompiled = true;
    // The expansion logged why it was refused; its empty text has nothing more to say.
    if (m_MetaText.IsRefused())
        return;
    const std::string& text = m_MetaText.GetText();
    parser.ParseText(text.data(), text.size(), this);
    if (!parser.GetMessages().empty()) {
        LogPrint(&g_Log, "Messages on load meta effect %s:\n", m_Name.c_str());
        for (const std::string& message : parser.GetMessages())
            LogPrint(&g_Log, "%s\n", message.c_str());
    }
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
