// The acquisition window in a harness that answers its two hooks: fed with synthetic frames from
// a camera thread of the test's own where the camera cannot make the case, and end to end by a
// simulated USB3 Vision camera through the device module, shown under Xvfb and read back.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "TLClassMain/IDevice.h"
#include "AcquisitionHarness.h"
#include "ViewerTestSupport.h"
#include "ZorvinViewDeviceModule/GcManager.h"
#include "childwindow/AcquisitionWindow.h"
#include "childwindow/IOThread.h"
#include "sim/U3VSim.h"

namespace {

constexpr uint32_t kMono8 = 0x01080001, kMono12 = 0x01100005, kBayerRG8 = 0x01080009;

FRAME_INFO Describe(uint64_t width, uint64_t height, uint32_t format = kMono8, uint64_t bytesPerPixel = 1) {
    FRAME_INFO info;
    info.ImageSize = width * height * bytesPerPixel;
    info.Width = width;
    info.Height = height;
    info.PixelFormat = format;
    return info;
}

// One camera frame handed to the window on a thread of its own, as the client library does.
void Deliver(CAcquisitionWindow& window, std::vector<uint8_t>& image, const FRAME_INFO& info, int64_t number,
             bool incomplete = false) {
    WN_FRAME_DATA frame;
    frame.ImageSize = image.size();
    frame.Width = info.Width;
    frame.Height = info.Height;
    frame.PixelFormat = info.PixelFormat;
    frame.IsIncomplete = incomplete;
    frame.Buffer = image.data();
    frame.UserPointer = &window;
    frame.FrameNumber = number;
    std::thread([&] { CAcquisitionWindow::OnNewFrame(&frame); }).join();
}

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Starts the window on frames that `info` describes and delivers `image` as frame 1.
void StartAndDeliverFirst(CHarnessWindow& window, const FRAME_INFO& info, std::vector<uint8_t>& image) {
    window.Info = info;
    QString error;
    ASSERT_TRUE(window.SlotStartAcq(error)) << error.toStdString();
    Deliver(window, image, info, 1);
}

TEST(AcquisitionWindow, StartRefusesAnEmptyFrameDescription) {
    const FRAME_INFO cases[] = {Describe(0, 4), Describe(4, 0), {0, 4, 4, kMono8, 0}};
    for (const FRAME_INFO& info : cases) {
        CHarnessWindow window;
        window.Info = info;
        QString error = "earlier text";
        EXPECT_FALSE(window.SlotStartAcq(error));
        EXPECT_EQ("Image size is invalid", error);
        EXPECT_FALSE(window.IsAcq());
        EXPECT_EQ(0u, window.GetQueueManager().GetLiveFrameNum());
    }
}

// A camera that cannot be read has no size: the start gives the read's text, and the next start
// on a readable camera goes ahead.
TEST(AcquisitionWindow, StartGivesTheTextOfAFailedSizeRead) {
    CHarnessWindow window;
    window.ReadFailure = "Failed to send command:0x48f";
    QString error;
    EXPECT_FALSE(window.SlotStartAcq(error));
    EXPECT_EQ("Failed to send command:0x48f", error);
    EXPECT_FALSE(window.IsAcq());
    EXPECT_EQ(0u, window.GetQueueManager().GetLiveFrameNum());
    window.ReadFailure.clear();
    window.Info = Describe(8, 4);
    EXPECT_TRUE(window.SlotStartAcq(error)) << error.toStdString();
}

TEST(AcquisitionWindow, RgbFramesHoldRowsPaddedToFourBytes) {
    struct Case {
        uint64_t width, height, rgbSize;
    };
    for (const Case& c : {Case{1000, 1000, 3000000}, Case{1001, 2, 3004 * 2}, Case{1, 3, 4 * 3}}) {
        CHarnessWindow window;
        window.Info = Describe(c.width, c.height);
        QString error;
        ASSERT_TRUE(window.SlotStartAcq(error)) << error.toStdString();
        EXPECT_TRUE(window.SlotStartAcq(error));  // a second start changes nothing
        CQueueManager& queues = window.GetQueueManager();
        EXPECT_EQ(6u, queues.GetLiveFrameNum());
        WN_FRAME_DATA* rgb = queues.PopFront(QUEUE_RGB);
        ASSERT_NE(nullptr, rgb);
        EXPECT_EQ(c.rgbSize, rgb->ImageSize) << c.width;
        queues.PushFront(QUEUE_RGB, rgb);
        window.SlotStopAcq();
        EXPECT_EQ(0u, queues.GetLiveFrameNum());
    }
}

TEST(AcquisitionWindow, FramesTheRoadCannotTakeAreDroppedAndTheRestConverted) {
    CHarnessWindow window;
    window.Info = Describe(8, 4);
    QString error;
    ASSERT_TRUE(window.SlotStartAcq(error));
    std::vector<uint8_t> image(32, 7);
    CFrameRateCounter& counted = window.GetAcquisitionCounter();

    // Incomplete frames are neither counted nor queued unless they are to be shown.
    Deliver(window, image, window.Info, 1, true);
    EXPECT_EQ(0u, counted.GetTotal());
    window.SlotShowIncompleteFrame(true);
    Deliver(window, image, window.Info, 2, true);
    EXPECT_EQ(1u, counted.GetTotal());
    ASSERT_TRUE(WaitFor([&] { return window.GetCurrentFrameNumber() == 2; }));

    // A frame of another size is counted, warned about and not queued.
    {
        CMessageCapture messages;
        std::vector<uint8_t> wider(40, 1);
        Deliver(window, wider, Describe(10, 4), 3);
        EXPECT_TRUE(messages.Contains("Image size is not the same"));
    }
    EXPECT_EQ(2u, counted.GetTotal());

    // The drawing side holds both RGB frames, so the processing thread cannot go on: four frames
    // fill the raw frames, the fifth is dropped without a word.
    CQueueManager& queues = window.GetQueueManager();
    window.SlotDisablePainting();
    WN_FRAME_DATA* held[2] = {};
    ASSERT_TRUE(WaitFor([&] {
        for (WN_FRAME_DATA*& frame : held) {
            if (frame == nullptr) {
                frame = queues.PopFront(QUEUE_RGB);
            }
        }
        return held[0] != nullptr && held[1] != nullptr;
    }));
    {
        CMessageCapture messages;
        for (int64_t number = 10; number < 15; ++number) {
            image.assign(32, static_cast<uint8_t>(number));
            Deliver(window, image, window.Info, number);
        }
        EXPECT_TRUE(messages.Lines().filter("OnNewFrame").isEmpty()) << messages.Lines().join("\n").toStdString();
    }
    EXPECT_EQ(7u, counted.GetTotal());
    EXPECT_EQ(1u, window.GetDroppedFrameCount());
    for (WN_FRAME_DATA* frame : held) {
        queues.PushBack(QUEUE_RGB, frame);
    }
    // The four queued frames are converted oldest first; the last one is number 13.
    ASSERT_TRUE(WaitFor([&] { return window.GetCurrentFrameNumber() == 13; }));
    window.SlotStopAcq();
    const CRawImage last = window.GetLastRawImage();
    ASSERT_EQ(32, last.GetSize());
    EXPECT_EQ(13, last.GetData()[5]);
}

TEST(AcquisitionWindow, StopWithoutAConvertedFrameLeavesNoRawImage) {
    CHarnessWindow window;
    std::vector<uint8_t> image(16, 9);
    ASSERT_NO_FATAL_FAILURE(StartAndDeliverFirst(window, Describe(4, 4), image));
    ASSERT_TRUE(WaitFor([&] { return window.IsDispImgValid(); }));
    EXPECT_EQ(16, window.GetLastRawImage().GetSize());  // while acquiring: the frame converted last
    window.SlotStopAcq();
    EXPECT_EQ(16, window.GetLastRawImage().GetSize());

    QString error;
    ASSERT_TRUE(window.SlotStartAcq(error));
    EXPECT_EQ(0, window.GetLastRawImage().GetSize());  // nothing converted yet
    window.SlotStopAcq();
    EXPECT_EQ(0, window.GetLastRawImage().GetSize());
    EXPECT_EQ(nullptr, window.GetLastRawImage().GetData());
}

// A raw save's hand-over lends the frame: frames that keep coming never reach its bytes, the saving
// thread gives it back, and a stop right after the post waits for that instead of freeing it.
TEST(AcquisitionWindow, ALentRawFrameKeepsItsBytesWhileFramesArriveAndComesBack) {
    QTemporaryDir dir;
    for (const bool stopAtOnce : {false, true}) {
        CHarnessWindow window;
        std::vector<uint8_t> image(32, 1);
        ASSERT_NO_FATAL_FAILURE(StartAndDeliverFirst(window, Describe(8, 4), image));
        ASSERT_TRUE(WaitFor([&] { return window.GetCurrentFrameNumber() == 1; }));
        FRAME_LOAN loan = window.LendLastRawImage();
        ASSERT_EQ(32u, loan.Size);
        for (int64_t number = 2; number < 10; ++number) {
            image.assign(32, static_cast<uint8_t>(number));
            Deliver(window, image, window.Info, number);
            ASSERT_TRUE(WaitFor([&] { return window.GetCurrentFrameNumber() == number; }));
        }
        CQueueManager& queues = window.GetQueueManager();
        EXPECT_EQ(3u, queues.GetNum(QUEUE_RAW_FREE));
        const QString path = dir.path() + (stopAtOnce ? "/stopped.raw" : "/lent.raw");
        {
            CIOThread thread;
            QSignalSpy saved(&thread, &CIOThread::SigImageSaved);
            thread.SaveRawImage(std::move(loan), path);
            if (stopAtOnce) {
                window.SlotStopAcq();
                EXPECT_EQ(0u, queues.GetLiveFrameNum());
            } else {
                ASSERT_TRUE(WaitFor([&] { return queues.GetNum(QUEUE_RAW_FREE) == 4; }));
            }
            thread.Quit();
            ASSERT_EQ(1, saved.count());
            EXPECT_TRUE(saved.first().at(1).toBool());
        }
        EXPECT_EQ(QByteArray(32, 1), ReadFile(path)) << stopAtOnce;
        // After the stop the frame kept is lent as it is.
        window.SlotStopAcq();
        const FRAME_LOAN kept = window.LendLastRawImage();
        ASSERT_EQ(32u, kept.Size);
        EXPECT_EQ(QByteArray(32, 9), QByteArray(reinterpret_cast<const char*>(kept.Bytes.get()), 32));
    }
}

TEST(AcquisitionWindow, StartFailingAtTheTimerLeavesNoThreadAcquiring) {
    CHarnessWindow window;
    window.Info = Describe(8, 4);
    window.TimerFails = true;
    QString error;
    {
        CMessageCapture messages;
        EXPECT_FALSE(window.SlotStartAcq(error));
        EXPECT_TRUE(messages.Contains("Failed to start FPS timer"));
    }
    EXPECT_FALSE(window.IsAcq());
    EXPECT_EQ(0u, window.GetQueueManager().GetLiveFrameNum());
    {
        // Repaints find a drawing thread that knows the acquisition is over.
        CMessageCapture messages;
        window.SlotEnablePainting();
        window.CopyLastImage();  // returns once the drawing thread has done everything before it
        EXPECT_FALSE(messages.Contains("Null image")) << messages.Lines().join("\n").toStdString();
    }
    window.TimerFails = false;
    ASSERT_TRUE(window.SlotStartAcq(error));
    std::vector<uint8_t> image(32, 3);
    Deliver(window, image, window.Info, 1);
    EXPECT_TRUE(WaitFor([&] { return window.GetCurrentFrameNumber() == 1; }));
}

// A harness whose processing thread stops, once closed, inside the conversion of its next frame:
// it then holds the RGB frame it took from the front of the queue, the one the drawing thread
// showed last.
class CGatedWindow : public CHarnessWindow {
public:
    using CHarnessWindow::CHarnessWindow;
    ~CGatedWindow() override { Open(); }
    void Close() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_entered = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = false;
        m_changed.notify_all();
    }
    bool Entered() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entered;
    }

protected:
    Plugin::IPluginManager* GetPluginManager() override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = m_closed;
        m_changed.wait(lock, [this] { return !m_closed; });
        return nullptr;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
    bool m_entered = false;
};

// Sampled pixels of the window around the destination that are not the background colour.
int MarginMismatches(const QImage& shot, const QRect& destination) {
    const QRgb background = QGuiApplication::palette().color(QPalette::Base).rgb();
    int mismatches = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            if (!destination.contains(x, y) && shot.pixel(x, y) != background)
                ++mismatches;
    return mismatches;
}

// A resize (as Tile makes) while the processing thread converts over the frame shown last: the
// redraw that clears the new margins waits for that conversion instead of being dropped, so the
// margins never keep what the old geometry put there.
TEST(AcquisitionWindow, RedrawDuringTheConversionOverTheFrameShownLastClearsTheMargins) {
    CGatedWindow window(QSize(128, 64));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<uint8_t> image(64 * 64, 0x40);
    ASSERT_NO_FATAL_FAILURE(StartAndDeliverFirst(window, Describe(64, 64), image));
    ASSERT_TRUE(WaitFor([&] { return window.GetDisplayCounter().GetTotal() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return MarginMismatches(window.grab().toImage(), window.GetDestination()) == 0; }));

    window.Close();
    Deliver(window, image, window.Info, 2);
    ASSERT_TRUE(WaitFor([&] { return window.Entered(); }));
    window.resize(64, 128);
    ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(64, 128); }));
    EXPECT_EQ(QRect(0, 32, 64, 64), window.GetDestination());
    QTest::qWait(100);  // the redraw reaches the drawing thread while the frame is still converted
    window.Open();
    ASSERT_TRUE(WaitFor([&] { return window.GetDisplayCounter().GetTotal() == 2; }));
    window.CopyLastImage();  // returns once the drawing thread has done everything before it
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(0, MarginMismatches(shot, window.GetDestination()));
    EXPECT_EQ(qRgb(0x40, 0x40, 0x40), shot.pixel(32, 64) | 0xFF000000u);
    window.SlotStopAcq();
}

TEST(AcquisitionWindow, ValidBitsDialogIsLiveAndCancelRestores) {
    enum Ending { Accept, Cancel, Close };
    struct Case {
        Ending ending;
        int expected;
    };
    for (const Case& c : {Case{Accept, 1}, Case{Cancel, 4}, Case{Close, 4}}) {
        CHarnessWindow window;
        window.Info = Describe(4, 2, kMono12, 2);
        QString error;
        ASSERT_TRUE(window.SlotStartAcq(error));
        EXPECT_EQ(4, window.GetValidBits());  // a new 12-bit depth shows its top eight bits
        int whileOpen = -1;
        OnNextModal([&](QWidget* modal) {
            auto* combo = modal->findChild<QComboBox*>();
            ASSERT_NE(nullptr, combo);
            combo->setCurrentIndex(1);
            whileOpen = window.GetValidBits();
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (c.ending == Accept) {
                dialog->accept();
            } else if (c.ending == Cancel) {
                dialog->reject();
            } else {
                dialog->close();
            }
        });
        window.SlotSetValidBits();
        EXPECT_EQ(1, whileOpen);
        EXPECT_EQ(c.expected, window.GetValidBits()) << c.ending;
    }
}

TEST(AcquisitionWindow, ValidBitsRefuseFormatsWithoutADepth) {
    struct Case {
        uint32_t format;
        const char* text;
    };
    for (const Case& c : {Case{0, "Failed to get pixel format"}, Case{0x02180014, "Unsupport pixel format"}}) {
        CHarnessWindow window;
        window.Info = Describe(4, 2, c.format);
        QString title, text;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(nullptr, box);
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        window.SlotSetValidBits();
        EXPECT_EQ("Waring", title);
        EXPECT_EQ(c.text, text);
    }
}

// End to end: the simulated camera through the device module into a shown harness window.
class LiveView : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/acq_window_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_cacheDir = folder;
        setenv("ZV_U3V_CACHE_DIR", m_cacheDir.c_str(), 1);
        setenv("GENICAM_GENTL64_PATH", std::filesystem::path(ZV_U3VTL_PATH).parent_path().c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
            setenv(name, m_cacheDir.c_str(), 1);
        }
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "ACQ" + std::to_string(getpid());
        m_camera = ZvSim::U3VAddCamera(identity);
        std::string error;
        ASSERT_TRUE(Manager()->Init({"ZvU3VTL.cti"}, error)) << error;
        bool changed = false;
        Manager()->UpdateDeviceList(1000, changed);
        const std::vector<CDevicePointer> devices = CGcManager::CollectCurrentDevices();
        ASSERT_EQ(1u, devices.size());  // this process's camera only
        m_device = devices.front();
        Manager()->SetCurrentGcObject(m_device);
        ASSERT_TRUE(Manager()->OpenDevice(3, error)) << error;
    }
    void TearDown() override {
        Manager()->CloseAllDevices();
        Manager()->SetCurrentGcObject(nullptr);
        m_device.reset();
        ZvSim::U3VRemoveAllCameras();
        std::filesystem::remove_all(m_cacheDir);
    }
    static CGcManager* Manager() { return CGcManager::GetInstance(); }

    void Configure(int64_t width, int64_t height, const char* format) {
        IFeatureControl* control = m_device->GetRemoteFeatureControl();
        control->DoSetInt("Width", width);
        control->DoSetInt("Height", height);
        control->DoSetEnum("PixelFormat", control->DoGetEnumEntryValue("PixelFormat", format));
        control->DoSetEnum("TestPattern", control->DoGetEnumEntryValue("TestPattern", "GreyHorizontalRamp"));
    }
    // Starts the window, then the camera, as the main window does.
    void Start(CHarnessWindow& window) {
        window.Camera = m_device;
        QString text;
        ASSERT_TRUE(window.SlotStartAcq(text)) << text.toStdString();
        std::string error;
        ASSERT_TRUE(Manager()->StartAcquisition(&CAcquisitionWindow::OnNewFrame, &window, error)) << error;
    }
    void Stop(CHarnessWindow& window) {
        std::string error;
        EXPECT_TRUE(Manager()->StopAcquisition(error)) << error;
        window.SlotStopAcq();
    }
    static QImage Grab(CHarnessWindow& window, const char* name) {
        const QImage image = window.grab().toImage();
        image.save(QCoreApplication::applicationDirPath() + "/" + name);
        return image;
    }
    // Waits until the window has painted frames; a grab then shows the back buffer they went to.
    static void WaitForPictures(CHarnessWindow& window) {
        ASSERT_TRUE(WaitFor([&] { return window.GetDisplayCounter().GetTotal() >= 3; }));
    }

    std::string m_cacheDir;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    CDevicePointer m_device;
};

TEST_F(LiveView, Mono8RampStreamsZoomsMovesAndStaysAfterStop) {
    Configure(512, 256, "Mono8");
    CHarnessWindow window(QSize(512, 256));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy rates(&window, QOverload<size_t, double, double, void*>::of(&CAcquisitionWindow::SigFpsChanged));
    QSignalSpy valid(&window, &CAcquisitionWindow::SigDispImgValid);
    Start(window);
    WaitForPictures(window);
    EXPECT_EQ(1, valid.count());
    // The 500 ms reports carry both rates above 0 once frames flow.
    ASSERT_TRUE(WaitFor([&] {
        return !rates.isEmpty() && rates.last().at(1).toDouble() > 0 && rates.last().at(2).toDouble() > 0;
    }));

    const QImage shown = Grab(window, "acq_window_mono8.png");
    for (int y : {1, 128, 255}) {  // row 0 starts with the frame counter
        for (int x = 0; x < 512; x += 7) {
            ASSERT_EQ(qRgb(x % 256, x % 256, x % 256), shown.pixel(x, y) | 0xFF000000u) << x << ", " << y;
        }
    }

    // Ctrl+wheel zooms in one step about the cursor; the arrow keys then move the enlarged image.
    EXPECT_DOUBLE_EQ(100, window.GetZoomPercent());
    QWheelEvent zoomIn(QPointF(0, 0), QPointF(window.mapToGlobal(QPoint(0, 0))), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &zoomIn);
    EXPECT_EQ(ZOOM_CUSTOM, window.GetZoomStyle());
    const double zoomed = window.GetZoomPercent();
    EXPECT_GT(zoomed, 100);
    EXPECT_EQ(QRectF(0, 0, 512 * zoomed / 100, 256 * zoomed / 100), window.GetImageArea());
    struct Key {
        int key;
        QPointF topLeft;
    };
    for (const Key& k : {Key{Qt::Key_Left, {-20, 0}}, Key{Qt::Key_Up, {-20, 0}}, Key{Qt::Key_Down, {-20, -20}},
                         Key{Qt::Key_Right, {0, -20}}, Key{Qt::Key_Right, {0, -20}}}) {
        QTest::keyClick(&window, static_cast<Qt::Key>(k.key));
        EXPECT_EQ(k.topLeft, window.GetImageArea().topLeft()) << k.key;
    }
    window.SlotZoomImage(ZOOM_FIT_SIZE);
    EXPECT_DOUBLE_EQ(100, window.GetZoomPercent());
    EXPECT_EQ(QRect(0, 0, 512, 256), window.GetDestination());

    Stop(window);  // returns once the drawing thread has painted the frame it keeps
    const QImage kept = Grab(window, "acq_window_mono8_stopped.png");
    EXPECT_EQ(shown.pixel(300, 100), kept.pixel(300, 100));
    EXPECT_EQ(qRgb(44, 44, 44), kept.pixel(300, 100) | 0xFF000000u);

    // The pixel under the cursor of the frame kept at stop, pixel (0, 0) included.
    QSignalSpy positions(&window, &CResizeWindow::SigPixelPosChanged);
    QSignalSpy values(&window, &CResizeWindow::SigPixelValueChanged);
    QApplication::setActiveWindow(&window);
    window.setFocus();
    ASSERT_TRUE(WaitFor([&] { return window.hasFocus(); }));
    // Pixel (0, 0) holds the first byte of the camera's frame counter, not the ramp.
    for (const QPoint& point : {QPoint(300, 100), QPoint(0, 0), QPoint(5, 0)}) {
        positions.clear();
        values.clear();
        QMouseEvent move(QEvent::MouseMove, point, window.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        ASSERT_TRUE(WaitFor([&] { return !values.isEmpty(); })) << point.x();
        EXPECT_EQ(point, positions.last().at(0).toPoint());
        const int grey = point.x() % 256;
        if (point != QPoint(0, 0)) {
            EXPECT_EQ(qRgba(grey, grey, grey, 255), values.last().at(0).value<QRgb>());
        }
    }
    QEvent leave(QEvent::Leave);
    positions.clear();
    QApplication::sendEvent(&window, &leave);
    ASSERT_TRUE(WaitFor([&] { return !positions.isEmpty(); }));
    EXPECT_EQ(QPoint(-1, -1), positions.last().at(0).toPoint());
}

TEST_F(LiveView, BayerRG8ShowsTheMosaicsThreeRamps) {
    Configure(512, 256, "BayerRG8");
    CHarnessWindow window(QSize(512, 256));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Start(window);
    WaitForPictures(window);
    const QImage shown = Grab(window, "acq_window_bayerrg8.png");
    Stop(window);
    // Red sites carry x, green sites x + 85 and blue sites 255 - x (all modulo 256); away from the
    // ramps' wrap-arounds the interpolation is off by at most the ramp's slope.
    auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    for (int x = 8; x < 512; x += 5) {
        if (x % 256 < 4 || x % 256 > 251 || (x + 85) % 256 < 4 || (x + 85) % 256 > 251) {
            continue;
        }
        const QRgb pixel = shown.pixel(x, 128);
        EXPECT_TRUE(near(qRed(pixel), x % 256)) << x << " red " << qRed(pixel);
        EXPECT_TRUE(near(qGreen(pixel), (x + 85) % 256)) << x << " green " << qGreen(pixel);
        EXPECT_TRUE(near(qBlue(pixel), 255 - x % 256)) << x << " blue " << qBlue(pixel);
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
