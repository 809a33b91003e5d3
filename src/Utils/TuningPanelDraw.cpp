// The tuning panel's rows and header: a window of rows around the selected row, each at its
// tree depth, with optional boxes behind the texts.
#include "Utils/TuningControl.h"
#include "Utils/TuningPanelCanvas.h"

#include <cmath>

namespace {

// Pixel coordinates from tuned floats: truncated toward zero, and kept within a range that an
// int holds whatever the tuning values are.
int ToPixel(double value)
{
    if (!(value > -1e9)) {
        return value < 0 ? -1000000000 : 0;  // very negative, or not a number
    }
    return static_cast<int>(std::fmin(value, 1e9));
}

double LineStep(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout)
{
    return static_cast<double>(canvas.GetLineHeight()) * layout.fontScale;
}

bool InWindow(int row, int selectedRow, const TuningPanelLayout& layout)
{
    return std::llabs(static_cast<long long>(row) - selectedRow) <= layout.rowsShown;
}

int RowX(const TuningPanelLayout& layout, int depth)
{
    return ToPixel(static_cast<double>(layout.tabShift) * depth + layout.posX);
}

int RowY(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, int row, int selectedRow)
{
    return ToPixel(static_cast<double>(row - selectedRow) * LineStep(canvas, layout) + layout.posY);
}

// The box behind a row's texts, from x to the end of the row's last text.
void DrawBox(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout, int x, int y, int end)
{
    if (!layout.backgroundEnabled) {
        return;
    }
    canvas.DrawRect(ToPixel(x - layout.backgroundDisplX), ToPixel(y - layout.backgroundDisplY),
                    ToPixel(end + layout.backgroundDisplX),
                    ToPixel(LineStep(canvas, layout) + y + layout.backgroundDisplY),
                    layout.backgroundColor);
}

}  // namespace

int TuningControl::CNode::DrawRowStart(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout,
                                       int row, int depth, const std::string& name,
                                       const std::string& prefix, const TuningColor& color,
                                       int selectedRow)
{
    const int x = RowX(layout, depth);
    const int y = RowY(canvas, layout, row, selectedRow);
    const float scale = layout.fontScale;
    int width = canvas.AddText(prefix, static_cast<float>(x), static_cast<float>(y), color, scale);
    width +=
        canvas.AddText(name, static_cast<float>(x + width), static_cast<float>(y), color, scale);
    DrawBox(canvas, layout, x, y, x + width);
    return width;
}

void TuningControl::CBranch::Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout,
                                  int row, int depth, const std::string& name, int selectedRow,
                                  bool showDetails)
{
    if (!IsVisible()) {
        return;
    }
    if (InWindow(row, selectedRow, layout)) {
        DrawRowStart(canvas, layout, row, depth, name, IsExpanded() ? "- " : "+ ",
                     GetRowColor(layout.branchColor, layout, m_bSelected), selectedRow);
    }
    if (!IsExpanded()) {
        return;
    }
    int next = row + 1;
    auto drawChild = [&](CNode& child, const std::string& childName) {
        const int count = child.GetRowCount();
        // Rows before the window cost their count only.
        if (static_cast<long long>(next) + count - 1 >=
            static_cast<long long>(selectedRow) - layout.rowsShown) {
            child.Draw(canvas, layout, next, depth + 1, childName, selectedRow, showDetails);
        }
        next += count;
    };
    for (auto& [childName, branch] : m_Branches) {
        drawChild(branch, childName);
    }
    for (auto& [childName, leaf] : m_Leaves) {
        drawChild(leaf, childName);
    }
}

void TuningControl::CLeaf::Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout,
                                int row, int depth, const std::string& name, int selectedRow,
                                bool showDetails)
{
    if (!IsVisible() || m_Values.empty()) {
        return;
    }
    const int x = RowX(layout, depth);
    const int y = RowY(canvas, layout, row, selectedRow);
    const float scale = layout.fontScale;
    auto add = [&](const std::string& text, int at, int atY, const TuningColor& color) {
        return canvas.AddText(text, static_cast<float>(at), static_cast<float>(atY), color, scale);
    };

    if (!IsArray()) {
        if (!InWindow(row, selectedRow, layout)) {
            return;
        }
        const bool active = m_bSelected && m_SelectedIndex == 0;
        const TuningColor leafColor = GetRowColor(layout.leafColor, layout, active);
        int end = x + DrawRowStart(canvas, layout, row, depth, name, "", leafColor, selectedRow);
        end += add(" = ", end, y, leafColor);
        end +=
            add(m_Values.front().GetText(), end, y, GetRowColor(layout.valueColor, layout, active));
        end += add(" ", end, y, layout.leafColor);
        end += DrawDetails(canvas, layout, static_cast<float>(end), static_cast<float>(y),
                           GetRowColor(layout.detailsColor, layout, active), showDetails && active);
        DrawBox(canvas, layout, x, y, end);
        return;
    }

    if (InWindow(row, selectedRow, layout)) {
        const bool active = m_bSelected && m_SelectedIndex == -1;
        int end = x + DrawRowStart(canvas, layout, row, depth, name, IsExpanded() ? "- " : "+ ",
                                   GetRowColor(layout.leafColor, layout, active), selectedRow);
        end += add(" ", end, y, layout.leafColor);
        end += DrawDetails(canvas, layout, static_cast<float>(end), static_cast<float>(y),
                           GetRowColor(layout.detailsColor, layout, active), showDetails && active);
        DrawBox(canvas, layout, x, y, end);
    }
    if (!IsExpanded()) {
        return;
    }
    const int elementX = ToPixel(static_cast<double>(x) + layout.tabShift);
    int elementY = y;
    for (size_t i = 0; i < m_Values.size(); ++i) {
        const int elementRow = row + 1 + static_cast<int>(i);
        elementY = ToPixel(elementY + LineStep(canvas, layout));
        if (!InWindow(elementRow, selectedRow, layout)) {
            continue;
        }
        const bool active = m_bSelected && m_SelectedIndex == static_cast<int>(i);
        int end = elementX + add("[" + std::to_string(i) + "] = ", elementX, elementY,
                                 GetRowColor(layout.leafColor, layout, active));
        end += add(m_Values[i].GetText(), end, elementY,
                   GetRowColor(layout.valueColor, layout, active));
        DrawBox(canvas, layout, elementX, elementY, end);
    }
}

int TuningControl::CLeaf::DrawDetails(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout,
                                      float x, float y, const TuningColor& color, bool show)
{
    if (m_Properties.type == kTuningBool) {
        return 0;
    }
    // Numbers are shown as values of this leaf would be.
    auto text = [this](float number) { return CValue(number, &m_Properties, false).GetText(); };
    std::vector<std::string> pieces = {"("};
    if (!show) {
        pieces.push_back("..");
    } else {
        pieces.push_back(text(std::pow(10.0f, static_cast<float>(m_Properties.stepExponent))));
        if (m_Properties.hasMinimum || m_Properties.hasMaximum) {
            pieces.push_back(" [");
            pieces.push_back(m_Properties.hasMinimum ? text(m_Properties.minimum) : "..");
            pieces.push_back(" - ");
            pieces.push_back(m_Properties.hasMaximum ? text(m_Properties.maximum) : "..");
            pieces.push_back("]");
        }
    }
    pieces.push_back(")");
    const int left = ToPixel(x);
    const int top = ToPixel(y);
    int width = 0;
    for (const std::string& piece : pieces) {
        width += canvas.AddText(piece, static_cast<float>(left + width), static_cast<float>(top),
                                color, layout.fontScale);
    }
    return width;
}

void TuningControl::DrawHeader(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout)
{
    const int x = ToPixel(layout.posX);
    const int y = ToPixel((-2.0 - layout.rowsShown) * LineStep(canvas, layout) + layout.posY);
    int width = canvas.AddText(m_SelectedPath, static_cast<float>(x), static_cast<float>(y),
                               layout.pathColor, layout.fontScale);
    if (!m_pFilter->GetText().empty()) {
        width += canvas.AddText(" (" + m_pFilter->GetText() + ")", static_cast<float>(x + width),
                                static_cast<float>(y), layout.filterColor, layout.fontScale);
    }
    DrawBox(canvas, layout, x, y, x + width);
}

void TuningControl::Draw(CTuningPanelCanvas& canvas, const TuningPanelLayout& layout)
{
    DrawHeader(canvas, layout);
    m_Root.Draw(canvas, layout, 0, 0, " --------", m_SelectedRow, m_bShowDetails);
}
