// The tuning tree: nodes, values, the panel's row model, the name filter and the selection.
#include "Utils/TuningControl.h"

#include "Utils/Log.h"

#include <boost/spirit/include/classic_core.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

constexpr float kBoolEpsilon = 1e-10f;
constexpr float kModifiedEpsilon = 1.1920929e-7f;

std::string ToUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

float StepSize(int stepExponent)
{
    return std::pow(10.0f, static_cast<float>(stepExponent));
}

}  // namespace

int TruncateTuningValue(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string FormatTuningNumber(double value, int decimals)
{
    char buffer[400];  // the largest double printed in full with ten decimals fits
    auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return {};
    }
    return std::string(buffer, result.ptr);
}

void TuningLeafProperties::Normalise()
{
    if (type == kTuningInt) {
        stepExponent = std::max(stepExponent, 0);
        precision = std::max(precision, 0);
    } else if (type == kTuningBool) {
        stepExponent = 0;
        precision = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CValue

TuningControl::CValue::CValue(float value, const TuningLeafProperties* properties,
                              bool labelsAllowed)
    : m_fInitialValue(value), m_fValue(value), m_pProperties(properties),
      m_bLabelsAllowed(labelsAllowed)
{
    m_bShowLabel = m_bLabelsAllowed && FindLabelIndex() >= 0;
}

void TuningControl::CValue::Set(float value)
{
    m_fValue = value;
    Clamp();
}

void TuningControl::CValue::Clamp()
{
    if (m_pProperties->hasMinimum) {
        m_fValue = std::max(m_fValue, m_pProperties->minimum);
    }
    if (m_pProperties->hasMaximum) {
        m_fValue = std::min(m_fValue, m_pProperties->maximum);
    }
    if (m_pProperties->type == kTuningBool) {
        m_fValue = GetBool() ? 1.0f : 0.0f;
    }
}

bool TuningControl::CValue::GetBool() const
{
    return std::fabs(m_fValue) > kBoolEpsilon;
}

bool TuningControl::CValue::IsModified() const
{
    // Written so that a difference that is not a number counts as modified.
    return !(std::fabs(m_fInitialValue - m_fValue) <= kModifiedEpsilon);
}

float* TuningControl::CValue::MarkDefined()
{
    m_bDefined = true;
    return &m_fValue;
}

bool TuningControl::CValue::MatchesLabelValue(const float* labelValue) const
{
    const double tolerance = 0.5 * std::pow(10.0, m_pProperties->precision);
    return std::fabs(static_cast<double>(*labelValue) - m_fValue) < tolerance;
}

int TuningControl::CValue::FindLabelIndex() const
{
    const auto& labels = m_pProperties->labels;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (MatchesLabelValue(&labels[i].value)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TuningControl::CValue::SetShowLabel(bool on)
{
    m_bShowLabel = on && !m_pProperties->labels.empty();
    return m_bShowLabel;
}

std::string TuningControl::CValue::GetNumberText() const
{
    return FormatTuningNumber(m_fValue, 10);
}

std::string TuningControl::CValue::GetText() const
{
    if (!m_EditText.empty()) {
        return m_EditText;
    }
    if (m_bShowLabel) {
        const int index = FindLabelIndex();
        return index >= 0 ? m_pProperties->labels[static_cast<size_t>(index)].name
                          : "--Undefined--";
    }
    switch (m_pProperties->type) {
    case kTuningInt:
        return std::to_string(GetInt());
    case kTuningBool:
        return GetBool() ? "true" : "false";
    case kTuningFloat:
        return GetNumberText();
    default:
        LogPrint(&g_Log, "Error in %s, line %u\n", "src/Utils/TuningTree.cpp", __LINE__);
        return {};
    }
}

bool TuningControl::CValue::CommitEdit()
{
    if (m_EditText.empty()) {
        return false;
    }
    namespace classic = boost::spirit::classic;
    double number = 0.0;
    const auto info = classic::parse(m_EditText.c_str(), classic::real_p[classic::assign_a(number)],
                                     classic::space_p);
    if (info.hit) {
        Set(static_cast<float>(number));
    }
    const bool onlyBlanksFollow =
        std::all_of(info.stop, m_EditText.c_str() + m_EditText.size(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    m_EditText.clear();
    m_bShowLabel = false;
    return info.hit && onlyBlanksFollow;
}

// ---------------------------------------------------------------------------------------------
// CNode

std::string TuningControl::CNode::ChildPath(const std::string& parentPath, const std::string& name)
{
    return parentPath.empty() ? name : parentPath + "." + name;
}

TuningColor TuningControl::CNode::GetRowColor(const TuningColor& base,
                                              const TuningPanelLayout& layout, bool active)
{
    if (!active) {
        return base;
    }
    return {std::min(1.0f, base.r + layout.activeAdd.r),
            std::min(1.0f, base.g + layout.activeAdd.g),
            std::min(1.0f, base.b + layout.activeAdd.b), 1.0f};
}

// ---------------------------------------------------------------------------------------------
// CLeaf

int TuningControl::CLeaf::GetRowCount() const
{
    if (!IsVisible()) {
        return 0;
    }
    if (IsArray() && IsExpanded()) {
        return 1 + static_cast<int>(m_Values.size());
    }
    return 1;
}

TuningControl::CRow TuningControl::CLeaf::GetRow(int row, const std::string& path)
{
    return {this, IsArray() ? row - 1 : 0, path};
}

void TuningControl::CLeaf::SetPropertiesAndValues(const TuningLeafProperties& properties,
                                                  const std::vector<float>& values)
{
    m_Properties = properties;
    m_Properties.Normalise();
    m_Values.clear();  // keeps the storage, so pointers taken earlier stay in place
    for (float value : values) {
        m_Values.emplace_back(value, &m_Properties, true);
    }
    if (m_Values.empty()) {
        m_Values.emplace_back(0.0f, &m_Properties, true);  // a leaf always holds a value
    }
}

void TuningControl::CLeaf::SetProperties(const TuningLeafProperties& properties)
{
    m_Properties = properties;
    m_Properties.Normalise();
    for (CValue& value : m_Values) {
        value.SetProperties(&m_Properties);
        // Without labels, label display would leave stepping nothing to step through.
        if (m_Properties.labels.empty()) {
            value.SetShowLabel(false);
        }
    }
}

void TuningControl::CLeaf::ChangeStepExponent(int delta)
{
    m_Properties.stepExponent += delta;
    m_Properties.Normalise();
}

void TuningControl::CLeaf::StepValue(int index, int steps)
{
    CValue* value = FindValue(index);
    if (value == nullptr) {
        return;
    }
    const auto& labels = m_Properties.labels;
    if (value->IsShowLabel() && !labels.empty()) {
        const int count = static_cast<int>(labels.size());
        const int target = ((value->FindLabelIndex() + steps) % count + count) % count;
        value->Set(labels[static_cast<size_t>(target)].value);
    } else {
        value->Set(value->GetValue() +
                   static_cast<float>(steps) * StepSize(m_Properties.stepExponent));
    }
}

bool TuningControl::CLeaf::SetShowLabel(int index, bool on)
{
    CValue* value = FindValue(index);
    return value != nullptr && value->SetShowLabel(on);
}

bool TuningControl::CLeaf::IsShowLabel(int index) const
{
    return index >= 0 && index < static_cast<int>(m_Values.size()) &&
           m_Values[static_cast<size_t>(index)].IsShowLabel();
}

void TuningControl::CLeaf::InsertValue(int after)
{
    const int position = std::clamp(after + 1, 0, static_cast<int>(m_Values.size()));
    m_Values.insert(m_Values.begin() + position, CValue(0.0f, &m_Properties, true));
}

void TuningControl::CLeaf::RemoveValue(int index)
{
    if (m_Values.size() >= 2 && index >= 0 && index < static_cast<int>(m_Values.size())) {
        m_Values.erase(m_Values.begin() + index);
    }
}

bool TuningControl::CLeaf::IsModified() const
{
    return m_bFilter && std::any_of(m_Values.begin(), m_Values.end(),
                                    [](const CValue& value) { return value.IsModified(); });
}

std::vector<TuningControl::CValue>& TuningControl::CLeaf::GetValues()
{
    ClearDisabled();
    return m_Values;
}

TuningControl::CValue* TuningControl::CLeaf::GetFirstValue()
{
    ClearDisabled();
    if (m_Values.empty()) {
        m_Values.emplace_back(0.0f, &m_Properties, true);
    }
    return &m_Values.front();
}

float* TuningControl::CLeaf::GetValuePtr()
{
    return GetFirstValue()->MarkDefined();
}

std::vector<float*> TuningControl::CLeaf::GetValuePtrs()
{
    ClearDisabled();
    std::vector<float*> pointers;
    for (CValue& value : m_Values) {
        pointers.push_back(value.MarkDefined());
    }
    return pointers;
}

TuningControl::CValue* TuningControl::CLeaf::FindValue(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Values.size())) {
        return nullptr;
    }
    return &m_Values[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------------------------
// CBranch

void TuningControl::CBranch::SetExpanded(bool expanded)
{
    m_bExpanded = expanded;
    ClearFilterMarks();
}

bool TuningControl::CBranch::IsExpanded() const
{
    return m_bExpanded || HasFilterMark();
}

int TuningControl::CBranch::GetRowCount() const
{
    if (!IsVisible()) {
        return 0;
    }
    if (!IsExpanded()) {
        return 1;
    }
    int count = 1;
    for (const auto& [name, branch] : m_Branches) {
        count += branch.GetRowCount();
    }
    for (const auto& [name, leaf] : m_Leaves) {
        count += leaf.GetRowCount();
    }
    return count;
}

TuningControl::CRow TuningControl::CBranch::GetRow(int row, const std::string& path)
{
    if (row == 0) {
        return {this, -1, path};
    }
    int running = 1;
    auto tryChild = [&](CNode& child, const std::string& name, CRow& result) {
        const int count = child.GetRowCount();
        if (row < running + count) {
            result = child.GetRow(row - running, ChildPath(path, name));
            return true;
        }
        running += count;
        return false;
    };
    CRow result;
    for (auto& [name, branch] : m_Branches) {
        if (tryChild(branch, name, result)) {
            return result;
        }
    }
    for (auto& [name, leaf] : m_Leaves) {
        if (tryChild(leaf, name, result)) {
            return result;
        }
    }
    return {};
}

bool TuningControl::CBranch::IsDisabled() const
{
    if (m_bRoot) {
        return false;
    }
    return std::all_of(m_Branches.begin(), m_Branches.end(),
                       [](const auto& child) { return child.second.IsDisabled(); }) &&
           std::all_of(m_Leaves.begin(), m_Leaves.end(),
                       [](const auto& child) { return child.second.IsDisabled(); });
}

bool TuningControl::CBranch::IsVisible() const
{
    if (m_bRoot) {
        return true;
    }
    return std::any_of(m_Branches.begin(), m_Branches.end(),
                       [](const auto& child) { return child.second.IsVisible(); }) ||
           std::any_of(m_Leaves.begin(), m_Leaves.end(),
                       [](const auto& child) { return child.second.IsVisible(); });
}

void TuningControl::CBranch::Disable()
{
    for (auto& [name, branch] : m_Branches) {
        branch.Disable();
    }
    for (auto& [name, leaf] : m_Leaves) {
        leaf.Disable();
    }
}

void TuningControl::CBranch::SetVisible(bool visible)
{
    for (auto& [name, branch] : m_Branches) {
        branch.SetVisible(visible);
    }
    for (auto& [name, leaf] : m_Leaves) {
        leaf.SetVisible(visible);
    }
}

TuningControl::CBranch* TuningControl::CBranch::FindBranch(const std::string& name)
{
    for (auto& [childName, branch] : m_Branches) {
        if (childName == name) {
            return &branch;
        }
    }
    return nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::FindLeaf(const std::string& name)
{
    for (auto& [childName, leaf] : m_Leaves) {
        if (childName == name) {
            return &leaf;
        }
    }
    return nullptr;
}

TuningControl::CBranch*
TuningControl::CBranch::FindBranchByPath(const std::vector<std::string>& segments)
{
    CBranch* branch = this;
    for (const std::string& segment : segments) {
        branch = branch->FindBranch(segment);
        if (branch == nullptr) {
            return nullptr;
        }
    }
    return branch;
}

TuningControl::CLeaf*
TuningControl::CBranch::FindLeafByPath(const std::vector<std::string>& segments)
{
    if (segments.empty()) {
        return nullptr;
    }
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < segments.size() && branch != nullptr; ++i) {
        branch = branch->FindBranch(segments[i]);
    }
    return branch != nullptr ? branch->FindLeaf(segments.back()) : nullptr;
}

TuningControl::CLeaf* TuningControl::CBranch::SetLeaf(const std::vector<std::string>& segments,
                                                      const TuningLeafProperties& properties,
                                                      const std::vector<float>& values)
{
    if (segments.empty()) {
        return nullptr;
    }
    CBranch* branch = this;
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        CBranch* child = branch->FindBranch(segments[i]);
        if (child == nullptr) {
            child = &branch->m_Branches
                         .emplace_back(std::piecewise_construct, std::forward_as_tuple(segments[i]),
                                       std::forward_as_tuple())
                         .second;
        }
        branch = child;
    }
    CLeaf* leaf = branch->FindLeaf(segments.back());
    if (leaf == nullptr) {
        leaf = &branch->m_Leaves
                    .emplace_back(std::piecewise_construct, std::forward_as_tuple(segments.back()),
                                  std::forward_as_tuple())
                    .second;
    }
    leaf->SetPropertiesAndValues(properties, values);
    return leaf;
}

bool TuningControl::CBranch::IsModified() const
{
    return std::any_of(m_Branches.begin(), m_Branches.end(),
                       [](const auto& child) { return child.second.IsModified(); }) ||
           std::any_of(m_Leaves.begin(), m_Leaves.end(),
                       [](const auto& child) { return child.second.IsModified(); });
}

void TuningControl::CBranch::ApplyFilter(const std::vector<std::string>& words)
{
    if (words.empty()) {
        SetVisible(true);
        return;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (auto& [name, branch] : m_Branches) {
        if (ToUpper(name).find(words.front()) != std::string::npos) {
            branch.ApplyFilter(rest);
            if (rest.empty()) {
                m_bFilterExpanded = true;
            }
        } else {
            branch.ApplyFilter(words);
        }
    }
    for (auto& [name, leaf] : m_Leaves) {
        const bool shown =
            words.size() == 1 && ToUpper(name).find(words.front()) != std::string::npos;
        leaf.SetVisible(shown);
        if (shown && leaf.IsVisible()) {
            m_bFilterExpanded = true;
        }
    }
}

void TuningControl::CBranch::ClearFilterMarks()
{
    m_bFilterExpanded = false;
    for (auto& [name, branch] : m_Branches) {
        branch.ClearFilterMarks();
    }
}

bool TuningControl::CBranch::HasFilterMark() const
{
    return m_bFilterExpanded ||
           std::any_of(m_Branches.begin(), m_Branches.end(),
                       [](const auto& child) { return child.second.HasFilterMark(); });
}

void TuningControl::CBranch::ExpandAll(bool expanded)
{
    if (!m_bRoot) {
        m_bExpanded = expanded;
    }
    for (auto& [name, branch] : m_Branches) {
        branch.ExpandAll(expanded);
    }
    for (auto& [name, leaf] : m_Leaves) {
        leaf.SetExpanded(expanded);
    }
}

void TuningControl::CBranch::ClearSelectedMarks()
{
    m_bSelected = false;
    for (auto& [name, branch] : m_Branches) {
        branch.ClearSelectedMarks();
    }
    for (auto& [name, leaf] : m_Leaves) {
        leaf.SetSelected(false);
    }
}

void TuningControl::CBranch::ExpandPath(const std::vector<std::string>& segments)
{
    CBranch* branch = this;
    for (const std::string& segment : segments) {
        branch = branch->FindBranch(segment);
        if (branch == nullptr) {
            return;
        }
        branch->SetExpanded(true);
    }
}

int TuningControl::CBranch::GetRowIndex(const std::vector<std::string>& segments, int element) const
{
    if (segments.empty()) {
        return 0;
    }
    int sum = 0;
    for (const auto& [name, branch] : m_Branches) {
        if (name == segments.front()) {
            if (!branch.IsVisible()) {
                return INT_MIN;
            }
            const std::vector<std::string> rest(segments.begin() + 1, segments.end());
            const int inner = branch.GetRowIndex(rest, element);
            return inner == INT_MIN ? INT_MIN : inner + sum + 1;
        }
        sum += branch.GetRowCount();
    }
    if (segments.size() > 1) {
        return INT_MIN;
    }
    for (const auto& [name, leaf] : m_Leaves) {
        if (name == segments.front()) {
            if (!leaf.IsVisible()) {
                return INT_MIN;
            }
            return leaf.IsArray() ? element + sum + 2 : sum + 1;
        }
        sum += leaf.GetRowCount();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// TuningControl: construction and selection

TuningControl::TuningControl()
{
    m_Root.SetRoot();
    m_pLoader = std::make_unique<CStructLoader>(&m_Root);
    m_pKeyResolver = std::make_unique<CKeyResolver>(&m_Root);
    m_pFilter = std::make_unique<CVisibleFilter>(&m_Root);
}

TuningControl::~TuningControl() = default;

void TuningControl::SelectRow(int delta)
{
    m_Root.ClearSelectedMarks();
    const int last = m_Root.GetRowCount() - 1;
    // Computed in 64 bits: a hidden node's row index arrives as INT_MIN.
    const long long row = std::clamp(static_cast<long long>(m_SelectedRow) + delta, 0LL,
                                     static_cast<long long>(std::max(last, 0)));
    m_SelectedRow = static_cast<int>(row);
    CRow selected = m_Root.GetRow(m_SelectedRow, "");
    m_pSelectedNode = selected.node;
    m_SelectedIndex = selected.index;
    m_SelectedPath = selected.path;
    if (m_pSelectedNode != nullptr) {
        m_pSelectedNode->SetSelected(true);
        if (m_pSelectedNode->IsLeaf()) {
            static_cast<CLeaf*>(m_pSelectedNode)->SetSelectedIndex(m_SelectedIndex);
        }
    }
}

void TuningControl::SelectPath(const std::vector<std::string>& segments, int element)
{
    if (!segments.empty()) {
        m_Root.ExpandPath(std::vector<std::string>(segments.begin(), segments.end() - 1));
        m_SelectedRow = m_Root.GetRowIndex(segments, element);
    }
    SelectRow(0);
}

void TuningControl::ExpandAll(bool expanded)
{
    m_Root.ExpandAll(expanded);
    m_SelectedRow = 0;
    SelectRow(0);
}
