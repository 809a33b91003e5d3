// The tuning file: its line grammar (Boost.Spirit classic), the loaders and the writer with its
// backup rotation. Numbers are read and written without the C library's locale, so a user
// locale with a decimal comma changes nothing.
#include "Utils/TuningControl.h"

#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace sc = boost::spirit::classic;

namespace {

// Numbers are read as doubles and kept as floats; beyond the float range they become infinite.
float ToFloat(double value)
{
    if (value > FLT_MAX) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -FLT_MAX) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// A step below 1e-10 means step 1; otherwise the exponent is log10 of the step truncated toward
// zero, so 0.05 gives -1 and 0.5 gives 0.
int StepExponentOf(double step)
{
    if (!(step >= 1e-10)) {
        return 0;
    }
    const float exponent = std::log10(ToFloat(step));
    if (!std::isfinite(exponent)) {
        return 38;  // beyond the float range: the largest step a float can hold
    }
    return static_cast<int>(exponent);
}

// Column of a position counted from 1, with tab stops every four columns.
unsigned ColumnOf(const char* lineStart, const char* position)
{
    unsigned column = 1;
    for (const char* p = lineStart; p != position; ++p) {
        column += *p == '\t' ? 4 - (column - 1) % 4 : 1;
    }
    return column;
}

std::string JoinPath(const std::vector<std::string>& segments)
{
    std::string path;
    for (const std::string& segment : segments) {
        path += path.empty() ? segment : "." + segment;
    }
    return path;
}

// The key as log lines show it: its first 64 characters, "..." after a longer one.
std::string ShownKey(const std::vector<std::string>& path)
{
    const std::string key = JoinPath(path);
    return key.size() > 64 ? key.substr(0, 64) + "..." : key;
}

std::string WithoutLineBreak(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

bool IsMissing(int error)
{
    return error == ENOENT;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The line grammar

struct TuningControl::CStructLoader::CGrammar {
    using Rule = sc::rule<sc::phrase_scanner_t>;
    using Iterator = const char*;

    // The end of an entry: anything but blanks is reported at the position after the last
    // element, and the entry is still taken.
    struct EndOfEntry {
        using result_t = sc::nil_t;
        CGrammar* grammar;

        template <typename ScannerT>
        std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const
        {
            const char* position = scan.first;
            const char* p = position;
            while (p != scan.last && std::strchr(" \t\n\v\f\r", *p) != nullptr && *p != '\0') {
                ++p;
            }
            if (p != scan.last) {
                grammar->loader.OnTrailingText(grammar->lineStart, position);
            }
            return 0;
        }
    };

    explicit CGrammar(CStructLoader& owner) : loader(owner)
    {
        auto segmentChar =
            sc::range_p('a', 'z') | sc::range_p('A', 'Z') | sc::range_p('0', '9') | sc::ch_p('_');
        auto identifierStart = sc::range_p('a', 'z') | sc::range_p('A', 'Z') | sc::ch_p('_');

        segment = sc::lexeme_d[+segmentChar][(
            [this](Iterator first, Iterator last) { loader.OnSegment(std::string(first, last)); })];
        path = segment >> *(sc::ch_p('.') >> segment);
        key = path >>
              !sc::str_p("[]")[([this](Iterator, Iterator) { loader.m_Properties.array = true; })];
        identifier = sc::lexeme_d[identifierStart >> *segmentChar];

        value = sc::str_p("inf")[([this](Iterator, Iterator) { loader.OnValue(0.0f); })] |
                sc::real_p[([this](double number) { loader.OnValue(ToFloat(number)); })];
        values = value >> *(sc::ch_p(';') >> value);
        step = sc::real_p[([this](double number) { loader.OnStep(number); })];
        range = sc::ch_p('<') >> !sc::real_p[([this](double number) {
                    loader.m_Properties.minimum = ToFloat(number);
                    loader.m_Properties.hasMinimum = true;
                })] >>
                sc::ch_p(',') >> !sc::real_p[([this](double number) {
                    loader.m_Properties.maximum = ToFloat(number);
                    loader.m_Properties.hasMaximum = true;
                })] >>
                sc::ch_p('>');
        type =
            sc::ch_p('(') >>
            (identifier[([this](Iterator first, Iterator last) {
                 loader.OnType(std::string(first, last));
             })] |
             sc::int_p[([this](int precision) { loader.m_Properties.precision = precision; })]) >>
            sc::ch_p(')');
        label = sc::ch_p('{') >> identifier[([this](Iterator first, Iterator last) {
                    loader.m_LabelName.assign(first, last);
                })] >>
                sc::ch_p('=') >>
                sc::real_p[([this](double number) { loader.OnLabelValue(number); })] >>
                sc::ch_p('}');

        entry = (!sc::ch_p('#')[([this](char) { loader.OnDisabledMark(); })] >> key >> values >>
                 !step >> !range >> !type >> *label >>
                 sc::functor_parser<EndOfEntry>(
                     EndOfEntry{this}))[([this](Iterator, Iterator) { loader.OnEntry(); })];
        state = sc::ch_p('%')[([this](char) {
                    loader.ClearPath();
                    loader.m_Properties.array = false;
                })] >>
                key[([this](Iterator, Iterator) { loader.OnStateKey(); })];
        selection = (sc::ch_p('(') >> path >>
                     sc::ch_p(')'))[([this](Iterator, Iterator) { loader.OnSelection(); })];
        comment = (sc::ch_p('\\') | sc::ch_p('/') | sc::ch_p(';')) >> *sc::anychar_p;
        line = entry | state | selection | comment;
    }

    CStructLoader& loader;
    const char* lineStart = nullptr;
    Rule segment, path, key, identifier, value, values, step, range, type, label, entry, state,
        selection, comment, line;
};

// ---------------------------------------------------------------------------------------------
// CStructLoader

TuningControl::CStructLoader::CStructLoader(CBranch* root)
    : m_pRoot(root), m_pGrammar(std::make_unique<CGrammar>(*this))
{
}

TuningControl::CStructLoader::~CStructLoader() = default;

void TuningControl::CStructLoader::ResetEntry()
{
    m_Properties = TuningLeafProperties();
    m_Values.clear();
    ClearPath();
}

void TuningControl::CStructLoader::ClearPath()
{
    m_Path.clear();
    m_KeySegments = 0;
    m_KeyLength = 0;
}

bool TuningControl::CStructLoader::AcceptKey(bool forEntry)
{
    std::string why;
    if (m_KeySegments > kMaxTuningKeySegments) {
        why = std::to_string(m_KeySegments) + " segments, more than " +
              std::to_string(kMaxTuningKeySegments);
    } else if (m_KeyLength > kMaxTuningKeyLength) {
        why = std::to_string(m_KeyLength) + " characters, more than " +
              std::to_string(kMaxTuningKeyLength);
    } else if (forEntry) {
        // A branch and a leaf of one name would both be written back under that key.
        CBranch* branch = m_pRoot;
        for (size_t i = 0; branch != nullptr && i < m_Path.size() && why.empty(); ++i) {
            const bool last = i + 1 == m_Path.size();
            if (!last && branch->FindLeaf(m_Path[i]) != nullptr) {
                why = "\"" + m_Path[i] + "\" is a parameter, not a group";
            } else if (last && branch->FindBranch(m_Path[i]) != nullptr) {
                why = "\"" + m_Path[i] + "\" is a group, not a parameter";
            } else if (!last) {
                branch = branch->FindBranch(m_Path[i]);
            }
        }
    }
    if (why.empty()) {
        return true;
    }
    LogPrint(&g_Log, "Tuning file: key \"%s\" refused: %s\n", ShownKey(m_Path).c_str(),
             why.c_str());
    return false;
}

bool TuningControl::CStructLoader::ParseLine(const std::string& line, int mode)
{
    if (line.empty() || line[0] == '\n' || line[0] == '\r') {
        return true;
    }
    m_Mode = mode;
    ResetEntry();
    const char* first = line.data();
    m_pGrammar->lineStart = first;
    return sc::parse(first, first + line.size(), m_pGrammar->line, sc::space_p).hit;
}

void TuningControl::CStructLoader::OnDisabledMark()
{
    if (m_Mode != 1) {
        m_Properties.disabled = true;
    }
}

void TuningControl::CStructLoader::OnSegment(const std::string& segment)
{
    // Counted whole, kept only up to one past the limit: the key is refused anyway.
    m_KeyLength += (m_KeySegments == 0 ? 0 : 1) + segment.size();
    if (++m_KeySegments <= kMaxTuningKeySegments + 1) {
        m_Path.push_back(segment);
    }
}

void TuningControl::CStructLoader::OnValue(float value)
{
    if (!m_Values.empty() && !m_Properties.array) {
        LogPrint(&g_Log, "Ошибка файла настроек: невекторный параметр содержит более одного "
                         "значения.\n");
        m_Values.clear();
    }
    m_Values.push_back(value);
}

void TuningControl::CStructLoader::OnStep(double step)
{
    m_Properties.stepExponent = StepExponentOf(step);
    if (step > FLT_MAX) {
        LogPrint(&g_Log,
                 "Tuning file: key \"%s\": the step %g lies beyond the float range; 1e38 "
                 "stands\n",
                 ShownKey(m_Path).c_str(), step);
    }
}

void TuningControl::CStructLoader::OnType(const std::string& name)
{
    if (name == "bool") {
        m_Properties.type = kTuningBool;
    } else if (name == "int") {
        m_Properties.type = kTuningInt;
    } else if (name == "float") {
        m_Properties.type = kTuningFloat;
    } else {
        LogPrint(&g_Log, "Ошибка файла настроек: неизвестный тип параметра: %s \n", name.c_str());
        m_Properties.type = kTuningFloat;
    }
}

void TuningControl::CStructLoader::OnLabelValue(double value)
{
    m_Properties.labels.push_back({m_LabelName, ToFloat(value)});
}

void TuningControl::CStructLoader::OnEntry()
{
    if (!(m_Mode == 0 && m_Properties.disabled) && AcceptKey(true)) {
        if (m_pRoot->FindLeafByPath(m_Path) != nullptr) {
            LogPrint(&g_Log, "ошибка файла настроек: неуникальное имя параметра ...%s\n",
                     JoinPath(m_Path).c_str());
        }
        m_pRoot->SetLeaf(m_Path, m_Properties, m_Values);
    }
    ResetEntry();
}

void TuningControl::CStructLoader::OnStateKey()
{
    if (!AcceptKey(false)) {
        return;
    }
    CNode* node = m_Properties.array ? static_cast<CNode*>(m_pRoot->FindLeafByPath(m_Path))
                                     : static_cast<CNode*>(m_pRoot->FindBranchByPath(m_Path));
    if (node != nullptr) {
        node->SetExpanded(true);
    }
}

void TuningControl::CStructLoader::OnSelection()
{
    if (!AcceptKey(false)) {
        return;
    }
    m_SelectedPath = m_Path;
}

void TuningControl::CStructLoader::OnTrailingText(const char* lineStart, const char* position)
{
    LogPrint(&g_Log, "%s : %s [Line: %u; Column: %u]\n", "Get",
             "Error: Expected command or object tag", 1u, ColumnOf(lineStart, position));
}

// ---------------------------------------------------------------------------------------------
// Writing

void TuningControl::CLeaf::WriteValues(std::string& out, const std::string& path) const
{
    if (m_Properties.disabled || m_Values.empty() || !m_Values.front().IsDefined()) {
        out += "#";
    }
    out += path;
    if (IsArray()) {
        out += "[]";
    }
    for (size_t i = 0; i < m_Values.size(); ++i) {
        out += i == 0 ? " " : "; ";
        out += FormatTuningNumber(m_Values[i].GetValue(), 10);
    }
    if (m_Properties.stepExponent != 0) {
        out += " " + FormatTuningNumber(
                         std::pow(10.0f, static_cast<float>(m_Properties.stepExponent)), 10);
    }
    if (m_Properties.hasMinimum || m_Properties.hasMaximum) {
        out += " <";
        if (m_Properties.hasMinimum) {
            out += FormatTuningNumber(m_Properties.minimum, 10);
        }
        out += ", ";
        if (m_Properties.hasMaximum) {
            out += FormatTuningNumber(m_Properties.maximum, 10);
        }
        out += ">";
    }
    if (m_Properties.type == kTuningFloat &&
        m_Properties.precision != TuningLeafProperties::kNoPrecision) {
        out += " (" + std::to_string(m_Properties.precision) + ")";
    } else if (m_Properties.type == kTuningInt) {
        out += " (int)";
    } else if (m_Properties.type == kTuningBool) {
        out += " (bool)";
    }
    for (const TuningLabel& label : m_Properties.labels) {
        out += " {" + label.name + " = " + FormatTuningNumber(label.value, 6) + "}";
    }
    out += "\n";
}

void TuningControl::CLeaf::WriteState(std::string& out, const std::string& path) const
{
    if (IsArray() && m_bExpanded) {
        out += "%" + path + "[] \n";
    }
}

void TuningControl::CBranch::WriteValues(std::string& out, const std::string& path) const
{
    for (const auto& [name, branch] : m_Branches) {
        branch.WriteValues(out, ChildPath(path, name));
    }
    for (const auto& [name, leaf] : m_Leaves) {
        leaf.WriteValues(out, ChildPath(path, name));
    }
}

void TuningControl::CBranch::WriteState(std::string& out, const std::string& path) const
{
    if (m_bExpanded && !path.empty()) {
        out += "%" + path + " \n";
    }
    for (const auto& [name, branch] : m_Branches) {
        branch.WriteState(out, ChildPath(path, name));
    }
    for (const auto& [name, leaf] : m_Leaves) {
        leaf.WriteState(out, ChildPath(path, name));
    }
}

std::string TuningControl::GetSelectionLine() const
{
    return m_SelectedPath.empty() ? std::string() : "(" + m_SelectedPath + ") \n";
}

bool TuningControl::Save(const std::string& path)
{
    std::string text;
    m_Root.WriteValues(text, "");
    m_Root.WriteState(text, "");
    text += GetSelectionLine();

    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        LogPrint(&g_Log, "TuningControl::Save: cannot create '%s': %s\n", temporary.c_str(),
                 std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        LogPrint(&g_Log, "TuningControl::Save: cannot write '%s'\n", temporary.c_str());
        std::remove(temporary.c_str());
        return false;
    }

    // Rotate the backups; a backup that does not exist yet is skipped. On any other failure
    // the earlier files stay as they were and the new text stays in the ".tmp" file.
    auto backup = [&path](int number) { return path + ".bak" + std::to_string(number); };
    auto failed = [](const std::string& what, const std::string& name) {
        if (IsMissing(errno)) {
            return false;
        }
        LogPrint(&g_Log, "TuningControl::Save: cannot %s '%s': %s\n", what.c_str(), name.c_str(),
                 std::strerror(errno));
        return true;
    };
    if (std::remove(backup(5).c_str()) != 0 && failed("delete", backup(5))) {
        return false;
    }
    for (int number = 4; number >= 1; --number) {
        if (std::rename(backup(number).c_str(), backup(number + 1).c_str()) != 0 &&
            failed("rename", backup(number))) {
            return false;
        }
    }
    if (std::rename(path.c_str(), backup(1).c_str()) != 0 && failed("rename", path)) {
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        LogPrint(&g_Log, "TuningControl::Save: cannot rename '%s': %s\n", temporary.c_str(),
                 std::strerror(errno));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

bool TuningControl::LoadLines(std::string_view text, int mode)
{
    bool allParsed = true;
    int lineNumber = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string line(text.substr(start, end - start));
        ++lineNumber;
        if (!m_pLoader->ParseLine(line, mode)) {
            LogPrint(&g_Log, "ошибка описания параметра в строке %i '%s'\n", lineNumber,
                     WithoutLineBreak(line).c_str());
            allParsed = false;
        }
        start = end + 1;
    }
    return allParsed;
}

void TuningControl::FinishLoad()
{
    m_Root.SetExpanded(true);
    SelectPath(m_pLoader->GetSelectedPath(), -1);
}

bool TuningControl::LoadControlFile(std::optional<std::string_view> text)
{
    const bool loaded = text.has_value() && LoadLines(*text, 2);
    FinishLoad();
    return loaded;
}

bool TuningControl::LoadFile(const std::string& path, int mode)
{
    std::string text;
    const Platform::OutsideFileStatus status =
        Platform::ReadOutsideFile("TuningControl::LoadFile", path, kMaxTuningFileBytes, &text);
    if (status != Platform::OutsideFileStatus::kOpened) {
        if (status == Platform::OutsideFileStatus::kMissing) {
            LogPrint(&g_Log, "ERROR: File '%s' not found\n", path.c_str());
        }
        FinishLoad();
        return false;
    }
    const bool loaded = LoadLines(text, mode);
    FinishLoad();
    return loaded;
}
