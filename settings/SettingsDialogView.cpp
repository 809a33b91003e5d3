/*
 * Builds the dialog's widgets from a table, fills a CSettingsDlg and links the two by signals. The
 * model holds the state: a widget's signal calls a model handler, then the view is mirrored from
 * the model again, since one action can change other controls. Driver load, model set-up, first
 * mirroring and signal connection run in that order, before the modal loop starts.
 */
#include "SettingsDialogView.h"

#include "DialogView.h"
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "PlaylistDialogView.h"
#include "SettingsDialog.h"
#include "SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include <X11/Xlib.h>

using namespace SettingsControl;

namespace {

// Dialog template 2003 in its order, which is the tab order.
const std::vector<TemplateControl> kTemplate = {
    {kUseDesktopRes, ControlKind::CheckBox, 10, 16, 114, 10},
    {kVideoModeGroup, ControlKind::GroupBox, 7, 7, 119, 39},
    {kOk, ControlKind::DefaultButton, 296, 11, 53, 14},
    {kCancel, ControlKind::PushButton, 296, 30, 53, 14},
    {kVideoMode, ControlKind::ComboBox, 10, 28, 114, 100},
    {kProductsGroup, ControlKind::GroupBox, 7, 187, 342, 22},
    {kProductsText, ControlKind::Label, 12, 197, 240, 10},
    {kOptionsGroup, ControlKind::GroupBox, 7, 45, 342, 54},
    {kExitOnMouseMove, ControlKind::CheckBox, 10, 56, 110, 10},
    {kVisit, ControlKind::PushButton, 268, 193, 77, 14},
    {kGammaLabel, ControlKind::Label, 125, 57, 87, 9},
    {kGamma, ControlKind::Slider, 216, 56, 131, 12},
    {kShowBlackScreens, ControlKind::CheckBox, 132, 16, 154, 10},
    {kMonitor, ControlKind::ComboBox, 132, 28, 156, 60},
    {kMonitorGroup, ControlKind::GroupBox, 129, 7, 162, 39},
    {kAspectRatio, ControlKind::ComboBox, 220, 82, 123, 30},
    {kAspectRatioText, ControlKind::Label, 125, 84, 88, 8},
    {kWidescreen, ControlKind::CheckBox, 125, 70, 104, 8},
    {kSoundOptionsGroup, ControlKind::GroupBox, 7, 131, 342, 55},
    {kMusicLabel, ControlKind::Label, 125, 157, 90, 8},
    {kEnableMusic, ControlKind::CheckBox, 10, 156, 87, 9},
    {kMusicVolume, ControlKind::Slider, 216, 156, 131, 12},
    {kVideoOptionsGroup, ControlKind::GroupBox, 7, 99, 341, 30},
    {kEditPlaylist, ControlKind::PushButton, 125, 169, 116, 14},
    {kPlayMyMusic, ControlKind::CheckBox, 10, 171, 102, 10},
    {kEnableSounds, ControlKind::CheckBox, 10, 142, 85, 10},
    {kSoundsLabel, ControlKind::Label, 125, 143, 90, 8},
    {kSoundsVolume, ControlKind::Slider, 216, 142, 131, 12},
    {kQuality, ControlKind::TickedSlider, 121, 105, 226, 22},
    {kQualityLabel, ControlKind::Label, 10, 113, 110, 10},
};
// In the units of the rectangles above, leaving a margin of 7: the widest group ends at 7 + 342 =
// 349, the lowest at 187 + 22 = 209.
constexpr int kWidth = 356;
constexpr int kHeight = 216;

// The X window that owns the dialog, when the id names one.
void MakeTransientFor(QDialog& dialog, unsigned long owner)
{
    if (owner == 0)
        return;
    // A connection of its own, apart from Qt's, opened just for the hint; when it cannot be had,
    // the dialog runs without an owner.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, owner, &attributes))
        XSetTransientForHint(display, static_cast<Window>(dialog.winId()), owner);
    // Closing the connection also sends the requests still buffered on it, the hint among them.
    XCloseDisplay(display);
}

}  // namespace

void RunSettingsDialog(unsigned long owner, Platform::CGlDriverLoad* pDriverLoad)
{
    // The widgets and the icon first: they start the toolkit's fonts and image readers, which
    // takes about as long as the driver's load.
    QDialog dialog;
    dialog.setObjectName("2003");
    dialog.setWindowIcon(ProgramIcon());
    CDialogView view(dialog, kTemplate, kWidth, kHeight);
    // Must end before OnInitDialog, where the model asks the hardware.
    if (pDriverLoad)
        pDriverLoad->Wait();
    CSettingsDlg model;
    model.OnInitDialog();
    // The language is known only once OnInitDialog has chosen it.
    TranslateQtTexts();
    dialog.setWindowTitle(FromUtf8(model.GetCaption()));
    // Runs before the widgets' signals are connected below, so the opening values do not come back
    // to the model as user actions.
    view.Mirror(model.GetControls());
    view.FitCaptions();
    const auto mirror = [&] { view.Mirror(model.GetControls()); };

    // Qt emits clicked for the user's click and not for setChecked, so setting a box from the
    // model does not call the handler again.
    for (int id : {kUseDesktopRes, kShowBlackScreens, kExitOnMouseMove, kWidescreen, kEnableSounds,
                   kEnableMusic, kPlayMyMusic})
        QObject::connect(view.As<QCheckBox>(id), &QCheckBox::clicked, [&, id](bool bChecked) {
            model.OnCheckClicked(id, bChecked);
            mirror();
        });
    for (int id : {kGamma, kSoundsVolume, kMusicVolume, kQuality})
        QObject::connect(view.As<QSlider>(id), &QSlider::valueChanged, [&, id](int position) {
            model.OnSliderMoved(id, position);
            mirror();
        });
    for (int id : {kVideoMode, kMonitor, kAspectRatio}) {
        QObject::connect(view.As<QComboBox>(id), &QComboBox::activated, [&, id](int index) {
            model.OnListActivated(id, index);
            mirror();
        });
        QObject::connect(view.As<QComboBox>(id), &QComboBox::highlighted, [&, id](int index) {
            model.OnListHighlighted(id, index);
            mirror();
        });
    }
    // accept runs whether or not storing worked: a failed save shows its message and the dialog
    // still ends.
    QObject::connect(view.As<QPushButton>(kOk), &QPushButton::clicked, [&] {
        if (const std::optional<CSettingsModel::Message> message = model.OnOK())
            ShowErrorMessage(message->Caption, message->Text);
        dialog.accept();
    });
    QObject::connect(view.As<QPushButton>(kCancel), &QPushButton::clicked, &dialog,
                     &QDialog::reject);
    QObject::connect(view.As<QPushButton>(kVisit), &QPushButton::clicked, [&] {
        const std::string address = model.OnVisitWebsite();
        if (!address.empty())
            QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    });
    QObject::connect(view.As<QPushButton>(kEditPlaylist), &QPushButton::clicked,
                     [&] { RunPlaylistDialog(&dialog); });

    dialog.show();
    // Needs the dialog's X window, and must come before exec, which blocks until the dialog ends.
    // That blocking also keeps alive the locals the lambdas hold by reference.
    MakeTransientFor(dialog, owner);
    dialog.exec();
}
