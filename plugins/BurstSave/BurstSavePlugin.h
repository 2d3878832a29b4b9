// The image-sequence saver plug-in: saves the frames of one acquisition window as numbered BMP,
// JPG or PNG files of the converted image, or raw files of the camera's bytes. ProcessImage runs
// on the window's processing thread and hands each frame to the writer's thread, which encodes
// and writes it; everything else runs on the GUI thread.
#pragma once

#include <PluginDef.h>

#include <QMutex>
#include <QString>
#include <QTranslator>
#include <atomic>
#include <string>

#include "BurstSaveDef.h"
#include "BurstWriter.h"
#include "os/FileUtil.h"

class CBurstSaveDlg;

class CBurstSavePlugin : public IPlugin {
    Q_OBJECT
public:
    CBurstSavePlugin();
    ~CBurstSavePlugin() override;

    void SlotProcessDemoMsg(const PLUGIN_MSG& msg) override;
    const char* GetPluginID() override;
    const char* GetPluginName() override;
    const char* GetDisplayName() override;
    const char* GetDescription() override;
    uint32_t GetSpecVersion() override;
    PLUGIN_FILE_VERSION GetFileVersion() override;
    bool HasGUI() override;
    bool IsGUIVisible() override;
    bool IsGUIHidden() override;
    const char* GetErrorString(int32_t code) override;
    int32_t Initialize(const PLUGIN_INIT_PARAM* param) override;
    void Uninitialize() override;
    int32_t ProcessImage(const PLUGIN_IMAGE_INFO* in, PLUGIN_IMAGE_INFO* out, int32_t stage,
                         PLUGIN_PROCESS_RESULT* result) override;

    virtual void LoadTranslation(int language);
    virtual void InstallTranslator(const QString& file);
    virtual void ConnectSignals();
    virtual int CreateDialog(const PLUGIN_INIT_PARAM* param);
    virtual void StartTimer(int milliseconds);
    virtual bool SaveImageFile(const void* data, int width, int height, int size);
    virtual bool SaveRawFile(const QString& fileName, const void* data, int size);
    virtual void SetStarted(bool started);
    virtual void SetSavedCount(int32_t count);
    virtual void SetIntervalElapsed(bool elapsed);
    virtual bool IsStarted();
    virtual int32_t GetSavedCount();
    virtual bool IsIntervalElapsed();
    // Returns once every frame taken so far is written and durable.
    void FinishWrites();

signals:
    void SigToDlgProcessImgSaveFailure(REASON_IMG_SAVE_FAILURE reason, QString text);

public slots:
    void SlotStartImageSave();
    void SlotStopImageSave();

private slots:
    void __SlotReportSavedImages();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QString __MakeFileName(int32_t index) const;
    void __SaveConverted(const QImage& image, const QString& fileName, const QByteArray& format);
    void __MakeDurable(const QString& folder);
    bool __IsMonoFrame() const;

    QString m_strDeviceDisplayName;
    CBurstSaveDlg* m_pDialog = nullptr;
    QTranslator m_Translator;
    const PLUGIN_FILE_VERSION m_FileVersion{1, 0, 1509, 8291};
    const std::string m_strName = "Burst Save Plugin";
    const std::string m_strID = "4CDAE254-9AD2-431D-BAE8-B3C24C247186";
    std::string m_strDisplayName;
    std::string m_strDescription;
    std::string m_strErrorText;
    bool m_bStarted = false;          // m_StartedLock
    IMG_SAVE_PARAM m_SaveParam;       // m_ProcessLock
    int32_t m_nFramePixelFormat = 0;  // m_ProcessLock: the format of the frame being saved
    bool m_bMaxCountReported = false; // m_ProcessLock: this run's end was told to the dialog
    GenICam::Client::CSyncLater m_BurstSync;  // the files written, made durable behind the writes
    std::atomic<int> m_nTimerId{0};   // written on the GUI thread, read by ProcessImage
    bool m_bIntervalElapsed = false;  // m_IntervalLock
    int32_t m_nSavedCount = 0;        // m_SavedCountLock
    // Taken in this order only: the processing lock first, then one of the others.
    QMutex m_StartedLock;
    QMutex m_SavedCountLock;
    QMutex m_IntervalLock;
    QMutex m_ProcessLock;
    CBurstWriter m_Writer;  // last, so that its writes are done before what they use goes
};
