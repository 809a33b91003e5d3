// Packing a FixedFunctionState into its key and back: one list of fields (VisitFields) serves
// both directions, and Canonical folds away what cannot change the generated code.
#include "Platform/Direct3D/FixedFunction/FixedFunction.h"

#include <cassert>

namespace Platform::FixedFunction {

namespace {

// Bits 0x10 and 0x20 of an argument. Shifted right by one they become 0x18 and sit directly above
// the three source bits, which is how Arg fits both parts into five bits.
constexpr DWORD kArgModifierMask = D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;

// Appends values to the key at a running bit position, lowest bit first. The key does not record
// where a field lies, so CKeyReader has to be taken through the same fields in the same order and
// widths.
class CKeyWriter {
public:
    explicit CKeyWriter(FixedFunctionKey& key) : m_Key(key) {}

    template <class T>
    void operator()(const T& field, unsigned bits)
    {
        Put(static_cast<std::uint64_t>(field), bits);
    }
    // An argument in five bits: its source (0-5) and its two modifier flags.
    void Arg(const std::uint8_t& arg) { Put((arg & 7u) | (arg & kArgModifierMask) >> 1, 5); }

private:
    // Only ever sets bits, so the key's words must be zero when writing starts. Bits of value
    // above the given width are dropped: a 9 written into 3 bits would read back as 1, which is
    // why Canonical brings fields into range first. Going bit by bit lets a field straddle two
    // words.
    void Put(std::uint64_t value, unsigned bits)
    {
        assert(m_Pos + bits <= 64 * m_Key.words.size() && "the key's fields outgrew its words");
        for (unsigned i = 0; i < bits; ++i, ++m_Pos)
            if (value >> i & 1)
                m_Key.words[m_Pos / 64] |= std::uint64_t{1} << (m_Pos % 64);
    }

    FixedFunctionKey& m_Key;
    unsigned m_Pos = 0;
};

class CKeyReader {
public:
    explicit CKeyReader(const FixedFunctionKey& key) : m_Key(key) {}

    template <class T>
    void operator()(T& field, unsigned bits)
    {
        field = static_cast<T>(Get(bits));
    }
    void Arg(std::uint8_t& arg)
    {
        const auto value = static_cast<std::uint8_t>(Get(5));
        // Undoes the writer's shift: D3DTA_TEXTURE with D3DTA_COMPLEMENT is 0x12, is stored as
        // 0x0A and comes back as 0x12.
        arg = static_cast<std::uint8_t>((value & 7u) | (value & 0x18u) << 1);
    }

private:
    std::uint64_t Get(unsigned bits)
    {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < bits; ++i, ++m_Pos)
            value |= (m_Key.words[m_Pos / 64] >> (m_Pos % 64) & 1) << i;
        return value;
    }

    const FixedFunctionKey& m_Key;
    unsigned m_Pos = 0;
};

// Every field of the state with the bits it takes in the key (511 of 512).
template <class State, class Codec>
void VisitFields(State& s, Codec& f)
{
    f(s.pretransformed, 1);
    f(s.hasNormal, 1);
    f(s.hasDiffuse, 1);
    f(s.hasSpecular, 1);
    for (auto& size : s.texCoordSizes)
        f(size, 3);
    f(s.vertexBlendWeights, 2);
    f(s.lighting, 1);
    f(s.normalizeNormals, 1);
    f(s.localViewer, 1);
    f(s.colorVertex, 1);
    f(s.specularEnable, 1);
    f(s.diffuseSource, 2);
    f(s.specularSource, 2);
    f(s.ambientSource, 2);
    f(s.emissiveSource, 2);
    for (auto& light : s.lights)
        f(light, 2);
    f(s.fogEnable, 1);
    f(s.fogTableMode, 2);
    f(s.fogVertexMode, 2);
    f(s.rangeFog, 1);
    f(s.fogFromW, 1);
    f(s.flatShading, 1);
    f(s.clipPlaneMask, 6);
    f(s.pointSprite, 1);
    f(s.pointScale, 1);
    f(s.alphaFunc, 4);
    // A stage takes 54 bits. One bit is left over in the whole key, so widening a field here,
    // which costs a bit in every stage, needs a larger key.
    for (auto& stage : s.stages) {
        f(stage.colorOp, 5);
        f.Arg(stage.colorArg0);
        f.Arg(stage.colorArg1);
        f.Arg(stage.colorArg2);
        f(stage.alphaOp, 5);
        f.Arg(stage.alphaArg0);
        f.Arg(stage.alphaArg1);
        f.Arg(stage.alphaArg2);
        f(stage.resultArg, 3);
        f(stage.texCoordIndex, 3);
        f(stage.texCoordGeneration, 2);
        f(stage.transformCount, 3);
        f(stage.transformProjected, 1);
        f(stage.texture, 2);
    }
}

// Which of arg0, arg1, arg2 an operation reads (bits 0-2).
unsigned ArgumentsOf(std::uint8_t op)
{
    switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_BUMPENVMAP:  // the bump operations read their stage's texture only
    case D3DTOP_BUMPENVMAPLUMINANCE:
        return 0;
    case D3DTOP_SELECTARG1:
        return 2;
    case D3DTOP_SELECTARG2:
        return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
        return 7;
    default:
        return 6;
    }
}

// An argument the operation does not read takes the default, so states that differ only there
// share a key. For one that is read, a source above D3DTA_TEMP (5) becomes D3DTA_CURRENT (1) and
// the modifiers stay: 0x17 turns into 0x11.
std::uint8_t CanonicalArg(std::uint8_t arg, bool used, std::uint8_t unusedValue)
{
    if (!used)
        return unusedValue;
    const std::uint8_t source = arg & D3DTA_SELECTMASK;
    return static_cast<std::uint8_t>((source <= D3DTA_TEMP ? source : D3DTA_CURRENT) |
                                     (arg & kArgModifierMask));
}

// Settles the alpha operation first, because the arguments to keep are looked up from the final
// one: D3DTOP_MODULATEALPHA_ADDCOLOR turns into D3DTOP_SELECTARG1, which reads alphaArg1 alone, so
// alphaArg0 and alphaArg2 go back to their defaults. The caller must have brought colorOp into
// range already.
void CanonicalStageOps(TextureStageState& stage)
{
    const TextureStageState defaults;
    if (stage.alphaOp == 0 || stage.alphaOp > D3DTOP_LERP || stage.alphaOp == D3DTOP_BUMPENVMAP ||
        stage.alphaOp == D3DTOP_BUMPENVMAPLUMINANCE)
        stage.alphaOp = D3DTOP_DISABLE;  // no alpha of its own: the current alpha passes
    else if (stage.alphaOp >= D3DTOP_MODULATEALPHA_ADDCOLOR &&
             stage.alphaOp <= D3DTOP_MODULATEINVCOLOR_ADDALPHA)
        stage.alphaOp = D3DTOP_SELECTARG1;  // colour-only operations give their first alpha
    const unsigned colorArgs = ArgumentsOf(stage.colorOp);
    const unsigned alphaArgs = ArgumentsOf(stage.alphaOp);
    stage.colorArg0 = CanonicalArg(stage.colorArg0, colorArgs & 1, defaults.colorArg0);
    stage.colorArg1 = CanonicalArg(stage.colorArg1, colorArgs & 2, defaults.colorArg1);
    stage.colorArg2 = CanonicalArg(stage.colorArg2, colorArgs & 4, defaults.colorArg2);
    stage.alphaArg0 = CanonicalArg(stage.alphaArg0, alphaArgs & 1, defaults.alphaArg0);
    stage.alphaArg1 = CanonicalArg(stage.alphaArg1, alphaArgs & 2, defaults.alphaArg1);
    stage.alphaArg2 = CanonicalArg(stage.alphaArg2, alphaArgs & 4, defaults.alphaArg2);
    if (stage.resultArg != D3DTA_TEMP)
        stage.resultArg = D3DTA_CURRENT;
}

// Works on its own copy, and the order of its steps matters. The pretransformed block switches
// lighting off before the lights and material sources are examined, and the stages' coordinates
// are settled before normalizeNormals and localViewer, which depend on them.
FixedFunctionState Canonical(FixedFunctionState s)
{
    const FixedFunctionState defaults;
    for (auto& size : s.texCoordSizes)
        size = size > 4 ? 4 : size;
    if (s.vertexBlendWeights > 3)
        s.vertexBlendWeights = 0;  // tweening and indexed-only modes draw unblended
    // Anything outside the D3DCMP range of 1 to 8 is taken as D3DCMP_ALWAYS (8).
    if (s.alphaFunc < 1 || s.alphaFunc > 8)
        s.alphaFunc = 8;
    s.clipPlaneMask &= 0x3F;
    for (FogFormula* mode : {&s.fogTableMode, &s.fogVertexMode})
        if (static_cast<std::uint8_t>(*mode) > 3)
            *mode = FogFormula::None;

    if (s.pretransformed) {
        // Screen-space vertices skip the whole vertex pipeline but for their colours.
        s.hasNormal = false;
        s.vertexBlendWeights = 0;
        s.lighting = false;
        s.clipPlaneMask = 0;
        s.pointScale = false;
        s.fogVertexMode = FogFormula::None;
        s.rangeFog = false;
        for (TextureStageState& stage : s.stages) {
            stage.texCoordGeneration = TexCoordGeneration::None;
            stage.transformCount = 0;
            stage.transformProjected = false;
        }
    }

    bool ended = false;
    // The first Off entry ends the list: if entries 0 and 2 hold lights and entry 1 is Off, entry
    // 2 is turned Off too. Without lighting the whole list becomes Off.
    for (LightKind& light : s.lights) {
        if (static_cast<std::uint8_t>(light) > 3)
            light = LightKind::Off;
        ended = ended || light == LightKind::Off || !s.lighting;
        if (ended)
            light = LightKind::Off;
    }
    for (std::uint8_t* source :
         {&s.diffuseSource, &s.specularSource, &s.ambientSource, &s.emissiveSource}) {
        // A vertex colour that is not there falls back to the material, as on Direct3D.
        if (!s.colorVertex || *source > 2 || (*source == 1 && !s.hasDiffuse) ||
            (*source == 2 && !s.hasSpecular))
            *source = 0;
    }
    // Without lighting the material sources have no effect, so the values chosen above give way to
    // the defaults. colorVertex is reset only here because the loop above still reads it.
    if (!s.lighting) {
        s.diffuseSource = defaults.diffuseSource;
        s.specularSource = defaults.specularSource;
        s.ambientSource = defaults.ambientSource;
        s.emissiveSource = defaults.emissiveSource;
        s.colorVertex = defaults.colorVertex;
    }
    bool generatesFromNormals = false;
    bool reflects = false;
    for (TextureStageState& stage : s.stages) {
        stage.texCoordIndex &= 7;
        if (static_cast<std::uint8_t>(stage.texCoordGeneration) > 3)
            stage.texCoordGeneration = TexCoordGeneration::None;
        if (stage.transformCount > 4)
            stage.transformCount = 0;
        if (stage.transformCount == 0)
            stage.transformProjected = false;
        // Generated coordinates replace the vertex's own set, so the number of that set must not
        // make two keys differ.
        if (stage.texCoordGeneration != TexCoordGeneration::None)
            stage.texCoordIndex = 0;
        generatesFromNormals |=
            stage.texCoordGeneration == TexCoordGeneration::CameraSpaceNormal ||
            stage.texCoordGeneration == TexCoordGeneration::CameraSpaceReflectionVector;
        reflects |= stage.texCoordGeneration == TexCoordGeneration::CameraSpaceReflectionVector;
    }
    // Normals matter to lighting and to coordinates generated from them; with neither, the flag
    // would only split keys.
    if (!s.lighting && !generatesFromNormals)
        s.normalizeNormals = false;
    // The viewer's position counts for specular highlights and for reflection vectors, so either
    // one keeps the flag.
    if (!(s.lighting && s.specularEnable) && !reflects)
        s.localViewer = defaults.localViewer;

    if (!s.fogEnable) {
        s.fogTableMode = s.fogVertexMode = FogFormula::None;
        s.rangeFog = s.fogFromW = false;
    } else if (s.fogTableMode != FogFormula::None) {
        s.fogVertexMode = FogFormula::None;  // table fog wins over vertex fog
        s.rangeFog = false;
    } else {
        // fogFromW is kept for table fog alone, and rangeFog only where a vertex fog formula is in
        // force.
        s.fogFromW = false;
        if (s.fogVertexMode == FogFormula::None)
            s.rangeFog = false;
    }

    // The first disabled colour operation ends the cascade; the stages after it combine nothing
    // but still pass their coordinates on (a pixel shader may read them).
    bool disabled = false;
    // Runs the cascade in stage order, since one disabled stage switches off those after it.
    // CanonicalStageOps comes last so that it also resets the arguments of stages just disabled.
    for (TextureStageState& stage : s.stages) {
        if (stage.colorOp == 0 || stage.colorOp > D3DTOP_LERP)
            stage.colorOp = D3DTOP_DISABLE;
        disabled = disabled || stage.colorOp == D3DTOP_DISABLE;
        if (disabled) {
            const TextureStageState off;
            stage.colorOp = off.colorOp;
            stage.alphaOp = off.alphaOp;
            stage.texture = off.texture;
            stage.resultArg = off.resultArg;
        }
        if (static_cast<std::uint8_t>(stage.texture) > 3)
            stage.texture = StageTexture::None;
        CanonicalStageOps(stage);
    }
    return s;
}

}  // namespace

// Mixes the words in order, relying on unsigned arithmetic wrapping around. The closing shift
// folds high bits into the low ones, which also helps where size_t is narrower than 64 bits.
// Different keys can still share a hash.
std::size_t FixedFunctionKey::Hash() const
{
    std::uint64_t hash = 0x9E3779B97F4A7C15u;
    for (std::uint64_t word : words) {
        hash ^= word + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
        hash *= 0xFF51AFD7ED558CCDu;
    }
    return static_cast<std::size_t>(hash ^ hash >> 33);
}

// Packs the canonical form, not the state as given, so states that differ only in settings without
// effect yield equal keys.
FixedFunctionKey MakeFixedFunctionKey(const FixedFunctionState& state)
{
    const FixedFunctionState canonical = Canonical(state);
    FixedFunctionKey key;
    CKeyWriter writer(key);
    VisitFields(canonical, writer);
    return key;
}

// Canonical runs again because the bit widths admit values outside a field's range: a coordinate
// size read as 7 is brought down to 4.
FixedFunctionState UnpackFixedFunctionKey(const FixedFunctionKey& key)
{
    FixedFunctionState state;
    CKeyReader reader(key);
    VisitFields(state, reader);
    return Canonical(state);
}

}  // namespace Platform::FixedFunction
