#include "BurstSavePlugin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMutexLocker>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "BurstSaveDlg.h"
#include "DeviceDisplayName.h"
#include "childwindow/RawImage.h"
#include "shared/ImageChannel.h"
#include "shared/ImageFile.h"
#include "shared/SafeFileName.h"

namespace {

const char* const kTranslationFile = ":/CBurstSavePlugin_4CDAE254-9AD2-431D-BAE8-B3C24C247186_zh.qm";
const int kChinese = 1;

std::string ToText(const QString& text) {
    return text.toUtf8().toStdString();
}

QString SaveFailureText() {
    return QString("%1\r\n%2\r\n%3\r\n")
        .arg(QObject::tr("Fail to save images, the reason maybe is:"), 0, ' ')
        .arg(QObject::tr("1.The disk doesn't have enough free memory."), 0, ' ')
        .arg(QObject::tr("2.The folder of saving images has been deleted."), 0, ' ');
}

// Frames waiting for the writer: a short stall of the disk does not stall the camera, and the
// memory they take stays small.
const size_t kQueuedFrames = 8;

// Bytes of one bottom-up BGR row: three per pixel, padded to a multiple of four.
int64_t RgbLineBytes(int width) {
    return (int64_t(width) * 3 + 3) / 4 * 4;
}

}  // namespace

CBurstSavePlugin::CBurstSavePlugin() : m_pRun(std::make_shared<BURST_RUN>()), m_Writer(kQueuedFrames) {}

CBurstSavePlugin::~CBurstSavePlugin() {
    FinishWrites();
    delete m_pDialog;
}

void CBurstSavePlugin::SlotProcessDemoMsg(const PLUGIN_MSG& msg) {
    if (m_pDialog == nullptr)
        return;
    if (msg.MsgType == PLUGIN_MSG_SHOW_GUI) {
        if (m_pDialog->isMinimized())
            m_pDialog->showNormal();
        else
            m_pDialog->show();
    } else if (msg.MsgType == PLUGIN_MSG_HIDE_GUI) {
        m_pDialog->hide();
    } else if (msg.MsgType == PLUGIN_MSG_START_ACQ || msg.MsgType == PLUGIN_MSG_STOP_ACQ) {
        m_pDialog->SetAcquiring(msg.MsgType == PLUGIN_MSG_START_ACQ);
    }
}

const char* CBurstSavePlugin::GetPluginID() {
    return m_strID.c_str();
}

const char* CBurstSavePlugin::GetPluginName() {
    return m_strName.c_str();
}

const char* CBurstSavePlugin::GetDisplayName() {
    return m_strDisplayName.c_str();
}

const char* CBurstSavePlugin::GetDescription() {
    return m_strDescription.c_str();
}

uint32_t CBurstSavePlugin::GetSpecVersion() {
    return PLUGIN_SPEC_VERSION;
}

PLUGIN_FILE_VERSION CBurstSavePlugin::GetFileVersion() {
    return m_FileVersion;
}

bool CBurstSavePlugin::HasGUI() {
    return true;
}

bool CBurstSavePlugin::IsGUIVisible() {
    return m_pDialog != nullptr && m_pDialog->isVisible();
}

bool CBurstSavePlugin::IsGUIHidden() {
    return m_pDialog == nullptr || m_pDialog->isHidden();
}

const char* CBurstSavePlugin::GetErrorString(int32_t code) {
    const char* text = PluginResultText(code);
    m_strErrorText = *text != '\0' ? ToText(QObject::tr(text)) : std::string();
    return m_strErrorText.c_str();
}

int32_t CBurstSavePlugin::Initialize(const PLUGIN_INIT_PARAM* param) {
    LoadTranslation(param != nullptr ? param->Language : 0);
    m_strDisplayName = ToText(QObject::tr("BurstSave Plugin"));
    m_strDescription = ToText(QObject::tr("This plugin can save burst continuously"));
    if (CreateDialog(param) != 0)
        return PLUGIN_ERR_GENERAL;
    ConnectSignals();
    return PLUGIN_SUCCESS;
}

void CBurstSavePlugin::Uninitialize() {
    FinishWrites();
    if (m_nTimerId != 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    delete m_pDialog;
    m_pDialog = nullptr;
}

// The frame is queued under the processing lock, so that a stop comes after every frame taken
// before it; the wait for room in the queue comes after the lock, so that a stop never waits for
// the disk.
int32_t CBurstSavePlugin::ProcessImage(const PLUGIN_IMAGE_INFO* in, PLUGIN_IMAGE_INFO*, int32_t stage,
                                       PLUGIN_PROCESS_RESULT*) {
    if (in == nullptr || in->ImageBuffer == nullptr)
        return PLUGIN_ERR_INVALID_PARAM;
    {
        QMutexLocker lock(&m_ProcessLock);
        const bool raw = m_SaveParam.Extension == "raw";
        if (!((stage == PLUGIN_STAGE_RAW && raw) || (stage == PLUGIN_STAGE_RGB && !raw)))
            return PLUGIN_SUCCESS;
        if (!IsStarted())
            return PLUGIN_SUCCESS;
        if (m_nTakenCount >= m_SaveParam.MaxCount) {
            __ReportRunEnd(m_pRun, REASON_MAX_COUNT_REACHED, tr("The number of images saved has reached the maximum."));
            return PLUGIN_ERR_GENERAL;
        }
        if (m_SaveParam.Mode == 1) {
            if (m_nTimerId == 0)
                return PLUGIN_ERR_GENERAL;
            if (!IsIntervalElapsed())
                return PLUGIN_SUCCESS;
        }
        m_nFramePixelFormat = in->PixelFormat;
        if (!SaveImageFile(in->ImageBuffer, in->Width, in->Height, in->ImageSize)) {
            __ReportRunEnd(m_pRun, REASON_SAVE_FAILED, SaveFailureText());
            return PLUGIN_ERR_GENERAL;
        }
        ++m_nTakenCount;
        if (m_nTimerId != 0)
            SetIntervalElapsed(false);
    }
    m_Writer.WaitForRoom();
    return PLUGIN_SUCCESS;
}

void CBurstSavePlugin::LoadTranslation(int language) {
    if (language == kChinese)
        InstallTranslator(kTranslationFile);
}

// The locale codec stays UTF-8 in this viewer; only the catalogue is installed.
void CBurstSavePlugin::InstallTranslator(const QString& file) {
    if (m_Translator.load(file, QString(), QString(), QString()))
        QCoreApplication::installTranslator(&m_Translator);
}

void CBurstSavePlugin::ConnectSignals() {
    connect(m_pDialog, &CBurstSaveDlg::SigDlgStatusChanged, this, &IPlugin::SigPluginMsg);
    connect(m_pDialog, &CBurstSaveDlg::SigToPluginStartImgSave, this, &CBurstSavePlugin::SlotStartImageSave);
    connect(m_pDialog, &CBurstSaveDlg::SigToPluginStopImgSave, this, &CBurstSavePlugin::SlotStopImageSave);
    qRegisterMetaType<REASON_IMG_SAVE_FAILURE>("REASON_IMG_SAVE_FAILURE");
    connect(this, &CBurstSavePlugin::SigToDlgProcessImgSaveFailure, m_pDialog,
            &CBurstSaveDlg::SlotToProcessImgSaveFailure);
    connect(this, &CBurstSavePlugin::SigToDlgSavedImages, m_pDialog, &CBurstSaveDlg::ShowSavedImages);
}

int CBurstSavePlugin::CreateDialog(const PLUGIN_INIT_PARAM* param) {
    m_pDialog = new (std::nothrow) CBurstSaveDlg(param != nullptr ? param->Parent : nullptr, param);
    if (m_pDialog == nullptr)
        return PLUGIN_ERR_GENERAL;
    m_pDialog->setWindowTitle(tr("Images Save Plugin"));
    m_pDialog->setWindowIcon(QIcon(":/images/logo.png"));
    m_pDialog->setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint);
    if (ReadDeviceDisplayName(param, m_strDeviceDisplayName))
        m_pDialog->setWindowTitle(m_pDialog->windowTitle() + "  " + m_strDeviceDisplayName);
    else
        m_strDeviceDisplayName.clear();
    return 0;
}

void CBurstSavePlugin::SlotStartImageSave() {
    {
        QMutexLocker lock(&m_ProcessLock);
        m_nTakenCount = 0;
        {
            QMutexLocker runLock(&m_SavedCountLock);
            m_pRun = std::make_shared<BURST_RUN>();
        }
        m_SaveParam.Folder = m_pDialog->GetSaveFolder();
        m_SaveParam.Extension = m_pDialog->GetSaveFormat();
        m_SaveParam.MaxCount = m_pDialog->GetMaxImageCount();
        m_SaveParam.Mode = m_pDialog->GetSaveMode();
        if (m_SaveParam.Mode == 1)
            m_SaveParam.IntervalMs = m_pDialog->GetSaveInterval();
        m_SaveParam.Mono = m_pDialog->IsMonoCamera();
        SetStarted(true);
    }
    // Outside the lock: a failure stops the run through the dialog, which takes the lock again.
    if (m_SaveParam.Mode == 1)
        StartTimer(m_SaveParam.IntervalMs);
}

// The run's files are made durable and counted behind its last write, on the writer's thread: the
// GUI never waits for the disk.
void CBurstSavePlugin::SlotStopImageSave() {
    QMutexLocker lock(&m_ProcessLock);
    SetStarted(false);
    if (m_SaveParam.Mode == 1) {
        SetIntervalElapsed(false);
        if (m_nTimerId != 0)
            killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    m_SaveParam.MaxCount = 0;
    m_SaveParam.Mode = 0;
    m_SaveParam.IntervalMs = 0;
    const RUN run = m_pRun;
    const QString folder = m_SaveParam.Folder;
    m_Writer.Add([this, run, folder] { __FinishRun(run, folder); });
}

// Files that never got their names once written are not counted; a failure stops the run through
// the dialog, which comes back to the stop.
void CBurstSavePlugin::__FinishRun(const RUN& run, const QString& folder) {
    uint64_t lost = 0;
    const bool durable = m_BurstSync.Flush(&lost);
    const int error = errno;
    int32_t saved = 0;
    {
        QMutexLocker lock(&m_SavedCountLock);
        run->Saved -= static_cast<int32_t>(std::min<uint64_t>(lost, static_cast<uint64_t>(run->Saved)));
        saved = run->Saved;
    }
    if (!durable)
        __ReportRunEnd(run, REASON_SAVE_FAILED,
                       SaveFailureText() + folder + ": " + QString::fromLocal8Bit(std::strerror(error)));
    emit SigToDlgSavedImages(saved, folder);
}

// A run tells the dialog of its maximum once and of its failure once, whatever frames and writes
// come before the stop lands.
void CBurstSavePlugin::__ReportRunEnd(const RUN& run, REASON_IMG_SAVE_FAILURE reason, const QString& text) {
    {
        QMutexLocker lock(&m_SavedCountLock);
        bool& reported = reason == REASON_MAX_COUNT_REACHED ? run->MaxCountReported : run->FailureReported;
        if (reported)
            return;
        reported = true;
    }
    emit SigToDlgProcessImgSaveFailure(reason, text);
}

// On the writer's thread: after a failed write the run writes nothing more.
void CBurstSavePlugin::__Write(const RUN& run, REASON_IMG_SAVE_FAILURE reason, const QString& textBefore,
                               const std::function<bool(QString& failure)>& write) {
    {
        QMutexLocker lock(&m_SavedCountLock);
        if (run->Failed)
            return;
    }
    QString failure;
    const bool written = write(failure);
    {
        QMutexLocker lock(&m_SavedCountLock);
        if (written) {
            ++run->Saved;
            return;
        }
        run->Failed = true;
    }
    __ReportRunEnd(run, reason, textBefore + failure);
}

void CBurstSavePlugin::FinishWrites() {
    m_Writer.Finish();
    m_BurstSync.Flush();
}

void CBurstSavePlugin::StartTimer(int milliseconds) {
    SetIntervalElapsed(false);
    m_nTimerId = startTimer(milliseconds);
    if (m_nTimerId == 0)
        emit SigToDlgProcessImgSaveFailure(REASON_TIMER_FAILED, tr("Fail to start the timer."));
}

// Ticks do not add up: one tick allows one save.
void CBurstSavePlugin::timerEvent(QTimerEvent*) {
    SetIntervalElapsed(true);
}

QString CBurstSavePlugin::__MakeFileName(int32_t index) const {
    return m_SaveParam.Folder + "/" + MainSpace::MakeSafeFileName(m_strDeviceDisplayName) + "_" +
           QDateTime::currentDateTime().toString("yyyy-MM-dd_hh_mm_ss_zzz") + "-" + QString::number(index) + "." +
           m_SaveParam.Extension;
}

// The converted frame is a bottom-up BGR bitmap; a frame too small for its geometry is refused
// rather than read past its end. The frame is copied here and written on the writer's thread,
// which counts it or reports its failure.
bool CBurstSavePlugin::SaveImageFile(const void* data, int width, int height, int size) {
    if (data == nullptr)
        return false;
    const QString fileName = __MakeFileName(m_nTakenCount);
    const RUN run = m_pRun;
    if (m_SaveParam.Extension == "raw") {
        const QByteArray bytes(static_cast<const char*>(data), size > 0 ? size : 0);
        m_Writer.Add([this, run, fileName, bytes] {
            __Write(run, REASON_RAW_FILE_ERROR, QString(), [&](QString& failure) {
                return SaveRawFile(fileName, bytes.constData(), bytes.size(), failure);
            });
        });
        return true;
    }
    if (width <= 0 || height <= 0 || size < RgbLineBytes(width) * height || m_pDialog == nullptr)
        return false;
    const QImage frame(static_cast<const uchar*>(data), width, height, static_cast<int>(RgbLineBytes(width)),
                       QImage::Format_RGB888);
    const QImage image = FlipAndSwapRgb(frame);
    const bool mono = __IsMonoFrame();
    const QByteArray format = m_SaveParam.Extension.toLatin1();
    m_Writer.Add([this, run, image, mono, fileName, format] {
        __Write(run, REASON_SAVE_FAILED, SaveFailureText(), [&](QString& failure) {
            return MainSpace::SaveImageFile(mono ? MainSpace::ExtractChannelImage(image, 0) : image, fileName,
                                            format.constData(), failure, &m_BurstSync);
        });
    });
    return true;
}

// The camera's format may change between runs while the dialog stays open: the frame says what
// it is; only a frame that names no format falls back to the flag the dialog read.
bool CBurstSavePlugin::__IsMonoFrame() const {
    if (m_nFramePixelFormat != 0)
        return MainSpace::IsInRange1To7(static_cast<uint32_t>(m_nFramePixelFormat));
    return m_SaveParam.Mono;
}

bool CBurstSavePlugin::SaveRawFile(const QString& fileName, const void* data, int size, QString& failure) {
    CRawImage image(data, size > 0 ? static_cast<uint64_t>(size) : 0);
    std::string error;
    if (image.Save(QFile::encodeName(fileName).toStdString(), error, &m_BurstSync))
        return true;
    failure = QString::fromLocal8Bit(error.c_str());
    return false;
}

void CBurstSavePlugin::SetStarted(bool started) {
    QMutexLocker lock(&m_StartedLock);
    m_bStarted = started;
}

void CBurstSavePlugin::SetIntervalElapsed(bool elapsed) {
    QMutexLocker lock(&m_IntervalLock);
    m_bIntervalElapsed = elapsed;
}

bool CBurstSavePlugin::IsStarted() {
    QMutexLocker lock(&m_StartedLock);
    return m_bStarted;
}

int32_t CBurstSavePlugin::GetSavedCount() {
    QMutexLocker lock(&m_SavedCountLock);
    return m_pRun->Saved;
}

bool CBurstSavePlugin::IsIntervalElapsed() {
    QMutexLocker lock(&m_IntervalLock);
    return m_bIntervalElapsed;
}
