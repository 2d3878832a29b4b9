// The image window of one data stream of an open device: the acquisition window plus what ties it
// to its device and to the user (title, saving thread, open and save commands, the stream's
// plug-in manager, the summary the status bar and zoom box show).
#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

#include "PluginAgency.h"
#include "PluginDef.h"
#include "childwindow/AcquisitionWindow.h"
#include "childwindow/IOThread.h"

class IDevice;
class IDataStream;
typedef std::shared_ptr<IDevice> CDevicePointer;
typedef std::shared_ptr<IDataStream> CDataStreamPointer;

class CInternalChildWindow : public CAcquisitionWindow {
    Q_OBJECT
public:
    // Failure is reported through the process-wide construct flag and text.
    CInternalChildWindow(QWidget* parent, const CDevicePointer& device, const CDataStreamPointer& stream,
                         bool& bShowIncompleteFrame);
    ~CInternalChildWindow() override;

    void GetInterState(CResizeWindow::INTER_STATE& state);
    CDataStreamPointer GetDataStream() const { return m_pDataStream; }
    CDevicePointer GetDevice() const { return m_pDevice; }
    // Null when the loader gave no manager. Read for every frame by the processing thread.
    Plugin::IPluginManager* DoGetPluginManager() override { return m_pPluginManager; }

    // The default save name: the folder and a stamp of the time, without extension.
    static QString __MakeImageFileName(const QString& folder, const QDateTime& now);
    // What a save leaves the GUI thread: the picture the window shows, or its last raw frame when
    // the path's last suffix is raw in any case, handed to the saving thread.
    static void PostSave(CAcquisitionWindow& window, CIOThread& thread, const QString& path);
    // The record every plug-in of this device's stream is initialised with.
    static PLUGIN_INIT_PARAM MakePluginInitParam(const CDevicePointer& device, const CDataStreamPointer& stream,
                                                 QWidget* parent);

signals:
    void SigSaveImgInfo(QString strFileName);
    void SigPluginListChanged(std::vector<Plugin::CPluginAgency> vecPluginAgency, bool bForceUpdateList);

public slots:
    void SlotOpenImage();
    void SlotSaveImage();
    void SlotSaveImageResult(QString strPath, bool bSuccess, QString strReason);
    void SlotShowPluginManagerDialog();

protected:
    FRAME_INFO _DoGetFrameInfo() override;

private:
    bool __CreatePluginManager();
    void __SaveImage(const QString& path);
    void __RememberFolder(const QString& path);

    CDataStreamPointer m_pDataStream;
    CDevicePointer m_pDevice;
    CIOThread m_ioThread;
    Plugin::IPluginManager* m_pPluginManager = nullptr;
};
