// The image-sequence saver plug-in: saves the frames of one acquisition window as numbered BMP,
// JPG or PNG files of the converted image, or raw files of the camera's bytes. ProcessImage runs
// on the window's processing thread and hands each frame to the writer's thread, which encodes
// and writes it and keeps the run's count of files written; everything else runs on the GUI
// thread, which never waits for the disk.
#pragma once

#include <PluginDef.h>

#include <QMutex>
#include <QString>
#include <QTranslator>
#include <atomic>
#include <functional>
#include <memory>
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
    // On the writer's thread; failure gets the writer's text.
    virtual bool SaveRawFile(const QString& fileName, const void* data, int size, QString& failure);
    virtual void SetStarted(bool started);
    virtual void SetIntervalElapsed(bool elapsed);
    virtual bool IsStarted();
    // The files the current run has written so far.
    virtual int32_t GetSavedCount();
    virtual bool IsIntervalElapsed();
    // Returns once every frame taken so far is written and durable.
    void FinishWrites();

signals:
    void SigToDlgProcessImgSaveFailure(REASON_IMG_SAVE_FAILURE reason, QString text);
    // A stopped run's files are all written: how many, and where.
    void SigToDlgSavedImages(int count, QString folder);

public slots:
    void SlotStartImageSave();
    void SlotStopImageSave();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // One run's results, shared with its writes; guarded by m_SavedCountLock.
    struct BURST_RUN {
        int32_t Saved = 0;              // files written
        bool Failed = false;            // a write failed: the run's later writes are dropped
        bool FailureReported = false;   // a refused frame, a failed write or sync was told to the dialog
        bool MaxCountReported = false;  // the maximum was told to the dialog
    };
    using RUN = std::shared_ptr<BURST_RUN>;

    QString __MakeFileName(int32_t index) const;
    void __Write(const RUN& run, REASON_IMG_SAVE_FAILURE reason, const QString& textBefore,
                 const std::function<bool(QString& failure)>& write);
    void __FinishRun(const RUN& run, const QString& folder);
    void __ReportRunEnd(const RUN& run, REASON_IMG_SAVE_FAILURE reason, const QString& text);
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
    int32_t m_nTakenCount = 0;        // m_ProcessLock: frames of this run handed to the writer
    RUN m_pRun;                       // written under m_ProcessLock and m_SavedCountLock
    GenICam::Client::CSyncLater m_BurstSync;  // the files written, made durable behind the writes
    std::atomic<int> m_nTimerId{0};   // written on the GUI thread, read by ProcessImage
    bool m_bIntervalElapsed = false;  // m_IntervalLock
    // Taken in this order only: the processing lock first, then one of the others.
    QMutex m_StartedLock;
    QMutex m_SavedCountLock;
    QMutex m_IntervalLock;
    QMutex m_ProcessLock;
    CBurstWriter m_Writer;  // last, so that its writes are done before what they use goes
};
