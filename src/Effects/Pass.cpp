// Passes: filling the command lists, rebinding copies to their technique's variables, and
// putting a pass on the device.
#include "Engine/Effect.h"
#include "Graphics/RenderStateManager.h"

#include <algorithm>
#include <map>

namespace {

// Wraps a fixed number in a variable of its own, so that Apply reads every state command through
// command.variable and need not ask whether the value was fixed or comes from the technique.
EffectVariablePtr PrivateDWORD(PassCommandKind kind, std::int32_t value)
{
    EffectVariablePtr variable = MakeLocalEffectVariable(kind);
    variable->SetDWORD(value);
    return variable;
}

// The first choice whose selector is absent or holds its match value, or null.
template <class Choice>
const Choice* ChooseShader(const std::vector<Choice>& choices)
{
    // Order decides. A choice without a selector matches at once and hides the ones after it, so a
    // default belongs last. With match values 1 and 2 followed by a choice without a selector, a
    // selector value of 2 takes the second and 5 falls through to the third.
    for (const Choice& choice : choices)
        if (!choice.selector || choice.selector->GetDWORD() == choice.matchValue)
            return &choice;
    return nullptr;
}

// The registers a constant sets from its variable, as (data, register count); count 0 sets none.
std::pair<const float*, UINT> ConstantData(const ShaderConstantCommand& command)
{
    // The variable is dereferenced without a check, so a constant command must have one. Values
    // are read at this moment, which is why a setter called on the technique before Apply takes
    // effect without touching the command.
    const EffectVariable& variable = *command.variable;
    switch (command.type) {
    case Float4:
        return {&variable.GetVector().x, 1};
    case Matrix:
        return {&variable.GetMatrix()._11, 4};
    case MatrixArray:
        if (!variable.GetMatrixArray())
            return {nullptr, 0};
        // A matrix fills four registers of four floats, so an array of 3 matrices sets 12
        // registers.
        return {&variable.GetMatrixArray()->_11, 4 * variable.GetMatrixArrayCount()};
    case MatrixArray4x3:
    case Float4Array:
        if (!variable.GetVectorArray())
            return {nullptr, 0};
        // The count is of vectors, one register each, for MatrixArray4x3 as well: 6 stored vectors
        // set 6 registers, with no factor for the matrices they form.
        return {&variable.GetVectorArray()->x, variable.GetVectorArrayCount()};
    }
    // Reached only with a type value outside the cases above; the count of 0 makes ApplyConstants
    // skip the command.
    return {nullptr, 0};
}

// The setter is a parameter because pixel and vertex constants differ only in the device call.
// Commands run in the order they were added, so where two register ranges overlap the later one
// wins.
template <class SetConstants>
void ApplyConstants(const std::vector<ShaderConstantCommand>& commands, SetConstants set)
{
    for (const ShaderConstantCommand& command : commands) {
        auto [pData, registers] = ConstantData(command);
        // A skipped command leaves its registers as they were on the device; they are not zeroed.
        if (registers > 0)
            set(static_cast<UINT>(command.firstRegister), pData, registers);
    }
}

void Rebind(EffectVariablePtr& variable, const TechniqueVariableMap& variables)
{
    if (!variable)
        return;
    // Matching goes by name alone. A variable whose name the map lacks stays in place, so a pass
    // copy goes on using the same object as its source for it.
    auto found = variables.find(variable->GetName());
    if (found != variables.end())
        variable = found->second.variable;
}

}  // namespace

// A given variable takes precedence and value is then ignored; value counts only when variable is
// null. The stage and sampler versions follow the same rule.
void Pass::AddRenderState(D3DRENDERSTATETYPE state, std::int32_t value, EffectVariablePtr variable)
{
    m_RenderStates.push_back({state, variable ? std::move(variable)
                                              : PrivateDWORD(PassCommandKind::RenderState, value)});
}

void Pass::AddTextureStageState(std::int32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                std::int32_t value, EffectVariablePtr variable)
{
    m_TextureStageStates.push_back(
        {stage, type,
         variable ? std::move(variable) : PrivateDWORD(PassCommandKind::TextureStageState, value)});
}

void Pass::AddSamplerState(std::int32_t sampler, D3DSAMPLERSTATETYPE type, std::int32_t value,
                           EffectVariablePtr variable)
{
    m_SamplerStates.push_back(
        {sampler, type,
         variable ? std::move(variable) : PrivateDWORD(PassCommandKind::SamplerState, value)});
}

void Pass::AddTexture(std::int32_t stage, EffectVariablePtr variable)
{
    // Without a variable the command still exists and holds a null texture, so Apply clears that
    // stage instead of leaving an earlier pass's texture bound.
    if (!variable) {
        variable = MakeLocalEffectVariable(PassCommandKind::Texture);
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, std::move(variable)});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE type, EffectVariablePtr variable)
{
    // Apply dereferences the variable of each transform unchecked, so a null one is replaced here
    // before it is stored.
    if (!variable)
        variable = MakeLocalEffectVariable(PassCommandKind::Transform);
    m_Transforms.push_back({type, std::move(variable)});
}

// A null selector makes the choice unconditional. ChooseShader goes through the choices in the
// order they were added, so specific ones must come before it.
void Pass::AddPixelShader(IDirect3DPixelShader9* pShader, std::int32_t matchValue,
                          EffectVariablePtr selector)
{
    m_PixelShaders.push_back({matchValue, std::move(selector), ComPtr(pShader)});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* pShader,
                           IDirect3DVertexDeclaration9* pDeclaration, std::int32_t matchValue,
                           EffectVariablePtr selector)
{
    // The declaration is stored beside its shader, so choosing a shader also chooses the vertex
    // layout that Apply sets with it.
    m_VertexShaders.push_back(
        {matchValue, std::move(selector), ComPtr(pShader), ComPtr(pDeclaration)});
}

void Pass::AddPixelShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                  std::int32_t arraySize, EffectVariablePtr variable)
{
    m_PixelShaderConstants.push_back({firstRegister, type, std::move(variable), arraySize});
}

void Pass::AddVertexShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                   std::int32_t arraySize, EffectVariablePtr variable)
{
    m_VertexShaderConstants.push_back({firstRegister, type, std::move(variable), arraySize});
}

void Pass::AddPixelShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                  const EffectVariable& value)
{
    // The constant gets a local variable filled from value, so the command does not depend on how
    // long the caller's object lives.
    EffectVariablePtr variable = MakeLocalEffectVariable(PassCommandKind::PixelShaderConstant);
    variable->CopyValue(value);
    AddPixelShaderConstant(firstRegister, type, 0, std::move(variable));
}

void Pass::AddVertexShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                   const EffectVariable& value)
{
    EffectVariablePtr variable = MakeLocalEffectVariable(PassCommandKind::VertexShaderConstant);
    variable->CopyValue(value);
    AddVertexShaderConstant(firstRegister, type, 0, std::move(variable));
}

void Pass::SetRequiredStreams(const std::vector<std::string>& semanticNames)
{
    static const std::map<std::string, int> kBits = {{"Position", kStreamPosition},
                                                     {"Normal", kStreamNormal},
                                                     {"TexCoord", kStreamTexCoord},
                                                     {"Tangent", kStreamTangent},
                                                     {"Binormal", kStreamBinormal}};
    for (const std::string& name : semanticNames) {
        auto found = kBits.find(name);
        // An unknown semantic name counts as the position stream. Bits are only added, so repeated
        // calls accumulate: "Normal" in one call and "Tangent" in the next leave both set.
        m_StreamMask.set(found == kBits.end() ? kStreamPosition : found->second);
    }
}

// Called by Technique's assignment once its own variables exist. Each command list that holds a
// variable or selector has to be visited; a new list left out here would keep reading the source
// technique's variables after a copy.
void Pass::RebindVariables(const TechniqueVariableMap& variables)
{
    for (auto& command : m_TextureStageStates)
        Rebind(command.variable, variables);
    for (auto& command : m_SamplerStates)
        Rebind(command.variable, variables);
    for (auto& command : m_RenderStates)
        Rebind(command.variable, variables);
    for (auto& command : m_Textures)
        Rebind(command.variable, variables);
    for (auto& command : m_Transforms)
        Rebind(command.variable, variables);
    for (auto& command : m_PixelShaderConstants)
        Rebind(command.variable, variables);
    for (auto& command : m_VertexShaderConstants)
        Rebind(command.variable, variables);
    for (auto& choice : m_PixelShaders)
        Rebind(choice.selector, variables);
    for (auto& choice : m_VertexShaders)
        Rebind(choice.selector, variables);
}

void Pass::Apply() const
{
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager->GetDevice();
    for (const auto& command : m_RenderStates)
        pManager->SetRenderState(command.state, static_cast<DWORD>(command.variable->GetDWORD()));

    // Every stage command counts towards the highest stage, whether it changed anything or not.
    int highestStage = -1;
    for (const auto& command : m_TextureStageStates) {
        pManager->SetTextureStageState(static_cast<DWORD>(command.stage), command.type,
                                       static_cast<DWORD>(command.variable->GetDWORD()));
        highestStage = std::max(highestStage, command.stage);
    }
    for (const auto& command : m_SamplerStates) {
        pManager->SetSamplerState(static_cast<DWORD>(command.sampler), command.type,
                                  static_cast<DWORD>(command.variable->GetDWORD()));
        highestStage = std::max(highestStage, command.sampler);
    }
    for (const auto& command : m_Textures) {
        pDevice->SetTexture(static_cast<DWORD>(command.stage), command.variable->GetTexture());
        highestStage = std::max(highestStage, command.stage);
    }
    // The stage after the last one used ends the fixed-function cascade.
    if (highestStage < 7) {
        // With stages 0 and 1 in use, stage 2 is switched off. With no stage commands highestStage
        // is still -1, so stage 0 itself is disabled and its texture cleared. From stage 7 on
        // there is no further fixed-function stage to end.
        const DWORD next = static_cast<DWORD>(highestStage + 1);
        pManager->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pManager->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pDevice->SetTexture(next, nullptr);
    }
    for (const auto& command : m_Transforms)
        pManager->SetTransformCached(command.type, &command.variable->GetMatrix());

    if (const PixelShaderChoice* pChoice = ChooseShader(m_PixelShaders)) {
        // Pixel constants are sent only when a shader was chosen; without one they would have no
        // reader in this pass.
        ApplyConstants(m_PixelShaderConstants, [pDevice](UINT reg, const float* pData, UINT n) {
            pDevice->SetPixelShaderConstantF(reg, pData, n);
        });
        pDevice->SetPixelShader(pChoice->shader.Get());
    } else {
        // A null shader returns the device to fixed-function pixel processing, so a shader from an
        // earlier pass cannot stay active.
        pDevice->SetPixelShader(nullptr);
    }

    // Without a matching vertex shader the caller's vertex shader, declaration and constants
    // stay: fixed-function callers set their own vertex format.
    const VertexShaderChoice* pVertex = ChooseShader(m_VertexShaders);
    if (!pVertex)
        return;
    ApplyConstants(m_VertexShaderConstants, [pDevice](UINT reg, const float* pData, UINT n) {
        pDevice->SetVertexShaderConstantF(reg, pData, n);
    });
    // A vertex shader writes its texture coordinates itself, so each stage goes back to its own
    // set (stage 3 reads set 3) with no fixed-function transform. This runs after the pass's own
    // stage commands and therefore overrides any they gave for these two states.
    for (DWORD stage = 0; stage < 8; ++stage) {
        pManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        pManager->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    pDevice->SetVertexShader(pVertex->shader.Get());
    pDevice->SetVertexDeclaration(pVertex->declaration.Get());
}
