// Keyword tables and value rules of the state commands.
#include "EffectStateTables.h"

#include "EffectNumbers.h"
#include "Graphics/RenderStateNames.h"

#include <bit>
#include <cctype>
#include <map>
#include <span>

namespace {

using NameTable = std::map<std::string, DWORD>;

// Selects the branch of ConvertValue, and with it both the accepted spelling and the wording of
// the error text.
enum class ValueForm { Keyword, Integer, Float, Boolean, IntegerOrKeyword };

// Ties a state to the form of its value. pKeywords is dereferenced without a test for the two
// keyword forms, so it must be set there; the other forms pass nullptr. It points at
// function-local static tables, which outlive every rule that refers to them.
struct ValueRule {
    ValueForm form;
    const NameTable* pKeywords;  // Keyword and IntegerOrKeyword
};

// The map iterates in key order, not in the order of the initializer: the filter table gives
// "ANISOTROPIC, LINEAR, NONE, POINT".
std::string JoinKeys(const NameTable& table)
{
    std::string joined;
    for (const auto& [key, value] : table) {
        if (!joined.empty())
            joined += ", ";
        joined += key;
    }
    return joined;
}

// Matches the whole text against a key, ignoring case but not blanks: "linear" finds LINEAR, "
// linear" does not. `expected` is left alone on a hit, so callers must pass it in empty to be able
// to tell a hit from a miss.
DWORD LookupName(const NameTable& table, const std::string& text, std::string& expected)
{
    auto found = table.find(UpperCaseAscii(text));
    if (found != table.end())
        return found->second;
    expected = JoinKeys(table);
    return 0;
}

// Brings every value form into one DWORD, the type in which Direct3D 9 takes state values. Like
// LookupName it writes `expected` only on failure, and the 0 returned then means nothing by
// itself.
DWORD ConvertValue(const ValueRule& rule, const std::string& text, std::string& expected)
{
    std::uint32_t integer = 0;
    float number = 0.0f;
    switch (rule.form) {
    case ValueForm::Keyword:
        return LookupName(*rule.pKeywords, text, expected);
    case ValueForm::Integer:
        if (ReadEffectInteger(text, &integer))
            return integer;
        expected = "dec or hex number";
        return 0;
    case ValueForm::Float:
        // Direct3D 9 expects the bits of a float in the DWORD, not its rounded value: 0.5 must
        // become 0x3F000000, where a numeric cast would give 0.
        if (ReadEffectFloat(text, &number))
            return std::bit_cast<DWORD>(number);
        expected = "float number";
        return 0;
    // Only the two words count, in either case. "1" and "0" are refused, although those are the
    // numbers the words turn into.
    case ValueForm::Boolean: {
        const std::string upper = UpperCaseAscii(text);
        if (upper == "FALSE" || upper == "TRUE")
            return upper == "TRUE" ? 1 : 0;
        expected = "TRUE or FALSE";
        return 0;
    }
    case ValueForm::IntegerOrKeyword:
        // The number is tried first. For D3DTSS_TEXCOORDINDEX "2" gives 2, and "CameraSpaceNormal"
        // falls through to the keywords and gives 0x10000.
        if (ReadEffectInteger(text, &integer))
            return integer;
        // Searches the map directly because LookupName would fill `expected` with the keywords
        // alone and leave out that numbers are accepted too.
        if (auto found = rule.pKeywords->find(UpperCaseAscii(text)); found != rule.pKeywords->end())
            return found->second;
        expected = "Dec or Hex number or " + JoinKeys(*rule.pKeywords);
        return 0;
    }
    // Reached only if the form holds a value outside the enumerators, since every case above
    // returns.
    return 0;
}

// A state outside every row of its rules yields 0 without a message.
DWORD ConvertByState(const std::map<DWORD, ValueRule>& rules, DWORD state, const std::string& text,
                     std::string& expected)
{
    // A state without a rule leaves `expected` empty, so ParseStateElement treats the 0 as a
    // converted value and adds the command. A name that is added to a state table therefore needs
    // a row in the rules as well.
    auto found = rules.find(state);
    return found == rules.end() ? 0 : ConvertValue(found->second, text, expected);
}

// Gives every listed state the same rule.
void AddRule(std::map<DWORD, ValueRule>& rules, std::initializer_list<DWORD> states, ValueRule rule)
{
    // emplace does not overwrite: a state listed in two calls keeps the rule of the first.
    for (DWORD state : states)
        rules.emplace(state, rule);
}

// The state tables name each state once, in mixed case; the documents write them in upper case.
template <class Info, class State>
NameTable UpperCaseNames(std::span<const Info> table, State Info::*state)
{
    // The member pointer lets one template serve info structs whose state field differs in name
    // and type. Should two names become equal in upper case, the first entry of the span is kept.
    NameTable names;
    for (const Info& info : table)
        names.emplace(UpperCaseAscii(info.Name), static_cast<DWORD>(info.*state));
    return names;
}

// Built on the first call and then shared; the returned reference stays valid for the rest of the
// program.
const NameTable& TextureStageStateNames()
{
    static const NameTable s_Table =
        UpperCaseNames(GetTextureStageStateTable(), &TextureStageStateInfo::Type);
    return s_Table;
}

// Value rules of the texture-stage states, keyed by D3DTSS_ number. The keyword tables hold the
// values of the matching Direct3D 9 enumerations and flags.
const std::map<DWORD, ValueRule>& TextureStageRules()
{
    // These are D3DTEXTUREOP values, shared by the color and the alpha operation.
    static const NameTable s_Operations = {{"DISABLE", 1},
                                           {"SELECTARG1", 2},
                                           {"SELECTARG2", 3},
                                           {"MODULATE", 4},
                                           {"MODULATE2X", 5},
                                           {"MODULATE4X", 6},
                                           {"ADD", 7},
                                           {"ADDSIGNED", 8},
                                           {"ADDSIGNED2X", 9},
                                           {"SUBTRACT", 10},
                                           {"ADDSMOOTH", 11},
                                           {"BLENDDIFFUSEALPHA", 12},
                                           {"BLENDTEXTUREALPHA", 13},
                                           {"BLENDFACTORALPHA", 14},
                                           {"BLENDTEXTUREALPHAPM", 15},
                                           {"BLENDCURRENTALPHA", 16},
                                           {"PREMODULATE", 17},
                                           {"MODULATEALPHAADDCOLOR", 18},
                                           {"MODULATECOLORADDALPHA", 19},
                                           {"MODULATEINVALPHAADDCOLOR", 20},
                                           {"MODULATEINVCOLORADDALPHA", 21},
                                           {"BUMPENVMAP", 22},
                                           {"BUMPENVMAPLUMINANCE", 23},
                                           {"DOTPRODUCT3", 24},
                                           {"MULTIPLYADD", 25},
                                           {"LERP", 26}};
    // D3DTA_ argument selectors. The modifier flags D3DTA_COMPLEMENT and D3DTA_ALPHAREPLICATE have
    // no key, so an argument that names one is reported as an error.
    static const NameTable s_Arguments = {{"DIFFUSE", 0},    {"CURRENT", 1},  {"TEXTURE", 2},
                                          {"TFACTOR", 3},    {"SPECULAR", 4}, {"TEMP", 5},
                                          {"SELECTMASK", 15}};
    // The source sits in the upper 16 bits and the coordinate set index in the lower 16, so a
    // keyword alone selects index 0.
    static const NameTable s_CoordinateSources = {{"CAMERASPACENORMAL", 0x10000},
                                                  {"CAMERASPACEPOSITION", 0x20000},
                                                  {"CAMERASPACEREFLECTIONVECTOR", 0x30000}};
    // PROJECTED is a flag added to the count, as in COUNT3|PROJECTED = 3 + 256 = 259. Lookup
    // compares whole keys and does not split at the bar, so each combination has its own entry;
    // "PROJECTED|COUNT3" or blanks around the bar are not found.
    static const NameTable s_TransformFlags = {{"DISABLE", 0},
                                               {"COUNT1", 1},
                                               {"COUNT2", 2},
                                               {"COUNT3", 3},
                                               {"COUNT4", 4},
                                               {"PROJECTED", 256},
                                               {"COUNT1|PROJECTED", 257},
                                               {"COUNT2|PROJECTED", 258},
                                               {"COUNT3|PROJECTED", 259},
                                               {"COUNT4|PROJECTED", 260}};
    // The lambda runs once, when the static is initialized. It needs no capture because the tables
    // are statics too, and the rules store their addresses rather than copies.
    static const std::map<DWORD, ValueRule> s_Rules = [] {
        std::map<DWORD, ValueRule> rules;
        AddRule(rules, {D3DTSS_COLOROP, D3DTSS_ALPHAOP}, {ValueForm::Keyword, &s_Operations});
        AddRule(rules,
                {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                 D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG},
                {ValueForm::Keyword, &s_Arguments});
        AddRule(rules,
                {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10, D3DTSS_BUMPENVMAT11,
                 D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET},
                {ValueForm::Float, nullptr});
        // The only state here that takes a plain number as well: the index of a coordinate set.
        AddRule(rules, {D3DTSS_TEXCOORDINDEX}, {ValueForm::IntegerOrKeyword, &s_CoordinateSources});
        AddRule(rules, {D3DTSS_TEXTURETRANSFORMFLAGS}, {ValueForm::Keyword, &s_TransformFlags});
        return rules;
    }();
    return s_Rules;
}

// Value rules of the sampler states. Every state that LookupSamplerState can return has a row
// here, so no known name falls into the silent 0 of ConvertByState.
const std::map<DWORD, ValueRule>& SamplerRules()
{
    static const NameTable s_Address = {
        {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
    // NONE is 0, the same number a failed lookup returns; only `expected` separates "NONE" from a
    // misspelled filter.
    static const NameTable s_Filter = {
        {"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3}};
    static const std::map<DWORD, ValueRule> s_Rules = [] {
        std::map<DWORD, ValueRule> rules;
        AddRule(rules, {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW},
                {ValueForm::Keyword, &s_Address});
        AddRule(rules, {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER},
                {ValueForm::Keyword, &s_Filter});
        // A bias may be negative, and its sign survives as part of the float bits: -0.5 is stored
        // as 0xBF000000.
        AddRule(rules, {D3DSAMP_MIPMAPLODBIAS}, {ValueForm::Float, nullptr});
        AddRule(rules, {D3DSAMP_BORDERCOLOR, D3DSAMP_MAXMIPLEVEL, D3DSAMP_MAXANISOTROPY},
                {ValueForm::Integer, nullptr});
        return rules;
    }();
    return s_Rules;
}

// The names come from the shared render-state table, while RenderStateRules is written by hand
// below. A name can thus be known here independently of whether a value rule exists for it.
const NameTable& RenderStateNames()
{
    static const NameTable s_Table = UpperCaseNames(GetRenderStateTable(), &RenderStateInfo::State);
    return s_Table;
}

// Value rules of the render states. One word can stand for different numbers depending on the
// state, which is why each enumeration has a table of its own: ZERO is 1 as a blend factor and 2
// as a stencil operation.
const std::map<DWORD, ValueRule>& RenderStateRules()
{
    // USEW is the third choice that keeps D3DRS_ZENABLE out of the Boolean group below.
    static const NameTable s_ZEnable = {{"FALSE", 0}, {"TRUE", 1}, {"USEW", 2}};
    static const NameTable s_Fill = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
    static const NameTable s_Shade = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
    static const NameTable s_Blend = {{"ZERO", 1},
                                      {"ONE", 2},
                                      {"SRCCOLOR", 3},
                                      {"INVSRCCOLOR", 4},
                                      {"SRCALPHA", 5},
                                      {"INVSRCALPHA", 6},
                                      {"DESTALPHA", 7},
                                      {"INVDESTALPHA", 8},
                                      {"DESTCOLOR", 9},
                                      {"INVDESTCOLOR", 10},
                                      {"SRCALPHASAT", 11},
                                      {"BOTHSRCALPHA", 12},
                                      {"BOTHINVSRCALPHA", 13}};
    static const NameTable s_Cull = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
    // D3DCMPFUNC values, shared by the depth, alpha and stencil tests. They start at 1, so the 0
    // of a failed lookup is not a comparison.
    static const NameTable s_Compare = {{"NEVER", 1},        {"LESS", 2},    {"EQUAL", 3},
                                        {"LESSEQUAL", 4},    {"GREATER", 5}, {"NOTEQUAL", 6},
                                        {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
    static const NameTable s_Fog = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
    static const NameTable s_Stencil = {{"KEEP", 1},    {"ZERO", 2},    {"REPLACE", 3},
                                        {"INCRSAT", 4}, {"DECRSAT", 5}, {"INVERT", 6},
                                        {"INCR", 7},    {"DECR", 8}};
    static const NameTable s_MaterialSource = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
    // The numbers do not follow the names throughout: 0WEIGHTS is 256 and TWEENING 255, as in
    // D3DVERTEXBLENDFLAGS, while 0 means DISABLE. Digits sort before letters, so the error text
    // begins with 0WEIGHTS.
    static const NameTable s_VertexBlend = {{"DISABLE", 0},  {"1WEIGHTS", 1},   {"2WEIGHTS", 2},
                                            {"3WEIGHTS", 3}, {"TWEENING", 255}, {"0WEIGHTS", 256}};
    static const NameTable s_PatchEdge = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
    // Reversed against the usual sense of a switch: ENABLE is 0 and DISABLE is 1, as in
    // D3DDEBUGMONITORTOKENS. A Boolean rule would turn the meaning around.
    static const NameTable s_DebugMonitor = {{"ENABLE", 0}, {"DISABLE", 1}};
    static const NameTable s_BlendOp = {
        {"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
    static const std::map<DWORD, ValueRule> s_Rules = [] {
        std::map<DWORD, ValueRule> rules;
        AddRule(rules, {D3DRS_ZENABLE}, {ValueForm::Keyword, &s_ZEnable});
        AddRule(rules, {D3DRS_FILLMODE}, {ValueForm::Keyword, &s_Fill});
        AddRule(rules, {D3DRS_SHADEMODE}, {ValueForm::Keyword, &s_Shade});
        // Plain on/off states, which accept the words TRUE and FALSE but no numbers.
        AddRule(rules,
                {D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_DITHERENABLE,
                 D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE, D3DRS_SPECULARENABLE,
                 D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE, D3DRS_CLIPPING, D3DRS_LIGHTING,
                 D3DRS_COLORVERTEX, D3DRS_LOCALVIEWER, D3DRS_NORMALIZENORMALS,
                 D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_MULTISAMPLEANTIALIAS,
                 D3DRS_INDEXEDVERTEXBLENDENABLE},
                {ValueForm::Boolean, nullptr});
        AddRule(rules, {D3DRS_SRCBLEND, D3DRS_DESTBLEND}, {ValueForm::Keyword, &s_Blend});
        AddRule(rules, {D3DRS_CULLMODE}, {ValueForm::Keyword, &s_Cull});
        AddRule(rules, {D3DRS_ZFUNC, D3DRS_ALPHAFUNC, D3DRS_STENCILFUNC},
                {ValueForm::Keyword, &s_Compare});
        // Colors, masks and reference values are passed on as the number read. Flag names are not
        // known here, so a mask must be written as its sum: 7 for red, green and blue in
        // D3DRS_COLORWRITEENABLE (1 + 2 + 4).
        AddRule(rules,
                {D3DRS_ALPHAREF, D3DRS_FOGCOLOR, D3DRS_STENCILREF, D3DRS_STENCILMASK,
                 D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2,
                 D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5, D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_AMBIENT,
                 D3DRS_CLIPPLANEENABLE, D3DRS_MULTISAMPLEMASK, D3DRS_COLORWRITEENABLE},
                {ValueForm::Integer, nullptr});
        AddRule(rules, {D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE}, {ValueForm::Keyword, &s_Fog});
        // Float states are stored as bits. D3DRS_DEPTHBIAS belongs here because Direct3D 9 reads
        // it as a float, so an integer rule would turn a bias of 1 into a tiny fraction.
        AddRule(rules,
                {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_POINTSIZE,
                 D3DRS_POINTSIZE_MIN, D3DRS_POINTSCALE_A, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
                 D3DRS_POINTSIZE_MAX, D3DRS_TWEENFACTOR, D3DRS_DEPTHBIAS},
                {ValueForm::Float, nullptr});
        AddRule(rules, {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS},
                {ValueForm::Keyword, &s_Stencil});
        AddRule(rules,
                {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                 D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE},
                {ValueForm::Keyword, &s_MaterialSource});
        AddRule(rules, {D3DRS_VERTEXBLEND}, {ValueForm::Keyword, &s_VertexBlend});
        AddRule(rules, {D3DRS_PATCHEDGESTYLE}, {ValueForm::Keyword, &s_PatchEdge});
        AddRule(rules, {D3DRS_DEBUGMONITORTOKEN}, {ValueForm::Keyword, &s_DebugMonitor});
        AddRule(rules, {D3DRS_BLENDOP}, {ValueForm::Keyword, &s_BlendOp});
        return rules;
    }();
    return s_Rules;
}

}  // namespace

// Takes its argument by value and changes that copy, so the caller's text stays as written and can
// be quoted in messages. std::toupper follows the C locale; in the default "C" locale only a to z
// change.
std::string UpperCaseAscii(std::string text)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

DWORD LookupTextureStageState(const std::string& name, std::string& expected)
{
    return LookupName(TextureStageStateNames(), name, expected);
}

// `state` must be the number that LookupTextureStageState returned, since it picks the rule the
// text is checked against.
DWORD ParseTextureStageValue(DWORD state, const std::string& text, std::string& expected)
{
    return ConvertByState(TextureStageRules(), state, text, expected);
}

// The numbers are written out here but named by D3DSAMP_ constants in SamplerRules. Both must
// agree, as with ADDRESSU = 1 = D3DSAMP_ADDRESSU, or a value would be checked against another
// state's rule.
DWORD LookupSamplerState(const std::string& name, std::string& expected)
{
    static const NameTable s_Table = {
        {"ADDRESSU", 1},    {"ADDRESSV", 2},      {"ADDRESSW", 3},  {"BORDERCOLOR", 4},
        {"MAGFILTER", 5},   {"MINFILTER", 6},     {"MIPFILTER", 7}, {"MIPMAPLODBIAS", 8},
        {"MAXMIPLEVEL", 9}, {"MAXANISOTROPY", 10}};
    return LookupName(s_Table, name, expected);
}

DWORD ParseSamplerValue(DWORD state, const std::string& text, std::string& expected)
{
    return ConvertByState(SamplerRules(), state, text, expected);
}

DWORD LookupRenderState(const std::string& name, std::string& expected)
{
    return LookupName(RenderStateNames(), name, expected);
}

// Takes the text before the state, the reverse of the two sibling functions, so it cannot be
// passed as a StateConversion directly.
DWORD ParseRenderStateValue(const std::string& text, DWORD state, std::string& expected)
{
    return ConvertByState(RenderStateRules(), state, text, expected);
}

// D3DTRANSFORMSTATETYPE values; texture stage n is 16 + n, so TEXTURE3 is 19. World matrices have
// no key, and "WORLD" is reported as an error.
DWORD LookupTransform(const std::string& name, std::string& expected)
{
    static const NameTable s_Table = {
        {"VIEW", 2},      {"PROJECTION", 3}, {"TEXTURE0", 16}, {"TEXTURE1", 17}, {"TEXTURE2", 18},
        {"TEXTURE3", 19}, {"TEXTURE4", 20},  {"TEXTURE5", 21}, {"TEXTURE6", 22}, {"TEXTURE7", 23}};
    return LookupName(s_Table, name, expected);
}

// FLOAT1 is 0 in D3DDECLTYPE, the same as the result of a miss, so the caller has to test
// `expected`. The cast loses nothing: Direct3D 9 stores the type of a vertex element in a byte.
BYTE LookupDeclType(const std::string& name, std::string& expected)
{
    static const NameTable s_Table = {
        {"FLOAT1", D3DDECLTYPE_FLOAT1},  {"FLOAT2", D3DDECLTYPE_FLOAT2},
        {"FLOAT3", D3DDECLTYPE_FLOAT3},  {"FLOAT4", D3DDECLTYPE_FLOAT4},
        {"COLOR", D3DDECLTYPE_D3DCOLOR}, {"UBYTE4", D3DDECLTYPE_UBYTE4},
        {"SHORT2", D3DDECLTYPE_SHORT2},  {"SHORT4", D3DDECLTYPE_SHORT4}};
    return static_cast<BYTE>(LookupName(s_Table, name, expected));
}

// POSITION is 0 in D3DDECLUSAGE, so a miss shows only in `expected`, as with the types. COLOR is a
// usage here and a storage type in LookupDeclType; the two numbers are unrelated.
BYTE LookupDeclUsage(const std::string& name, std::string& expected)
{
    static const NameTable s_Table = {
        {"POSITION", D3DDECLUSAGE_POSITION},         {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},         {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL},         {"COLOR", D3DDECLUSAGE_COLOR}};
    return static_cast<BYTE>(LookupName(s_Table, name, expected));
}
