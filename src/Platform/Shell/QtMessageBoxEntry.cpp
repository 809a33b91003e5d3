// The Qt module's message box: the entry point that ShowQtMessageBox calls (see QtMessageBox.h).
#include "Platform/Shell/QtMessageBox.h"

#include "Platform/Shell/QtApplication.h"

#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace {

// Maps the description's icon to Qt's. Information leaves the switch by break, so it and a value
// outside the cases end at the final return.
QMessageBox::Icon ToQtIcon(Platform::QtMessageBoxDesc::Icon icon)
{
    switch (icon) {
    case Platform::QtMessageBoxDesc::Icon::Error:
        return QMessageBox::Critical;
    case Platform::QtMessageBoxDesc::Icon::Warning:
        return QMessageBox::Warning;
    case Platform::QtMessageBoxDesc::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int
NdShowQtMessageBox(const Platform::QtMessageBoxDesc* desc, Platform::QtModuleLog log)
{
    // The button check comes first, so an empty list returns -1 without starting Qt.
    if (desc->buttons.empty() || !Platform::StartQt(desc->platform.c_str(), log))
        return -1;
    QMessageBox box(ToQtIcon(desc->icon), QString::fromStdString(desc->caption),
                    QString::fromStdString(desc->text));
    // Ties each Qt button to the caller's id, since clickedButton gives back a pointer.
    std::map<QAbstractButton*, int> ids;
    QPushButton* last = nullptr;
    for (const Platform::QtMessageBoxButton& button : desc->buttons) {
        const QMessageBox::ButtonRole role =
            button.id == desc->escapeId ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        last = box.addButton(QString::fromStdString(button.text), role);
        ids[last] = button.id;
        if (button.id == desc->escapeId)
            box.setEscapeButton(last);
    }
    // The last button added becomes the default; the check above ensures there is one.
    box.setDefaultButton(last);
    box.exec();
    // A null or unknown clicked button finds no entry, and the caller gets escapeId.
    const auto chosen = ids.find(box.clickedButton());
    return chosen != ids.end() ? chosen->second : desc->escapeId;
}
