// ZorvinView: the camera viewer.
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "mainwindow/AppSettingManager.h"
#include "mainwindow/AppVersion.h"
#include "mainwindow/CrashDump.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/Oem.h"
#include "mainwindow/SingleApplication.h"

namespace {

// Only the first argument counts; Qt gets none, so no argument reaches QApplication.
int HandleCommandLine(const char* argument) {
    if (std::strcmp(argument, "-v") == 0 || std::strcmp(argument, "-V") == 0)
        std::printf("Version: %s\n", GetAppFileVersion().toUtf8().constData());
    else
        std::printf("Invalid parameter\n");
    // An unknown argument also ends with status 0.
    return 0;
}

// 0 takes the English title, any other number the Chinese one.
QString ApplicationName(int language) {
    return language != 0 ? COem::GetInstance().GetTitleSimplifiedChinese() : COem::GetInstance().GetTitleEnglish();
}

}  // namespace

int main(int argc, char* argv[]) {
    // Asked before the arguments are looked at: a crash box run gets its own argc and argv, which
    // the check below would reject as invalid.
    if (CCrashDump::IsCrashBoxRun())
        return CCrashDump::ShowCrashBox(argc, argv);
    if (argc > 1)
        return HandleCommandLine(argv[1]);

    SingleApplication app(argc, argv, QString("PelVor") + "-" + "ZorvinView");
    // A second instance hands its message to the running one, whose messageAvailable signal brings
    // up the slot connected below, and then leaves.
    if (MainSpace::IsOnlyOneInstance() && app.isRunning()) {
        app.sendMessage("Message from another application");
        return 0;
    }

    // The OEM file comes before the settings because it supplies the name of the settings file.
    const std::string oemFile = COem::GetOemFilePath().toStdString();
    COem::GetInstance().LoadOemFile(oemFile);
    CAppSettingManager::ReadSettings(CAppSettingManager::GetSettingsReadPath());
    const int language = CAppSettingManager::GetSettings().Language;
    QApplication::setApplicationName(ApplicationName(language));
    MainSpace::SetupCodecsAndLocale();
    QTranslator appTranslator;
    QTranslator qtTranslator;
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator);
    // The first load ran before the translators were installed. This one runs with them in place,
    // and the name is set again from the title it leaves.
    if (language == 1) {
        COem::GetInstance().LoadOemFile(oemFile);
        QApplication::setApplicationName(ApplicationName(language));
    }
    CCrashDump::InstallUnhandledExceptionFilter();
    MainSpace::SetApplicationFont("Default", 9);

    CMainWindow* window = CMainWindow::GetInstance();
    if (!window) {
        QMessageBox::warning(nullptr, QApplication::applicationName(), "Not enough memory", QMessageBox::Ok);
        return 1;
    }
    // Read before the event loop, since aboutToQuit runs the window's release slot and the pointer
    // must not be used after exec returns.
    const bool started = window->IsStarted();
    QObject::connect(&app, SIGNAL(messageAvailable(QString)), window, SLOT(SlotActiveMainWindow(QString)));
    QObject::connect(&app, SIGNAL(aboutToQuit()), window, SLOT(__SlotReleaseInstance()));
    window->show();
    const int status = app.exec();
    // A window that did not start makes the exit status 1, even when the event loop ended with 0.
    return started ? status : 1;
}
