// The tuning panel's model: its key handling, the name filter and the layout read from the
// "Tuning." keys. The rows themselves are drawn by the panel's drawing code.
#include "Utils/TuningControl.h"

#include "Utils/Log.h"

#include <boost/spirit/include/classic_core.hpp>

#include <cstdlib>
#include <cstring>

namespace sc = boost::spirit::classic;
using namespace TuningKeys;

namespace {

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> segments;
    if (path.empty()) {
        return segments;  // the root
    }
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        segments.push_back(path.substr(start, dot - start));
        if (dot == std::string::npos) {
            return segments;
        }
        start = dot + 1;
    }
}

bool IsAsciiLetterOrDigit(int key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout

TuningPanelLayout::TuningPanelLayout(TuningControl& tuning, const std::string& prefix)
{
    auto read = [&](const char* name) { return *tuning.GetValuePtrNoDefault(prefix + name); };
    auto readColor = [&](const std::string& name) {
        const std::string base = ".Colors." + name;
        return TuningColor{read((base + ".r").c_str()), read((base + ".g").c_str()),
                           read((base + ".b").c_str()), 1.0f};
    };
    activeAdd = readColor("ActiveAdd");
    branchColor = readColor("Branches");
    leafColor = readColor("Leaves");
    valueColor = readColor("Values");
    detailsColor = readColor("Details");
    backgroundColor = readColor("BackgroundColor");
    filterColor = readColor("Filter");
    pathColor = readColor("Path");
    backgroundEnabled = read(".EnableBackground") != 0.0f;
    backgroundDisplX = read(".BackgroundDispl.x");
    backgroundDisplY = read(".BackgroundDispl.y");
    tabShift = TruncateTuningValue(read(".TabShift"));
    fontScale = *tuning.GetValuePtr(prefix + ".FontScale", 1.0f);
    posX = read(".Pos.x");
    posY = read(".Pos.y");
    rowsShown = TruncateTuningValue(read(".ShowedParametersDispl"));
}

void ApplyTuningPanelSwitch(TuningControl& tuning)
{
    const char* value = std::getenv("ND_TUNING_PANEL");
    if (value == nullptr || std::strcmp(value, "1") != 0) {
        return;
    }
    TuningControl::CLeaf* leaf = tuning.GetLeaf("EnableControl", false);
    // Stored as the loaded value, so that switching the panel on is not an edit to save.
    const TuningLeafProperties properties = *leaf->GetProperties();
    leaf->SetPropertiesAndValues(properties, {1.0f});
    LogPrint(&g_Log, "Tuning panel enabled by ND_TUNING_PANEL\n");
}

// ---------------------------------------------------------------------------------------------
// Name filter

bool TuningControl::CVisibleFilter::Apply()
{
    m_Words.clear();
    auto word = sc::lexeme_d[+(sc::range_p('a', 'z') | sc::range_p('A', 'Z') |
                               sc::range_p('0', '9') | sc::ch_p('_'))];
    // Every word is kept as soon as it is read, also the last one, which no "." follows.
    auto grammar = *(!word[([this](const char* first, const char* last) {
        m_Words.emplace_back(first, last);
    })] >> sc::ch_p('.'));
    const bool matched =
        sc::parse(m_Text.data(), m_Text.data() + m_Text.size(), grammar, sc::space_p).full;

    m_pRoot->ClearFilterMarks();
    m_pRoot->ApplyFilter(m_Words);

    if (!m_Text.empty()) {
        const bool endsWithDot = m_Text.back() == '.';
        m_Text.clear();
        for (const std::string& w : m_Words) {
            m_Text += m_Text.empty() ? w : "." + w;
        }
        if (endsWithDot) {
            m_Text += ".";
        }
    }
    return matched;
}

void TuningControl::CVisibleFilter::Clear()
{
    m_Text.clear();
    Apply();
}

void TuningControl::CVisibleFilter::AppendChar(char c)
{
    m_Text += c;
    Apply();
}

void TuningControl::CVisibleFilter::SetText(const std::string& text)
{
    m_Text = text;
    Apply();
}

bool TuningControl::CVisibleFilter::RemoveLastChar()
{
    if (m_Text.empty()) {
        return true;
    }
    m_Text.pop_back();
    return Apply();
}

// ---------------------------------------------------------------------------------------------
// Keys

TuningControl::CLeaf* TuningControl::GetSelectedLeaf() const
{
    return m_pSelectedNode != nullptr && m_pSelectedNode->IsLeaf()
               ? static_cast<CLeaf*>(m_pSelectedNode)
               : nullptr;
}

void TuningControl::NotifySelectedLeaf()
{
    if (CLeaf* leaf = GetSelectedLeaf()) {
        NotifyValueChanged(m_SelectedPath, leaf->GetFirstValue()->GetValue());
    }
}

void TuningControl::ReselectSelectedPath()
{
    SelectPath(SplitPath(m_SelectedPath), m_SelectedIndex);
}

void TuningControl::OnKey(int key, bool ctrlHeld, bool shiftHeld)
{
    if (*GetValuePtrNoDefault("Tuning.EnableDraw") == 0.0f && key != 'X') {
        return;
    }
    CLeaf* leaf = GetSelectedLeaf();

    if (ctrlHeld) {
        char c;
        if (IsAsciiLetterOrDigit(key)) {
            c = static_cast<char>(key);
        } else if (key == VK_OEM_PERIOD) {
            c = '.';
        } else if (key == VK_OEM_MINUS) {
            c = '_';
        } else {
            return;
        }
        m_pFilter->EditText() += c;
        m_pFilter->Apply();
        SelectRow(0);
        return;
    }

    if (shiftHeld) {
        if (key != VK_DELETE || m_pSelectedNode == nullptr) {
            return;
        }
        if (leaf != nullptr && leaf->IsArray() && m_SelectedIndex >= 0) {
            leaf->RemoveValue(m_SelectedIndex);
            leaf->ClearDisabled();
            NotifySelectedLeaf();
        } else {
            m_pSelectedNode->Disable();
        }
        SelectRow(0);
        return;
    }

    if (leaf != nullptr && m_SelectedIndex >= 0) {
        // Keys that act on the selected value.
        CValue* value = leaf->FindValue(m_SelectedIndex);
        auto appendEdit = [&](char c) {
            leaf->ClearDisabled();
            if (value != nullptr) {
                value->AppendEditChar(c);
            }
        };
        auto changeValue = [&](auto change) {
            change();
            leaf->ClearDisabled();
            NotifySelectedLeaf();
        };
        if (key >= '0' && key <= '9') {
            appendEdit(static_cast<char>(key));
            return;
        }
        switch (key) {
        case 'N':
            changeValue(
                [&] { leaf->SetShowLabel(m_SelectedIndex, !leaf->IsShowLabel(m_SelectedIndex)); });
            return;
        case 'W':
            changeValue([&] { leaf->StepValue(m_SelectedIndex, +1); });
            return;
        case 'S':
            changeValue([&] { leaf->StepValue(m_SelectedIndex, -1); });
            return;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            appendEdit('-');
            return;
        case VK_OEM_PERIOD:
            appendEdit('.');
            return;
        case VK_RETURN:
            changeValue([&] {
                if (value != nullptr) {
                    value->CommitEdit();
                }
            });
            return;
        default:
            break;
        }
    }

    switch (key) {
    case 'A':
        SelectRow(+1);
        break;
    case 'Q':
        SelectRow(-1);
        break;
    case VK_TAB:
        if (m_pSelectedNode != nullptr &&
            (leaf == nullptr || (leaf->IsArray() && m_SelectedIndex == -1))) {
            m_pSelectedNode->SetExpanded(!m_pSelectedNode->IsExpanded());
            SelectRow(0);
        }
        break;
    case 'I':
        m_bShowDetails = !m_bShowDetails;
        break;
    case 'E':
    case 'D':
        if (leaf != nullptr) {
            leaf->ChangeStepExponent(key == 'E' ? +1 : -1);
        }
        break;
    case 'Z': {
        float* background = GetValuePtrNoDefault("Tuning.EnableBackground");
        *background = *background == 0.0f ? 1.0f : 0.0f;
        break;
    }
    case 'X': {
        float* draw = GetValuePtrNoDefault("Tuning.EnableDraw");
        *draw = *draw == 0.0f ? 1.0f : 0.0f;
        NotifyValueChanged("Tuning.EnableDraw", *draw);
        break;
    }
    case VK_DELETE:
        m_pFilter->EditText().clear();
        m_pFilter->Apply();
        ReselectSelectedPath();
        break;
    case VK_ADD:
        if (leaf != nullptr && leaf->IsArray() && leaf->IsExpanded()) {
            leaf->InsertValue(m_SelectedIndex);
            leaf->ClearDisabled();
            NotifySelectedLeaf();
            SelectRow(+1);
        }
        break;
    case VK_BACK:
        if (!m_pFilter->GetText().empty()) {
            m_pFilter->EditText().pop_back();
            m_pFilter->Apply();
        }
        ReselectSelectedPath();
        break;
    case VK_F5:
        ExpandAll(true);
        break;
    case VK_F6:
        ExpandAll(false);
        break;
    default:
        break;
    }
}
