// The playlist dialog on the desktop: Qt widgets as the template places them, mirroring
// CPlaylistDlg, with the system's file dialog for "Add...". Needs an open display.
#pragma once

class QWidget;

// Runs the dialog modally over its owner and returns when it has ended.
void RunPlaylistDialog(QWidget* owner);
