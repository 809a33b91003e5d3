// The settings dialog's real Qt widgets on a private Xvfb server, found by their control ids: its
// tab order, the frames and controls of both dialogs in each language, what OK stores after the
// widgets changed, and the playlist's "Add..." through Qt's file dialog in each of the dialog's
// languages.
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
#include <QGroupBox>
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
    // Each frame holds its title and, inside the room its style keeps for title and border, the
    // controls whose middle lies in it; no two controls overlap, nor a control a frame it is not
    // in, nor two frames; every control lies in the dialog and shows its whole caption.
    static void ExpectFramesHoldTheirControls(QDialog& dialog)
    {
        std::vector<QGroupBox*> frames;
        std::vector<QWidget*> controls;
        for (QWidget* widget : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (auto* frame = qobject_cast<QGroupBox*>(widget))
                frames.push_back(frame);
            else
                controls.push_back(widget);
        }
        const auto name = [](const QWidget* widget) {
            return widget->objectName().toStdString() + " \"" + Caption(widget) + "\"";
        };
        for (QGroupBox* frame : frames) {
            EXPECT_LE(frame->minimumSizeHint().width(), frame->width())
                << "title cut off: " << name(frame);
            for (QGroupBox* other : frames)
                EXPECT_TRUE(frame == other || !frame->geometry().intersects(other->geometry()))
                    << name(frame) << " overlaps " << name(other);
        }
        for (QWidget* control : controls) {
            const QRect area = control->geometry();
            EXPECT_TRUE(dialog.rect().contains(area)) << name(control) << " outside the dialog";
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)) {
                EXPECT_LE(control->sizeHint().width(), area.width())
                    << "cut off: " << name(control);
            }
            for (QWidget* other : controls)
                EXPECT_TRUE(control == other || !area.intersects(other->geometry()))
                    << name(control) << " overlaps " << name(other);
            for (QGroupBox* frame : frames) {
                const QRect inside = frame->contentsRect().translated(frame->pos());
                if (frame->geometry().contains(area.center())) {
                    EXPECT_TRUE(inside.contains(area))
                        << name(control) << " runs through the frame " << name(frame);
                } else {
                    EXPECT_FALSE(frame->geometry().intersects(area))
                        << name(control) << " overlaps the frame " << name(frame);
                }
            }
        }
    }
    static std::string Caption(const QWidget* widget)
    {
        if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
            return frame->title().toStdString();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            return button->text().toStdString();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            return label->text().toStdString();
        return "";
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

// In each of the dialogs' languages, the settings dialog and the playlist dialog it opens.
TEST_F(DialogWidgets, EachFrameHoldsItsTitleAndControlsAndNoTwoControlsOverlap)
{
    for (const char* language : {"en", "de", "fr", "ru"}) {
        SCOPED_TRACE(language);
        Store("Language", std::string("3: ") + language);
        RunDialog({
            [&](QDialog& settings) {
                ExpectFramesHoldTheirControls(settings);
                Control<QCheckBox>(settings, 1069)->click();  // "Play my music" enables the button
                Control<QPushButton>(settings, 4)->click();
                Control<QPushButton>(settings, 2)->click();
            },
            [&](QDialog& playlist) {
                ExpectFramesHoldTheirControls(playlist);
                Control<QPushButton>(playlist, 2)->click();
            },
        });
    }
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
