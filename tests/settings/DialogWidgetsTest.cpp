// The settings dialog's real Qt widgets on a private Xvfb server, found by their control ids: its
// tab order, what OK stores after the widgets changed, and the playlist's "Add..." through Qt's
// file dialog in each of the dialog's languages.
#include "SettingsDialogView.h"
#include "SettingsFixture.h"
#include "SettingsView.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

class DialogWidgets : public CSettingsFixture {
protected:
    static void SetUpTestSuite()
    {
        WindowTest::StartServer();
        ASSERT_TRUE(OpenSettingsDisplay());
    }
    void SetUp() override
    {
        CSettingsFixture::SetUp();
        // The program's own Direct3D, as the real program has it.
        Platform::SetDirect3DFactory(m_PreviousFactory);
    }

    // Runs each step on the next dialog that comes up, while the settings dialog runs.
    static void RunDialog(std::vector<std::function<void(QDialog&)>> steps)
    {
        size_t next = 0;
        std::set<QDialog*> handled;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(window);
                if (!dialog || !dialog->isVisible() || handled.count(dialog) ||
                    next == steps.size())
                    continue;
                handled.insert(dialog);
                // Later, from a timer of its own: a step that opens a dialog runs its loop, in
                // which this timer must go on firing.
                QTimer::singleShot(0, [&steps, dialog, step = next++] { steps[step](*dialog); });
                return;
            }
        });
        timer.start(20);
        RunSettingsDialog(0);
        EXPECT_EQ(next, steps.size()) << "a dialog did not come up";
    }
    template <class T>
    static T* Control(QDialog& dialog, int id)
    {
        T* widget = dialog.findChild<T*>(QString::number(id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
};

TEST_F(DialogWidgets, TheTabOrderIsTheTemplates)
{
    std::vector<std::string> order;
    RunDialog({[&](QDialog& dialog) {
        QWidget* first = Control<QWidget>(dialog, 1012);
        QWidget* widget = first;
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                order.push_back(widget->objectName().toStdString());
            widget = widget->nextInFocusChain();
        } while (widget && widget != first);
        dialog.reject();
    }});
    EXPECT_EQ(order, (std::vector<std::string>{"1012", "1", "2", "1001", "1023", "6", "1043",
                                               "1013", "1002", "1058", "1059", "1032", "1044", "4",
                                               "1069", "1022", "1047", "1070"}));
}

TEST_F(DialogWidgets, OkStoresWhatTheWidgetsChanged)
{
    RunDialog({[&](QDialog& dialog) {
        Control<QCheckBox>(dialog, 1022)->click();  // "Enable sounds" cleared
        Control<QAbstractSlider>(dialog, 1044)->triggerAction(QAbstractSlider::SliderToMinimum);
        Control<QAbstractSlider>(dialog, 1070)->triggerAction(QAbstractSlider::SliderToMinimum);
        Control<QPushButton>(dialog, 1)->click();
    }});
    EXPECT_EQ(Stored("DisableSound"), "2: 1");
    EXPECT_EQ(Stored("MusicVolumePercentage"), "2: 0");
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 0");
    EXPECT_EQ(Stored("DisableMusic"), "2: 0");
}

TEST_F(DialogWidgets, AddTakesTheFilesChosenInTheFileDialogInTheDialogsLanguage)
{
    const std::string song = m_Temp.Write("music/Winter Song.MP3", "not decoded here");
    // The file dialog's "File name:" label, which Qt's own translations carry.
    const struct {
        const char* language;
        const char* fileNameLabel;
    } kCases[] = {{"en", "File &name:"}, {"de", "Datei&name:"}, {"ru", "&Имя файла:"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.language);
        Store("Language", std::string("3: ") + c.language);
        Store("PlayList", "");
        QDialog* playlist = nullptr;
        int listed = -1;
        RunDialog({
            [&](QDialog& settings) {
                Control<QCheckBox>(settings, 1069)->click();  // "Play my music" enables the button
                Control<QPushButton>(settings, 4)->click();
                // Once the playlist dialog has ended: the settings dialog is cancelled.
                Control<QPushButton>(settings, 2)->click();
            },
            [&](QDialog& dialog) {
                playlist = &dialog;
                Control<QPushButton>(dialog, 1054)->click();
                listed = Control<QListWidget>(dialog, 1053)->count();
                Control<QPushButton>(dialog, 1)->click();
            },
            [&](QDialog& dialog) {
                auto* files = qobject_cast<QFileDialog*>(&dialog);
                ASSERT_NE(files, nullptr);
                const auto* label = files->findChild<QLabel*>("fileNameLabel");
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->text().toStdString(), c.fileNameLabel);
                // Typed as a user types it: the file list fills later, on a thread of Qt's.
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromStdString(song));
                auto* buttons = files->findChild<QDialogButtonBox*>("buttonBox");
                ASSERT_NE(buttons, nullptr);
                QPushButton* open = buttons->button(QDialogButtonBox::Open);
                ASSERT_NE(open, nullptr);
                EXPECT_TRUE(open->isEnabled());
                open->click();
                EXPECT_FALSE(files->isVisible()) << "the file dialog took the file";
            },
        });
        EXPECT_NE(playlist, nullptr);
        EXPECT_EQ(listed, 1);
        EXPECT_EQ(Stored("PlayList"), song + "\n") << "the playlist dialog's OK stored the list";
        EXPECT_EQ(Stored("UsePlaylist"), "") << "the cancelled settings dialog stored nothing";
    }
}

}  // namespace
