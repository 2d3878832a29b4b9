#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <new>
#include <vector>

#include "mainwindow/AboutDlg.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/Oem.h"
#include "mainwindow/WaitDialog.h"
#include "translation/TransFileReader.h"
#include "translation/TranslateMap.h"

CMainWindow* CMainWindow::s_instance = nullptr;

CMainWindow* CMainWindow::GetInstance() {
    if (!s_instance)
        s_instance = new (std::nothrow) CMainWindow;
    return s_instance;
}

CMainWindow::CMainWindow() : QMainWindow(nullptr) {
    m_pWaitDialog = new CWaitDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QString reason;
    if (!__CheckSystemTime(QDate::currentDate(), reason) || !__InitUIModule(reason)) {
        __FailConstruction(reason);
        return;
    }
    __UpdateActions();
}

CMainWindow::~CMainWindow() {
    // A window that failed before it was placed has no geometry worth keeping: the file keeps
    // the user's.
    if (m_placed) {
        CAppSettingManager::SetValue("MainWindowPos", pos());
        CAppSettingManager::SetValue("MainWindowSize", size());
    }
    CAppSettingManager::WriteSettings(CAppSettingManager::GetSettingsFilePath());
}

// The window is still returned; it closes itself once the event loop runs.
void CMainWindow::__FailConstruction(const QString& reason) {
    QMessageBox::critical(this, tr("Error"), tr("Failed to init the application:") + reason, QMessageBox::Ok,
                          QMessageBox::NoButton);
    QTimer* timer = new QTimer(this);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    timer->start();
}

bool CMainWindow::__CheckSystemTime(const QDate& today, QString& error) {
    const int first = 1980;
    const int last = 3000;
    if (today.year() >= first && today.year() <= last)
        return true;
    error = tr("The system time is invalid.(Valid sysytem time is %1 ~ %2").arg(first).arg(last);
    return false;
}

bool CMainWindow::__InitUIModule(QString& reason) {
    bool built = __LoadTranslationMap(reason);
    if (built && !__CreateActions()) {
        ZV_WARNING << "Failed to create actions";
        built = false;
    }
    if (built && !__CreateMenus()) {
        ZV_WARNING << "Failed to create menus";
        built = false;
    }
    if (!built) {
        ZV_WARNING << reason;
        reason = tr("Initialization failed");
        return false;
    }
    const APP_SETTINGS& startup = CAppSettingManager::GetStartupSettings();
    move(startup.MainWindowPos);
    resize(startup.MainWindowSize);
    m_placed = true;
    __LoadLogo();
    setWindowTitle(startup.Language == 1 ? COem::GetInstance().GetTitleSimplifiedChinese()
                                         : COem::GetInstance().GetTitleEnglish());
    return true;
}

bool CMainWindow::__LoadTranslationMap(QString& reason) {
    const QString path = MainSpace::GetProgramFolder() + "/" + "resource/translation/translation.xml";
    CTransFileReader reader;
    std::string error;
    if (!reader.ReadFile(path.toStdString(), error)) {
        reason = QString::fromStdString(error);
        return false;
    }
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    CTranslateMap::GetInstance().CreateHashMap(entries);
    return true;
}

bool CMainWindow::__CreateActions() {
    m_pEnglishAct = new QAction(tr("&English"), this);
    m_pEnglishAct->setStatusTip(tr("Select English"));
    m_pEnglishAct->setCheckable(true);
    m_pSimplifiedChineseAct = new QAction(tr("&Simplified Chinese"), this);
    m_pSimplifiedChineseAct->setStatusTip(tr("Select Chinese"));
    m_pSimplifiedChineseAct->setCheckable(true);
    m_pAboutAct = new QAction(tr("&About"), this);
    m_pAboutAct->setStatusTip(tr("Show version and copyright of the application"));
    return connect(m_pEnglishAct, &QAction::triggered, this, &CMainWindow::__SlotSelectEnglish) &&
           connect(m_pSimplifiedChineseAct, &QAction::triggered, this, &CMainWindow::__SlotSelectSimplifiedChinese) &&
           connect(m_pAboutAct, &QAction::triggered, this, &CMainWindow::__SlotAbout);
}

bool CMainWindow::__CreateMenus() {
    QMenuBar* bar = menuBar();
    if (!bar)
        return false;
    m_pSettingsMenu = bar->addMenu(tr("&Settings"));
    m_pLanguageMenu = m_pSettingsMenu->addMenu(tr("&Language"));
    m_pLanguageMenu->addAction(m_pEnglishAct);
    m_pLanguageMenu->addAction(m_pSimplifiedChineseAct);
    m_pHelpMenu = bar->addMenu(tr("&Help"));
    m_pHelpMenu->addAction(m_pAboutAct);
    return true;
}

void CMainWindow::__LoadLogo() {
    setWindowIcon(QIcon(COem::LoadLogo()));
}

void CMainWindow::__UpdateActions() {
    const int language = CAppSettingManager::GetSettings().Language;
    m_pEnglishAct->setChecked(language == 0);
    m_pSimplifiedChineseAct->setChecked(language == 1);
}

void CMainWindow::SlotActiveMainWindow(QString message) {
    qDebug().noquote() << "Receive message from another application: " + message;
    raise();
    activateWindow();
}

void CMainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

void CMainWindow::__CommonSlot() {
    qDebug("CMainWindow::__CommonSlot");
}

void CMainWindow::__SlotSelectEnglish() {
    __SelectLanguage(0);
}

void CMainWindow::__SlotSelectSimplifiedChinese() {
    __SelectLanguage(1);
}

// The choice is stored for the next start; this run keeps its language.
void CMainWindow::__SelectLanguage(int language) {
    if (CAppSettingManager::SetValue("Language", language))
        QMessageBox::information(this, tr("Information"),
                                 tr("Language Settings will take effect after application restarts"), QMessageBox::Ok);
    else
        QMessageBox::warning(this, tr("Warning"), tr("Failed to save settings"), QMessageBox::Ok);
    __UpdateActions();
}

void CMainWindow::__SlotAbout() {
    CAboutDlg dialog(this);
    dialog.exec();
}

void CMainWindow::__SlotReleaseInstance() {
    delete s_instance;
    s_instance = nullptr;
}
