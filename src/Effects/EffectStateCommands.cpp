// State elements of passes and stages: texture-stage, sampler and render states, stage
// textures and transforms.
#include "EffectStateTables.h"
#include "EffectXmlParser.h"

#include <tinyxml.h>

// Turns the state, texture and transform elements of a pass into commands on m_Pass. Each
// element's attributes are read, its state name is looked up in the keyword tables, and its value
// becomes either a variable or a converted number. An element that fails any of these steps leaves
// a message and adds no command. Variables go to m_Technique under the current m_PassIndex while
// the commands collect in m_Pass, so both must be set up by ParseTechnique and ParsePass first.
EffectVariablePtr EffectXmlParser::DeclaredVariable(const std::string& name)
{
    m_Technique.DeclareVariable(name, m_PassIndex, "", "", "", "");
    return m_Technique.GetVariable(name);
}

// `add` receives one source of the value: a variable with the number 0, or a number with a null
// variable.
void EffectXmlParser::ParseStateElement(
    TiXmlElement* pElement, StateLookup lookup, const StateConversion& convert,
    const std::function<void(DWORD, DWORD, EffectVariablePtr)>& add)
{
    const std::string* pState = RequiredAttribute(pElement, "State");
    // Value is asked for only when State exists, so one element reports at most one missing
    // attribute.
    const std::string* pValue = pState ? RequiredAttribute(pElement, "Value") : nullptr;
    if (!pValue)
        return;
    std::string expected;
    const DWORD state = lookup(*pState, expected);
    // A filled `expected` is the failure signal; the returned 0 cannot be, since 0 is also a legal
    // value.
    if (!expected.empty()) {
        AddMessagef("Error: Find: %s; expected: %s.", pState->c_str(), expected.c_str());
        return;
    }
    std::string name;
    // Tested before the conversion, which would look for "Variable:Glow" among keywords or
    // numbers.
    if (ParseVariableReference(*pValue, name)) {
        add(state, 0, DeclaredVariable(name));
        return;
    }
    const DWORD value = convert(state, *pValue, expected);
    if (!expected.empty()) {
        AddMessagef("Error: Find: %s; expected: %s.", pValue->c_str(), expected.c_str());
        return;
    }
    add(state, value, nullptr);
}

void EffectXmlParser::ParseTextureStageState(TiXmlElement* pElement, int stage)
{
    ParseStateElement(pElement, LookupTextureStageState, ParseTextureStageValue,
                      [&](DWORD state, DWORD value, EffectVariablePtr variable) {
                          // The cast keeps the bit pattern, so a float state of 1.0 travels as
                          // 0x3F800000.
                          m_Pass.AddTextureStageState(
                              stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                              static_cast<std::int32_t>(value), std::move(variable));
                      });
}

void EffectXmlParser::ParseSamplerState(TiXmlElement* pElement, int stage)
{
    ParseStateElement(pElement, LookupSamplerState, ParseSamplerValue,
                      [&](DWORD state, DWORD value, EffectVariablePtr variable) {
                          m_Pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state),
                                                 static_cast<std::int32_t>(value),
                                                 std::move(variable));
                      });
}

void EffectXmlParser::ParseRenderState(TiXmlElement* pElement)
{
    // The lambda only swaps arguments: ParseRenderStateValue takes the text before the state.
    ParseStateElement(
        pElement, LookupRenderState,
        [](DWORD state, const std::string& text, std::string& expected) {
            return ParseRenderStateValue(text, state, expected);
        },
        [&](DWORD state, DWORD value, EffectVariablePtr variable) {
            m_Pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state),
                                  static_cast<std::int32_t>(value), std::move(variable));
        });
}

void EffectXmlParser::ParseTexture(TiXmlElement* pElement, int stage)
{
    const std::string* pValue = RequiredAttribute(pElement, "Value");
    if (!pValue)
        return;
    std::string name;
    if (!ParseVariableReference(*pValue, name)) {
        AddMessagef("Warning: Texture value is not a variable(\"%s\").", pValue->c_str());
        return;
    }
    m_Pass.AddTexture(stage, DeclaredVariable(name));
    // The stage and name pair lasts for this pass; ParsePass clears the list.
    m_Samplers.emplace_back(stage, name);
}

// Does not go through ParseStateElement because a literal value has no meaning here; only a
// variable is accepted.
void EffectXmlParser::ParseTransform(TiXmlElement* pElement)
{
    const std::string* pState = RequiredAttribute(pElement, "State");
    const std::string* pValue = pState ? RequiredAttribute(pElement, "Value") : nullptr;
    if (!pValue)
        return;
    std::string expected;
    const DWORD type = LookupTransform(*pState, expected);
    if (!expected.empty()) {
        AddMessagef("Error: Find %s; Expected: %s\n", pState->c_str(), expected.c_str());
        return;
    }
    std::string name;
    if (!ParseVariableReference(*pValue, name)) {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    m_Pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(type), DeclaredVariable(name));
}
