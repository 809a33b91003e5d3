// The effect document reader: walks the XML tree of one effect document into an Effect (name,
// condition textures, techniques of passes), turning state, constant and shader elements into
// pass commands. Every problem becomes one text message and the element concerned is skipped; a
// shader or declaration that the device refuses drops the whole technique, so that a document's
// techniques form a chain of fallbacks. Shaders are created on the render-state manager's
// device.
// Does not: expand the Lua blocks of a document (done on the text before), log its messages
// (the loader does, under its own heading), or keep the XML document after an entry point.
#pragma once

#include "Engine/Effect.h"
#include "Platform/System/ComObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class TiXmlElement;
class TiXmlNode;

// Thrown by a shader step when the device refuses a shader or declaration; the message is
// already in the parser's list. The technique being read is dropped.
class ErrorShaderLoading {};
class ErrorVertexShaderLoading : public ErrorShaderLoading {};
class ErrorPixelShaderLoading : public ErrorShaderLoading {};

// A constant bound to a variable, declared to high-level shader code in front of its source.
struct ShaderConstantDecl {
    std::int32_t reg;
    std::string type;  // the Type attribute as written
    std::string name;
    std::int32_t count;
};

// A vertex shader given a Name, for later Link elements. The table holds its own references.
struct NamedVertexShader {
    ComPtr<IDirect3DVertexShader9> shader;
    std::vector<std::string> semanticNames;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
};

// Vertex streams a declaration may use, and the highest usage index of an element.
inline constexpr unsigned kMaxDeclarationStreams = 16;
inline constexpr int kMaxDeclarationUsageIndex = 255;

// The largest effect file read from disk; the program's own are a few kilobytes.
inline constexpr std::uint64_t kMaxEffectFileBytes = 4u << 20;

// A message is cut to this many characters (long compiler output included).
inline constexpr std::size_t kMaxEffectMessageLength = 4090;

// Far beyond the program's own effects (two techniques, one pass each, a few dozen commands to
// a pass): what lies beyond is left out with one message, so that a small file cannot make a
// large effect. Every element inside a pass counts as a command, a stage's and a shader's
// children included.
inline constexpr int kMaxEffectTechniques = 64;
inline constexpr int kMaxTechniquePasses = 16;
inline constexpr int kMaxPassCommands = 256;

// "Variable:" (any case) then the name, possibly empty.
bool ParseVariableReference(const std::string& text, std::string& name);

// The compiler's error lines that name a line and column, each followed by that source line and
// a caret under the column.
std::string FormatShaderErrors(const std::string& source, const std::string& errors);

class EffectXmlParser {
public:
    EffectXmlParser();

    // Reads the text as an effect document into the effect; true when an Effect element was
    // found. The messages are the caller's to read.
    bool ParseText(const char* text, std::size_t length, Effect* pEffect);
    // Reads the file at path (a regular file up to kMaxEffectFileBytes) as ParseText does;
    // false when it cannot be read or holds no Effect element.
    bool ParseFile(const std::string& path, Effect* pEffect);
    // The walk over a parsed document: empties the messages first.
    bool ParseEffect(TiXmlNode* pDocument);
    void ParseCondition(TiXmlElement* pCondition);
    static std::string GetElementText(TiXmlElement* pElement);

    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    // The messages, if any, under "Messages on load effect file <fileName>:".
    void LogMessages(const std::string& fileName) const;
    void AddMessage(const std::string& text);

    // High-level code behind the register declarations of the pass's constants (and, for pixel
    // code, of its samplers).
    std::string BuildVertexShaderPrelude(const std::string& code) const;
    std::string BuildPixelShaderPrelude(const std::string& code) const;

private:
    // printf-style, cut to kMaxEffectMessageLength characters.
    void AddMessagef(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The attribute's value, or null after one message naming element and attribute.
    const std::string* RequiredAttribute(TiXmlElement* pElement, const char* name);

    void ParseEffectElement(TiXmlElement* pElement);
    void ParseTechnique(TiXmlElement* pElement);
    void ParsePass(TiXmlElement* pElement);
    void ParseStage(TiXmlElement* pElement, int stage);
    // Counts one more item against its cap: false, with one message the first time, beyond it.
    bool WithinCap(int* pCount, int cap, const char* what);
    bool TakeCommand()
    {
        return WithinCap(&m_PassCommands, kMaxPassCommands, "commands in a pass");
    }

    // State commands.
    void ParseTextureStageState(TiXmlElement* pElement, int stage);
    void ParseSamplerState(TiXmlElement* pElement, int stage);
    void ParseTexture(TiXmlElement* pElement, int stage);
    void ParseRenderState(TiXmlElement* pElement);
    void ParseTransform(TiXmlElement* pElement);
    // The technique's variable of a reference, declared for the current pass.
    EffectVariablePtr DeclaredVariable(const std::string& name);
    // The steps the three state elements share: look State up, then bind the variable that
    // Value names or convert the literal, and hand (state, value, variable) to add.
    using StateLookup = DWORD (*)(const std::string& name, std::string& expected);
    using StateConversion =
        std::function<DWORD(DWORD state, const std::string& text, std::string& expected)>;
    void ParseStateElement(TiXmlElement* pElement, StateLookup lookup,
                           const StateConversion& convert,
                           const std::function<void(DWORD, DWORD, EffectVariablePtr)>& add);

    // Shader constants.
    void ParseVertexShaderConstant(TiXmlElement* pElement);
    void ParsePixelShaderConstant(TiXmlElement* pElement);
    void ParseShaderConstant(TiXmlElement* pElement, bool isVertex);

    // Shaders and declarations.
    // Resets the Match state and takes the element's Name.
    void BeginShaderElement(TiXmlElement* pElement);
    void ParseVertexShader(TiXmlElement* pElement);
    void ParsePixelShader(TiXmlElement* pElement);
    void ParseMatch(TiXmlElement* pElement);
    void CompileVertexShader(TiXmlElement* pCode);
    void CompilePixelShader(TiXmlElement* pCode);
    // The device shaders are created on; null, after a message, when there is none.
    IDirect3DDevice9* ShaderDevice(const char* kind);
    // Assembles or compiles the code element's text; null after the message on failure.
    ComPtr<ID3DXBuffer> BuildShaderCode(TiXmlElement* pCode, bool isVertex);
    EffectVariablePtr MatchSelector();
    void ParseDeclaration(TiXmlElement* pElement);
    void ParseStream(TiXmlElement* pElement);
    void ParseRegister(TiXmlElement* pElement);
    // Appends the element at the stream's offset, or gives a message when the declaration
    // would pass the device's element, stream or usage-index limits.
    void AddElement(BYTE type, BYTE usage, int usageIndex);

    std::vector<std::string> m_Messages;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    int m_PassIndex = 0;
    int m_PassCommands = 0;

    // Declaration builder; kept until the next Declaration of the document.
    std::uint16_t m_StreamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_SemanticNames;
    std::map<BYTE, int> m_UsageCounters;
    std::uint32_t m_StreamOffset = 0;

    std::string m_ShaderName;
    std::int64_t m_NextVertexRegister = 0;
    std::int64_t m_NextPixelRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders;
    std::map<std::string, ComPtr<IDirect3DPixelShader9>> m_NamedPixelShaders;
    std::string m_MatchVariable;
    std::uint32_t m_MatchEqual = 0;
    std::int32_t m_MatchDefault = -1;
    std::vector<ShaderConstantDecl> m_VertexConstantDecls;
    std::vector<ShaderConstantDecl> m_PixelConstantDecls;
    std::vector<std::pair<int, std::string>> m_Samplers;
};
