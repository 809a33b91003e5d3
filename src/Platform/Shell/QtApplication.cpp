#include "Platform/Shell/QtApplication.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>

#include <clocale>
#include <cstdio>

namespace Platform {

namespace {

QtModuleLog g_Log = nullptr;

// Qt's own warnings go to the log, not to stderr; its debug chatter nowhere.
void ForwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        LogQtModuleLine("Qt: " + message.toStdString() + "\n");
}

// Whether Qt's platform plugins include one for the platform ("libqwayland-generic.so", ...).
bool HasPlatformPlugin(const QString& platform)
{
    const QString name = "libq" + platform + "*";
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !plugins.entryList({name}, QDir::Files).isEmpty();
}

}  // namespace

bool StartQt(const char* platform, QtModuleLog log)
{
    g_Log = log;
    if (QApplication::instance() != nullptr)
        return true;
    if (!HasPlatformPlugin(platform)) {
        LogQtModuleLine(std::string("Qt has no plugin for the platform \"") + platform + "\"\n");
        return false;
    }
    qInstallMessageHandler(ForwardQtMessage);
    static int s_Argc = 3;
    static char s_Name[] = "nivor-dorvin-3d-screensaver";
    static char s_PlatformSwitch[] = "-platform";
    static char s_Platform[16] = {};
    std::snprintf(s_Platform, sizeof(s_Platform), "%s", platform);
    static char* s_Argv[] = {s_Name, s_PlatformSwitch, s_Platform, nullptr};
    new QApplication(s_Argc, s_Argv);  // kept for the process: QApplication::instance() holds it
    QApplication::setQuitOnLastWindowClosed(false);
    // QApplication takes the user's locale; numbers in files and log lines stay in the C one.
    std::setlocale(LC_NUMERIC, "C");
    return true;
}

void LogQtModuleLine(const std::string& line)
{
    if (g_Log != nullptr)
        g_Log(line.c_str());
}

}  // namespace Platform
