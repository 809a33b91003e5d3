// The Qt side shared by the settings program's dialogs: widgets made from a dialog template (the
// rectangles in dialog units, converted by the dialog font's metrics and placed so that each
// frame holds its title and controls, see DialogLayout.h; the controls in the template's tab
// order), each named by its control id, and the mirroring of a model's control state into them
// without emitting the widgets' own signals.
// Does not: know what any control means (the dialogs' views connect them to their models).
#pragma once

#include "DialogControls.h"

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QWidget;

enum class ControlKind {
    GroupBox,
    CheckBox,
    ComboBox,
    PushButton,
    DefaultButton,
    Label,
    Slider,
    TickedSlider,
    ListView
};

struct TemplateControl {
    int id;  // below 0: a control without an id of its own
    ControlKind kind;
    int x, y, width, height;  // dialog units
};

class CDialogView {
public:
    // Makes the controls as children of the dialog in the template's order, which is their tab
    // order, and sizes the dialog to width x height dialog units.
    CDialogView(QDialog& dialog, const std::vector<TemplateControl>& controls, int width,
                int height);

    QWidget* Widget(int id) const;
    template <class T>
    T* As(int id) const
    {
        return static_cast<T*>(Widget(id));
    }
    // Shows each control's state: texts, checks, ranges and positions, entries and selections,
    // and the enabled states.
    void Mirror(const CDialogControls& controls);
    // Places the controls for their texts: widens the dialog and every control alike until no
    // caption or frame title is cut off (a translation may be longer than the control the
    // template made for the English text), and gives each frame room for its title.
    void FitCaptions();

private:
    void Place();

    QDialog& m_Dialog;
    std::vector<TemplateControl> m_Template;
    int m_Width, m_Height;
    double m_UnitX = 1.0, m_UnitY = 1.0;
    std::map<int, QWidget*> m_Widgets;
    std::map<int, ControlKind> m_Kinds;
};

// Qt's own texts (buttons of message boxes, the file dialog) in the dialog's language.
void TranslateQtTexts();
// The program icon (resource "#100"), or a null icon when it does not decode.
class QIcon ProgramIcon();
// A text of the model (UTF-8) for Qt, and a file system path for Qt and back.
class QString FromUtf8(const std::string& text);
