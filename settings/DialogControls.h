// The state of a dialog's controls, keyed by their ids, as the toolkit-free dialog models hold
// it: what a check box, trackbar, list or text shows and whether it is enabled. A view mirrors it
// into real widgets and reports the user's actions back to the model.
// Does not: know a toolkit, lay anything out, or notify anyone of a change.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ListItem {
    std::string Text;  // UTF-8
    std::intptr_t Data = 0;
};

struct ControlState {
    bool bEnabled = true;
    bool bChecked = false;
    // Trackbars: the range and the position within it.
    int Minimum = 0;
    int Maximum = 0;
    int Position = 0;
    // Texts and labels (UTF-8).
    std::string Text;
    // Lists: their entries and the selected one (-1: none).
    std::vector<ListItem> Items;
    int Selection = -1;

    // The item data of the selected entry, or `fallback` when none is selected.
    std::intptr_t SelectedData(std::intptr_t fallback) const
    {
        return Selection >= 0 && static_cast<size_t>(Selection) < Items.size()
                   ? Items[static_cast<size_t>(Selection)].Data
                   : fallback;
    }
    // Selects the first entry whose item data is `data`; false, selecting nothing, when none is.
    bool SelectData(std::intptr_t data)
    {
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].Data == data) {
                Selection = static_cast<int>(i);
                return true;
            }
        Selection = -1;
        return false;
    }
    // Sets the range, then the position clamped into it, as a trackbar does.
    void SetRange(int minimum, int maximum, int position)
    {
        Minimum = minimum;
        Maximum = maximum;
        Position = position < minimum ? minimum : position > maximum ? maximum : position;
    }
};

class CDialogControls {
public:
    // The control of that id, made with its defaults on first use.
    ControlState& operator[](int id) { return m_Controls[id]; }
    const ControlState* Find(int id) const
    {
        const auto it = m_Controls.find(id);
        return it == m_Controls.end() ? nullptr : &it->second;
    }

private:
    std::map<int, ControlState> m_Controls;
};
