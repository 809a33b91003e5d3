#include "SettingsView.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <X11/Xlib.h>

#include <clocale>
#include <cstdio>

namespace {

bool CanOpenXDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace

bool OpenSettingsDisplay()
{
    static int s_Argc = 1;
    static char s_Name[] = "nivor-dorvin-3d-screensaver-settings";
    static char* s_Argv[] = {s_Name, nullptr};
    static const bool s_bOpen = [] {
        if (!CanOpenXDisplay())
            return false;
        // Lives until the process ends: Qt's own statics may not outlive it otherwise.
        static QApplication* s_pApplication = new QApplication(s_Argc, s_Argv);
        static_cast<void>(s_pApplication);
        std::setlocale(LC_NUMERIC, "C");
        return true;
    }();
    return s_bOpen;
}

void ShowErrorMessage(const std::string& caption, const std::string& text)
{
    if (!OpenSettingsDisplay()) {
        std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
        return;
    }
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}
