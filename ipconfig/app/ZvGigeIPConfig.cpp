/*
 * Builds the main window, connects its panes and runs the device updates. The window owns one
 * worker at a time: a slot starts it, waits in short slices while events go on, then hands the
 * manager to the left pane, which rebuilds its tree. The selection made there reaches the IP form
 * by signal, and the form asks for new updates the same way. The start function prepares font and
 * translations before the single window is created, and the end of the application deletes it.
 */
#include "ZvGigeIPConfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QTranslator>

#include "DeviceInfoWnd.h"
#include "IPConfigWnd.h"
#include "IpcLog.h"
#include "UpdateDevThread.h"
#include "qtcommon/AboutDlg.h"
#include "qtcommon/Gb2312.h"

using namespace GenICam::Client;

namespace {
CZvGigeIPConfig* g_window = nullptr;
const char* const ICON = ":CZvGigeIPConfig/images/ZvGigeIPConfig.png";
const char* const VERSION_TEXT = "1,0,1504,8221";
const char* const NOTICE_YEARS = "2015-2026";
constexpr int PANE_STRETCH_LEFT = 5;
constexpr int PANE_STRETCH_RIGHT = 2;
constexpr int UPDATE_WAIT_SLICE_MS = 5;

// Wrap("A", 5, "x") gives {APP}{A:line[5]}{x}. A text that is already wrapped becomes the last
// part, so nested calls show the path of the error.
QString Wrap(const char* method, int line, const QString& text) {
    return QString("{APP}{%1:line[%2]}{%3}").arg(method).arg(line).arg(text);
}

void SetAppFont(const QString& family, int pointSize) {
    QFont font = QApplication::font();
    // "Default" or a family that is not installed keeps the current family; the size is set in
    // either case.
    if (family != "Default" && QFontDatabase().families().contains(family)) font.setFamily(family);
    font.setPointSize(pointSize);
    QApplication::setFont(font);
}
}  // namespace

CZvGigeIPConfig* CZvGigeIPConfig::GetInstance() {
    // Null only when the allocation fails. A window whose initialisation failed is still returned
    // and closes itself later.
    if (g_window == nullptr) g_window = new (std::nothrow) CZvGigeIPConfig;
    return g_window;
}

void CZvGigeIPConfig::SlotReleaseInstance() {
    // Cleared before the delete, so a later GetInstance builds a new window and does not return a
    // dead one.
    if (g_window == this) g_window = nullptr;
    delete this;
}

CZvGigeIPConfig::CZvGigeIPConfig() {
    setWindowTitle(tr("ZvGigeIPConfig"));
    setGeometry(150, 150, 800, 450);
    QString error;
    if (!__InitZvGigeIPConfigWidget(error)) {
        QMessageBox::information(this, tr("Error"), ZvQt::FromGb2312(error.toLocal8Bit()));
        // Left to the event loop, because the caller shows the window only after this constructor;
        // a close made here would come too early.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

CZvGigeIPConfig::~CZvGigeIPConfig() {
    // The worker must end first, since it uses the manager that is shut down below.
    delete m_thread;  // waits for its thread
    m_thread = nullptr;
    if (m_manager) m_manager->UnInitEnvironment();
    CDeviceManager::ReleaseInstance();
}

bool CZvGigeIPConfig::__InitZvGigeIPConfigWidget(QString& error) {
    try {
        // The order matters: the connections need the panes and the About action of the first
        // step. The first step that fails ends the chain and leaves its text in error.
        if (!__InitUIModule(error) || !__ConnectSignalWithSlot(error) || !__InitDeviceModule(error)) return false;
        // The first update waits for the event loop, so the constructor returns and the window can
        // be shown before it.
        QTimer::singleShot(0, this, qOverload<>(&CZvGigeIPConfig::SlotUpdateDeviceList));
        return true;
    } catch (...) {
        error = Wrap("CZvGigeIPConfig::__InitZvGigeIPConfigWidget", __LINE__, "Unexpected Error!");
        return false;
    }
}

bool CZvGigeIPConfig::__InitUIModule(QString& error) {
    QString inner;
    if (__InitWidgets(inner) && __CreatMeanu(inner)) return true;
    error = Wrap("CZvGigeIPConfig::__InitUIModule", __LINE__, inner);
    return false;
}

bool CZvGigeIPConfig::__InitWidgets(QString& error) {
    // The status is reset before both panes are built and read after them, so one test covers the
    // two constructors.
    CWindowStatus::Reset();
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_left = new CDeviceInfoWnd(m_splitter);
    m_form = new CIPConfigWnd(m_splitter);
    if (!CWindowStatus::IsOk()) {
        error = CWindowStatus::Text();
        return false;
    }
    m_splitter->addWidget(m_left);
    m_splitter->addWidget(m_form);
    // Extra width is shared 5 to 2: of 70 more pixels the left pane takes about 50.
    m_splitter->setStretchFactor(0, PANE_STRETCH_LEFT);
    m_splitter->setStretchFactor(1, PANE_STRETCH_RIGHT);
    setCentralWidget(m_splitter);
    return true;
}

bool CZvGigeIPConfig::__CreatMeanu(QString&) {
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    m_about = help->addAction(tr("&About"));
    return true;
}

bool CZvGigeIPConfig::__ConnectSignalWithSlot(QString& error) {
    // A failed connect tests as false, so the chain stops there and the window is not used half
    // connected. The overloads must be named, because the form has two signals, and this class two
    // slots, that differ only in their parameter.
    const bool ok =
        connect(this, &CZvGigeIPConfig::SigUpdateDeviceList, m_left, &CDeviceInfoWnd::SigUpdateZvObjList) &&
        connect(m_form, qOverload<>(&CIPConfigWnd::SigUpdateDeviceList), this,
                qOverload<>(&CZvGigeIPConfig::SlotUpdateDeviceList)) &&
        connect(this, &CZvGigeIPConfig::SigStartUpdateDev, m_left, &CDeviceInfoWnd::SigStartUpdateList) &&
        connect(m_form, qOverload<const CDevice*>(&CIPConfigWnd::SigUpdateDeviceList), this,
                qOverload<const CDevice*>(&CZvGigeIPConfig::SlotUpdateDeviceList)) &&
        connect(this, &CZvGigeIPConfig::SigUpdateUI, m_left, &CDeviceInfoWnd::SlotUpdateUI) &&
        connect(this, &CZvGigeIPConfig::SigUpdateUI, m_form, &CIPConfigWnd::SlotUpdateUI) &&
        connect(m_left, &CDeviceInfoWnd::SigZvObjSelected, m_form, &CIPConfigWnd::SlotZvObjSelected) &&
        connect(m_about, &QAction::triggered, this, &CZvGigeIPConfig::SlotAbout);
    if (!ok)
        error = QString("{APP}{%1:line[%2]}{Connect signals with slot error!}")
                    .arg("CZvGigeIPConfig::__ConnectSignalWithSlot")
                    .arg(__LINE__);
    return ok;
}

bool CZvGigeIPConfig::__InitDeviceModule(QString& error) {
    m_manager = CDeviceManager::GetInstance();
    if (m_manager == nullptr) {
        error = QString("{APP}{%1:line[%2]}{{CDeviceManager::GetInstance Error!}")
                    .arg("CZvGigeIPConfig::__InitDeviceModule")
                    .arg(__LINE__);
        return false;
    }
    if (m_manager->InitEnvironment() != 0) {
        error = QString::fromStdString(m_manager->GetLastErrorText());
        return false;
    }
    return true;
}

void CZvGigeIPConfig::SlotUpdateDeviceList() { __RunUpdate(0, nullptr); }

void CZvGigeIPConfig::SlotUpdateDeviceList(const CDevice* device) { __RunUpdate(1, device); }

void CZvGigeIPConfig::__RunUpdate(int mode, const CDevice* device) {
    // A worker that failed is kept until the next update or the destructor; deleting it here also
    // waits for its thread.
    delete m_thread;
    m_thread = new (std::nothrow) CUpdateDevThread(m_manager, mode, device);
    if (m_thread == nullptr) {
        ZV_IPC_WARN("Failed to new CUpdateDevThread!");
        return;
    }
    emit SigUpdateUI(false);
    emit SigStartUpdateDev();
    m_thread->start();
    // wait() returns false after each 5 ms without an end. The events handled in between keep the
    // window painted, while user input is held back so that no click starts another update during
    // this one.
    while (!m_thread->wait(UPDATE_WAIT_SLICE_MS))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool succeeded = m_thread->IsSucceeded();
    // Only the plain update reports its failure in a box; the search for one device ends without a
    // message.
    if (!succeeded && mode == 0)
        QMessageBox::information(this, tr("Error"), ZvQt::FromGb2312(m_thread->GetErrorText()));
    // After a failure too the tree is rebuilt from the manager's current lists, so no pane keeps
    // an object the update replaced.
    emit SigUpdateDeviceList(m_manager);
    emit SigUpdateUI(true);
    if (succeeded) {
        delete m_thread;
        m_thread = nullptr;
    }
}

void CZvGigeIPConfig::SlotAbout() {
    CAboutDlg dialog(this, QPixmap(ICON), VERSION_TEXT, NOTICE_YEARS);
    dialog.exec();
}

void CZvGigeIPConfig::closeEvent(QCloseEvent* event) {
    if (m_thread) {
        // A repeating run then ends after its current round and does not use up its time limit,
        // which the destructor would otherwise wait for.
        m_thread->Stop();
        m_thread->quit();
    }
    QMainWindow::closeEvent(event);
}

CZvGigeIPConfig* StartZvGigeIPConfig(QApplication& application) {
    SetAppFont("Default", 9);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + "/resource/qtplugins");
    // Static, because installTranslator takes no ownership and the translator must outlive this
    // function. Both are installed before the window is created, since its constructor already
    // looks up its texts with tr().
    static QTranslator translator;
    if (translator.load(":CZvGigeIPConfig/ZvGigeIPConfig_CN.qm")) application.installTranslator(&translator);
    static QTranslator qtTranslator;  // the standard buttons (OK) of the boxes
    if (qtTranslator.load(":CZvGigeIPConfig/qtbase_zh_CN.qm")) application.installTranslator(&qtTranslator);
    CZvGigeIPConfig* window = CZvGigeIPConfig::GetInstance();
    if (window == nullptr) {
        QMessageBox::information(nullptr, QCoreApplication::applicationName(), QObject::tr("Not enough memory!"),
                                 QMessageBox::Ok);
        return nullptr;
    }
    // The window is deleted while the QApplication still exists, which widgets need for their own
    // destruction.
    if (!QObject::connect(&application, &QCoreApplication::aboutToQuit, window,
                          &CZvGigeIPConfig::SlotReleaseInstance)) {
        QMessageBox::information(nullptr, QCoreApplication::applicationName(), QObject::tr("Unexpected error!"),
                                 QMessageBox::Ok);
        return nullptr;
    }
    window->setWindowIcon(QIcon(ICON));
    window->show();
    return window;
}
