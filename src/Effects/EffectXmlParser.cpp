// The walk over effect, condition, technique, pass and stage elements, the Disabled rule and the
// message list.
#include "EffectXmlParser.h"

#include "EffectStateTables.h"
#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"
#include "Utils/OutsideXml.h"

#include <tinyxml.h>

#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace {

// Element names match in any case, so <pass> and <Pass> are the same to the walk.
bool IsNamed(const TiXmlElement* pElement, const char* name)
{
    return strcasecmp(pElement->Value(), name) == 0;
}

// Child elements in document order; text and comments are skipped.
template <class Visit>
void ForEachChildElement(TiXmlNode* pParent, Visit visit)
{
    // A visitor that returns false ends the walk over the remaining siblings.
    for (TiXmlElement* pChild = pParent->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
        if (!visit(pChild))
            return;
}

}  // namespace

// "variable:Glow" yields "Glow". The prefix matches in any case and the rest is taken unchanged;
// "Variable:" alone is a reference with an empty name. `name` is not touched when the result is
// false.
bool ParseVariableReference(const std::string& text, std::string& name)
{
    constexpr std::size_t kPrefixLength = 9;
    if (text.size() < kPrefixLength || strncasecmp(text.c_str(), "Variable:", kPrefixLength) != 0)
        return false;
    name = text.substr(kPrefixLength);
    return true;
}

// The element list starts with the Direct3D end marker, so it is terminated from the outset.
EffectXmlParser::EffectXmlParser() : m_VertexElements{D3DDECL_END} {}

void EffectXmlParser::AddMessage(const std::string& text)
{
    m_Messages.push_back(text.substr(0, kMaxEffectMessageLength));
}

void EffectXmlParser::LogMessages(const std::string& fileName) const
{
    if (m_Messages.empty())
        return;
    LogPrint(&g_Log, "Messages on load effect file %s:\n", fileName.c_str());
    for (const std::string& message : m_Messages)
        LogPrint(&g_Log, "%s\n", message.c_str());
}

void EffectXmlParser::AddMessagef(const char* format, ...)
{
    // One byte more than the limit holds the terminator; vsnprintf cuts longer text, the same
    // limit AddMessage applies with substr.
    char buffer[kMaxEffectMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    m_Messages.emplace_back(buffer);
}

// The returned string belongs to the element, so it is valid only while the document exists. An
// attribute that is present but empty counts as found.
const std::string* EffectXmlParser::RequiredAttribute(TiXmlElement* pElement, const char* name)
{
    const std::string* pValue = pElement->Attribute(std::string(name));
    if (!pValue)
        AddMessagef("Error in %s: missing attribute %s\n", pElement->Value(), name);
    return pValue;
}

// Looks at the first child only: text that follows a comment or a nested element is not found and
// gives an empty string.
std::string EffectXmlParser::GetElementText(TiXmlElement* pElement)
{
    const TiXmlNode* pFirst = pElement->FirstChild();
    return pFirst && pFirst->ToText() ? pFirst->Value() : std::string();
}

// The result tells whether an Effect element was found, not whether the text was free of errors;
// true can come with messages. pEffect is filled directly and must stay valid during the parse.
bool EffectXmlParser::ParseText(const char* text, std::size_t length, Effect* pEffect)
{
    m_pEffect = pEffect;
    TiXmlDocument document;
    std::string why;
    const bool parsed = length != 0 && ParseOutsideXml(&document, {text, length}, &why);
    if (length == 0)
        why = "the text is empty";
    // What TinyXML built before a fault is read all the same.
    const bool found = ParseEffect(&document);
    // Has to follow ParseEffect, which clears the list. Inserting at the front puts the document
    // error ahead of the messages it may have caused.
    if (!parsed)
        m_Messages.insert(m_Messages.begin(), "Error in effect document: " + why + "\n");
    return found;
}

bool EffectXmlParser::ParseFile(const std::string& path, Effect* pEffect)
{
    std::string text;
    if (Platform::ReadOutsideFile("EffectXmlParser::ParseFile", path, kMaxEffectFileBytes, &text) !=
        Platform::OutsideFileStatus::kOpened)
        return false;
    return ParseText(text.data(), text.size(), pEffect);
}

// Every top-level Effect element feeds the same m_pEffect, so several of them add up in one
// effect.
bool EffectXmlParser::ParseEffect(TiXmlNode* pDocument)
{
    m_Messages.clear();
    bool found = false;
    ForEachChildElement(pDocument, [&](TiXmlElement* pChild) {
        if (IsNamed(pChild, "Effect")) {
            ParseEffectElement(pChild);
            found = true;
        }
        return true;
    });
    return found;
}

// Counts on past the cap so that the message appears once. With a cap of 2, calls 1 and 2 return
// true, call 3 reports and returns false, and later calls return false silently.
bool EffectXmlParser::WithinCap(int* pCount, int cap, const char* what)
{
    if (++*pCount == cap + 1)
        AddMessagef("Error in effect: more than %d %s; the rest are left out\n", cap, what);
    return *pCount <= cap;
}

void EffectXmlParser::ParseEffectElement(TiXmlElement* pElement)
{
    int techniques = 0;
    ForEachChildElement(pElement, [&](TiXmlElement* pChild) {
        // The name is tested before WithinCap, so only Technique elements use up the count.
        if (IsNamed(pChild, "Name"))
            m_pEffect->SetName(GetElementText(pChild));
        else if (IsNamed(pChild, "Condition"))
            ParseCondition(pChild);
        else if (IsNamed(pChild, "Technique") &&
                 WithinCap(&techniques, kMaxEffectTechniques, "techniques in the effect"))
            ParseTechnique(pChild);
        return true;
    });
}

// A Texture entry needs text as its first child, otherwise it is skipped without a message. Type
// is optional and becomes an empty string.
void EffectXmlParser::ParseCondition(TiXmlElement* pCondition)
{
    ForEachChildElement(pCondition, [&](TiXmlElement* pChild) {
        const TiXmlNode* pFirst = pChild->FirstChild();
        if (IsNamed(pChild, "Texture") && pFirst && pFirst->ToText()) {
            const std::string* pType = pChild->Attribute(std::string("Type"));
            m_pEffect->AddCondition(pFirst->Value(), pType ? pType->c_str() : "");
        }
        return true;
    });
}

void EffectXmlParser::ParseTechnique(TiXmlElement* pElement)
{
    try {
        m_Technique.Clear();
        // Takes the effect name known at this point, so the effect's Name element has to stand
        // before its techniques.
        m_Technique.SetEffectName(m_pEffect->GetName().c_str());
        m_PassIndex = 0;
        int passes = 0;
        bool disabled = false;
        ForEachChildElement(pElement, [&](TiXmlElement* pChild) {
            if (IsNamed(pChild, "Name"))
                m_Technique.SetName(GetElementText(pChild));
            else if (IsNamed(pChild, "Pass") &&
                     WithinCap(&passes, kMaxTechniquePasses, "passes in a technique"))
                ParsePass(pChild);
            else if (IsNamed(pChild, "Disabled"))
                disabled = true;
            // Disabled stops the walk and drops the whole technique, including passes read before
            // it. Messages already written remain.
            return !disabled;
        });
        if (!disabled)
            m_pEffect->AddTechnique(m_Technique);
    } catch (const ErrorShaderLoading&) {
        // The message is written; the technique is dropped and the effect reads on.
    }
}

// Collects one pass in m_Pass and the per-pass members, which are reset first so that nothing
// carries over from the pass before.
void EffectXmlParser::ParsePass(TiXmlElement* pElement)
{
    m_Pass.Clear();
    m_VertexConstantDecls.clear();
    m_PixelConstantDecls.clear();
    m_Samplers.clear();
    m_NextVertexRegister = m_NextPixelRegister = 0;
    m_PassCommands = 0;
    int stage = 0;
    bool disabled = false;
    ForEachChildElement(pElement, [&](TiXmlElement* pChild) {
        // Each child uses up a command, whatever its name, and ParseStage draws on the same
        // counter. When it runs out the walk ends, but the pass is still added with what was read.
        if (!TakeCommand())
            return false;
        // Stages are numbered by their order in the pass, and a stage that holds Disabled still
        // takes its number.
        if (IsNamed(pChild, "Stage"))
            ParseStage(pChild, stage++);
        else if (IsNamed(pChild, "RenderState"))
            ParseRenderState(pChild);
        else if (IsNamed(pChild, "Transform"))
            ParseTransform(pChild);
        else if (IsNamed(pChild, "VertexShaderConstant"))
            ParseVertexShaderConstant(pChild);
        else if (IsNamed(pChild, "PixelShaderConstant"))
            ParsePixelShaderConstant(pChild);
        else if (IsNamed(pChild, "VertexShader"))
            ParseVertexShader(pChild);
        else if (IsNamed(pChild, "PixelShader"))
            ParsePixelShader(pChild);
        else if (IsNamed(pChild, "Disabled"))
            disabled = true;
        return !disabled;
    });
    // m_PassIndex stays as it is for a dropped pass, so the next one takes the same index and
    // indices have no gaps. Variables the dropped pass declared remain in m_Technique.
    if (disabled)
        return;
    m_Technique.AddPass(m_Pass);
    ++m_PassIndex;
}

// Disabled in a stage only skips the elements after it; commands added before it stay in the pass,
// unlike Disabled in a pass or technique.
void EffectXmlParser::ParseStage(TiXmlElement* pElement, int stage)
{
    ForEachChildElement(pElement, [&](TiXmlElement* pChild) {
        if (!TakeCommand())
            return false;
        if (IsNamed(pChild, "TextureStageState"))
            ParseTextureStageState(pChild, stage);
        else if (IsNamed(pChild, "Texture"))
            ParseTexture(pChild, stage);
        else if (IsNamed(pChild, "SamplerState"))
            ParseSamplerState(pChild, stage);
        else if (IsNamed(pChild, "Disabled"))
            return false;
        return true;
    });
}
