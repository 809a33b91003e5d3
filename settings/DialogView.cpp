/*
 * Builds a dialog's Qt widgets from a template, places them in pixels and copies a model's control
 * states into them. The constructor files the widgets and their kinds under the control ids and
 * measures the dialog font for the two unit sizes; Place has LayOutDialog turn the template into
 * pixels. Mirror finds the widgets by those ids and casts them by those kinds. FitCaptions
 * measures the texts the widgets hold at that moment, so it belongs after a Mirror.
 */
#include "DialogView.h"

#include "DialogLayout.h"
#include "Platform/Shell/QtIcon.h"
#include "Platform/System/Resources.h"
#include "Utils/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTranslator>

#include <algorithm>
#include <cstdio>

namespace {

// The dialog is the parent and so deletes the widget. Mirror casts by kind to the classes made
// here, so a new kind needs a case in both places; the constructor uses the result at once.
QWidget* MakeWidget(ControlKind kind, QDialog& dialog)
{
    switch (kind) {
    case ControlKind::GroupBox:
        return new QGroupBox(&dialog);
    case ControlKind::CheckBox:
        return new QCheckBox(&dialog);
    case ControlKind::ComboBox:
        return new QComboBox(&dialog);
    case ControlKind::PushButton:
        return new QPushButton(&dialog);
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(&dialog);
        button->setDefault(true);
        return button;
    }
    case ControlKind::Label:
        return new QLabel(&dialog);
    case ControlKind::Slider:
    case ControlKind::TickedSlider: {
        auto* slider = new QSlider(Qt::Horizontal, &dialog);
        if (kind == ControlKind::TickedSlider) {
            slider->setTickPosition(QSlider::TicksAbove);
            slider->setTickInterval(1);
        }
        // One position for a Page key or a click beside the handle; Qt's default step is 10.
        slider->setPageStep(1);
        return slider;
    }
    case ControlKind::ListView: {
        auto* list = new QListWidget(&dialog);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return list;
    }
    }
    return nullptr;
}

bool SameEntries(const QComboBox& list, const std::vector<ListItem>& items)
{
    if (list.count() != static_cast<int>(items.size()))
        return false;
    for (int i = 0; i < list.count(); ++i) {
        const ListItem& item = items[static_cast<size_t>(i)];
        if (list.itemText(i) != FromUtf8(item.Text) ||
            list.itemData(i).toLongLong() != static_cast<qlonglong>(item.Data))
            return false;
    }
    return true;
}

// The file system's bytes of each entry of a list of paths.
std::vector<std::string> ItemTexts(const QListWidget& list)
{
    std::vector<std::string> texts;
    // encodeName is the counterpart of the decodeName with which Mirror fills the list, so the
    // comparison there is between bytes.
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(QFile::encodeName(list.item(i)->text()).toStdString());
    return texts;
}

}  // namespace

CDialogView::CDialogView(QDialog& dialog, const std::vector<TemplateControl>& controls, int width,
                         int height)
    : m_Dialog(dialog), m_Template(controls), m_Width(width), m_Height(height)
{
    QWidget* first = nullptr;
    QWidget* previous = nullptr;
    for (const TemplateControl& control : controls) {
        QWidget* widget = MakeWidget(control.kind, dialog);
        widget->setObjectName(QString::number(control.id));
        // Ids must differ within a template, those below 0 too: the maps keep one entry per id,
        // and a second control with the same id would take the first one's place.
        m_Widgets[control.id] = widget;
        m_Kinds[control.id] = control.kind;
        // Widgets that take no focus, such as labels, stay out of the tab chain; the others are
        // linked pairwise in template order.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous)
                QWidget::setTabOrder(previous, widget);
            else
                first = widget;
            previous = widget;
        }
    }
    // Dialog units: a quarter of the font's average character width, an eighth of its height.
    const QFontMetricsF metrics(dialog.font());
    // 52 letters measuring 364 pixels average 7, which makes a horizontal unit 1.75 pixels.
    m_UnitX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") /
              52.0 / 4.0;
    m_UnitY = metrics.height() / 8.0;
    Place();
    // The first control has the focus when the dialog opens.
    if (first)
        first->setFocus();
    // Frames below what they frame.
    for (const auto& [id, kind] : m_Kinds)
        if (kind == ControlKind::GroupBox)
            m_Widgets[id]->lower();
}

// Starts from the template's units at each call, so repeated calls do not add up. The items keep
// the template's order, because the rectangles come back by that index.
void CDialogView::Place()
{
    std::vector<LayoutItem> items;
    for (const TemplateControl& control : m_Template) {
        QWidget* widget = m_Widgets[control.id];
        LayoutItem& item = items.emplace_back();
        item.units = {control.x, control.y, control.width, control.height};
        if (control.kind == ControlKind::GroupBox) {
            // The room the style keeps inside the frame for its title and border.
            const QMargins margins = widget->contentsMargins();
            item.bFrame = true;
            item.marginLeft = margins.left();
            item.marginTop = margins.top();
            item.marginRight = margins.right();
            item.marginBottom = margins.bottom();
        }
        // A drop-down list's rectangle holds its opened list; closed it is as high as it needs.
        if (control.kind == ControlKind::ComboBox)
            item.fixedHeight = widget->sizeHint().height();
    }
    const DialogLayout layout = LayOutDialog(items, m_Width, m_Height, m_UnitX, m_UnitY);
    // The user cannot resize the dialog. The size includes the room added for frames, so it can
    // exceed the template's size times the units.
    m_Dialog.setFixedSize(layout.width, layout.height);
    for (size_t i = 0; i < m_Template.size(); ++i) {
        const DialogRect& rect = layout.rects[i];
        m_Widgets[m_Template[i].id]->setGeometry(rect.x, rect.y, rect.width, rect.height);
    }
}

void CDialogView::FitCaptions()
{
    // Each round widens by what the widest caption lacks; rounding may leave it a pixel short.
    for (int round = 0; round < 4; ++round) {
        Place();
        double widest = 1.0;
        for (const auto& [id, kind] : m_Kinds) {
            QWidget* widget = m_Widgets[id];
            int needed = 0;
            if (kind == ControlKind::CheckBox || kind == ControlKind::Label ||
                kind == ControlKind::PushButton || kind == ControlKind::DefaultButton)
                needed = widget->sizeHint().width();
            else if (kind == ControlKind::GroupBox)
                needed = widget->minimumSizeHint().width();  // its title
            // Kinds not measured above leave needed at 0 and ask for nothing. The inner max keeps
            // a control of width 0 from dividing by zero.
            widest = std::max(widest, static_cast<double>(needed) / std::max(1, widget->width()));
        }
        if (widest <= 1.0)
            return;
        // A caption needing 120 pixels in a control 80 wide gives 1.5: at 40 units the unit grows
        // from 2 to 3 pixels and the control to 120. The factor is above 1 here, so a later,
        // shorter text does not narrow the dialog again.
        m_UnitX *= widest;
    }
    // The fourth round enlarged the unit after its own Place, so that last widening still has to
    // be applied.
    Place();
}

// Null for an id the template does not have; As passes that null on, and its T must be the class
// MakeWidget chose for the kind.
QWidget* CDialogView::Widget(int id) const
{
    const auto it = m_Widgets.find(id);
    return it == m_Widgets.end() ? nullptr : it->second;
}

void CDialogView::Mirror(const CDialogControls& controls)
{
    for (const auto& [id, widget] : m_Widgets) {
        const ControlState* state = controls.Find(id);
        if (!state)
            continue;
        // Lives to the end of this loop pass and so covers the setters below. Without it
        // setChecked, setValue and setCurrentIndex would report the model's own values to the
        // connected slots like a user's input.
        const QSignalBlocker blocker(widget);
        widget->setEnabled(state->bEnabled);
        const QString text = FromUtf8(state->Text);
        switch (m_Kinds[id]) {
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget)->setTitle(text);
            break;
        case ControlKind::CheckBox:
            static_cast<QCheckBox*>(widget)->setText(text);
            static_cast<QCheckBox*>(widget)->setChecked(state->bChecked);
            break;
        case ControlKind::PushButton:
        case ControlKind::DefaultButton:
            static_cast<QPushButton*>(widget)->setText(text);
            break;
        case ControlKind::Label:
            static_cast<QLabel*>(widget)->setText(text);
            break;
        case ControlKind::Slider:
        case ControlKind::TickedSlider: {
            auto* slider = static_cast<QSlider*>(widget);
            // The range comes first because setValue clamps to the range in force: position 80
            // would become 50 under an old range of 0 to 50.
            slider->setRange(state->Minimum, state->Maximum);
            slider->setValue(state->Position);
            break;
        }
        case ControlKind::ComboBox: {
            // Entries are made anew only when they changed: an open list keeps its entries.
            auto* list = static_cast<QComboBox*>(widget);
            if (!SameEntries(*list, state->Items)) {
                list->clear();
                for (const ListItem& item : state->Items)
                    list->addItem(FromUtf8(item.Text), QVariant::fromValue<qlonglong>(item.Data));
            }
            // Comes after the entries, since making them anew also resets the current index.
            if (list->currentIndex() != state->Selection)
                list->setCurrentIndex(state->Selection);
            break;
        }
        case ControlKind::ListView: {
            auto* list = static_cast<QListWidget*>(widget);
            const std::vector<std::string> shown = ItemTexts(*list);
            // With both ends given, lists of different lengths count as different. An unchanged
            // list is not refilled and so keeps the rows the user has selected.
            if (!std::equal(state->Items.begin(), state->Items.end(), shown.begin(), shown.end(),
                            [](const ListItem& item, const std::string& path) {
                                return item.Text == path;
                            })) {
                list->clear();
                for (const ListItem& item : state->Items)
                    list->addItem(QFile::decodeName(QByteArray::fromStdString(item.Text)));
            }
            break;
        }
        }
    }
}

void TranslateQtTexts()
{
    // One translator, loaded again for each dialog: a process may show dialogs in several
    // languages (the tests do).
    static QTranslator* s_pTranslator = new QTranslator(QCoreApplication::instance());
    // Removed before the language is looked at: otherwise the previous dialog's language would
    // remain when this one is English or has no translation.
    QCoreApplication::removeTranslator(s_pTranslator);
    const QString tag = QString::fromStdString(GetLocalization().GetCurrentLanguageTag());
    if (tag.isEmpty() || tag == "en")
        return;
    if (s_pTranslator->load("qtbase_" + tag, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(s_pTranslator);
    else
        std::fprintf(stderr, "Qt's own texts stay in English: no translation for \"%s\"\n",
                     tag.toUtf8().constData());
}

QIcon ProgramIcon()
{
    const Platform::Resource* resource = Platform::FindResource("#100");
    return resource ? Platform::ReadIcoIcon(resource->pData, resource->size) : QIcon();
}

QString FromUtf8(const std::string& text)
{
    // The size is passed along, so the text may contain null bytes; Qt puts replacement characters
    // for invalid UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
