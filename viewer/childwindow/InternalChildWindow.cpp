/*
 * Drives one stream's window from construction to teardown. The constructor wires the saving
 * thread, has the loader create the plug-in manager and initialises the plug-ins with a record of
 * node maps and producer functions; the destructor undoes this in reverse of use. Frame geometry
 * comes from the remote device's features when the base class asks for it. Opened files are
 * checked against the window's image size and enter through GrabImage, while saves go to the
 * saving thread, which takes one command at a time. Its result comes back as a signal and ends in
 * SlotSaveImageResult.
 */
#include "childwindow/InternalChildWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <cstring>
#include <list>

#include "PluginLoader.h"
#include "PluginManager.h"
#include "PluginManagerDialog.h"
#include "PluginSettings.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/ITL.h"
#include "TLClassMain/ZvException.h"
#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "shared/SafeFileName.h"

namespace {

constexpr int PIXEL_MONO8 = 0x01080001;
constexpr int PIXEL_RGB8_PACKED = 0x02180014;

// Gives the bare node map pointer that plug-ins take. A null object and an object without a map
// both give null, so callers need no check of their own. The pointer is borrowed: the object must
// outlive its use.
void* NodeMapOf(const CGcObject* object) {
    const GenApi::CNodeMapRef* map = object ? object->GetModuleNodeMap() : nullptr;
    return map ? map->_Ptr : nullptr;
}

// Looks the function up by its exported name. The cast is unchecked, so TFunction must match the
// signature of the function called name; a null library gives a null pointer.
template <typename TFunction>
TFunction ProducerFunction(const CGenTLLib* lib, const char* name) {
    return lib ? reinterpret_cast<TFunction>(lib->GetFunctionByName(name)) : nullptr;
}

// One-bit and 8-bit grey files are shown as Mono8 and saved back as 8-bit grey.
bool IsGreyFileFormat(QImage::Format format) {
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Indexed8 ||
           format == QImage::Format_Grayscale8;
}

}  // namespace

// A failed connect or a missing plug-in manager sets the construct flag and returns early. The
// object still exists then, so the caller has to look at the flag, and m_pPluginManager may stay
// null for the window's whole life.
CInternalChildWindow::CInternalChildWindow(QWidget* parent, const CDevicePointer& device,
                                           const CDataStreamPointer& stream, bool& bShowIncompleteFrame)
    : CAcquisitionWindow(parent), m_pDataStream(stream), m_pDevice(device) {
    SlotShowIncompleteFrame(bShowIncompleteFrame);
    setMinimumSize(200, 200);
    setWindowTitle(device ? QString::fromStdString(device->GetDeviceInfo().DisplayName) : QString());
    if (!connect(&m_ioThread, &CIOThread::SigImageSaved, this, &CInternalChildWindow::SlotSaveImageResult)) {
        ZV_WARNING << "Failed to connnect signals with slots";
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(tr("Failed to connnect signals with slots"));
        return;
    }
    if (!__CreatePluginManager()) {
        return;
    }
    const PLUGIN_INIT_PARAM param = MakePluginInitParam(device, stream, this);
    std::list<std::string> errors;
    // Plug-in errors are collected, not thrown. They end in one message box and leave the
    // construct flag alone, so the window opens even if some plug-ins did not initialise.
    m_pPluginManager->DoInitAllPlugins(&param, errors);
    if (!errors.empty()) {
        QString text = tr("Failed to initialize some plugins. Details:");
        for (const std::string& error : errors) {
            text += "\r\n\r\n" + QString::fromStdString(error);
        }
        QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
    }
}

// Acquisition stops first: its processing thread asks for the plug-in manager on every frame.
CInternalChildWindow::~CInternalChildWindow() {
    if (IsAcq()) {
        SlotStopAcq();
    }
    m_ioThread.Quit();
    // Null when the constructor gave up before or while creating the manager. Otherwise the
    // plug-ins are uninitialised first, while their manager still exists, and the manager then
    // goes back to the loader that made it.
    if (m_pPluginManager) {
        m_pPluginManager->DoUninitAllPlugins();
        Plugin::GetPluginLoader()->DestroyPluginManager(m_pPluginManager);
        m_pPluginManager = nullptr;
    }
}

// Creates the manager from the stored plug-in settings. On failure it has already logged the error
// and set the construct flag and text, so the constructor only needs to return.
bool CInternalChildWindow::__CreatePluginManager() {
    const std::vector<PLUGIN_SETTING> settings = CPluginSettings::GetInstance().GetSettings();
    m_pPluginManager = Plugin::GetPluginLoader()->CreatePluginManager(settings);
    if (!m_pPluginManager) {
        const QString error = tr("Failed to create plugin manager");
        ZV_WARNING << error;
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(error);
        return false;
    }
    return true;
}

// Fills the record from the stream upwards: device, its interface, and that interface's transport
// layer. A missing link leaves the fields that depend on it null. The record holds raw pointers
// and keeps none of these objects alive, so their owners must outlast the plug-ins' use of it.
PLUGIN_INIT_PARAM CInternalChildWindow::MakePluginInitParam(const CDevicePointer& device,
                                                            const CDataStreamPointer& stream, QWidget* parent) {
    PLUGIN_INIT_PARAM param;
    // Without a device the block below is skipped; zeroing first makes its handles and function
    // pointers null instead of indeterminate.
    std::memset(&param, 0, sizeof param);
    const std::shared_ptr<IInterface> parentInterface = device ? device->GetParentInterface() : nullptr;
    const CTLPointer tl = parentInterface ? parentInterface->GetTL() : nullptr;
    param.TLNodeMap = NodeMapOf(tl.get());
    param.InterfaceNodeMap = NodeMapOf(parentInterface.get());
    param.DeviceNodeMap = NodeMapOf(device.get());
    param.DataStreamNodeMap = NodeMapOf(stream.get());
    if (device) {
        const GenApi::CNodeMapRef* remote = device->GetRemoteNodeMap();
        param.RemoteDeviceNodeMap = remote ? remote->_Ptr : nullptr;
        param.RemotePortHandle = device->GetRemotePortHandle();
        param.IsGevDevice = device->GetDeviceInfo().TLType == "GEV";
        // The port functions come from the library that opened this device, so they match its
        // RemotePortHandle. Functions of another producer must not be mixed in here.
        const CGenTLLib* lib = device->GetTLLib();
        param.GCReadPort = ProducerFunction<PGCReadPort>(lib, "GCReadPort");
        param.GCWritePort = ProducerFunction<PGCWritePort>(lib, "GCWritePort");
        param.GCReadPortStacked = ProducerFunction<PGCReadPortStacked>(lib, "GCReadPortStacked");
        param.GCWritePortStacked = ProducerFunction<PGCWritePortStacked>(lib, "GCWritePortStacked");
        param.GCGetLastError = ProducerFunction<PGCGetLastError>(lib, "GCGetLastError");
    }
    param.Language = CAppSettingManager::GetStartupSettings().Language;
    param.Parent = parent;
    return param;
}

// Reads the four values from the camera as one unit. If any read throws, say Width after
// PayloadSize and Height succeeded, the partial info is dropped and a default FRAME_INFO is
// returned with the failure text set. With no device or no feature control the same default comes
// back, but no failure text is set here.
FRAME_INFO CInternalChildWindow::_DoGetFrameInfo() {
    IFeatureControl* control = m_pDevice ? m_pDevice->GetRemoteFeatureControl() : nullptr;
    if (!control) {
        return FRAME_INFO();
    }
    try {
        FRAME_INFO info;
        info.ImageSize = static_cast<uint64_t>(control->DoGetInt("PayloadSize"));
        info.Height = static_cast<uint64_t>(control->DoGetInt("Height"));
        info.PixelFormat = static_cast<uint32_t>(control->DoGetEnum("PixelFormat"));
        info.Width = static_cast<uint64_t>(control->DoGetInt("Width"));
        return info;
    } catch (const CZvException& error) {
        ZV_WARNING << error.what();
        // With the producer's frame: the start tells a camera that is gone by its code.
        _SetFrameInfoFailure(QString::fromStdString(error.GetDescription()));
    } catch (const std::exception& error) {
        ZV_WARNING << error.what();
        _SetFrameInfoFailure(DescribeCurrentException());
    }
    return FRAME_INFO();
}

void CInternalChildWindow::GetInterState(CResizeWindow::INTER_STATE& state) {
    // Adding 0.5 before the truncating cast rounds to the nearest percent: 66.7 becomes 67.2 and
    // then 67, while 66.3 becomes 66.8 and then 66.
    state.nZoomRatio = static_cast<int32_t>(GetZoomPercent() + 0.5);
    state.dDispFps = GetDisplayCounter().GetFps();
    state.dAcqFps = GetAcquisitionCounter().GetFps();
    state.nFrameCount = GetAcquisitionCounter().GetTotal();
    state.nIncompleteFrames = GetIncompleteFrameCount();
    state.strTitle = windowTitle();
    state.emZoomStyle = GetZoomStyle();
    state.pResizeWindow = this;
    state.nValidMask = -1;
}

QString CInternalChildWindow::__MakeImageFileName(const QString& folder, const QDateTime& now) {
    const QDate date = now.date();
    const QTime time = now.time();
    // Zero padding keeps the names in time order when sorted as text, and underscores stand where
    // colons would be illegal in a Windows file name. Month 3, day 5 at 9:07:02 and 45 ms ends in
    // -03-05_09_07_02_045.
    const QString stamp = QString("%1-%2-%3_%4_%5_%6_%7")
                              .arg(date.year(), 4, 10, QChar(' '))
                              .arg(date.month(), 2, 10, QChar('0'))
                              .arg(date.day(), 2, 10, QChar('0'))
                              .arg(time.hour(), 2, 10, QChar('0'))
                              .arg(time.minute(), 2, 10, QChar('0'))
                              .arg(time.second(), 2, 10, QChar('0'))
                              .arg(time.msec(), 3, 10, QChar('0'));
    // The two-argument form of arg replaces both markers in one pass. Chained calls would also
    // replace a %2 that happens to be part of the folder name.
    return QString("%1/%2").arg(folder, stamp);
}

// Stores the folder of the given file, which the next open or save dialog starts in. A failure is
// only logged, because the open or save itself can go on.
void CInternalChildWindow::__RememberFolder(const QString& path) {
    if (!CAppSettingManager::SetValue("CurrentDirectory", QFileInfo(path).absolutePath())) {
        ZV_WARNING << "Failed to set current directory";
    }
}

void CInternalChildWindow::SlotOpenImage() {
    // A loaded picture goes through GrabImage, so it is refused while the camera is acquiring.
    if (IsAcq()) {
        ZV_WARNING << "Can not load image when acquisition";
        return;
    }
    const QStringList files = QFileDialog::getOpenFileNames(
        nullptr, tr("Open Image"), CAppSettingManager::GetSettings().CurrentDirectory, "Images (*.bmp *.png *.jpg)");
    if (files.isEmpty()) {
        return;
    }
    // The dialog allows several files to be chosen; the first one is loaded.
    const QString& path = files.first();
    __RememberFolder(path);
    MainSpace::ProcessEvents();  // the dialog goes before the load
    QImage image;
    if (!image.load(path)) {
        QMessageBox::warning(this, tr("Warning"), tr("Failed to open image: %1").arg(path), QMessageBox::Ok);
        return;
    }
    // The file must match the window's current image size exactly, in both directions. A 640 x 480
    // file is refused in a 1280 x 960 window, not scaled.
    if (image.width() != _GetImageWidth() || image.height() != _GetImageHeight()) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Invalid image size. (The required image size is %1 x %2)")
                                 .arg(_GetImageWidth())
                                 .arg(_GetImageHeight()),
                             QMessageBox::Ok);
        return;
    }
    // Has to be read before the conversion below, after which every image is RGB888 and a grey
    // source can no longer be told from a colour one.
    const bool grey = IsGreyFileFormat(image.format());
    if (image.format() != QImage::Format_RGB888) {
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    EmitDispImgValidOnce();
    // Sets up the drawing area only while it is still 0 x 0, using the current zoom style and
    // window size. An area that already exists keeps its zoom and position.
    if (GetImageArea().width() == 0 && GetImageArea().height() == 0) {
        double percent = GetZoomPercent();
        _InitDrawingArea(GetZoomStyle(), image.width(), image.height(), width(), height(), &percent);
    }
    CImageData data;
    data.SetImage(FlipAndSwapRgb(image));
    // The pixels handed over are 24-bit in both cases; the pixel format only records whether the
    // file was grey.
    data.SetPixelFormat(grey ? PIXEL_MONO8 : PIXEL_RGB8_PACKED);
    GrabImage(data);
    update();
}

void CInternalChildWindow::SlotSaveImage() {
    const QString proposed =
        __MakeImageFileName(CAppSettingManager::GetSettings().CurrentDirectory, QDateTime::currentDateTime());
    // Receives the filter the user picked, which supplies the suffix since the proposed name has
    // none.
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        this, tr("Save Image"), proposed,
        tr("Image Files (*.bmp);;Image Files (*.jpg);;Image Files (*.png);;Image Files (*.raw)"), &filter);
    // A null path means the dialog was cancelled; nothing is remembered or announced then.
    if (path.isNull()) {
        return;
    }
    // The suffix must be settled before __SaveImage, because PostSave chooses between raw data and
    // picture by it.
    path = MainSpace::WithFilterSuffix(path, filter);
    __RememberFolder(path);
    // Announced before the call below, which may first wait for an earlier save to finish.
    emit SigSaveImgInfo(tr("Saving image..."));
    __SaveImage(path);
}

// One save at a time: a second request waits, with the event loop running, for the first file.
void CInternalChildWindow::__SaveImage(const QString& path) {
    // Polls until the saving thread has no command left. Events are handled inside the loop, so
    // other slots of this window can run before the call returns; the 5 ms sleep keeps the poll
    // from using a full core.
    while (m_ioThread.GetCommand() != IO_CMD_NONE) {
        MainSpace::ProcessEvents();
        QThread::msleep(5);
    }
    PostSave(*this, m_ioThread, path);
}

void CInternalChildWindow::PostSave(CAcquisitionWindow& window, CIOThread& thread, const QString& path) {
    // Nothing is copied here: the saving thread copies the lent raw frame, the drawing thread the
    // picture, and the GUI thread goes on at once whatever the size.
    if (path.split('.').last().toUpper() == "RAW") {
        thread.SaveRawImage(window.LendLastRawImage(), path);
        return;
    }
    thread.SaveImage(window.RequestLastImage(), path);
}

// Receives the saving thread's result. Success is only reported through SigSaveImgInfo; a failure
// is also shown in a message box.
void CInternalChildWindow::SlotSaveImageResult(QString strPath, bool bSuccess, QString strReason) {
    if (bSuccess) {
        emit SigSaveImgInfo(tr("The file has been saved to %1").arg(strPath));
        return;
    }
    const QString failure = tr("Failed to save image: %1").arg(strReason);
    emit SigSaveImgInfo(failure);
    QMessageBox::warning(this, tr("warning"), failure, QMessageBox::Ok);
}

// Changes applied in the dialog rebuild the main window's plug-in menu by force: the set of
// plug-ins is the same, their enable states are not.
void CInternalChildWindow::SlotShowPluginManagerDialog() {
    if (!m_pPluginManager) {
        return;
    }
    CPluginManagerDialog dialog(m_pPluginManager, this);
    dialog.setWindowTitle(dialog.windowTitle() + "  " +
                          QString::fromStdString(m_pDevice ? m_pDevice->GetDeviceInfo().DisplayName : std::string()));
    // Blocks until the dialog closes, so IsApplied below tells of everything done in it.
    dialog.exec();
    if (dialog.IsApplied()) {
        emit SigPluginListChanged(m_pPluginManager->GetAllPluginAgencies(), true);
    }
}
