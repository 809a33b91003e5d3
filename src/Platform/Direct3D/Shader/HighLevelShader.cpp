/*
 * Packs a compiled GLSL body and its interface into one comment block of a Direct3D token stream,
 * and unpacks it again with checks. The encoder lays the parts out as a byte list and then folds
 * the bytes into DWORDs; the decoder first compares the token count with the block's length and
 * then hands the payload to a reader that keeps a byte offset. Both sides walk the same order of
 * inputs, outputs, samplers and body, so a change of layout has to be made in both.
 */
#include "Platform/Direct3D/Shader/HighLevelShader.h"

namespace Platform::Shader {

namespace {

constexpr std::uint32_t kCommentOpcode = 0xFFFE;
constexpr std::uint32_t kMaxCommentLength = 0x7FFF;
constexpr std::uint32_t kMarker = 0x4C48444E;  // "NDHL"
constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::size_t kMaxVaryings = 16;

// The count is cut to one byte here, so the caller has to check it against kMaxVaryings first.
void PutVaryings(const std::vector<HighLevelVarying>& list, std::vector<std::uint8_t>& bytes)
{
    bytes.push_back(static_cast<std::uint8_t>(list.size()));
    for (const HighLevelVarying& varying : list) {
        bytes.push_back(static_cast<std::uint8_t>(varying.semantic.usage));
        bytes.push_back(varying.semantic.index);
        bytes.push_back(varying.components);
    }
}

// Reads the payload bytes with every length checked against what is there.
class CPayloadReader {
public:
    explicit CPayloadReader(std::span<const std::uint32_t> words) : m_Words(words) {}

    // Takes the bytes of a word from the low end up: offset 5 is bits 8 to 15 of word 1. At the
    // end of the words it fails and leaves both value and offset as they were.
    bool Byte(std::uint8_t& value)
    {
        if (m_Offset >= m_Words.size() * 4)
            return false;
        value = static_cast<std::uint8_t>(m_Words[m_Offset / 4] >> (8 * (m_Offset % 4)));
        ++m_Offset;
        return true;
    }

    // Appends to the list as it goes, so a failure can leave the entries read before it.
    bool Varyings(std::vector<HighLevelVarying>& list)
    {
        std::uint8_t count = 0;
        if (!Byte(count) || count > kMaxVaryings)
            return false;
        for (unsigned n = 0; n < count; ++n) {
            std::uint8_t usage = 0;
            HighLevelVarying varying;
            // The reads run left to right in the order PutVaryings wrote them, and usage is
            // range-checked before it is cast to the enum.
            if (!Byte(usage) || !Byte(varying.semantic.index) || !Byte(varying.components) ||
                usage >= static_cast<std::uint8_t>(DeclUsage::Count) ||
                varying.semantic.index > 15 || varying.components < 1 || varying.components > 4)
                return false;
            varying.semantic.usage = static_cast<DeclUsage>(usage);
            list.push_back(varying);
        }
        return true;
    }

    bool Text(std::string& text)
    {
        std::uint32_t length = 0;
        for (int k = 0; k < 4; ++k) {
            std::uint8_t byte = 0;
            if (!Byte(byte))
                return false;
            length |= static_cast<std::uint32_t>(byte) << (8 * k);
        }
        // Byte never moves the offset past the end, so the subtraction cannot wrap. Checking
        // before the resize keeps a false length from allocating up to 4 GiB.
        if (length > m_Words.size() * 4 - m_Offset)
            return false;
        text.resize(length);
        for (char& c : text) {
            std::uint8_t byte = 0;
            Byte(byte);
            c = static_cast<char>(byte);
        }
        return true;
    }

private:
    std::span<const std::uint32_t> m_Words;
    std::size_t m_Offset = 0;
};

}  // namespace

std::string HighLevelVariableName(bool input, const Semantic& semantic)
{
    return std::string(input ? "nd_hl_in_" : "nd_hl_out_") +
           std::string(UsageName(semantic.usage)) + std::to_string(semantic.index);
}

std::vector<std::uint32_t> EncodeHighLevelShader(const HighLevelShader& shader)
{
    if (shader.inputs.size() > kMaxVaryings || shader.outputs.size() > kMaxVaryings)
        return {};
    std::vector<std::uint8_t> bytes;
    PutVaryings(shader.inputs, bytes);
    PutVaryings(shader.outputs, bytes);
    for (TextureKind kind : shader.samplers)
        bytes.push_back(static_cast<std::uint8_t>(kind));
    const auto length = static_cast<std::uint32_t>(shader.body.size());
    for (int k = 0; k < 4; ++k)
        bytes.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    bytes.insert(bytes.end(), shader.body.begin(), shader.body.end());

    // One word for the marker plus the bytes rounded up to whole words: 10 bytes give 1 + 3 = 4.
    const std::size_t words = 1 + (bytes.size() + 3) / 4;
    // The first test catches a body whose size did not fit the 32-bit length written above.
    if (shader.body.size() != length || words > kMaxCommentLength)
        return {};
    const std::uint32_t version =
        (shader.version.stage == ShaderStage::Vertex ? 0xFFFE0000u : 0xFFFF0000u) |
        static_cast<std::uint32_t>(shader.version.major) << 8 | shader.version.minor;
    std::vector<std::uint32_t> tokens = {
        version, kCommentOpcode | static_cast<std::uint32_t>(words) << 16, kMarker};
    // The new words must be zero because the bytes are ORed into them; the zeros also pad the last
    // word.
    tokens.resize(tokens.size() + words - 1, 0);
    for (std::size_t n = 0; n < bytes.size(); ++n)
        tokens[3 + n / 4] |= static_cast<std::uint32_t>(bytes[n]) << (8 * (n % 4));
    tokens.push_back(kEndToken);
    return tokens;
}

bool IsHighLevelShader(std::span<const std::uint32_t> tokens)
{
    return tokens.size() >= 3 && (tokens[1] & 0xFFFF) == kCommentOpcode && tokens[2] == kMarker;
}

bool DecodeHighLevelShader(std::span<const std::uint32_t> tokens, HighLevelShader& shader,
                           std::string& error)
{
    shader = HighLevelShader{};
    // IsHighLevelShader comes first because it proves that at least three tokens exist, which
    // first(1) and tokens[1] below rely on.
    if (!IsHighLevelShader(tokens) || !ReadShaderVersion(tokens.first(1), shader.version) ||
        shader.version.Model() == 0) {
        error = "not a high-level shader of a known model";
        return false;
    }
    const std::size_t words = tokens[1] >> 16 & kMaxCommentLength;
    // The total is the version, the comment token, the block's words and the end token, so 4 words
    // need 7 tokens. The marker counts as a word, and a length of 0 would make words - 1 wrap
    // below.
    if (words < 1 || tokens.size() != 2 + words + 1 || tokens.back() != kEndToken) {
        error = "the high-level shader's block does not match its length";
        return false;
    }
    CPayloadReader reader(tokens.subspan(3, words - 1));
    if (!reader.Varyings(shader.inputs) || !reader.Varyings(shader.outputs)) {
        error = "the high-level shader's interface is malformed";
        return false;
    }
    for (TextureKind& kind : shader.samplers) {
        std::uint8_t value = 0;
        // The value is compared with the known kinds before the cast; 0 is what an unused stage
        // holds.
        if (!reader.Byte(value) ||
            (value != 0 && value != static_cast<std::uint8_t>(TextureKind::Texture2D) &&
             value != static_cast<std::uint8_t>(TextureKind::Cube) &&
             value != static_cast<std::uint8_t>(TextureKind::Volume))) {
            error = "the high-level shader's samplers are malformed";
            return false;
        }
        kind = static_cast<TextureKind>(value);
    }
    if (!reader.Text(shader.body)) {
        error = "the high-level shader's code is cut short";
        return false;
    }
    return true;
}

}  // namespace Platform::Shader
