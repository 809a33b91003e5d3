// The tray icon on Qt's QSystemTrayIcon, built as a module of its own (see TrayIcon.h). Qt picks
// the way to the tray: a StatusNotifierItem with its menu over dbusmenu when a StatusNotifier host
// runs on the session bus, else an XEmbed icon in the legacy tray, else nothing until one shows.
// Qt's application is the module's one (QtApplication.h), on the X display.
#include "Platform/Shell/QtApplication.h"
#include "Platform/Shell/QtIcon.h"
#include "Platform/Shell/TrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

void Log(const std::string& line)
{
    Platform::LogQtModuleLine("Tray: " + line);
}

QIcon ReadIcon(const std::vector<unsigned char>& file)
{
    QIcon icon = Platform::ReadIcoIcon(file.data(), file.size());
    if (icon.isNull()) {
        Log("the program icon could not be read; a standard icon stands in\n");
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    }
    return icon;
}

// Whether the menu's entries have the identifiers and separators of `items`, in their order.
bool HasSameEntries(const QList<QAction*>& actions,
                    const std::vector<Platform::TrayMenuItem>& items)
{
    if (static_cast<size_t>(actions.size()) != items.size())
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        const QAction* action = actions[static_cast<qsizetype>(i)];
        if (action->isSeparator() != (items[i].id == 0) || action->data().toUInt() != items[i].id)
            return false;
    }
    return true;
}

class CQtTrayIcon final : public Platform::CTrayIcon {
public:
    explicit CQtTrayIcon(Platform::TrayIconDesc desc) : m_Desc(std::move(desc))
    {
        m_Icon.setIcon(ReadIcon(m_Desc.iconFile));
        m_Icon.setToolTip(QString::fromStdString(m_Desc.tip));
        QObject::connect(&m_Menu, &QMenu::aboutToShow, [this] { UpdateMenu(); });
        UpdateMenu();
        m_Icon.setContextMenu(&m_Menu);
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            Log("no tray host runs; the icon shows once one starts\n");
        m_Icon.show();
    }
    ~CQtTrayIcon() override
    {
        m_Icon.hide();
        Pump();  // the host learns that the icon is gone
    }

    void Pump() override
    {
        constexpr int kMaxMilliseconds = 5;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kMaxMilliseconds);
        // Without an event loop of Qt's own running, what Qt deletes later waits for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void ShowMessage(const std::string& title, const std::string& text, int milliseconds) override
    {
        m_Icon.showMessage(QString::fromStdString(title), QString::fromStdString(text),
                           QSystemTrayIcon::Information, milliseconds);
    }

private:
    // The entries as the program gives them now. Entries that keep their place are updated in
    // place, so a host that read the menu before it opened still names the same entries.
    void UpdateMenu()
    {
        const std::vector<Platform::TrayMenuItem> items = m_Desc.buildMenu();
        if (!HasSameEntries(m_Menu.actions(), items)) {
            m_Menu.clear();
            for (const Platform::TrayMenuItem& item : items) {
                QAction* action = item.id == 0 ? m_Menu.addSeparator() : m_Menu.addAction("");
                action->setData(item.id);
                if (item.id != 0)
                    QObject::connect(action, &QAction::triggered,
                                     [this, id = item.id] { m_Desc.onChosen(id); });
            }
        }
        const QList<QAction*> actions = m_Menu.actions();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].id == 0)
                continue;
            QAction* action = actions[static_cast<qsizetype>(i)];
            action->setText(QString::fromStdString(items[i].text));
            action->setEnabled(!items[i].bGrayed);
            action->setCheckable(items[i].bCheckable);
            action->setChecked(items[i].bChecked);
        }
    }

    Platform::TrayIconDesc m_Desc;
    QMenu m_Menu;
    QSystemTrayIcon m_Icon;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Platform::CTrayIcon*
NdCreateQtTrayIcon(Platform::TrayIconDesc* desc, Platform::QtModuleLog log)
{
    // The caller has checked that the X display opens: the tray takes no other platform.
    if (!Platform::StartQt("xcb", log))
        return nullptr;
    return new CQtTrayIcon(std::move(*desc));
}
