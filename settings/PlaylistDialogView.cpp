/*
 * Shows the playlist dialog with Qt and leaves the changes of the list to a CPlaylistDlg that
 * lives as long as the call. The Add, Remove and OK handlers call the model, and after an add or a
 * remove Mirror brings the widgets up to date with the model's controls. The call blocks in exec
 * until OK or Cancel ends the dialog.
 */
#include "PlaylistDialogView.h"

#include "DialogView.h"
#include "PlaylistDialog.h"
#include "SettingsView.h"

#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>

using namespace PlaylistControl;

namespace {

const std::vector<TemplateControl> kTemplate = {
    {kOk, ControlKind::DefaultButton, 68, 195, 50, 14},
    {kCancel, ControlKind::PushButton, 127, 195, 50, 14},
    {kList, ControlKind::ListView, 14, 16, 218, 148},
    {kAdd, ControlKind::PushButton, 14, 170, 54, 12},
    {kRemove, ControlKind::PushButton, 72, 170, 54, 12},
    {-1, ControlKind::GroupBox, 7, 7, 232, 182},
};

// The filters as Qt reads them: Qt takes the patterns from a filter's last parentheses, so they
// follow the description there, and the file dialog is told to hide them.
QStringList QtFilters()
{
    QStringList filters;
    for (const CPlaylistDlg::FileFilter& filter : CPlaylistDlg::FileFilters()) {
        QStringList patterns;
        for (const std::string& pattern : filter.Patterns)
            patterns << QString::fromStdString(pattern);
        // Qt separates patterns by spaces, so the playlist filter ends in "(*.m3u *.pls)" after
        // the description's own "(*.m3u,*.pls)".
        filters << FromUtf8(filter.Description) + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

}  // namespace

void RunPlaylistDialog(QWidget* owner)
{
    CPlaylistDlg model;
    model.OnInitDialog();
    QDialog dialog(owner, Qt::Tool);
    dialog.setObjectName("162");
    dialog.setWindowTitle(FromUtf8(model.GetCaption()));
    CDialogView view(dialog, kTemplate, 246, 216);
    view.Mirror(model.GetControls());
    view.FitCaptions();
    auto* list = view.As<QListWidget>(kList);

    // The handlers capture the locals by reference, which holds because exec below returns before
    // the model, the view and the dialog are destroyed.
    QObject::connect(view.As<QPushButton>(kAdd), &QPushButton::clicked, [&] {
        const QStringList filters = QtFilters();
        QFileDialog files(&dialog);
        files.setFileMode(QFileDialog::ExistingFiles);
        files.setNameFilters(filters);
        files.selectNameFilter(filters.front());
        files.setOption(QFileDialog::HideNameFilterDetails);
        files.setOption(QFileDialog::DontUseNativeDialog);
        // Extensions in any case: ".MP3" is an MP3 file as well.
        files.setFilter(files.filter() & ~QDir::CaseSensitive);
        if (files.exec() != QDialog::Accepted)
            return;
        std::vector<std::string> paths;
        // encodeName gives the path in the file system's encoding, which is the form the model's
        // entries keep.
        for (const QString& path : files.selectedFiles())
            paths.push_back(QFile::encodeName(path).toStdString());
        model.OnAdd(paths);
        view.Mirror(model.GetControls());
    });
    QObject::connect(view.As<QPushButton>(kRemove), &QPushButton::clicked, [&] {
        // A row number serves as the index into the model's entries, since the list shows them in
        // the same order.
        std::vector<size_t> selected;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->isSelected())
                selected.push_back(static_cast<size_t>(row));
        model.OnRemove(selected);
        view.Mirror(model.GetControls());
    });
    QObject::connect(view.As<QPushButton>(kOk), &QPushButton::clicked, [&] {
        // A failed store is reported, and the dialog still closes afterwards.
        if (const std::optional<CSettingsModel::Message> message = model.OnOK())
            ShowErrorMessage(message->Caption, message->Text);
        dialog.accept();
    });
    QObject::connect(view.As<QPushButton>(kCancel), &QPushButton::clicked, &dialog,
                     &QDialog::reject);
    dialog.exec();
}
