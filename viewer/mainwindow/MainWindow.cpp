/*
 * Builds the viewer's main window and links its menus, toolbars, docks and image area to the
 * device manager. The constructor sets up the interface, the device layer and plugins in that
 * order, and a failed step leaves a window that closes itself. A user action runs a slot that
 * works on the manager's current device or stream, then __UpdateActions recomputes what is enabled
 * from the resulting state. Opening a device runs on a worker thread while the GUI thread keeps
 * handling events, so slots can run in the middle of an open. Lost devices come in through a
 * callback that queues them under a lock and raises a signal.
 */
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <new>
#include <vector>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/TLManager.h"
#include "ZorvinViewDeviceModule/OpenDeviceThread.h"
#include "childwindow/ChildWindow.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/PropSplitterWnd.h"
#include "featurewindow/PropTreeView.h"
#include "mainwindow/AboutDlg.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/AutoUpdateDeviceListThread.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MdiArea.h"
#include "mainwindow/Oem.h"
#include "mainwindow/StatusBar.h"
#include "mainwindow/WaitDialog.h"
#include "mainwindow/ZoomSpinBox.h"
#include "translation/TransFileReader.h"
#include "translation/TranslateMap.h"

namespace {
// The open runs on a worker; the GUI thread handles events between short waits for it.
const unsigned long kOpenWaitSliceMs = 10;
// Long enough for a GigE discovery answer on a loaded machine.
const uint64_t kOpenListTimeoutMs = 1000;
}  // namespace

CMainWindow* CMainWindow::s_instance = nullptr;

// Creates the window on first use and returns null if its memory cannot be had, in which case the
// next call tries again. The pointer is stored after the constructor has returned, so code that
// the constructor runs must work with its own object instead of calling this. Being a widget, the
// window has to be created on the GUI thread.
CMainWindow* CMainWindow::GetInstance() {
    if (!s_instance)
        s_instance = new (std::nothrow) CMainWindow;
    return s_instance;
}

CMainWindow::CMainWindow() : QMainWindow(nullptr) {
    // The destructor releases this lock and the list worker without asking whether the start
    // succeeded, so both are made ahead of the checks that can fail.
    GenICam::Client::InitializeCriticalSection(&m_LostDeviceLock);
    MainSpace::RegisterGcObjectMetaTypes();
    m_pDeviceListThread = new CAutoUpdateDeviceListThread(CGcManager::GetInstance());
    // Customizing the hints leaves the dialog a title but no close button, so it stays up until
    // the code hides it.
    m_pWaitDialog = new CWaitDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // A progress note: it leaves the input focus where it is.
    m_pWaitDialog->setAttribute(Qt::WA_ShowWithoutActivating);
    QString reason;
    // The chain stops at the first step that fails, and that step supplies the reason. The order
    // matters: the calls after this block need the actions and docks made by __InitUIModule and
    // the manager set by __InitDeviceModule.
    if (!__CheckSystemTime(QDate::currentDate(), reason) || !__InitUIModule(reason) || !__InitDeviceModule(reason) ||
        !__InitPluginModule(reason)) {
        __FailConstruction(reason);
        return;
    }
    __UpdateActions();
    // A zero timer fires once the event loop runs, so the first list update starts after
    // construction is finished and after the connection below has been made.
    QTimer::singleShot(0, this, &CMainWindow::SlotUpdateDeviceListWithPopDlg);
    connect(m_pDeviceListThread, &CAutoUpdateDeviceListThread::SigDeviceListChanged, this,
            &CMainWindow::__SlotProcessDeviceListAutoChanged);
    // Registering the type under this name lets a vector of views be carried as a signal argument
    // through a queued connection.
    qRegisterMetaType<std::vector<CPropTreeView*>>("std::vector<CPropTreeView*>");
}

CMainWindow::~CMainWindow() {
    // A window that failed before it was placed has no geometry worth keeping: the file keeps
    // the user's.
    if (m_placed) {
        CAppSettingManager::SetValue("MainWindowPos", pos());
        CAppSettingManager::SetValue("MainWindowSize", size());
    }
    CAppSettingManager::WriteSettings(CAppSettingManager::GetSettingsFilePath());
    // closeEvent has normally stopped the worker already, so Stop has to bear a second call. It is
    // repeated here for a window that is destroyed without having been closed.
    m_pDeviceListThread->Stop();
    delete m_pDeviceListThread;
    m_pDeviceListThread = nullptr;
    // Pairs with the initialization in the constructor. __AddLostDevice takes this lock, so no
    // offline callback may reach the window from here on.
    GenICam::Client::DeleteCriticalSection(&m_LostDeviceLock);
}

// The window is still returned; it closes itself once the event loop runs.
void CMainWindow::__FailConstruction(const QString& reason) {
    m_bStartFailed = true;
    ZV_WARNING << reason;
    QMessageBox::critical(this, tr("Error"), tr("Failed to init the application:") + reason, QMessageBox::Ok,
                          QMessageBox::NoButton);
    // The constructor is still running, so the close is left to a timer that fires when the event
    // loop starts. The timer is not single-shot and may ask again, so the steps of closeEvent have
    // to tolerate being repeated.
    QTimer* timer = new QTimer(this);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    timer->start();
}

// Both bounds are inclusive: 1980 and 3000 pass, 1979 and 3001 fail. An invalid QDate reports year
// 0 and fails as well. The error text is written only on failure. The date is a parameter, so the
// check itself does not read the clock.
bool CMainWindow::__CheckSystemTime(const QDate& today, QString& error) {
    const int first = 1980;
    const int last = 3000;
    if (today.year() >= first && today.year() <= last)
        return true;
    error = tr("The system time is invalid.(Valid sysytem time is %1 ~ %2").arg(first).arg(last);
    return false;
}

// Builds the interface in dependency order, with the flag skipping the remaining steps once one
// has failed. Toolbars and menus reuse the actions, the View menu takes the toggle actions of both
// docks, the menus connect to the status bar, and the signal wiring needs all these widgets. A
// step moved ahead of what it uses would work with an unset pointer.
bool CMainWindow::__InitUIModule(QString& reason) {
    bool built = __LoadTranslationMap(reason);
    if (built) {
        m_pMdiArea = new CMdiArea(this);
        m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setCentralWidget(m_pMdiArea);
    }
    if (built && !__CreateActions()) {
        ZV_WARNING << "Failed to create actions";
        built = false;
    }
    built = built && __CreateToolBars(reason) && __CreateStatusBar(reason) && __CreateDeviceListDock(reason) &&
            __CreatePropListDock(reason);
    if (built) {
        setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::South);
        setTabPosition(Qt::RightDockWidgetArea, QTabWidget::South);
        // Forced tabbing makes docks that share an area lie behind one another instead of being
        // split side by side, and the tab positions above put their tabs at the bottom edge.
        setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::ForceTabbedDocks);
        if (!__CreateMenus()) {
            ZV_WARNING << "Failed to create menus";
            built = false;
        }
    }
    built = built && __ConnectSignalsAndSlots();
    if (!built) {
        if (reason.isEmpty())  // a step that says nothing itself
            reason = tr("Initialization failed");
        return false;
    }
    // The stored geometry is applied once everything is built, and the flag set after it is what
    // permits the destructor to write position and size back.
    const APP_SETTINGS& startup = CAppSettingManager::GetStartupSettings();
    move(startup.MainWindowPos);
    resize(startup.MainWindowSize);
    m_placed = true;
    __LoadLogo();
    // Language code 1 selects the Chinese title and every other value falls back to English.
    setWindowTitle(startup.Language == 1 ? COem::GetInstance().GetTitleSimplifiedChinese()
                                         : COem::GetInstance().GetTitleEnglish());
    return true;
}

// The manager pointer is set before Init is tried, so it stays set after a failed Init and
// closeEvent still asks the manager to close its devices. The reason is overwritten in both cases,
// with whatever text Init left.
bool CMainWindow::__InitDeviceModule(QString& reason) {
    m_pGcManager = CGcManager::GetInstance();
    std::string error;
    const bool initialized = m_pGcManager->Init(MainSpace::GetProducerFileNames(), error);
    reason = QString::fromStdString(error);
    return initialized;
}

// The shared map is filled only after the whole file has been read, so a failed read leaves the
// map untouched. The failure is passed up and ends the start of the application.
bool CMainWindow::__LoadTranslationMap(QString& reason) {
    const QString path = MainSpace::GetProgramFolder() + "/" + "resource/translation/translation.xml";
    CTransFileReader reader;
    std::string error;
    if (!reader.ReadFile(path.toStdString(), error)) {
        reason = QString::fromStdString(error);
        if (!reason.contains(path))  // the reader names the file only when it cannot open it
            reason = path + ": " + reason;
        return false;
    }
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    CTranslateMap::GetInstance().CreateHashMap(entries);
    return true;
}

// Creates the actions from a table, then wires them up. The result is false as soon as one
// connection fails, and the connections after it are not attempted. Zoom In, Zoom Out and the two
// toolbar switches are connected in __CreateToolBars, because the widgets they drive do not exist
// yet.
bool CMainWindow::__CreateActions() {
    // One row describes one action. The target is the address of the member that receives the new
    // action, so the member is unset until the loop reaches its row. A null icon gives an action
    // with text alone.
    struct ACTION {
        QAction** target;
        QString text;
        const char* icon;
        QString tip;
        int check;  // -1 not checkable, else the initial state
    };
    const ACTION table[] = {
        {&m_pOpenImageAct, tr("&Open Image"), ":/images/LoadImage.png", tr("Open an image"), -1},
        {&m_pSaveImageAct, tr("&Save Image"), ":/images/SaveImage.png", tr("Save the current image"), -1},
        {&m_pImportSettingsAct, tr("&Import Device Settings"), nullptr, tr("Import device settings"), -1},
        {&m_pExportSettingsAct, tr("&Export Device Settings"), nullptr, tr("Export device settings"), -1},
        {&m_pUpdateDeviceListAct, tr("&Update Device List"), ":/images/UpdateDeviceList.png", tr("Update device list"), -1},
        {&m_pExclusiveAct, tr("&Exclusive"), nullptr, tr("Set device default open mode as exclusive"), 0},
        {&m_pControlAct, tr("&Control"), nullptr, tr("Set device default open mode as control"), 1},
        {&m_pReadOnlyAct, tr("&Read Only"), nullptr, tr("Set device default open mode as read only"), 0},
        {&m_pOpenDeviceAct, tr("&Open Device"), ":/images/OpenDevice.png", tr("Open the selected device"), -1},
        {&m_pCloseDeviceAct, tr("&Close Device"), ":/images/CloseDevice.png", tr("Close the selected device"), -1},
        {&m_pStartAcqAct, tr("Start &Acquisition"), ":/images/StartAcq.png", tr("Start acquisition"), -1},
        {&m_pStopAcqAct, tr("&Stop Acquisition "), ":/images/StopAcq.png", tr("Stop acquisition"), -1},
        {&m_pAutoUpdateAct, tr("Auto Update Device &List"), nullptr,
         tr("Check this item to update device list automatically"), 1},
        {&m_pPollingAct, tr("Start Polling &Attribute"), nullptr, tr("Check this item to start device's polling attribute"),
         1},
        {&m_pSaveXMLAct, tr("Save Device &XML"), nullptr, tr("Save the remote device's XML"), -1},
        {&m_pIncompleteFrameAct, tr("Show &Incomplete Frame"), nullptr, tr("Check this item to show incomplete frame"), 0},
        {&m_pStandardToolbarAct, tr("&Standard Toolbar"), nullptr, tr("Show or hide the standard toolbar"), 1},
        {&m_pZoomToolbarAct, tr("&Zoom Toolbar"), nullptr, tr("Show or hide the zoom toolbar"), 1},
        {&m_pFitSizeAct, tr("&Fit Size"), ":/images/FitSize.png", tr("Show the image fit for the window"), -1},
        {&m_pRealSizeAct, tr("&Real Size"), ":/images/RealSize.png", tr("Show the image with its real size"), -1},
        {&m_pZoomInAct, tr("Zoom &In"), ":/images/ZoomIn.png", tr("Zoom in the image"), -1},
        {&m_pZoomOutAct, tr("Zoom &Out"), ":/images/ZoomOut.png", tr("Zoom out the image"), -1},
        {&m_pValidBitsAct, tr("Set Valid &Bits for Display"), nullptr, tr("Set valid bits of raw image for display"), -1},
        {&m_pPluginManagerAct, tr("Plugin &Manager"), nullptr, tr("Open plugin manager dialog"), -1},
        {&m_pTileAct, tr("&Tile"), ":/images/tile.png", tr("Tile the windows"), -1},
        {&m_pCascadeAct, tr("&Cascade"), ":/images/cascade.png", tr("Cascade the windows"), -1},
        {&m_pEnglishAct, tr("&English"), nullptr, tr("Select English"), 0},
        {&m_pSimplifiedChineseAct, tr("&Simplified Chinese"), nullptr, tr("Select Chinese"), 0},
        {&m_pAboutAct, tr("&About"), nullptr, tr("Show version and copyright of the application"), -1},
    };
    for (const ACTION& entry : table) {
        QAction* action = entry.icon ? new QAction(QIcon(entry.icon), entry.text, this) : new QAction(entry.text, this);
        action->setStatusTip(entry.tip);
        // With -1 the action stays a plain command, 0 makes it checkable and unticked, and 1 makes
        // it checkable and ticked. Exclusive (0), Control (1) and Read Only (0) thus start with
        // Control ticked. Nothing is connected yet, so setting the state starts no slot.
        if (entry.check >= 0) {
            action->setCheckable(true);
            action->setChecked(entry.check == 1);
        }
        *entry.target = action;
    }
    m_pOpenImageAct->setShortcut(QKeySequence::Open);
    m_pSaveImageAct->setShortcut(QKeySequence::Save);
    m_pPluginManagerAct->setEnabled(false);
    // A QActionGroup is exclusive by default, so ticking one open mode clears the other two. The
    // group reports the chosen action through a single signal, which is why the three have no
    // connections of their own.
    m_pOpenModeGroup = new QActionGroup(this);
    for (QAction* action : {m_pExclusiveAct, m_pControlAct, m_pReadOnlyAct}) {
        m_pOpenModeGroup->addAction(action);
    }
    // These connections use triggered, which a user's click emits and setChecked does not.
    // __UpdateActions can therefore set check marks freely without starting the slots behind them;
    // with toggled it would.
    return connect(m_pUpdateDeviceListAct, &QAction::triggered, this, &CMainWindow::SlotUpdateDeviceListWithoutPopDlg) &&
           connect(m_pOpenModeGroup, &QActionGroup::triggered, this, &CMainWindow::SlotSetDeviceDefaultOpenMode) &&
           connect(m_pOpenDeviceAct, &QAction::triggered, this, &CMainWindow::SlotOpenDevice) &&
           connect(m_pCloseDeviceAct, &QAction::triggered, this, &CMainWindow::SlotCloseDevice) &&
           connect(m_pOpenImageAct, &QAction::triggered, this, &CMainWindow::SlotOpenImage) &&
           connect(m_pSaveImageAct, &QAction::triggered, this, &CMainWindow::SlotSaveImage) &&
           connect(m_pStartAcqAct, &QAction::triggered, this, &CMainWindow::SlotStartAcq) &&
           connect(m_pStopAcqAct, &QAction::triggered, this, qOverload<>(&CMainWindow::SlotStopAcq)) &&
           connect(m_pIncompleteFrameAct, &QAction::triggered, this, &CMainWindow::SlotShowIncompleteFrame) &&
           connect(m_pFitSizeAct, &QAction::triggered, this, &CMainWindow::__SlotZoomFitSizeImage) &&
           connect(m_pRealSizeAct, &QAction::triggered, this, &CMainWindow::__SlotZoomRealSizeImage) &&
           connect(m_pSaveXMLAct, &QAction::triggered, this, &CMainWindow::SlotSaveXML) &&
           connect(m_pExportSettingsAct, &QAction::triggered, this, &CMainWindow::SlotExportDeviceSettings) &&
           connect(m_pImportSettingsAct, &QAction::triggered, this, &CMainWindow::SlotImportDeviceSettings) &&
           connect(m_pAutoUpdateAct, &QAction::triggered, this, &CMainWindow::SlotAutoUpdateGigEDeviceList) &&
           connect(m_pPollingAct, &QAction::triggered, this, &CMainWindow::SlotStartDevicePollingAttribute) &&
           connect(m_pValidBitsAct, &QAction::triggered, this, &CMainWindow::__SlotSetValidBits) &&
           connect(m_pPluginManagerAct, &QAction::triggered, this, &CMainWindow::__SlotShowPluginManagerDialog) &&
           connect(m_pTileAct, &QAction::triggered, [this] { m_pMdiArea->tileSubWindows(); }) &&
           connect(m_pCascadeAct, &QAction::triggered, [this] { m_pMdiArea->cascadeSubWindows(); }) &&
           connect(m_pEnglishAct, &QAction::triggered, this, &CMainWindow::__SlotSelectEnglish) &&
           connect(m_pSimplifiedChineseAct, &QAction::triggered, this, &CMainWindow::__SlotSelectSimplifiedChinese) &&
           connect(m_pAboutAct, &QAction::triggered, this, &CMainWindow::__SlotAbout);
}

// Needs the actions to exist already. Besides filling the bars, it makes the links between the
// zoom actions, the spin box and the window's zoom signal that __CreateActions could not make.
bool CMainWindow::__CreateToolBars(QString& reason) {
    m_pStandardToolBar = addToolBar(tr("Standard"));
    m_pZoomSpinBox = new CZoomSpinBox(this);
    m_pZoomToolBar = addToolBar(tr("Zoom"));
    if (!m_pStandardToolBar || !m_pZoomToolBar) {
        reason = tr("Not enough memory");
        ZV_WARNING << reason;
        return false;
    }
    m_pStandardToolBar->addAction(m_pUpdateDeviceListAct);
    m_pStandardToolBar->addSeparator();
    m_pStandardToolBar->addActions({m_pOpenDeviceAct, m_pCloseDeviceAct, m_pStartAcqAct, m_pStopAcqAct});
    m_pStandardToolBar->addSeparator();
    m_pStandardToolBar->addActions({m_pOpenImageAct, m_pSaveImageAct});
    m_pStandardToolBar->addSeparator();
    m_pStandardToolBar->addActions({m_pTileAct, m_pCascadeAct});
    m_pZoomSpinBox->setStatusTip(tr("Set Zoom Ratio"));
    m_pZoomToolBar->addActions({m_pZoomInAct, m_pZoomOutAct, m_pFitSizeAct, m_pRealSizeAct});
    m_pZoomToolBar->addWidget(m_pZoomSpinBox);
    connect(m_pZoomInAct, &QAction::triggered, m_pZoomSpinBox, &CZoomSpinBox::SlotZoomInOnce);
    connect(m_pZoomOutAct, &QAction::triggered, m_pZoomSpinBox, &CZoomSpinBox::SlotZoomOutOnce);
    // The spin box and the zoom signal feed each other, so a ratio set on either side reaches the
    // other. The circle ends because setValue emits nothing for an unchanged value: entering 50
    // raises valueChanged(50), which raises SigZoomChildWnd(50), which calls setValue(50) on a box
    // that already shows 50.
    if (!connect(m_pZoomSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
                 qOverload<int>(&CMainWindow::SigZoomChildWnd)) ||
        !connect(this, qOverload<int>(&CMainWindow::SigZoomChildWnd), m_pZoomSpinBox, &QSpinBox::setValue)) {
        ZV_WARNING << "Connect signals and slots error";
        reason = tr("Failed to create toolbar");
        return false;
    }
    // The link works both ways: the menu item shows or hides the bar, and a bar hidden by other
    // means unticks its item. It settles after one round because toggled is emitted only when the
    // check state really changes.
    for (auto pair : {std::make_pair(m_pStandardToolbarAct, m_pStandardToolBar),
                      std::make_pair(m_pZoomToolbarAct, m_pZoomToolBar)}) {
        connect(pair.first, &QAction::toggled, pair.second, &QToolBar::setVisible);
        connect(pair.second, &QToolBar::visibilityChanged, pair.first, &QAction::setChecked);
    }
    return true;
}

bool CMainWindow::__CreateStatusBar(QString& reason) {
    m_pStatusBar = new CStatusBar(this);
    // A constructor cannot return a result, so failure is read from an error state kept in
    // MainSpace. That state is shared: its text must be taken before the reset, and without the
    // reset the check in __CreateDeviceListDock would report this failure as its own.
    if (!MainSpace::IsConstructSuccess()) {
        ZV_WARNING << MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
        reason = tr("Failed to create status bar");
        return false;
    }
    if (!connect(this, qOverload<const QString&>(&CMainWindow::SigActiveChildWnd), m_pStatusBar,
                 &CStatusBar::SlotSetCurChildWnd) ||
        !connect(this, &CMainWindow::SigPixelPosChanged, m_pStatusBar, &CStatusBar::SlotSetPixelPos) ||
        !connect(this, &CMainWindow::SigPixelValueChanged, m_pStatusBar, &CStatusBar::SlotSetRGB) ||
        !connect(this, &CMainWindow::SigFpsInfoChanged, m_pStatusBar, &CStatusBar::SlotSetFpsInfo)) {
        ZV_WARNING << "Failed to connect signals and slots";
        reason = tr("Failed to create status bar");
        return false;
    }
    setStatusBar(m_pStatusBar);
    m_pStatusBar->showMessage(tr("Ready"));
    return true;
}

// Checks the shared construction state once for both the list window and the dock, so an error
// from either one fails the step. Here the error text itself becomes the reason shown to the user.
bool CMainWindow::__CreateDeviceListDock(QString& reason) {
    m_pDeviceListWnd = new CObjSplitterWnd(Qt::Vertical, this);
    m_pDeviceDock = new QDockWidget(tr("Devices"), this);
    if (!MainSpace::IsConstructSuccess()) {
        reason = MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
        return false;
    }
    m_pDeviceDock->setObjectName("Devices");
    m_pDeviceDock->setWidget(m_pDeviceListWnd);
    m_pDeviceDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, m_pDeviceDock);
    m_pDeviceDock->toggleViewAction()->setStatusTip(tr("Show or Hide Device List Window"));
    return true;
}

// Replaces an earlier feature window if there is one, so on entry the member has to be null or
// point to a live window. It reports no failure, hence the unnamed parameter. The dock starts
// hidden, and __UpdateActions enables its menu item once property views exist.
bool CMainWindow::__CreatePropListDock(QString&) {
    delete m_pPropListWnd;
    m_pPropListWnd = new CPropSplitterWnd(this);
    m_pFeatureDock = new QDockWidget(tr("Features"), this);
    m_pFeatureDock->setObjectName("Features");
    m_pFeatureDock->setWidget(m_pPropListWnd);
    m_pFeatureDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_pFeatureDock);
    m_pFeatureDock->toggleViewAction()->setStatusTip(tr("Show or Hide Feature List Window"));
    m_pFeatureDock->hide();
    return true;
}

// Runs after the actions, the status bar and both docks have been created, since it uses all of
// them. It fails only if the main window gives no menu bar.
bool CMainWindow::__CreateMenus() {
    QMenuBar* bar = menuBar();
    if (!bar)
        return false;
    m_pFileMenu = bar->addMenu(tr("&File"));
    m_pFileMenu->addActions({m_pOpenImageAct, m_pSaveImageAct});
    m_pFileMenu->addSeparator();
    m_pFileMenu->addActions({m_pImportSettingsAct, m_pExportSettingsAct});
    m_pFileMenu->addSeparator();
    m_pFileMenu->addAction(m_pSaveXMLAct);

    m_pDeviceMenu = bar->addMenu(tr("&Device"));
    m_pDeviceMenu->addAction(m_pUpdateDeviceListAct);
    m_pDeviceMenu->addSeparator();
    m_pOpenModeMenu = m_pDeviceMenu->addMenu(tr("&Device Default Open Mode"));
    m_pOpenModeMenu->addActions({m_pExclusiveAct, m_pControlAct, m_pReadOnlyAct});
    m_pDeviceMenu->addSeparator();
    m_pDeviceMenu->addActions({m_pOpenDeviceAct, m_pCloseDeviceAct, m_pStartAcqAct, m_pStopAcqAct});

    m_pViewMenu = bar->addMenu(tr("&View"));
    m_pViewMenu->addActions({m_pDeviceDock->toggleViewAction(), m_pFeatureDock->toggleViewAction()});
    m_pViewMenu->addSeparator();
    m_pToolbarMenu = m_pViewMenu->addMenu(tr("&Toolbar"));
    m_pToolbarMenu->addActions({m_pStandardToolbarAct, m_pZoomToolbarAct});
    m_pViewMenu->addSeparator();
    m_pZoomMenu = m_pViewMenu->addMenu(tr("&Zoom"));
    m_pZoomMenu->addActions({m_pFitSizeAct, m_pRealSizeAct, m_pZoomInAct, m_pZoomOutAct});

    m_pPluginMenu = bar->addMenu(tr("&Plugin"));
    m_pPluginMenu->addAction(m_pPluginManagerAct);
    m_pPluginMenu->addSeparator();

    m_pWindowMenu = bar->addMenu(tr("&Window"));
    m_pWindowMenu->addActions({m_pTileAct, m_pCascadeAct});
    m_pWindowMenu->addSeparator();

    m_pSettingsMenu = bar->addMenu(tr("&Settings"));
    m_pLanguageMenu = m_pSettingsMenu->addMenu(tr("&Language"));
    m_pLanguageMenu->addActions({m_pEnglishAct, m_pSimplifiedChineseAct});
    for (QAction* action : {m_pValidBitsAct, m_pAutoUpdateAct, m_pIncompleteFrameAct, m_pPollingAct}) {
        m_pSettingsMenu->addSeparator();
        m_pSettingsMenu->addAction(action);
    }

    m_pHelpMenu = bar->addMenu(tr("&Help"));
    m_pHelpMenu->addAction(m_pAboutAct);
    // A menu that closes sends no end of its hover text: the text would outlive the menu.
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        // findChildren searches recursively, so nested menus such as Toolbar and Language are
        // covered too. A menu added after this loop is not connected and would need the same link
        // made for it.
        connect(menu, &QMenu::aboutToHide, m_pStatusBar, &CStatusBar::SlotEndStatusTip);
    }
    return true;
}

// Hover texts go to the status bar's own slot instead of the default handling by QMainWindow, and
// returning true ends their processing. Until the status bar exists they fall through to the base
// class.
bool CMainWindow::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip && m_pStatusBar) {
        m_pStatusBar->SlotShowStatusTip(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// Joins the window to its child widgets. The signals and slots with overloads need an explicit
// choice of signature, made by the casts to these types or by qOverload.
bool CMainWindow::__ConnectSignalsAndSlots() {
    typedef void (CMainWindow::*ListSignal)(const std::vector<CTLPointer>&);
    typedef void (CObjSplitterWnd::*SplitterListSignal)(const std::vector<CTLPointer>&);
    typedef void (CMainWindow::*PlainSignal)();
    typedef void (CObjSplitterWnd::*SplitterPlainSignal)();
    // Evaluation stops at the first connection that fails, and the false result ends the start.
    // Several links join a signal directly to another signal, so the window acts as a relay
    // between the image area, the device list and the status bar, which need not know each other.
    return connect(this, static_cast<ListSignal>(&CMainWindow::SigUpdateGcObjList), m_pDeviceListWnd,
                   static_cast<SplitterListSignal>(&CObjSplitterWnd::SigUpdateGcObjList)) &&
           connect(this, static_cast<PlainSignal>(&CMainWindow::SigUpdateGcObjList), m_pDeviceListWnd,
                   static_cast<SplitterPlainSignal>(&CObjSplitterWnd::SigUpdateGcObjList)) &&
           connect(this, &CMainWindow::SigGcObjSelected, m_pDeviceListWnd, &CObjSplitterWnd::SigGcObjSelected) &&
           connect(m_pDeviceListWnd, &CObjSplitterWnd::SigGcObjSelected, this, &CMainWindow::SlotSetCurGcObject) &&
           connect(m_pDeviceListWnd, &CObjSplitterWnd::SigOpenDevice, this, &CMainWindow::SlotOpenDevice) &&
           connect(this, &CMainWindow::SigStartUpdateList, m_pDeviceListWnd, &CObjSplitterWnd::SigStartUpdateList) &&
           connect(this, &CMainWindow::SigUpdatePropTreeView, m_pPropListWnd, &CPropSplitterWnd::SlotUpdatePropTreeView) &&
           connect(this, &CMainWindow::SigStartAcq, m_pPropListWnd, &CPropSplitterWnd::SigCloseTreeViewEditor) &&
           connect(this, &CMainWindow::SigStartDevPollingAttribute, m_pPropListWnd,
                   &CPropSplitterWnd::SlotStartDevPollingAttribute) &&
           connect(this, qOverload<CChildWindow*>(&CMainWindow::SigActiveChildWnd), m_pMdiArea,
                   &CMdiArea::SlotSetCurrentChildWnd) &&
           connect(this, qOverload<ZOOM_STYLE>(&CMainWindow::SigZoomChildWnd), m_pMdiArea,
                   qOverload<ZOOM_STYLE>(&CMdiArea::SlotZoomChildWnd)) &&
           connect(this, qOverload<int>(&CMainWindow::SigZoomChildWnd), m_pMdiArea,
                   qOverload<int>(&CMdiArea::SlotZoomChildWnd)) &&
           connect(this, &CMainWindow::SigSaveImage, m_pMdiArea, &CMdiArea::SlotSaveImage) &&
           connect(this, &CMainWindow::SigOpenImage, m_pMdiArea, &CMdiArea::SlotOpenImage) &&
           connect(this, &CMainWindow::SigSetValidBits, this, &CMainWindow::SlotSetValidBits) &&
           connect(this, &CMainWindow::SigShowPluginManagerDialog, this, &CMainWindow::SlotShowPluginManagerDialog) &&
           connect(this, &CMainWindow::SigShowIncompleteFrame, m_pMdiArea, &CMdiArea::SlotShowIncompleteFrame) &&
           connect(m_pMdiArea, &CMdiArea::SigPluginListChanged, this, &CMainWindow::SlotUpdatePluginActions) &&
           connect(m_pMdiArea, &CMdiArea::SigFpsChanged, this, &CMainWindow::SigFpsInfoChanged) &&
           connect(m_pMdiArea, &CMdiArea::SigIncompleteFramesChanged, m_pStatusBar,
                   &CStatusBar::SlotSetIncompleteFrames) &&
           connect(m_pMdiArea, &CMdiArea::SigPixelPosChanged, this, &CMainWindow::SigPixelPosChanged) &&
           connect(m_pMdiArea, &CMdiArea::SigPixelValueChanged, this, &CMainWindow::SigPixelValueChanged) &&
           connect(m_pMdiArea, &CMdiArea::SigStateChanged, this, &CMainWindow::SlotUpdateChildWndState) &&
           connect(m_pMdiArea, &CMdiArea::SigLastMdiSubWindowClosed, this, &CMainWindow::SlotUpdateActions) &&
           connect(this, qOverload<>(&CMainWindow::SigDeviceOffline), this, &CMainWindow::__SlotProcessDeviceOffline);
}

void CMainWindow::__LoadLogo() {
    setWindowIcon(QIcon(COem::LoadLogo()));
}

// Returns a copy, so a caller can walk through the devices while closing them changes the set.
std::vector<CDevicePointer> CMainWindow::GetOpenDevices() const {
    return std::vector<CDevicePointer>(m_OpenDevices.begin(), m_OpenDevices.end());
}

void CMainWindow::SlotUpdateActions() {
    __UpdateActions();
}

// Derives the state of the actions afresh from the current device and stream, so it can be called
// at any time after the interface is built, and it should follow each change of selection or
// state. Without a manager, device and stream are null and the commands that depend on them are
// disabled.
void CMainWindow::__UpdateActions() {
    const CDevicePointer device = m_pGcManager ? m_pGcManager->GetCurrentDevice() : nullptr;
    const CDataStreamPointer stream = m_pGcManager ? m_pGcManager->GetCurrentDataStream() : nullptr;
    const bool deviceOpen = device && device->IsOpen();
    const bool streamOpen = stream && stream->IsOpen();
    // A missing stream does not count as idle, so a device without a data stream can neither
    // import nor export settings.
    const bool streamIdle = stream && !stream->IsAcquiring();
    // Open and Close follow the record kept in m_GuiUpdater rather than IsOpen. The device itself
    // may be open while SlotOpenDevice is still creating its windows, and the record changes only
    // when that is done.
    m_pOpenDeviceAct->setEnabled(device && !m_GuiUpdater.IsDeviceOpened(device));
    m_pCloseDeviceAct->setEnabled(device && m_GuiUpdater.IsDeviceOpened(device));
    // Access mode 2 is read-only, the same number that SlotSetDeviceDefaultOpenMode uses.
    // Importing writes to the device, so it is ruled out there, while exporting stays possible.
    m_pImportSettingsAct->setEnabled(deviceOpen && streamIdle && device->GetAccessMode() != 2);
    m_pExportSettingsAct->setEnabled(deviceOpen && streamIdle);
    m_pSaveXMLAct->setEnabled(deviceOpen);
    m_pStartAcqAct->setEnabled(streamOpen && !m_GuiUpdater.IsStreamAcquiring(stream));
    m_pStopAcqAct->setEnabled(streamOpen && m_GuiUpdater.IsStreamAcquiring(stream));
    m_pPollingAct->setEnabled(deviceOpen);
    std::vector<CPropTreeView*> views;
    if (deviceOpen) {
        // The tick mirrors the first property view of the device and is cleared if there is none.
        // With no open device the tick keeps its last state and the item is merely disabled.
        m_pPollingAct->setChecked(__GetPropTreeViews(device, views) && !views.empty() && views.front()->IsPollingChecked());
    }
    __UpdateImageActions(stream, streamOpen);
    const int language = CAppSettingManager::GetSettings().Language;
    m_pEnglishAct->setChecked(language == 0);
    m_pSimplifiedChineseAct->setChecked(language == 1);
    // The action tells its watchers at once: the lock is not held meanwhile.
    bool anyViews = false;
    {
        QMutexLocker locker(&m_PropTreeViewLock);
        anyViews = !m_PropTreeViews.empty();
    }
    m_pFeatureDock->toggleViewAction()->setEnabled(anyViews);
}

void CMainWindow::SlotActiveMainWindow(QString message) {
    qDebug().noquote() << "Receive message from another application: " + message;
    raise();
    activateWindow();
}

// The list worker is stopped first so that it does not refresh the list while devices are being
// closed. Open devices then go one by one together with their windows, next the manager closes its
// devices, and the plugins are released last. The close is accepted without asking the user. This
// also runs after a failed start, when the manager may not be set.
void CMainWindow::closeEvent(QCloseEvent* event) {
    m_pDeviceListThread->Stop();
    m_pDeviceListThread->StopAutoUpdate();
    __CloseAllDevices();
    if (m_pGcManager) {
        m_pGcManager->CloseAllDevices();
    }
    __UninitPluginModule();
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
    // Clicking a checkable item flips its tick before the slot runs, so choosing the language
    // already in use would leave it unticked. Recomputing from the settings puts both ticks right,
    // also when saving failed.
    __UpdateActions();
}

void CMainWindow::__SlotAbout() {
    const ABOUT_CONTENT about = GetViewerAboutContent();
    CAboutDlg dialog(this, about.Logo, about.Version, about.NoticeYears);
    dialog.exec();
}

// Destroys the window from within one of its own slots, so nothing after the delete may touch a
// non-static member. The static pointer is cleared so that GetInstance builds a new window instead
// of returning a dead one.
void CMainWindow::__SlotReleaseInstance() {
    delete s_instance;
    s_instance = nullptr;
}

// Raises the signal alone; the connection made in __ConnectSignalsAndSlots leads it back to
// SlotSetValidBits of this window. The plugin manager command below takes the same route.
void CMainWindow::__SlotSetValidBits() {
    emit SigSetValidBits();
}

void CMainWindow::__SlotShowPluginManagerDialog() {
    emit SigShowPluginManagerDialog();
}

void CMainWindow::SlotSaveImgInfo(QString text) {
    if (!m_pStatusBar) {
        ZV_WARNING << "Can not find status bar";
        return;
    }
    m_pStatusBar->showMessage(text);
}

// The numbers are the GenTL access modes: 4 exclusive, 3 control, 2 read-only. The choice is read
// when a device is next opened, so devices that are already open keep their mode. An unknown
// action leaves the mode unchanged.
void CMainWindow::SlotSetDeviceDefaultOpenMode(QAction* action) {
    if (action == m_pExclusiveAct) {
        m_nDefaultOpenMode = 4;
    } else if (action == m_pControlAct) {
        m_nDefaultOpenMode = 3;
    } else if (action == m_pReadOnlyAct) {
        m_nDefaultOpenMode = 2;
    } else {
        ZV_WARNING << "Unknown device open mode";
    }
}

// ---- device-list updates ----

void CMainWindow::SlotAutoUpdateGigEDeviceList(bool checked) {
    if (checked) {
        m_pDeviceListThread->StartAutoUpdate();
    } else {
        m_pDeviceListThread->StopAutoUpdate();
    }
}

// show() does not block, so this slot returns with the dialog still visible.
// __SlotProcessDeviceListAutoChanged hides it when the worker's signal arrives.
void CMainWindow::SlotUpdateDeviceListWithPopDlg() {
    m_pDeviceListThread->StartAutoUpdate();
    m_pDeviceListThread->Restart();
    m_pWaitDialog->setWindowTitle(tr("Update Device List"));
    m_pWaitDialog->SetInfomation(tr("Updating device list ..."));
    m_pWaitDialog->show();
    __RequestDeviceListUpdate();
}

void CMainWindow::SlotUpdateDeviceListWithoutPopDlg() {
    __RequestDeviceListUpdate();
}

// The device list window is told that an update begins before the worker receives the request. The
// outcome comes back through SigDeviceListChanged rather than from this call.
void CMainWindow::__RequestDeviceListUpdate() {
    emit SigStartUpdateList();
    m_pDeviceListThread->Request(CAutoUpdateDeviceListThread::REQUEST_ALL);
}

void CMainWindow::__SlotProcessDeviceListAutoChanged() {
    m_pWaitDialog->hide();
    // A signal posted before the worker was stopped can still be delivered afterwards. It then
    // hides the dialog but does not refresh the list, which may be in the middle of closing down.
    if (m_pDeviceListThread->isRunning()) {
        emit SigUpdateGcObjList(CTLManager::GetInstance().GetTLs());
    }
}

// ---- opening and closing ----

void CMainWindow::SlotSetCurGcObject(const CGcObjectPointer& object) {
    // This comes before the comparison on purpose. The signal emitted below returns through the
    // device list window into this slot. On that second pass the manager already holds the new
    // object, so the actions are set for the new selection, and the comparison ends the recursion.
    __UpdateActions();
    if (object == m_pGcManager->GetCurrentGcObject()) {
        return;
    }
    // The selection is changed before the calls below, since they ask the manager for the current
    // stream and device and would otherwise show those of the old selection.
    m_pGcManager->SetCurrentGcObject(object);
    if (const CDataStreamPointer stream = m_pGcManager->GetCurrentDataStream()) {
        __SetActiveChildWindow(stream);
    }
    __ShowPropTreeViewsOf(m_pGcManager->GetCurrentDevice());
    emit SigGcObjSelected(object);
    __UpdatePluginMenuItems(m_pGcManager->GetCurrentDataStream());
}

// Opens the selected device, or just brings up its window if it is open already. The device is
// kept in a local pointer because events are handled during the open and the user may select
// something else meanwhile. After a failure the state is put back before the message box appears,
// so the window behind the box is already consistent.
void CMainWindow::SlotOpenDevice() {
    const CDevicePointer device = m_pGcManager->GetCurrentDevice();
    if (!device) {
        return;
    }
    if (m_GuiUpdater.IsDeviceOpened(device)) {
        __ShowChildWindow(device);
        return;
    }
    CWaitDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    dialog.setWindowTitle(tr("Open Progress"));
    dialog.SetInfomation(tr("Opening the Device: <font color = green>%1</font> ...")
                             .arg(QString::fromStdString(device->GetDeviceInfo().DisplayName)));
    dialog.show();
    // Lets the dialog be painted before the open begins.
    MainSpace::ProcessEvents();
    QString error;
    const bool opened = __OpenDevice(device, error);
    dialog.hide();
    if (opened) {
        __ShowChildWindow(device);
        // The record must be set before __UpdateActions, which reads it to switch from Open to
        // Close.
        m_GuiUpdater.SetDeviceOpened(device, true);
        __UpdateActions();
        __UpdatePluginMenuItems(m_pGcManager->GetCurrentDataStream());
        return;
    }
    // The device of this open is closed, whatever the selection became meanwhile.
    __CloseDevice(device);
    m_GuiUpdater.SetDeviceOpened(device, false);
    __UpdateActions();
    QMessageBox::warning(this, tr("warning"), __OpenFailureText(device, error), QMessageBox::Ok);
}

// The viewer's remedy before the producer's own text, for the failures a user can mend.
QString CMainWindow::__OpenFailureText(const CDevicePointer& device, const QString& error) {
    // Access denied is tested first because it needs nothing but the text. Otherwise the parent
    // interface is asked whether it still lists the device, which may take up to
    // kOpenListTimeoutMs. If neither case applies, or there is no parent interface, the producer's
    // text stands alone; if one does, the remedy comes first with an empty line between them.
    const std::shared_ptr<IInterface> parent = device->GetParentInterface();
    QString remedy;
    if (error.contains("Access denied:")) {  // the client library's words for GC_ERR_ACCESS_DENIED
        remedy = tr("Another program controls this camera. Close that program, or open the camera Read Only "
                    "(Device > Device Default Open Mode).");
    } else if (parent && !parent->ListsDevice(device->GetDeviceInfo().ID, kOpenListTimeoutMs)) {
        remedy = tr("The camera is no longer connected. Check its cable and power, then update the device list.");
    }
    const QString text = WithoutProducerFrame(error);
    return remedy.isEmpty() ? text : remedy + "\n\n" + text;
}

// Opens the device on the worker, then creates its stream windows and property view and registers
// for its loss. If one of these fails, the views and windows are taken down even when their step
// was not reached, so the destroy calls must cope with missing ones. Closing the device itself is
// left to SlotOpenDevice. The device joins m_OpenDevices only after full success.
bool CMainWindow::__OpenDevice(const CDevicePointer& device, QString& error) {
    if (!__OpenDeviceInThread(device, m_nDefaultOpenMode, error)) {
        return false;
    }
    const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
    if (!__CreateStreamWnds(streams, device, error) || !__CreatePropTreeView(device, error) ||
        !__RegisterDeviceOffline(device, error)) {
        __DestoryPropTreeView(device);
        __DestoryStreamWnds(streams);
        return false;
    }
    m_OpenDevices.insert(device);
    emit SigUpdateGcObjList(CTLManager::GetInstance().GetTLs());
    MainSpace::ProcessEvents();
    return true;
}

bool CMainWindow::__OpenDeviceInThread(const CDevicePointer& device, int openMode, QString& error) {
    COpenDeviceThread thread(m_pGcManager, device, openMode);
    thread.start(QThread::InheritPriority);
    // The loop ends when the thread has finished, so the thread object can leave the scope safely
    // stopped, and its result and error text can be read without a lock. Handling events in
    // between keeps the window alive, but it also means that other slots may run before this
    // method returns.
    while (!thread.wait(kOpenWaitSliceMs)) {
        MainSpace::ProcessEvents();
    }
    error = QString::fromStdString(thread.GetErrorText());
    return thread.GetResult();
}

// A refused stop has still stopped the stream, as of a camera that is gone: its text is logged
// and the close goes on.
void CMainWindow::SlotCloseDevice() {
    QString error;
    // The text of a refused stop is not shown to the user. The message box appears only when
    // __CloseCurrentDevice fails, and that writes its own text over it.
    static_cast<void>(__StopAcquisition(error));
    const bool closed = __CloseCurrentDevice(error);
    __UpdateActions();
    __UpdatePluginMenuItems(m_pGcManager->GetCurrentDataStream());
    if (!closed) {
        QMessageBox::warning(this, tr("warning"), error, QMessageBox::Ok);
    }
}

// Fails only if no device is selected. Trouble during the close itself is logged by __CloseDevice,
// and the device is recorded as closed regardless.
bool CMainWindow::__CloseCurrentDevice(QString& error) {
    const CDevicePointer device = m_pGcManager->GetCurrentDevice();
    if (!device) {
        error = tr("There is no device selected");
        return false;
    }
    __CloseDevice(device);
    m_GuiUpdater.SetDeviceOpened(device, false);
    return true;
}

// Serves both a normal close and the cleanup after a failed open, so its steps must accept a
// device that is only partly set up. Errors are logged and the remaining steps still run; the
// result is true in every case. The property view goes before the device it shows is closed.
bool CMainWindow::__CloseDevice(const CDevicePointer& device) {
    emit SigFpsInfoChanged(0, 0.0, 0.0);
    m_pStatusBar->SlotSetIncompleteFrames(0);
    __DestoryPropTreeView(device);
    // The unregister and close calls below take no device and act on the manager's current one, so
    // this device has to be made current first, whatever the user has selected.
    m_pGcManager->SetCurrentGcObject(device);
    std::string text;
    if (!m_pGcManager->UnregisterDeviceOffline(text)) {
        ZV_WARNING << text;
    }
    std::vector<CDataStreamPointer> closedStreams;
    try {
        m_pGcManager->CloseDevice(closedStreams);
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
    // The manager fills this list while closing. If the close throws, it holds just the streams
    // added up to then, and only their windows are removed here.
    __DestoryStreamWnds(closedStreams);
    // Does nothing if the device is not in the set, as after a failed open or when
    // __CloseAllDevices has already removed it.
    m_OpenDevices.erase(device);
    emit SigUpdateGcObjList(CTLManager::GetInstance().GetTLs());
    return true;
}

// Each device leaves the set whatever its close gives, so a close that fails cannot hold the exit.
bool CMainWindow::__CloseAllDevices() {
    // The set is looked at afresh on each pass instead of being walked with an iterator, because
    // closing a device and handling events can both change it.
    while (!m_OpenDevices.empty()) {
        const CDevicePointer device = *m_OpenDevices.begin();
        m_OpenDevices.erase(m_OpenDevices.begin());
        // __CloseCurrentDevice works on the selection, so the device to be closed is selected
        // first.
        SlotSetCurGcObject(device);
        MainSpace::ProcessEvents();
        QString error;
        if (!__CloseCurrentDevice(error)) {
            ZV_WARNING << error;
        }
    }
    // Qt drops the connections of a destroyed object, so list signals emitted later reach nothing
    // here. Clearing the pointer makes a repeated close harmless, since deleting null does
    // nothing.
    delete m_pDeviceListWnd;
    m_pDeviceListWnd = nullptr;
    return true;
}

// ---- device loss ----

QString CMainWindow::MakeLostConnectionText(const QDateTime& when, const QString& displayName) {
    // Width 0 means that numbers are not padded: month 3, day 5 and the time 09:07:02 come out as
    // "3-5 9:7:2". The display name is inserted last, so a percent sign followed by a digit inside
    // it is not taken for a placeholder.
    const QDate date = when.date();
    const QTime time = when.time();
    return QString("%1-%2-%3 %4:%5:%6: the device %7 has lost connection.")
        .arg(date.year(), 0, 10)
        .arg(date.month(), 0, 10)
        .arg(date.day(), 0, 10)
        .arg(time.hour(), 0, 10)
        .arg(time.minute(), 0, 10)
        .arg(time.second(), 0, 10)
        .arg(displayName);
}

// Callback for the loss of a device; the user pointer must be the main window, and null is
// ignored. It touches no widget but hands the device to __AddLostDevice, so it can run on a thread
// other than the GUI thread. The device pointer itself must not be null.
void CMainWindow::OnDeviceOffline(CDevicePointer device, void* user) {
    CMainWindow* window = static_cast<CMainWindow*>(user);
    if (!window) {
        return;
    }
    const QString name = QString::fromStdString(device->GetDeviceInfo().DisplayName);
    qDebug().noquote() << MakeLostConnectionText(QDateTime::currentDateTime(), name);
    window->__AddLostDevice(device);
}

void CMainWindow::__AddLostDevice(const CDevicePointer& device) {
    {
        // The guard covers the insertion alone and is released at the end of this block, before
        // the signal. On the GUI thread the connected slot runs inside the emit and would
        // otherwise find the lock held. The device is in the list before the signal goes out, and
        // a device reported twice is stored twice.
        GenICam::Client::CCriticalSectionGuard guard(m_LostDeviceLock);
        m_LostDevices.push_back(device);
    }
    emit SigDeviceOffline();
}
