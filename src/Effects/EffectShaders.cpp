// VertexShader and PixelShader elements: Match, assembly or high-level compilation behind the
// register prelude, creation on the device, named shaders and links, and the error text that
// points at the offending source line.
#include "EffectNumbers.h"
#include "EffectXmlParser.h"
#include "Graphics/RenderStateManager.h"

#include <tinyxml.h>

#include <charconv>
#include <strings.h>

namespace {

// Empty pieces are kept so that an index into the result stays a line number: "a\n\nb" gives three
// entries. The result has at least one entry, even for empty text.
std::vector<std::string> SplitLines(const std::string& text, const char* separators)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

// The whole span must be digits: a sign, a blank, a trailing character or a number too large for
// size_t makes it fail.
bool ReadDigits(std::string_view digits, std::size_t* pValue)
{
    if (digits.empty())
        return false;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *pValue);
    return error == std::errc() && end == digits.data() + digits.size();
}

// The last "(L,C):" of the line, as a greedy ".*\((\d+),(\d+)\):.*" finds it.
bool FindLineAndColumn(const std::string& line, std::size_t* pLine, std::size_t* pColumn)
{
    // The search runs from the right and steps left over parentheses that hold no position. At
    // index 0 it has to stop explicitly, since open - 1 would wrap to npos and start again from
    // the end.
    for (std::size_t open = line.rfind('('); open != std::string::npos;
         open = open == 0 ? std::string::npos : line.rfind('(', open - 1)) {
        const std::size_t comma = line.find(',', open);
        const std::size_t close = line.find("):", open);
        if (comma == std::string::npos || close == std::string::npos || comma > close)
            continue;
        std::string_view view(line);
        if (ReadDigits(view.substr(open + 1, comma - open - 1), pLine) &&
            ReadDigits(view.substr(comma + 1, close - comma - 1), pColumn))
            return true;
    }
    return false;
}

}  // namespace

// A missing device is not fatal: the message is added, the caller returns, and parsing goes on. A
// device that refuses to create the shader is handled by an exception instead.
IDirect3DDevice9* EffectXmlParser::ShaderDevice(const char* kind)
{
    IDirect3DDevice9* pDevice = GetRenderStateManager()->GetDevice();
    if (!pDevice)
        AddMessagef("Effect %s: no device to create the %s shader on; the pass goes without it\n",
                    m_pEffect->GetName().c_str(), kind);
    return pDevice;
}

// For each error line with a position, writes that line, the source line it names, and a caret
// line. Error lines without a position are left out, so the result can be empty even though
// compilation failed. The source must be the exact text given to the compiler, or the line numbers
// will not match.
std::string FormatShaderErrors(const std::string& source, const std::string& errors)
{
    // Only "\n" separates source lines here, so a "\r\n" ending counts once; the leftover "\r" is
    // stripped before the line is shown.
    const std::vector<std::string> sourceLines = SplitLines(source, "\n");
    std::string result;
    // Splitting at both characters leaves an empty piece between "\r" and "\n"; it has no position
    // and is skipped.
    for (const std::string& errorLine : SplitLines(errors, "\n\r")) {
        // The message is cut to this length anyway; a flood of errors on long lines stops here.
        if (result.size() > kMaxEffectMessageLength)
            break;
        std::size_t line = 0;
        std::size_t column = 0;
        if (!FindLineAndColumn(errorLine, &line, &column))
            continue;
        // A line outside the source shows as empty; a column past any message is cut.
        std::string shown = line >= 1 && line <= sourceLines.size() ? sourceLines[line - 1] : "";
        while (!shown.empty() && shown.back() == '\r')
            shown.pop_back();
        result += errorLine + "\n" + shown + "\n" +
                  std::string(std::min(column, kMaxEffectMessageLength), ' ') + "^\n";
    }
    return result;
}

// Only stores the condition in members; the shader added afterwards picks it up through
// m_MatchEqual and MatchSelector. A Match must therefore stand before the Code it applies to.
void EffectXmlParser::ParseMatch(TiXmlElement* pElement)
{
    const std::string* pValue = pElement->Attribute(std::string("Value"));
    std::string name;
    if (!pValue || !ParseVariableReference(*pValue, name)) {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    // The name is kept before Equal is read, so with an unreadable Equal the shader still gets a
    // selector, compared with the value m_MatchEqual already held (0 after BeginShaderElement).
    m_MatchVariable = name;
    const std::string* pEqual = pElement->Attribute(std::string("Equal"));
    if (!pEqual || !ReadEffectDecimal(*pEqual, &m_MatchEqual)) {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    std::uint32_t defaultValue = 0;
    const std::string* pDefault = pElement->Attribute(std::string("Default"));
    // -1 stands for no default. A negative Default ends up the same way, because MatchSelector
    // applies only values from 0 up.
    m_MatchDefault = pDefault && ReadEffectInteger(*pDefault, &defaultValue)
                         ? static_cast<std::int32_t>(defaultValue)
                         : -1;
}

// Null when the element has no Match. Otherwise the variable is declared for the current pass,
// without tuning names, before it is fetched.
EffectVariablePtr EffectXmlParser::MatchSelector()
{
    if (m_MatchVariable.empty())
        return nullptr;
    m_Technique.DeclareVariable(m_MatchVariable, m_PassIndex, "", "", "", "");
    EffectVariablePtr variable = m_Technique.GetVariable(m_MatchVariable);
    // The type rule leaves a variable of another kind as it is.
    if (m_MatchDefault >= 0)
        variable->SetDWORD(m_MatchDefault);
    return variable;
}

// Clears what the previous shader element left behind; without this its Match would also select
// the next shader. The name must be set before the children are parsed, as Code files its shader
// under it.
void EffectXmlParser::BeginShaderElement(TiXmlElement* pElement)
{
    m_MatchVariable.clear();
    m_MatchEqual = 0;
    m_MatchDefault = -1;
    const std::string* pName = pElement->Attribute(std::string("Name"));
    m_ShaderName = pName ? *pName : "";
}

// Children take effect in document order: Code uses the vertex elements and the Match known when
// it is reached, so both Declaration and Match belong before it. The loop also ends as soon as
// TakeCommand returns false.
void EffectXmlParser::ParseVertexShader(TiXmlElement* pElement)
{
    BeginShaderElement(pElement);
    for (TiXmlElement* pChild = pElement->FirstChildElement(); pChild && TakeCommand();
         pChild = pChild->NextSiblingElement()) {
        if (strcasecmp(pChild->Value(), "Declaration") == 0)
            ParseDeclaration(pChild);
        else if (strcasecmp(pChild->Value(), "Code") == 0)
            CompileVertexShader(pChild);
        else if (strcasecmp(pChild->Value(), "Match") == 0)
            ParseMatch(pChild);
    }
    // Link is handled after the children, so a Match inside the same element applies to the linked
    // shader as well.
    const std::string* pLink = pElement->Attribute(std::string("Link"));
    if (!pLink)
        return;
    // A link finds only shaders already created under a Name, so the named element must come
    // earlier in parsing order.
    auto found = m_NamedVertexShaders.find(*pLink);
    if (found == m_NamedVertexShaders.end()) {
        AddMessagef("Can't find link to vertex shader %s\n", pLink->c_str());
        return;
    }
    const NamedVertexShader& named = found->second;
    // The linked shader brings its own declaration and semantic names; only the match value and
    // selector come from this element.
    m_Pass.AddVertexShader(named.shader.Get(), named.declaration.Get(),
                           static_cast<std::int32_t>(m_MatchEqual), MatchSelector());
    m_Pass.SetRequiredStreams(named.semanticNames);
}

// Follows the same order as ParseVertexShader but has no Declaration child, and a link carries
// over the shader alone.
void EffectXmlParser::ParsePixelShader(TiXmlElement* pElement)
{
    BeginShaderElement(pElement);
    for (TiXmlElement* pChild = pElement->FirstChildElement(); pChild && TakeCommand();
         pChild = pChild->NextSiblingElement()) {
        if (strcasecmp(pChild->Value(), "Code") == 0)
            CompilePixelShader(pChild);
        else if (strcasecmp(pChild->Value(), "Match") == 0)
            ParseMatch(pChild);
    }
    const std::string* pLink = pElement->Attribute(std::string("Link"));
    if (!pLink)
        return;
    auto found = m_NamedPixelShaders.find(*pLink);
    if (found == m_NamedPixelShaders.end()) {
        AddMessagef("Can't find link to pixel shader %s\n", pLink->c_str());
        return;
    }
    m_Pass.AddPixelShader(found->second.Get(), static_cast<std::int32_t>(m_MatchEqual),
                          MatchSelector());
}

// Returns the compiled byte code, or null. Empty text gives null silently; a failed build adds the
// formatted errors first, so callers can simply return on null.
ComPtr<ID3DXBuffer> EffectXmlParser::BuildShaderCode(TiXmlElement* pCode, bool isVertex)
{
    std::string source = GetElementText(pCode);
    if (source.empty())
        return nullptr;
    const std::string* pType = pCode->Attribute(std::string("Type"));
    ComPtr<ID3DXBuffer> pShader;
    ComPtr<ID3DXBuffer> pErrors;
    HRESULT hr;
    // Without a Type, or with one other than "hlsl", the text is treated as assembly and gets no
    // prelude.
    if (!pType || strcasecmp(pType->c_str(), "hlsl") != 0) {
        hr =
            D3DXAssembleShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                               pShader.ReleaseAndGetAddressOf(), pErrors.ReleaseAndGetAddressOf());
    } else {
        // source itself is replaced, so the line numbers in compiler errors, which count the
        // prelude lines, index the same text in FormatShaderErrors.
        source = isVertex ? BuildVertexShaderPrelude(source) : BuildPixelShaderPrelude(source);
        const std::string* pProfile = pCode->Attribute(std::string("Profile"));
        const std::string* pEntry = pCode->Attribute(std::string("Entry"));
        hr = D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), nullptr, nullptr,
                               pEntry ? pEntry->c_str() : "main",
                               pProfile ? pProfile->c_str() : (isVertex ? "vs_2_0" : "ps_2_0"), 0,
                               pShader.ReleaseAndGetAddressOf(), pErrors.ReleaseAndGetAddressOf(),
                               nullptr);
    }
    if (SUCCEEDED(hr) && pShader)
        return pShader;
    // A failure may come without an error buffer; the message then carries an empty error text.
    const std::string errors =
        pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : std::string();
    AddMessagef(isVertex ? "Error in vertex shader: %s\n" : "Error in pixel shader: \n%s\n",
                FormatShaderErrors(source, errors).c_str());
    return nullptr;
}

// Builds the byte code before asking for a device, so source errors are reported even when there
// is no device. The shader enters the pass and the named list only after both device objects
// exist.
void EffectXmlParser::CompileVertexShader(TiXmlElement* pCode)
{
    ComPtr<ID3DXBuffer> pCodeBuffer = BuildShaderCode(pCode, true);
    if (!pCodeBuffer)
        return;
    IDirect3DDevice9* pDevice = ShaderDevice("vertex");
    if (!pDevice)
        return;
    ComPtr<IDirect3DVertexDeclaration9> pDeclaration;
    HRESULT hr = pDevice->CreateVertexDeclaration(m_VertexElements.data(),
                                                  pDeclaration.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        // The message is added before the throw, since nothing after it in this method runs.
        AddMessagef("Effect %s: Failed to create vertex declaration: %s\n",
                    m_pEffect->GetName().c_str(), DXGetErrorString(hr));
        throw ErrorVertexShaderLoading();
    }
    ComPtr<IDirect3DVertexShader9> pShader;
    hr = pDevice->CreateVertexShader(static_cast<const DWORD*>(pCodeBuffer->GetBufferPointer()),
                                     pShader.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        AddMessagef("Effect %s: Failed to create vertex shader: %s\n", m_pEffect->GetName().c_str(),
                    DXGetErrorString(hr));
        throw ErrorVertexShaderLoading();
    }
    m_Pass.AddVertexShader(pShader.Get(), pDeclaration.Get(),
                           static_cast<std::int32_t>(m_MatchEqual), MatchSelector());
    m_Pass.SetRequiredStreams(m_SemanticNames);
    // Stored with its declaration and semantic names, which a later Link needs. Using the same
    // Name again replaces the entry, and later links get the newer shader.
    if (!m_ShaderName.empty())
        m_NamedVertexShaders[m_ShaderName] = {pShader, m_SemanticNames, pDeclaration};
}

// The pixel counterpart of CompileVertexShader: no vertex declaration or stream names are
// involved, so the named list holds just the shader.
void EffectXmlParser::CompilePixelShader(TiXmlElement* pCode)
{
    ComPtr<ID3DXBuffer> pCodeBuffer = BuildShaderCode(pCode, false);
    if (!pCodeBuffer)
        return;
    IDirect3DDevice9* pDevice = ShaderDevice("pixel");
    if (!pDevice)
        return;
    ComPtr<IDirect3DPixelShader9> pShader;
    const HRESULT hr =
        pDevice->CreatePixelShader(static_cast<const DWORD*>(pCodeBuffer->GetBufferPointer()),
                                   pShader.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        AddMessagef("Effect %s: Failed to create pixel shader: %s\n", m_pEffect->GetName().c_str(),
                    DXGetErrorString(hr));
        throw ErrorPixelShaderLoading();
    }
    m_Pass.AddPixelShader(pShader.Get(), static_cast<std::int32_t>(m_MatchEqual), MatchSelector());
    if (!m_ShaderName.empty())
        m_NamedPixelShaders[m_ShaderName] = pShader;
}
