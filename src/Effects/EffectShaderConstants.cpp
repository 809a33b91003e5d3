// VertexShaderConstant and PixelShaderConstant elements: register allocation, array capacity,
// tuning names, literals, and the declarations that high-level code is given.
#include "EffectNumbers.h"
#include "EffectXmlParser.h"

#include <tinyxml.h>

#include <strings.h>

namespace {

// One accepted Type: its spelling, the type handed to the pass, and the constant registers taken
// by one counted element.
struct ConstantKind {
    const char* name;
    ShaderConstantType type;
    int registersPerElement;
};

// MatrixArray4x3 has 1 here because ParseShaderConstant triples its count instead; a 3 in this
// table would reserve nine registers for each matrix. A kind added here also needs a row in
// kWritten, or its declaration line comes out empty.
constexpr ConstantKind kConstantKinds[] = {{"Float4", Float4, 1},
                                           {"Matrix", Matrix, 4},
                                           {"MatrixArray", MatrixArray, 4},
                                           {"MatrixArray4x3", MatrixArray4x3, 1},
                                           {"Float4Array", Float4Array, 1}};

// Case is ignored. The expected text is filled in only when nothing matches, ready for the
// caller's error message.
const ConstantKind* LookupConstantType(const std::string& text, std::string& expected)
{
    for (const ConstantKind& kind : kConstantKinds)
        if (strcasecmp(text.c_str(), kind.name) == 0)
            return &kind;
    expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return nullptr;
}

const std::string* Attribute(TiXmlElement* pElement, const char* name)
{
    return pElement->Attribute(std::string(name));
}

}  // namespace

void EffectXmlParser::ParseVertexShaderConstant(TiXmlElement* pElement)
{
    ParseShaderConstant(pElement, true);
}

void EffectXmlParser::ParsePixelShaderConstant(TiXmlElement* pElement)
{
    ParseShaderConstant(pElement, false);
}

// Works in three steps: settle the register range, check it against the bank, then bind either a
// variable or a literal vector. Only the variable path records a ShaderConstantDecl, so high-level
// code gets no declaration line for a literal.
void EffectXmlParser::ParseShaderConstant(TiXmlElement* pElement, bool isVertex)
{
    const char* element = isVertex ? "VertexShaderConstant" : "PixelShaderConstant";
    const std::string* pType = RequiredAttribute(pElement, "Type");
    // Value is looked up only when Type is present, so an element lacking both is stopped at the
    // first one.
    const std::string* pValue = pType ? RequiredAttribute(pElement, "Value") : nullptr;
    if (!pValue)
        return;
    std::string expected;
    const ConstantKind* pKind = LookupConstantType(*pType, expected);
    if (!pKind) {
        AddMessagef("Error in %s->Type: Find %s; Expected %s\n", element, pType->c_str(),
                    expected.c_str());
        return;
    }

    // Registers count on from the last constant, or from an explicit Register.
    std::int64_t& nextRegister = isVertex ? m_NextVertexRegister : m_NextPixelRegister;
    const std::string* pRegister = Attribute(pElement, "Register");
    if (pRegister) {
        std::uint32_t read = 0;
        // Register takes hexadecimal and octal too, so "0x10" is c16. Unreadable text becomes -1,
        // which the bank check below turns into an error, as it does for a number above 2^31 - 1,
        // whose 32 bits read as negative.
        nextRegister = ReadEffectInteger(*pRegister, &read) ? static_cast<std::int32_t>(read) : -1;
    }
    // nextRegister is a reference to the running counter and is moved on below, so the start of
    // this constant must be copied first.
    const std::int64_t reg = nextRegister;
    std::int64_t count = 1;
    if (const std::string* pSize = Attribute(pElement, "ArraySize")) {
        std::uint32_t read = 0;
        // ArraySize is decimal only. Unreadable text counts as 0 elements, and a size above 2^31 -
        // 1 turns negative and is refused below.
        count = ReadEffectDecimal(*pSize, &read) ? static_cast<std::int32_t>(read) : 0;
    }
    // From here count means registers for this kind, three for each 4x3 matrix: ArraySize 20 gives
    // 60. The pass, the variable's capacity and the declaration record all receive the 60.
    if (pKind->type == MatrixArray4x3)
        count *= 3;
    // A Matrix at c4 moves the counter to 8; a MatrixArray of 8 at c10 moves it to 42.
    nextRegister = reg + pKind->registersPerElement * count;

    // The whole constant must lie in the device's float bank; computed in 64 bits, nothing wraps.
    const std::int64_t bank =
        isVertex ? kD3DMaxVertexShaderConstantsF : kD3DMaxPixelShaderConstantsF;
    // count is tested on its own because a negative one would make the sum smaller and slip under
    // the bank limit. A constant that ends exactly at the limit is accepted.
    if (reg < 0 || count < 0 || reg + pKind->registersPerElement * count > bank) {
        // Without a Register attribute the message shows the register that counting on had
        // reached.
        const std::string registerText = pRegister ? *pRegister : std::to_string(reg);
        AddMessagef("Error in %s->Register: Find %s; Expected Integer\n", element,
                    registerText.c_str());
        return;
    }

    std::string name;
    if (ParseVariableReference(*pValue, name)) {
        // Params fills all four names first, then ParamX to ParamW replace single ones, so
        // Params="a" with ParamY="b" gives a, b, a, a.
        std::array<std::string, 4> params;
        if (const std::string* pParams = Attribute(pElement, "Params"))
            params.fill(*pParams);
        const char* const kComponentAttributes[] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (int i = 0; i < 4; ++i)
            if (const std::string* pParam = Attribute(pElement, kComponentAttributes[i]))
                params[i] = *pParam;
        // The variable must be declared before GetVariable can fetch it for the binding below.
        m_Technique.DeclareVariable(name, m_PassIndex, params[0], params[1], params[2], params[3]);
        EffectVariablePtr variable = m_Technique.GetVariable(name);
        variable->SetArrayCapacity(static_cast<unsigned>(count));
        if (pKind->type == MatrixArray)
            variable->SetMatrixArray(nullptr, 0);
        else if (pKind->type == MatrixArray4x3 || pKind->type == Float4Array)
            variable->SetVectorArray(nullptr, 0);
        const auto reg32 = static_cast<std::int32_t>(reg);
        const auto count32 = static_cast<std::int32_t>(count);
        if (isVertex) {
            m_Pass.AddVertexShaderConstant(reg32, pKind->type, count32, variable);
            // The record keeps the Type text as written in the document; ConstantDeclarationLine
            // matches it again without regard to case.
            m_VertexConstantDecls.push_back({reg32, *pType, name, count32});
        } else {
            m_Pass.AddPixelShaderConstant(reg32, pKind->type, count32, variable);
            m_PixelConstantDecls.push_back({reg32, *pType, name, count32});
        }
        return;
    }

    // A literal gets a private variable; its name stays the private kind's, so that no copy of
    // the technique rebinds it to a variable of the map.
    EffectVariable literal(isVertex ? "LocalVertexShaderConstant" : "LocalPixelShaderConstant", "");
    // Whatever is not a variable reference has to read as a vector of four numbers; otherwise the
    // element adds nothing to the pass.
    D3DXVECTOR4 vector;
    if (!ReadEffectVector(*pValue, &vector)) {
        AddMessagef("Error in %s->Value: Find %s; Expected variable or vector\n", element,
                    pValue->c_str());
        return;
    }
    literal.SetVector(vector);
    if (isVertex)
        m_Pass.AddVertexShaderConstant(static_cast<std::int32_t>(reg), pKind->type, literal);
    else
        m_Pass.AddPixelShaderConstant(static_cast<std::int32_t>(reg), pKind->type, literal);
}

namespace {

// The declaration line of one constant in front of high-level code.
std::string ConstantDeclarationLine(const ShaderConstantDecl& decl)
{
    struct Written {
        const char* typeText;
        const char* type;
        int divisor;
    };
    // The divisor turns the recorded count back into array elements, undoing the tripling done for
    // MatrixArray4x3.
    static const Written kWritten[] = {{"Float4", "float4", 1},
                                       {"Matrix", "float4x4", 1},
                                       {"MatrixArray", "float4x4", 1},
                                       {"MatrixArray4x3", "float4x3", 3},
                                       {"Float4Array", "float4", 1}};
    for (const Written& written : kWritten) {
        if (strcasecmp(decl.type.c_str(), written.typeText) != 0)
            continue;
        // A MatrixArray4x3 named m with ArraySize 20 at c10 was recorded with count 60; 60 / 3
        // gives "float4x3 m[20] : register(c10);".
        const auto count = static_cast<unsigned>(decl.count / written.divisor);
        // Counts of 0 and 1 are both written as a plain variable without brackets.
        const std::string size = count < 2 ? "" : "[" + std::to_string(count) + "]";
        return std::string(written.type) + " " + decl.name + size + " : register(c" +
               std::to_string(decl.reg) + ");\n";
    }
    return {};
}

}  // namespace

// Uses the constants recorded up to this moment, so a VertexShaderConstant must be parsed before
// the code that names it.
std::string EffectXmlParser::BuildVertexShaderPrelude(const std::string& code) const
{
    std::string prelude;
    for (const ShaderConstantDecl& decl : m_VertexConstantDecls)
        prelude += ConstantDeclarationLine(decl);
    return prelude + code;
}

// Sampler lines come first, then the constants, then the code. As with vertex shaders, only what
// has been parsed by now is declared.
std::string EffectXmlParser::BuildPixelShaderPrelude(const std::string& code) const
{
    std::string prelude;
    for (const auto& [stage, name] : m_Samplers)
        prelude += "sampler " + name + " : register(s" + std::to_string(stage) + ");\n";
    prelude += "\n";
    for (const ShaderConstantDecl& decl : m_PixelConstantDecls)
        prelude += ConstantDeclarationLine(decl);
    return prelude + "\n" + code;
}
