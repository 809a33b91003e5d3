// The settings dialog's real Qt widgets on a private Xvfb server, found by their control ids: its
// tab order, and what OK stores after the widgets changed.
#include "SettingsDialogView.h"
#include "SettingsFixture.h"
#include "SettingsView.h"
#include "Support/TestDisplay.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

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

}  // namespace
