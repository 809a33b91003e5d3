// Effects: the named, typed variables an effect shares with the code that feeds it, the passes
// that put device states, textures, transforms, shader constants and shaders on the device from
// those variables, the techniques that hold passes and variables, and the effects that hold
// techniques in order of preference. The effect reader (Effects/EffectXmlParser.h) fills them.
// Does not: lock (main thread only), undo textures, transforms, shaders or constants after a
// pass (only the cached states go through the render-state manager's save levels).
#pragma once

#include "Engine/LuaMetaText.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"
#include "Platform/System/ComObject.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

enum EffectVariableType : std::int32_t {
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

// One value slot per kind; the type says which one is meaningful. The first typed write fixes
// the type; a typed write of another kind is dropped silently. Arrays and textures are borrowed.
class EffectVariable {
public:
    EffectVariable(const char* name, const char* effectName);
    // Copying goes through CopyValue, which a pass and a technique call where they mean it.
    EffectVariable(const EffectVariable&) = delete;
    EffectVariable& operator=(const EffectVariable&) = delete;

    void SetDWORD(std::int32_t value);
    void SetVector(const D3DXVECTOR4& value);
    void SetMatrix(const D3DXMATRIX& value);
    void SetTexture(IDirect3DBaseTexture9* pTexture);
    // Point the variable at a caller's array (kept alive by the caller), cut to the capacity.
    void SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count);
    void SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count);
    void SetArrayCapacity(unsigned capacity) { m_Capacity = capacity; }
    unsigned GetArrayCapacity() const { return m_Capacity; }

    EffectVariableType GetType() const { return m_Type; }
    std::int32_t GetDWORD() const { return m_Dword; }
    const D3DXVECTOR4& GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    unsigned GetMatrixArrayCount() const { return m_MatrixCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    unsigned GetVectorArrayCount() const { return m_VectorCount; }

    std::string GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    void SetEffectName(const char* effectName) { m_EffectName = effectName; }

    // Every field: slots, type, both names, the borrowed array pointers with counts, capacity.
    void CopyValue(const EffectVariable& other);
    // Writes the value to the log without a final line break.
    void Dump() const;

private:
    std::int32_t m_Dword = 0;
    D3DXVECTOR4 m_Vector;
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    EffectVariableType m_Type = TVUndefined;
    std::string m_Name;
    std::string m_EffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    unsigned m_MatrixCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    unsigned m_VectorCount = 0;
    unsigned m_Capacity = 0;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// The kinds of pass commands, each of which keeps a literal in a private variable of its own.
enum class PassCommandKind {
    TextureStageState,
    SamplerState,
    RenderState,
    Texture,
    PixelShaderConstant,
    VertexShaderConstant,
    Transform,
};

// A shared variable, allocated together with its reference count.
EffectVariablePtr MakeEffectVariable(const std::string& name, const std::string& effectName);
// A command's private variable: named after its kind ("LocalRenderState", ...), no effect name,
// never entered in a technique's map.
EffectVariablePtr MakeLocalEffectVariable(PassCommandKind kind);

// The live-tuning names of a variable's four components (x, y, z, w), empty when none.
struct TechniqueVariable {
    EffectVariablePtr variable;
    std::array<std::string, 4> paramNames;
};
using TechniqueVariableMap = std::unordered_map<std::string, TechniqueVariable>;

enum ShaderConstantType : std::int32_t {
    Float4 = 0,
    Matrix = 1,
    MatrixArray = 2,
    MatrixArray4x3 = 3,
    Float4Array = 4,
};

struct RenderStateCommand {
    D3DRENDERSTATETYPE state;
    EffectVariablePtr variable;
};
struct TextureStageStateCommand {
    std::int32_t stage;
    D3DTEXTURESTAGESTATETYPE type;
    EffectVariablePtr variable;
};
struct SamplerStateCommand {
    std::int32_t sampler;
    D3DSAMPLERSTATETYPE type;
    EffectVariablePtr variable;
};
struct TextureCommand {
    std::int32_t stage;
    EffectVariablePtr variable;
};
struct TransformCommand {
    D3DTRANSFORMSTATETYPE type;
    EffectVariablePtr variable;
};
// A null selector always matches; otherwise its dword must equal the match value.
struct PixelShaderChoice {
    std::int32_t matchValue;
    EffectVariablePtr selector;
    ComPtr<IDirect3DPixelShader9> shader;
};
struct VertexShaderChoice {
    std::int32_t matchValue;
    EffectVariablePtr selector;
    ComPtr<IDirect3DVertexShader9> shader;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
};
struct ShaderConstantCommand {
    std::int32_t firstRegister;
    ShaderConstantType type;
    EffectVariablePtr variable;
    std::int32_t arraySize;  // as declared; applying uses the variable's counts
};

// Bits of the stream mask, by semantic name (exact, case included; others count as Position).
inline constexpr int kStreamPosition = 0;
inline constexpr int kStreamNormal = 1;
inline constexpr int kStreamTexCoord = 2;
inline constexpr int kStreamTangent = 3;
inline constexpr int kStreamBinormal = 4;

// One rendering pass: commands bound to variables (a literal has a private variable), shader
// alternatives chosen by their selectors when applied, and the vertex streams the shaders need.
// Copies share the variables and take their own shader references.
class Pass {
public:
    void Clear() { *this = Pass(); }

    // With a variable the value is ignored; without one a private variable holds the value.
    void AddRenderState(D3DRENDERSTATETYPE state, std::int32_t value,
                        EffectVariablePtr variable = nullptr);
    void AddTextureStageState(std::int32_t stage, D3DTEXTURESTAGESTATETYPE type, std::int32_t value,
                              EffectVariablePtr variable = nullptr);
    void AddSamplerState(std::int32_t sampler, D3DSAMPLERSTATETYPE type, std::int32_t value,
                         EffectVariablePtr variable = nullptr);
    // Without a variable the stage is unbound when applied.
    void AddTexture(std::int32_t stage, EffectVariablePtr variable = nullptr);
    void AddTransform(D3DTRANSFORMSTATETYPE type, EffectVariablePtr variable = nullptr);
    void AddPixelShader(IDirect3DPixelShader9* pShader, std::int32_t matchValue,
                        EffectVariablePtr selector);
    void AddVertexShader(IDirect3DVertexShader9* pShader, IDirect3DVertexDeclaration9* pDeclaration,
                         std::int32_t matchValue, EffectVariablePtr selector);
    void AddPixelShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                std::int32_t arraySize, EffectVariablePtr variable);
    void AddVertexShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                 std::int32_t arraySize, EffectVariablePtr variable);
    // A literal: a private variable takes a copy of value (names included), array size 0.
    void AddPixelShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                const EffectVariable& value);
    void AddVertexShaderConstant(std::int32_t firstRegister, ShaderConstantType type,
                                 const EffectVariable& value);

    void SetRequiredStreams(const std::vector<std::string>& semanticNames);
    bool NeedsTangents() const { return m_StreamMask.test(kStreamTangent); }
    const std::bitset<5>& GetStreamMask() const { return m_StreamMask; }

    // Points every command whose variable's name is a key of the map at that entry's variable.
    void RebindVariables(const TechniqueVariableMap& variables);
    // Puts the pass on the device of the process-wide render-state manager.
    void Apply() const;

    const std::vector<RenderStateCommand>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TextureStageStateCommand>& GetTextureStageStates() const
    {
        return m_TextureStageStates;
    }
    const std::vector<SamplerStateCommand>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<TextureCommand>& GetTextures() const { return m_Textures; }
    const std::vector<TransformCommand>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderChoice>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderChoice>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<ShaderConstantCommand>& GetPixelShaderConstants() const
    {
        return m_PixelShaderConstants;
    }
    const std::vector<ShaderConstantCommand>& GetVertexShaderConstants() const
    {
        return m_VertexShaderConstants;
    }

private:
    std::vector<TextureStageStateCommand> m_TextureStageStates;
    std::vector<SamplerStateCommand> m_SamplerStates;
    std::vector<RenderStateCommand> m_RenderStates;
    std::vector<TextureCommand> m_Textures;
    std::vector<TransformCommand> m_Transforms;
    std::vector<PixelShaderChoice> m_PixelShaders;
    std::vector<VertexShaderChoice> m_VertexShaders;
    std::vector<ShaderConstantCommand> m_PixelShaderConstants;
    std::vector<ShaderConstantCommand> m_VertexShaderConstants;
    std::bitset<5> m_StreamMask;
};

class TuningControl;

// A named list of passes with the variables they read. Copies are deep: the copy's passes read
// the copy's own variables (borrowed arrays stay shared memory).
class Technique {
public:
    Technique();
    Technique(const Technique& other);
    // Tuning registrations stay with the technique that made them.
    Technique& operator=(const Technique& other);
    // Removes this technique's tuning handlers.
    ~Technique();

    // Empties name, passes and variables and takes a fresh id; keeps effect name and callback.
    void Clear();
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetEffectName(const char* effectName);
    const std::string& GetEffectName() const { return m_EffectName; }
    std::int32_t GetId() const { return m_Id; }

    Pass& AddPass(const Pass& pass);
    int GetPassCount() const { return static_cast<int>(m_Passes.size()); }
    const Pass& GetPass(int index) const { return m_Passes[index]; }
    // Calls the apply callback, then applies the pass when the index is in range.
    void ApplyPass(int index);
    void SetApplyCallback(std::function<void(Technique*)> callback)
    {
        m_ApplyCallback = std::move(callback);
    }

    // Find-or-create: a misspelt name yields a variable that no pass reads.
    EffectVariablePtr& GetVariable(const std::string& name);
    // For the reader: enters the variable with its parameter names when new (a known one keeps
    // its names) and records that the pass uses it.
    void DeclareVariable(const std::string& name, int passIndex, const std::string& paramX,
                         const std::string& paramY, const std::string& paramZ,
                         const std::string& paramW);
    const TechniqueVariableMap& GetVariables() const { return m_Variables; }
    bool IsVariableDeclared(const std::string& name) const;
    bool IsVariableUsedInPass(int passIndex, const std::string& name) const;

    // Setters of known variables; an unknown name is logged and nothing is created.
    void SetDWORD(const std::string& name, std::int32_t value);
    void SetVector(const std::string& name, const D3DXVECTOR4& value);
    void SetMatrix(const std::string& name, const D3DXMATRIX& value);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* pTexture);
    void SetMatrixArray(const std::string& name, const D3DXMATRIX* pMatrices, unsigned count);
    void SetVectorArray(const std::string& name, const D3DXVECTOR4* pVectors, unsigned count);

    bool NeedsTangents() const;
    void DumpVariables() const;

    // Live tuning: every variable component that names a tuning parameter follows the parameter
    // prefix + name; the handlers live as long as this technique (a copy registers nothing).
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    // Writes one component of a declared variable (a variable of another type than a vector,
    // or an undeclared name, is left alone).
    void OnTuningVariableChanged(const std::string& name, int component, float value);

private:
    // The known variable of that name, or null after logging.
    EffectVariable* FindForSetting(const std::string& name) const;

    std::int32_t m_Id;
    std::vector<Pass> m_Passes;
    TechniqueVariableMap m_Variables;
    std::unordered_map<std::string, std::set<int>> m_DeclaredUse;
    std::string m_Name;
    std::string m_EffectName;
    std::function<void(Technique*)> m_ApplyCallback;
    TuningControl* m_pTuning = nullptr;
};

// One effect description: its name, the texture maps it requires and its techniques, best
// first. Copies are deep (each technique is).
class Effect {
public:
    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetFileName() const { return m_FileName; }
    void SetFileName(const std::string& fileName) { m_FileName = fileName; }

    // Stores a copy named after this effect (technique and variables).
    void AddTechnique(const Technique& technique);
    int GetTechniqueCount() const { return static_cast<int>(m_Techniques.size()); }
    Technique& GetTechnique(int index) { return m_Techniques[index]; }

    void AddCondition(const std::string& texture, const char* type);
    const std::vector<std::pair<std::string, std::string>>& GetConditions() const
    {
        return m_Conditions;
    }
    void GetConditionTextures(std::vector<std::string>& textures) const;
    // Same length, and every condition texture among the names.
    bool MatchesCondition(const std::vector<std::string>& textures) const;

    // Reads an effect file from disk into this effect and logs the reader's messages; true when
    // the file was read and held an Effect element. The program loads its effects from storage.
    bool LoadFromFile(const std::string& path);

    // The first technique whose every pass the device validates (cached states left as they
    // were), else the shared empty technique after a log line.
    Technique* FindValidTechnique();

    // Keeps the text as meta text; when it holds a Lua block, the effect becomes a meta effect
    // with the name and conditions read from the unexpanded text, no techniques, and true.
    bool LoadMetaEffectHeader(const char* text, std::size_t length);
    // The first single-line <block>...</block> of the meta source ("Name" or "Condition").
    void ReadMetaEffectBlock(const std::string& blockName);
    // Name, conditions and techniques from the current expansion; compiled afterwards.
    void LoadMetaEffect();
    void InvalidateMetaEffect() { m_MetaCompiled = false; }
    bool IsMetaEffect() const { return m_IsMeta; }
    bool IsMetaEffectCompiled() const { return m_MetaCompiled; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }

private:
    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<std::pair<std::string, std::string>> m_Conditions;
    std::string m_FileName;
    CLuaMetaText m_MetaText;
    bool m_IsMeta = false;
    bool m_MetaCompiled = false;
};

// Expands (when out of date) and compiles a meta effect that needs no material's values.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const MetaVariableValues* values);
