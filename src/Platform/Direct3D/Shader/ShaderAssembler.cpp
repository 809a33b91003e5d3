/*
 * Turns Direct3D shader assembly text into a token stream, or into a list of error lines with
 * their places in the source. AssembleShader blanks the comments, takes the version from the first
 * line that holds text, then gives each later line its own CLineParser, which fills one
 * Instruction. A line that fails to parse is recorded and dropped, and reading goes on, so one run
 * can report several faults. Validation runs only when no error was recorded, and encoding only
 * when validation adds none. Lines are counted from 1 and columns from 0, so every step that
 * rewrites or skips text must keep character positions.
 */
#include "Platform/Direct3D/Shader/ShaderAssembler.h"

#include "Platform/Direct3D/Shader/ShaderCode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <optional>

namespace Platform::Shader {

namespace {

// Errors past this count are still counted but not printed; one closing line stands for them.
constexpr std::size_t kMaxErrors = 20;

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The underscore counts as part of a word, so an opcode and its suffixes, as in "mad_sat", are
// read in one piece and split later.
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Comments become spaces, so that lines and columns stay those of the source: "//" and ";" to
// the end of the line, "/* */" across lines.
std::vector<std::string> SplitLines(std::string_view source)
{
    // Starting with one line means the result is never empty, even for an empty source, and entry
    // n is source line n + 1.
    std::vector<std::string> lines(1);
    bool block = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        if (block) {
            if (c == '*' && i + 1 < source.size() && source[i + 1] == '/') {
                block = false;
                lines.back() += "  ";
                ++i;
            } else {
                lines.back() += ' ';
            }
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            block = true;
            lines.back() += "  ";
            ++i;
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < source.size() && source[i + 1] == '/')) {
            // Stops just before the newline, which the next turn of the loop handles. Nothing is
            // appended, since no text can follow on this line.
            while (i + 1 < source.size() && source[i + 1] != '\n')
                ++i;
            continue;
        }
        // A tab counts as one column. Turning it and the carriage return into spaces lets the
        // parser treat ' ' as its only blank.
        lines.back() += (c == '\r' || c == '\t') ? ' ' : c;
    }
    return lines;
}

// The column is an offset from 0 into the line. The message has no position or "error:" prefix;
// CErrorList::Add puts those in front.
struct ParseError {
    std::size_t column;
    std::string message;
};

// One line of assembly; every parse step reports the column where it failed.
class CLineParser {
public:
    // Keeps only a view of the line, so the string behind it must outlive the parser. An instance
    // serves a single line, because Parse goes on from m_Pos and does not rewind it.
    CLineParser(std::string_view line, const ShaderVersion& version)
        : m_Line(line), m_Version(version), m_Model(version.Model())
    {
    }

    // Reads from left to right: an optional '+', an optional predicate in parentheses, the opcode
    // with its suffixes, then the operands. Returns nullopt on success. On an error inst may be
    // partly filled, and the caller must drop it.
    std::optional<ParseError> Parse(Instruction& inst)
    {
        SkipSpaces();
        m_Start = m_Pos;
        // Operands that are not written keep the column of the instruction, so an issue raised
        // about one of them still points at a sensible place.
        m_Columns.fill(m_Pos);
        if (Peek() == '+') {
            inst.coissue = true;
            ++m_Pos;
            SkipSpaces();
        }
        if (Peek() == '(') {
            ++m_Pos;
            SkipSpaces();
            inst.predicated = true;
            m_Columns[5] = m_Pos;
            if (auto error = ParseSource(inst.predicate))
                return error;
            SkipSpaces();
            if (Peek() != ')')
                return Error("expected ')' after the predicate");
            ++m_Pos;
            SkipSpaces();
        }
        const std::size_t wordStart = m_Pos;
        const std::string word = Lower(ReadWord());
        if (word.empty())
            return ParseError{wordStart, "expected an instruction"};
        // Must come before ParseOperands, which relies on the m_Info, opcode and hasDestination
        // set here.
        if (auto error = ParseOpcode(word, wordStart, inst))
            return error;
        if (auto error = ParseOperands(inst))
            return error;
        // Ordinary operands are read up to the end of the line, so this catches text behind the
        // fixed number of values of a definition, such as the fifth value in "def c0, 1, 2, 3, 4,
        // 5".
        SkipSpaces();
        if (m_Pos < m_Line.size())
            return Error("unexpected text after the operands");
        return std::nullopt;
    }

    // Where the instruction starts (operand -1) and where each operand does: destination 0,
    // sources 1-4, predicate 5.
    std::size_t Column(int operand) const
    {
        return operand >= 0 && operand < 6 ? m_Columns[static_cast<std::size_t>(operand)] : m_Start;
    }

private:
    // Gives '\0' at the end of the line, which matches none of the characters the callers test
    // for, so they need no bounds check of their own.
    char Peek() const { return m_Pos < m_Line.size() ? m_Line[m_Pos] : '\0'; }

    void SkipSpaces()
    {
        while (m_Pos < m_Line.size() && m_Line[m_Pos] == ' ')
            ++m_Pos;
    }

    // Stops at an underscore, unlike ReadWord. In "c0.x_abs" the swizzle is therefore just "x",
    // and "_abs" is left to be read as a modifier.
    std::string_view ReadLetters()
    {
        const std::size_t start = m_Pos;
        while (m_Pos < m_Line.size() && std::isalpha(static_cast<unsigned char>(m_Line[m_Pos])))
            ++m_Pos;
        return m_Line.substr(start, m_Pos - start);
    }

    std::string_view ReadWord()
    {
        const std::size_t start = m_Pos;
        while (m_Pos < m_Line.size() && IsWordChar(m_Line[m_Pos]))
            ++m_Pos;
        return m_Line.substr(start, m_Pos - start);
    }

    ParseError Error(std::string message) const { return {m_Pos, std::move(message)}; }

    // "dcl_texcoord3_pp" gives "dcl", "texcoord3" and "pp". A trailing underscore gives an empty
    // last part, which is not dropped, so "mov_" is refused as having an unknown modifier.
    static std::vector<std::string> SplitSuffixes(const std::string& word)
    {
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            const std::size_t end = word.find('_', start);
            // For the last part end is npos and the count becomes huge; substr cuts it at the end
            // of the word.
            parts.push_back(word.substr(start, end - start));
            if (end == std::string::npos)
                return parts;
            start = end + 1;
        }
    }

    // The position in kNames is cast straight to Comparison, so the order must follow the values
    // of that enum: "ge" gives 3. Entry 0 is skipped, and text that matches nothing gives None.
    static Comparison ComparisonOf(const std::string& text)
    {
        static const char* const kNames[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
        for (std::size_t i = 1; i < std::size(kNames); ++i)
            if (text == kNames[i])
                return static_cast<Comparison>(i);
        return Comparison::None;
    }

    // The shift is stored as a signed power of two: "x4" gives 2 and "d4" gives -2. Returns false
    // for unknown text, which ParseOpcode reports.
    bool ApplyInstructionModifier(const std::string& text, Instruction& inst) const
    {
        Operand& d = inst.destination;
        if (text == "sat")
            d.saturate = true;
        else if (text == "pp")
            d.partialPrecision = true;
        else if (text == "centroid")
            d.centroid = true;
        else if (text == "x2" || text == "x4" || text == "x8")
            d.shift = static_cast<std::int8_t>(text == "x2" ? 1 : text == "x4" ? 2 : 3);
        else if (text == "d2" || text == "d4" || text == "d8")
            d.shift = static_cast<std::int8_t>(text == "d2" ? -1 : text == "d4" ? -2 : -3);
        else
            return false;
        return true;
    }

    // A texture kind or a usage is accepted only directly after "dcl", which is what first tells;
    // "centroid" and "pp" may stand in any place. The fields are written even when the answer is
    // false, which is harmless because the caller then fails the line.
    bool ApplyDeclarationSuffix(const std::string& text, bool first, Instruction& inst) const
    {
        if (text == "2d" || text == "cube" || text == "volume") {
            inst.textureKind = text == "2d"     ? TextureKind::Texture2D
                               : text == "cube" ? TextureKind::Cube
                                                : TextureKind::Volume;
            return first;
        }
        // Splits "texcoord3" into the name "texcoord" and the digits "3". The "2d" suffix has to
        // be handled before this, since it starts with a digit and would leave an empty name.
        std::size_t letters = 0;
        while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters])))
            ++letters;
        const std::string name = text.substr(0, letters);
        for (std::size_t u = 0; u < static_cast<std::size_t>(DeclUsage::Count); ++u) {
            if (name != UsageName(static_cast<DeclUsage>(u)))
                continue;
            unsigned index = 0;
            const std::string digits = text.substr(letters);
            // Without digits the index is 0. Otherwise all the remaining text must be a number up
            // to 15, so "texcoord16" and "texcoord3a" are refused.
            if (!digits.empty()) {
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), index);
                if (ec != std::errc() || end != digits.data() + digits.size() || index > 15)
                    return false;
            }
            inst.usage = static_cast<DeclUsage>(u);
            inst.usageIndex = static_cast<std::uint8_t>(index);
            return first;
        }
        return (text == "centroid" || text == "pp") && ApplyInstructionModifier(text, inst);
    }

    // A comparison suffix is taken off before the table lookup. "if_gt" looks up "ifc" and
    // "break_lt" looks up "breakc", while "setp_gt" keeps the name "setp" and must have a
    // comparison. The parts from next onwards are then applied as modifiers or declaration
    // suffixes.
    std::optional<ParseError> ParseOpcode(const std::string& word, std::size_t column,
                                          Instruction& inst)
    {
        const std::vector<std::string> parts = SplitSuffixes(word);
        std::string base = parts[0];
        std::size_t next = 1;
        Comparison comparison = Comparison::None;
        if ((base == "if" || base == "break" || base == "setp") && parts.size() > 1) {
            comparison = ComparisonOf(parts[1]);
            if (comparison != Comparison::None) {
                next = 2;
                if (base != "setp")
                    base += 'c';
            }
        }
        if (base == "setp" && comparison == Comparison::None)
            return ParseError{column, "setp needs a comparison (setp_gt, setp_lt, ...)"};
        const OpcodeInfo* info = FindOpcodeByName(base, m_Model);
        if (!info) {
            // This second lookup, with 0xFFFF in place of the model, only chooses between the two
            // messages: a name that exists but not in this version, or a name that is not known.
            const bool known = FindOpcodeByName(base, 0xFFFF) != nullptr;
            return ParseError{column, known ? "instruction '" + base + "' is not available in " +
                                                  m_Version.Name()
                                            : "unknown instruction '" + base + "'"};
        }
        m_Info = info;
        inst.opcode = info->opcode;
        // A comparison that was written takes the place of the control value from the opcode
        // table.
        inst.control =
            comparison != Comparison::None ? static_cast<std::uint8_t>(comparison) : info->control;
        inst.hasDestination = info->destinations != 0;
        for (std::size_t k = next; k < parts.size(); ++k) {
            const bool ok = inst.opcode == Opcode::Dcl
                                ? ApplyDeclarationSuffix(parts[k], k == next, inst)
                                : ApplyInstructionModifier(parts[k], inst);
            if (!ok)
                return ParseError{column, "unknown modifier '_" + parts[k] + "' on '" + base + "'"};
        }
        return std::nullopt;
    }

    // Also skips the blanks behind the comma, so m_Pos stands on the operand itself when the
    // caller records its column.
    std::optional<ParseError> ExpectComma()
    {
        SkipSpaces();
        if (Peek() != ',')
            return Error("expected ','");
        ++m_Pos;
        SkipSpaces();
        return std::nullopt;
    }

    std::optional<ParseError> ParseOperands(Instruction& inst)
    {
        SkipSpaces();
        const bool definition = inst.opcode == Opcode::Def || inst.opcode == Opcode::DefI ||
                                inst.opcode == Opcode::DefB;
        // The destination's modifiers were set from the opcode; keep them while parsing it.
        if (inst.hasDestination) {
            m_Columns[0] = m_Pos;
            const Operand modifiers = inst.destination;
            if (auto error = ParseDestination(inst.destination))
                return error;
            inst.destination.saturate = modifiers.saturate;
            inst.destination.partialPrecision = modifiers.partialPrecision;
            inst.destination.centroid = modifiers.centroid;
            inst.destination.shift = modifiers.shift;
        }
        // Definitions carry literal values instead of source registers, so they leave here and the
        // checks on source counts below do not apply to them.
        if (definition)
            return ParseValues(inst);
        while (true) {
            SkipSpaces();
            if (m_Pos >= m_Line.size())
                break;
            // Tested before the comma is expected, so an extra operand is reported as one too many
            // rather than as a syntax fault.
            if (inst.sourceCount >= m_Info->maxSources)
                return Error("too many operands for '" + std::string(m_Info->name) + "'");
            // No comma is expected before the first source of an instruction without a
            // destination, as in "if_gt r0.x, c0.x".
            if (inst.hasDestination || inst.sourceCount > 0)
                if (auto error = ExpectComma())
                    return error;
            // Source k goes to slot k + 1, because slot 0 is the destination. Four sources fill
            // slots 1 to 4; a fifth would overwrite the predicate's slot 5.
            m_Columns[inst.sourceCount + 1u] = m_Pos;
            if (auto error = ParseSource(inst.sources[inst.sourceCount]))
                return error;
            ++inst.sourceCount;
        }
        if (inst.sourceCount < m_Info->minSources)
            return Error("too few operands for '" + std::string(m_Info->name) + "'");
        return std::nullopt;
    }

    // Reads one value for defb and four for the others, each after a comma, and stores them as raw
    // 32-bit patterns.
    std::optional<ParseError> ParseValues(Instruction& inst)
    {
        const unsigned count = inst.opcode == Opcode::DefB ? 1 : 4;
        for (unsigned k = 0; k < count; ++k) {
            if (auto error = ExpectComma())
                return error;
            const std::size_t start = m_Pos;
            // Takes signs and dots together with word characters, so that "-1.5e-3f" comes out as
            // one piece. ParseValue then decides whether it is a number.
            while (m_Pos < m_Line.size() && (IsWordChar(m_Line[m_Pos]) || m_Line[m_Pos] == '.' ||
                                             m_Line[m_Pos] == '-' || m_Line[m_Pos] == '+'))
                ++m_Pos;
            std::string text = Lower(m_Line.substr(start, m_Pos - start));
            if (!ParseValue(inst.opcode, text, inst.values[k]))
                return ParseError{start, "invalid value '" + text + "'"};
        }
        return std::nullopt;
    }

    // Expects lower-case text, which ParseValues provides; so "TRUE" works for defb. The value may
    // be written even on failure and must not be used then.
    static bool ParseValue(Opcode opcode, std::string text, std::uint32_t& value)
    {
        if (opcode == Opcode::DefB) {
            if (text != "true" && text != "false")
                return false;
            value = text == "true" ? 1 : 0;
            return true;
        }
        // std::from_chars does not accept a leading '+', so it is removed first.
        if (!text.empty() && text[0] == '+')
            text.erase(0, 1);
        if (opcode == Opcode::DefI) {
            int number = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            // Negative integers are kept in two's complement: -1 becomes 0xFFFFFFFF.
            value = static_cast<std::uint32_t>(number);
            return ec == std::errc() && end == text.data() + text.size();
        }
        if (!text.empty() && text.back() == 'f')
            text.pop_back();
        float number = 0.0f;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        value = std::bit_cast<std::uint32_t>(number);
        // The whole text must be used up, so "1.2.3" fails although 1.2 could be read from it.
        // "1.0f" has lost its 'f' above and gives the bits 0x3F800000.
        return !text.empty() && ec == std::errc() && end == text.data() + text.size();
    }

    // Register name and number; relative index in brackets.
    std::optional<ParseError> ParseRegister(Operand& op)
    {
        // The letters and the digits are read apart, so "oT3" becomes the name "ot" and the number
        // 3. Reading stops at '.', '_' or '[', which leaves masks, swizzles, modifiers and
        // relative addresses to the code that follows.
        const std::size_t start = m_Pos;
        std::size_t letters = m_Pos;
        while (letters < m_Line.size() && std::isalpha(static_cast<unsigned char>(m_Line[letters])))
            ++letters;
        const std::string name = Lower(m_Line.substr(m_Pos, letters - m_Pos));
        m_Pos = letters;
        const std::size_t digitsStart = m_Pos;
        while (m_Pos < m_Line.size() && std::isdigit(static_cast<unsigned char>(m_Line[m_Pos])))
            ++m_Pos;
        const std::string_view digits = m_Line.substr(digitsStart, m_Pos - digitsStart);
        if (name.empty())
            return ParseError{start, "expected a register"};

        struct Named {
            const char* name;
            RegisterType type;
            int fixedIndex;  // -1: numbered register
        };
        // Names are compared as a whole, so "oc" is never taken for "o" and the order of the
        // entries does not matter. Entries with a fixed index refuse digits: oPos, oFog and oPts
        // share one register type and differ only by the index 0, 1 or 2.
        static const Named kNames[] = {
            {"r", RegisterType::Temp, -1},         {"v", RegisterType::Input, -1},
            {"c", RegisterType::Const, -1},        {"a", RegisterType::Address, -1},
            {"t", RegisterType::Texture, -1},      {"opos", RegisterType::RastOut, 0},
            {"ofog", RegisterType::RastOut, 1},    {"opts", RegisterType::RastOut, 2},
            {"od", RegisterType::AttrOut, -1},     {"ot", RegisterType::TexCrdOut, -1},
            {"o", RegisterType::Output, -1},       {"i", RegisterType::ConstInt, -1},
            {"b", RegisterType::ConstBool, -1},    {"al", RegisterType::Loop, 0},
            {"s", RegisterType::Sampler, -1},      {"oc", RegisterType::ColorOut, -1},
            {"odepth", RegisterType::DepthOut, 0}, {"p", RegisterType::Predicate, -1},
            {"vpos", RegisterType::Misc, 0},       {"vface", RegisterType::Misc, 1},
            {"l", RegisterType::Label, -1}};
        const Named* found = nullptr;
        for (const Named& n : kNames)
            if (name == n.name)
                found = &n;
        if (!found)
            return ParseError{start, "unknown register '" +
                                         std::string(m_Line.substr(start, m_Pos - start)) + "'"};
        op.type = found->type;
        unsigned index = 0;
        if (found->fixedIndex >= 0) {
            if (!digits.empty())
                return ParseError{start, "unknown register '" +
                                             std::string(m_Line.substr(start, m_Pos - start)) +
                                             "'"};
            index = static_cast<unsigned>(found->fixedIndex);
        } else if (!digits.empty()) {
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // A number too large for unsigned sets ec, so it is caught here as well as one above
            // the limit.
            if (ec != std::errc() || index > kMaxRegisterIndex)
                return ParseError{digitsStart, "register number out of range"};
        } else if (Peek() != '[') {
            // A missing number is allowed only before '[': "c[a0.x]" starts from index 0, while a
            // bare "c" is refused.
            return ParseError{start, "register '" + name + "' needs a number"};
        }
        if (Peek() == '[') {
            ++m_Pos;
            if (auto error = ParseRelative(op, index))
                return error;
        }
        op.index = static_cast<std::uint16_t>(index);
        return std::nullopt;
    }

    // "[a0.x + 5]", "[5 + a0.x]", "[aL]", "[aL + 2]".
    std::optional<ParseError> ParseRelative(Operand& op, unsigned& index)
    {
        // Terms joined by '+' may come in either order, and just one of them must be a register.
        // Numbers add to the index read before the bracket: "c4[a0.x + 2]" ends with index 6 and
        // the relative flag set. A plain "c[5]" is refused.
        bool haveRegister = false;
        while (true) {
            SkipSpaces();
            const std::size_t termStart = m_Pos;
            if (std::isdigit(static_cast<unsigned char>(Peek()))) {
                const std::string_view digits = ReadWord();
                unsigned offset = 0;
                auto [end, ec] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), offset);
                if (ec != std::errc() || end != digits.data() + digits.size() ||
                    index + offset > kMaxRegisterIndex)
                    return ParseError{termStart, "invalid register offset"};
                index += offset;
            } else {
                const std::string name = Lower(ReadWord());
                if (haveRegister || (name != "a0" && name != "al"))
                    return ParseError{termStart, "expected a0 or aL in the relative address"};
                haveRegister = true;
                op.relative = true;
                op.relType = name == "a0" ? RegisterType::Address : RegisterType::Loop;
                op.relIndex = 0;
                // Component x applies when none is written, as in "[aL]".
                op.relComponent = 0;
                if (Peek() == '.') {
                    ++m_Pos;
                    const std::size_t compStart = m_Pos;
                    const std::string comp = Lower(ReadWord());
                    const std::size_t c = std::string_view("xyzw").find(comp);
                    // The length test is needed because find also succeeds for "xy" and, at
                    // position 0, for an empty string. The letters r, g, b and a are not accepted
                    // here, unlike in masks and swizzles.
                    if (comp.size() != 1 || c == std::string_view::npos)
                        return ParseError{compStart, "expected one component of a0"};
                    op.relComponent = static_cast<std::uint8_t>(c);
                }
            }
            SkipSpaces();
            if (Peek() == '+') {
                ++m_Pos;
                continue;
            }
            if (Peek() != ']')
                return Error("expected ']'");
            ++m_Pos;
            if (!haveRegister)
                return Error("a relative address names a0 or aL");
            return std::nullopt;
        }
    }

    // Maps both letter sets, in either case, to 0 to 3. The -1 for other characters must be tested
    // before the result is used as a shift.
    static int ComponentOf(char c)
    {
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
        }
    }

    std::optional<ParseError> ParseDestination(Operand& op)
    {
        if (auto error = ParseRegister(op))
            return error;
        // Without a dot the write mask keeps the value it had in the operand.
        if (Peek() != '.')
            return std::nullopt;
        ++m_Pos;
        const std::size_t start = m_Pos;
        const std::string_view mask = ReadLetters();
        op.writeMask = 0;
        int last = -1;
        for (char c : mask) {
            const int comp = ComponentOf(c);
            // Components must rise, so ".yx" and ".xx" are refused. As last starts at -1, the -1
            // of an unknown letter fails the same test before the shift below. ".xz" gives 1 | 4 =
            // 5.
            if (comp <= last)
                return ParseError{start, "invalid write mask '" + std::string(mask) + "'"};
            op.writeMask = static_cast<std::uint8_t>(op.writeMask | 1 << comp);
            last = comp;
        }
        // Catches a dot with no letters behind it, as in "r0.".
        if (op.writeMask == 0)
            return ParseError{start, "invalid write mask '" + std::string(mask) + "'"};
        return std::nullopt;
    }

    // Reads an optional prefix ('-', '!' or "1-"), the register, then at most one modifier and one
    // swizzle in either order, so "c0_abs.x" and "c0.x_abs" mean the same. Prefix and suffix are
    // joined into a single modifier only at the end.
    std::optional<ParseError> ParseSource(Operand& op)
    {
        enum Prefix { None, Negate, Complement, Not } prefix = None;
        if (Peek() == '-') {
            prefix = Negate;
            ++m_Pos;
        } else if (Peek() == '!') {
            prefix = Not;
            ++m_Pos;
        } else if (Peek() == '1') {
            const std::size_t save = m_Pos;
            ++m_Pos;
            SkipSpaces();
            if (Peek() != '-')
                return ParseError{save, "expected a register"};
            prefix = Complement;
            ++m_Pos;
        }
        SkipSpaces();
        if (auto error = ParseRegister(op))
            return error;
        std::string suffix;
        bool haveSwizzle = false;
        while (Peek() == '_' || Peek() == '.') {
            const char mark = Peek();
            const std::size_t start = ++m_Pos;
            const std::string word = Lower(mark == '_' ? ReadWord() : ReadLetters());
            if (mark == '_') {
                if (!suffix.empty())
                    return ParseError{start, "unexpected source modifier '_" + word + "'"};
                suffix = word;
                if (suffix.empty())
                    return ParseError{start, "expected a source modifier"};
                continue;
            }
            if (haveSwizzle || word.empty() || word.size() > 4)
                return ParseError{start, "invalid swizzle '" + word + "'"};
            std::uint8_t swizzle = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                // Two bits per component, lowest first, with the last letter repeated when fewer
                // than four are written: ".xy" reads as x, y, y, y and gives 0 + 4 + 16 + 64 =
                // 0x54. The word is known not to be empty here, so size() - 1 does not wrap.
                const int comp = ComponentOf(word[std::min(k, word.size() - 1)]);
                if (comp < 0)
                    return ParseError{start, "invalid swizzle '" + word + "'"};
                swizzle = static_cast<std::uint8_t>(swizzle | comp << (2 * k));
            }
            op.swizzle = swizzle;
            haveSwizzle = true;
        }
        return ApplySourceModifier(op, prefix == Negate, prefix == Complement, prefix == Not,
                                   suffix);
    }

    std::optional<ParseError> ApplySourceModifier(Operand& op, bool negate, bool complement,
                                                  bool logicalNot, const std::string& suffix)
    {
        using M = SourceModifier;
        struct Pair {
            const char* suffix;
            M plain;
            M negated;
        };
        // Each suffix has a plain and a negated form, so "-c0_bx2" gives SignNegate. M::Count
        // marks a form that does not exist, which is reported as an error. The empty suffix covers
        // a bare register with or without '-'.
        static const Pair kPairs[] = {
            {"", M::None, M::Negate},        {"bias", M::Bias, M::BiasNegate},
            {"bx2", M::Sign, M::SignNegate}, {"x2", M::X2, M::X2Negate},
            {"abs", M::Abs, M::AbsNegate},   {"dz", M::DivideZ, M::Count},
            {"db", M::DivideZ, M::Count},    {"dw", M::DivideW, M::Count},
            {"da", M::DivideW, M::Count}};
        if (logicalNot || complement) {
            if (!suffix.empty())
                return Error("'" + std::string(logicalNot ? "!" : "1-") +
                             "' takes no source modifier");
            op.modifier = logicalNot ? M::Not : M::Complement;
            return std::nullopt;
        }
        for (const Pair& pair : kPairs) {
            if (suffix != pair.suffix)
                continue;
            const M modifier = negate ? pair.negated : pair.plain;
            if (modifier == M::Count)
                return Error("'_" + suffix + "' cannot be negated");
            op.modifier = modifier;
            return std::nullopt;
        }
        return Error("unknown source modifier '_" + suffix + "'");
    }

    std::string_view m_Line;
    ShaderVersion m_Version;
    std::uint16_t m_Model;
    std::size_t m_Pos = 0;
    std::size_t m_Start = 0;
    // Slots are numbered as Column describes, and AssembleShader copies them out for issues found
    // later by validation.
    std::array<std::size_t, 6> m_Columns{};
    // Null until ParseOpcode finds the instruction; ParseOperands reads the source limits and the
    // name from it.
    const OpcodeInfo* m_Info = nullptr;
};

// "vs_2_0", "vs.1.1", "ps_2_x", ...
std::optional<ShaderVersion> ParseVersion(std::string_view word)
{
    const std::string text = Lower(word);
    // The form is fixed at six characters with the same separator twice, so "vs.1_1" is refused.
    if (text.size() != 6 || (text[2] != '_' && text[2] != '.') || text[4] != text[2])
        return std::nullopt;
    ShaderVersion version;
    if (text.compare(0, 2, "vs") == 0)
        version.stage = ShaderStage::Vertex;
    else if (text.compare(0, 2, "ps") == 0)
        version.stage = ShaderStage::Pixel;
    else
        return std::nullopt;
    if (!std::isdigit(static_cast<unsigned char>(text[3])))
        return std::nullopt;
    version.major = static_cast<std::uint8_t>(text[3] - '0');
    // "2_x" is stored as minor 1. With any other major the 'x' gives 0xFF, a minor that no written
    // digit can produce.
    if (text[5] == 'x')
        version.minor = version.major == 2 ? 1 : 0xFF;
    else if (std::isdigit(static_cast<unsigned char>(text[5])))
        version.minor = static_cast<std::uint8_t>(text[5] - '0');
    else
        return std::nullopt;
    // A written "2_1" is refused because its minor 1 already stands for "2_x" and the two could
    // not be told apart. A version whose Model() is 0 is refused too.
    if ((version.major == 2 && text[5] == '1') || version.Model() == 0)
        return std::nullopt;
    return version;
}

// Collects the error text and counts every Add, including those not printed, so Empty stays right
// past the limit.
class CErrorList {
public:
    void Add(std::size_t line, std::size_t column, const std::string& message)
    {
        // With a limit of 20, errors 1 to 20 are printed. The 21st leaves m_Count at 21 and writes
        // the closing line, and later ones write nothing.
        if (m_Count++ < kMaxErrors)
            m_Text += "shader(" + std::to_string(line) + "," + std::to_string(column) +
                      "): error: " + message + "\n";
        else if (m_Count == kMaxErrors + 1)
            m_Text += "shader: error: too many errors, the rest are not shown\n";
    }
    bool Empty() const { return m_Count == 0; }
    std::string Take() { return std::move(m_Text); }

private:
    std::size_t m_Count = 0;
    std::string m_Text;
};

}  // namespace

AssembleResult AssembleShader(std::string_view source)
{
    AssembleResult result;
    CErrorList errors;
    const std::vector<std::string> lines = SplitLines(source);

    std::optional<ShaderVersion> version;
    ShaderProgram program;
    // Slot 0 holds the instruction's own column, so operand k is found in slot k + 1.
    struct Place {
        std::size_t line;
        std::array<std::size_t, 7> columns;  // the instruction, then its operands
    };
    std::vector<Place> places;  // where each instruction stands
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        if (!version) {
            std::size_t end = first;
            // The dot is accepted beside word characters so that "vs.1.1" is read whole.
            while (end < line.size() && (IsWordChar(line[end]) || line[end] == '.'))
                ++end;
            version = ParseVersion(std::string_view(line).substr(first, end - first));
            if (!version) {
                errors.Add(n + 1, first,
                           "the shader starts with its version (vs_1_1, vs_2_0, vs_2_x, vs_3_0, "
                           "ps_1_1 ... ps_1_4, ps_2_0, ps_2_x, ps_3_0)");
                // Reading stops here because every later line needs the version to look up its
                // instructions.
                break;
            }
            program.version = *version;
            // The version itself is good, so the fault is recorded and the following lines are
            // still checked.
            if (line.find_first_not_of(' ', end) != std::string::npos)
                errors.Add(n + 1, line.find_first_not_of(' ', end),
                           "unexpected text after the version");
            continue;
        }
        if (line[first] == '#') {
            errors.Add(n + 1, first, "preprocessor directives are not supported");
            continue;
        }
        if (program.instructions.size() >= kMaxInstructions) {
            errors.Add(n + 1, first, "too many instructions");
            break;
        }
        Instruction inst;
        CLineParser parser(line, *version);
        if (auto error = parser.Parse(inst)) {
            errors.Add(n + 1, error->column, error->message);
            // The failed instruction is not stored, which is why the program must not be validated
            // or encoded once an error is recorded.
            continue;
        }
        // Instruction and place are added together, so entry i of places belongs to instruction i;
        // validation issues are located through that shared index.
        program.instructions.push_back(inst);
        Place place{n + 1, {}};
        for (int operand = -1; operand < 6; ++operand)
            place.columns[static_cast<std::size_t>(operand + 1)] = parser.Column(operand);
        places.push_back(place);
    }
    // Reached without a version and without an error only when the source holds nothing but blanks
    // and comments; a bad version line has already been reported.
    if (!version && errors.Empty())
        errors.Add(lines.size(), 0, "missing version line");
    if (errors.Empty()) {
        for (const ShaderIssue& issue : ValidateShader(program)) {
            // An issue whose index lies past the last instruction has no line of its own, so it is
            // placed on the last line at column 0.
            if (issue.instruction >= places.size()) {
                errors.Add(lines.size(), 0, issue.message);
                continue;
            }
            const Place& place = places[issue.instruction];
            // Operand -1 selects slot 0 and the predicate, operand 5, selects slot 6, so
            // issue.operand has to stay within -1 to 5.
            errors.Add(place.line, place.columns[static_cast<std::size_t>(issue.operand + 1)],
                       issue.message);
        }
    }
    if (!errors.Empty()) {
        result.errors = errors.Take();
        return result;
    }
    result.tokens = EncodeShader(program);
    result.succeeded = true;
    return result;
}

}  // namespace Platform::Shader
