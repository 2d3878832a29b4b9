// The image-sequence saver driven directly with small synthetic frames into temporary folders,
// its dialog in a real window, and the camera's node maps in memory.
#include "BurstSaveDlg.h"
#include "BurstSavePlugin.h"
#include "MemoryPort.h"
#include "shared/UserFolders.h"

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <cstdlib>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dlfcn.h>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// The syncs the saves make, counted on their way to the C library (the shared library of the
// viewer makes them too: exported, so that its calls come here as well).
std::atomic<int> g_fileSyncs{0};
std::atomic<int> g_fileDataSyncs{0};
std::atomic<int> g_fileSystemSyncs{0};
std::atomic<int> g_guiThreadSyncs{0};
const std::thread::id g_guiThread = std::this_thread::get_id();

void CountSyncOfThisThread() {
    if (std::this_thread::get_id() == g_guiThread)
        ++g_guiThreadSyncs;
}

extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    ++g_fileSyncs;
    CountSyncOfThisThread();
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    ++g_fileDataSyncs;
    CountSyncOfThisThread();
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return next(fd);
}

extern "C" __attribute__((visibility("default"))) int syncfs(int fd) {
    ++g_fileSystemSyncs;
    CountSyncOfThisThread();
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "syncfs"));
    return next(fd);
}

namespace {

// Whether the process runs in a mount namespace of its own, where a test may mount small disks
// that go with the process.
bool g_ownMountNamespace = false;

// A disk whose syncs wait while the test holds them (10 s at most), as on a slow stick or network
// folder.
std::mutex g_syncGateMutex;
std::condition_variable g_syncGate;
bool g_syncsHeld = false;
int g_heldSyncs = 0;

void WaitWhileSyncsAreHeld() {
    std::unique_lock<std::mutex> lock(g_syncGateMutex);
    if (!g_syncsHeld)
        return;
    ++g_heldSyncs;
    g_syncGate.wait_for(lock, std::chrono::seconds(10), [] { return !g_syncsHeld; });
}

void HoldSyncs(bool held) {
    {
        std::lock_guard<std::mutex> lock(g_syncGateMutex);
        g_syncsHeld = held;
        g_heldSyncs = 0;
    }
    g_syncGate.notify_all();
}

int HeldSyncs() {
    std::lock_guard<std::mutex> lock(g_syncGateMutex);
    return g_heldSyncs;
}

const char* const kDeviceDescription = R"XML(<?xml version="1.0"?>
<RegisterDescription ModelName="TLDevice" VendorName="Zorvin">
  <Category Name="Root"><pFeature>DeviceDisplayName</pFeature></Category>
  <StringReg Name="DeviceDisplayName">
    <Address>0</Address><Length>32</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable>
  </StringReg>
  <Port Name="Device"/>
</RegisterDescription>
)XML";

const char* const kRemoteDescription = R"XML(<?xml version="1.0"?>
<RegisterDescription ModelName="Camera" VendorName="Zorvin">
  <Category Name="Root"><pFeature>PixelFormat</pFeature></Category>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono12"><Value>0x01100005</Value></EnumEntry>
    <EnumEntry Name="BayerRG8"><Value>0x01080009</Value></EnumEntry>
    <EnumEntry Name="RGB8"><Value>0x02180014</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
  </IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)XML";

const uint32_t kMono8 = 0x01080001;
const uint32_t kRgb8 = 0x02180014;

// A camera whose reads can be refused with the client library's kind of exception.
class CCameraPort : public CMemoryPort {
public:
    void Read(void* buffer, int64_t address, int64_t length) override {
        if (refuse)
            throw std::runtime_error("the camera refused the read");
        CMemoryPort::Read(buffer, address, length);
    }
    bool refuse = false;
};

// Closes every modal message box as soon as it runs and keeps its text; the first one's picture
// goes to the screenshot folder when a file name is given.
class CBoxCloser {
public:
    explicit CBoxCloser(const char* screenshot = nullptr) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, screenshot] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (screenshot && texts.isEmpty() && QDir().mkpath(ZV_SCREENSHOT_DIR))
                    box->grab().save(QString(ZV_SCREENSHOT_DIR "/") + screenshot);
                texts << box->text();
                titles << box->windowTitle();
                box->accept();
            }
        });
        m_timer.start(5);
    }
    QStringList texts;
    QStringList titles;

private:
    QTimer m_timer;
};

// A converted frame as the viewer makes it: bottom-up BGR rows padded to four bytes, exactly
// ImageSize bytes long. Pixel (x, y) counted from the top is (red x*20, green y*40, blue 200).
struct CFrame {
    CFrame(int width, int height) : lineBytes((width * 3 + 3) / 4 * 4), bytes(size_t(lineBytes) * height, 0x5a) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = &bytes[size_t(height - 1 - y) * lineBytes + x * 3];
                pixel[0] = 200;
                pixel[1] = uint8_t(y * 40);
                pixel[2] = uint8_t(x * 20);
            }
        info.Width = width;
        info.Height = height;
        info.ImageSize = int32_t(bytes.size());
        info.ImageBuffer = bytes.data();
    }
    static QRgb Expected(int x, int y) { return qRgb(x * 20, y * 40, 200); }

    int lineBytes;
    std::vector<uint8_t> bytes;
    PLUGIN_IMAGE_INFO info{};
};

class BurstSaveTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        std::memset(&m_param, 0, sizeof m_param);
        m_param.Parent = &m_parent;
        SetDeviceName("Cam1");
        m_cameraPort.Store32LE(0x100, kRgb8);
        m_deviceMap._LoadXMLFromString(kDeviceDescription);
        m_deviceMap._Connect(&m_devicePort, "Device");
        m_remoteMap._LoadXMLFromString(kRemoteDescription);
        m_remoteMap._Connect(&m_cameraPort, "Device");
        m_param.DeviceNodeMap = static_cast<GenApi::INodeMap*>(m_deviceMap);
        m_param.RemoteDeviceNodeMap = static_cast<GenApi::INodeMap*>(m_remoteMap);
    }
    void TearDown() override {
        if (m_plugin)
            m_plugin->Uninitialize();
    }

    void SetDeviceName(const char* name) {
        std::memset(m_devicePort.memory.data(), 0, 32);
        std::memcpy(m_devicePort.memory.data(), name, std::strlen(name));
    }
    // A fresh plug-in object; the previous one gives up its dialog first.
    CBurstSavePlugin* Init() {
        if (m_plugin)
            m_plugin->Uninitialize();
        m_plugin = std::make_unique<CBurstSavePlugin>();
        EXPECT_EQ(m_plugin->Initialize(&m_param), 0);
        QObject::connect(m_plugin.get(), &CBurstSavePlugin::SigToDlgProcessImgSaveFailure,
                         [this](REASON_IMG_SAVE_FAILURE reason, const QString&) { m_reasons.push_back(reason); });
        return m_plugin.get();
    }
    CBurstSaveDlg* Dialog() const { return m_parent.findChild<CBurstSaveDlg*>(); }
    template <class T>
    T* Widget(const char* name) const {
        return Dialog()->findChild<T*>(name);
    }
    void Click(const char* button) const { Widget<QPushButton>(button)->click(); }
    void TypeInto(const char* edit, const QString& text) const {
        QLineEdit* line = Widget<QLineEdit>(edit);
        line->setText(text);
        emit line->editingFinished();
    }
    // The dialog's choices, then Start.
    void Start(const QString& folder, const char* format, int maxCount, bool interval = false) {
        TypeInto("m_pLocationEdit", folder);
        Widget<QComboBox>("m_pFormatBox")->setCurrentText(format);
        Widget<QSpinBox>("m_pCountSpinBox")->setValue(maxCount);
        Widget<QRadioButton>(interval ? "m_pIntervalButton" : "m_pEveryImageButton")->setChecked(true);
        Click("m_pStartButton");
    }
    // On a thread of its own, as the viewer's processing thread: reports reach the dialog queued.
    int32_t Process(CFrame& frame, int32_t stage) {
        PLUGIN_IMAGE_INFO out{};
        PLUGIN_PROCESS_RESULT result{};
        int32_t code = 0;
        std::thread processing([&] { code = m_plugin->ProcessImage(&frame.info, &out, stage, &result); });
        processing.join();
        EXPECT_FALSE(result.OutputValid);
        return code;
    }
    QString Folder() const { return m_dir.path() + "/images"; }
    QString SavedLabel() const { return Widget<QLabel>("m_pSavedLabel")->text(); }
    // The line a stopped run leaves once its files are written.
    bool WaitForSavedLabel() const {
        return QTest::qWaitFor([this] { return !SavedLabel().isEmpty(); }, 10000);
    }
    // The folder once the plug-in's writer is done with every frame it took.
    QStringList Files() const {
        if (m_plugin)
            m_plugin->FinishWrites();
        return QDir(Folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir m_dir;
    QWidget m_parent;
    CCameraPort m_devicePort;
    CCameraPort m_cameraPort;
    GenApi::CNodeMapRef m_deviceMap;
    GenApi::CNodeMapRef m_remoteMap;
    PLUGIN_INIT_PARAM m_param;
    std::unique_ptr<CBurstSavePlugin> m_plugin;
    std::vector<REASON_IMG_SAVE_FAILURE> m_reasons;
};

// The program run with this and a folder is a burst into that folder killed before its stop.
const char* const kKilledBurst = "--killed-burst";

const QString kMaxReached = "The number of images saved has reached the maximum.";
const QString kSaveFailed =
    "Fail to save images, the reason maybe is:\r\n1.The disk doesn't have enough free memory.\r\n"
    "2.The folder of saving images has been deleted.\r\n";

}  // namespace

TEST_F(BurstSaveTest, NamesVersionAndErrorTextsAndTheTitleWithTheDeviceName) {
    CBurstSavePlugin plugin;
    EXPECT_STREQ(plugin.GetDisplayName(), "");
    EXPECT_STREQ(plugin.GetDescription(), "");
    EXPECT_TRUE(plugin.IsGUIHidden());
    Init();
    EXPECT_STREQ(m_plugin->GetPluginID(), "4CDAE254-9AD2-431D-BAE8-B3C24C247186");
    EXPECT_STREQ(m_plugin->GetPluginName(), "Burst Save Plugin");
    EXPECT_STREQ(m_plugin->GetDisplayName(), "BurstSave Plugin");
    EXPECT_STREQ(m_plugin->GetDescription(), "This plugin can save burst continuously");
    EXPECT_EQ(m_plugin->GetSpecVersion(), 0x10000u);
    const PLUGIN_FILE_VERSION version = m_plugin->GetFileVersion();
    EXPECT_EQ((std::vector<int>{version.Major, version.Minor, version.Build, version.Revision}),
              (std::vector<int>{1, 0, 1509, 8291}));
    EXPECT_TRUE(m_plugin->HasGUI());
    const std::pair<int32_t, const char*> texts[] = {
        {0, "success"}, {-1, "General Error"}, {-2, "Out of memory"}, {-3, "Invalid input param"}, {-4, ""}, {1, ""}};
    for (const auto& text : texts)
        EXPECT_STREQ(m_plugin->GetErrorString(text.first), text.second) << text.first;
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->windowTitle(), "Images Save Plugin  Cam1");
    EXPECT_TRUE(m_plugin->IsGUIHidden());
    // A null buffer is refused even without a run.
    CFrame frame(2, 2);
    frame.info.ImageBuffer = nullptr;
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), -3);
}

// The title carries the camera's name when the node map has one to read; files then begin with it.
TEST_F(BurstSaveTest, TitleAndFileNamesTakeTheDeviceNameWhenItCanBeRead) {
    const struct {
        const char* name;
        bool refuse;
        bool nodeMap;
        const char* title;
        const char* prefix;
    } cases[] = {{"Cam1", false, true, "Images Save Plugin  Cam1", "Cam1_"},
                 {"", false, true, "Images Save Plugin  ", "_"},
                 {"Cam1", true, true, "Images Save Plugin", "_"},
                 {"Cam1", false, false, "Images Save Plugin", "_"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QDir(Folder()).removeRecursively();
        SetDeviceName(c.name);
        m_devicePort.refuse = c.refuse;
        m_param.DeviceNodeMap = c.nodeMap ? static_cast<GenApi::INodeMap*>(m_deviceMap) : nullptr;
        Init();
        EXPECT_EQ(Dialog()->windowTitle(), c.title);
        Start(Folder(), "RAW", 1);
        CFrame frame(2, 2);
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RAW), 0);
        ASSERT_EQ(Files().size(), 1);
        EXPECT_TRUE(Files().first().startsWith(c.prefix)) << Files().first().toStdString();
    }
}

// Each format saves its own stage's frames, numbered from 0, up to the maximum.
TEST_F(BurstSaveTest, SavesNumberedFilesOfItsStageUntilTheMaximum) {
    const struct {
        const char* format;
        const char* extension;
        int32_t stage;
        int32_t otherStage;
    } cases[] = {{"BMP", "bmp", PLUGIN_STAGE_RGB, PLUGIN_STAGE_RAW},
                 {"JPG", "jpg", PLUGIN_STAGE_RGB, PLUGIN_STAGE_RAW},
                 {"PNG", "png", PLUGIN_STAGE_RGB, PLUGIN_STAGE_RAW},
                 {"RAW", "raw", PLUGIN_STAGE_RAW, PLUGIN_STAGE_RGB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        QDir(Folder()).removeRecursively();
        Init();
        CBoxCloser boxes;
        Start(Folder(), c.format, 3);
        CFrame frame(5, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Process(frame, c.otherStage), 0);
            EXPECT_EQ(Process(frame, PLUGIN_STAGE_RAW2RGB), 0);
            EXPECT_EQ(Process(frame, c.stage), 0);
        }
        // Frames go on arriving until the dialog's stop reaches the plug-in: one message all the same.
        EXPECT_EQ(Process(frame, c.stage), -1);
        EXPECT_EQ(Process(frame, c.stage), -1);
        EXPECT_EQ(m_reasons, std::vector<REASON_IMG_SAVE_FAILURE>{REASON_MAX_COUNT_REACHED});
        m_reasons.clear();
        // The box names the folder on a line of its own.
        QTRY_COMPARE(boxes.texts, QStringList{kMaxReached + "\n" + Folder()});
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(boxes.texts, QStringList{kMaxReached + "\n" + Folder()});
        EXPECT_TRUE(WaitForSavedLabel());
        EXPECT_EQ(SavedLabel(), "3 images saved in " + Folder());
        EXPECT_EQ(boxes.titles, QStringList{"Images Save Plugin"});
        // The report stopped the run.
        EXPECT_TRUE(Widget<QPushButton>("m_pStartButton")->isEnabled());
        EXPECT_EQ(Process(frame, c.stage), 0);

        const QStringList files = Files();
        ASSERT_EQ(files.size(), 3);
        const QRegularExpression name(QString("^Cam1_\\d{4}-\\d{2}-\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{3}-(\\d+)\\.%1$")
                                          .arg(c.extension));
        QStringList indexes;
        for (const QString& file : files) {
            const QRegularExpressionMatch match = name.match(file);
            ASSERT_TRUE(match.hasMatch()) << file.toStdString();
            indexes << match.captured(1);
        }
        indexes.sort();
        EXPECT_EQ(indexes, QStringList({"0", "1", "2"}));
        const QString first = Folder() + "/" + files.first();
        if (c.stage == PLUGIN_STAGE_RAW) {
            QFile raw(first);
            ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
            EXPECT_EQ(raw.readAll(), QByteArray(reinterpret_cast<const char*>(frame.bytes.data()), int(frame.bytes.size())));
            continue;
        }
        const QImage image(first);
        ASSERT_EQ(image.size(), QSize(5, 3));
        EXPECT_FALSE(image.isGrayscale());
        const int tolerance = c.stage == PLUGIN_STAGE_RGB && QString(c.extension) == "jpg" ? 80 : 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QRgb got = image.pixel(x, y);
                const QRgb want = CFrame::Expected(x, y);
                EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                              std::abs(qBlue(got) - qBlue(want)),
                          tolerance)
                    << x << "," << y;
            }
        m_plugin->Uninitialize();
    }
}

// Stop says how many images the run saved and where; the next start clears the line.
TEST_F(BurstSaveTest, StopSaysHowManyImagesWereSavedAndWhere) {
    Init();
    Start(Folder(), "BMP", 10);
    CFrame frame(5, 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(SavedLabel(), "");
    Click("m_pStopButton");
    EXPECT_TRUE(WaitForSavedLabel());
    EXPECT_EQ(SavedLabel(), "2 images saved in " + Folder());
    EXPECT_EQ(Files().size(), 2);
    Start(Folder(), "BMP", 10);
    EXPECT_EQ(SavedLabel(), "");
    Click("m_pStopButton");
    EXPECT_TRUE(WaitForSavedLabel());
    EXPECT_EQ(SavedLabel(), "0 images saved in " + Folder());
}

// A run of any format syncs its own files' data, one by one behind the writes, and their folder
// every second and after its stop; never the whole file system (other programs' data), and
// nothing on the GUI thread.
TEST_F(BurstSaveTest, ARunIsMadeDurableBehindItsWritesNeverOnTheGuiThread) {
    for (const char* format : {"RAW", "BMP"}) {
        SCOPED_TRACE(format);
        QDir(Folder()).removeRecursively();
        Init();
        Start(Folder(), format, 20);
        CFrame frame(64, 48);
        const int fileSyncs = g_fileSyncs;
        const int fileDataSyncs = g_fileDataSyncs;
        const int fileSystemSyncs = g_fileSystemSyncs;
        const int guiThreadSyncs = g_guiThreadSyncs;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(Process(frame, std::string(format) == "RAW" ? PLUGIN_STAGE_RAW : PLUGIN_STAGE_RGB), 0);
        Click("m_pStopButton");
        EXPECT_EQ(g_guiThreadSyncs - guiThreadSyncs, 0) << "the stop waited for the disk";
        EXPECT_TRUE(QTest::qWaitFor([&] { return g_fileDataSyncs - fileDataSyncs >= 20; }, 10000));
        EXPECT_EQ(Files().size(), 20);
        EXPECT_EQ(g_fileDataSyncs - fileDataSyncs, 20);
        EXPECT_EQ(g_fileSystemSyncs - fileSystemSyncs, 0) << "the whole file system was synced";
        EXPECT_LE(g_fileSyncs - fileSyncs, 2 + clock.elapsed() / 1000) << "one sync of the folder a second and at the stop";
    }
}

// The processing thread hands frames over faster than the disk takes them: it waits while the
// writer's queue is full, and every frame it handed over is written whole.
TEST_F(BurstSaveTest, EveryFrameHandedOverIsWrittenWholeBehindAFullQueue) {
    Init();
    Start(Folder(), "RAW", 100);
    CFrame frame(640, 480);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Process(frame, PLUGIN_STAGE_RAW), 0);
    Click("m_pStopButton");
    const QStringList files = Files();
    ASSERT_EQ(files.size(), 100);
    for (const QString& file : files)
        ASSERT_EQ(QFileInfo(Folder() + "/" + file).size(), qint64(frame.bytes.size())) << file.toStdString();
}

// Each sync of the run's folder waits for a slow disk while frames come from the processing
// thread: the Stop click returns at once, frames are taken and files placed meanwhile, and the
// stop's line comes once the run's files are written and synced, with their number.
TEST_F(BurstSaveTest, StopReturnsAtOnceWhileTheDiskIsSlowToSync) {
    GenICam::Client::CSyncLater::SetSyncHook(&WaitWhileSyncsAreHeld);
    HoldSyncs(true);
    Init();
    Start(Folder(), "RAW", 100000);
    std::atomic<bool> done{false};
    std::atomic<int> handed{0};
    std::thread processing([&] {
        CFrame frame(64, 48);
        PLUGIN_IMAGE_INFO out{};
        PLUGIN_PROCESS_RESULT result{};
        while (!done) {
            m_plugin->ProcessImage(&frame.info, &out, PLUGIN_STAGE_RAW, &result);
            ++handed;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto placed = [this] { return QDir(Folder()).entryList({"*.raw"}, QDir::Files).size(); };
    EXPECT_TRUE(QTest::qWaitFor([] { return HeldSyncs() > 0; }, 10000)) << "no sync of the folder came";
    const int handedBefore = handed;
    const int placedBefore = placed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return handed - handedBefore >= 100 && placed() - placedBefore >= 60; }, 5000))
        << handed - handedBefore << " frames taken and " << placed() - placedBefore << " files placed while a sync waited";
    EXPECT_EQ(HeldSyncs(), 1);
    QElapsedTimer clock;
    clock.start();
    Click("m_pStopButton");
    const qint64 stopMs = clock.elapsed();
    EXPECT_LT(stopMs, 1000) << "the Stop click waited for the disk";
    std::cout << "Stop click: " << stopMs << " ms while a sync waited" << std::endl;
    EXPECT_EQ(SavedLabel(), "") << "the line came before the files were written";
    HoldSyncs(false);
    EXPECT_TRUE(WaitForSavedLabel());
    done = true;
    processing.join();
    GenICam::Client::CSyncLater::SetSyncHook(nullptr);
    EXPECT_EQ(SavedLabel(), QString("%1 images saved in %2").arg(Files().size()).arg(Folder()));
    EXPECT_EQ(Files().filter(QRegularExpression("\\.tmp$")), QStringList());
}

// A small disk of its own (tmpfs) in the process's own mount namespace, holding the images folder;
// read-only when asked. Unmounted whatever happens.
class CSmallDisk {
public:
    CSmallDisk(const QString& mountPoint, const char* size, bool readOnly) : m_path(QFile::encodeName(mountPoint)) {
        QDir().mkpath(mountPoint);
        m_mounted = mount("tmpfs", m_path.constData(), "tmpfs", 0, (QByteArray("size=") + size).constData()) == 0;
        m_ready = m_mounted && QDir().mkpath(mountPoint + "/images") &&
                  (!readOnly || mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    }
    ~CSmallDisk() {
        if (m_mounted)
            umount2(m_path.constData(), MNT_DETACH);
    }
    bool IsReady() const { return m_ready; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_ready = false;
};

// A disk with room for a few frames, and a read-only one: the run ends at its first failed write
// with one message that says why, and its count is the files on the disk.
TEST_F(BurstSaveTest, OnAFullOrReadOnlyDiskTheCountIsTheFilesWrittenAndOneMessageSaysWhy) {
    if (!g_ownMountNamespace)
        GTEST_SKIP() << "needs root for a mount namespace of its own";
    const struct {
        const char* format;
        int32_t stage;
        bool readOnly;
        int frames;
        int paceMs;  // between frames, as a camera's
        const char* why;
    } cases[] = {{"BMP", PLUGIN_STAGE_RGB, false, 20, 0, "No space left on device"},
                 {"RAW", PLUGIN_STAGE_RAW, false, 20, 0, "No space left on device"},
                 {"PNG", PLUGIN_STAGE_RGB, false, 20, 20, "No space left on device"},
                 {"RAW", PLUGIN_STAGE_RAW, false, 20, 20, "No space left on device"},
                 {"RAW", PLUGIN_STAGE_RAW, true, 3, 0, "Read-only file system"}};
    for (const auto& c : cases) {
        const QString disk = m_dir.path() + "/disk" + QString::number(&c - cases);
        SCOPED_TRACE(QString("%1 %2 ms%3").arg(c.format).arg(c.paceMs).arg(c.readOnly ? " read-only" : "").toStdString());
        CSmallDisk small(disk, "64k", c.readOnly);
        ASSERT_TRUE(small.IsReady());
        const QString folder = disk + "/images";
        Init();
        CBoxCloser boxes(&c == cases ? "burst-save-disk-full.png" : nullptr);
        Start(folder, c.format, 100);
        CFrame frame(64, 48);
        for (int i = 0; i < c.frames; ++i) {
            Process(frame, c.stage);
            if (c.paceMs)
                QTest::qWait(c.paceMs);
        }
        EXPECT_TRUE(WaitForSavedLabel());
        m_plugin->FinishWrites();
        QCoreApplication::sendPostedEvents();
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(SavedLabel(), QString("%1 images saved in %2").arg(files.size()).arg(folder));
        EXPECT_LT(files.size(), c.frames);
        EXPECT_EQ(files.filter(QRegularExpression("\\.tmp$")), QStringList());
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts.join('|').count(c.why), 1) << boxes.texts.join('|').toStdString();
        m_plugin->Uninitialize();
        m_plugin.reset();
    }
}

// A command's exit status; its output is kept out of the test's.
int RunCommand(const QString& command) {
    const int status = std::system((command + " >/dev/null 2>&1").toLocal8Bit().constData());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An ext4 file system of its own on a loop device, whose disk is a file on an XFS file system (on
// a loop device too): a reflink copy of that file takes the disk's content at one instant, with
// nothing synced first, as a power loss would leave it. Undone whatever happens.
class CCrashDisk {
public:
    explicit CCrashDisk(const QString& folder)
        : m_outer(folder + "/outer"), m_mount(folder + "/mnt"), m_disk(m_outer + "/disk.img") {
        QDir().mkpath(m_outer);
        QDir().mkpath(m_mount);
        const QString outerImage = folder + "/outer.img";
        m_ready = RunCommand("truncate -s 512M " + outerImage) == 0 && RunCommand("mkfs.xfs -q " + outerImage) == 0 &&
                  RunCommand("mount -o loop " + outerImage + " " + m_outer) == 0 && (m_outerMounted = true) &&
                  RunCommand("truncate -s 128M " + m_disk) == 0 && RunCommand("mkfs.ext4 -q " + m_disk) == 0 &&
                  RunCommand("mount -o loop " + m_disk + " " + m_mount) == 0 && (m_mounted = true);
    }
    ~CCrashDisk() {
        if (m_mounted)
            RunCommand("umount " + m_mount);
        if (m_outerMounted)
            RunCommand("umount " + m_outer);
    }
    bool IsReady() const { return m_ready; }
    QString Folder() const { return m_mount; }
    bool TakeCrashImage(const QString& copy) const {
        return RunCommand("cp --reflink=always " + m_disk + " " + copy) == 0;
    }

private:
    QString m_outer;
    QString m_mount;
    QString m_disk;
    bool m_outerMounted = false;
    bool m_mounted = false;
    bool m_ready = false;
};

// Power is lost in the middle of a RAW burst at 5 frames a second on ext4: in the crash image,
// once its journal is replayed, every frame's name holds the whole frame (never an empty or short
// file), and only the frames of the last seconds are missing.
TEST_F(BurstSaveTest, ACrashMidBurstLosesOnlyTheLastSecondsAndNoFrameIsEmpty) {
    if (geteuid() != 0 || RunCommand("command -v mkfs.xfs mkfs.ext4 debugfs e2fsck") != 0)
        GTEST_SKIP() << "needs root, loop devices, xfsprogs and e2fsprogs";
    CCrashDisk disk(m_dir.path());
    if (!disk.IsReady())
        GTEST_SKIP() << "no loop device could be mounted";
    const QString folder = disk.Folder() + "/images";
    Init();
    Start(folder, "RAW", 50);
    CFrame frame(640, 480);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> handedAt;
    const qint64 crashAt = 7000;
    bool crashed = false;
    while (handedAt.size() < 40) {
        ASSERT_EQ(Process(frame, PLUGIN_STAGE_RAW), 0);
        handedAt.push_back(clock.elapsed());
        QTest::qWait(200);
        if (!crashed && clock.elapsed() >= crashAt) {
            ASSERT_TRUE(disk.TakeCrashImage(m_dir.path() + "/outer/crash.img"));
            crashed = true;
        }
    }
    Click("m_pStopButton");
    m_plugin->FinishWrites();

    // fsck replays the journal as a mount would; 1 means it repaired something, which is allowed.
    const QString crashImage = m_dir.path() + "/outer/crash.img";
    ASSERT_LE(RunCommand("e2fsck -fy " + crashImage), 1);
    const QString out = m_dir.path() + "/out";
    QDir().mkpath(out);
    ASSERT_EQ(RunCommand("debugfs -R 'rdump /images " + out + "' " + crashImage), 0);
    const QByteArray expected(reinterpret_cast<const char*>(frame.bytes.data()), int(frame.bytes.size()));
    int whole = 0;
    for (const QString& name : QDir(out + "/images").entryList({"*.raw"}, QDir::Files)) {
        QFile file(out + "/images/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const bool isWhole = file.readAll() == expected;
        EXPECT_TRUE(isWhole) << name.toStdString() << " holds " << file.size() << " bytes";
        whole += isWhole;
    }
    const auto early = std::count_if(handedAt.begin(), handedAt.end(), [&](qint64 at) { return at < crashAt - 3000; });
    EXPECT_GE(whole, early) << "frames handed over more than 3 s before the crash";
}

// A burst killed before its stop leaves the temporaries of the frames it was writing; the next
// burst into the folder, in another run of the program, clears them: after its stop only frames
// are there.
TEST_F(BurstSaveTest, TheNextBurstClearsWhatAKilledOneLeft) {
    QProcess killed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    killed.setProcessEnvironment(environment);
    killed.start(QCoreApplication::applicationFilePath(), {kKilledBurst, Folder()});
    ASSERT_TRUE(killed.waitForFinished(60000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << killed.readAllStandardError().toStdString();
    const QDir::Filters all = QDir::Files | QDir::Hidden;
    ASSERT_FALSE(QDir(Folder()).entryList({".*.tmp"}, all).isEmpty()) << "the killed burst left nothing";
    const int frames = QDir(Folder()).entryList({"*.raw"}, all).size();

    Init();
    Start(Folder(), "RAW", 5);
    CFrame frame(2, 2);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RAW), 0);
    Click("m_pStopButton");
    EXPECT_EQ(Files().filter(QRegularExpression("\\.tmp$")), QStringList());
    EXPECT_EQ(Files().size(), frames + 1);
}

TEST_F(BurstSaveTest, MonoCamerasGiveGreyFilesOfTheRedByte) {
    const struct {
        uint32_t pixelFormat;
        bool grey;
    } cases[] = {{kMono8, true}, {0x01100005, true}, {0x01080009, false}, {kRgb8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        QDir(Folder()).removeRecursively();
        m_cameraPort.Store32LE(0x100, c.pixelFormat);
        Init();
        EXPECT_EQ(Dialog()->IsMonoCamera(), c.grey);
        Start(Folder(), "PNG", 5);
        CFrame frame(4, 2);
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
        ASSERT_EQ(Files().size(), 1);
        const QImage image(Folder() + "/" + Files().first());
        EXPECT_EQ(image.isGrayscale(), c.grey);
        if (c.grey) {
            EXPECT_EQ(qRed(image.pixel(3, 0)), qRed(CFrame::Expected(3, 0)));
        }
        m_plugin->Uninitialize();
    }
}

// The dialog stays open while the camera's format changes between runs: each file takes its depth
// from the frame it holds, not from the format the dialog read when it opened.
TEST_F(BurstSaveTest, EachRunSavesInTheDepthOfItsFramesFormat) {
    const uint32_t kBayerRG8 = 0x01080009;
    m_cameraPort.Store32LE(0x100, kMono8);
    Init();
    ASSERT_TRUE(Dialog()->IsMonoCamera());
    const struct {
        uint32_t frameFormat;
        bool grey;
    } runs[] = {{kMono8, true}, {kBayerRG8, false}, {kMono8, true}, {0x01100005, true}, {kRgb8, false}};
    for (const char* format : {"BMP", "PNG"}) {
        for (const auto& run : runs) {
            SCOPED_TRACE(QString("%1 %2").arg(format).arg(run.frameFormat, 0, 16).toStdString());
            QDir(Folder()).removeRecursively();
            m_cameraPort.Store32LE(0x100, run.frameFormat);
            Start(Folder(), format, 3);
            CFrame frame(4, 2);
            frame.info.PixelFormat = int32_t(run.frameFormat);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
            Click("m_pStopButton");
            ASSERT_EQ(Files().size(), 3);
            for (const QString& file : Files()) {
                QImageReader reader(Folder() + "/" + file);
                const int depth = QImage(1, 1, reader.imageFormat()).depth();
                EXPECT_EQ(depth == 8, run.grey) << file.toStdString() << " depth " << depth;
                const QImage image = reader.read();
                EXPECT_EQ(image.isGrayscale(), run.grey) << file.toStdString();
                EXPECT_EQ(qRed(image.pixel(3, 1)), qRed(CFrame::Expected(3, 1)));
                if (!run.grey) {
                    EXPECT_EQ(image.pixel(3, 1), CFrame::Expected(3, 1));
                }
            }
        }
    }
}

// Ticks are delivered by the test; the real interval is far beyond the test's run.
TEST_F(BurstSaveTest, IntervalModeSavesOneFrameAfterEachTick) {
    Init();
    TypeInto("m_pIntervalEdit", "3600000");
    Start(Folder(), "BMP", 10, true);
    CFrame frame(2, 2);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(Files().size(), 0);
    QTimerEvent tick(0);
    QCoreApplication::sendEvent(m_plugin.get(), &tick);
    QCoreApplication::sendEvent(m_plugin.get(), &tick);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(Files().size(), 1);
    QCoreApplication::sendEvent(m_plugin.get(), &tick);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(Files().size(), 2);
    EXPECT_TRUE(m_reasons.empty());
    Click("m_pStopButton");
    QCoreApplication::sendEvent(m_plugin.get(), &tick);
    EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
    EXPECT_EQ(Files().size(), 2);
}

// A file in the way, a name whose bytes are not text (which as text would name another folder),
// or (run by root) a link another user planted in a shared folder that leads into a folder only
// root may write, and a read-only disk: no folder is made, nothing starts, and the box says why.
TEST_F(BurstSaveTest, AFolderThatCannotBeMadeStartsNothing) {
    QFile blocker(m_dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray notText = QFile::encodeName(m_dir.path()) + "/b\xff" "ad";
    ASSERT_EQ(::mkdir(notText.constData(), 0755), 0);
    std::vector<std::pair<QString, QString>> folders = {
        {m_dir.path() + "/file/images", "Not a directory"},
        {QFile::decodeName(notText), "the name holds bytes that are not text in the system's encoding"}};
    const QString guarded = m_dir.path() + "/root-only";
    std::unique_ptr<CSmallDisk> readOnly;
    if (geteuid() == 0) {
        const QString shared = m_dir.path() + "/shared";
        ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(guarded));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(guarded).constData(), 0700), 0);
        const QByteArray link = QFile::encodeName(shared + "/images");
        ASSERT_EQ(::symlink(QFile::encodeName(guarded).constData(), link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), 65534, 65534), 0);
        folders.push_back({shared + "/images/made", "Permission denied"});
    }
    if (g_ownMountNamespace) {
        readOnly = std::make_unique<CSmallDisk>(m_dir.path() + "/disk", "64k", true);
        ASSERT_TRUE(readOnly->IsReady());
        folders.push_back({m_dir.path() + "/disk/new", "Read-only file system"});
    }
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.first.toStdString());
        Init();
        CBoxCloser boxes(&folder == &folders.front() ? "burst-save-folder-refused.png" : nullptr);
        Start(folder.first, "PNG", 5);
        EXPECT_EQ(boxes.texts,
                  QStringList{"Fail to create the folder for saving images.\n" + folder.first + ": " + folder.second});
        EXPECT_TRUE(Widget<QPushButton>("m_pStartButton")->isEnabled());
        EXPECT_FALSE(Widget<QPushButton>("m_pStopButton")->isEnabled());
        CFrame frame(2, 2);
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), 0);
        EXPECT_TRUE(m_reasons.empty());
        EXPECT_FALSE(QFileInfo::exists(guarded + "/made"));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    m_plugin.reset();
}

// The folder vanishes during a run: one message, which names the file and why; a raw write gives
// the raw writer's own text.
TEST_F(BurstSaveTest, AFailedWriteStopsTheRunWithItsMessage) {
    const QString file = QRegularExpression::escape(Folder()) + "/Cam1_[^/]*: No such file or directory$";
    const struct {
        const char* format;
        int32_t stage;
        REASON_IMG_SAVE_FAILURE reason;
        QString text;
    } cases[] = {{"RAW", PLUGIN_STAGE_RAW, REASON_RAW_FILE_ERROR, "^Failed to create file: " + file},
                 {"PNG", PLUGIN_STAGE_RGB, REASON_SAVE_FAILED, "^" + QRegularExpression::escape(kSaveFailed) + file}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Init();
        CBoxCloser boxes;
        Start(Folder(), c.format, 5);
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        CFrame frame(2, 2);
        // The frames are taken; their writes fail behind the processing thread.
        EXPECT_EQ(Process(frame, c.stage), 0);
        EXPECT_EQ(Process(frame, c.stage), 0);
        m_plugin->FinishWrites();
        EXPECT_EQ(m_reasons, std::vector<REASON_IMG_SAVE_FAILURE>{c.reason});
        m_reasons.clear();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 10000));
        m_plugin->FinishWrites();
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join('|').toStdString();
        EXPECT_TRUE(QRegularExpression(c.text).match(boxes.texts.first()).hasMatch()) << boxes.texts.first().toStdString();
        EXPECT_TRUE(Widget<QPushButton>("m_pStartButton")->isEnabled());
        m_plugin->Uninitialize();
    }
}

// A camera name with separators or control characters stays inside the chosen folder.
TEST_F(BurstSaveTest, HostileDeviceNamesStayInsideTheFolder) {
    const struct {
        const char* name;
        const char* prefix;
    } cases[] = {{"../x", "___x_"}, {"a/b\\c", "a_b_c_"}, {"cam\n\x01", "cam___"}, {"", "_"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        SetDeviceName(c.name);
        Init();
        Start(Folder(), "RAW", 5);
        CFrame frame(2, 2);
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RAW), 0);
        ASSERT_EQ(Files().size(), 1);
        EXPECT_TRUE(Files().first().startsWith(c.prefix)) << Files().first().toStdString();
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        m_plugin->Uninitialize();
    }
}

// The frame's bytes are exactly its ImageSize: geometry that asks for more is refused.
TEST_F(BurstSaveTest, FramesSmallerThanTheirGeometryAreRefused) {
    const struct {
        int width;
        int height;
        int32_t missing;
    } cases[] = {{5, 3, 1}, {0, 3, 0}, {5, -1, 0}, {-5, 3, 0}, {0x7fffffff, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Init();
        CBoxCloser boxes;
        Start(Folder(), "BMP", 5);
        CFrame frame(5, 3);
        frame.bytes.resize(frame.bytes.size() - c.missing);  // exactly ImageSize bytes behind the buffer
        frame.bytes.shrink_to_fit();
        frame.info.ImageBuffer = frame.bytes.data();
        frame.info.ImageSize = int32_t(frame.bytes.size());
        frame.info.Width = c.width;
        frame.info.Height = c.height;
        EXPECT_EQ(Process(frame, PLUGIN_STAGE_RGB), -1);
        EXPECT_EQ(m_reasons, std::vector<REASON_IMG_SAVE_FAILURE>{REASON_SAVE_FAILED});
        m_reasons.clear();
        QTRY_COMPARE(boxes.texts, QStringList{kSaveFailed});
        EXPECT_TRUE(Files().isEmpty());
        m_plugin->Uninitialize();
    }
}

// The client library's port raises its own exception class: the mono flag stays false and the
// plug-in still starts.
TEST_F(BurstSaveTest, ACameraRefusingThePixelFormatLeavesColour) {
    m_cameraPort.Store32LE(0x100, kMono8);
    m_cameraPort.refuse = true;
    Init();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_FALSE(Dialog()->IsMonoCamera());
}

// The processing thread saves all the time while the GUI thread starts runs into new folders and
// stops them: each run's folder holds exactly the files its count says, whatever frames came
// around the start and the stop.
TEST_F(BurstSaveTest, RunsStartAndStopWhileTheProcessingThreadSaves) {
    Init();
    std::atomic<bool> done{false};
    std::thread processing([&] {
        CFrame frame(2, 2);
        PLUGIN_IMAGE_INFO out{};
        PLUGIN_PROCESS_RESULT result{};
        while (!done)
            m_plugin->ProcessImage(&frame.info, &out, PLUGIN_STAGE_RAW, &result);
    });
    for (int run = 0; run < 10; ++run) {
        const QString folder = Folder() + "/" + QString::number(run);
        Start(folder, "RAW", 100000);
        QTRY_VERIFY_WITH_TIMEOUT(m_plugin->GetSavedCount() >= 3, 10000);
        Click("m_pStopButton");
        m_plugin->FinishWrites();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), m_plugin->GetSavedCount()) << run;
    }
    done = true;
    processing.join();
}

TEST_F(BurstSaveTest, DialogDefaultsEnablingAndStatusMessages) {
    Init();
    std::vector<int32_t> reports;
    QObject::connect(m_plugin.get(), &IPlugin::SigPluginMsg,
                     [&reports](const PLUGIN_MSG& msg) { reports.push_back(msg.MsgType); });
    PLUGIN_MSG msg{};
    msg.MsgType = PLUGIN_MSG_SHOW_GUI;
    m_plugin->SlotProcessDemoMsg(msg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog()));
    EXPECT_TRUE(m_plugin->IsGUIVisible());

    EXPECT_EQ(Widget<QLineEdit>("m_pLocationEdit")->text(), MainSpace::GetUserSaveFolder() + "/ImageSave");
    EXPECT_EQ(Widget<QComboBox>("m_pFormatBox")->currentText(), "BMP");
    EXPECT_EQ(Widget<QSpinBox>("m_pCountSpinBox")->value(), 1000);
    EXPECT_TRUE(Widget<QRadioButton>("m_pEveryImageButton")->isChecked());
    EXPECT_EQ(Widget<QLineEdit>("m_pIntervalEdit")->text(), "1000");
    auto enabled = [this] {
        QString state;
        for (const char* name : {"m_pLocationEdit", "m_pFormatBox", "m_pCountSpinBox", "m_pEveryImageButton",
                                 "m_pIntervalButton", "m_pIntervalEdit", "m_pMsLabel", "m_pStartButton", "m_pStopButton"})
            state += Dialog()->findChild<QWidget*>(name)->isEnabled() ? '1' : '0';
        return state.toStdString();
    };
    EXPECT_EQ(enabled(), "111110010");
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(Dialog()->grab().save(ZV_SCREENSHOT_DIR "/burst-save-dialog.png"));
    QTest::mouseClick(Widget<QRadioButton>("m_pIntervalButton"), Qt::LeftButton);
    EXPECT_EQ(enabled(), "111111110");
    QTest::mouseClick(Widget<QRadioButton>("m_pEveryImageButton"), Qt::LeftButton);
    EXPECT_EQ(enabled(), "111110010");
    QTest::mouseClick(Widget<QRadioButton>("m_pIntervalButton"), Qt::LeftButton);
    TypeInto("m_pLocationEdit", Folder());
    Click("m_pStartButton");
    EXPECT_EQ(enabled(), "000000001");
    Click("m_pStopButton");
    EXPECT_EQ(enabled(), "111111110");

    Widget<QSpinBox>("m_pCountSpinBox")->setValue(0);
    EXPECT_EQ(Widget<QSpinBox>("m_pCountSpinBox")->value(), 1);
    EXPECT_EQ(Dialog()->GetMaxImageCount(), 1);
    TypeInto("m_pIntervalEdit", "0");
    EXPECT_EQ(Widget<QLineEdit>("m_pIntervalEdit")->text(), "1");
    EXPECT_EQ(Dialog()->GetSaveInterval(), 1);

    // A run started on a stopped camera says that it waits for frames, until they come.
    QLabel* wait = Widget<QLabel>("m_pWaitLabel");
    ASSERT_NE(wait, nullptr);
    EXPECT_FALSE(wait->isVisible());
    Click("m_pStartButton");
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->text(), "The camera is not acquiring: saving waits for its frames and begins when the "
                            "acquisition starts.");
    EXPECT_TRUE(Dialog()->grab().save(ZV_SCREENSHOT_DIR "/burst-save-waiting.png"));
    for (const auto& step : {std::make_pair(PLUGIN_MSG_START_ACQ, false), std::make_pair(PLUGIN_MSG_STOP_ACQ, true)}) {
        msg.MsgType = step.first;
        m_plugin->SlotProcessDemoMsg(msg);
        EXPECT_EQ(wait->isVisible(), step.second) << step.first;
    }
    Click("m_pStopButton");
    EXPECT_FALSE(wait->isVisible());

    // Acquisition and enable messages leave the run and the window as they are; Close hides without
    // stopping a run.
    Click("m_pStartButton");
    for (int32_t type : {PLUGIN_MSG_START_ACQ, PLUGIN_MSG_STOP_ACQ, PLUGIN_MSG_ENABLED, PLUGIN_MSG_DISABLED}) {
        msg.MsgType = type;
        m_plugin->SlotProcessDemoMsg(msg);
    }
    EXPECT_TRUE(m_plugin->IsGUIVisible());
    Click("m_pCloseButton");
    EXPECT_TRUE(m_plugin->IsGUIHidden());
    EXPECT_TRUE(m_plugin->IsStarted());
    EXPECT_EQ(reports, (std::vector<int32_t>{PLUGIN_MSG_GUI_SHOWN, PLUGIN_MSG_GUI_HIDDEN}));
}

namespace {

// Frames of a size the disk takes some time over, handed over faster than they are written; the
// process dies before the stop.
int KilledBurst(const QString& folder) {
    QWidget parent;
    PLUGIN_INIT_PARAM param;
    std::memset(&param, 0, sizeof param);
    param.Parent = &parent;
    CBurstSavePlugin plugin;
    plugin.Initialize(&param);
    auto* dialog = parent.findChild<CBurstSaveDlg*>();
    dialog->findChild<QLineEdit*>("m_pLocationEdit")->setText(folder);
    emit dialog->findChild<QLineEdit*>("m_pLocationEdit")->editingFinished();
    dialog->findChild<QComboBox*>("m_pFormatBox")->setCurrentText("RAW");
    dialog->findChild<QSpinBox*>("m_pCountSpinBox")->setValue(100);
    dialog->findChild<QPushButton*>("m_pStartButton")->click();
    CFrame frame(1280, 960);
    PLUGIN_IMAGE_INFO out{};
    PLUGIN_PROCESS_RESULT result{};
    for (int i = 0; i < 40; ++i)
        plugin.ProcessImage(&frame.info, &out, PLUGIN_STAGE_RAW, &result);
    raise(SIGKILL);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The disks the tests mount go with the process, whatever happens to it.
    g_ownMountNamespace = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kKilledBurst) == 0)
        return KilledBurst(QString::fromLocal8Bit(argv[2]));
    // JPG files come from the JPEG plug-in of Debian's Qt packages.
    if (!QImageWriter::supportedImageFormats().contains("jpg")) {
        fprintf(stderr, "Qt's JPEG image-format plug-in is missing\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
