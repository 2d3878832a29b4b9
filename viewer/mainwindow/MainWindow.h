// The viewer's one main window: actions, menus, tool bars, status bar, the "Devices" and
// "Features" docks, the device-list updates, and opening, closing and losing devices.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <QMutex>
#include <QRgb>
#include <QString>
#include <map>
#include <set>
#include <vector>

#include "ZorvinViewDeviceModule/GcManager.h"
#include "devicewindow/GcObjectMetaTypes.h"
#include "childwindow/ResizeWindow.h"
#include "mainwindow/GuiUpdater.h"
#include "os/CriticalSection.h"
#include "PluginAgency.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class QToolBar;
class CAutoUpdateDeviceListThread;
class CChildWindow;
class CMdiArea;
class CObjSplitterWnd;
class CPropSplitterWnd;
class CPropTreeView;
struct CFeatureInfo;
struct RootNodeEntry;
class CStatusBar;
class CWaitDialog;
class CZoomSpinBox;

class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window on the first call; null when it cannot be allocated.
    static CMainWindow* GetInstance();
    ~CMainWindow() override;

    // Years 1980 to 3000 pass; otherwise false with the reason.
    static bool __CheckSystemTime(const QDate& today, QString& error);
    // Runs on the client library's device-loss thread.
    static void OnDeviceOffline(CDevicePointer device, void* user);
    // "%1-%2-%3 %4:%5:%6: the device %7 has lost connection." without leading zeros.
    static QString MakeLostConnectionText(const QDateTime& when, const QString& displayName);

    // False once the construction failed: the window has shown why and closes itself.
    bool IsStarted() const { return !m_bStartFailed; }
    int GetDefaultOpenMode() const { return m_nDefaultOpenMode; }
    CObjSplitterWnd* GetDeviceListWnd() const { return m_pDeviceListWnd; }
    CAutoUpdateDeviceListThread* GetDeviceListThread() const { return m_pDeviceListThread; }
    CWaitDialog* GetWaitDialog() const { return m_pWaitDialog; }
    std::vector<CDevicePointer> GetOpenDevices() const;
    // The device's feature views, the device view first; empty when it has none.
    std::vector<CPropTreeView*> GetPropTreeViews(const CDevicePointer& device);
    std::vector<CChildWindow*> GetChildWindows() const;
    // The start failure's text, with the connection hint when the producer reported a time-out.
    static QString AddConnectionHint(const QString& moduleText);
    // What a start or stop failure of the current device tells the user: that the camera is no
    // longer connected when it was lost, the producer says so or the camera is found gone (then it
    // is marked lost; the producer's text goes to the log), else the producer's message.
    QString StartStopFailureText(const QString& moduleText);
    static QString CameraGoneText();

signals:
    void SigDeviceOffline();
    void SigDeviceOffline(const std::vector<CPropTreeView*>& views);
    void SigUpdatePropTreeView(const std::vector<CPropTreeView*>& views);
    void SigStartDevPollingAttribute(CPropTreeView* view, bool on);
    void SigActiveChildWnd(const QString& title);
    void SigActiveChildWnd(CChildWindow* window);
    void SigZoomChildWnd(int zoom);
    void SigZoomChildWnd(ZOOM_STYLE style);
    void SigOpenImage();
    void SigSaveImage();
    void SigShowIncompleteFrame(bool show);
    void SigStartAcq();
    void SigStopAcq();
    void SigUpdateGcObjList(const std::vector<CTLPointer>& tls);
    void SigUpdateGcObjList();
    void SigGcObjSelected(const CGcObjectPointer& object);
    void SigStartUpdateList();
    void SigSetValidBits();
    void SigPixelPosChanged(QPoint position);
    void SigPixelValueChanged(QRgb value);
    void SigFpsInfoChanged(size_t frameCount, double acquisitionFps, double displayFps);
    void SigShowPluginManagerDialog();

public slots:
    void SlotActiveMainWindow(QString message);
    void SlotOpenDevice();
    void SlotCloseDevice();
    void SlotAutoUpdateGigEDeviceList(bool checked);
    void SlotSetDeviceDefaultOpenMode(QAction* action);
    void SlotSetCurGcObject(const CGcObjectPointer& object);
    void SlotFilterCommandFeature(CFeatureInfo& info);
    void SlotStartDevicePollingAttribute(bool checked);
    void SlotUpdateDeviceListWithPopDlg();
    void SlotUpdateDeviceListWithoutPopDlg();
    void SlotSaveImgInfo(QString text);
    void SlotSaveXML();
    void SlotExportDeviceSettings();
    void SlotImportDeviceSettings();
    void SlotUpdateActions();
    void SlotUpdateChildWndState(const CResizeWindow::INTER_STATE& state);
    void SlotStartAcq();
    void SlotStopAcq(CChildWindow* child);
    void SlotStopAcq();
    void SlotSetValidBits();
    void SlotShowPluginManagerDialog();
    void SlotShowIncompleteFrame();
    void SlotOpenImage();
    void SlotSaveImage();
    // Rebuilds the plug-in actions; an unchanged set of plug-ins without force changes nothing.
    void SlotUpdatePluginActions(const std::vector<Plugin::CPluginAgency>& agencies, bool force);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private slots:
    void __CommonSlot();
    void __SlotSelectEnglish();
    void __SlotSelectSimplifiedChinese();
    void __SlotAbout();
    void __SlotReleaseInstance();
    void __SlotProcessDeviceOffline();
    // Each frame-rate tick of an image window: a USB camera whose frames stopped is asked whether
    // it is still there, since only the GigE producer reports a loss itself.
    void __SlotWatchCameraLoss(size_t nTotalFrameNum, double, double, void* pAcqWnd);
    void __SlotProcessDeviceListAutoChanged();
    void __SlotSetValidBits();
    void __SlotShowPluginManagerDialog();
    void __SlotZoomFitSizeImage();
    void __SlotZoomRealSizeImage();
    void __UpdateActiveChildWindow(CResizeWindow* window);
    // The plug-in menu for the stream's image window: none gives an empty menu.
    void __UpdatePluginMenuItems(const CDataStreamPointer& stream);
    void __SlotSendMsgToPlugin(bool checked);
    // A producer's hint after a successful write or start; empty: one that told none, which ends a
    // hint still shown.
    void __SlotShowProducerHint(const QString& hint);
    void __SlotProcessMsgFromPlugin(const PLUGIN_MSG& msg);

private:
    CMainWindow();
    bool __InitUIModule(QString& reason);
    bool __InitDeviceModule(QString& reason);
    bool __LoadTranslationMap(QString& reason);
    bool __CreateActions();
    bool __CreateToolBars(QString& reason);
    bool __CreateStatusBar(QString& reason);
    bool __CreateDeviceListDock(QString& reason);
    bool __CreatePropListDock(QString& reason);
    bool __CreateMenus();
    bool __ConnectSignalsAndSlots();
    void __LoadLogo();
    void __UpdateActions();
    void __SelectLanguage(int language);
    void __FailConstruction(const QString& reason);
    void __RequestDeviceListUpdate();
    bool __OpenDevice(const CDevicePointer& device, QString& error);
    QString __OpenFailureText(const CDevicePointer& device, const QString& error);
    bool __OpenDeviceInThread(const CDevicePointer& device, int openMode, QString& error);
    bool __CloseCurrentDevice(QString& error);
    bool __CloseDevice(const CDevicePointer& device);
    bool __CloseAllDevices();
    void __AddLostDevice(const CDevicePointer& device);
    bool __MarkLostIfGone(const CDevicePointer& device, const QString& moduleText);
    // An editor that could not be made: the status bar says why.
    void __ReportEditorRefused(CPropTreeView* view, const QString& text);
    bool __CreatePropTreeView(const CDevicePointer& device, QString& error);
    bool __RegisterDeviceOffline(const CDevicePointer& device, QString& error);
    CPropTreeView* __NewPropTreeView(const std::vector<RootNodeEntry>& roots, bool readOnly);
    void __DestoryPropTreeView(const CDevicePointer& device);
    bool __GetPropTreeViews(const CDevicePointer& device, std::vector<CPropTreeView*>& views);
    void __ShowPropTreeViewsOf(const CDevicePointer& device);
    void __NameFeatureDock(const CDevicePointer& device);
    bool __ConfirmUserSetLoad();
    bool __CreateStreamWnds(const std::vector<CDataStreamPointer>& streams, const CDevicePointer& device,
                            QString& error);
    bool __CreateOneStreamWnd(const CDevicePointer& device, const CDataStreamPointer& stream, QString& reason);
    bool __ConnectChildWindow(CChildWindow* child);
    void __DestoryOneStreamWnd(const CDataStreamPointer& stream);
    void __DestoryStreamWnds(const std::vector<CDataStreamPointer>& streams);
    CChildWindow* __GetChildWindow(const CDataStreamPointer& stream) const;
    void __ShowChildWindow(const CDevicePointer& device);
    void __ShowCurrentDeviceWindows();
    void __SetActiveChildWindow(const CDataStreamPointer& stream);
    void __UpdateImageActions(const CDataStreamPointer& stream, bool streamOpen);
    bool __StartAcquisition(QString& error);
    bool __StartStream(const CDataStreamPointer& stream, QString& error);
    bool __StopAcquisition(QString& error);
    void __ReportStartHint(CChildWindow* child);
    // Device files: false (after its box) when the current device cannot take a settings file.
    bool __CheckSettingsTarget(const QString& acquiringText);
    void __SettleSettingsFolder();
    bool __TakeSettingsPath(const QString& path, std::string& fileName);
    bool __InitPluginModule(QString& reason);
    void __UninitPluginModule();

    static CMainWindow* s_instance;

    CGcManager* m_pGcManager = nullptr;
    CObjSplitterWnd* m_pDeviceListWnd = nullptr;
    CPropSplitterWnd* m_pPropListWnd = nullptr;
    CMdiArea* m_pMdiArea = nullptr;
    CStatusBar* m_pStatusBar = nullptr;
    int m_nDefaultOpenMode = 3;

    QMenu* m_pFileMenu = nullptr;
    QMenu* m_pDeviceMenu = nullptr;
    QMenu* m_pOpenModeMenu = nullptr;
    QMenu* m_pViewMenu = nullptr;
    QMenu* m_pToolbarMenu = nullptr;
    QMenu* m_pZoomMenu = nullptr;
    QMenu* m_pPluginMenu = nullptr;
    QMenu* m_pWindowMenu = nullptr;
    QMenu* m_pSettingsMenu = nullptr;
    QMenu* m_pLanguageMenu = nullptr;
    QMenu* m_pHelpMenu = nullptr;
    QAction* m_pOpenImageAct = nullptr;
    QAction* m_pSaveImageAct = nullptr;
    QAction* m_pImportSettingsAct = nullptr;
    QAction* m_pExportSettingsAct = nullptr;
    QAction* m_pUpdateDeviceListAct = nullptr;
    QAction* m_pExclusiveAct = nullptr;
    QAction* m_pControlAct = nullptr;
    QAction* m_pReadOnlyAct = nullptr;
    QActionGroup* m_pOpenModeGroup = nullptr;
    QAction* m_pOpenDeviceAct = nullptr;
    QAction* m_pCloseDeviceAct = nullptr;
    QAction* m_pStartAcqAct = nullptr;
    QAction* m_pStopAcqAct = nullptr;
    QAction* m_pAutoUpdateAct = nullptr;
    QAction* m_pPollingAct = nullptr;
    QAction* m_pSaveXMLAct = nullptr;
    QAction* m_pIncompleteFrameAct = nullptr;
    QAction* m_pStandardToolbarAct = nullptr;
    QAction* m_pZoomToolbarAct = nullptr;
    QAction* m_pFitSizeAct = nullptr;
    QAction* m_pRealSizeAct = nullptr;
    QAction* m_pZoomInAct = nullptr;
    QAction* m_pZoomOutAct = nullptr;
    QAction* m_pValidBitsAct = nullptr;
    QAction* m_pPluginManagerAct = nullptr;
    QAction* m_pTileAct = nullptr;
    QAction* m_pCascadeAct = nullptr;
    QAction* m_pEnglishAct = nullptr;
    QAction* m_pSimplifiedChineseAct = nullptr;
    QAction* m_pAboutAct = nullptr;
    QToolBar* m_pStandardToolBar = nullptr;
    QToolBar* m_pZoomToolBar = nullptr;
    CZoomSpinBox* m_pZoomSpinBox = nullptr;
    QDockWidget* m_pDeviceDock = nullptr;
    QDockWidget* m_pFeatureDock = nullptr;

    QMutex m_PropTreeViewLock;
    std::map<CDevicePointer, std::vector<CPropTreeView*>, std::owner_less<CDevicePointer>> m_PropTreeViews;
    std::set<CDevicePointer, std::owner_less<CDevicePointer>> m_OpenDevices;
    std::map<CDataStreamPointer, CChildWindow*, std::owner_less<CDataStreamPointer>> m_ChildWindows;
    std::map<CChildWindow*, size_t> m_FramesAtLastTick;
    // Per image window, what its producer told at the last start; empty: nothing.
    std::map<const CResizeWindow*, QString> m_StartHints;
    QString m_strShownHint;  // the producer's hint the status bar shows; empty when none is
    CGuiUpdater m_GuiUpdater;
    CAutoUpdateDeviceListThread* m_pDeviceListThread = nullptr;
    CWaitDialog* m_pWaitDialog = nullptr;
    std::vector<CDevicePointer> m_LostDevices;
    // Filled on the client library's device-loss thread, emptied on the GUI thread.
    CRITICAL_SECTION m_LostDeviceLock;
    bool m_placed = false;
    bool m_bStartFailed = false;
    QString m_strSettingsFolder;  // where export and import start; kept for this run only
    // Both describe the same actions; the agencies keep the plug-in objects alive.
    std::map<QAction*, Plugin::CPluginAgency> m_PluginActionMap;
    std::map<IPlugin*, QAction*> m_PluginMap;
    bool m_bPluginModuleStarted = false;
};
